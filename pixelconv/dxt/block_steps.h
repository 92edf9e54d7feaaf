// The steps of the block encoders shared by the block-by-block routines and the dithering of four
// blocks side by side (dithered_blocks.cpp): a block's colour line and alpha line fitted, their
// palettes, and the stored halves.
#pragma once

#include "pixelconv/dxt/block_arithmetic.h"
#include "pixelconv/dxt/block_routines.h"
#include "pixelconv/dxt/block_tables.h"
#include "runtime/single.h"

namespace pixelconv {

// The 16 points of a block, channel by channel: channel[c][v] holds channel c of pixels 4v to 4v + 3.
struct BlockLanes {
    Lanes channel[4][4];  // [channel][group of four pixels]
};

// A block's colour line fitted to its snapped, weighted points: the stored endpoints, and unless
// every index is 0 (`uniform`), the palette the indices choose from.
struct ColorLine {
    const LineMode* mode;
    WORD c0, c1;
    bool uniform;
    runtime::Single color[4][3];   // weighted, by block index
    runtime::Single direction[3];  // (p1 − p0) × (k − 1) / |p1 − p0|²: the line parameter per unit
};
ColorLine FitColorLine(const BlockLanes& points, const LineMode& mode);

// The colour half of a three-colour block whose every pixel is transparent.
inline constexpr WORD kTransparentC0 = 0x0000, kTransparentC1 = 0xFFFF;
inline constexpr UINT kTransparentIndices = 0xFFFFFFFF;
void StoreColorBlock(BYTE* destination, UINT c0, UINT c1, UINT indices);

// A block's interpolated alpha line, from its alphas on the 8-bit grid and their extremes: the
// stored endpoints, and unless every index is 0 (`constant`), the palette by block index and the
// line parameter per unit of alpha.
struct AlphaLine {
    const LineMode* mode;
    UINT a0, a1;
    bool constant;
    runtime::Single palette[8];
    runtime::Single scale;
};
AlphaLine FitAlphaLine(const Lanes (&quantised)[4], runtime::Single minimum, runtime::Single maximum);
void StoreAlphaBlock(BYTE* block, UINT a0, UINT a1, uint64_t indices);

// What a dithered encoding does with alpha: nothing (the colour half alone), reduce it to 0 or 1
// (DXT1), store it in 4 bits (DXT3), or fit an interpolated alpha half (DXT5).
enum class AlphaHalf { None, Binary, Nibbles, Interpolated };

// Up to four blocks (`count`, 16 colours each, one after another) encoded with dithering into
// `count` stored blocks one after another (8 bytes each for AlphaHalf::None and Binary, else 16):
// the same bytes as one block at a time.
void EncodeDitheredBlocks(AlphaHalf alpha, bool threeColorAllowed, const Color* colors, UINT count, BYTE* blocks);
inline constexpr UINT kDitheredBatch = 4;

}  // namespace pixelconv
