// The row services: pair preparation, every cell of the kind conversion, the gamma tables and
// lookups with the pair shortcut, colour-key replacement and palette colours.
#include <cmath>

#include "pixelconv/codec_fixture.h"
#include "platform/testing.h"

namespace codec_test {
namespace {

using namespace pixelconv;

// A quiet NaN, fed to the kind conversion, the gamma lookups and the colour-key match to show
// where each one sends it.
constexpr float kNaN = __builtin_nanf("");

// A codec of each kind, over one pixel.
DWORD FormatOfKind(NumericKind kind)
{
    // Indexed by the kind's value, so this order must follow the enumeration's order; the first
    // entry, 0, names no format.
    constexpr DWORD kFormats[] = {0, D3DFMT_A8R8G8B8, D3DFMT_V8U8, D3DFMT_Q8W8V8U8, D3DFMT_A32B32G32R32F};
    return kFormats[kind];
}

TEST(PreparePair, ConvertsKindsUnlessTheDestinationTakesFloats)
{
    // Each case gives the expected kind that PreparePair records on the destination. In these
    // cases a float destination and equal kinds record KindNone, and every other pair records the
    // source's kind.
    const struct {
        NumericKind dest, source;
        NumericKind sourceKind;
    } cases[] = {
        {KindUnsigned, KindFloat, KindFloat},     {KindSigned, KindUnsigned, KindUnsigned},
        {KindFullySigned, KindSigned, KindSigned}, {KindUnsigned, KindUnsigned, KindNone},
        {KindFloat, KindSigned, KindNone},        {KindFloat, KindUnsigned, KindNone},
    };
    for (const auto& c : cases) {
        // Fresh images and codecs for each case, so no state prepared for one pair is seen by the
        // next.
        Image destImage(FormatOfKind(c.dest), 3), sourceImage(FormatOfKind(c.source), 3);
        CodecPtr dest = destImage.Codec(), source = sourceImage.Codec();
        ASSERT_EQ(PreparePair(*dest, *source), S_OK);
        EXPECT_EQ(dest->sourceKind, c.sourceKind) << c.dest << " from " << c.source;
        // A scratch row is allocated exactly when a kind conversion was recorded, since the
        // converted colours need somewhere to go.
        EXPECT_EQ(dest->scratchRow != nullptr, c.sourceKind != KindNone);
        // Only the destination is prepared; the source never gets a row of its own.
        EXPECT_EQ(source->scratchRow, nullptr);
        EXPECT_FALSE(dest->srgbPair || source->srgbPair);
    }
}

TEST(PreparePair, GammaNeedsAScratchRowAndBothSidesMakeAPair)
{
    Image a(D3DFMT_A8R8G8B8, 3), b(D3DFMT_R5G6B5, 3);
    // A gamma-encoding destination with a plain source needs a scratch row to encode into, but
    // there is no pair shortcut.
    CodecPtr dest = a.Codec({.srgb = 1}), source = b.Codec();
    ASSERT_EQ(PreparePair(*dest, *source), S_OK);
    EXPECT_NE(dest->scratchRow, nullptr);
    EXPECT_FALSE(dest->srgbPair);
    // New codecs, so the row and flags from the first PreparePair call don't leak into this check.
    dest = a.Codec({.srgb = 1});
    source = b.Codec({.srgb = 1});
    ASSERT_EQ(PreparePair(*dest, *source), S_OK);
    EXPECT_TRUE(dest->srgbPair && source->srgbPair);
    // Only the destination encodes: a gamma-encoded source alone needs nothing prepared.
    dest = a.Codec();
    source = b.Codec({.srgb = 1});
    ASSERT_EQ(PreparePair(*dest, *source), S_OK);
    EXPECT_EQ(dest->scratchRow, nullptr);
    EXPECT_FALSE(dest->srgbPair || source->srgbPair);
}

TEST(PreparePair, AScratchRowThatCannotBeAllocatedIsOutOfMemory)
{
    Image a(D3DFMT_A8R8G8B8, 3), b(D3DFMT_R32F, 3);
    CodecPtr dest = a.Codec(), source = b.Codec();
    // Float source into an unsigned destination needs a converted row, so the first allocation is
    // that scratch row.
    platform::FailAt(platform::Call::Allocate, 1);
    EXPECT_EQ(PreparePair(*dest, *source), E_OUTOFMEMORY);
    platform::ResetPlatform();
    // On failure the destination keeps no half-prepared row.
    EXPECT_EQ(dest->scratchRow, nullptr);
}

// Every cell of the table: destination kind by row, source kind by column. Clamping keeps
// a ≤ v < b and gives b otherwise, NaN included.
TEST(ConvertKind, EveryCellOfTheTable)
{
    // Worked from the cases: unsigned from signed maps v to (v+1)/2 on colour only, so 0 gives 0.5
    // and alpha 0.25 stays. Unsigned from fully signed maps alpha too, so -0.5 gives 0.25. The
    // reverse is 2v−1. From float, values below the range give its lower end and -0.0 stays -0.0.
    const struct {
        NumericKind dest, source;
        Color in, out;
    } cases[] = {
        {KindUnsigned, KindSigned, {{-1, 0, 1, 0.25f}}, {{0, 0.5f, 1, 0.25f}}},
        {KindUnsigned, KindFullySigned, {{-1, 0, 1, -0.5f}}, {{0, 0.5f, 1, 0.25f}}},
        {KindUnsigned, KindFloat, {{1.5f, -0.25f, kNaN, 1}}, {{1, 0, 1, 1}}},
        {KindUnsigned, KindFloat, {{0.5f, -0.0f, 0.999f, -INFINITY}}, {{0.5f, -0.0f, 0.999f, 0}}},
        {KindSigned, KindUnsigned, {{0, 0.5f, 1, 0.25f}}, {{-1, 0, 1, 0.25f}}},
        {KindSigned, KindFullySigned, {{-1, 0.5f, 1, -1}}, {{-1, 0.5f, 1, 0}}},
        {KindSigned, KindFloat, {{-2, 2, kNaN, -0.5f}}, {{-1, 1, 1, 0}}},
        {KindSigned, KindFloat, {{-1, 0.25f, INFINITY, kNaN}}, {{-1, 0.25f, 1, 1}}},
        {KindFullySigned, KindUnsigned, {{0, 0.5f, 1, 0.75f}}, {{-1, 0, 1, 0.5f}}},
        {KindFullySigned, KindSigned, {{-1, 0.5f, 1, 0.25f}}, {{-1, 0.5f, 1, -0.5f}}},
        {KindFullySigned, KindSigned, {{kNaN, -0.0f, -INFINITY, -0.0f}}, {{kNaN, -0.0f, -INFINITY, -1}}},
        {KindSigned, KindFloat, {{-0.0f, 1, -1.0f, -0.0f}}, {{-0.0f, 1, -1.0f, -0.0f}}},
        {KindFullySigned, KindFloat, {{-3, 0.5f, kNaN, 7}}, {{-1, 0.5f, 1, 1}}},
    };
    for (const auto& c : cases) {
        Image image(FormatOfKind(c.dest), 1);
        CodecPtr codec = image.Codec();
        // Sets by hand what PreparePair would set, so any kind pair can be tried on a one-pixel
        // codec.
        codec->sourceKind = c.source;
        codec->scratchRow = AllocateColors(1);
        const Color in = c.in;
        const Color* out = ConvertKind(*codec, &in);
        // The converted colour lands in the scratch row and the input is left as it was.
        EXPECT_EQ(out, codec->scratchRow);
        // SameBits compares bit patterns, so -0.0 against 0 and NaN against NaN are told apart.
        EXPECT_TRUE(SameBits(*out, c.out)) << c.dest << " from " << c.source << ": " << Show(*out);
    }
}

// The kind conversion as encoding uses it: float colours into an unsigned format.
TEST(ConvertKind, EncodingFromFloatsClampsToTheFormatsRange)
{
    Image dest(D3DFMT_A8R8G8B8, 2), source(D3DFMT_A32B32G32R32F, 2);
    CodecPtr destCodec = dest.Codec(), sourceCodec = source.Codec();
    ASSERT_EQ(PreparePair(*destCodec, *sourceCodec), S_OK);
    // Worked: pixel 0 clamps red 1.5 to 1 and green -0.25 to 0. Blue 0.5 × 255 = 127.5 rounds to
    // 0x80, and NaN alpha gives 1, so the pixel is 0xFFFF0080. Pixel 1 packs to 0x0000FFFF.
    Color row[2] = {{{1.5f, -0.25f, 0.5f, kNaN}}, {{0, 1, 2, -1}}};
    const Color before[2] = {row[0], row[1]};
    destCodec->EncodeRow(0, 0, row);
    EXPECT_EQ(dest.Pixel(0), 0xFFFF0080u);
    EXPECT_EQ(dest.Pixel(1), 0x0000FFFFu);
    // The clamped values went to the scratch row from PreparePair, not back into the row being
    // encoded.
    EXPECT_TRUE(SameBits(row[0], before[0]) && SameBits(row[1], before[1])) << "the caller's row is not the scratch row";
}

// ---- Gamma -------------------------------------------------------------------------------------

TEST(GammaTables, EntriesFollowThePowerLawWithAGuardAtTheEnd)
{
    // The published values to within a few units in the last place of single precision.
    EXPECT_NEAR(GammaEncodeTable[1], 0.0065130978, 2e-9);
    EXPECT_NEAR(GammaEncodeTable[127], 0.53252053, 1e-7);
    EXPECT_NEAR(GammaDecodeTable[1], 0.0022629909, 2e-9);
    EXPECT_NEAR(GammaDecodeTable[127], 0.46651646, 1e-7);
    // Entry 255 repeats entry 254's value of 1, so a lookup one past the last step still reads 1.
    for (const float* table : {GammaEncodeTable, GammaDecodeTable}) {
        EXPECT_EQ(table[0], 0.0f);
        EXPECT_EQ(table[254], 1.0f);
        EXPECT_EQ(table[255], 1.0f);
    }
    // Exact equality: each entry is the double-precision power at i/254 rounded once to float,
    // which makes index 254 exactly 1.
    for (int i = 0; i < 255; ++i) {
        EXPECT_EQ(GammaEncodeTable[i], static_cast<float>(std::pow(i / 254.0, 1 / 1.1))) << i;
        EXPECT_EQ(GammaDecodeTable[i], static_cast<float>(std::pow(i / 254.0, 1.1))) << i;
    }
}

// Runs the gamma services under each floating-point environment in kEnvironments, which must be
// left as it was found.
class GammaUnder : public testing::TestWithParam<Environment> {
protected:
    // Decodes then encodes one row of values in red through an A8R8G8B8 codec's services.
    std::vector<float> Decoded(std::vector<float> values, bool pair)
    {
        Image image(D3DFMT_A8R8G8B8, static_cast<UINT>(values.size()));
        CodecPtr codec = image.Codec({.srgb = 1});
        // Set by hand instead of through PreparePair, so each case can choose whether the pair
        // shortcut applies.
        codec->srgbPair = pair;
        std::vector<Color> row(values.size());
        // Only red carries the value under test; green, blue and alpha are fixed.
        for (std::size_t x = 0; x < values.size(); ++x) row[x] = {{values[x], 0.25f, 0.5f, 0.75f}};
        {
            runtime::FloatEnvironmentGuard guard;  // as the codecs call the services
            // Decoding converts the row in place, so red is read back from the same row.
            GammaDecodeRow(*codec, row.data());
        }
        for (std::size_t x = 0; x < values.size(); ++x) values[x] = row[x].channel[kRed];
        return values;
    }
    std::vector<float> Encoded(std::vector<float> values, bool pair)
    {
        Image image(D3DFMT_A8R8G8B8, static_cast<UINT>(values.size()));
        CodecPtr codec = image.Codec({.srgb = 1});
        codec->srgbPair = pair;
        // Encoding writes into the scratch row, so one as wide as the codec is allocated here.
        codec->scratchRow = AllocateColors(codec->width);
        std::vector<Color> row(values.size());
        for (std::size_t x = 0; x < values.size(); ++x) row[x] = {{values[x], 0.25f, 0.5f, 0.75f}};
        // Kept to check that encoding leaves the caller's row untouched.
        const std::vector<Color> before = row;
        const Color* out;
        {
            runtime::FloatEnvironmentGuard guard;
            out = GammaEncodeRow(*codec, row.data());
        }
        EXPECT_EQ(out, codec->scratchRow);
        for (std::size_t x = 0; x < values.size(); ++x) {
            EXPECT_TRUE(SameBits(row[x], before[x]));
            EXPECT_EQ(out[x].channel[kAlpha], 0.75f) << "alpha is copied, not converted";
            values[x] = out[x].channel[kRed];
        }
        return values;
    }
};

TEST_P(GammaUnder, TheLookupsKeepTheEndsAndFollowTheCurveBetween)
{
    ScopedEnvironment environment(GetParam());
    // Outside the range, values clamp like the kind conversion: -0.5 gives 0, 1.5 gives 1 and NaN
    // gives 1.
    const std::vector<float> decoded = Decoded({0, 1, 0.5f, -0.5f, 1.5f, kNaN}, false);
    EXPECT_EQ(decoded[0], 0.0f);
    EXPECT_EQ(decoded[1], 1.0f);
    // The tolerance allows for lookups between table entries; 0.5^2.2 is about 0.2176.
    EXPECT_NEAR(decoded[2], std::pow(0.5, 2.2), 2e-4);
    EXPECT_EQ(decoded[3], 0.0f);
    EXPECT_EQ(decoded[4], 1.0f);
    EXPECT_EQ(decoded[5], 1.0f);
    const std::vector<float> encoded = Encoded({0, 1, 0.5f, -0.5f, 1.5f}, false);
    EXPECT_EQ(encoded[0], 0.0f);
    EXPECT_EQ(encoded[1], 1.0f);
    EXPECT_NEAR(encoded[2], std::pow(0.5, 1 / 2.2), 2e-4);
    EXPECT_EQ(encoded[3], 0.0f);
    EXPECT_EQ(encoded[4], 1.0f);
    environment.ExpectUnchanged();
}

// Both sides gamma encoded: squares on the way in, approximate square roots on the way out, so
// unfiltered values come back. A square below the smallest normal single is kept, not flushed.
TEST_P(GammaUnder, ThePairShortcutSquaresAndTakesRoots)
{
    // 1e-20 squared is 1e-40, below the smallest normal float; it is squared in double and rounded
    // once so that it matches the shortcut's result.
    const float tinySquare = static_cast<float>(1e-20 * static_cast<double>(1e-20f));  // a denormal
    ScopedEnvironment environment(GetParam());
    const std::vector<float> squared = Decoded({0.25f, 1e-20f, 1}, true);
    EXPECT_EQ(squared[0], 0.0625f);
    // Compared as bytes, because a flushed zero would still compare equal to the denormal under
    // some environments.
    EXPECT_EQ(std::memcmp(&squared[1], &tinySquare, sizeof tinySquare), 0) << "kept, not flushed";
    EXPECT_EQ(squared[2], 1.0f);
    // 0.0625 from the squaring goes back in and must return to 0.25 within a relative 1.5e-6.
    const std::vector<float> roots = Encoded({squared[0], 0, 1}, true);
    EXPECT_NEAR(roots[0], 0.25f, 0.25 * 1.5e-6);
    EXPECT_EQ(roots[1], 0.0f);
    EXPECT_NEAR(roots[2], 1.0f, 1.5e-6);
    environment.ExpectUnchanged();
}

INSTANTIATE_TEST_SUITE_P(Environments, GammaUnder, testing::ValuesIn(kEnvironments), EnvironmentTestName);

// Gamma belongs to colour in the unsigned kind and to the unsigned fourth channel of L6V5U5.
TEST(GammaChannels, SignedKindsConvertOnlyTheirFourthChannel)
{
    // In L6V5U5 only the fourth channel, luminance, is unsigned, so red and blue come through
    // unchanged.
    Image image(D3DFMT_L6V5U5, 1);
    CodecPtr codec = image.Codec({.srgb = 1});
    Color row[1] = {{{0.5f, 0.5f, 0.5f, 0.5f}}};
    GammaDecodeRow(*codec, row);
    EXPECT_EQ(row[0].channel[kRed], 0.5f);
    EXPECT_EQ(row[0].channel[kBlue], 0.5f);
    EXPECT_NEAR(row[0].channel[kAlpha], std::pow(0.5, 2.2), 2e-4);
    // Encoding L6V5U5's luminance 0.5 stores 0.5^(1/2.2) × 63.
    Color encode[1] = {{{0, 0, 0, 0.5f}}};
    codec->EncodeRow(0, 0, encode);
    // Worked: 0.5^(1/2.2) ≈ 0.7297, and × 63 ≈ 45.97, which rounds to 46. The shift leaves the top
    // six bits, where luminance sits.
    EXPECT_EQ(image.Pixel(0) >> 10, 46u);
}

// ---- Colour keys and palettes ------------------------------------------------------------------

class ColorKeyUnder : public testing::TestWithParam<Environment> {};

// Equal means equal as floats: a denormal is not zero, and NaN matches nothing.
TEST_P(ColorKeyUnder, AFloatPixelMatchesOnlyWhenEqual)
{
    ScopedEnvironment environment(GetParam());
    Image image(D3DFMT_R32F, 3);
    const float reds[3] = {0.0f, 1e-40f, kNaN};
    // The float bit patterns are written straight into the pixel bytes, so the denormal and NaN
    // reach the decoder as they are.
    std::memcpy(image.bytes.data(), reds, sizeof reds);
    CodecPtr codec = image.Codec({.colorKey = 0xFF000000});
    // R32F fills its missing channels with 1, so the key 0xFF000000 becomes red 0 with green, blue
    // and alpha 1.
    ASSERT_TRUE(SameBits(codec->colorKeyColor, Color{{0, 1, 1, 1}})) << Show(codec->colorKeyColor);
    Color row[3];
    codec->DecodeRow(0, 0, row);
    // Red 0 matches the key, so the pixel becomes transparent black, all four channels zero.
    EXPECT_TRUE(SameBits(row[0], Color{}));
    EXPECT_TRUE(SameBits(row[1], Color{{1e-40f, 1, 1, 1}})) << Show(row[1]);
    EXPECT_TRUE(std::isnan(row[2].channel[kRed]));
    environment.ExpectUnchanged();
}

INSTANTIATE_TEST_SUITE_P(Environments, ColorKeyUnder, testing::ValuesIn(kEnvironments), EnvironmentTestName);

TEST(BuildPaletteColors, EntriesAreBytesOver255InRedGreenBlueAlphaOrder)
{
    PaletteEntry palette[256] = {};
    palette[0] = {255, 128, 1, 0};
    palette[255] = {2, 3, 4, 5};
    Image image(D3DFMT_P8, 1);
    CodecPtr codec = image.Codec({.palette = palette});
    // Each byte becomes byte/255 in red, green, blue, alpha order, so 255 gives exactly 1 and 0
    // gives 0.
    EXPECT_TRUE(SameBits(codec->paletteColors[0], Color{{1, Unit(128, 255), Unit(1, 255), 0}}));
    EXPECT_TRUE(SameBits(codec->paletteColors[255], Color{{Unit(2, 255), Unit(3, 255), Unit(4, 255), Unit(5, 255)}}));
    // Rebuilding with its first allocation failing must report out of memory.
    platform::FailAt(platform::Call::Allocate, 1);
    EXPECT_EQ(BuildPaletteColors(*codec, image.Region({.palette = palette})), E_OUTOFMEMORY);
    platform::ResetPlatform();
    // The failed rebuild leaves the colours already built in place.
    EXPECT_TRUE(SameBits(codec->paletteColors[255], Color{{Unit(2, 255), Unit(3, 255), Unit(4, 255), Unit(5, 255)}}));
}

}  // namespace
}  // namespace codec_test
