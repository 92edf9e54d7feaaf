// The taps of the triangle filter: a tent one source sample wide on each side of every source
// sample's centre, integrated over each destination sample and listed from the source side.
// ResampleTriangle2D and ResampleTriangle3D read them.
#pragma once

#include "platform/win32.h"

namespace pixelconv {

// One share of a source sample: the destination sample it goes to and its weight.
struct TriangleTap {
    UINT dest;
    float weight;
};
static_assert(sizeof(TriangleTap) == 8);

// The table of one axis: source sample j's shares, in the order the tent produces them, are
// entries[first[j]] up to entries[first[j + 1]]. PlanTriangleTaps fills the sizes,
// BuildTriangleTaps the rest; first and entries share one allocation, at first.
struct TriangleTaps {
    UINT sourceCount = 0;
    UINT destCount = 0;
    bool wrap = false;
    UINT entryCount = 0;
    UINT* first = nullptr;         // sourceCount + 1 offsets
    TriangleTap* entries = nullptr;

    const TriangleTap* begin(UINT j) const { return entries + first[j]; }
    const TriangleTap* end(UINT j) const { return entries + first[j + 1]; }
};

// Counts the shares of an axis of `s` source and `d` destination samples, which wraps around its
// edges when `wrap` is set and otherwise gives the edge samples' outer halves full weight. False
// when the table's bytes do not fit in 32 bits. Needs 0 < s, d < 2^30.
bool PlanTriangleTaps(UINT s, UINT d, bool wrap, TriangleTaps& taps);
// The bytes a planned table takes.
UINT TriangleTapsBytes(const TriangleTaps& taps);
// Allocates and fills a planned table: E_OUTOFMEMORY without its memory.
HRESULT BuildTriangleTaps(TriangleTaps& taps);
// Frees the table's memory; a table never built or already freed is left alone.
void FreeTriangleTaps(TriangleTaps& taps);

}  // namespace pixelconv
