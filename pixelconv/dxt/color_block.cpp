// The colour half of the block-compressed formats: 5:6:5 endpoints, DXT1 decoding, and the colour
// encoder with its least-squares endpoint fit in the luminance-weighted space.
#include "pixelconv/catalogue/color_fields.h"
#include "pixelconv/dxt/block_arithmetic.h"
#include "pixelconv/dxt/block_routines.h"
#include "pixelconv/dxt/block_tables.h"
#include "pixelconv/codecs/codec_arithmetic.h"
#include "platform/crt.h"

namespace pixelconv {

using runtime::Single;

namespace {

// The endpoints' 5:6:5 fields (red, green, blue), as the catalogue has the block formats' colour.
constexpr ColorFields kEndpoint = ColorFieldsOf(D3DFMT_DXT1);
constexpr PixelField kEndpointFields[3] = {kEndpoint.red, kEndpoint.green, kEndpoint.blue};
constexpr UINT LargestCode(PixelField field) { return field.Mask() >> field.shift; }
constexpr float kThird = NearestFraction(1, 3);
constexpr float kTwoThirds = NearestFraction(2, 3);
constexpr float kLevels565[3] = {static_cast<float>(LargestCode(kEndpoint.red)), static_cast<float>(LargestCode(kEndpoint.green)),
                                 static_cast<float>(LargestCode(kEndpoint.blue))};
constexpr float kReciprocals565[3] = {ReciprocalOf(LargestCode(kEndpoint.red)), ReciprocalOf(LargestCode(kEndpoint.green)),
                                      ReciprocalOf(LargestCode(kEndpoint.blue))};
constexpr float kSmallestNormal = 1.17549435e-38f;
constexpr float kLineLengthFloor = 0.000244140625f;  // 2^-12: endpoints closer than this stay put
constexpr float kConvergedSquare = 0.0000152587890625f;  // 2^-16
constexpr UINT kFitIterations = 8;

void StoreWord(BYTE* p, UINT value)
{
    p[0] = static_cast<BYTE>(value);
    p[1] = static_cast<BYTE>(value >> 8);
}
void StoreDword(BYTE* p, UINT value)
{
    StoreWord(p, value);
    StoreWord(p + 2, value >> 16);
}

// Red, green, blue, alpha of a 5:6:5 code as lanes: each field masked in place is its code times a
// power of two, and each scale carries the inverse power, so that each product is still the code
// times its single reciprocal, rounded once. An endpoint is opaque: the catalogue's one alpha bit,
// above the code's 16, is set and scaled to 1.
Lanes ExpandedLanes(WORD code)
{
    constexpr INT kMasks[4] = {static_cast<INT>(kEndpoint.red.Mask()), static_cast<INT>(kEndpoint.green.Mask()),
                               static_cast<INT>(kEndpoint.blue.Mask()), static_cast<INT>(kEndpoint.alpha.Mask())};
    alignas(16) constexpr float kScales[4] = {kReciprocals565[0] / (1u << kEndpoint.red.shift),
                                              kReciprocals565[1] / (1u << kEndpoint.green.shift),
                                              kReciprocals565[2] / (1u << kEndpoint.blue.shift),
                                              1.0f / (1u << kEndpoint.alpha.shift)};
    static_assert(kEndpoint.alpha.bits == 1 && kEndpoint.alpha.shift >= 16);
    return MaskedIntegers(code | kMasks[3], kMasks) * LoadLanes(kScales);
}

// The 16 points of a block, channel by channel: red[v] holds the red of pixels 4v to 4v + 3.
struct BlockLanes {
    Lanes channel[4][4];  // [channel][group of four pixels]
};

BlockLanes TransposeBlock(const Color* colors)
{
    BlockLanes block;
    for (UINT v = 0; v < 4; ++v) {
        Lanes group[4];
        Transpose(colors[v * 4].channel, group);
        for (UINT c = 0; c < 4; ++c) block.channel[c][v] = group[c];
    }
    return block;
}


// Step 1 of the fit: the box around the points, with the diagonal that follows them best.
// Returns false when the box is too small for the least-squares steps.
bool FitBox(const BlockLanes& points, Single (&a)[3], Single (&b)[3])
{
    for (UINT c = 0; c < 3; ++c) {
        const Lanes (&p)[4] = points.channel[c];
        const Lanes low = Min(Min(Min(p[0], p[1]), p[2]), p[3]);
        const Lanes high = Max(Max(Max(p[0], p[1]), p[2]), p[3]);
        // The weights are the largest weighted colour, 0 the smallest.
        a[c] = ColorFitWeights[c];
        b[c] = 0.0f;
        for (UINT i = 0; i < 4; ++i) {
            const Single lowLane = Lane(low, i), highLane = Lane(high, i);
            if (lowLane < a[c]) a[c] = lowLane;
            if (highLane > b[c]) b[c] = highLane;
        }
    }
    Single extent[3];
    for (UINT c = 0; c < 3; ++c) extent[c] = b[c] - a[c];
    const Single e = (extent[0] * extent[0] + extent[1] * extent[1]) + extent[2] * extent[2];
    if (e < Single(kSmallestNormal)) return false;

    // Each point in box units around the centre; the diagonal whose direction the points' spread
    // follows has the largest sum of squared projections onto it.
    Lanes centre[3], extentLanes[3];
    for (UINT c = 0; c < 3; ++c) {
        centre[c] = Splat((a[c] + b[c]) * Single(0.5f));
        extentLanes[c] = Splat(extent[c]);
    }
    const Lanes eLanes = Splat(e);
    Lanes sums[4];
    for (UINT v = 0; v < 4; ++v) {
        const Lanes h = ((points.channel[0][v] - centre[0]) * extentLanes[0]) / eLanes;
        const Lanes l = ((points.channel[1][v] - centre[1]) * extentLanes[1]) / eLanes;
        const Lanes m = ((points.channel[2][v] - centre[2]) * extentLanes[2]) / eLanes;
        const Lanes hPlusL = h + l, hMinusL = h - l;
        const Lanes projections[4] = {hPlusL + m, hPlusL - m, hMinusL + m, hMinusL - m};
        for (UINT d = 0; d < 4; ++d) {
            const Lanes square = projections[d] * projections[d];
            sums[d] = v == 0 ? square : sums[d] + square;
        }
    }
    UINT best = 0;
    Single bestSum = SumLanes(sums[0]);
    for (UINT d = 1; d < 4; ++d) {
        const Single sum = SumLanes(sums[d]);
        if (sum > bestSum) {
            bestSum = sum;
            best = d;
        }
    }
    // Diagonal 1 runs against blue, 2 against green, 3 against both.
    if (best & 1) {
        const Single t = a[2];
        a[2] = b[2];
        b[2] = t;
    }
    if (best & 2) {
        const Single t = a[1];
        a[1] = b[1];
        b[1] = t;
    }
    return !(e < Single(kLineLengthFloor));
}

// At most eight least-squares steps: each point takes the nearest position along the line from A
// to B, and both endpoints move to reduce the squared distance to their positions' levels.
void RefineEndpoints(const BlockLanes& points, const LineMode& mode, Single (&a)[3], Single (&b)[3])
{
    const EndpointWeights& w = *mode.weights;
    const float last = static_cast<float>(mode.count - 1);
    const Lanes eighth = Splat(0.125f);
    for (UINT iteration = 0; iteration < kFitIterations; ++iteration) {
        Single direction[3];
        for (UINT c = 0; c < 3; ++c) direction[c] = b[c] - a[c];
        const Single lengthSquared =
            (direction[0] * direction[0] + direction[1] * direction[1]) + direction[2] * direction[2];
        if (lengthSquared < Single(kLineLengthFloor)) break;
        float levels[3][4];
        for (UINT c = 0; c < 3; ++c)
            for (UINT j = 0; j < mode.count; ++j)
                levels[c][j] = (a[c] * Single(w.first[j]) + b[c] * Single(w.second[j])).value;

        Lanes aLanes[3], directionLanes[3];
        for (UINT c = 0; c < 3; ++c) {
            aLanes[c] = Splat(a[c]);
            directionLanes[c] = Splat(direction[c]);
        }
        const Lanes scale = Splat(last), lengthLanes = Splat(lengthSquared);
        Lanes sumA[3], sumB[3], weightA, weightB;
        for (UINT v = 0; v < 4; ++v) {
            const Lanes dot = ((points.channel[0][v] - aLanes[0]) * directionLanes[0] +
                               (points.channel[1][v] - aLanes[1]) * directionLanes[1]) +
                              (points.channel[2][v] - aLanes[2]) * directionLanes[2];
            INT position[4];
            ToIntegers(PositionOnLine((dot * scale) / lengthLanes, last), position);
            const Lanes first = Gather(w.first, position), second = Gather(w.second, position);
            const Lanes weightFirst = (first * first) * eighth, weightSecond = (second * second) * eighth;
            weightA = v == 0 ? weightFirst : weightA + weightFirst;
            weightB = v == 0 ? weightSecond : weightB + weightSecond;
            for (UINT c = 0; c < 3; ++c) {
                const Lanes n = Gather(levels[c], position) - points.channel[c][v];
                const Lanes towardA = (n * first) * eighth, towardB = (n * second) * eighth;
                sumA[c] = v == 0 ? towardA : sumA[c] + towardA;
                sumB[c] = v == 0 ? towardB : sumB[c] + towardB;
            }
        }
        const Single totalWeightA = SumLanes(weightA), totalWeightB = SumLanes(weightB);
        bool converged = true;
        for (UINT c = 0; c < 3; ++c) {
            const Single sa = SumLanes(sumA[c]), sb = SumLanes(sumB[c]);
            if (totalWeightA > Single(0.0f)) a[c] -= sa / totalWeightA;
            if (totalWeightB > Single(0.0f)) b[c] -= sb / totalWeightB;
            if (!(sa * sa < Single(kConvergedSquare)) || !(sb * sb < Single(kConvergedSquare))) converged = false;
        }
        if (converged) break;
    }
}

ColorEndpoints FitEndpoints(const BlockLanes& points, const LineMode& mode)
{
    Single a[3], b[3];
    if (FitBox(points, a, b)) RefineEndpoints(points, mode, a, b);
    return {{a[0].value, a[1].value, a[2].value}, {b[0].value, b[1].value, b[2].value}};
}

// The snapped, weighted points of the fit without dithering, lane by lane.
void SnapPoints(const BlockLanes& colors, BlockLanes& points)
{
    for (UINT c = 0; c < 3; ++c) {
        const Lanes level = Splat(kLevels565[c]), reciprocal = Splat(kReciprocals565[c]);
        const Lanes weight = Splat(ColorFitWeights[c]);
        for (UINT v = 0; v < 4; ++v)
            points.channel[c][v] = (RoundHalfUp(colors.channel[c][v] * level) * reciprocal) * weight;
    }
}

// The same with the errors of snapping spread inside the block, pixel by pixel, its three
// channels in lanes (the fourth carries nothing that is used).
void SnapPointsDithered(const Color* colors, BlockLanes& points)
{
    alignas(16) constexpr float kLevels[4] = {kLevels565[0], kLevels565[1], kLevels565[2], 1.0f};
    alignas(16) constexpr float kReciprocals[4] = {kReciprocals565[0], kReciprocals565[1], kReciprocals565[2], 1.0f};
    alignas(16) constexpr float kWeights[4] = {ColorFitWeights[0], ColorFitWeights[1], ColorFitWeights[2], 0.0f};
    const Lanes levels = LoadLanes(kLevels), reciprocals = LoadLanes(kReciprocals), weights = LoadLanes(kWeights);
    Lanes errors[16];
    for (Lanes& e : errors) e = Splat(0.0f);
    Color snapped[16];
    for (UINT i = 0; i < kBlockPixels; ++i) {
        const Lanes x = LoadLanes(colors[i].channel) + errors[i];
        const Lanes value = RoundHalfUp(x * levels) * reciprocals;
        StoreLanes(snapped[i].channel, value * weights);
        SpreadError(errors, i, x - value);
    }
    points = TransposeBlock(snapped);
}

struct Palette {
    Single color[4][3];  // weighted, by block index
    Single origin[3];    // colour 0
    Single direction[3];  // (p1 − p0) × (k − 1) / |p1 − p0|²: the line parameter per unit
};

Palette MakePalette(WORD c0, WORD c1, const LineMode& mode)
{
    Palette palette{};
    const Color p0 = Expand565(c0), p1 = Expand565(c1);
    for (UINT c = 0; c < 3; ++c) {
        palette.color[0][c] = Single(p0.channel[c]) * Single(ColorFitWeights[c]);
        palette.color[1][c] = Single(p1.channel[c]) * Single(ColorFitWeights[c]);
        const Single span = palette.color[1][c] - palette.color[0][c];
        if (mode.count == 4) {
            palette.color[2][c] = palette.color[0][c] + span * Single(kThird);
            palette.color[3][c] = palette.color[0][c] + span * Single(kTwoThirds);
        } else {
            palette.color[2][c] = palette.color[0][c] + span * Single(0.5f);
        }
        palette.origin[c] = palette.color[0][c];
    }
    if (c0 != c1) {
        Single span[3];
        for (UINT c = 0; c < 3; ++c) span[c] = palette.color[1][c] - palette.color[0][c];
        const Single lengthSquared = (span[0] * span[0] + span[1] * span[1]) + span[2] * span[2];
        const Single last = Single(static_cast<float>(mode.count - 1));
        for (UINT c = 0; c < 3; ++c) palette.direction[c] = (span[c] * last) / lengthSquared;
    }
    return palette;
}

// Block indices of the pixels without dithering, lane by lane; transparent pixels of the
// three-colour mode take index 3.
UINT AssignIndices(const BlockLanes& colors, const Palette& palette, const LineMode& mode)
{
    const float last = static_cast<float>(mode.count - 1);
    Lanes weight[3], origin[3], direction[3];
    for (UINT c = 0; c < 3; ++c) {
        weight[c] = Splat(ColorFitWeights[c]);
        origin[c] = Splat(palette.origin[c]);
        direction[c] = Splat(palette.direction[c]);
    }
    const Lanes half = Splat(0.5f);
    UINT indices = 0;
    for (UINT v = 0; v < 4; ++v) {
        const Lanes t = ((colors.channel[0][v] * weight[0] - origin[0]) * direction[0] +
                         (colors.channel[1][v] * weight[1] - origin[1]) * direction[1]) +
                        (colors.channel[2][v] * weight[2] - origin[2]) * direction[2];
        INT position[4];
        ToIntegers(PositionOnLine(t, last), position);
        const UINT transparent = mode.count == 3 ? LaneBits(colors.channel[kAlpha][v] < half) : 0;
        for (UINT i = 0; i < 4; ++i) {
            const UINT index = (transparent >> i) & 1 ? 3 : mode.indexMap[position[i]];
            indices |= index << (2 * (v * 4 + i));
        }
    }
    return indices;
}

// The same with the weighted errors spread inside the block, pixel by pixel, its three channels in
// lanes. Each pixel waits for its left neighbour's error, so the chain from one error to the next is
// kept short: no branch, and the palette entry found by position rather than through the index.
UINT AssignIndicesDithered(const Color* colors, const Palette& palette, const LineMode& mode)
{
    const float last = static_cast<float>(mode.count - 1);
    alignas(16) constexpr float kWeights[4] = {ColorFitWeights[0], ColorFitWeights[1], ColorFitWeights[2], 0.0f};
    const Lanes weights = LoadLanes(kWeights);
    Lanes entries[4];  // by position along the line
    for (UINT j = 0; j < mode.count; ++j) {
        const UINT index = mode.indexMap[j];
        alignas(16) const float entry[4] = {palette.color[index][0].value, palette.color[index][1].value,
                                            palette.color[index][2].value, 0.0f};
        entries[j] = LoadLanes(entry);
    }
    alignas(16) const float direction[4] = {palette.direction[0].value, palette.direction[1].value,
                                            palette.direction[2].value, 0.0f};
    const Lanes directionLanes = LoadLanes(direction);
    Lanes errors[16];
    for (Lanes& e : errors) e = Splat(0.0f);
    UINT indices = 0;
    for (UINT i = 0; i < kBlockPixels; ++i) {
        UINT index = 3;
        if (mode.count == 4 || !(colors[i].channel[kAlpha] < 0.5f)) {
            const Lanes color = LoadLanes(colors[i].channel) * weights + errors[i];
            const Lanes t = SumOfFirstThree((color - entries[0]) * directionLanes);
            const INT position = FirstLaneInteger(PositionOnLine(t, last));
            SpreadError(errors, i, color - entries[position]);
            index = mode.indexMap[position];
        }
        indices |= index << (2 * i);
    }
    return indices;
}

void StoreColorBlock(BYTE* destination, UINT c0, UINT c1, UINT indices)
{
    StoreWord(destination, c0);
    StoreWord(destination + 2, c1);
    StoreDword(destination + 4, indices);
}

}  // namespace

Color Expand565(WORD code)
{
    Color color;
    StoreLanes(color.channel, ExpandedLanes(code));
    return color;
}

WORD Pack565(const float (&rgb)[3])
{
    UINT code = 0;
    for (UINT c = 0; c < 3; ++c) {
        const float v = rgb[c];
        const float clamped = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;  // NaN: 0
        code |= static_cast<UINT>(RoundHalfUp(Single(clamped) * Single(kLevels565[c]))) << kEndpointFields[c].shift;
    }
    return static_cast<WORD>(code);
}

void DecodeDxt1Block(const BYTE* block, Color* colors)
{
    UINT words, indices;  // the host is little-endian, as the blocks are
    memcpy(&words, block, 4);
    memcpy(&indices, block + 4, 4);
    const WORD c0 = static_cast<WORD>(words), c1 = static_cast<WORD>(words >> 16);
    const Lanes p0 = ExpandedLanes(c0), p1 = ExpandedLanes(c1), span = p1 - p0;
    Lanes palette[4] = {p0, p1, Splat(0.0f), Splat(0.0f)};
    if (c0 > c1) {
        palette[2] = p0 + span * Splat(kThird);
        palette[3] = p0 + span * Splat(kTwoThirds);
    } else {
        palette[2] = p0 + span * Splat(0.5f);
    }
    for (UINT i = 0; i < kBlockPixels; ++i, indices >>= 2) StoreLanes(colors[i].channel, palette[indices & 3]);
}

void EncodeColorBlock(const Color* colors, BYTE* destination, bool threeColorAllowed, bool dither)
{
    const BlockLanes block = TransposeBlock(colors);
    const Lanes half = Splat(0.5f);
    bool anyTransparent = false, allTransparent = true;
    for (UINT v = 0; v < 4; ++v) {
        const LaneMask transparent = block.channel[kAlpha][v] < half;
        anyTransparent = anyTransparent || AnyLane(transparent);
        allTransparent = allTransparent && AllLanes(transparent);
    }
    if (threeColorAllowed && allTransparent) {
        StoreColorBlock(destination, 0x0000, 0xFFFF, 0xFFFFFFFF);
        return;
    }
    const LineMode& mode = threeColorAllowed && anyTransparent ? kThreeColors : kFourColors;

    BlockLanes points;
    if (dither)
        SnapPointsDithered(colors, points);
    else
        SnapPoints(block, points);
    const ColorEndpoints fit = FitEndpoints(points, mode);
    float first[3], second[3];
    for (UINT c = 0; c < 3; ++c) {
        first[c] = (Single(fit.first[c]) * Single(ColorFitReciprocals[c])).value;
        second[c] = (Single(fit.second[c]) * Single(ColorFitReciprocals[c])).value;
    }
    const WORD codeA = Pack565(first), codeB = Pack565(second);
    if (mode.count == 4 && codeA == codeB) {
        StoreColorBlock(destination, codeA, codeB, 0);
        return;
    }
    // c0 > c1 selects four colours in the decoder, c0 ≤ c1 three.
    const bool aFirst = (codeB < codeA) != (mode.count == 3);
    const WORD c0 = aFirst ? codeA : codeB, c1 = aFirst ? codeB : codeA;
    const Palette palette = MakePalette(c0, c1, mode);
    const UINT indices = dither ? AssignIndicesDithered(colors, palette, mode) : AssignIndices(block, palette, mode);
    StoreColorBlock(destination, c0, c1, indices);
}

ColorEndpoints FitColorEndpoints(const Color* weightedPoints, UINT colorCount)
{
    return FitEndpoints(TransposeBlock(weightedPoints), colorCount == 3 ? kThreeColors : kFourColors);
}

void EncodeDxt1Block(const Color* colors, bool dither, BYTE* block)
{
    if (!dither) {
        EncodeColorBlock(colors, block, true, false);
        return;
    }
    // Alpha becomes 0 or 1 first, its rounding errors spread like colour's; as for the integer
    // encoders, the error is taken before clamping. Alphas that are all 0 or 1 already leave no
    // error to spread, and the block goes on as it is.
    bool binary = true;
    for (UINT i = 0; i < kBlockPixels; ++i) {
        const float alpha = colors[i].channel[kAlpha];
        binary = binary && (alpha == 0.0f || alpha == 1.0f);
    }
    if (binary) {
        EncodeColorBlock(colors, block, true, true);
        return;
    }
    Color reduced[16];
    BlockErrors<1> errors;
    for (UINT i = 0; i < kBlockPixels; ++i) {
        reduced[i] = colors[i];
        const Single alpha = Single(colors[i].channel[kAlpha]) + Single(errors.at[i][0]);
        const INT code = RoundHalfUp(alpha);
        reduced[i].channel[kAlpha] = code > 0 ? 1.0f : 0.0f;
        const Single difference[1] = {alpha - CodeValue(code)};
        SpreadError(errors, i, difference);
    }
    EncodeColorBlock(reduced, block, true, true);
}

}  // namespace pixelconv
