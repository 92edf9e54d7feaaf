// The pixel-pair codec (YUY2, UYVY, RGBG, GRGB): the four byte orders, studio-range colour both
// ways, the six chroma filters at the edges of a row and inside it, boxes that cut pairs in two, the
// cached row and when it reaches memory, the colour key and gamma around it, allocation failure and
// boxes it refuses, and whole conversions through ConvertRegion with their bytes pinned, under every
// floating-point environment a host may leave set.
#include <algorithm>
#include <cfenv>

#include "pixelconv/codec_fixture.h"
#include "pixelconv/driver/pixel_converter.h"
#include "platform/testing.h"

namespace codec_test {
namespace {

using namespace pixelconv;
using Bytes = std::vector<BYTE>;

float Bits(std::uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Expected values are worked out as under the defaults a host usually leaves, whatever environment a
// test runs the codec under: the test's own is put aside meanwhile.
class DefaultEnvironment {
public:
    DefaultEnvironment() : mxcsr_(ReadMxcsr()), x87_(ReadX87Control()), rounding_(std::fegetround())
    {
        std::fesetround(FE_TONEAREST);
        WriteMxcsr(0x1F80 | (mxcsr_ & 0x3F));
        WriteX87Control(0x037F);
    }
    ~DefaultEnvironment()
    {
        std::fesetround(rounding_);
        WriteMxcsr(mxcsr_);
        WriteX87Control(x87_);
    }
    DefaultEnvironment(const DefaultEnvironment&) = delete;
    DefaultEnvironment& operator=(const DefaultEnvironment&) = delete;

private:
    std::uint32_t mxcsr_;
    std::uint16_t x87_;
    int rounding_;
};

// A byte's code over 255, as the green formats decode it.
float ByteUnit(int code)
{
    const DefaultEnvironment defaults;
    volatile float value = Unit(code, 255);  // rounded here, not by the caller's x87 mode
    return value;
}

// Studio-range colour as the codec computes it, each product and sum stored to single precision on
// its own so that x87 arithmetic rounds each once, as SSE does.
Color StudioColour(int y, int u, int v)
{
    const DefaultEnvironment defaults;
    const auto unit = [](float value) { return value < 0 ? 0.0f : value > 1 ? 1.0f : value; };
    volatile float luma = static_cast<float>(y - 16) * Bits(0x3B95A025);
    volatile float redTerm = static_cast<float>(v - 128) * Bits(0x3BCD17B6);
    volatile float greenUTerm = static_cast<float>(u - 128) * Bits(0x3AC95E58);
    volatile float greenVTerm = static_cast<float>(v - 128) * Bits(0x3B50EF9C);
    volatile float blueTerm = static_cast<float>(u - 128) * Bits(0x3C019BEC);
    volatile float red = luma + redTerm;
    volatile float greenPart = luma - greenUTerm;
    volatile float green = greenPart - greenVTerm;
    volatile float blue = luma + blueTerm;
    return {{unit(red), unit(green), unit(blue), 1.0f}};
}

// A pair-format image as a device stores it: every row holds whole pairs, so an image of odd width
// ends in a pair whose second word lies beyond its last pixel; rows and slices are packed, and the
// memory ends at the last byte, so that a read or write past it is caught under the address sanitizer.
struct PairImage {
    PairImage(DWORD format, UINT width, UINT height = 1, UINT depth = 1)
        : format(format), width(width), height(height), rowPitch((width + 1) / 2 * 4), slicePitch(rowPitch * height),
          bytes(std::size_t{slicePitch} * depth)
    {
    }

    ConversionRegion Region(const PixelBox& box, const Options& options = {})
    {
        const PixelBox whole{0, 0, width, height, 0, static_cast<UINT>(bytes.size() / slicePitch)};
        return {bytes.data(), format,          rowPitch,       slicePitch,    whole,          box,
                options.dither, options.diffuse, options.srgb, options.colorKey, options.palette};
    }
    ConversionRegion Region(const Options& options = {})
    {
        return Region({0, 0, width, height, 0, static_cast<UINT>(bytes.size() / slicePitch)}, options);
    }
    CodecPtr Codec(const PixelBox& box, const Options& options = {}) { return CodecPtr(CreateRowCodec(Region(box, options))); }
    CodecPtr Codec(const Options& options = {}) { return CodecPtr(CreateRowCodec(Region(options))); }

    Bytes Row(UINT y, UINT z = 0) const
    {
        const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(std::size_t{z} * slicePitch + std::size_t{y} * rowPitch);
        return Bytes(first, first + rowPitch);
    }
    void SetRow(UINT y, const Bytes& row, UINT z = 0)
    {
        ASSERT_EQ(row.size(), rowPitch);
        std::copy(row.begin(), row.end(), bytes.begin() + static_cast<std::ptrdiff_t>(std::size_t{z} * slicePitch + std::size_t{y} * rowPitch));
    }

    DWORD format;
    UINT width, height, rowPitch, slicePitch;
    Bytes bytes;
};

std::vector<Color> DecodeRow(RowCodec& codec, UINT row = 0, UINT slice = 0)
{
    std::vector<Color> colors(codec.width);
    codec.DecodeRow(row, slice, colors.data());
    return colors;
}

void ExpectColours(const std::vector<Color>& actual, const std::vector<Color>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t x = 0; x < actual.size(); ++x)
        EXPECT_TRUE(SameBits(actual[x], expected[x])) << "pixel " << x << ": " << Show(actual[x]) << " expected " << Show(expected[x]);
}

const char* FormatName(DWORD format)
{
    switch (format) {
    case D3DFMT_YUY2: return "YUY2";
    case D3DFMT_UYVY: return "UYVY";
    case D3DFMT_R8G8_B8G8: return "RGBG";
    case D3DFMT_G8R8_G8B8: return "GRGB";
    default: return "?";
    }
}

// Bytes of a pseudo-random sequence: the same on every build.
Bytes RandomBytes(std::size_t count)
{
    std::uint32_t state = 2463534242u;
    Bytes bytes(count);
    for (BYTE& b : bytes) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        b = static_cast<BYTE>(state);
    }
    return bytes;
}

class PairCodecUnder : public testing::TestWithParam<Environment> {};

// ---- Colour both ways --------------------------------------------------------------------------

// Y 16 is black and 235 white: 219 × the single nearest 1/219 rounds to the single just below 1, which
// every 8-bit field still encodes as 255. White and black encode to 235 and 16 with neutral chroma.
TEST_P(PairCodecUnder, BlackAndWhiteThroughYuy2)
{
    ScopedEnvironment environment(GetParam());
    PairImage image(D3DFMT_YUY2, 2, 2);
    image.SetRow(0, {16, 128, 16, 128});
    image.SetRow(1, {235, 128, 235, 128});
    CodecPtr codec = image.Codec();
    ASSERT_NE(codec, nullptr);
    const float almostOne = Bits(0x3F7FFFFF);
    ExpectColours(DecodeRow(*codec, 0), {{{0, 0, 0, 1}}, {{0, 0, 0, 1}}});
    ExpectColours(DecodeRow(*codec, 1), {{{almostOne, almostOne, almostOne, 1}}, {{almostOne, almostOne, almostOne, 1}}});

    std::vector<Color> white(2, Color{{1, 1, 1, 1}}), black(2, Color{{0, 0, 0, 1}});
    codec->EncodeRow(0, 0, white.data());
    codec->EncodeRow(1, 0, black.data());
    codec.reset();
    EXPECT_EQ(image.Row(0), (Bytes{235, 128, 235, 128}));
    EXPECT_EQ(image.Row(1), (Bytes{16, 128, 16, 128}));
    environment.ExpectUnchanged();
}

// One pair of each format, its two pixels' colours, and the bytes those colours encode back to. The
// YUV pair reads (Y0, U, Y1, V) = (100, 90, 150, 170) in its own order, and its colours re-encode to the
// same bytes: chroma below 128 must not creep up a level on each round trip. A one-pair row is the filter's n = 1: the odd pixel
// takes the pair's own chroma.
TEST_P(PairCodecUnder, EveryByteOrderDecodesAndEncodesItsPair)
{
    const Color yuvFirst{{Bits(0x3F257CE0), Bits(0x3E9DB793), Bits(0x3DA9E424), 1}};
    const Color yuvSecond{{Bits(0x3F5FEF6E), Bits(0x3F094E58), Bits(0x3E9F5E26), 1}};
    const struct {
        DWORD format;
        Bytes stored;
        Color first, second;
        Bytes encoded;
    } cases[] = {
        {D3DFMT_YUY2, {100, 90, 150, 170}, yuvFirst, yuvSecond, {100, 90, 150, 170}},
        {D3DFMT_UYVY, {90, 100, 170, 150}, yuvFirst, yuvSecond, {90, 100, 170, 150}},
        // Green, red, green, blue in memory.
        {D3DFMT_R8G8_B8G8, {10, 20, 30, 40}, {{ByteUnit(20), ByteUnit(10), ByteUnit(40), 1}}, {{ByteUnit(20), ByteUnit(30), ByteUnit(40), 1}}, {10, 20, 30, 40}},
        // Red, green, blue, green.
        {D3DFMT_G8R8_G8B8, {10, 20, 30, 40}, {{ByteUnit(10), ByteUnit(20), ByteUnit(30), 1}}, {{ByteUnit(10), ByteUnit(40), ByteUnit(30), 1}}, {10, 20, 30, 40}},
    };
    ScopedEnvironment environment(GetParam());
    for (const auto& c : cases) {
        SCOPED_TRACE(FormatName(c.format));
        PairImage image(c.format, 2);
        image.SetRow(0, c.stored);
        CodecPtr codec = image.Codec();
        ASSERT_NE(codec, nullptr);
        EXPECT_EQ(codec->numericKind, KindUnsigned);
        EXPECT_FALSE(codec->pixelAddressable);
        EXPECT_EQ(codec->bytesPerPixel, 0u);
        std::vector<Color> row = DecodeRow(*codec);
        ExpectColours(row, {c.first, c.second});
        image.bytes.assign(4, 0);
        codec->EncodeRow(0, 0, row.data());
        codec.reset();
        EXPECT_EQ(image.Row(0), c.encoded);
    }
    environment.ExpectUnchanged();
}

// Every one-pair row whose colours stay inside [0, 1] encodes back to its own bytes: chroma below 128
// as well as above, under every environment.
TEST_P(PairCodecUnder, InGamutPairsSurviveARoundTrip)
{
    ScopedEnvironment environment(GetParam());
    unsigned checked = 0;
    for (unsigned u = 64; u <= 192; u += 3)
        for (unsigned v = 64; v <= 192; v += 3) {
            const Bytes stored{126, BYTE(u), 126, BYTE(v)};
            PairImage image(D3DFMT_YUY2, 2);
            image.SetRow(0, stored);
            CodecPtr codec = image.Codec();
            std::vector<Color> row = DecodeRow(*codec);
            const auto inside = [](const Color& c) {
                for (int i = 0; i < 3; ++i)
                    if (c.channel[i] <= 0 || c.channel[i] >= 1) return false;
                return true;
            };
            if (!inside(row[0])) continue;
            ++checked;
            codec->EncodeRow(0, 0, row.data());
            codec.reset();
            EXPECT_EQ(image.Row(0), stored) << "U " << u << ", V " << v;
        }
    EXPECT_GT(checked, 500u) << "the sweep stays mostly in gamut";
    environment.ExpectUnchanged();
}

// A pair takes the chroma (or red and blue) of its first pixel; the second keeps only its own luma or
// green. Red then blue: Y0 = round(65.481) + 16 = 81, U = round(−37.797) + 128 = 90 (−37.297 rounded
// down, not truncated toward zero), V = 112 + 128 = 240, Y1 = round(24.966) + 16 = 41.
TEST_P(PairCodecUnder, APairTakesTheChromaOfItsFirstPixel)
{
    ScopedEnvironment environment(GetParam());
    const struct {
        DWORD format;
        Bytes encoded;
    } cases[] = {
        {D3DFMT_YUY2, {81, 90, 41, 240}},
        {D3DFMT_UYVY, {90, 81, 240, 41}},
        {D3DFMT_R8G8_B8G8, {0, 255, 0, 0}},
        {D3DFMT_G8R8_G8B8, {255, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(FormatName(c.format));
        PairImage image(c.format, 2);
        std::vector<Color> redThenBlue = {{{1, 0, 0, 1}}, {{0, 0, 1, 1}}};
        image.Codec()->EncodeRow(0, 0, redThenBlue.data());
        EXPECT_EQ(image.Row(0), c.encoded);
    }
    environment.ExpectUnchanged();
}

// Colours beyond [0, 1] saturate each byte: none spills into its neighbour, NaN gives 255. Through
// ConvertRegion colours of another kind are clamped before they get here; a caller of EncodeRow may
// pass anything.
TEST_P(PairCodecUnder, ValuesBeyondTheUnitIntervalStayInTheirByte)
{
    constexpr float kNaN = __builtin_nanf("");
    const struct {
        DWORD format;
        Color first, second;
        Bytes encoded;
    } cases[] = {
        // Green −0.2, red 1.5, the second pixel's green 2, blue NaN.
        {D3DFMT_R8G8_B8G8, {{1.5f, -0.2f, kNaN, 1}}, {{-1, 2, 0, 1}}, {0, 255, 255, 255}},
        {D3DFMT_G8R8_G8B8, {{1.5f, -0.2f, kNaN, 1}}, {{-1, 2, 0, 1}}, {255, 0, 255, 255}},
        // Y 2 × 219 + 16 and −219 + 16 saturate; the chroma of a grey stays neutral.
        {D3DFMT_YUY2, {{2, 2, 2, 1}}, {{-1, -1, -1, 1}}, {255, 128, 0, 128}},
    };
    ScopedEnvironment environment(GetParam());
    for (const auto& c : cases) {
        SCOPED_TRACE(FormatName(c.format));
        PairImage image(c.format, 2);
        std::vector<Color> row = {c.first, c.second};
        image.Codec()->EncodeRow(0, 0, row.data());
        EXPECT_EQ(image.Row(0), c.encoded);
    }
    environment.ExpectUnchanged();
}

// ---- The chroma filter -------------------------------------------------------------------------

// Rows of YUY2 with the chroma each pixel must decode with, worked by hand. Even pixels take their
// pair's own U and V; odd pixel 2j + 1 takes the filter of its case, n being the pairs in the row:
//   1: n = 1                   U0
//   2: n = 2, j = 0            (8·U0 + 8·U1 + 8) >> 4
//   3: j = n − 1               (17·Uj − Uj−1 + 8) >> 4
//   4: j = 0                   (8·U0 + 9·U1 − U2 + 8) >> 4
//   5: j = n − 2               (9·Uj + 8·Uj+1 − Uj−1 + 8) >> 4
//   6: otherwise               (9·(Uj + Uj+1) − Uj−1 − Uj+2 + 8) >> 4
struct ChromaCase {
    const char* what;
    std::vector<int> y, u, v;          // per pixel, per pair, per pair
    std::vector<int> expectU, expectV;  // per pixel
};

const ChromaCase kChromaCases[] = {
    {"n = 1: the pair's own", {126, 126}, {100}, {150}, {100, 100}, {150, 150}},
    // U: (800 + 1120 + 8) >> 4 = 120; 17·140 − 100 + 8 = 2288 → 143.
    // V: (1200 + 880 + 8) >> 4 = 130; 17·110 − 150 + 8 = 1728 → 108.
    {"n = 2: cases 2 and 3", {126, 126, 126, 126}, {100, 140}, {150, 110}, {100, 120, 140, 143}, {150, 130, 110, 108}},
    // U: 800 + 1260 − 120 + 8 = 1948 → 121; 1260 + 960 − 100 + 8 = 2128 → 133; 2040 − 140 + 8 = 1908 → 119.
    // V: 1200 + 990 − 170 + 8 = 2028 → 126; 990 + 1360 − 150 + 8 = 2208 → 138; 2890 − 110 + 8 = 2788 → 174.
    {"n = 3: cases 4, 5 and 3", {126, 126, 126, 126, 126, 126}, {100, 140, 120}, {150, 110, 170},
     {100, 121, 140, 133, 120, 119}, {150, 126, 110, 138, 170, 174}},
    // U: 1948 → 121; 9·260 − 100 − 160 + 8 = 2088 → 130; 1080 + 1280 − 140 + 8 = 2228 → 139;
    //    2720 − 120 + 8 = 2608 → 163.
    // V: 2028 → 126; 9·280 − 150 − 90 + 8 = 2288 → 143; 1530 + 720 − 110 + 8 = 2148 → 134;
    //    1530 − 170 + 8 = 1368 → 85.
    {"n = 4: cases 4, 6, 5 and 3", {126, 100, 126, 150, 126, 80, 126, 200}, {100, 140, 120, 160}, {150, 110, 170, 90},
     {100, 121, 140, 130, 120, 139, 160, 163}, {150, 126, 110, 143, 170, 134, 90, 85}},
    // A negative sum is divided rounding toward −∞: 17·0 − 9 + 8 = −1 gives −1, where truncation or a
    // clamp at zero would give 0; Y 255 keeps blue clear of the clamp so that the two differ. The sum
    // over 16 × 255 is not clamped either: 17·255 − 0 + 8 = 4343 gives 271, which Y 16 keeps clear.
    // Eight pairs: the native build filters pairs 1 … 4 four at a time, the rest one by one. Pixel 5
    // (pair 2) sums 9·(0 + 0) − 40 − 40 + 8 = −72, giving −5 where truncation would give −4; pixel 13
    // (pair 6, case 5) sums −40 + 8 = −32, giving −2. Y 255 keeps their blue clear of the clamp.
    {"n = 8: cases 4, 6 (four pairs a step), 5 and 3", {60, 60, 60, 60, 60, 255, 60, 60, 60, 60, 60, 60, 60, 255, 60, 60},
     {40, 40, 0, 0, 40, 40, 0, 0}, {200, 100, 150, 50, 250, 0, 128, 60},
     {40, 43, 40, 20, 0, -5, 0, 20, 40, 45, 40, 20, 0, -2, 0, 0},
     {200, 147, 100, 125, 150, 91, 50, 159, 250, 130, 0, 53, 128, 102, 60, 56}},
    // Pair 0 takes case 2: (72 + 0 + 8) >> 4 = 5 and (0 + 2040 + 8) >> 4 = 128.
    {"negative and overshooting sums", {255, 255, 16, 16}, {9, 0}, {0, 255}, {9, 5, 0, -1}, {0, 128, 255, 271}},
};

TEST_P(PairCodecUnder, EachChromaCaseFiltersAsWorkedByHand)
{
    ScopedEnvironment environment(GetParam());
    for (const ChromaCase& c : kChromaCases) {
        SCOPED_TRACE(c.what);
        const UINT width = static_cast<UINT>(c.y.size());
        PairImage image(D3DFMT_YUY2, width);
        Bytes row;
        for (UINT j = 0; j < width / 2; ++j) {
            row.insert(row.end(), {BYTE(c.y[2 * j]), BYTE(c.u[j]), BYTE(c.y[2 * j + 1]), BYTE(c.v[j])});
        }
        image.SetRow(0, row);
        std::vector<Color> expected;
        for (UINT x = 0; x < width; ++x) expected.push_back(StudioColour(c.y[x], c.expectU[x], c.expectV[x]));
        ExpectColours(DecodeRow(*image.Codec()), expected);
    }
    // The floor is visible: −1 and 0, −5 and −4 give different blues.
    EXPECT_FALSE(SameBits(StudioColour(255, -1, 0), StudioColour(255, 0, 0)));
    EXPECT_FALSE(SameBits(StudioColour(255, -5, 91), StudioColour(255, -4, 91)));
    EXPECT_FALSE(SameBits(StudioColour(16, 0, 271), StudioColour(16, 0, 255)));
    environment.ExpectUnchanged();
}

// The filter counts pairs from the start of the pair-aligned span of the box, whatever column it
// starts at: a box that starts at pixel 2 of the n = 4 row filters pairs 1 … 3 as a row of three,
// and reads no pair to its left or right. Pair 0 and the pair after the span are made steep, so that
// reading either would show.
TEST_P(PairCodecUnder, ABoxAwayFromColumnZeroFiltersItsOwnSpan)
{
    ScopedEnvironment environment(GetParam());
    PairImage image(D3DFMT_YUY2, 10);
    // Pairs: (U, V) = (255, 0), (100, 150), (140, 110), (120, 170), (0, 255).
    image.SetRow(0, {126, 255, 126, 0, 126, 100, 126, 150, 126, 140, 126, 110, 126, 120, 126, 170, 126, 0, 126, 255});
    // Pixels 2 … 7, or 3 … 6 (the same span, odd edges): as the n = 3 row above.
    const std::vector<int> u = {100, 121, 140, 133, 120, 119}, v = {150, 126, 110, 138, 170, 174};
    std::vector<Color> span;
    for (UINT x = 0; x < 6; ++x) span.push_back(StudioColour(126, u[x], v[x]));
    ExpectColours(DecodeRow(*image.Codec({2, 0, 8, 1, 0, 1})), span);
    ExpectColours(DecodeRow(*image.Codec({3, 0, 7, 1, 0, 1})), {span.begin() + 1, span.end() - 1});
    environment.ExpectUnchanged();
}

// ---- Boxes that cut pairs ----------------------------------------------------------------------

// A box whose left edge is odd reads its row first: the straddling pair keeps its first pixel's
// colour as decoded, and after the flush takes its chroma from it, the pixel left of the box.
// Pixel 0 decodes (Y, U, V) = (80, 100, 160) to (0.4925, 0.2332, 0.0707), which encodes back to
// (80, 100, 160); pixel 1's luma and the second pair are the box's.
TEST_P(PairCodecUnder, AnOddLeftEdgeTakesTheStraddlingPairsChromaFromTheLeft)
{
    ScopedEnvironment environment(GetParam());
    PairImage image(D3DFMT_YUY2, 4);
    image.SetRow(0, {80, 100, 90, 160, 120, 140, 130, 110});
    CodecPtr codec = image.Codec({1, 0, 4, 1, 0, 1});
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(codec->width, 3u);
    std::vector<Color> row = {{{0.2f, 0.4f, 0.6f, 1}}, {{0.8f, 0.1f, 0.3f, 1}}, {{0.5f, 0.5f, 0.5f, 1}}};
    codec->EncodeRow(0, 0, row.data());
    EXPECT_EQ(image.Row(0), (Bytes{80, 100, 90, 160, 120, 140, 130, 110})) << "not before the flush";
    codec.reset();
    EXPECT_EQ(image.Row(0), (Bytes{80, 100, 95, 160, 89, 124, 126, 203}));
    environment.ExpectUnchanged();
}

// One pixel wide: at an odd column the pixel is its pair's second, decodes with the pair's own chroma
// (n = 1) and leaves the pair's chroma to the pixel on its left; at column 0 the pixel outside the box
// is the second, whose luma survives the round trip.
TEST_P(PairCodecUnder, AOnePixelBoxWritesItsWholePair)
{
    ScopedEnvironment environment(GetParam());
    const Bytes stored = {80, 100, 90, 160, 120, 140, 130, 110};
    const Color colour{{0.8f, 0.1f, 0.3f, 1}};
    {
        PairImage image(D3DFMT_YUY2, 4);
        image.SetRow(0, stored);
        CodecPtr codec = image.Codec({3, 0, 4, 1, 0, 1});
        ExpectColours(DecodeRow(*codec), {StudioColour(130, 140, 110)});
        std::vector<Color> row = {colour};
        codec->EncodeRow(0, 0, row.data());
        codec.reset();
        EXPECT_EQ(image.Row(0), (Bytes{80, 100, 90, 160, 120, 140, 89, 110}));
    }
    {
        PairImage image(D3DFMT_R8G8_B8G8, 4);
        image.SetRow(0, {10, 20, 30, 40, 50, 60, 70, 80});
        CodecPtr codec = image.Codec({0, 0, 1, 1, 0, 1});
        ExpectColours(DecodeRow(*codec), {{{ByteUnit(20), ByteUnit(10), ByteUnit(40), 1}}});
        std::vector<Color> row = {{{ByteUnit(200), ByteUnit(100), ByteUnit(250), 1}}};
        codec->EncodeRow(0, 0, row.data());
        codec.reset();
        EXPECT_EQ(image.Row(0), (Bytes{100, 200, 30, 250, 50, 60, 70, 80}));
    }
    environment.ExpectUnchanged();
}

// An image of odd width ends in a pair whose second word lies past its last pixel but inside the row,
// which always holds whole pairs: the box that ends at the image's edge reads and writes that word and
// nothing beyond the row (the image's memory ends with its last pair). The word's pixel keeps its
// decoded colour, its pair's chroma is the box's last pixel's. Its luma comes back as it was (130)
// unless the colour step clamped that colour: in row 1 its extrapolated chroma (56, 77) takes red
// below 0, and luma 70 comes back as 83.
TEST_P(PairCodecUnder, AnOddRightEdgeAtTheImagesEdgeStaysInsideTheRowOfPairs)
{
    ScopedEnvironment environment(GetParam());
    PairImage image(D3DFMT_YUY2, 3, 2);
    image.SetRow(0, {80, 100, 90, 160, 120, 140, 130, 110});
    image.SetRow(1, {16, 128, 235, 128, 50, 60, 70, 80});
    ASSERT_EQ(image.bytes.size(), 16u);
    CodecPtr codec = image.Codec();
    ASSERT_EQ(codec->width, 3u);
    for (UINT y = 0; y < 2; ++y) {
        std::vector<Color> row = DecodeRow(*codec, y);
        std::swap(row[0], row[2]);
        codec->EncodeRow(y, 0, row.data());
    }
    codec.reset();
    EXPECT_EQ(image.Row(0), (Bytes{120, 140, 90, 110, 80, 100, 130, 160}));
    EXPECT_EQ(image.Row(1), (Bytes{69, 97, 218, 89, 16, 128, 83, 128}));
    environment.ExpectUnchanged();
}

// An empty box reads and writes nothing, even at an odd column inside a pair, and fails nothing.
TEST(PairCodec, AnEmptyBoxTouchesNothing)
{
    PairImage image(D3DFMT_YUY2, 4);
    image.SetRow(0, {80, 100, 90, 160, 120, 140, 130, 110});
    const Bytes before = image.bytes;
    CodecPtr codec = image.Codec({3, 0, 3, 1, 0, 1});
    ASSERT_NE(codec, nullptr);
    Color unused{};
    codec->DecodeRow(0, 0, &unused);
    codec->EncodeRow(0, 0, &unused);
    EXPECT_EQ(codec->rowFailure, S_OK);
    codec.reset();
    EXPECT_EQ(image.bytes, before);
}

// ---- The cached row ----------------------------------------------------------------------------

// Encoded rows reach memory when another row (or slice) is loaded, the last one when the codec is
// destroyed; until then DecodeRow of the cached row gives back the colours as they were encoded,
// unquantised, and memory keeps its old pixels.
TEST_P(PairCodecUnder, RowsReachMemoryWhenAnotherIsLoadedOrAtDestruction)
{
    ScopedEnvironment environment(GetParam());
    PairImage image(D3DFMT_R8G8_B8G8, 2, 2, 2);
    const Bytes old = {1, 2, 3, 4};
    for (UINT z = 0; z < 2; ++z)
        for (UINT y = 0; y < 2; ++y) image.SetRow(y, old, z);
    CodecPtr codec = image.Codec();
    std::vector<Color> first = {{{0.1f, 0.2f, 0.3f, 0.4f}}, {{0.5f, 0.6f, 0.7f, 0.8f}}};
    const std::vector<Color> given = first;
    codec->EncodeRow(0, 0, first.data());
    EXPECT_EQ(image.Row(0), old);
    ExpectColours(DecodeRow(*codec, 0), given);
    EXPECT_EQ(image.Row(0), old);

    std::vector<Color> second(2, Color{{1, 1, 1, 1}});
    codec->EncodeRow(1, 0, second.data());
    // 0.2 × 255 = 51, 0.1 × 255 = 25.5 → 26, 0.6 × 255 = 153, 0.3 × 255 = 76.5 → 77.
    EXPECT_EQ(image.Row(0), (Bytes{51, 26, 153, 77}));
    EXPECT_EQ(image.Row(1), old) << "row 1 waits";
    codec->EncodeRow(1, 1, second.data());
    EXPECT_EQ(image.Row(1), (Bytes{255, 255, 255, 255}));
    EXPECT_EQ(image.Row(1, 1), old) << "slice 1 waits";
    EXPECT_EQ(image.Row(0, 1), old);
    codec.reset();
    EXPECT_EQ(image.Row(1, 1), (Bytes{255, 255, 255, 255}));
    EXPECT_EQ(image.Row(0, 1), old);
    environment.ExpectUnchanged();
}

// A row is decoded from memory once: later DecodeRow calls of the cached row read the cache, and an
// EncodeRow that writes only part of it keeps the rest as decoded.
TEST(PairCodec, ARowIsReadOnceWhileItIsCached)
{
    PairImage image(D3DFMT_G8R8_G8B8, 4);
    image.SetRow(0, {10, 20, 30, 40, 50, 60, 70, 80});
    CodecPtr codec = image.Codec({1, 0, 4, 1, 0, 1});
    const std::vector<Color> decoded = DecodeRow(*codec);
    image.SetRow(0, {0, 0, 0, 0, 0, 0, 0, 0});
    ExpectColours(DecodeRow(*codec), decoded);
    std::vector<Color> row = decoded;
    codec->EncodeRow(0, 0, row.data());
    codec.reset();
    EXPECT_EQ(image.Row(0), (Bytes{10, 20, 30, 40, 50, 60, 70, 80}));
}

// ---- Around the codec: colour key, gamma, kinds ------------------------------------------------

// The key is compared with decoded colours as they are: bytes over 255, with no round trip through
// the format, so a pixel whose red, green and blue are the key's bytes turns transparent black.
TEST(PairCodec, TheColourKeyIsComparedUnquantised)
{
    PairImage image(D3DFMT_R8G8_B8G8, 4);
    image.SetRow(0, {0x20, 0x10, 0x21, 0x30, 0x20, 0x10, 0x20, 0x30});
    CodecPtr codec = image.Codec({.colorKey = 0xFF102030});
    ASSERT_NE(codec, nullptr);
    ExpectColours({codec->colorKeyColor}, {{{ByteUnit(0x10), ByteUnit(0x20), ByteUnit(0x30), 1}}});
    ExpectColours(DecodeRow(*codec), {{{0, 0, 0, 0}},
                                      {{ByteUnit(0x10), ByteUnit(0x21), ByteUnit(0x30), 1}},
                                      {{0, 0, 0, 0}},
                                      {{0, 0, 0, 0}}});
}

// Gamma decoding follows the colour step on decode; gamma encoding comes before the cache on encode,
// so the cached row holds encoded values and decodes through the tables like a row read from memory.
TEST(PairCodec, GammaWrapsTheCachedColours)
{
    PairImage image(D3DFMT_R8G8_B8G8, 2);
    image.SetRow(0, {0x80, 0x40, 0xC0, 0x20});
    CodecPtr linear = image.Codec(), encoded = image.Codec({.srgb = 1});
    std::vector<Color> expected = DecodeRow(*linear);
    GammaDecodeRow(*encoded, expected.data());
    ExpectColours(DecodeRow(*encoded), expected);

    PairImage out(D3DFMT_R8G8_B8G8, 2);
    CodecPtr source = image.Codec(), dest = out.Codec({.srgb = 1});
    ASSERT_EQ(PreparePair(*dest, *source), S_OK);
    std::vector<Color> row = {{{0.25f, 0.5f, 0.75f, 1}}, {{0.25f, 0.0f, 0.75f, 1}}};
    std::vector<Color> copy = row;
    const Color* gamma = GammaEncodeRow(*dest, copy.data());
    std::vector<Color> cached = {gamma[0], gamma[1]};
    GammaDecodeRow(*dest, cached.data());
    dest->EncodeRow(0, 0, row.data());
    ExpectColours(DecodeRow(*dest), cached);
}

// ---- Failures and boxes refused ----------------------------------------------------------------

// Without its cache the codec is still made; every row then writes nothing, not even to the row it is
// given, and records E_OUTOFMEMORY, and destruction writes nothing.
TEST(PairCodec, WithoutItsCacheEveryRowFailsAndWritesNothing)
{
    for (const Options& options : {Options{}, Options{.diffuse = 1, .colorKey = 0xFF000000}}) {
        PairImage image(D3DFMT_YUY2, 6, 2);
        image.bytes = RandomBytes(image.bytes.size());
        const Bytes before = image.bytes;
        platform::ResetPlatform();
        // The object, then the diffusion row when asked for, then the cache.
        platform::FailAt(platform::Call::Allocate, options.diffuse ? 3 : 2);
        CodecPtr codec = image.Codec(options);
        platform::ResetPlatform();
        ASSERT_NE(codec, nullptr);
        const Color sentinel{{-7, -7, -7, -7}};
        std::vector<Color> row(6, sentinel);
        codec->DecodeRow(0, 0, row.data());
        for (const Color& color : row) EXPECT_TRUE(SameBits(color, sentinel));
        EXPECT_EQ(codec->rowFailure, E_OUTOFMEMORY);
        codec->EncodeRow(1, 0, row.data());
        codec->DecodeRow(1, 0, row.data());
        EXPECT_EQ(codec->rowFailure, E_OUTOFMEMORY);
        codec.reset();
        EXPECT_EQ(image.bytes, before);
    }
}

// Each allocation of a conversion from and to a pair format failed in turn: the codecs' objects give
// no codec (E_FAIL), and a cache makes every row fail, so that the same-size conversion runs out of
// memory and so does the conversion (the codec's failure stays, so ResampleNone after it stops at
// once). Without its row the same-size conversion passes the job on, and ResampleNone converts the
// block. The destination is written only by a conversion that succeeds: a source row that could not
// be decoded is not encoded.
TEST(PairCodec, EachAllocationFailureOfAConversionHasItsResult)
{
    const struct {
        DWORD from, to;
        // By allocation: the destination, the source (each with a cache if a pair), the row.
        std::vector<HRESULT> results;
    } cases[] = {
        {D3DFMT_A8R8G8B8, D3DFMT_YUY2, {E_FAIL, E_OUTOFMEMORY, E_FAIL, S_OK}},
        {D3DFMT_UYVY, D3DFMT_A8R8G8B8, {E_FAIL, E_FAIL, E_OUTOFMEMORY, S_OK}},
        {D3DFMT_R8G8_B8G8, D3DFMT_G8R8_G8B8, {E_FAIL, E_OUTOFMEMORY, E_FAIL, E_OUTOFMEMORY, S_OK}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(FormatName(c.from)) + " to " + FormatName(c.to));
        const unsigned allocations = static_cast<unsigned>(c.results.size());
        for (unsigned nth = 1; nth <= allocations + 1; ++nth) {
            Image fromPixels(D3DFMT_A8R8G8B8, 6, 2), toPixels(D3DFMT_A8R8G8B8, 6, 2);
            PairImage fromPairs(c.from, 6, 2), toPairs(c.to, 6, 2);
            fromPixels.bytes = RandomBytes(fromPixels.bytes.size());
            fromPairs.bytes = RandomBytes(fromPairs.bytes.size());
            std::fill(toPixels.bytes.begin(), toPixels.bytes.end(), BYTE{0x5A});
            std::fill(toPairs.bytes.begin(), toPairs.bytes.end(), BYTE{0x5A});
            ConversionRegion source = c.from == D3DFMT_A8R8G8B8 ? fromPixels.Region() : fromPairs.Region();
            ConversionRegion dest = c.to == D3DFMT_A8R8G8B8 ? toPixels.Region() : toPairs.Region();
            platform::ResetPlatform();
            platform::FailAt(platform::Call::Allocate, nth);
            PixelConverter converter;
            const HRESULT result = ConvertRegion(converter, dest, source, ConversionFlags::FilterNone);
            const unsigned calls = platform::CallCount(platform::Call::Allocate);
            platform::ResetPlatform();
            const HRESULT expected = nth <= allocations ? c.results[nth - 1] : S_OK;
            EXPECT_EQ(result, expected) << "allocation " << nth;
            if (nth > allocations) {
                EXPECT_EQ(calls, allocations);
            }
            const Bytes& written = c.to == D3DFMT_A8R8G8B8 ? toPixels.bytes : toPairs.bytes;
            if (FAILED(expected)) {
                EXPECT_EQ(written, Bytes(written.size(), 0x5A)) << "allocation " << nth;
            }
        }
    }
}

// Boxes whose pair span cannot be formed or addressed get no codec; a cache whose size does not fit
// the address space is not allocated and the codec's rows fail. Nothing is read or written.
TEST(PairCodec, BoxesWhoseSpanWouldWrapAreRefused)
{
    PairImage image(D3DFMT_YUY2, 4);
    const auto codecFor = [&image](const PixelBox& box) { return image.Codec(box); };
    EXPECT_EQ(codecFor({0xFFFFFFFD, 0, 0xFFFFFFFF, 1, 0, 1}), nullptr) << "the right edge rounds up past 2^32";
    EXPECT_EQ(codecFor({3, 0, 1, 1, 0, 1}), nullptr) << "inside out";
    if (sizeof(void*) == 8) {
        EXPECT_NE(codecFor({0xFFFFFFFC, 0, 0xFFFFFFFE, 1, 0, 1}), nullptr) << "the last whole pair is addressable";
    } else {
        EXPECT_EQ(codecFor({0xFFFFFFFC, 0, 0xFFFFFFFE, 1, 0, 1}), nullptr) << "2 bytes a pixel pass 4 GiB";
        EXPECT_EQ(codecFor({0, 0, 0x80000000u, 1, 0, 1}), nullptr);
        EXPECT_EQ(codecFor({0x7FFFFFFFu, 0, 0x7FFFFFFFu, 1, 0, 1}), nullptr) << "an empty box whose pair ends at 2^31";
        // 2^28 colours are 4 GiB: the cache is refused, not allocated at a wrapped size.
        CodecPtr codec = codecFor({0, 0, 0x10000000u, 1, 0, 1});
        ASSERT_NE(codec, nullptr);
        Color unused{};
        codec->EncodeRow(0, 0, &unused);
        EXPECT_EQ(codec->rowFailure, E_OUTOFMEMORY);
    }
}

// ---- Whole conversions -------------------------------------------------------------------------

// Converts `from` into `to` (whole images) with no dithering; both sides any format.
template <class From, class To>
HRESULT Convert(From& from, To& to, DWORD flags = ConversionFlags::FilterNone)
{
    ConversionRegion source = from.Region(), dest = to.Region();
    PixelConverter converter;
    return ConvertRegion(converter, dest, source, flags);
}

// A8R8G8B8 through YUY2 and back, at an odd width, and the benchmark's YUY2 to R8G8B8 over rows that
// cross the codec's chunks of pixels with a tail of one pair: pinned bytes, the same on both builds
// (the native one computes colours four lanes at a time) and under every environment.
TEST_P(PairCodecUnder, ConversionsGiveThePinnedBytes)
{
    ScopedEnvironment environment(GetParam());
    {
        Image original(D3DFMT_A8R8G8B8, 9, 3), back(D3DFMT_A8R8G8B8, 9, 3);
        original.bytes = RandomBytes(original.bytes.size());
        for (std::size_t i = 3; i < original.bytes.size(); i += 4) original.bytes[i] = 0xFF;
        PairImage pairs(D3DFMT_YUY2, 9, 3);
        ASSERT_EQ(Convert(original, pairs), S_OK);
        EXPECT_EQ(Fnv1a(pairs.bytes), 0x6A994066C2B3DB6Bu) << std::hex << Fnv1a(pairs.bytes);
        ASSERT_EQ(Convert(pairs, back), S_OK);
        EXPECT_EQ(Fnv1a(back.bytes), 0x74F7B190A308C8E5u) << std::hex << Fnv1a(back.bytes);
    }
    const struct {
        DWORD format;
        std::uint64_t hash;
    } toR8G8B8[] = {
        {D3DFMT_YUY2, 0x48B57182E226F32Du},
        {D3DFMT_UYVY, 0x504E5DA9C4A5DF9Du},
        {D3DFMT_R8G8_B8G8, 0xC7A8F0608DF26FFAu},
        {D3DFMT_G8R8_G8B8, 0x0F352F38E0625F6Cu},
    };
    for (const auto& c : toR8G8B8) {
        SCOPED_TRACE(FormatName(c.format));
        PairImage pairs(c.format, 149, 5);
        pairs.bytes = RandomBytes(pairs.bytes.size());
        Image rgb(D3DFMT_R8G8B8, 149, 5);
        ASSERT_EQ(Convert(pairs, rgb), S_OK);
        EXPECT_EQ(Fnv1a(rgb.bytes), c.hash) << std::hex << Fnv1a(rgb.bytes);
    }
    environment.ExpectUnchanged();
}

INSTANTIATE_TEST_SUITE_P(Environments, PairCodecUnder, testing::ValuesIn(kEnvironments), EnvironmentTestName);

}  // namespace
}  // namespace codec_test
