// The alpha halves of the block-compressed formats: explicit 4-bit alpha (DXT2, DXT3), interpolated
// alpha with its endpoint fit (DXT4, DXT5), and the premultiplied colour of DXT2 and DXT4.
#include "pixelconv/dxt/block_steps.h"
#include "pixelconv/codecs/codec_arithmetic.h"

namespace pixelconv {

using runtime::Single;

namespace {

// The reciprocals turn codes back into values: a 3-bit interpolation weight over 7, a 4-bit alpha
// nibble over 15, an endpoint byte over 255.
constexpr float kReciprocal7 = ReciprocalOf(7);
constexpr float kReciprocal15 = ReciprocalOf(15);
constexpr float kReciprocal255 = ReciprocalOf(255);
constexpr float kAlphaStepFloor = 0.00390625f;       // 1/256: endpoints closer than this stay put
// FitAlpha stops once both endpoints' residual sums square below this, that is once each sum lies
// within ±1/8.
constexpr float kAlphaConvergedSquare = 0.015625f;   // 1/64
// The most refinement passes FitAlpha makes, whether or not the sums have converged.
constexpr UINT kFitIterations = 8;


// NaN fails the first comparison and so gives 0, like every value at or below 0.
Single Clamp01(Single v) { return v > Single(0.0f) ? (v < Single(1.0f) ? v : Single(1.0f)) : Single(0.0f); }

// The eight alphas of an interpolated block, by block index, from its two endpoint bytes: six
// interpolated between them, or four and then 0 and 1.
void MakeAlphaPalette(UINT a0, UINT a1, bool sixAlphas, Single (&palette)[8])
{
    const Single first = CodeValue(static_cast<INT>(a0)) * Single(kReciprocal255);
    const Single second = CodeValue(static_cast<INT>(a1)) * Single(kReciprocal255);
    palette[0] = first;
    palette[1] = second;
    // Eight-alpha mode fills entries 2 to 7 with (7 − i)·first + i·second over 7; a0 = 255 and a1
    // = 0 give entry 2 = 6/7.
    if (!sixAlphas) {
        for (INT i = 1; i <= 6; ++i)
            palette[i + 1] = (CodeValue(7 - i) * first + CodeValue(i) * second) * Single(kReciprocal7);
    } else {
        // The weighted sum is multiplied by 0.2f rather than divided by 5, so the entries carry
        // one rounding more; entries 6 and 7 are the exact 0 and 1.
        for (INT i = 1; i <= 4; ++i) palette[i + 1] = (CodeValue(5 - i) * first + CodeValue(i) * second) * Single(0.2f);
        palette[6] = 0.0f;
        palette[7] = 1.0f;
    }
}

// The least-squares fit of the low and high alpha over 16 alphas in four lanes.
AlphaEndpoints FitAlpha(const Lanes (&alphas)[4], const LineMode& mode)
{
    const bool six = mode.count == 6;
    const Lanes zero = Splat(0.0f), one = Splat(1.0f);
    Single lo, hi;
    if (!six) {
        // Each lane is reduced first, then the four lane results, so lo and hi are the least and
        // greatest of all 16 alphas.
        const Lanes low = Min(Min(Min(alphas[0], alphas[1]), alphas[2]), alphas[3]);
        const Lanes high = Max(Max(Max(alphas[0], alphas[1]), alphas[2]), alphas[3]);
        lo = Lane(low, 0);
        hi = Lane(high, 0);
        for (UINT i = 1; i < 4; ++i) {
            if (Single(Lane(low, i)) < lo) lo = Lane(low, i);
            if (Single(Lane(high, i)) > hi) hi = Lane(high, i);
        }
    } else {
        // The extremes 0 and 1 have palette entries of their own; the line spans what lies between.
        Lanes low = one, high = zero;
        for (UINT v = 0; v < 4; ++v) {
            // Alphas at or below 0 count as 1 for the minimum and alphas at or above 1 count as 0
            // for the maximum, so only interior alphas reach lo and hi.
            low = Min(Select(alphas[v] > zero, alphas[v], one), low);
            high = Max(Select(alphas[v] < one, alphas[v], zero), high);
        }
        lo = 1.0f;
        hi = 0.0f;
        for (UINT i = 0; i < 4; ++i) {
            if (Single(Lane(low, i)) < lo) lo = Lane(low, i);
            if (Single(Lane(high, i)) > hi) hi = Lane(high, i);
        }
        // When the interior values are all equal (say 0.5), the high end moves to 1 so the line
        // has a length to refine.
        if (lo == hi) hi = 1.0f;
    }

    const EndpointWeights& w = *mode.weights;
    const float last = static_cast<float>(mode.count - 1);
    for (UINT iteration = 0; iteration < kFitIterations; ++iteration) {
        const Single range = hi - lo;
        // A line shorter than 1/256, or one whose ends have crossed, is left as it is.
        if (range < Single(kAlphaStepFloor)) break;
        float levels[8];
        // The level at each position j is the mix of the two ends by that position's weights.
        for (UINT j = 0; j < mode.count; ++j) levels[j] = (lo * Single(w.first[j]) + hi * Single(w.second[j])).value;
        const Lanes loLanes = Splat(lo), rangeLanes = Splat(range), lastLanes = Splat(last);
        // The midpoints between 0 and lo and between hi and 1 decide whether an alpha is nearer an
        // exact extreme than the line.
        const Lanes lowCut = Splat(lo * Single(0.5f)), highCut = Splat((hi + Single(1.0f)) * Single(0.5f));
        Lanes sumLo, weightLo, sumHi, weightHi;
        for (UINT v = 0; v < 4; ++v) {
            // Maps lo to 0 and hi to last, so a position is this parameter rounded and kept within
            // [0, last].
            const Lanes f = ((alphas[v] - loLanes) * lastLanes) / rangeLanes;
            INT position[4];
            ToIntegers(PositionOnLine(f, last), position);
            // In six-alpha mode an alpha nearer 0 than the low end, or nearer 1 than the high end,
            // takes the entry 0 or 1 and pulls on neither endpoint.
            LaneMask kept = zero <= one;
            if (six) kept = !((!(f > zero) && alphas[v] <= lowCut) || (f >= lastLanes && alphas[v] >= highCut));
            const Lanes first = Gather(w.first, position), second = Gather(w.second, position);
            const Lanes n = Gather(levels, position) - alphas[v];
            const Lanes termLo = Select(kept, n * first, zero), termWeightLo = Select(kept, first * first, zero);
            const Lanes termHi = Select(kept, n * second, zero), termWeightHi = Select(kept, second * second, zero);
            // The first quarter starts the sums and the later ones add to them, so no sum is read
            // before it is set.
            sumLo = v == 0 ? termLo : sumLo + termLo;
            weightLo = v == 0 ? termWeightLo : weightLo + termWeightLo;
            sumHi = v == 0 ? termHi : sumHi + termHi;
            weightHi = v == 0 ? termWeightHi : weightHi + termWeightHi;
        }
        const Single sLo = SumLanes(sumLo), wLo = SumLanes(weightLo), sHi = SumLanes(sumHi), wHi = SumLanes(weightHi);
        // A Newton step for each end with the other held: the residuals' sum over the sum of
        // squared weights, skipped when no kept alpha weights that end.
        if (wLo > Single(0.0f)) lo -= sLo / wLo;
        if (wHi > Single(0.0f)) hi -= sHi / wHi;
        // The swap keeps lo ≤ hi for the next pass and for the returned fit.
        if (lo > hi) {
            const Single t = lo;
            lo = hi;
            hi = t;
        }
        if (sLo * sLo < Single(kAlphaConvergedSquare) && sHi * sHi < Single(kAlphaConvergedSquare)) break;
    }
    // Refinement can carry an end outside [0, 1]; clamping keeps both ends on the byte range.
    return {Clamp01(lo).value, Clamp01(hi).value};
}

void LoadAlphaLanes(const float (&alphas)[16], Lanes (&lanes)[4])
{
    // lanes[v] holds pixels 4v to 4v + 3, so lane i of quarter v is pixel 4v + i.
    for (UINT v = 0; v < 4; ++v) lanes[v] = LoadLanes(alphas + 4 * v);
}

// The stored indices of 16 alphas in lanes on the line from palette[0] to palette[1], with `scale` =
// (n − 1) / (a1 − a0), into 48 bits. NaN takes the low end.
uint64_t AlphaIndices(const Lanes (&alphas)[4], const Single (&palette)[8], Single scale, const LineMode& mode)
{
    const bool six = mode.count == 6;
    const float last = static_cast<float>(mode.count - 1);
    const Lanes zero = Splat(0.0f), lastLanes = Splat(last), origin = Splat(palette[0]), scaleLanes = Splat(scale);
    const Lanes lowCut = Splat(palette[0] * Single(0.5f)), highCut = Splat((palette[1] + Single(1.0f)) * Single(0.5f));
    uint64_t indices = 0;
    for (UINT v = 0; v < 4; ++v) {
        // Places the alpha on the line so that palette[0] falls at 0 and palette[1] at count − 1.
        const Lanes j = (alphas[v] - origin) * scaleLanes;
        INT position[4];
        ToIntegers(PositionOnLine(j, last), position);
        UINT toZero = 0, toOne = 0;
        if (six) {
            // Six-alpha mode sends an alpha at or before the low end and no greater than half of
            // it to entry 6 (value 0), and one past the high end at or beyond the midpoint to 1 to
            // entry 7.
            toZero = LaneBits(!(j > zero) && alphas[v] <= lowCut);
            toOne = LaneBits(j > zero && j >= lastLanes && alphas[v] >= highCut);
        }
        for (UINT i = 0; i < 4; ++i) {
            // indexMap turns a position along the line into the index the decoder reads for it;
            // pixel 4v + i takes the three bits starting at 3·(4v + i).
            const UINT index = (toZero >> i) & 1 ? 6 : (toOne >> i) & 1 ? 7 : mode.indexMap[position[i]];
            indices |= static_cast<uint64_t>(index) << (3 * (v * 4 + i));
        }
    }
    return indices;
}

}  // namespace

void StoreAlphaBlock(BYTE* block, UINT a0, UINT a1, uint64_t indices)
{
    block[0] = static_cast<BYTE>(a0);
    block[1] = static_cast<BYTE>(a1);
    // The 48 index bits go least significant byte first into bytes 2 to 7, as DecodeDxt5Block
    // reads them back.
    for (UINT b = 0; b < 6; ++b) block[2 + b] = static_cast<BYTE>(indices >> (8 * b));
}

void DecodeDxt3Block(const BYTE* block, Color* colors)
{
    // The colour half follows the eight alpha bytes.
    DecodeDxt1Block(block + 8, colors);
    for (UINT i = 0; i < kBlockPixels; ++i)
        colors[i].channel[kAlpha] = ScaledCode((block[i / 2] >> (4 * (i & 1))) & 15, kReciprocal15);
}

void DecodeDxt5Block(const BYTE* block, Color* colors)
{
    DecodeDxt1Block(block + 8, colors);
    Single palette[8];
    // An a0 no greater than a1 selects the six-alpha palette, matching the byte order FitAlphaLine
    // writes.
    MakeAlphaPalette(block[0], block[1], !(block[1] < block[0]), palette);
    uint64_t indices = 0;
    for (UINT b = 0; b < 6; ++b) indices |= static_cast<uint64_t>(block[2 + b]) << (8 * b);
    for (UINT i = 0; i < kBlockPixels; ++i) colors[i].channel[kAlpha] = palette[(indices >> (3 * i)) & 7].value;
}

void EncodeDxt3Block(const Color* colors, bool dither, BYTE* block)
{
    if (dither) {
        EncodeDitheredBlocks(AlphaHalf::Nibbles, false, colors, 1, block);
        return;
    }
    uint64_t nibbles = 0;
    for (UINT i = 0; i < kBlockPixels; ++i) {
        const INT code = RoundHalfUp(Single(colors[i].channel[kAlpha]) * Single(15.0f));
        // Out-of-range alphas clamp: 1.0 gives 15, and any negative alpha gives 0.
        const UINT nibble = code < 0 ? 0 : code > 15 ? 15 : static_cast<UINT>(code);
        nibbles |= static_cast<uint64_t>(nibble) << (4 * i);
    }
    for (UINT b = 0; b < 8; ++b) block[b] = static_cast<BYTE>(nibbles >> (8 * b));
    EncodeColorBlock(colors, block + 8, false, false);
}

AlphaLine FitAlphaLine(const Lanes (&quantised)[4], Single minimum, Single maximum)
{
    AlphaLine line{};
    line.mode = &kEightAlphas;
    // Opaque: both endpoints 255.
    if (minimum == Single(1.0f)) {
        line.a0 = line.a1 = 255;
        line.constant = true;
        return line;
    }
    // Six alphas when the block reaches 0 or 1, which that mode holds exactly.
    const LineMode& mode = minimum == Single(0.0f) || maximum == Single(1.0f) ? kSixAlphas : kEightAlphas;
    const bool six = mode.count == 6;
    line.mode = &mode;
    const AlphaEndpoints fit = FitAlpha(quantised, mode);
    const UINT low = static_cast<UINT>(RoundHalfUp(Single(fit.low) * Single(255.0f)));
    const UINT high = static_cast<UINT>(RoundHalfUp(Single(fit.high) * Single(255.0f)));
    // a0 > a1 selects eight alphas in the decoder, a0 ≤ a1 six.
    if (!six && low == high) {
        line.a0 = low;
        line.a1 = high;
        line.constant = true;
        return line;
    }
    line.a0 = six ? low : high;
    line.a1 = six ? high : low;
    MakeAlphaPalette(line.a0, line.a1, six, line.palette);
    const Single span = line.palette[1] - line.palette[0];
    // A zero span gives a zero scale, which puts every alpha at position 0.
    line.scale = span == Single(0.0f) ? Single(0.0f) : Single(static_cast<float>(mode.count - 1)) / span;
    return line;
}

void EncodeDxt5Block(const Color* colors, bool dither, BYTE* block)
{
    if (dither) {
        EncodeDitheredBlocks(AlphaHalf::Interpolated, false, colors, 1, block);
        return;
    }
    // Alphas on the 8-bit grid, and their extremes, both starting from the first pixel's alpha.
    float alphas[16];
    for (UINT i = 0; i < kBlockPixels; ++i) alphas[i] = colors[i].channel[kAlpha];
    Lanes alphaLanes[4], quantisedLanes[4];
    LoadAlphaLanes(alphas, alphaLanes);
    Single minimum = alphas[0], maximum = alphas[0];
    const Lanes levels = Splat(255.0f), reciprocal = Splat(kReciprocal255);
    // Each alpha is rounded to its nearest multiple of 1/255 for the fit; the indices are later
    // chosen from the unrounded alphas.
    for (UINT v = 0; v < 4; ++v) quantisedLanes[v] = RoundHalfUp(alphaLanes[v] * levels) * reciprocal;
    const Lanes low = Min(Min(Min(quantisedLanes[0], quantisedLanes[1]), quantisedLanes[2]), quantisedLanes[3]);
    const Lanes high = Max(Max(Max(quantisedLanes[0], quantisedLanes[1]), quantisedLanes[2]), quantisedLanes[3]);
    for (UINT i = 0; i < 4; ++i) {
        if (Single(Lane(low, i)) < minimum) minimum = Lane(low, i);
        if (Single(Lane(high, i)) > maximum) maximum = Lane(high, i);
    }
    EncodeColorBlock(colors, block + 8, false, false);
    const AlphaLine line = FitAlphaLine(quantisedLanes, minimum, maximum);
    // A constant line stores all-zero indices, which select a0 for every pixel.
    StoreAlphaBlock(block, line.a0, line.a1, line.constant ? 0 : AlphaIndices(alphaLanes, line.palette, line.scale, *line.mode));
}

AlphaEndpoints FitAlphaEndpoints(const float* alphas, UINT alphaCount)
{
    Lanes lanes[4];
    for (UINT v = 0; v < 4; ++v) lanes[v] = LoadLanes(alphas + 4 * v);
    // Reads 16 alphas; a count of 6 selects the six-alpha fit and any other value the eight-alpha
    // fit.
    return FitAlpha(lanes, alphaCount == 6 ? kSixAlphas : kEightAlphas);
}

void Premultiply(Color* colors)
{
    for (UINT i = 0; i < kBlockPixels; ++i) {
        float* c = colors[i].channel;
        // Red, green and blue are scaled by alpha; alpha itself is kept.
        for (UINT k = 0; k < 3; ++k) c[k] = (Single(c[k]) * Single(c[kAlpha])).value;
    }
}

void Unpremultiply(Color* colors)
{
    for (UINT i = 0; i < kBlockPixels; ++i) {
        float* c = colors[i].channel;
        const Single alpha = c[kAlpha];
        // Zero alpha gives black; an alpha of 1 or more, or NaN, leaves the colour as it is.
        if (alpha == Single(0.0f)) {
            c[kRed] = c[kGreen] = c[kBlue] = 0.0f;
        } else if (alpha < Single(1.0f)) {
            // A channel below alpha is divided by it and any other becomes 1, so results never
            // exceed 1: alpha 0.5 turns 0.25 into 0.5 and 0.6 into 1.
            for (UINT k = 0; k < 3; ++k) c[k] = alpha > Single(c[k]) ? (Single(c[k]) / alpha).value : 1.0f;
        }
    }
}

}  // namespace pixelconv
