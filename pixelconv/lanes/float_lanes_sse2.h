// The four lanes in an SSE2 register, for the builds whose baseline has SSE2 (the native x86-64
// ones): the same operations as float_lanes_scalar.h, one instruction each where one does it.
// Included through float_lanes.h.
#pragma once

#include <emmintrin.h>

#include "runtime/single.h"

namespace pixelconv::sse2_lanes {

// One SSE register of four single-precision lanes, with lane 0 in its lowest 32 bits. Each
// arithmetic operation below is one packed instruction that rounds each lane once, as the scalar
// lanes do.
struct Lanes {
    __m128 v;
};
// Each lane is all ones for true or all zeros for false, as the compare instructions give them.
// Select and the movemask tests depend on that form, and ! keeps it.
struct LaneMask {
    __m128 v;
};

inline Lanes Splat(float x) { return {_mm_set1_ps(x)}; }
inline Lanes Splat(runtime::Single x) { return {_mm_set1_ps(x.value)}; }
inline Lanes LoadLanes(const float* p) { return {_mm_loadu_ps(p)}; }
inline void StoreLanes(float* p, Lanes a) { _mm_storeu_ps(p, a.v); }
inline Lanes FromIntegers(INT a, INT b, INT c, INT d) { return {_mm_cvtepi32_ps(_mm_setr_epi32(a, b, c, d))}; }
// Broadcasts the word, ANDs it with the four masks (loaded unaligned), and converts each field as
// a signed 32-bit integer.
inline Lanes MaskedIntegers(INT word, const INT (&masks)[4])
{
    const __m128i fields = _mm_and_si128(_mm_set1_epi32(word), _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks)));
    return {_mm_cvtepi32_ps(fields)};
}
inline Lanes operator+(Lanes a, Lanes b) { return {_mm_add_ps(a.v, b.v)}; }
inline Lanes operator-(Lanes a, Lanes b) { return {_mm_sub_ps(a.v, b.v)}; }
inline Lanes operator*(Lanes a, Lanes b) { return {_mm_mul_ps(a.v, b.v)}; }
inline Lanes operator/(Lanes a, Lanes b) { return {_mm_div_ps(a.v, b.v)}; }
inline Lanes& operator+=(Lanes& a, Lanes b) { return a = a + b; }
inline Lanes Min(Lanes a, Lanes b) { return {_mm_min_ps(a.v, b.v)}; }
inline Lanes Max(Lanes a, Lanes b) { return {_mm_max_ps(a.v, b.v)}; }
inline LaneMask operator<(Lanes a, Lanes b) { return {_mm_cmplt_ps(a.v, b.v)}; }
inline LaneMask operator<=(Lanes a, Lanes b) { return {_mm_cmple_ps(a.v, b.v)}; }
inline LaneMask operator>(Lanes a, Lanes b) { return {_mm_cmpgt_ps(a.v, b.v)}; }
inline LaneMask operator>=(Lanes a, Lanes b) { return {_mm_cmpge_ps(a.v, b.v)}; }
inline LaneMask operator&&(LaneMask a, LaneMask b) { return {_mm_and_ps(a.v, b.v)}; }
inline LaneMask operator||(LaneMask a, LaneMask b) { return {_mm_or_ps(a.v, b.v)}; }
inline LaneMask operator!(LaneMask a) { return {_mm_xor_ps(a.v, _mm_castsi128_ps(_mm_set1_epi32(-1)))}; }
inline Lanes Select(LaneMask m, Lanes a, Lanes b)
{
    // A bitwise blend, (m & a) | (~m & b). It picks whole lanes only because each mask lane is all
    // ones or all zeros.
    return {_mm_or_ps(_mm_and_ps(m.v, a.v), _mm_andnot_ps(m.v, b.v))};
}
inline bool AnyLane(LaneMask m) { return _mm_movemask_ps(m.v) != 0; }
// The movemask gathers each lane's sign bit, so 15 means all four are set.
inline bool AllLanes(LaneMask m) { return _mm_movemask_ps(m.v) == 15; }
inline UINT LaneBits(LaneMask m) { return static_cast<UINT>(_mm_movemask_ps(m.v)); }  // lane i → bit i
// The 0.5 is added in single precision and the sum is then truncated: 2.5 gives 3, and -0.7 gives
// -0.2, which truncates to 0. A lane that is NaN or beyond the integer range converts to -2^31,
// matching the scalar RoundHalfUp.
inline Lanes RoundHalfUp(Lanes a) { return {_mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_add_ps(a.v, _mm_set1_ps(0.5f))))}; }
inline __m128i ToIntegers(Lanes a) { return _mm_cvttps_epi32(a.v); }
inline void ToIntegers(Lanes a, INT (&out)[4]) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out), ToIntegers(a)); }
inline Lanes Gather(const float* table, const INT (&index)[4])
{
    return {_mm_setr_ps(table[index[0]], table[index[1]], table[index[2]], table[index[3]])};
}
// Spills the register to the stack and reads one element, so i must be below 4.
inline float Lane(Lanes a, UINT i)
{
    float lanes[4];
    _mm_storeu_ps(lanes, a.v);
    return lanes[i];
}
inline Lanes SumOfFirstThree(Lanes a)
{
    // For a = (1, 2, 3, 4), lane 0 of sum01 is 1 + 2 = 3, and lane 0 of sum is then 3 + 3 = 6.
    // That is the scalar order (a0 + a1) + a2. Lane 0 is broadcast because the other lanes hold
    // unrelated sums.
    const __m128 sum01 = _mm_add_ps(a.v, _mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(1, 1, 1, 1)));
    const __m128 sum = _mm_add_ps(sum01, _mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(2, 2, 2, 2)));
    return {_mm_shuffle_ps(sum, sum, _MM_SHUFFLE(0, 0, 0, 0))};
}
inline INT FirstLaneInteger(Lanes a) { return _mm_cvtsi128_si32(_mm_cvttps_epi32(a.v)); }
inline void Transpose(const float* colors, Lanes (&channels)[4])
{
    __m128 c0 = _mm_loadu_ps(colors), c1 = _mm_loadu_ps(colors + 4), c2 = _mm_loadu_ps(colors + 8),
           c3 = _mm_loadu_ps(colors + 12);
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    channels[0].v = c0;
    channels[1].v = c1;
    channels[2].v = c2;
    channels[3].v = c3;
}
inline void TransposeLanes(Lanes (&rows)[4]) { _MM_TRANSPOSE4_PS(rows[0].v, rows[1].v, rows[2].v, rows[3].v); }

}  // namespace pixelconv::sse2_lanes
