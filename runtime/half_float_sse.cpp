// HalfToFloatArray for the SSE and SSE2 levels, with their own instructions, compiled per function
// so that the module still loads on any x86 processor. Both convert the largest multiple of eight
// elements eight at a time and the rest one at a time: each value is (F, or F + 1024 when E ≠ 0)
// as a float times 2^(max(E, 1) − 25), with the sign, which is exact.
#include <immintrin.h>

#include <cstring>

#include "runtime/half_float.h"

namespace runtime {
namespace {

// The SSE level has only MMX for integer work: four halves per 64-bit register.
__attribute__((target("sse"))) inline __m128 FourHalvesSse(const WORD* in)
{
    __m64 halves;
    std::memcpy(&halves, in, sizeof halves);
    const __m64 zero = _mm_setzero_si64();
    const __m64 exponent = _mm_and_si64(_mm_srli_pi16(halves, 10), _mm_set1_pi16(0x1F));
    const __m64 isZero = _mm_cmpeq_pi16(exponent, zero);
    const __m64 fraction = _mm_add_pi16(_mm_and_si64(halves, _mm_set1_pi16(0x3FF)),
                                        _mm_andnot_si64(isZero, _mm_set1_pi16(1024)));
    // The upper 16 bits of the scale 2^(max(E, 1) − 25): its biased exponent, and the sign.
    const __m64 biased = _mm_add_pi16(_mm_add_pi16(exponent, _mm_and_si64(isZero, _mm_set1_pi16(1))),
                                      _mm_set1_pi16(102));
    const __m64 scaleHigh = _mm_or_si64(_mm_slli_pi16(biased, 7),
                                        _mm_and_si64(halves, _mm_set1_pi16(static_cast<short>(0x8000))));
    alignas(16) __m64 scales[2] = {_mm_unpacklo_pi16(zero, scaleHigh), _mm_unpackhi_pi16(zero, scaleHigh)};
    return _mm_mul_ps(_mm_cvtpi16_ps(fraction), _mm_load_ps(reinterpret_cast<const float*>(scales)));
}

__attribute__((target("sse2"))) inline __m128 FourHalvesSse2(__m128i halves)  // in the low 16 bits of each lane
{
    const __m128i exponent = _mm_and_si128(_mm_srli_epi32(halves, 10), _mm_set1_epi32(0x1F));
    const __m128i isZero = _mm_cmpeq_epi32(exponent, _mm_setzero_si128());
    const __m128i fraction = _mm_add_epi32(_mm_and_si128(halves, _mm_set1_epi32(0x3FF)),
                                           _mm_andnot_si128(isZero, _mm_set1_epi32(1024)));
    const __m128i biased = _mm_add_epi32(_mm_sub_epi32(exponent, isZero), _mm_set1_epi32(102));  // isZero is −1
    const __m128i scale = _mm_or_si128(_mm_slli_epi32(biased, 23), _mm_slli_epi32(_mm_and_si128(halves, _mm_set1_epi32(0x8000)), 16));
    return _mm_mul_ps(_mm_cvtepi32_ps(fraction), _mm_castsi128_ps(scale));
}

// Eight halves with no zero exponent: the float's bits are the half's, moved and rebiased.
__attribute__((target("sse2"))) inline __m128 FourNormalHalvesSse2(__m128i halves)
{
    const __m128i magnitude = _mm_add_epi32(_mm_slli_epi32(_mm_and_si128(halves, _mm_set1_epi32(0x7FFF)), 13),
                                            _mm_set1_epi32(112 << 23));
    return _mm_castsi128_ps(_mm_or_si128(magnitude, _mm_slli_epi32(_mm_and_si128(halves, _mm_set1_epi32(0x8000)), 16)));
}

}  // namespace

__attribute__((target("sse"))) float* HalfToFloatSse(float* out, const WORD* in, UINT count)
{
    const UINT whole = count / 8 * 8;
    for (UINT i = 0; i < whole; i += 8) {
        _mm_storeu_ps(out + i, FourHalvesSse(in + i));
        _mm_storeu_ps(out + i + 4, FourHalvesSse(in + i + 4));
    }
    _mm_empty();
    HalfToFloatGeneric(out + whole, in + whole, count - whole);
    return out;
}

__attribute__((target("sse2"))) float* HalfToFloatSse2(float* out, const WORD* in, UINT count)
{
    const UINT whole = count / 8 * 8;
    const __m128i zero = _mm_setzero_si128();
    for (UINT i = 0; i < whole; i += 8) {
        const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i low = _mm_unpacklo_epi16(eight, zero), high = _mm_unpackhi_epi16(eight, zero);
        // Any zero exponent among the eight takes the arithmetic road.
        const __m128i exponents = _mm_and_si128(eight, _mm_set1_epi16(0x7C00));
        const bool anyZero = _mm_movemask_epi8(_mm_cmpeq_epi16(exponents, zero)) != 0;
        _mm_storeu_ps(out + i, anyZero ? FourHalvesSse2(low) : FourNormalHalvesSse2(low));
        _mm_storeu_ps(out + i + 4, anyZero ? FourHalvesSse2(high) : FourNormalHalvesSse2(high));
    }
    HalfToFloatGeneric(out + whole, in + whole, count - whole);
    return out;
}

}  // namespace runtime
