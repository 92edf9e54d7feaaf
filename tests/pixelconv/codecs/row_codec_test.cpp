// The per-pixel codecs: every format's round trip, the quantiser's worked cases, error diffusion,
// palettes, CxV8U8, colour keys, construction and the factory, each under every floating-point
// environment a host may leave set. The same tables run on the native and the 32-bit build.
#include <array>
#include <cmath>
#include <optional>

#include "pixelconv/codec_fixture.h"
#include "platform/testing.h"
#include "runtime/testing.h"

namespace codec_test {
namespace {

using namespace pixelconv;

constexpr float kNaN = __builtin_nanf("");

// Codes of n-bit unsigned and signed fields as decoded colour.
float U(std::int64_t code, int bits) { return Unit(code, (1u << bits) - 1); }
float S(std::int64_t code, int bits) { return Unit(code, (1u << (bits - 1)) - 1); }
float Bits(std::uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// One stored pixel (ignored bits set where the format has them), what it decodes to, the pixel
// its colour encodes back to with flat thresholds, and what that pixel decodes to when it differs.
struct RoundTrip {
    DWORD format;
    std::uint64_t stored;
    Color decoded;
    std::uint64_t encoded;
    std::optional<Color> redecoded = std::nullopt;
};

const RoundTrip kRoundTrips[] = {
    {D3DFMT_R8G8B8, 0xFF8001, {{U(255, 8), U(128, 8), U(1, 8), 1}}, 0xFF8001},
    {D3DFMT_A8R8G8B8, 0x80FF4001, {{U(255, 8), U(64, 8), U(1, 8), U(128, 8)}}, 0x80FF4001},
    {D3DFMT_X8R8G8B8, 0xAB123456, {{U(0x12, 8), U(0x34, 8), U(0x56, 8), 1}}, 0x00123456},
    {D3DFMT_R5G6B5, 0x8410, {{U(16, 5), U(32, 6), U(16, 5), 1}}, 0x8410},
    {D3DFMT_R5G6B5, 0x07E0, {{0, 1, 0, 1}}, 0x07E0},
    {D3DFMT_X1R5G5B5, 0xFC1F, {{1, 0, 1, 1}}, 0x7C1F},
    {D3DFMT_A1R5G5B5, 0x9554, {{U(5, 5), U(10, 5), U(20, 5), 1}}, 0x9554},
    {D3DFMT_A4R4G4B4, 0x7A3C, {{U(10, 4), U(3, 4), U(12, 4), U(7, 4)}}, 0x7A3C},
    {D3DFMT_R3G3B2, 0xB6, {{U(5, 3), U(5, 3), U(2, 2), 1}}, 0xB6},
    {D3DFMT_A8, 0x7F, {{0, 0, 0, U(127, 8)}}, 0x7F},
    {D3DFMT_A8R3G3B2, 0x40E3, {{1, 0, 1, U(64, 8)}}, 0x40E3},
    {D3DFMT_X4R4G4B4, 0xF123, {{U(1, 4), U(2, 4), U(3, 4), 1}}, 0x0123},
    {D3DFMT_A2B10G10R10, 0xBFF55401, {{U(1, 10), U(0x155, 10), 1, U(2, 2)}}, 0xBFF55401},
    {D3DFMT_A8B8G8R8, 0x80FF4001, {{U(1, 8), U(64, 8), 1, U(128, 8)}}, 0x80FF4001},
    {D3DFMT_X8B8G8R8, 0xAB123456, {{U(0x56, 8), U(0x34, 8), U(0x12, 8), 1}}, 0x00123456},
    {D3DFMT_G16R16, 0xFFFF0001, {{U(1, 16), 1, 1, 1}}, 0xFFFF0001},
    {D3DFMT_A2R10G10B10, 0x600FFC00, {{U(0x200, 10), 1, 0, U(1, 2)}}, 0x600FFC00},
    {D3DFMT_A16B16G16R16, 0x1234FFFF80000001, {{U(1, 16), U(0x8000, 16), 1, U(0x1234, 16)}}, 0x1234FFFF80000001},
    {D3DFMT_L8, 0x80, {{U(128, 8), U(128, 8), U(128, 8), 1}}, 0x80},
    {D3DFMT_L8, 0xFF, {{1, 1, 1, 1}}, 0xFF},
    {D3DFMT_A8L8, 0xC040, {{U(64, 8), U(64, 8), U(64, 8), U(192, 8)}}, 0xC040},
    {D3DFMT_A4L4, 0xA5, {{U(5, 4), U(5, 4), U(5, 4), U(10, 4)}}, 0xA5},
    {D3DFMT_L16, 0x1234, {{U(0x1234, 16), U(0x1234, 16), U(0x1234, 16), 1}}, 0x1234},
    {D3DFMT_D16_LOCKABLE, 0x8001, {{U(0x8001, 16), U(0x8001, 16), U(0x8001, 16), 1}}, 0x8001},
    {kFormatA16L16, 0xFFFF8000, {{U(0x8000, 16), U(0x8000, 16), U(0x8000, 16), 1}}, 0xFFFF8000},
    {kFormatR16G16B16, 0xFFFF80000001, {{1, U(0x8000, 16), U(1, 16), 1}}, 0xFFFF80000001},
    // −127 and −128 both read as −1, which quantises to −126: −127 + 0.5 truncated toward zero.
    {D3DFMT_V8U8, 0x7F81, {{-1, 1, 1, 1}}, 0x7F82, {{{S(-126, 8), 1, 1, 1}}}},
    {D3DFMT_V8U8, 0x8080, {{-1, -1, 1, 1}}, 0x8282, {{{S(-126, 8), S(-126, 8), 1, 1}}}},
    {D3DFMT_L6V5U5, 0xFDF0, {{-1, 1, 1, 1}}, 0xFDF2, {{{S(-14, 5), 1, 1, 1}}}},
    {D3DFMT_L6V5U5, 0x8421, {{S(1, 5), S(1, 5), 1, U(33, 6)}}, 0x8421},
    {D3DFMT_X8L8V8U8, 0xFF80017F, {{1, S(1, 8), 1, U(128, 8)}}, 0x0080017F},
    // −1/127 × 127 + 0.5 truncates to 0.
    {D3DFMT_Q8W8V8U8, 0x7F01FF80, {{-1, S(-1, 8), S(1, 8), 1}}, 0x7F010082, {{{S(-126, 8), 0, S(1, 8), 1}}}},
    {D3DFMT_V16U16, 0x7FFF8001, {{-1, 1, 1, 1}}, 0x7FFF8002, {{{S(-32766, 16), 1, 1, 1}}}},
    {D3DFMT_V16U16, 0x00020003, {{S(3, 16), S(2, 16), 1, 1}}, 0x00020003},
    {D3DFMT_A2W10V10U10, 0xDFF80001, {{S(1, 10), -1, 1, U(3, 2)}}, 0xDFF80801, {{{S(1, 10), S(-510, 10), 1, 1}}}},
    {D3DFMT_Q16W16V16U16, 0x40007FFF00018000, {{-1, S(1, 16), 1, S(0x4000, 16)}}, 0x40007FFF00018002,
     {{{S(-32766, 16), S(1, 16), 1, S(0x4000, 16)}}}},
    {D3DFMT_CxV8U8, 0x0000, {{0, 0, 1, 1}}, 0x0000},
    {D3DFMT_CxV8U8, 0x007F, {{1, 0, 0, 1}}, 0x007F},
    {D3DFMT_R16F, 0xC000, {{-2, 1, 1, 1}}, 0xC000},
    {D3DFMT_G16R16F, 0xBC003555, {{Bits(0x3EAAA000), -1, 1, 1}}, 0xBC003555},
    {D3DFMT_A16B16G16R16F, 0x3C00800000017BFF, {{65504, 0x1p-24f, -0.0f, 1}}, 0x3C00800000017BFF},
    {D3DFMT_R32F, 0x40490FDB, {{Bits(0x40490FDB), 1, 1, 1}}, 0x40490FDB},
    {D3DFMT_D32F_LOCKABLE, 0x00000001, {{0x1p-149f, 1, 1, 1}}, 0x00000001},
    {D3DFMT_G32R32F, 0xBF8000003F800000, {{1, -1, 1, 1}}, 0xBF8000003F800000},
};

std::string FormatName(DWORD format)
{
    char name[16];
    std::snprintf(name, sizeof name, "0x%X", format);
    return name;
}

class CodecsUnder : public testing::TestWithParam<Environment> {};

TEST_P(CodecsUnder, EveryFormatRoundTripsItsRepresentativePixels)
{
    ScopedEnvironment environment(GetParam());
    for (const RoundTrip& c : kRoundTrips) {
        SCOPED_TRACE(FormatName(c.format) + " stored " + std::to_string(c.stored));
        Image image(c.format, 1);
        image.SetPixel(0, c.stored);
        CodecPtr codec = image.Codec();
        ASSERT_NE(codec, nullptr);
        Color row[1];
        codec->DecodeRow(0, 0, row);
        EXPECT_TRUE(SameBits(row[0], c.decoded)) << Show(row[0]) << " expected " << Show(c.decoded);
        codec->EncodeRow(0, 0, row);
        EXPECT_EQ(image.Pixel(0), c.encoded) << std::hex << image.Pixel(0);
        codec->DecodeRow(0, 0, row);
        const Color& again = c.redecoded.value_or(c.decoded);
        EXPECT_TRUE(SameBits(row[0], again)) << Show(row[0]) << " expected " << Show(again);
    }
    environment.ExpectUnchanged();
}

// A 32-bit float pixel reads back bit for bit, signalling NaN included.
TEST_P(CodecsUnder, FloatPixelsCopyBitForBit)
{
    ScopedEnvironment environment(GetParam());
    Image image(D3DFMT_A32B32G32R32F, 1);
    const std::uint32_t bits[4] = {0x7F800001, 0x00000001, 0x80000000, 0xFF800000};
    std::memcpy(image.bytes.data(), bits, sizeof bits);
    CodecPtr codec = image.Codec();
    Color row[1];
    codec->DecodeRow(0, 0, row);
    EXPECT_EQ(std::memcmp(row, bits, sizeof bits), 0);
    std::fill(image.bytes.begin(), image.bytes.end(), 0);
    codec->EncodeRow(0, 0, row);
    EXPECT_EQ(std::memcmp(image.bytes.data(), bits, sizeof bits), 0);
    environment.ExpectUnchanged();
}

// Encodes one row of `values` in one channel of a one-field format and returns the codes.
std::vector<std::uint64_t> EncodeValues(DWORD format, UINT channel, const std::vector<float>& values, const Options& options = {},
                                        UINT row = 0, UINT slice = 0)
{
    Image image(format, static_cast<UINT>(values.size()), row + 1, slice + 1);
    CodecPtr codec = image.Codec(options);
    std::vector<Color> colors(values.size(), Color{{0, 0, 0, 0}});
    for (std::size_t x = 0; x < values.size(); ++x) colors[x].channel[channel] = values[x];
    codec->EncodeRow(row, slice, colors.data());
    std::vector<std::uint64_t> codes;
    for (UINT x = 0; x < values.size(); ++x) codes.push_back(image.Pixel(x, row, slice));
    return codes;
}

using Codes = std::vector<std::uint64_t>;

TEST_P(CodecsUnder, FlatThresholdsRoundHalfUpAndClamp)
{
    ScopedEnvironment environment(GetParam());
    EXPECT_EQ(EncodeValues(D3DFMT_A8, kAlpha, {0.5f, 1.0f, 1.5f, -0.2f, kNaN, -0.0f}), (Codes{128, 255, 255, 0, 255, 0}));
    EXPECT_EQ(EncodeValues(D3DFMT_A1R5G5B5, kAlpha, {0.49f, 0.5f}), (Codes{0, 0x8000}));
    // Signed fields clamp to [−M, M] and keep their low bits.
    EXPECT_EQ(EncodeValues(D3DFMT_V8U8, kRed, {-1.0f, 1.0f, -3.0f, 3.0f, 0.0f}), (Codes{0x82, 0x7F, 0x81, 0x7F, 0x00}));
    environment.ExpectUnchanged();
}

// 100.5 / 255 lands between two codes: the threshold decides. On odd rows the i-th pixel processed
// from the right takes column (slice & 3) + (i & 3), so the last pixel takes column slice & 3.
TEST_P(CodecsUnder, OrderedThresholdsFollowTheRowAndTheSlice)
{
    ScopedEnvironment environment(GetParam());
    const std::vector<float> between(6, 100.5f / 255);
    const Options dither{.dither = 1};
    // Row 0: 0.96875, 0.46875, 0.84375, 0.34375 from the left.
    EXPECT_EQ(EncodeValues(D3DFMT_A8, kAlpha, between, dither, 0, 0), (Codes{101, 100, 101, 100, 101, 100}));
    // Row 1: 0.21875, 0.71875, 0.09375, 0.59375 from the right.
    EXPECT_EQ(EncodeValues(D3DFMT_A8, kAlpha, between, dither, 1, 0), (Codes{101, 100, 101, 100, 101, 100}));
    EXPECT_EQ(EncodeValues(D3DFMT_A8, kAlpha, between, dither, 1, 1), (Codes{100, 101, 100, 101, 100, 101}));
    EXPECT_EQ(EncodeValues(D3DFMT_A8, kAlpha, std::vector<float>(5, 100.5f / 255), dither, 1, 2),
              (Codes{100, 101, 100, 101, 100}));
    // Row 3, slice 1: 0.53125, 0.15625, 0.65625, 0.03125 from the right.
    EXPECT_EQ(EncodeValues(D3DFMT_A8, kAlpha, std::vector<float>(5, 100.5f / 255), dither, 3, 1),
              (Codes{101, 100, 101, 100, 101}));
    environment.ExpectUnchanged();
}

// Encodes `rows` rows of one colour into R5G6B5 through one codec and returns every pixel.
std::vector<Codes> EncodeR5G6B5Rows(UINT width, const std::vector<Color>& rows, const Options& options)
{
    Image image(D3DFMT_R5G6B5, width, static_cast<UINT>(rows.size()));
    CodecPtr codec = image.Codec(options);
    std::vector<Codes> result;
    for (UINT y = 0; y < rows.size(); ++y) {
        std::vector<Color> colors(width, rows[y]);
        codec->EncodeRow(y, 0, colors.data());
        Codes codes;
        for (UINT x = 0; x < width; ++x) codes.push_back(image.Pixel(x, y));
        result.push_back(codes);
    }
    return result;
}

// Mid-grey has no nearest code: the errors make a checkerboard of 15 and 16 (31 and 32 in green),
// and the second row depends on what the first left behind.
TEST_P(CodecsUnder, DiffusionCarriesErrorsAcrossPixelsAndRows)
{
    ScopedEnvironment environment(GetParam());
    const Color grey{{0.5f, 0.5f, 0.5f, 1}}, black{{0, 0, 0, 1}};
    const Options diffuse{.diffuse = 1};
    EXPECT_EQ(EncodeR5G6B5Rows(5, {grey, grey}, diffuse),
              (std::vector<Codes>{{0x8410, 0x7BEF, 0x8410, 0x7BEF, 0x8410}, {0x7BEF, 0x8410, 0x7BEF, 0x8410, 0x7BEF}}));
    EXPECT_EQ(EncodeR5G6B5Rows(5, {black, grey}, diffuse)[1], (Codes{0x8410, 0x7BEF, 0x8410, 0x7BEF, 0x8410}));
    // Shares of 3/16, 5/16, 1/16 below and 7/16 ahead, alone and with the ordered thresholds.
    const Color colour{{0.3f, 0.6f, 0.85f, 1}};
    EXPECT_EQ(EncodeR5G6B5Rows(7, {colour, colour, colour}, diffuse),
              (std::vector<Codes>{{0x4CDA, 0x4CDB, 0x4CDA, 0x54DA, 0x4CDB, 0x4CDA, 0x4CDA},
                                  {0x54DA, 0x4CDA, 0x54BB, 0x4CDA, 0x4CDA, 0x54BB, 0x4CDA},
                                  {0x4CDA, 0x4CDB, 0x4CDA, 0x4CDA, 0x54BB, 0x4CDA, 0x4CDA}}));
    EXPECT_EQ(EncodeR5G6B5Rows(7, {colour, colour, colour}, {.dither = 1, .diffuse = 1}),
              (std::vector<Codes>{{0x54DB, 0x4CDA, 0x54DB, 0x4CDA, 0x54DB, 0x4CDA, 0x54DB},
                                  {0x4CBA, 0x4CDA, 0x4CBA, 0x4CDB, 0x4CB9, 0x4CDB, 0x4CBA},
                                  {0x54DB, 0x4CDA, 0x54DB, 0x4CDA, 0x54DB, 0x4CDA, 0x54DB}}));
    environment.ExpectUnchanged();
}

// The quantiser with diffusion as its steps read, each in double precision and rounded to single
// where they say: serpentine rows, carried error added, v = (value + carry) × M, q = v + t
// truncated, e = (v − q) × r (0 when not a number), 3/16, 5/16, 1/16 of it below and 7/16 ahead,
// q clamped to [low, M] and packed. Fields as (channel, shift, bits).
struct ReferenceField {
    UINT channel, shift, bits;
};
std::vector<Codes> ReferenceDiffusion(const std::vector<std::vector<Color>>& rows, const std::vector<ReferenceField>& fields,
                                      bool isSigned, bool dither)
{
    const runtime::FloatEnvironmentGuard environment;
    const UINT width = static_cast<UINT>(rows[0].size());
    const ThresholdTable& table = dither ? OrderedThresholds : FlatThresholds;
    std::vector<Color> below(width + 2);
    std::vector<Codes> result;
    for (UINT y = 0; y < rows.size(); ++y) {
        std::vector<Color> colors = rows[y];
        for (UINT x = 0; x < width; ++x)
            for (const ReferenceField& f : fields)
                colors[x].channel[f.channel] = runtime::RoundToSingle(static_cast<double>(colors[x].channel[f.channel]) + below[x + 1].channel[f.channel]);
        std::fill(below.begin(), below.end(), Color{});
        const int direction = y % 2 == 0 ? 1 : -1;
        float carry[4] = {};
        Codes codes(width);
        for (UINT i = 0; i < width; ++i) {
            const UINT x = direction > 0 ? i : width - 1 - i;
            const float t = table.rows[y & 3][i & 3];
            std::uint64_t pixel = 0;
            for (const ReferenceField& f : fields) {
                const UINT c = f.channel;
                const double maximum = isSigned ? (1u << (f.bits - 1)) - 1 : (1u << f.bits) - 1;
                const double v = runtime::RoundToSingle((static_cast<double>(colors[x].channel[c]) + carry[c]) * maximum);
                const double q = std::trunc(static_cast<double>(runtime::RoundToSingle(v + t)));
                double e = (v - q) * static_cast<double>(static_cast<float>(1.0 / maximum));
                if (std::isnan(e)) e = 0;
                for (const auto& [at, share] : {std::pair{x + 1 - direction, 3.0}, {x + 1, 5.0}, {x + 1 + direction, 1.0}})
                    below[at].channel[c] = runtime::RoundToSingle(below[at].channel[c] + share / 16 * e);
                carry[c] = runtime::RoundToSingle(7.0 / 16 * e);
                const double low = isSigned ? -maximum : 0;
                const auto code = static_cast<std::int64_t>(low <= q && q < maximum ? q : q < low ? low : maximum);
                pixel |= (static_cast<std::uint64_t>(code) & ((1u << f.bits) - 1)) << f.shift;
            }
            codes[x] = pixel;
        }
        result.push_back(codes);
    }
    return result;
}

// Colours of every kind, not just [0, 1]: tiny and huge magnitudes, negatives, values just off a
// level, NaN and infinity, over rows of unsigned and signed formats, with and without ordered
// thresholds: the encoder gives the reference's codes, whatever order of operations it uses.
TEST_P(CodecsUnder, DiffusionGivesTheCodesOfItsStepsAsTheyRead)
{
    ScopedEnvironment environment(GetParam());
    std::uint32_t state = 99;
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    auto value = [&]() -> float {
        switch (next() % 8) {
        case 0: return Bits((next() % 254 + 1) << 23 | (next() & 0x7FFFFF));                                // any magnitude
        case 1: return -static_cast<float>(next() % 1000) / 997;                                            // negative
        case 2: return static_cast<float>(next() % 64) / 63 + Bits(((next() % 40 + 60) << 23) | (next() & 0x7FFFFF));  // just off a level
        case 3: return next() % 2 == 0 ? kNaN : (next() % 2 == 0 ? INFINITY : -INFINITY);
        case 4: return Bits(next() & 0x7FFFFF);                                                              // subnormal
        default: return static_cast<float>(next() % 100000) / 99991;                                         // [0, 1]
        }
    };
    struct Case {
        DWORD format;
        std::vector<ReferenceField> fields;
        bool isSigned;
    } cases[] = {
        {D3DFMT_R5G6B5, {{kBlue, 0, 5}, {kGreen, 5, 6}, {kRed, 11, 5}}, false},
        {D3DFMT_A8R8G8B8, {{kBlue, 0, 8}, {kGreen, 8, 8}, {kRed, 16, 8}, {kAlpha, 24, 8}}, false},
        {D3DFMT_A2B10G10R10, {{kRed, 0, 10}, {kGreen, 10, 10}, {kBlue, 20, 10}, {kAlpha, 30, 2}}, false},
        {D3DFMT_V8U8, {{kRed, 0, 8}, {kGreen, 8, 8}}, true},
        {D3DFMT_G16R16, {{kRed, 0, 16}, {kGreen, 16, 16}}, false},
    };
    for (const Case& c : cases)
        for (bool dither : {false, true}) {
            SCOPED_TRACE(testing::Message() << std::hex << c.format << (dither ? " dithered" : ""));
            constexpr UINT kWidth = 37, kHeight = 4;
            std::vector<std::vector<Color>> rows(kHeight, std::vector<Color>(kWidth));
            for (auto& row : rows)
                for (Color& colour : row)
                    for (float& channel : colour.channel) channel = value();
            Image image(c.format, kWidth, kHeight);
            CodecPtr codec = image.Codec({.dither = dither ? 1u : 0u, .diffuse = 1});
            std::vector<Codes> encoded;
            for (UINT y = 0; y < kHeight; ++y) {
                std::vector<Color> colors = rows[y];
                codec->EncodeRow(y, 0, colors.data());
                Codes codes;
                for (UINT x = 0; x < kWidth; ++x) codes.push_back(image.Pixel(x, y));
                encoded.push_back(codes);
            }
            EXPECT_EQ(encoded, ReferenceDiffusion(rows, c.fields, c.isSigned, dither));
        }
    environment.ExpectUnchanged();
}

// A value that is not finite quantises (NaN to the maximum) but carries no error to its
// neighbours, which keep their own codes.
TEST_P(CodecsUnder, DiffusionCarriesNothingFromValuesThatAreNotFinite)
{
    ScopedEnvironment environment(GetParam());
    const Options diffuse{.diffuse = 1};
    EXPECT_EQ(EncodeValues(D3DFMT_A8, kAlpha, {0.25f, kNaN, 0.25f, INFINITY, 0.25f, 3.4e38f, 0.25f}, diffuse),
              (Codes{64, 255, 64, 255, 64, 255, 64}));
    environment.ExpectUnchanged();
}

// The luminance formats quantise 0.2125 red + 0.7154 green + 0.0721 blue and leave it in red.
TEST_P(CodecsUnder, LuminanceEncodersWeighTheChannels)
{
    ScopedEnvironment environment(GetParam());
    Image image(D3DFMT_A8L8, 3);
    CodecPtr codec = image.Codec();
    Color row[3] = {{{1, 0, 0, 1}}, {{0, 1, 0, 0.5f}}, {{0, 0, 1, 0}}};
    codec->EncodeRow(0, 0, row);
    EXPECT_EQ(image.Pixel(0), 0xFF36u);  // 0.2125 × 255 = 54.19
    EXPECT_EQ(image.Pixel(1), 0x80B6u);  // 0.7154 × 255 = 182.43
    EXPECT_EQ(image.Pixel(2), 0x0012u);  // 0.0721 × 255 = 18.39
    EXPECT_EQ(row[1].channel[kRed], 0.7154f);
    environment.ExpectUnchanged();
}

TEST_P(CodecsUnder, CxV8U8DerivesBlueAndEncodesTheNormalisedVector)
{
    ScopedEnvironment environment(GetParam());
    Image image(D3DFMT_CxV8U8, 4);
    image.SetPixel(0, 0x0000);
    image.SetPixel(1, 0x007F);
    image.SetPixel(2, 0x0081);  // U = −127
    image.SetPixel(3, 0x4000);  // V = 64
    CodecPtr codec = image.Codec();
    Color row[4];
    codec->DecodeRow(0, 0, row);
    EXPECT_EQ(row[0].channel[kBlue], 1.0f);
    EXPECT_EQ(row[1].channel[kBlue], 0.0f);
    EXPECT_EQ(row[2].channel[kBlue], 0.0f);
    const double v = S(64, 8);
    EXPECT_EQ(row[3].channel[kBlue], static_cast<float>(std::sqrt(1 - v * v)));
    // (3, 4, 0) normalises to (0.6, 0.8, 0): U = 76.2 + 0.5, V = 101.6 + 0.5.
    Color vectors[4] = {{{3, 4, 0, 1}}, {{0, 0, 5, 1}}, {{-2, 0, 0, 1}}, {{0, 0, 0, 1}}};
    codec->EncodeRow(0, 0, vectors);
    EXPECT_EQ(image.Pixel(0), 0x664Cu);
    EXPECT_EQ(image.Pixel(1), 0x0000u);
    EXPECT_EQ(image.Pixel(2), 0x0082u);
    EXPECT_EQ(image.Pixel(3), 0x0000u);
    environment.ExpectUnchanged();
}

INSTANTIATE_TEST_SUITE_P(Environments, CodecsUnder, testing::ValuesIn(kEnvironments), EnvironmentTestName);


// ---- Palettes ----------------------------------------------------------------------------------

// Every distance is the same, and the same single: index 0 wins.
TEST(PaletteCodecs, WithoutAPaletteEveryIndexIsOpaqueWhiteAndEncodesToZero)
{
    Image image(D3DFMT_P8, 3);
    image.bytes = {0, 7, 255};
    CodecPtr codec = image.Codec();
    Color row[3];
    codec->DecodeRow(0, 0, row);
    for (const Color& c : row) EXPECT_TRUE(SameBits(c, Color{{1, 1, 1, 1}})) << Show(c);
    Color colours[3] = {{{0, 0, 0, 0}}, {{1, 1, 1, 1}}, {{0.2f, 0.9f, 0.1f, 0.5f}}};
    codec->EncodeRow(0, 0, colours);
    EXPECT_EQ(image.bytes, (std::vector<BYTE>{0, 0, 0}));
}

TEST(PaletteCodecs, TheNearestEntryWinsAndTiesGoToTheLowerIndex)
{
    PaletteEntry palette[256];
    std::fill(std::begin(palette), std::end(palette), PaletteEntry{255, 255, 255, 0});
    palette[100] = {100, 100, 255, 255};
    palette[10] = {200, 0, 0, 255};
    palette[11] = {0, 200, 0, 255};
    palette[12] = {200, 0, 0, 255};  // the same as entry 10
    palette[13] = {0, 0, 0, 0};
    Image image(D3DFMT_P8, 5);
    CodecPtr codec = image.Codec({.palette = palette});
    const float red = Unit(200, 255);
    Color colours[5] = {{{red, 0, 0, 1}}, {{0, red, 0, 1}}, {{0, 0, 0, 0}}, {{Unit(100, 255), Unit(100, 255), 1, 1}},
                        {{red / 2, red / 2, 0, 1}}};  // as near 10 as 11
    codec->EncodeRow(0, 0, colours);
    EXPECT_EQ(image.bytes, (std::vector<BYTE>{10, 11, 13, 100, 10}));
    Color decoded[5];
    codec->DecodeRow(0, 0, decoded);
    EXPECT_TRUE(SameBits(decoded[0], Color{{red, 0, 0, 1}}));
    EXPECT_TRUE(SameBits(decoded[2], Color{{0, 0, 0, 0}}));
}

// A8P8: the index comes from red, green and blue alone; alpha is quantised from its own field.
TEST(PaletteCodecs, A8P8SearchesColourAndQuantisesAlpha)
{
    PaletteEntry palette[256] = {};
    palette[1] = {255, 0, 0, 0};
    palette[2] = {0, 0, 255, 255};
    Image image(D3DFMT_A8P8, 2);
    CodecPtr codec = image.Codec({.palette = palette});
    Color colours[2] = {{{1, 0, 0, 0.5f}}, {{0, 0, 1, 0.25f}}};
    codec->EncodeRow(0, 0, colours);
    EXPECT_EQ(image.Pixel(0), 0x8001u);
    EXPECT_EQ(image.Pixel(1), 0x4002u);
    Color decoded[2];
    codec->DecodeRow(0, 0, decoded);
    EXPECT_TRUE(SameBits(decoded[0], Color{{1, 0, 0, Unit(128, 255)}})) << Show(decoded[0]);
    EXPECT_TRUE(SameBits(decoded[1], Color{{0, 0, 1, Unit(64, 255)}})) << Show(decoded[1]);
}

// ---- Colour keys -------------------------------------------------------------------------------

TEST(ColorKeys, TheKeyTakesTheFormatsPrecisionAndAlpha)
{
    Image image(D3DFMT_R5G6B5, 2);
    const Color expected{{Unit(16, 31), Unit(32, 63), Unit(16, 31), 1}};
    EXPECT_TRUE(SameBits(image.Codec({.colorKey = 0xFF808080})->colorKeyColor, expected));
    EXPECT_TRUE(SameBits(image.Codec({.colorKey = 0x00808080})->colorKeyColor, expected));
    // Blue with alpha 0 matches the stored pure blue, which decodes with alpha 1.
    image.SetPixel(0, 0x001F);
    image.SetPixel(1, 0x001E);
    CodecPtr codec = image.Codec({.colorKey = 0x000000FF});
    Color row[2];
    codec->DecodeRow(0, 0, row);
    EXPECT_TRUE(SameBits(row[0], Color{{0, 0, 0, 0}})) << Show(row[0]);
    EXPECT_TRUE(SameBits(row[1], Color{{0, 0, Unit(30, 31), 1}})) << Show(row[1]);
}

TEST(ColorKeys, OnlyAnExactMatchInAllFourChannelsIsReplaced)
{
    Image image(D3DFMT_A8R8G8B8, 3);
    image.SetPixel(0, 0xFF000000);
    image.SetPixel(1, 0xFE000000);
    image.SetPixel(2, 0xFF000001);
    EXPECT_TRUE(SameBits(image.Codec()->colorKeyColor, Color{}));
    CodecPtr codec = image.Codec({.colorKey = 0xFF000000});
    EXPECT_TRUE(SameBits(codec->colorKeyColor, Color{{0, 0, 0, 1}}));
    Color row[3];
    codec->DecodeRow(0, 0, row);
    EXPECT_TRUE(SameBits(row[0], Color{}));
    EXPECT_TRUE(SameBits(row[1], Color{{0, 0, 0, Unit(254, 255)}}));
    EXPECT_TRUE(SameBits(row[2], Color{{0, 0, Unit(1, 255), 1}}));
}

// The key is compared with pixels as stored, before gamma decoding, so a gamma-encoded format's key
// is prepared without gamma: the pixel that holds it is replaced, the others are decoded.
TEST(ColorKeys, AGammaEncodedFormatMatchesTheKeyAsStored)
{
    Image image(D3DFMT_A8R8G8B8, 2);
    image.SetPixel(0, 0xFF808080);
    image.SetPixel(1, 0xFF808081);
    CodecPtr codec = image.Codec({.srgb = 1, .colorKey = 0xFF808080});
    EXPECT_TRUE(SameBits(codec->colorKeyColor, Color{{Unit(128, 255), Unit(128, 255), Unit(128, 255), 1}}));
    Color row[2];
    codec->DecodeRow(0, 0, row);
    EXPECT_TRUE(SameBits(row[0], Color{})) << Show(row[0]);
    EXPECT_LT(row[1].channel[kRed], 0.25f) << "gamma decoded";
}

// A signed format's key is converted to its kind first: 0x80 becomes 0.0 in V8U8.
TEST(ColorKeys, SignedFormatsConvertTheKeyToTheirKind)
{
    Image image(D3DFMT_V8U8, 1);
    CodecPtr codec = image.Codec({.colorKey = 0xFFFF0080});
    EXPECT_TRUE(SameBits(codec->colorKeyColor, Color{{1, S(-126, 8), 1, 1}})) << Show(codec->colorKeyColor);
}

// The key's round trip leaves no error behind for the first row that a diffusing codec encodes.
TEST(ColorKeys, PreparingTheKeyLeavesTheDiffusionRowAlone)
{
    const std::vector<Color> rows(2, Color{{0.3f, 0.6f, 0.85f, 1}});
    EXPECT_EQ(EncodeR5G6B5Rows(7, rows, {.diffuse = 1, .colorKey = 0xFF7F3F1F}), EncodeR5G6B5Rows(7, rows, {.diffuse = 1}));
}

// The key's round trip runs on a pixel of its own: the image keeps every byte, and the codec its
// geometry, whatever its format and however its box lies.
TEST(ColorKeys, PreparingTheKeyTouchesNoPixelAndLeavesTheCodecAsItWas)
{
    for (UINT i = 0; i < kPixelFormatCount; ++i) {
        const PixelFormatInfo& info = kPixelFormats[i];
        if (info.codecFamily != CodecPacked && info.codecFamily != CodecFloat) continue;
        SCOPED_TRACE(info.format);
        LaidOutImage image(info.format, 61, 61 * 5, 3, 3);
        const std::vector<BYTE> before = image.memory;
        const PixelBox box{2, 1, 5, 4, 1, 3};
        CodecPtr plain(CreateRowCodec(image.Region(box)));
        CodecPtr keyed(CreateRowCodec(image.Region(box, {.diffuse = 1, .colorKey = 0xFF204060})));
        ASSERT_NE(keyed, nullptr);
        EXPECT_EQ(image.memory, before);
        EXPECT_EQ(keyed->data, plain->data);
        EXPECT_TRUE(std::memcmp(&keyed->box, &plain->box, sizeof(PixelBox)) == 0);
        EXPECT_EQ(keyed->thresholds, plain->thresholds);
        EXPECT_EQ(keyed->colorKey, 0xFF204060u);
        EXPECT_EQ(keyed->sourceKind, KindNone);
        EXPECT_EQ(keyed->scratchRow, nullptr);
        EXPECT_NE(keyed->diffusionRow, nullptr);
        EXPECT_EQ((std::array{keyed->width, keyed->height, keyed->depth, keyed->rowBytes, keyed->rowPitch, keyed->slicePitch}),
                  (std::array{plain->width, plain->height, plain->depth, plain->rowBytes, plain->rowPitch, plain->slicePitch}));
    }
}

// ---- Construction and the factory --------------------------------------------------------------

TEST(RowCodecConstruction, TheBoxIsRebasedToItsFirstPixel)
{
    std::vector<BYTE> memory(4 * 10 * 6 * 3);
    ConversionRegion region{memory.data(), D3DFMT_A8R8G8B8, 40, 240, {0, 0, 10, 6, 0, 3}, {2, 1, 7, 4, 1, 3}, 0, 0, 0, 0,
                            nullptr};
    CodecPtr codec(CreateRowCodec(region));
    EXPECT_EQ(codec->data, memory.data() + 2 * 4 + 40 + 240);
    EXPECT_EQ(codec->width, 5u);
    EXPECT_EQ(codec->height, 3u);
    EXPECT_EQ(codec->depth, 2u);
    EXPECT_EQ(codec->rowBytes, 20u);
    EXPECT_EQ(codec->bytesPerPixel, 4u);
    EXPECT_TRUE(codec->pixelAddressable);
    EXPECT_EQ(codec->box.right, 5u);
    EXPECT_EQ(codec->box.back, 2u);
    EXPECT_EQ(codec->thresholds, &FlatThresholds);
    EXPECT_EQ(codec->diffusionRow, nullptr);
    region.dither = region.diffuse = 1;
    codec.reset(CreateRowCodec(region));
    EXPECT_EQ(codec->thresholds, &OrderedThresholds);
    ASSERT_NE(codec->diffusionRow, nullptr);
    for (UINT x = 0; x < 7; ++x) EXPECT_TRUE(SameBits(codec->diffusionRow[x], Color{}));
}

TEST(RowCodecConstruction, GammaStaysOnlyWhereValuesAreUnsigned)
{
    const struct {
        DWORD format;
        bool srgb;
    } cases[] = {{D3DFMT_A8R8G8B8, true}, {D3DFMT_A16B16G16R16F, true}, {D3DFMT_L6V5U5, true},
                 {D3DFMT_X8L8V8U8, false}, {D3DFMT_V8U8, false}, {D3DFMT_Q8W8V8U8, false}};
    for (const auto& c : cases) {
        Image image(c.format, 1);
        EXPECT_EQ(image.Codec({.srgb = 1})->srgb, c.srgb) << c.format;
    }
}

TEST(CreateRowCodec, EveryFormatWithACodecFamilyHasACodecOfItsKind)
{
    UINT codecs = 0;
    for (UINT i = 0; i < kPixelFormatCount; ++i) {
        const PixelFormatInfo& info = kPixelFormats[i];
        Image image(info.format, 4, 4);
        CodecPtr codec = image.Codec();
        const bool perPixel = info.codecFamily == CodecPacked || info.codecFamily == CodecFloat;
        ASSERT_EQ(codec != nullptr, info.codecFamily != CodecNone) << info.format;
        if (!perPixel) {
            // The pair and block codecs keep the region's coordinates: no byte addresses a pixel.
            if (codec != nullptr) {
                EXPECT_FALSE(codec->pixelAddressable) << info.format;
            }
            continue;
        }
        ++codecs;
        EXPECT_EQ(codec->format, info.format);
        EXPECT_EQ(codec->numericKind, info.numericKind);
        EXPECT_EQ(codec->bytesPerPixel * 8, info.bitsPerPixel);
        EXPECT_EQ(codec->paletted, info.formatClass == FormatClass::Palette);
        EXPECT_EQ(codec->paletteColors != nullptr, codec->paletted);
    }
    EXPECT_EQ(codecs, 41u);
    Image unknown(D3DFMT_A8R8G8B8, 1);
    unknown.format = D3DFMT_A1;
    EXPECT_EQ(unknown.Codec(), nullptr);
}

// Every allocation of a codec's creation can fail: the codec or its palette gives no codec, the
// diffusion row only turns diffusion off.
TEST(CreateRowCodec, AllocationFailuresLeaveNothingBehind)
{
    for (DWORD format : {D3DFMT_A8R8G8B8, D3DFMT_P8, D3DFMT_A8P8}) {
        Image image(format, 7);
        const Options options{.dither = 1, .diffuse = 1, .colorKey = 0xFF102030};
        for (unsigned nth = 1;; ++nth) {
            platform::ResetPlatform();
            platform::FailAt(platform::Call::Allocate, nth);
            CodecPtr codec = image.Codec(options);
            const unsigned calls = platform::CallCount(platform::Call::Allocate);
            platform::ResetPlatform();
            if (nth > calls) {
                ASSERT_NE(codec, nullptr);
                break;
            }
            if (codec == nullptr) continue;
            EXPECT_EQ(codec->diffusionRow, nullptr) << "only the diffusion row is optional";
            std::vector<Color> row(7, Color{{0.3f, 0.6f, 0.85f, 0.5f}});
            codec->EncodeRow(0, 0, row.data());
        }
    }
}

// ---- Pixels at any byte ------------------------------------------------------------------------

// A pitch may be any byte count, so rows and their pixels may start at odd addresses. Every
// per-pixel codec, with each processor level's half conversions, reads and writes such pixels as it
// does packed ones, and touches no byte between rows or slices.
TEST(RowCodecPlacement, PixelsAtOddAddressesConvertAsPackedOnes)
{
    constexpr UINT kWidth = 5, kHeight = 3, kDepth = 2;  // a row of 5 × 4 halves: groups of eight and a tail
    std::uint32_t state = 2463534242u;
    const auto next = [&state] { return state ^= state << 13, state ^= state >> 17, state ^= state << 5; };
    for (const char* profile : {"sse2", "sse", "athlon", "no-cpuid"}) {
        platform::ResetPlatform();
        runtime::testing::ResetRoutineTable();
        ASSERT_TRUE(platform::SelectProcessorProfile(profile));
        for (UINT i = 0; i < kPixelFormatCount; ++i) {
            const PixelFormatInfo& info = kPixelFormats[i];
            if (info.codecFamily != CodecPacked && info.codecFamily != CodecFloat) continue;
            for (const Options& options : {Options{.dither = 1}, Options{.diffuse = 1}}) {
                SCOPED_TRACE(std::string(profile) + " " + FormatName(info.format) + (options.diffuse ? ", diffusing" : ""));
                Image packed(info.format, kWidth, kHeight, kDepth);
                for (BYTE& b : packed.bytes) b = static_cast<BYTE>(next());
                const UINT rowPitch = (kWidth * packed.bytesPerPixel + 2) | 1;
                LaidOutImage odd(info.format, rowPitch, (rowPitch * kHeight + 4) | 1, kDepth, 1);
                std::vector<BYTE> expected = odd.memory;
                const auto copyPixels = [&](std::vector<BYTE>& to) {
                    for (UINT z = 0; z < kDepth; ++z)
                        for (UINT y = 0; y < kHeight; ++y)
                            for (UINT x = 0; x < kWidth; ++x)
                                std::memcpy(&to[odd.Offset(x, y, z)], &packed.bytes[packed.Offset(x, y, z)],
                                            packed.bytesPerPixel);
                };
                copyPixels(odd.memory);
                CodecPtr aligned = packed.Codec(options);
                CodecPtr shifted(CreateRowCodec(odd.Region({0, 0, kWidth, kHeight, 0, kDepth}, options)));
                ASSERT_NE(shifted, nullptr);
                for (UINT z = 0; z < kDepth; ++z)
                    for (UINT y = 0; y < kHeight; ++y) {
                        std::vector<Color> fromAligned(kWidth), fromShifted(kWidth);
                        aligned->DecodeRow(y, z, fromAligned.data());
                        shifted->DecodeRow(y, z, fromShifted.data());
                        EXPECT_EQ(std::memcmp(fromAligned.data(), fromShifted.data(), kWidth * sizeof(Color)), 0)
                            << "slice " << z << ", row " << y;
                        for (Color& color : fromAligned)
                            for (float& v : color.channel) v = static_cast<float>(next() % 1400) * 0x1p-10f - 0.25f;
                        fromShifted = fromAligned;
                        aligned->EncodeRow(y, z, fromAligned.data());
                        shifted->EncodeRow(y, z, fromShifted.data());
                    }
                copyPixels(expected);
                EXPECT_EQ(odd.memory, expected);
            }
        }
    }
    runtime::testing::ResetRoutineTable();
    platform::ResetPlatform();
}


// CxV8U8 encodes a vector normalised through the routine table, whose SSE levels use the processor's
// own reciprocal square root estimate, which differs between makers: its bytes are pinned with the
// table at the level without estimates.
class TableWithoutEstimates {
public:
    explicit TableWithoutEstimates(bool wanted) : wanted_(wanted)
    {
        if (!wanted_) return;
        runtime::testing::ResetRoutineTable();
        platform::SelectProcessorProfile("no-cpuid");
    }
    ~TableWithoutEstimates()
    {
        if (!wanted_) return;
        runtime::testing::ResetRoutineTable();
        platform::SelectProcessorProfile("native");
    }
    TableWithoutEstimates(const TableWithoutEstimates&) = delete;
    TableWithoutEstimates& operator=(const TableWithoutEstimates&) = delete;

private:
    bool wanted_;
};

// Whole small frames through the conversions the benchmark measures, and through conversions
// between kinds (float values beyond the range, NaN and infinities among them), row by row as the
// driver runs them: their bytes are pinned, on both builds and under every environment, so that a
// faster codec cannot change one of them.
class FramesUnder : public testing::TestWithParam<Environment> {};

TEST_P(FramesUnder, ConversionsGiveThePinnedBytes)
{
    const struct {
        DWORD source, dest;
        UINT diffuse;
        std::uint64_t hash;
    } cases[] = {
        {D3DFMT_A16B16G16R16, D3DFMT_A8R8G8B8, 0, 0xE722CB8A0458D770},
        {D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, 0, 0xE70F5093B9CDAC5F},
        {D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, 1, 0xFF9D8C6C36791783},
        {D3DFMT_A16B16G16R16F, D3DFMT_A8R8G8B8, 0, 0x75D0CF16B6003C47},
        {D3DFMT_A16B16G16R16, D3DFMT_L8, 1, 0x855BCBBAC9A7446E},
        {D3DFMT_A8R8G8B8, D3DFMT_Q8W8V8U8, 1, 0xE8A8759E2B342ADB},
        {D3DFMT_A8R8G8B8, D3DFMT_Q8W8V8U8, 0, 0xF6329B0874ADA80E},
        {D3DFMT_Q8W8V8U8, D3DFMT_A8R8G8B8, 0, 0x62A56CCD01E23779},
        {D3DFMT_A16B16G16R16, D3DFMT_X8L8V8U8, 0, 0x67F455D91B33DEB4},
        {D3DFMT_A32B32G32R32F, D3DFMT_X8B8G8R8, 0, 0x1FC576D40C493CA0},
    };
    ScopedEnvironment environment(GetParam());
    for (const auto& c : cases) {
        Image source(c.source, 61, 9), dest(c.dest, 61, 9);
        std::uint32_t state = 2463534242u;
        for (std::size_t i = 0; i < source.bytes.size(); ++i) {
            state ^= state << 13, state ^= state >> 17, state ^= state << 5;
            source.bytes[i] = static_cast<BYTE>(i * 7 + (state & 0x1F));
        }
        if (c.source == D3DFMT_A16B16G16R16F)  // halves in [0.5, 1), and a few beyond
            for (std::size_t i = 1; i < source.bytes.size(); i += 2) source.bytes[i] = static_cast<BYTE>(0x38 + (source.bytes[i] & 7));
        CodecPtr from = source.Codec(), to = dest.Codec({.dither = 1, .diffuse = c.diffuse});
        ASSERT_EQ(PreparePair(*to, *from), S_OK);
        std::vector<Color> row(61);
        for (UINT y = 0; y < 9; ++y) {
            from->DecodeRow(y, 0, row.data());
            to->EncodeRow(y, 0, row.data());
        }
        EXPECT_EQ(Fnv1a(dest.bytes), c.hash) << std::hex << c.source << " to " << c.dest << ": 0x" << Fnv1a(dest.bytes);
    }
    environment.ExpectUnchanged();
}

// Every packed format decoded from random bytes and encoded with ordered dithering from random
// colours, in an image whose rows hold whole groups of four pixels and a remainder, with rows of
// both parities and slices that start the thresholds at every column; the colours include values
// beyond the range, signed zeros, infinities and NaN. The decoded colours' bits and the encoded
// bytes are pinned, on both builds and under every environment: the vector paths of the native
// build must compute what the scalar ones do.
TEST_P(FramesUnder, EveryPackedFormatDecodesAndEncodesThePinnedBits)
{
    const struct {
        DWORD format;
        std::uint64_t decoded, encoded;
    } cases[] = {
        {D3DFMT_R8G8B8, 0xB41230C0F3CC2334, 0xBACE5B6C16C507EE},
        {D3DFMT_A8R8G8B8, 0x0F4EEF1EB6DD3167, 0x8D3BC1B909771A51},
        {D3DFMT_X8R8G8B8, 0x6E237C2B5361BC5C, 0x6AA6212088B6004B},
        {D3DFMT_R5G6B5, 0xC1C3C7A49AD1D224, 0xECA4C35CDE63BBB5},
        {D3DFMT_X1R5G5B5, 0xC3A7EF4214058120, 0x6CB55D069FD7D255},
        {D3DFMT_A1R5G5B5, 0x8B6FD8746FCBFB89, 0xBB8B30A6BC89E5D5},
        {D3DFMT_A4R4G4B4, 0x0BB06224344025EC, 0xE77CEC2D74A235A7},
        {D3DFMT_R3G3B2, 0xD732326DC66A1503, 0x0A2346AAEA8A09E8},
        {D3DFMT_A8, 0x616091240964D408, 0xD87D73CB24BBD2B4},
        {D3DFMT_A8R3G3B2, 0xE520DA9F9BFBE1D6, 0x0CEE8371F11FB1F4},
        {D3DFMT_X4R4G4B4, 0x3908CAF59B1A67A7, 0x520E16AFED414BE7},
        {D3DFMT_A2B10G10R10, 0x724A97DF1CC0362F, 0x877733B6F51FC897},
        {D3DFMT_A8B8G8R8, 0x44FB04229F3E7C57, 0x4105BCA49C4A22ED},
        {D3DFMT_X8B8G8R8, 0xBEE38037A02D1AAC, 0x9F88A0F1C746D6F7},
        {D3DFMT_G16R16, 0xA050A45A58AAF096, 0x65398126F6C0E3C0},
        {D3DFMT_A2R10G10B10, 0x6CADF7D0D91C44B7, 0x35973EEEDE48C256},
        {D3DFMT_A16B16G16R16, 0xC4FE1CDBC89F7481, 0x53C5865943FE70EF},
        {kFormatR16G16B16, 0x14001C47983820B5, 0x767E9EFF8C442517},
        {D3DFMT_A8P8, 0xEBE6B112E3F9AD33, 0x7D1BA3523D471EC7},
        {D3DFMT_P8, 0x85C53A5AB8894325, 0x963548A7B7B20725},
        {D3DFMT_L8, 0xB141219B405D3C58, 0x5F5B4A97C2EBF6EB},
        {D3DFMT_A8L8, 0xEF91CE8B995C1B20, 0xA02DDA06C2132CF4},
        {D3DFMT_A4L4, 0xB84BFA7C0B2E7E81, 0xBA3556FC045B717F},
        {D3DFMT_L16, 0x38AD2E334B0B7438, 0x6048CA62C52F3A63},
        {D3DFMT_D16_LOCKABLE, 0x38AD2E334B0B7438, 0x6048CA62C52F3A63},
        {kFormatA16L16, 0xE3B9E2E7AAC2F4F6, 0x9D41912D0E668FEF},
        {D3DFMT_V8U8, 0x86D29B6EB0251D6A, 0x9B9A46C8C1830E19},
        {D3DFMT_L6V5U5, 0xCDDA32A321E684F5, 0x3C8832CE48623BF5},
        {D3DFMT_X8L8V8U8, 0xB95771DE42B2A458, 0xB501C2381BB8DBB0},
        {D3DFMT_Q8W8V8U8, 0x6B109F4C52AB4AFE, 0x9EA3C60D2171C530},
        {D3DFMT_V16U16, 0x8747C63C95F08F76, 0x32447875CB34D201},
        {D3DFMT_A2W10V10U10, 0x6BF367F039A087EA, 0xCE3E805A22ABF6A3},
        {D3DFMT_Q16W16V16U16, 0xFCD7AB9004B961C8, 0xCE0313F7F0E20D72},
        {D3DFMT_CxV8U8, 0xA52BA9B44667A3D1, 0xBD2DB198FFC7757D},
    };
    constexpr float kSpecial[] = {kNaN, INFINITY, -INFINITY, -0.0f, 0.0f, 1.0f, -1.0f, 1.5f, -0.2f, 0x1p-140f, 0.5f};
    ScopedEnvironment environment(GetParam());
    for (const auto& c : cases) {
        const TableWithoutEstimates level(c.format == D3DFMT_CxV8U8);
        std::vector<BYTE> decoded, encoded;
        for (const UINT width : {3u, 61u}) {
            Image image(c.format, width, 5, 4);
            std::uint32_t state = 2463534242u;
            const auto next = [&state] { return state ^= state << 13, state ^= state >> 17, state ^= state << 5; };
            for (BYTE& b : image.bytes) b = static_cast<BYTE>(next());
            CodecPtr codec = image.Codec({.dither = 1});
            std::vector<Color> row(width);
            for (UINT slice = 0; slice < 4; ++slice)
                for (UINT y = 0; y < 5; ++y) {
                    codec->DecodeRow(y, slice, row.data());
                    const auto* bits = reinterpret_cast<const BYTE*>(row.data());
                    decoded.insert(decoded.end(), bits, bits + width * sizeof(Color));
                    for (Color& color : row)
                        for (float& v : color.channel)
                            v = next() % 8 == 0 ? kSpecial[next() % std::size(kSpecial)]
                                                : static_cast<float>(next() % 1400) * 0x1p-10f - 0.25f;  // exact
                    codec->EncodeRow(y, slice, row.data());
                }
            encoded.insert(encoded.end(), image.bytes.begin(), image.bytes.end());
        }
        EXPECT_EQ(Fnv1a(decoded), c.decoded) << std::hex << c.format << ": 0x" << Fnv1a(decoded);
        EXPECT_EQ(Fnv1a(encoded), c.encoded) << std::hex << c.format << ": 0x" << Fnv1a(encoded);
    }
    environment.ExpectUnchanged();
}

INSTANTIATE_TEST_SUITE_P(Environments, FramesUnder, testing::ValuesIn(kEnvironments), EnvironmentTestName);

}  // namespace
}  // namespace codec_test
