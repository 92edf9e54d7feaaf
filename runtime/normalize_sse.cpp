// NormalizeVector3 for the SSE and SSE2 levels: the processor's reciprocal square root estimate
// refined by one Newton step, r' = ½·r·(3 − l·r²), in single precision; vectors shorter than
// 2^−23 (l < 2^−46) become zero, and none is copied unchanged.
#include <immintrin.h>

#include "runtime/math_policy.h"
#include "runtime/normalize.h"

namespace runtime {
namespace {

__attribute__((target("sse"))) inline Vector3* NormalizeWithEstimate(Vector3* out, const Vector3* vector)
{
    const Vector3 v = *vector;
    const __m128 l = _mm_set_ss(SquaredLengthSingle(v));
    if (_mm_comilt_ss(l, _mm_set_ss(0x1p-46f))) {
        *out = {0, 0, 0};
        return out;
    }
    const __m128 r = _mm_rsqrt_ss(l);
    const __m128 lr2 = _mm_mul_ss(l, _mm_mul_ss(r, r));
    const float refined = _mm_cvtss_f32(_mm_mul_ss(_mm_mul_ss(_mm_set_ss(0.5f), r), _mm_sub_ss(_mm_set_ss(3.0f), lr2)));
    *out = {v.x * refined, v.y * refined, v.z * refined};
    return out;
}

}  // namespace

__attribute__((target("sse"))) float SseReciprocalEstimate(float x) { return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(x))); }
__attribute__((target("sse"))) float SseReciprocalSqrtEstimate(float x) { return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x))); }

__attribute__((target("sse"))) Vector3* NormalizeVector3Sse(Vector3* out, const Vector3* vector)
{
    return NormalizeWithEstimate(out, vector);
}

__attribute__((target("sse2"))) Vector3* NormalizeVector3Sse2(Vector3* out, const Vector3* vector)
{
    return NormalizeWithEstimate(out, vector);
}

}  // namespace runtime
