// The colour half of the block-compressed formats: 5:6:5 endpoints, DXT1 decoding, and the colour
// encoder with its least-squares endpoint fit in the luminance-weighted space.
#include "pixelconv/catalogue/color_fields.h"
#include "pixelconv/dxt/block_steps.h"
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

// The palette of a line from c0 to c1 in the weighted space, and the line parameter per unit.
void MakePalette(WORD c0, WORD c1, const LineMode& mode, ColorLine& line)
{
    const Color p0 = Expand565(c0), p1 = Expand565(c1);
    for (UINT c = 0; c < 3; ++c) {
        line.color[0][c] = Single(p0.channel[c]) * Single(ColorFitWeights[c]);
        line.color[1][c] = Single(p1.channel[c]) * Single(ColorFitWeights[c]);
        const Single span = line.color[1][c] - line.color[0][c];
        if (mode.count == 4) {
            line.color[2][c] = line.color[0][c] + span * Single(kThird);
            line.color[3][c] = line.color[0][c] + span * Single(kTwoThirds);
        } else {
            line.color[2][c] = line.color[0][c] + span * Single(0.5f);
        }
    }
    if (c0 != c1) {
        Single span[3];
        for (UINT c = 0; c < 3; ++c) span[c] = line.color[1][c] - line.color[0][c];
        const Single lengthSquared = (span[0] * span[0] + span[1] * span[1]) + span[2] * span[2];
        const Single last = Single(static_cast<float>(mode.count - 1));
        for (UINT c = 0; c < 3; ++c) line.direction[c] = (span[c] * last) / lengthSquared;
    }
}

// Block indices of the pixels without dithering, lane by lane; transparent pixels of the
// three-colour mode take index 3.
UINT AssignIndices(const BlockLanes& colors, const ColorLine& line)
{
    const LineMode& mode = *line.mode;
    const float last = static_cast<float>(mode.count - 1);
    Lanes weight[3], origin[3], direction[3];
    for (UINT c = 0; c < 3; ++c) {
        weight[c] = Splat(ColorFitWeights[c]);
        origin[c] = Splat(line.color[0][c]);
        direction[c] = Splat(line.direction[c]);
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

}  // namespace

void StoreColorBlock(BYTE* destination, UINT c0, UINT c1, UINT indices)
{
    StoreWord(destination, c0);
    StoreWord(destination + 2, c1);
    StoreDword(destination + 4, indices);
}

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

ColorLine FitColorLine(const BlockLanes& points, const LineMode& mode)
{
    const ColorEndpoints fit = FitEndpoints(points, mode);
    float first[3], second[3];
    for (UINT c = 0; c < 3; ++c) {
        first[c] = (Single(fit.first[c]) * Single(ColorFitReciprocals[c])).value;
        second[c] = (Single(fit.second[c]) * Single(ColorFitReciprocals[c])).value;
    }
    const WORD codeA = Pack565(first), codeB = Pack565(second);
    ColorLine line{};
    line.mode = &mode;
    if (mode.count == 4 && codeA == codeB) {
        line.c0 = line.c1 = codeA;
        line.uniform = true;
        return line;
    }
    // c0 > c1 selects four colours in the decoder, c0 ≤ c1 three.
    const bool aFirst = (codeB < codeA) != (mode.count == 3);
    line.c0 = aFirst ? codeA : codeB;
    line.c1 = aFirst ? codeB : codeA;
    MakePalette(line.c0, line.c1, mode, line);
    return line;
}

void EncodeColorBlock(const Color* colors, BYTE* destination, bool threeColorAllowed, bool dither)
{
    if (dither) {
        EncodeDitheredBlocks(AlphaHalf::None, threeColorAllowed, colors, 1, destination);
        return;
    }
    const BlockLanes block = TransposeBlock(colors);
    const Lanes half = Splat(0.5f);
    bool anyTransparent = false, allTransparent = true;
    for (UINT v = 0; v < 4; ++v) {
        const LaneMask transparent = block.channel[kAlpha][v] < half;
        anyTransparent = anyTransparent || AnyLane(transparent);
        allTransparent = allTransparent && AllLanes(transparent);
    }
    if (threeColorAllowed && allTransparent) {
        StoreColorBlock(destination, kTransparentC0, kTransparentC1, kTransparentIndices);
        return;
    }
    const LineMode& mode = threeColorAllowed && anyTransparent ? kThreeColors : kFourColors;
    BlockLanes points;
    SnapPoints(block, points);
    const ColorLine line = FitColorLine(points, mode);
    StoreColorBlock(destination, line.c0, line.c1, line.uniform ? 0 : AssignIndices(block, line));
}

ColorEndpoints FitColorEndpoints(const Color* weightedPoints, UINT colorCount)
{
    return FitEndpoints(TransposeBlock(weightedPoints), colorCount == 3 ? kThreeColors : kFourColors);
}

void EncodeDxt1Block(const Color* colors, bool dither, BYTE* block)
{
    if (dither)
        EncodeDitheredBlocks(AlphaHalf::Binary, true, colors, 1, block);
    else
        EncodeColorBlock(colors, block, true, false);
}

}  // namespace pixelconv
