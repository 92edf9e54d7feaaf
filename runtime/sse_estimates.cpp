// The SSE reciprocal and reciprocal square root estimates (RCPSS, RSQRTSS: 12 bits, their exact
// values the processor's own), compiled per function so that the module loads on any processor.
#include <immintrin.h>

#include "runtime/math_policy.h"

namespace runtime {

__attribute__((target("sse"))) float SseReciprocalEstimate(float x) { return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(x))); }

__attribute__((target("sse"))) float SseReciprocalSqrtEstimate(float x)
{
    return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
}

}  // namespace runtime
