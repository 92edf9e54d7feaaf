// The routines of one 4 × 4 block of the block-compressed formats: 16 colours in row-major order
// (pixel (row, column) at row × 4 + column) decoded from, or encoded into, one stored block.
// Every result is the same bytes on every build and under any floating-point state the caller
// leaves, as for the row codecs.
#pragma once

#include "pixelconv/catalogue/row_codec.h"

namespace pixelconv {

inline constexpr UINT kBlockPixels = 16;

// Red, green, blue of a 5:6:5 code, each code times the single nearest 1/31 or 1/63; alpha 1.
Color Expand565(WORD code);
// Each of red, green, blue clamped to [0, 1], then round(v × 31) << 11 | round(v × 63) << 5 |
// round(v × 31), with round adding 0.5, rounding to single precision and truncating.
WORD Pack565(const float (&rgb)[3]);

// DXT1 (8 bytes); DXT3 and DXT5 (16 bytes: alpha half, then a DXT1 colour half).
void DecodeDxt1Block(const BYTE* block, Color* colors);
void DecodeDxt3Block(const BYTE* block, Color* colors);
void DecodeDxt5Block(const BYTE* block, Color* colors);

// `colors` is read only; with `dither`, errors spread inside the block.
void EncodeDxt1Block(const Color* colors, bool dither, BYTE* block);
void EncodeDxt3Block(const Color* colors, bool dither, BYTE* block);
void EncodeDxt5Block(const Color* colors, bool dither, BYTE* block);

// `count` blocks of 16 colours, one after another, into `count` stored blocks one after another: the
// same bytes as the routines above block by block. With `dither`, four blocks at a time dither side
// by side, which is several times faster than one at a time.
void EncodeDxt1Blocks(const Color* colors, UINT count, bool dither, BYTE* blocks);
void EncodeDxt3Blocks(const Color* colors, UINT count, bool dither, BYTE* blocks);
void EncodeDxt5Blocks(const Color* colors, UINT count, bool dither, BYTE* blocks);

// The colour half (8 bytes) of any of them.
void EncodeColorBlock(const Color* colors, BYTE* destination, bool threeColorAllowed, bool dither);

// Two endpoints for 16 points in the weighted colour space (red, green, blue of each colour
// weighted by ColorFitWeights; alpha unused); `colorCount` is 3 or 4.
struct ColorEndpoints {
    float first[3];
    float second[3];
};
ColorEndpoints FitColorEndpoints(const Color* weightedPoints, UINT colorCount);

// Low and high alpha for 16 alphas; `alphaCount` is 6 or 8.
struct AlphaEndpoints {
    float low;
    float high;
};
AlphaEndpoints FitAlphaEndpoints(const float* alphas, UINT alphaCount);

// DXT2 and DXT4 hold colour premultiplied by alpha; both work in place on 16 colours.
void Premultiply(Color* colors);
void Unpremultiply(Color* colors);

}  // namespace pixelconv
