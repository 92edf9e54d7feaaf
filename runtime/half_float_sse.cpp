// HalfToFloatArray for the SSE and SSE2 levels, with their own instructions, compiled per function
// so that the module still loads on any x86 processor. Both convert the largest multiple of eight
// elements eight at a time and the rest one at a time, exactly.
#include <immintrin.h>

#include "runtime/half_float.h"

namespace runtime {
namespace {

// The SSE level has only MMX for integer work. Each half's bits are moved into a float's places and
// rebiased by 112, in MMX registers, two floats per register; that is exact for E ≠ 0. A zero
// exponent gives m = (1 + F/1024) × 2^-15 that way, below 2^-14 for no normal half, and
// 2m − 2^-14 is F × 2^-24, exactly. The floats pass through a small buffer, since SSE has no move
// from MMX registers: a batch is staged first, so its loads find the stores done.
constexpr UINT kStagedValues = 64;

__attribute__((target("sse"))) inline void StageHalvesSse(uint32_t* staged, const WORD* in)
{
    __m64 halves;
    // Builtin copies of a fixed size are single moves; the freestanding build would call memcpy.
    __builtin_memcpy(&halves, in, sizeof halves);
    const __m64 zero = _mm_setzero_si64();
    // h << 16, shifted right 3 with the sign copied: the sign stays in bit 31, the rest of the half
    // lands 13 bits up, and the three copies of the sign below bit 31 are masked off.
    const __m64 keep = _mm_set1_pi32(static_cast<int>(0x8FFFE000u)), rebias = _mm_set1_pi32(112 << 23);
    const __m64 low = _mm_add_pi32(_mm_and_si64(_mm_srai_pi32(_mm_unpacklo_pi16(zero, halves), 3), keep), rebias);
    const __m64 high = _mm_add_pi32(_mm_and_si64(_mm_srai_pi32(_mm_unpackhi_pi16(zero, halves), 3), keep), rebias);
    __builtin_memcpy(staged, &low, sizeof low);
    __builtin_memcpy(staged + 2, &high, sizeof high);
}

__attribute__((target("sse"))) inline __m128 FinishFourSse(const uint32_t* staged)
{
    const __m128 value = _mm_load_ps(reinterpret_cast<const float*>(staged));
    const __m128 signBit = _mm_set1_ps(-0.0f), smallest = _mm_set1_ps(0x1p-14f);
    const __m128 magnitude = _mm_andnot_ps(signBit, value);
    const __m128 denormal = _mm_cmplt_ps(magnitude, smallest);
    const __m128 corrected = _mm_sub_ps(_mm_add_ps(magnitude, _mm_and_ps(denormal, magnitude)), _mm_and_ps(denormal, smallest));
    return _mm_or_ps(corrected, _mm_and_ps(signBit, value));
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

__attribute__((target("sse"))) float* sse::HalfToFloatArray(float* out, const WORD* in, UINT count)
{
    const UINT whole = count / 8 * 8;
    alignas(16) uint32_t staged[kStagedValues];
    for (UINT batch = 0; batch < whole; batch += kStagedValues) {
        const UINT values = whole - batch < kStagedValues ? whole - batch : kStagedValues;
        for (UINT i = 0; i < values; i += 4) StageHalvesSse(staged + i, in + batch + i);
        for (UINT i = 0; i < values; i += 4) _mm_storeu_ps(out + batch + i, FinishFourSse(staged + i));
    }
    _mm_empty();
    generic::HalfToFloatArray(out + whole, in + whole, count - whole);
    return out;
}

__attribute__((target("sse2"))) float* sse2::HalfToFloatArray(float* out, const WORD* in, UINT count)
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
    generic::HalfToFloatArray(out + whole, in + whole, count - whole);
    return out;
}

}  // namespace runtime
