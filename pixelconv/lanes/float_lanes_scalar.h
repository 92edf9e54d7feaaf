// The four lanes as four floats, each operation a runtime::Single one: the lanes of every build
// without SSE2 (the 32-bit build and the DLL), and the reference the SSE2 lanes are tested against.
// Included through float_lanes.h.
#pragma once

#include "runtime/single.h"

namespace pixelconv::scalar_lanes {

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
// Integers, converted exactly where they hold at most 24 bits.
inline Lanes FromIntegers(INT a, INT b, INT c, INT d)
{
    return {{static_cast<float>(a), static_cast<float>(b), static_cast<float>(c), static_cast<float>(d)}};
}

// `word` masked by each lane's mask, converted exactly where the fields hold at most 24 bits.
inline Lanes MaskedIntegers(INT word, const INT (&masks)[4])
{
    return FromIntegers(word & masks[0], word & masks[1], word & masks[2], word & masks[3]);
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
// round() of each lane, as a float.
inline Lanes RoundHalfUp(Lanes a)
{
    Lanes r;
    for (UINT i = 0; i < 4; ++i) r.v[i] = static_cast<float>(pixelconv::RoundHalfUp(runtime::Single(a.v[i])));
    return r;
}
// Lanes that hold integers (or values in the integer range, truncated toward zero), as integers.
inline void ToIntegers(Lanes a, INT (&out)[4])
{
    for (UINT i = 0; i < 4; ++i) out[i] = static_cast<INT>(a.v[i]);
}
inline Lanes Gather(const float* table, const INT (&index)[4])
{
    return {{table[index[0]], table[index[1]], table[index[2]], table[index[3]]}};
}
inline float Lane(Lanes a, UINT i) { return a.v[i]; }
// (a0 + a1) + a2 in every lane.
inline Lanes SumOfFirstThree(Lanes a)
{
    using runtime::Single;
    return Splat((Single(a.v[0]) + Single(a.v[1])) + Single(a.v[2]));
}
// Lane 0, which holds an integer, as an integer.
inline INT FirstLaneInteger(Lanes a) { return static_cast<INT>(a.v[0]); }
// The four colours' channels as lanes: channels[c] holds channel c of colours[0] to colours[3].
inline void Transpose(const float* colors, Lanes (&channels)[4])
{
    for (UINT c = 0; c < 4; ++c)
        for (UINT i = 0; i < 4; ++i) channels[c].v[i] = colors[i * 4 + c];
}
// Four lanes as the rows of a 4 × 4 matrix, transposed in place: lane c of rows[r] and lane r of
// rows[c] trade places.
inline void TransposeLanes(Lanes (&rows)[4])
{
    for (UINT r = 0; r < 4; ++r)
        for (UINT c = r + 1; c < 4; ++c) {
            const float t = rows[r].v[c];
            rows[r].v[c] = rows[c].v[r];
            rows[c].v[r] = t;
        }
}

}  // namespace pixelconv::scalar_lanes
