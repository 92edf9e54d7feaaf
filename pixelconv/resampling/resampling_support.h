// What the strategies share: the rows of colours they hold while they run, and for the linear and
// triangle filters the wrap switches of the flag word, the byte budget of a strategy's tables, and a
// colour's four channels as lanes.
#pragma once

#include "pixelconv/driver/pixel_converter.h"
#include "pixelconv/lanes/float_lanes.h"
#include "platform/memory.h"

namespace pixelconv {

// The rows of colours a strategy holds while it runs: had in order up to the first that cannot be,
// and freed together on every path.
template <UINT Capacity>
class ScratchRows {
public:
    ScratchRows() = default;
    ~ScratchRows()
    {
        for (UINT i = 0; i < count_; ++i) FreeMemory(rows_[i]);
    }
    ScratchRows(const ScratchRows&) = delete;
    ScratchRows& operator=(const ScratchRows&) = delete;

    // A row of `colors` colours, or null when memory runs out for it or ran out for an earlier one.
    Color* Add(UINT colors)
    {
        Color* row = complete_ && count_ < Capacity ? AllocateColors(colors) : nullptr;
        complete_ = row != nullptr;
        if (complete_) rows_[count_++] = row;
        return row;
    }
    // Whether every row asked for was had.
    bool Complete() const { return complete_; }

private:
    Color* rows_[Capacity] = {};
    UINT count_ = 0;
    bool complete_ = true;
};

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
