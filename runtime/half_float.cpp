// The generic half conversions and the 3DNow! variants. This machine's processors have no 3DNow!,
// so the 3DNow! routines are portable code that computes exactly what the instructions compute:
// groups of four values (the width of two packed registers' worth of PF2ID/PI2FD work), the last
// group overlapping, and for FloatToHalf the instruction sequence's own saturation bound and its
// rounding of small magnitudes through a single-precision addition (PFADD). Float to half runs
// eight at a time in SSE2 where the build's baseline has it; the scalar rules below are the
// definition, used for the rest and on builds without it, and are branch-free so that the compiler
// can vectorise the half-to-float loops.
#include "runtime/half_float.h"

#include "runtime/freestanding.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace runtime {
namespace {

// Float to half works on signed 32-bit words: a magnitude's bits are below 2^31, and no sum below
// overflows.

// Rounds the 13 dropped fraction bits of `bits` to nearest even and shifts them out.
constexpr int32_t RoundShift13(int32_t bits) { return (bits + 0x0FFF + ((bits >> 13) & 1)) >> 13; }

enum class HalfRule { Generic, ThreeDNow };

// The smallest magnitude each rule saturates at 0x7FFF: 131040 for the generic rule; 65519.996 for
// the 3DNow! one, whose packed comparison puts NaNs above it as well.
constexpr int32_t FirstSaturated(HalfRule rule) { return rule == HalfRule::Generic ? 0x47FFF000 : 0x477FEFFF; }

template <HalfRule Rule>
WORD FloatToHalfBits(float value)
{
    const int32_t v = BitCast<int32_t>(value);
    const int32_t a = v & 0x7FFFFFFF;
    const int32_t sign = (v >> 16) & 0x8000;
    // From 2^-14: rebias the exponent by 112; a carry out of the fraction raises the exponent.
    const int32_t normal = RoundShift13(a - 0x38000000);
    // Below 2^-14 both rules round small × 2^37 (exact in float, below 2^23; float denormals give
    // less than 1) to an integer, the half's denormal fraction before its own rounding. The generic
    // rule truncates: that is the mantissa with its leading 1 shifted right by 113 - exponent, the
    // shifted-out bits dropped. The 3DNow! rule adds 2^-14 in single precision, which rounds it to
    // nearest even; that is formed here from exact steps, so that neither rule depends on the
    // rounding mode or the denormal modes the caller leaves.
    const float scaled = BitCast<float>(Min(a, 0x38800000)) * 0x1p37f;
    const int32_t truncated = static_cast<int32_t>(scaled);
    int32_t denormal = truncated;
    if constexpr (Rule == HalfRule::ThreeDNow) {
        const float fraction = scaled - static_cast<float>(truncated);
        denormal += fraction > 0.5f || (fraction == 0.5f && (truncated & 1));
    }
    denormal = RoundShift13(denormal);
    const int32_t half = a >= FirstSaturated(Rule) ? 0x7FFF : a >= 0x38800000 ? normal : denormal;
    return static_cast<WORD>(half | sign);
}

float HalfToFloatBits(WORD half)
{
    const uint32_t h = half;
    const uint32_t sign = (h & 0x8000) << 16;
    const uint32_t exponent = (h >> 10) & 0x1F;
    const uint32_t fraction = h & 0x3FF;
    // A denormal's value is F × 2^-24, exact in float; F = 0 gives the signed zero.
    const uint32_t denormal = BitCast<uint32_t>(static_cast<float>(fraction) * 0x1p-24f);
    const uint32_t normal = (exponent + 112) << 23 | fraction << 13;
    return BitCast<float>(sign | (exponent != 0 ? normal : denormal));
}

float HalfToFloat3DNowBits(WORD half)
{
    const uint32_t h = half;
    const uint32_t sign = (h & 0x8000) << 16;
    const uint32_t exponent = (h >> 10) & 0x1F;
    const uint32_t fraction = h & 0x3FF;
    if (exponent != 0) return BitCast<float>(sign | (exponent + 112) << 23 | fraction << 13);
    // (1 + F/1024) × 2^-14 − 2^-14, exact in single precision.
    const float shifted = BitCast<float>(113u << 23 | fraction << 13) - 0x1p-14f;
    return BitCast<float>(sign | BitCast<uint32_t>(shifted));
}

// Runs `convert` over groups of four; a count below four goes whole to `generic`, and a count
// that is not a multiple of four ends with the last four elements, converting a few twice.
template <typename Out, typename In, typename Convert, typename Generic>
Out* InGroupsOfFour(Out* out, const In* in, UINT count, Convert convert, Generic generic)
{
    if (count < 4) return generic(out, in, count);
    const UINT whole = count / 4 * 4;
    const auto convertOne = [&](UINT i) { StoreUnaligned(out + i, convert(LoadUnaligned<In>(in + i))); };
    for (UINT i = 0; i < whole; ++i) convertOne(i);
    for (UINT i = count - 4; whole != count && i < count; ++i) convertOne(i);
    return out;
}

#if defined(__SSE2__)
// Float to half, eight at a time with the vector unit that the build's baseline guarantees (every
// x86-64 processor's); each lane follows the scalar rule above exactly. Bit patterns are chosen
// and compared as integers: MXCSR's DAZ would read the small integers among them as zeros.
template <HalfRule Rule>
inline __m128i FourRoundedHalves(__m128i v)  // 0 to 0x7FFF per lane, above 0x7FFF or −1 where saturated
{
    const __m128i a = _mm_and_si128(v, _mm_set1_epi32(0x7FFFFFFF));
    const __m128i normal = _mm_cmpgt_epi32(a, _mm_set1_epi32(0x38800000 - 1));  // from 2^-14, NaNs too
    const __m128i small = _mm_or_si128(_mm_and_si128(normal, _mm_set1_epi32(0x38800000)), _mm_andnot_si128(normal, a));
    const __m128 scaled = _mm_mul_ps(_mm_castsi128_ps(small), _mm_set1_ps(0x1p37f));
    __m128i denormal = _mm_cvttps_epi32(scaled);
    if constexpr (Rule == HalfRule::ThreeDNow) {
        const __m128 fraction = _mm_sub_ps(scaled, _mm_cvtepi32_ps(denormal));
        const __m128i odd = _mm_slli_epi32(denormal, 31);
        const __m128 half = _mm_set1_ps(0.5f);
        const __m128 up = _mm_or_ps(_mm_cmpgt_ps(fraction, half), _mm_and_ps(_mm_cmpeq_ps(fraction, half), _mm_castsi128_ps(_mm_srai_epi32(odd, 31))));
        denormal = _mm_sub_epi32(denormal, _mm_castps_si128(up));  // a true comparison is −1
    }
    const __m128i rebiased = _mm_sub_epi32(a, _mm_set1_epi32(0x38000000));
    const __m128i x = _mm_or_si128(_mm_and_si128(normal, rebiased), _mm_andnot_si128(normal, denormal));
    const __m128i odd = _mm_and_si128(_mm_srli_epi32(x, 13), _mm_set1_epi32(1));
    const __m128i rounded = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(x, _mm_set1_epi32(0x0FFF)), odd), 13);
    // The generic rule saturates where the rounding passes 0x7FFF, which the pack below catches.
    if constexpr (Rule == HalfRule::Generic) return rounded;
    return _mm_or_si128(rounded, _mm_cmpgt_epi32(a, _mm_set1_epi32(FirstSaturated(Rule) - 1)));
}

// Converts the largest multiple of eight elements and returns how many that is.
template <HalfRule Rule>
UINT FloatToHalfEights(WORD* out, const float* in, UINT count)
{
    const UINT whole = count / 8 * 8;
    for (UINT i = 0; i < whole; i += 8) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 4));
        // The signed pack saturates every result above 0x7FFF, and −1, at 0x7FFF once masked.
        const __m128i magnitude = _mm_and_si128(
            _mm_packs_epi32(FourRoundedHalves<Rule>(low), FourRoundedHalves<Rule>(high)), _mm_set1_epi16(0x7FFF));
        const __m128i sign = _mm_and_si128(_mm_packs_epi32(_mm_srai_epi32(low, 16), _mm_srai_epi32(high, 16)),
                                           _mm_set1_epi16(static_cast<short>(0x8000)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(magnitude, sign));
    }
    return whole;
}
#else
template <HalfRule>
UINT FloatToHalfEights(WORD*, const float*, UINT) { return 0; }
#endif

}  // namespace

WORD* generic::FloatToHalfArray(WORD* out, const float* in, UINT count)
{
    for (UINT i = FloatToHalfEights<HalfRule::Generic>(out, in, count); i < count; ++i)
        StoreUnaligned(out + i, FloatToHalfBits<HalfRule::Generic>(LoadUnaligned<float>(in + i)));
    return out;
}

float* generic::HalfToFloatArray(float* out, const WORD* in, UINT count)
{
    for (UINT i = 0; i < count; ++i) StoreUnaligned(out + i, HalfToFloatBits(LoadUnaligned<WORD>(in + i)));
    return out;
}

// From four elements on, every element follows the 3DNow! rule; which group converts it, and how
// often, changes nothing, since elements are independent.
WORD* threednow::FloatToHalfArray(WORD* out, const float* in, UINT count)
{
    if (count < 4) return generic::FloatToHalfArray(out, in, count);
    for (UINT i = FloatToHalfEights<HalfRule::ThreeDNow>(out, in, count); i < count; ++i)
        StoreUnaligned(out + i, FloatToHalfBits<HalfRule::ThreeDNow>(LoadUnaligned<float>(in + i)));
    return out;
}

float* threednow::HalfToFloatArray(float* out, const WORD* in, UINT count)
{
    return InGroupsOfFour(out, in, count, HalfToFloat3DNowBits, generic::HalfToFloatArray);
}

}  // namespace runtime
