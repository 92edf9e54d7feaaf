// Dithered encoding of up to four blocks at once, one block in each lane, and the encoders of rows of
// blocks that use it. Inside a block every
// pixel waits for the errors of the pixels before it, a chain of some thirty dependent operations
// per pixel; with four blocks side by side the chain is walked once for all four. Each lane does
// exactly what the block alone would, in the same order, so the bytes are those of one block at a
// time.
#include "pixelconv/dxt/block_steps.h"
#include "pixelconv/codecs/codec_arithmetic.h"

namespace pixelconv {

using runtime::Single;

namespace {

constexpr float kColorLevels[3] = {31.0f, 63.0f, 31.0f};
constexpr float kColorSteps[3] = {ReciprocalOf(31), ReciprocalOf(63), ReciprocalOf(31)};

// Channel c of pixel i of the four blocks: channel[c][i], lane b from block b.
struct FourBlocks {
    Lanes channel[4][16];
};

// Blocks past `count` are zeros, so that their lanes compute quickly and harmlessly.
void GatherBlocks(const Color* colors, UINT count, FourBlocks& blocks)
{
    for (UINT i = 0; i < kBlockPixels; ++i) {
        Lanes pixel[4];
        for (UINT b = 0; b < kDitheredBatch; ++b) pixel[b] = b < count ? LoadLanes(colors[b * kBlockPixels + i].channel) : Splat(0.0f);
        TransposeLanes(pixel);
        for (UINT c = 0; c < 4; ++c) blocks.channel[c][i] = pixel[c];
    }
}

// Lane b of the result from values[b].
Lanes LanesOf(const float (&values)[kDitheredBatch]) { return LoadLanes(values); }

// Lanes of 16 pixels, one block per lane, as each block's four groups of four pixels.
void ScatterBlocks(const Lanes (&pixels)[16], Lanes (&groups)[kDitheredBatch][4])
{
    for (UINT v = 0; v < 4; ++v) {
        Lanes rows[4] = {pixels[4 * v], pixels[4 * v + 1], pixels[4 * v + 2], pixels[4 * v + 3]};
        TransposeLanes(rows);
        for (UINT b = 0; b < kDitheredBatch; ++b) groups[b][v] = rows[b];
    }
}

// The alpha grid of each kind: v becomes round(v × levels) and is worth that code × step.
struct AlphaGrid {
    float levels;
    float step;
};
constexpr AlphaGrid GridOf(AlphaHalf alpha)
{
    return alpha == AlphaHalf::Binary ? AlphaGrid{1.0f, 1.0f}
           : alpha == AlphaHalf::Nibbles ? AlphaGrid{15.0f, ReciprocalOf(15)}
                                         : AlphaGrid{255.0f, ReciprocalOf(255)};
}

// The first pass: colour snapped to 5:6:5 (weighted, the fit's points) and alpha to its grid (its
// codes), each channel's errors spread inside the block. A binary alpha (x × 1 is x) and the
// colour take the same steps as alone; with the three channels and alpha independent of each other
// the four chains run side by side too.
template <AlphaHalf Alpha>
void SnapFourBlocks(const FourBlocks& blocks, Lanes (&points)[3][16], Lanes (&alphaCodes)[16])
{
    constexpr AlphaGrid grid = GridOf(Alpha);
    Lanes level[3], step[3], weight[3];
    for (UINT c = 0; c < 3; ++c) {
        level[c] = Splat(kColorLevels[c]);
        step[c] = Splat(kColorSteps[c]);
        weight[c] = Splat(ColorFitWeights[c]);
    }
    const Lanes alphaLevels = Splat(grid.levels), alphaStep = Splat(grid.step);
    Lanes colorErrors[3][16], alphaErrors[16];
    for (UINT i = 0; i < kBlockPixels; ++i) {
        for (UINT c = 0; c < 3; ++c) colorErrors[c][i] = Splat(0.0f);
        alphaErrors[i] = Splat(0.0f);
    }
PIXELCONV_UNROLL_LANE_LOOP
    for (UINT i = 0; i < kBlockPixels; ++i) {
        for (UINT c = 0; c < 3; ++c) {
            const Lanes x = blocks.channel[c][i] + colorErrors[c][i];
            const Lanes value = RoundHalfUp(x * level[c]) * step[c];
            points[c][i] = value * weight[c];
            SpreadError(colorErrors[c], i, x - value);
        }
        if constexpr (Alpha != AlphaHalf::None) {
            const Lanes x = blocks.channel[kAlpha][i] + alphaErrors[i];
            const Lanes code = RoundHalfUp(x * alphaLevels);
            alphaCodes[i] = code;
            SpreadError(alphaErrors, i, x - code * alphaStep);
        }
    }
}

// Each lane's colour line as lanes: the palette by position along the line (not by block index) and
// the block index of each position, with what the index pass needs besides.
struct FourColorLines {
    Lanes entry[4][3];  // [position][channel], weighted
    Lanes index[4];     // [position]
    Lanes origin[3], direction[3];
    LaneMask fourColors;
};

// The one-block alpha line's pieces, likewise.
struct FourAlphaLines {
    Lanes entry[8];  // by position; entry 6 is alpha 1, the six-alpha mode's own entry above the line
    Lanes index[8];
    Lanes origin, scale, last;
    Lanes lowCut;     // six alphas: at or below it, an alpha left of the line takes 0
    Lanes highCut;    // six alphas: at or above it, an alpha right of the line takes 1
    LaneMask sixAlphas, eightAlphas;
};

// The second pass: each pixel's colour (weighted, not snapped) and alpha, plus their errors, take
// the nearest palette entry along their lines, and the difference spreads. The entry comes from
// comparisons with the rounding steps (kRoundingSteps) rather than from the index, which keeps the
// chain from one pixel to the next short; the indices follow from the same comparisons off it.
// Transparent pixels of three-colour blocks (`skipped`, by pixel) take index 3 and spread nothing.
template <bool WithAlpha>
void AssignFourBlocks(const FourBlocks& blocks, const FourColorLines& color, const LaneMask (&skipped)[16],
                      const FourAlphaLines& alpha, INT (&colorIndices)[16][4], INT (&alphaIndices)[16][4])
{
    Lanes weight[3], colorErrors[3][16], alphaErrors[16];
    for (UINT c = 0; c < 3; ++c) weight[c] = Splat(ColorFitWeights[c]);
    for (UINT i = 0; i < kBlockPixels; ++i) {
        for (UINT c = 0; c < 3; ++c) colorErrors[c][i] = Splat(0.0f);
        alphaErrors[i] = Splat(0.0f);
    }
    Lanes steps[8];
    for (UINT k = 1; k < 8; ++k) steps[k] = Splat(kRoundingSteps[k]);
    const Lanes zero = Splat(0.0f), transparentIndex = Splat(3.0f);
PIXELCONV_UNROLL_LANE_LOOP
    for (UINT i = 0; i < kBlockPixels; ++i) {
        {
            Lanes x[3];
            for (UINT c = 0; c < 3; ++c) x[c] = blocks.channel[c][i] * weight[c] + colorErrors[c][i];
            const Lanes t = ((x[0] - color.origin[0]) * color.direction[0] + (x[1] - color.origin[1]) * color.direction[1]) +
                            (x[2] - color.origin[2]) * color.direction[2];
            // Position k or beyond: round(t) ≥ k; a three-colour line ends at position 2.
            const LaneMask from1 = t >= steps[1], from2 = t >= steps[2], from3 = t >= steps[3] && color.fourColors;
            const LaneMask kept = !skipped[i];
            for (UINT c = 0; c < 3; ++c) {
                const Lanes entry = Select(from2, Select(from3, color.entry[3][c], color.entry[2][c]),
                                           Select(from1, color.entry[1][c], color.entry[0][c]));
                // A skipped pixel adds 0 to the errors ahead, which leaves them as they are: a sum
                // in round-to-nearest is never −0, so no error is.
                SpreadError(colorErrors[c], i, Select(kept, x[c] - entry, zero));
            }
            const Lanes index = Select(from2, Select(from3, color.index[3], color.index[2]), Select(from1, color.index[1], color.index[0]));
            ToIntegers(Select(kept, index, transparentIndex), colorIndices[i]);
        }
        if constexpr (WithAlpha) {
            const Lanes a = blocks.channel[kAlpha][i] + alphaErrors[i];
            const Lanes j = (a - alpha.origin) * alpha.scale;
            // Left of the line a six-alpha block takes 0 when nearer it; right of it (j ≥ 5) 1 when
            // nearer it, put in the place of position 6, which that mode does not have.
            const LaneMask toZero = alpha.sixAlphas && a <= alpha.lowCut && !(j > zero);
            const LaneMask from1 = j >= steps[1], from2 = j >= steps[2], from3 = j >= steps[3];
            const LaneMask from4 = j >= steps[4], from5 = j >= steps[5];
            const LaneMask from6 = (alpha.eightAlphas && j >= steps[6]) || (alpha.sixAlphas && j >= alpha.last && a >= alpha.highCut);
            const LaneMask from7 = alpha.eightAlphas && j >= steps[7];
            const auto choose = [&](const Lanes (&byPosition)[8], Lanes atZero) {
                const Lanes first = Select(from2, Select(from3, byPosition[3], byPosition[2]),
                                           Select(from1, byPosition[1], Select(toZero, atZero, byPosition[0])));
                const Lanes second = Select(from6, Select(from7, byPosition[7], byPosition[6]), Select(from5, byPosition[5], byPosition[4]));
                return Select(from4, second, first);
            };
            SpreadError(alphaErrors, i, a - choose(alpha.entry, zero));
            ToIntegers(choose(alpha.index, Splat(6.0f)), alphaIndices[i]);
        }
    }
}

// The 16 indices of lane `lane`, `bits` bits each, pixel 0 lowest.
uint64_t PackIndices(const INT (&indices)[16][4], UINT lane, UINT bits)
{
    uint64_t packed = 0;
    for (UINT i = 0; i < kBlockPixels; ++i) packed |= static_cast<uint64_t>(indices[i][lane]) << (bits * i);
    return packed;
}

// What the index pass and the stores need of the four blocks' fits. The fits run in functions of
// their own, so that no one frame holds all their working arrays: the 32-bit Windows module has no
// stack probes, and a frame must stay within the 4,096 bytes of one guard page.
struct FourBlockFits {
    Lanes alphaCodes[16];
    LaneMask skipped[16];
    FourColorLines colorLanes;
    FourAlphaLines alphaLanes;
    ColorLine lines[kDitheredBatch];
    AlphaLine alphaLines[kDitheredBatch];
    bool transparentBlock[kDitheredBatch] = {};
    bool colorIndicesWanted = false;
    bool alphaIndicesWanted = false;
};

// The first pass, each block's mode and each block's colour line.
template <AlphaHalf Alpha>
[[gnu::noinline]] void FitFourColorLines(bool threeColorAllowed, const FourBlocks& four, UINT count, FourBlockFits& fits)
{
    Lanes points[3][16];
    SnapFourBlocks<Alpha>(four, points, fits.alphaCodes);
    const Lanes zero = Splat(0.0f), one = Splat(1.0f);

    // 1. Each block's mode: transparent pixels are those with alpha below 0.5, after DXT1's alpha
    // has become 0 or 1 (code 1 is opaque).
    UINT anyTransparent = 0, allTransparent = 15;
    for (UINT i = 0; i < kBlockPixels; ++i) {
        fits.skipped[i] = zero > one;
        if (!threeColorAllowed) continue;
        fits.skipped[i] = Alpha == AlphaHalf::Binary ? !(fits.alphaCodes[i] > zero) : four.channel[kAlpha][i] < Splat(0.5f);
        anyTransparent |= LaneBits(fits.skipped[i]);
        allTransparent &= LaneBits(fits.skipped[i]);
    }

    // 2. Each block's colour line, and its lanes for the index pass.
    Lanes groups[3][kDitheredBatch][4];
    for (UINT c = 0; c < 3; ++c) ScatterBlocks(points[c], groups[c]);
    alignas(16) float entry[4][3][kDitheredBatch] = {}, index[4][kDitheredBatch] = {}, origin[3][kDitheredBatch] = {},
                      direction[3][kDitheredBatch] = {}, fourColors[kDitheredBatch] = {};
    for (UINT b = 0; b < count; ++b) {
        if (threeColorAllowed && (allTransparent >> b & 1)) {
            fits.transparentBlock[b] = true;
            continue;
        }
        const LineMode& mode = threeColorAllowed && (anyTransparent >> b & 1) ? kThreeColors : kFourColors;
        BlockLanes blockPoints;
        for (UINT c = 0; c < 3; ++c)
            for (UINT v = 0; v < 4; ++v) blockPoints.channel[c][v] = groups[c][b][v];
        for (UINT v = 0; v < 4; ++v) blockPoints.channel[kAlpha][v] = zero;
        const ColorLine& line = fits.lines[b] = FitColorLine(blockPoints, mode);
        if (line.uniform) continue;
        fits.colorIndicesWanted = true;
        for (UINT position = 0; position < mode.count; ++position) {
            for (UINT c = 0; c < 3; ++c) entry[position][c][b] = line.color[mode.indexMap[position]][c].value;
            index[position][b] = static_cast<float>(mode.indexMap[position]);
        }
        for (UINT c = 0; c < 3; ++c) {
            origin[c][b] = line.color[0][c].value;
            direction[c][b] = line.direction[c].value;
        }
        fourColors[b] = mode.count == 4 ? 1.0f : 0.0f;
    }
    FourColorLines& colorLanes = fits.colorLanes;
    for (UINT position = 0; position < 4; ++position) {
        for (UINT c = 0; c < 3; ++c) colorLanes.entry[position][c] = LanesOf(entry[position][c]);
        colorLanes.index[position] = LanesOf(index[position]);
    }
    for (UINT c = 0; c < 3; ++c) {
        colorLanes.origin[c] = LanesOf(origin[c]);
        colorLanes.direction[c] = LanesOf(direction[c]);
    }
    colorLanes.fourColors = LanesOf(fourColors) > zero;
}

// 3. DXT5: each block's alpha line, from its alphas on the 8-bit grid and their extremes (both
// starting from the first pixel's own alpha).
[[gnu::noinline]] void FitFourAlphaLines(const FourBlocks& four, UINT count, FourBlockFits& fits)
{
    Lanes quantised[16];
    Lanes minimum = four.channel[kAlpha][0], maximum = minimum;
    for (UINT i = 0; i < kBlockPixels; ++i) {
        quantised[i] = fits.alphaCodes[i] * Splat(GridOf(AlphaHalf::Interpolated).step);
        minimum = Min(quantised[i], minimum);
        maximum = Max(quantised[i], maximum);
    }
    Lanes quantisedGroups[kDitheredBatch][4];
    ScatterBlocks(quantised, quantisedGroups);
    alignas(16) float alphaEntry[8][kDitheredBatch] = {}, alphaIndex[8][kDitheredBatch] = {}, alphaOrigin[kDitheredBatch] = {},
                      scale[kDitheredBatch] = {}, last[kDitheredBatch] = {}, lowCut[kDitheredBatch] = {},
                      highCut[kDitheredBatch] = {}, six[kDitheredBatch] = {}, eight[kDitheredBatch] = {};
    for (UINT b = 0; b < count; ++b) {
        const AlphaLine& line = fits.alphaLines[b] = FitAlphaLine(quantisedGroups[b], Lane(minimum, b), Lane(maximum, b));
        if (line.constant) continue;
        fits.alphaIndicesWanted = true;
        const LineMode& mode = *line.mode;
        for (UINT position = 0; position < mode.count; ++position) {
            alphaEntry[position][b] = line.palette[mode.indexMap[position]].value;
            alphaIndex[position][b] = static_cast<float>(mode.indexMap[position]);
        }
        const bool sixAlphas = mode.count == 6;
        if (sixAlphas) {
            alphaEntry[6][b] = line.palette[7].value;
            alphaIndex[6][b] = 7.0f;
        }
        alphaOrigin[b] = line.palette[0].value;
        scale[b] = line.scale.value;
        last[b] = static_cast<float>(mode.count - 1);
        lowCut[b] = (line.palette[0] * Single(0.5f)).value;
        highCut[b] = ((line.palette[1] + Single(1.0f)) * Single(0.5f)).value;
        six[b] = sixAlphas ? 1.0f : 0.0f;
        eight[b] = sixAlphas ? 0.0f : 1.0f;
    }
    FourAlphaLines& alphaLanes = fits.alphaLanes;
    const Lanes zero = Splat(0.0f);
    for (UINT position = 0; position < 8; ++position) {
        alphaLanes.entry[position] = LanesOf(alphaEntry[position]);
        alphaLanes.index[position] = LanesOf(alphaIndex[position]);
    }
    alphaLanes.origin = LanesOf(alphaOrigin);
    alphaLanes.scale = LanesOf(scale);
    alphaLanes.last = LanesOf(last);
    alphaLanes.lowCut = LanesOf(lowCut);
    alphaLanes.highCut = LanesOf(highCut);
    alphaLanes.sixAlphas = LanesOf(six) > zero;
    alphaLanes.eightAlphas = LanesOf(eight) > zero;
}

template <AlphaHalf Alpha>
void EncodeFourBlocks(bool threeColorAllowed, const Color* colors, UINT count, BYTE* blocks)
{
    constexpr bool storesAlpha = Alpha == AlphaHalf::Nibbles || Alpha == AlphaHalf::Interpolated;
    constexpr UINT blockBytes = storesAlpha ? 16 : 8;
    constexpr UINT colorOffset = storesAlpha ? 8 : 0;
    FourBlocks four;
    GatherBlocks(colors, count, four);
    FourBlockFits fits;
    FitFourColorLines<Alpha>(threeColorAllowed, four, count, fits);
    if constexpr (Alpha == AlphaHalf::Interpolated) FitFourAlphaLines(four, count, fits);

    // 4. The indices, then the stored blocks. DXT3's nibbles take the place of the alpha indices.
    INT colorIndices[16][4] = {}, alphaIndices[16][4] = {};
    if (fits.alphaIndicesWanted)
        AssignFourBlocks<true>(four, fits.colorLanes, fits.skipped, fits.alphaLanes, colorIndices, alphaIndices);
    else if (fits.colorIndicesWanted)
        AssignFourBlocks<false>(four, fits.colorLanes, fits.skipped, fits.alphaLanes, colorIndices, alphaIndices);
    if constexpr (Alpha == AlphaHalf::Nibbles)
        for (UINT i = 0; i < kBlockPixels; ++i)
            ToIntegers(Min(Max(fits.alphaCodes[i], Splat(0.0f)), Splat(15.0f)), alphaIndices[i]);
    for (UINT b = 0; b < count; ++b) {
        BYTE* block = blocks + b * blockBytes;
        if constexpr (Alpha == AlphaHalf::Nibbles) {
            const uint64_t packed = PackIndices(alphaIndices, b, 4);
            for (UINT k = 0; k < 8; ++k) block[k] = static_cast<BYTE>(packed >> (8 * k));
        }
        if constexpr (Alpha == AlphaHalf::Interpolated) {
            const AlphaLine& line = fits.alphaLines[b];
            StoreAlphaBlock(block, line.a0, line.a1, line.constant ? 0 : PackIndices(alphaIndices, b, 3));
        }
        const ColorLine& line = fits.lines[b];
        if (fits.transparentBlock[b])
            StoreColorBlock(block + colorOffset, kTransparentC0, kTransparentC1, kTransparentIndices);
        else
            StoreColorBlock(block + colorOffset, line.c0, line.c1, line.uniform ? 0 : static_cast<UINT>(PackIndices(colorIndices, b, 2)));
    }
}

}  // namespace

void EncodeDitheredBlocks(AlphaHalf alpha, bool threeColorAllowed, const Color* colors, UINT count, BYTE* blocks)
{
    switch (alpha) {
    case AlphaHalf::None: EncodeFourBlocks<AlphaHalf::None>(threeColorAllowed, colors, count, blocks); break;
    case AlphaHalf::Binary: EncodeFourBlocks<AlphaHalf::Binary>(threeColorAllowed, colors, count, blocks); break;
    case AlphaHalf::Nibbles: EncodeFourBlocks<AlphaHalf::Nibbles>(threeColorAllowed, colors, count, blocks); break;
    case AlphaHalf::Interpolated: EncodeFourBlocks<AlphaHalf::Interpolated>(threeColorAllowed, colors, count, blocks); break;
    }
}

namespace {

template <AlphaHalf Alpha, bool ThreeColorAllowed, void (*EncodeOne)(const Color*, bool, BYTE*)>
void EncodeBlocks(const Color* colors, UINT count, bool dither, BYTE* blocks)
{
    constexpr UINT blockBytes = Alpha == AlphaHalf::Binary ? 8 : 16;
    if (!dither) {
        for (UINT k = 0; k < count; ++k) EncodeOne(colors + k * kBlockPixels, false, blocks + k * blockBytes);
        return;
    }
    for (UINT k = 0; k < count; k += kDitheredBatch) {
        const UINT batch = count - k < kDitheredBatch ? count - k : kDitheredBatch;
        EncodeFourBlocks<Alpha>(ThreeColorAllowed, colors + k * kBlockPixels, batch, blocks + k * blockBytes);
    }
}

}  // namespace

void EncodeDxt1Blocks(const Color* colors, UINT count, bool dither, BYTE* blocks)
{
    EncodeBlocks<AlphaHalf::Binary, true, EncodeDxt1Block>(colors, count, dither, blocks);
}

void EncodeDxt3Blocks(const Color* colors, UINT count, bool dither, BYTE* blocks)
{
    EncodeBlocks<AlphaHalf::Nibbles, false, EncodeDxt3Block>(colors, count, dither, blocks);
}

void EncodeDxt5Blocks(const Color* colors, UINT count, bool dither, BYTE* blocks)
{
    EncodeBlocks<AlphaHalf::Interpolated, false, EncodeDxt5Block>(colors, count, dither, blocks);
}

}  // namespace pixelconv
