// NearlyEqual, ApproxReciprocalSqrt over its generated table, and the models of the 3DNow!
// reciprocal estimates. This machine has no 3DNow!, so the 3DNow! routines are portable code that
// forms the instructions' results: estimates cut to their documented accuracy, then refined in
// single precision as the instructions do (math_policy.h).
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

// Regenerate with tools/make_rsqrt_table.cpp.
constexpr LinearPiece kReciprocalSqrtTable[512] = {
#include "runtime/rsqrt_table.inc"
};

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

}  // namespace runtime
