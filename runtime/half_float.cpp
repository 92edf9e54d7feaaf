// The generic half conversions and the 3DNow! variants. This machine's processors have no 3DNow!,
// so the 3DNow! routines are portable code that computes exactly what the instructions compute:
// groups of four values (the width of two packed registers' worth of PF2ID/PI2FD work), the last
// group overlapping, and for FloatToHalf the instruction sequence's own saturation bound and its
// rounding of small magnitudes through a single-precision addition (PFADD). The generic loops are
// branch-free so that the compiler can vectorise them.
#include "runtime/half_float.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace runtime {
namespace {

using std::uint32_t;

// Rounds the 13 dropped fraction bits of `bits` to nearest even and shifts them out.
constexpr uint32_t RoundShift13(uint32_t bits) { return (bits + 0x0FFF + ((bits >> 13) & 1)) >> 13; }

WORD FloatToHalfBits(float value)
{
    const uint32_t v = std::bit_cast<uint32_t>(value);
    const uint32_t a = v & 0x7FFFFFFF;
    const uint32_t sign = (v >> 16) & 0x8000;
    // From 2^-14: rebias the exponent by 112; a carry out of the fraction raises the exponent.
    const uint32_t normal = RoundShift13(a - 0x38000000);
    // Below 2^-14: the mantissa with its leading 1, shifted right by 113 - exponent with the
    // shifted-out bits dropped, is the truncation of the value × 2^37 (exact in float; the clamp
    // keeps it below 2^24, and float denormals give 0 as the shift of 113 would).
    const float small = std::bit_cast<float>(std::min(a, uint32_t{0x38800000}));
    const auto mantissa = static_cast<uint32_t>(static_cast<std::int32_t>(small * 0x1p37f));
    const uint32_t denormal = RoundShift13(mantissa);
    const uint32_t half = a > 0x47FFEFFF ? 0x7FFF : a >= 0x38800000 ? normal : denormal;
    return static_cast<WORD>(half | sign);
}

float HalfToFloatBits(WORD half)
{
    const uint32_t h = half;
    const uint32_t sign = (h & 0x8000) << 16;
    const uint32_t exponent = (h >> 10) & 0x1F;
    const uint32_t fraction = h & 0x3FF;
    // A denormal's value is F × 2^-24, exact in float; F = 0 gives the signed zero.
    const uint32_t denormal = std::bit_cast<uint32_t>(static_cast<float>(fraction) * 0x1p-24f);
    const uint32_t normal = (exponent + 112) << 23 | fraction << 13;
    return std::bit_cast<float>(sign | (exponent != 0 ? normal : denormal));
}

WORD FloatToHalf3DNowBits(float value)
{
    const uint32_t v = std::bit_cast<uint32_t>(value);
    const uint32_t a = v & 0x7FFFFFFF;
    const uint32_t sign = (v >> 16) & 0x8000;
    // The packed comparison saturates from 65519.996 up; NaNs compare above it here.
    if (a >= 0x477FEFFF) return static_cast<WORD>(0x7FFF | sign);
    if (a >= 0x38800000) return static_cast<WORD>(RoundShift13(a - 0x38000000) | sign);
    // Below 2^-14: adding 2^-14 in single precision (one rounding) puts the value's bits into the
    // fraction of a number in [2^-14, 2^-13]; lowering its exponent by one and rebiasing by 112
    // leaves the half's denormal fraction, rounded a second time.
    const uint32_t sum = std::bit_cast<uint32_t>(std::bit_cast<float>(a) + 0x1p-14f);
    return static_cast<WORD>(RoundShift13(sum - (1u << 23) - 0x38000000) | sign);
}

float HalfToFloat3DNowBits(WORD half)
{
    const uint32_t h = half;
    const uint32_t sign = (h & 0x8000) << 16;
    const uint32_t exponent = (h >> 10) & 0x1F;
    const uint32_t fraction = h & 0x3FF;
    if (exponent != 0) return std::bit_cast<float>(sign | (exponent + 112) << 23 | fraction << 13);
    // (1 + F/1024) × 2^-14 − 2^-14, exact in single precision.
    const float shifted = std::bit_cast<float>(113u << 23 | fraction << 13) - 0x1p-14f;
    return std::bit_cast<float>(sign | std::bit_cast<uint32_t>(shifted));
}

// Runs `convert` over groups of four; a count below four goes whole to `generic`, and a count
// that is not a multiple of four ends with the last four elements, converting a few twice.
template <typename Out, typename In, typename Convert, typename Generic>
Out* InGroupsOfFour(Out* out, const In* in, UINT count, Convert convert, Generic generic)
{
    if (count < 4) return generic(out, in, count);
    for (UINT group = 0;; group += 4) {
        const UINT first = std::min(group, count - 4);
        for (UINT i = first; i < first + 4; ++i) out[i] = convert(in[i]);
        if (first + 4 == count) break;
    }
    return out;
}

}  // namespace

WORD* FloatToHalfGeneric(WORD* out, const float* in, UINT count)
{
    for (UINT i = 0; i < count; ++i) out[i] = FloatToHalfBits(in[i]);
    return out;
}

float* HalfToFloatGeneric(float* out, const WORD* in, UINT count)
{
    for (UINT i = 0; i < count; ++i) out[i] = HalfToFloatBits(in[i]);
    return out;
}

WORD* FloatToHalf3DNow(WORD* out, const float* in, UINT count)
{
    return InGroupsOfFour(out, in, count, FloatToHalf3DNowBits, FloatToHalfGeneric);
}

float* HalfToFloat3DNow(float* out, const WORD* in, UINT count)
{
    return InGroupsOfFour(out, in, count, HalfToFloat3DNowBits, HalfToFloatGeneric);
}

}  // namespace runtime
