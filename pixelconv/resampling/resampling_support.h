// What the linear and triangle filters share: the filter kind and wrap switches of the flag word,
// the byte budget of a strategy's tables, and colour arithmetic on four channels that rounds every
// operation once to single precision, in SSE2 lanes where those are the baseline.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pixelconv/driver/pixel_converter.h"
#include "runtime/single.h"

namespace pixelconv {

// An axis wraps around at its edges unless its mirror bit asks for the edge sample instead.
inline bool Wraps(DWORD flags, DWORD mirrorBit) { return (flags & mirrorBit) == 0; }

// The bytes of the tables a strategy would make, summed in 32 bits: a table, or all of them
// together, that does not fit is refused before anything is allocated, alike on every build.
class TableBytes {
public:
    void Add(UINT count, UINT bytesEach)
    {
        UINT bytes;
        if (__builtin_mul_overflow(count, bytesEach, &bytes) || __builtin_add_overflow(total_, bytes, &total_))
            overflows_ = true;
    }
    void Overflow() { overflows_ = true; }
    bool Fits() const { return !overflows_; }

private:
    UINT total_ = 0;
    bool overflows_ = false;
};

// A colour's four channels with single-precision operations, each rounded once.
#if defined(__SSE2__)
struct ColorLanes {
    __m128 v;
};
inline ColorLanes LoadColor(const Color& c) { return {_mm_loadu_ps(c.channel)}; }
inline void StoreColor(Color& c, ColorLanes x) { _mm_storeu_ps(c.channel, x.v); }
inline ColorLanes Splat(float w) { return {_mm_set1_ps(w)}; }
inline ColorLanes operator+(ColorLanes a, ColorLanes b) { return {_mm_add_ps(a.v, b.v)}; }
inline ColorLanes operator*(ColorLanes a, ColorLanes b) { return {_mm_mul_ps(a.v, b.v)}; }
#else
struct ColorLanes {
    runtime::Single v[4];
};
inline ColorLanes LoadColor(const Color& c)
{
    return {{c.channel[0], c.channel[1], c.channel[2], c.channel[3]}};
}
inline void StoreColor(Color& c, ColorLanes x)
{
    for (UINT i = 0; i < 4; ++i) c.channel[i] = x.v[i].value;
}
inline ColorLanes Splat(float w) { return {{w, w, w, w}}; }
inline ColorLanes operator+(ColorLanes a, ColorLanes b)
{
    return {{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3]}};
}
inline ColorLanes operator*(ColorLanes a, ColorLanes b)
{
    return {{a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3]}};
}
#endif

}  // namespace pixelconv
