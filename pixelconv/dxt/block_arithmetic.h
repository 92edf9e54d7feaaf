// The arithmetic the 4 × 4 block routines share: round(), the spread of errors inside a block, and
// four lanes of single-precision values (SSE2 where it is the baseline, one Single per lane elsewhere)
// whose every operation rounds once, so that both give the same bits.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/single.h"

namespace pixelconv {

inline constexpr INT kIntegerIndefinite = -2147483647 - 1;

// round(v): v + 0.5 rounded to single precision, then truncated toward zero. Beyond the integer
// range, and for NaN, the result is −2^31, as the vector conversion gives, so that the lanes and
// this agree on every input.
inline INT RoundHalfUp(runtime::Single v)
{
    const float s = (v + runtime::Single(0.5f)).value;
    return s < 2147483648.0f && s >= -2147483648.0f ? static_cast<INT>(s) : kIntegerIndefinite;
}

// The value of a code, exactly (every code round() gives is a float already).
inline runtime::Single CodeValue(INT code) { return runtime::Single(static_cast<float>(code)); }

// Errors of pixels not yet processed, by pixel, for `Channels` channels.
template <UINT Channels>
struct BlockErrors {
    float at[16][Channels] = {};
};

// Spreads the error of `pixel` (row-major) to the neighbours processed after it: 7/16 to the right,
// and in the row below 3/16 to the left, 5/16 straight down and 1/16 to the right, never across
// the block's edges. Each share is rounded once and added with one more rounding.
template <UINT Channels>
inline void SpreadError(BlockErrors<Channels>& errors, UINT pixel, const runtime::Single (&error)[Channels])
{
    const UINT column = pixel & 3;
    auto add = [&](UINT target, float share) {
        for (UINT c = 0; c < Channels; ++c)
            errors.at[target][c] = (runtime::Single(errors.at[target][c]) + error[c] * runtime::Single(share)).value;
    };
    if (column < 3) add(pixel + 1, 0.4375f);
    if (pixel < 12) {
        if (column > 0) add(pixel + 3, 0.1875f);
        add(pixel + 4, 0.3125f);
        if (column < 3) add(pixel + 5, 0.0625f);
    }
}

// ---- Four lanes ---------------------------------------------------------------------------------
// Lanes and LaneMask hold four values and four conditions. Min and Max are a < b ? a : b and
// a > b ? a : b (b when either is NaN), as the vector instructions give them.

#if defined(__SSE2__)

struct Lanes {
    __m128 v;
};
struct LaneMask {
    __m128 v;
};

inline Lanes Splat(float x) { return {_mm_set1_ps(x)}; }
inline Lanes Splat(runtime::Single x) { return {_mm_set1_ps(x.value)}; }
inline Lanes LoadLanes(const float* p) { return {_mm_loadu_ps(p)}; }
inline void StoreLanes(float* p, Lanes a) { _mm_storeu_ps(p, a.v); }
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
    return {_mm_or_ps(_mm_and_ps(m.v, a.v), _mm_andnot_ps(m.v, b.v))};
}
inline bool AnyLane(LaneMask m) { return _mm_movemask_ps(m.v) != 0; }
inline bool AllLanes(LaneMask m) { return _mm_movemask_ps(m.v) == 15; }
inline UINT LaneBits(LaneMask m) { return static_cast<UINT>(_mm_movemask_ps(m.v)); }  // lane i → bit i
// round() of each lane, as a float.
inline Lanes RoundHalfUp(Lanes a) { return {_mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_add_ps(a.v, _mm_set1_ps(0.5f))))}; }
// Lanes that hold integers, as integers.
inline void ToIntegers(Lanes a, INT (&out)[4]) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_cvttps_epi32(a.v)); }
inline Lanes Gather(const float* table, const INT (&index)[4])
{
    return {_mm_setr_ps(table[index[0]], table[index[1]], table[index[2]], table[index[3]])};
}
inline float Lane(Lanes a, UINT i)
{
    float lanes[4];
    _mm_storeu_ps(lanes, a.v);
    return lanes[i];
}
// (a0 + a1) + a2 in every lane.
inline Lanes SumOfFirstThree(Lanes a)
{
    const __m128 sum01 = _mm_add_ps(a.v, _mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(1, 1, 1, 1)));
    const __m128 sum = _mm_add_ps(sum01, _mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(2, 2, 2, 2)));
    return {_mm_shuffle_ps(sum, sum, _MM_SHUFFLE(0, 0, 0, 0))};
}
// Lane 0, which holds an integer, as an integer.
inline INT FirstLaneInteger(Lanes a) { return _mm_cvtsi128_si32(_mm_cvttps_epi32(a.v)); }
// The four colours' channels as lanes: channels[c] holds channel c of colours[0] to colours[3].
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

#else

struct Lanes {
    float v[4];
};
struct LaneMask {
    bool v[4];
};

inline Lanes Splat(float x) { return {{x, x, x, x}}; }
inline Lanes Splat(runtime::Single x) { return Splat(x.value); }
inline Lanes LoadLanes(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
inline void StoreLanes(float* p, Lanes a)
{
    for (UINT i = 0; i < 4; ++i) p[i] = a.v[i];
}

template <class Operation>
inline Lanes EachLane(Lanes a, Lanes b, Operation operation)
{
    Lanes r;
    for (UINT i = 0; i < 4; ++i) r.v[i] = operation(runtime::Single(a.v[i]), runtime::Single(b.v[i])).value;
    return r;
}
template <class Condition>
inline LaneMask EachCondition(Lanes a, Lanes b, Condition condition)
{
    LaneMask r;
    for (UINT i = 0; i < 4; ++i) r.v[i] = condition(a.v[i], b.v[i]);
    return r;
}

inline Lanes operator+(Lanes a, Lanes b) { return EachLane(a, b, [](runtime::Single x, runtime::Single y) { return x + y; }); }
inline Lanes operator-(Lanes a, Lanes b) { return EachLane(a, b, [](runtime::Single x, runtime::Single y) { return x - y; }); }
inline Lanes operator*(Lanes a, Lanes b) { return EachLane(a, b, [](runtime::Single x, runtime::Single y) { return x * y; }); }
inline Lanes operator/(Lanes a, Lanes b) { return EachLane(a, b, [](runtime::Single x, runtime::Single y) { return x / y; }); }
inline Lanes& operator+=(Lanes& a, Lanes b) { return a = a + b; }
inline Lanes Min(Lanes a, Lanes b) { return EachLane(a, b, [](runtime::Single x, runtime::Single y) { return x < y ? x : y; }); }
inline Lanes Max(Lanes a, Lanes b) { return EachLane(a, b, [](runtime::Single x, runtime::Single y) { return x > y ? x : y; }); }
inline LaneMask operator<(Lanes a, Lanes b) { return EachCondition(a, b, [](float x, float y) { return x < y; }); }
inline LaneMask operator<=(Lanes a, Lanes b) { return EachCondition(a, b, [](float x, float y) { return x <= y; }); }
inline LaneMask operator>(Lanes a, Lanes b) { return EachCondition(a, b, [](float x, float y) { return x > y; }); }
inline LaneMask operator>=(Lanes a, Lanes b) { return EachCondition(a, b, [](float x, float y) { return x >= y; }); }
inline LaneMask operator&&(LaneMask a, LaneMask b) { return {{a.v[0] && b.v[0], a.v[1] && b.v[1], a.v[2] && b.v[2], a.v[3] && b.v[3]}}; }
inline LaneMask operator||(LaneMask a, LaneMask b) { return {{a.v[0] || b.v[0], a.v[1] || b.v[1], a.v[2] || b.v[2], a.v[3] || b.v[3]}}; }
inline LaneMask operator!(LaneMask a) { return {{!a.v[0], !a.v[1], !a.v[2], !a.v[3]}}; }
inline Lanes Select(LaneMask m, Lanes a, Lanes b)
{
    Lanes r;
    for (UINT i = 0; i < 4; ++i) r.v[i] = m.v[i] ? a.v[i] : b.v[i];
    return r;
}
inline bool AnyLane(LaneMask m) { return m.v[0] || m.v[1] || m.v[2] || m.v[3]; }
inline bool AllLanes(LaneMask m) { return m.v[0] && m.v[1] && m.v[2] && m.v[3]; }
inline UINT LaneBits(LaneMask m) { return m.v[0] | m.v[1] << 1 | m.v[2] << 2 | m.v[3] << 3; }
inline Lanes RoundHalfUp(Lanes a)
{
    Lanes r;
    for (UINT i = 0; i < 4; ++i) r.v[i] = static_cast<float>(RoundHalfUp(runtime::Single(a.v[i])));
    return r;
}
inline void ToIntegers(Lanes a, INT (&out)[4])
{
    for (UINT i = 0; i < 4; ++i) out[i] = static_cast<INT>(a.v[i]);
}
inline Lanes Gather(const float* table, const INT (&index)[4])
{
    return {{table[index[0]], table[index[1]], table[index[2]], table[index[3]]}};
}
inline float Lane(Lanes a, UINT i) { return a.v[i]; }
inline Lanes SumOfFirstThree(Lanes a)
{
    using runtime::Single;
    return Splat((Single(a.v[0]) + Single(a.v[1])) + Single(a.v[2]));
}
inline INT FirstLaneInteger(Lanes a) { return static_cast<INT>(a.v[0]); }
inline void Transpose(const float* colors, Lanes (&channels)[4])
{
    for (UINT c = 0; c < 4; ++c)
        for (UINT i = 0; i < 4; ++i) channels[c].v[i] = colors[i * 4 + c];
}

#endif

// Sums over the 16 pixels of a block take one order on every build: lane i accumulates pixels i,
// i + 4, i + 8 and i + 12 in turn, then the lanes add as (0 + 1) + (2 + 3).
inline runtime::Single SumLanes(Lanes a)
{
    using runtime::Single;
    return (Single(Lane(a, 0)) + Single(Lane(a, 1))) + (Single(Lane(a, 2)) + Single(Lane(a, 3)));
}

// SpreadError for one pixel's channels in lanes: the same operations, lane by lane.
inline void SpreadError(Lanes (&errors)[16], UINT pixel, Lanes error)
{
    const UINT column = pixel & 3;
    if (column < 3) errors[pixel + 1] += error * Splat(0.4375f);
    if (pixel < 12) {
        if (column > 0) errors[pixel + 3] += error * Splat(0.1875f);
        errors[pixel + 4] += error * Splat(0.3125f);
        if (column < 3) errors[pixel + 5] += error * Splat(0.0625f);
    }
}

// The position along an endpoint line of `count` positions for the line parameter t: 0 unless
// t > 0 (so also for NaN), count − 1 when t ≥ count − 1, else round(t).
inline Lanes PositionOnLine(Lanes t, float last)
{
    const Lanes zero = Splat(0.0f), end = Splat(last);
    return Select(t > zero, Select(t >= end, end, RoundHalfUp(t)), zero);
}
inline INT PositionOnLine(runtime::Single t, float last)
{
    if (!(t > runtime::Single(0.0f))) return 0;
    if (t >= runtime::Single(last)) return static_cast<INT>(last);
    return RoundHalfUp(t);
}

}  // namespace pixelconv
