// What the linear and triangle filters share: the filter kind and wrap switches of the flag word,
// the byte budget of a strategy's tables, and a colour's four channels as lanes.
#pragma once

#include "pixelconv/driver/pixel_converter.h"
#include "pixelconv/lanes/float_lanes.h"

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

// A colour's four channels as lanes, and back.
inline Lanes LoadColor(const Color& c) { return LoadLanes(c.channel); }
inline void StoreColor(Color& c, Lanes x) { StoreLanes(c.channel, x); }

}  // namespace pixelconv
