// NearlyEqual, ApproxReciprocalSqrt over its generated table, and the generic, x87-refined and
// 3DNow! normalisations of a 3-vector. The 3DNow! routine is portable code: this machine has no
// 3DNow!, so it forms the instructions' result the way they do, a reciprocal square root
// estimate good to about 15 bits (PFRSQRT) improved by one Newton-Raphson step split over two
// instructions (PFRSQIT1, PFRCPIT2), each step rounded to single precision. The x87 routines'
// extended precision is a double's 53 bits, as under the Windows thread default (float_environment.h).
#include "runtime/normalize.h"

#include "platform/crt.h"
#include "runtime/float_environment.h"
#include "runtime/freestanding.h"
#include "runtime/math_policy.h"

namespace runtime {
namespace {

struct LinearPiece {
    float slope;      // a multiple of 2^-16
    float intercept;
};

// Regenerate with make_rsqrt_table.cpp.
constexpr LinearPiece kReciprocalSqrtTable[512] = {
#include "runtime/rsqrt_table.inc"
};

// l = x² + y² + z², formed in extended precision and rounded to float, as the x87 unit does.
float SquaredLengthX87(const Vector3& v)
{
    const double x = v.x, y = v.y, z = v.z;
    return static_cast<float>(x * x + y * y + z * z);
}

Vector3 Scaled(const Vector3& v, double factor)
{
    return {static_cast<float>(v.x * factor), static_cast<float>(v.y * factor), static_cast<float>(v.z * factor)};
}

}  // namespace

float ThreeDNowReciprocalSqrtEstimate(float x)
{
    const float exact = static_cast<float>(1 / sqrt(static_cast<double>(x)));
    return BitCast<float>(BitCast<uint32_t>(exact) & 0xFFFFFF00u);
}

float ThreeDNowReciprocalEstimate(float x)
{
    const float exact = static_cast<float>(1 / static_cast<double>(x));
    return BitCast<float>(BitCast<uint32_t>(exact) & 0xFFFFFE00u);
}

float SquaredLengthSingle(const Vector3& v)
{
    const float xx = RoundToSingle(v.x * v.x), yy = RoundToSingle(v.y * v.y), zz = RoundToSingle(v.z * v.z);
    return RoundToSingle(RoundToSingle(xx + yy) + zz);
}

bool NearlyEqual(float a, float b)
{
    FloatEnvironmentGuard guard;
    const double difference = static_cast<double>(a) - b;
    return difference >= -0x1p-23 && difference <= 0x1p-23;
}

double ApproxReciprocalSqrt(float x)
{
    FloatEnvironmentGuard guard;
    const uint32_t b = BitCast<uint32_t>(x);
    const LinearPiece& piece = kReciprocalSqrtTable[(b >> 15) & 0x1FF];
    // m keeps the exponent's lowest bit: in [0.5, 1) or [1, 2); s is the power of two that undoes
    // the reduction exactly.
    const float m = BitCast<float>((b & 0x00FFFFFF) | 0x3F000000);
    const float s = BitCast<float>(((0xBEFFFFFFu - b) >> 1) & 0xFF800000u);
    const double y = static_cast<double>(piece.slope) * m + piece.intercept;
    return y * s;
}

Vector3* NormalizeVector3Generic(Vector3* out, const Vector3* vector)
{
    const Vector3 v = *vector;
    const float l = SquaredLengthX87(v);
    if (NearlyEqual(l, 1.0f)) {
        *out = v;
    } else if (!(l > 0x1p-126f)) {  // NaN too
        *out = {0, 0, 0};
    } else {
        *out = Scaled(v, 1 / sqrt(static_cast<double>(l)));
    }
    return out;
}

Vector3* NormalizeVector3X87(Vector3* out, const Vector3* vector)
{
    const Vector3 v = *vector;
    const float l = SquaredLengthX87(v);
    // |l − 1| ≤ 1e-5, compared as the bit patterns of non-negative floats.
    const float distance = __builtin_fabsf(l - 1.0f);
    if (BitCast<uint32_t>(distance) <= 0x3727C5ACu) {
        *out = v;
    } else if (l == 0) {
        *out = {0, 0, 0};
    } else {
        *out = Scaled(v, static_cast<float>(ApproxReciprocalSqrt(l)));
    }
    return out;
}

Vector3* NormalizeVector3_3DNow(Vector3* out, const Vector3* vector)
{
    const Vector3 v = *vector;
    const float l = SquaredLengthSingle(v);
    if (!(l > 0x1p-126f)) {
        *out = {0, 0, 0};
        return out;
    }
    const float estimate = ThreeDNowReciprocalSqrtEstimate(l);
    const float step = RoundToSingle(l * RoundToSingle(estimate * estimate));  // PFRSQIT1 with the square
    const float correction = RoundToSingle(RoundToSingle(estimate * RoundToSingle(1 - step)) * 0.5f);  // PFRCPIT2
    const float refined = RoundToSingle(estimate + correction);
    *out = {v.x * refined, v.y * refined, v.z * refined};
    return out;
}

}  // namespace runtime
