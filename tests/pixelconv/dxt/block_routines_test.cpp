// Tests of the 4 × 4 block routines: 5:6:5 codes, the three decoders, the encoders' edge cases and
// properties, the endpoint fits, premultiplication, and pinned encoded blocks that every build must
// reproduce under every floating-point environment.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pixelconv/dxt/block_arithmetic.h"
#include "pixelconv/dxt/block_routines.h"
#include "pixelconv/dxt/block_tables.h"
#include "pixelconv/codec_fixture.h"
#include "pixelconv/dxt/block_samples.h"
#include "runtime/float_environment.h"

namespace {

using codec_test::Environment;
using codec_test::ScopedEnvironment;
using pixelconv::Color;
using runtime::FloatEnvironmentGuard;
using namespace block_test;

// Rounds a double to the nearest single. The tests spell out each rounded step of a computation in
// double and then compare bit patterns.
float Single(double x) { return runtime::RoundToSingle(x); }
// Reinterprets a float as its 32-bit pattern. Comparisons then tell −0 from +0 and compare NaNs by
// pattern, where == would not.
std::uint32_t Bits(float x)
{
    std::uint32_t bits;
    std::memcpy(&bits, &x, 4);
    return bits;
}

Color Rgba(float r, float g, float b, float a) { return {{r, g, b, a}}; }

// Fills all 16 pixels with one colour.
Block Uniform(const Color& color)
{
    Block block;
    for (Color& c : block.colors) c = color;
    return block;
}

// Demands identical bits on every channel, with no tolerance.
void ExpectSameColor(const Color& actual, const Color& expected, const std::string& where)
{
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(Bits(actual.channel[c]), Bits(expected.channel[c]))
            << where << " channel " << c << ": " << codec_test::Show(actual) << " vs " << codec_test::Show(expected);
}

// ---- Tables --------------------------------------------------------------------------------------

TEST(BlockTables, ColorFitWeightsAreLuminanceSharesOverGreensAndTheirReciprocals)
{
    // Each fit weight must be the nearest single to a channel's luminance share divided by green's
    // share, and each reciprocal the nearest single to the inverse ratio. Green's own weight and
    // reciprocal are therefore 1.
    for (int c = 0; c < 3; ++c) {
        const double share = pixelconv::LuminanceWeights[c], green = pixelconv::LuminanceWeights[1];
        EXPECT_EQ(Bits(pixelconv::ColorFitWeights[c]), Bits(Single(share / green))) << c;
        EXPECT_EQ(Bits(pixelconv::ColorFitReciprocals[c]), Bits(Single(green / share))) << c;
    }
    // The literal patterns pin red and blue independently of the luminance table, so a change to
    // either table shows here.
    EXPECT_EQ(Bits(pixelconv::ColorFitWeights[0]), 0x3E981530u);
    EXPECT_EQ(Bits(pixelconv::ColorFitWeights[2]), 0x3DCE6734u);
    EXPECT_EQ(Bits(pixelconv::ColorFitReciprocals[0]), 0x4057762Eu);
    EXPECT_EQ(Bits(pixelconv::ColorFitReciprocals[2]), 0x411EC1DDu);
}

TEST(BlockTables, EndpointWeightsAreTheNearestSinglesOfTheirFractionsAndMirrorEachOther)
{
    struct Case {
        // Held by reference, so the test reads the tables themselves and not copies.
        const pixelconv::EndpointWeights& weights;
        int count;
    };
    const Case cases[] = {{pixelconv::FourColorWeights, 4}, {pixelconv::ThreeColorWeights, 3},
                          {pixelconv::EightAlphaWeights, 8}, {pixelconv::SixAlphaWeights, 6}};
    for (const Case& c : cases)
        for (int j = 0; j < c.count; ++j) {
            // The second endpoint's weight at position j is j / (count − 1), rounded once to
            // single; for count 4 and j = 1 that is 1/3. The first endpoint's weights mirror the
            // second's, running from 1 down to 0.
            EXPECT_EQ(c.weights.second[j], Single(static_cast<double>(j) / (c.count - 1))) << c.count << " " << j;
            EXPECT_EQ(c.weights.first[j], c.weights.second[c.count - 1 - j]) << c.count << " " << j;
        }
    EXPECT_EQ(Bits(pixelconv::FourColorWeights.first[1]), 0x3F2AAAABu);  // 2/3
    EXPECT_EQ(Bits(pixelconv::FourColorWeights.first[2]), 0x3EAAAAABu);  // 1/3
}

TEST(BlockTables, IndexMapsPutTheEndpointsAtIndices0And1)
{
    // Each map sends a palette position to its stored index: the two ends to 0 and 1, the interior
    // positions to 2 onward in order. In the four-colour map {0, 2, 3, 1}, the 1/3 and 2/3
    // positions become indices 2 and 3 and the far end becomes 1.
    const std::vector<std::vector<unsigned>> maps = {
        {std::begin(pixelconv::FourColorIndexMap), std::end(pixelconv::FourColorIndexMap)},
        {std::begin(pixelconv::ThreeColorIndexMap), std::end(pixelconv::ThreeColorIndexMap)},
        {std::begin(pixelconv::EightAlphaIndexMap), std::end(pixelconv::EightAlphaIndexMap)},
        {std::begin(pixelconv::SixAlphaIndexMap), std::end(pixelconv::SixAlphaIndexMap)}};
    const std::vector<std::vector<unsigned>> expected = {
        {0, 2, 3, 1}, {0, 2, 1}, {0, 2, 3, 4, 5, 6, 7, 1}, {0, 2, 3, 4, 5, 1}};
    EXPECT_EQ(maps, expected);
}

TEST(BlockArithmetic, RoundingStepsAreWhereRoundReachesEachPosition)
{
    // round() only grows with its argument, so a step and the float just below it settle where it lies.
    for (Environment environment : codec_test::kEnvironments) {
        ScopedEnvironment scoped(environment);
        FloatEnvironmentGuard guard;
        // kRoundingSteps[k] for k from 1 to 7 must be the smallest float that RoundHalfUp takes to
        // k. The float just below it must still give k − 1.
        for (INT k = 1; k < 8; ++k) {
            const float step = pixelconv::kRoundingSteps[k];
            EXPECT_EQ(pixelconv::RoundHalfUp(runtime::Single(step)), k) << step;
            EXPECT_EQ(pixelconv::RoundHalfUp(runtime::Single(std::nextafter(step, 0.0f))), k - 1) << step;
        }
    }
}

// ---- 5:6:5 codes ---------------------------------------------------------------------------------

TEST(Expand565, ScalesEachFieldByTheSingleReciprocalOfItsMaximum)
{
    FloatEnvironmentGuard guard;
    const Color white = pixelconv::Expand565(0xFFFF);
    ExpectSameColor(white, Rgba(1, 1, 1, 1), "white");
    const Color black = pixelconv::Expand565(0x0000);
    ExpectSameColor(black, Rgba(0, 0, 0, 1), "black");
    // red 16, green 33, blue 7
    const Color mixed = pixelconv::Expand565(static_cast<WORD>(16 << 11 | 33 << 5 | 7));
    // Each expected channel is its field over that field's maximum (31, 63, 31); alpha is always 1
    // for a 5:6:5 code.
    ExpectSameColor(mixed, Rgba(codec_test::Unit(16, 31), codec_test::Unit(33, 63), codec_test::Unit(7, 31), 1), "mixed");
}

TEST(Pack565, InvertsExpand565ForEveryCode)
{
    FloatEnvironmentGuard guard;
    // All 65536 codes must survive Expand565 followed by Pack565, so no two codes expand to one
    // colour. ASSERT stops at the first mismatch instead of reporting thousands.
    for (unsigned code = 0; code < 65536; ++code) {
        const Color c = pixelconv::Expand565(static_cast<WORD>(code));
        const float rgb[3] = {c.channel[0], c.channel[1], c.channel[2]};
        ASSERT_EQ(pixelconv::Pack565(rgb), code);
    }
}

TEST(Pack565, ClampsRoundsHalfUpAndTakesNaNAsZero)
{
    FloatEnvironmentGuard guard;
    struct Case {
        float rgb[3];
        unsigned code;
    };
    // First case: −0.5 clamps to red 0, 1.5 to green 63, NaN to blue 0, giving 0x07E0. Second: red
    // 31 and blue 31 with green clamped to 0 give 0xF81F. Last: +∞ saturates red to 31 and −∞
    // takes green to 0, giving 0xF800.
    const Case cases[] = {
        {{-0.5f, 1.5f, NAN}, 0x07E0},
        {{2.0f, -1.0f, 1.0f}, 0xF81F},
        {{0.5f, 0.5f, 0.5f}, 16u << 11 | 32u << 5 | 16u},  // 15.5 + 0.5, 31.5 + 0.5
        {{INFINITY, -INFINITY, 0.0f}, 0xF800},
    };
    for (const Case& c : cases) EXPECT_EQ(pixelconv::Pack565(c.rgb), c.code) << c.rgb[0] << " " << c.rgb[1] << " " << c.rgb[2];
}

// ---- Decoders ------------------------------------------------------------------------------------

std::vector<BYTE> ColorHalf(unsigned c0, unsigned c1, std::uint32_t indices)
{
    // Eight bytes: c0 and c1 as little-endian 16-bit words, then 32 index bits, little-endian, two
    // bits per pixel with pixel 0 in the lowest bits. With 0xE4 = 11 10 01 00, pixels 0 to 3 read
    // indices 0, 1, 2, 3.
    return {static_cast<BYTE>(c0), static_cast<BYTE>(c0 >> 8), static_cast<BYTE>(c1), static_cast<BYTE>(c1 >> 8),
            static_cast<BYTE>(indices), static_cast<BYTE>(indices >> 8), static_cast<BYTE>(indices >> 16),
            static_cast<BYTE>(indices >> 24)};
}

// p0 + (p1 − p0) × f, every operation rounded to single, all four channels.
Color Between(const Color& p0, const Color& p1, float f)
{
    Color r;
    for (int c = 0; c < 4; ++c)
        r.channel[c] = Single(p0.channel[c] + static_cast<double>(Single(Single(static_cast<double>(p1.channel[c]) - p0.channel[c]) * static_cast<double>(f))));
    return r;
}

TEST(DecodeDxt1Block, FourColoursWhenC0IsAboveC1)
{
    FloatEnvironmentGuard guard;
    // c0 = 0xF810 is above c1 = 0x07E3, so the block takes the four-colour palette.
    const unsigned c0 = 0xF800 | 0x0010, c1 = 0x07E0 | 0x0003;
    // Pixel i takes index i & 3, so every index appears in every row.
    const std::vector<BYTE> block = ColorHalf(c0, c1, 0xE4E4E4E4);
    Color colors[16];
    pixelconv::DecodeDxt1Block(block.data(), colors);
    const Color p0 = pixelconv::Expand565(c0), p1 = pixelconv::Expand565(c1);
    // Index 2 lies one third of the way from p0 to p1, and index 3 two thirds.
    const Color expected[4] = {p0, p1, Between(p0, p1, pixelconv::NearestFraction(1, 3)),
                               Between(p0, p1, pixelconv::NearestFraction(2, 3))};
    for (int i = 0; i < 16; ++i) ExpectSameColor(colors[i], expected[i & 3], "pixel " + std::to_string(i));
}

TEST(DecodeDxt1Block, ThreeColoursAndTransparentBlackWhenC0IsAtMostC1)
{
    FloatEnvironmentGuard guard;
    // A lower c0 and an equal pair both select three colours, so the test checks that the
    // comparison is "at most" and not "below".
    for (const auto& [c0, c1] : {std::pair<unsigned, unsigned>{0x1234, 0xABCD}, {0x5555, 0x5555}}) {
        const std::vector<BYTE> block = ColorHalf(c0, c1, 0x1B1B1B1B);  // indices 3, 2, 1, 0 in each row
        Color colors[16];
        pixelconv::DecodeDxt1Block(block.data(), colors);
        const Color p0 = pixelconv::Expand565(c0), p1 = pixelconv::Expand565(c1);
        // With 0x1B read from the low bits as 3, 2, 1, 0, pixel 0 is transparent black, pixel 1
        // the midpoint, pixel 2 p1 and pixel 3 p0.
        const Color expected[4] = {Rgba(0, 0, 0, 0), Between(p0, p1, 0.5f), p1, p0};
        for (int i = 0; i < 16; ++i) ExpectSameColor(colors[i], expected[i & 3], "pixel " + std::to_string(i));
    }
}

TEST(DecodeDxt3Block, EachNibbleIsOneAlphaInFifteenths)
{
    FloatEnvironmentGuard guard;
    // The low nibble of each byte belongs to the even pixel. Byte 0x10 gives pixel 0 nibble 0 and
    // pixel 1 nibble 1.
    std::vector<BYTE> block = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};  // nibble i = i
    // Endpoints 0xFFFF above 0 with all indices 0 make every pixel white, so only alpha varies.
    const std::vector<BYTE> colorHalf = ColorHalf(0xFFFF, 0x0000, 0x00000000);
    block.insert(block.end(), colorHalf.begin(), colorHalf.end());
    Color colors[16];
    pixelconv::DecodeDxt3Block(block.data(), colors);
    for (int i = 0; i < 16; ++i) ExpectSameColor(colors[i], Rgba(1, 1, 1, codec_test::Unit(i, 15)), "pixel " + std::to_string(i));
}

std::vector<BYTE> Dxt5Block(unsigned a0, unsigned a1, const int (&indices)[16])
{
    // Sixteen 3-bit indices fill 48 bits, pixel 0 lowest, stored little-endian in the six bytes
    // after the two alpha endpoints.
    std::uint64_t bits = 0;
    for (int i = 0; i < 16; ++i) bits |= static_cast<std::uint64_t>(indices[i]) << (3 * i);
    std::vector<BYTE> block = {static_cast<BYTE>(a0), static_cast<BYTE>(a1)};
    for (int b = 0; b < 6; ++b) block.push_back(static_cast<BYTE>(bits >> (8 * b)));
    // A black colour half with zero indices fills out the 16-byte block.
    const std::vector<BYTE> colorHalf = ColorHalf(0x0000, 0x0000, 0);
    block.insert(block.end(), colorHalf.begin(), colorHalf.end());
    return block;
}

TEST(DecodeDxt5Block, EightInterpolatedAlphasWhenA0IsAboveA1)
{
    FloatEnvironmentGuard guard;
    // Every index from 0 to 7 appears twice.
    const int indices[16] = {0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0};
    const std::vector<BYTE> block = Dxt5Block(200, 13, indices);
    Color colors[16];
    pixelconv::DecodeDxt5Block(block.data(), colors);
    const double a0 = codec_test::Unit(200, 255), a1 = codec_test::Unit(13, 255);
    float palette[8] = {static_cast<float>(a0), static_cast<float>(a1)};
    // Interior entry palette[i + 1] is ((7 − i)·a0 + i·a1) times the nearest single to 1/7,
    // rounded to single at each step. For example, i = 1 gives index 2 ≈ (6·a0 + a1)/7.
    for (int i = 1; i <= 6; ++i)
        palette[i + 1] = Single(Single(Single(Single((7 - i) * a0) + static_cast<double>(Single(i * a1)))) *
                                static_cast<double>(pixelconv::NearestFraction(1, 7)));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Bits(colors[i].channel[3]), Bits(palette[indices[i]])) << i;
}

TEST(DecodeDxt5Block, SixInterpolatedAlphasThen0And1WhenA0IsAtMostA1)
{
    FloatEnvironmentGuard guard;
    const int indices[16] = {0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0};
    // A lower a0 and an equal pair both select the six-alpha palette.
    for (const auto& [a, b] : {std::pair<unsigned, unsigned>{40, 220}, {90, 90}}) {
        const std::vector<BYTE> block = Dxt5Block(a, b, indices);
        Color colors[16];
        pixelconv::DecodeDxt5Block(block.data(), colors);
        const double a0 = codec_test::Unit(a, 255), a1 = codec_test::Unit(b, 255);
        // Indices 6 and 7 are fixed at 0 and 1. Indices 2 to 5 are ((5 − i)·a0 + i·a1) × 0.2f,
        // with each step rounded.
        float palette[8] = {static_cast<float>(a0), static_cast<float>(a1), 0, 0, 0, 0, 0.0f, 1.0f};
        for (int i = 1; i <= 4; ++i)
            palette[i + 1] = Single(Single(Single(Single((5 - i) * a0) + static_cast<double>(Single(i * a1)))) *
                                    static_cast<double>(0.2f));
        for (int i = 0; i < 16; ++i) EXPECT_EQ(Bits(colors[i].channel[3]), Bits(palette[indices[i]])) << a << " " << i;
    }
}

// ---- Encoders: the edge cases --------------------------------------------------------------------

struct Encoded {
    // The encoder's output for one block.
    std::vector<BYTE> bytes;
    // What our decoder makes of those bytes, so tests check what a reader would see.
    Color decoded[16];
};

Encoded Encode(Format format, const Block& block, bool dither)
{
    // Encode and decode both run under one guard.
    FloatEnvironmentGuard guard;
    Encoded e;
    e.bytes.resize(BlockBytes(format));
    EncodeBlock(format, block.colors, dither, e.bytes.data());
    DecodeBlock(format, e.bytes.data(), e.decoded);
    return e;
}

// Reads a colour half's 32-bit index word, four bytes past its start, in host byte order. Callers
// only compare it with zero, so the order does not matter.
std::uint32_t ColorIndices(const std::vector<BYTE>& colorHalf, std::size_t offset)
{
    std::uint32_t v;
    std::memcpy(&v, &colorHalf[offset + 4], 4);
    return v;
}
// Little-endian 16-bit word at the offset.
unsigned Word(const std::vector<BYTE>& bytes, std::size_t offset) { return bytes[offset] | bytes[offset + 1] << 8; }

TEST(EncodeDxt1Block, AllTransparentBlockIsTransparentBlackWithOrWithoutDither)
{
    // Every alpha is below 0.5 and one pixel is fully transparent, so without dither no pixel can
    // be opaque.
    Block block = Uniform(Rgba(0.8f, 0.1f, 0.4f, 0.49f));
    block.colors[5] = Rgba(0.0f, 1.0f, 0.0f, 0.0f);
    for (bool dither : {false, true}) {
        // Dithered, alphas below 0.5 add up to opaque pixels; only zeros stay transparent.
        Block b = block;
        if (dither)
            for (Color& c : b.colors) c.channel[3] = 0.0f;
        const Encoded e = Encode(Format::Dxt1, b, dither);
        // c0 = 0 and c1 = 0xFFFF select three colours, and every index 3 names transparent black.
        EXPECT_EQ(Hex(e.bytes), "0000ffffffffffff") << dither;
        for (const Color& c : e.decoded) ExpectSameColor(c, Rgba(0, 0, 0, 0), "decoded");
    }
}

TEST(EncodeColorBlock, UniformOpaqueBlockHasEqualEndpointsAndZeroIndices)
{
    // The last colour has alpha 0.9, which DXT1 without dither keeps opaque.
    const Color colors[] = {Rgba(0.5f, 0.5f, 0.5f, 1), Rgba(1, 0, 0, 1), Rgba(0, 0, 0, 1), Rgba(1, 1, 1, 1),
                            Rgba(0.123f, 0.77f, 0.31f, 0.9f)};
    for (const Color& color : colors)
        for (Format format : {Format::Dxt1, Format::Dxt3, Format::Dxt5}) {
            const Encoded e = Encode(format, Uniform(color), false);
            // DXT3 and DXT5 put an 8-byte alpha half before the colour half.
            const std::size_t offset = format == Format::Dxt1 ? 0 : 8;
            EXPECT_EQ(Word(e.bytes, offset), Word(e.bytes, offset + 2)) << codec_test::Show(color);
            EXPECT_EQ(ColorIndices(e.bytes, offset), 0u) << codec_test::Show(color);
            const float rgb[3] = {color.channel[0], color.channel[1], color.channel[2]};
            // The single stored endpoint must be the nearest code of the colour itself.
            EXPECT_EQ(Word(e.bytes, offset), pixelconv::Pack565(rgb)) << codec_test::Show(color);
        }
}

TEST(EncodeDxt5Block, OpaqueBlockHasAlphaEndpoints255AndZeroIndices)
{
    for (bool dither : {false, true}) {
        const Encoded e = Encode(Format::Dxt5, Gradient(1.0f, 1.0f), dither);
        EXPECT_EQ(Hex(std::vector<BYTE>(e.bytes.begin(), e.bytes.begin() + 8)), "ffff000000000000") << dither;
        // Decoded alpha must be exactly 1, not merely close to it.
        for (const Color& c : e.decoded) EXPECT_EQ(c.channel[3], 1.0f);
    }
}

TEST(EncodeDxt5Block, AlphasOfOnly0And1TakeEndpoints255And0WithIndices0And1)
{
    Block block = Gradient(0.0f, 1.0f);
    // Because 7 ≡ 1 (mod 3), pixels 0, 3, 6, 9, 12 and 15 are transparent and the rest opaque.
    for (int i = 0; i < 16; ++i) block.colors[i].channel[3] = (i * 7) % 3 == 0 ? 0.0f : 1.0f;
    for (bool dither : {false, true}) {
        const Encoded e = Encode(Format::Dxt5, block, dither);
        // a0 = 255 above a1 = 0 selects eight alphas, in which index 0 is 1.0 and index 1 is 0.0.
        // Dithering must not move exact 0s and 1s.
        EXPECT_EQ(e.bytes[0], 255);
        EXPECT_EQ(e.bytes[1], 0);
        std::uint64_t indices = 0;
        for (int b = 0; b < 6; ++b) indices |= static_cast<std::uint64_t>(e.bytes[2 + b]) << (8 * b);
        for (int i = 0; i < 16; ++i) {
            const float alpha = block.colors[i].channel[3];
            EXPECT_EQ((indices >> (3 * i)) & 7, alpha == 1.0f ? 0u : 1u) << i;
            EXPECT_EQ(e.decoded[i].channel[3], alpha) << i;
        }
    }
}

TEST(EncodeDxt3Block, AlphaBecomesTheNearestNibbleClampedToItsRange)
{
    Block block = Gradient(0.0f, 1.0f);
    // Each nibble is alpha × 15 rounded to nearest with halves going up, then clamped to 0–15. For
    // example, 0.5 → 7.5 → 8, 0.49 → 7.35 → 7, 0.3 → 4.5 → 5, 0.7 → 10.5 → 11, 1.2 → 15 and −0.3 →
    // 0.
    const float alphas[16] = {0.0f, 1.0f, 1.0f / 15, 14.0f / 15, 0.5f, 0.49f, 0.51f, 0.2f,
                              1.2f, -0.3f, 7.5f / 15, 7.49f / 15, 0.999f, 0.001f, 0.3f, 0.7f};
    const unsigned nibbles[16] = {0, 15, 1, 14, 8, 7, 8, 3, 15, 0, 8, 7, 15, 0, 5, 11};
    for (int i = 0; i < 16; ++i) block.colors[i].channel[3] = alphas[i];
    const Encoded e = Encode(Format::Dxt3, block, false);
    for (int i = 0; i < 16; ++i) {
        // Pixel i's nibble sits in byte i / 2, in the low half for even i.
        EXPECT_EQ((e.bytes[i / 2] >> (4 * (i & 1))) & 15, nibbles[i]) << i;
        EXPECT_EQ(e.decoded[i].channel[3], codec_test::Unit(nibbles[i], 15)) << i;
    }
}

// ---- Encoders: properties over many blocks -------------------------------------------------------

TEST(EncodeBlocks, Dxt1KeepsTheOpacityOfEveryPixelWithoutDither)
{
    for (const Block& block : VariedBlocks(400)) {
        const Encoded e = Encode(Format::Dxt1, block, false);
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(e.decoded[i].channel[3], block.colors[i].channel[3] < 0.5f ? 0.0f : 1.0f)
                << i << " of " << Hex(e.bytes);
    }
}

TEST(EncodeBlocks, Dxt3AndDxt5ColourHalvesAlwaysUseFourColours)
{
    for (Format format : {Format::Dxt3, Format::Dxt5})
        for (bool dither : {false, true})
            for (const Block& block : VariedBlocks(300)) {
                const Encoded e = Encode(format, block, dither);
                const unsigned c0 = Word(e.bytes, 8), c1 = Word(e.bytes, 10);
                // The DXT1 decoder reads equal endpoints as three colours. Equal endpoints pass
                // here only when every index is 0, which names p0 in either palette.
                ASSERT_TRUE(c0 > c1 || (c0 == c1 && ColorIndices(e.bytes, 8) == 0)) << Hex(e.bytes);
            }
}

TEST(EncodeBlocks, TwoColoursOnTheGridComeBackExactly)
{
    // Any two 5:6:5 colours, each on some pixels: the endpoints are the colours themselves.
    std::uint32_t state = 12345;
    for (int n = 0; n < 300; ++n) {
        // Casting to WORD keeps the low 16 bits of each random word. p and q may happen to be the
        // same code.
        const Color p = pixelconv::Expand565(static_cast<WORD>(NextRandom(state))),
                    q = pixelconv::Expand565(static_cast<WORD>(NextRandom(state)));
        Block block;
        const std::uint32_t pattern = NextRandom(state);
        // Bit i of the pattern picks p or q for pixel i.
        for (int i = 0; i < 16; ++i) block.colors[i] = (pattern >> i) & 1 ? p : q;
        for (Format format : {Format::Dxt1, Format::Dxt3, Format::Dxt5})
            for (bool dither : {false, true}) {
                const Encoded e = Encode(format, block, dither);
                for (int i = 0; i < 16; ++i)
                    for (int c = 0; c < 3; ++c)
                        ASSERT_EQ(e.decoded[i].channel[c], block.colors[i].channel[c]) << Hex(e.bytes) << " pixel " << i;
            }
    }
}

TEST(EncodeBlocks, DecodedColoursStayNearTheirSources)
{
    // Worst case per channel over varied blocks: the endpoints span the block, so a pixel lies at
    // most half a palette step plus the 5:6:5 rounding away from its entry. With dithering the
    // pixels trade accuracy for the block's mean.
    for (bool dither : {false, true}) {
        double worst = 0, total = 0;
        int count = 0;
        for (const Block& block : VariedBlocks(500)) {
            const Encoded e = Encode(Format::Dxt5, block, dither);
            for (int i = 0; i < 16; ++i)
                for (int c = 0; c < 4; ++c) {
                    // The source is clamped to [0, 1] first, since decoded values never leave that
                    // range.
                    const double source = std::fmin(std::fmax(block.colors[i].channel[c], 0.0), 1.0);
                    const double error = std::fabs(e.decoded[i].channel[c] - source);
                    worst = std::fmax(worst, error);
                    total += error * error;
                    ++count;
                }
        }
        // The root-mean-square error over all channels is bounded at 0.04, or 0.05 with dithering,
        // and no single channel may be off by half the range.
        EXPECT_LT(std::sqrt(total / count), dither ? 0.05 : 0.04) << dither;
        EXPECT_LT(worst, 0.5) << dither;
    }
}

TEST(EncodeBlocks, DitheringKeepsTheMeanOfAUniformColourBetweenTwoCodes)
{
    // 0.5 lies between red codes 15 and 16: alone it rounds to 16, dithered the block mixes both.
    const Block block = Uniform(Rgba(0.5f, 0.5f, 0.5f, 1.0f));
    const Encoded plain = Encode(Format::Dxt1, block, false), dithered = Encode(Format::Dxt1, block, true);
    auto meanError = [](const Encoded& e) {
        double sum = 0;
        for (const Color& c : e.decoded) sum += c.channel[0];
        return std::fabs(sum / 16 - 0.5);
    };
    EXPECT_LT(meanError(dithered), meanError(plain));
    // The dithered block must use more than one index, so it is not stored as a single colour.
    EXPECT_NE(ColorIndices(dithered.bytes, 0), 0u);
}

TEST(EncodeBlocks, DitheringKeepsTheMeanAlphaOfDxt1AndDxt3)
{
    // 0.3 opaque in a DXT1 block dithers to about 5 of 16 opaque pixels; in DXT3 between nibbles 4 and 5.
    const Block block = Uniform(Rgba(0.2f, 0.6f, 0.9f, 0.3f));
    auto meanAlpha = [](const Encoded& e) {
        double sum = 0;
        for (const Color& c : e.decoded) sum += c.channel[3];
        return sum / 16;
    };
    // The tolerance is one pixel in 16 for DXT1, a quarter of a nibble step (1/60) for DXT3, and
    // just under half a level of 255 for DXT5.
    EXPECT_NEAR(meanAlpha(Encode(Format::Dxt1, block, true)), 0.3, 1.0 / 16);
    // Without dither, 0.3 falls below 0.5, so every pixel is transparent and the mean is exactly
    // 0.
    EXPECT_EQ(meanAlpha(Encode(Format::Dxt1, block, false)), 0.0);
    EXPECT_NEAR(meanAlpha(Encode(Format::Dxt3, block, true)), 0.3, 1.0 / 60);
    EXPECT_NEAR(meanAlpha(Encode(Format::Dxt5, block, true)), 0.3, 1.0 / 512);
}

TEST(EncodeBlocks, NonFiniteAndOutOfRangeInputsGiveValidBlocks)
{
    Block block = Gradient(-0.5f, 1.5f);
    // Two pixels carry NaN, infinities and huge values on top of a gradient that already leaves
    // [0, 1].
    block.colors[3] = Rgba(NAN, INFINITY, -INFINITY, NAN);
    block.colors[9] = Rgba(1e30f, -1e30f, 0.5f, 1e30f);
    for (Format format : {Format::Dxt1, Format::Dxt3, Format::Dxt5})
        for (bool dither : {false, true}) {
            const Encoded e = Encode(format, block, dither);
            for (const Color& c : e.decoded)
                for (float v : c.channel) EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << Hex(e.bytes);
        }
}

// ---- Fits ----------------------------------------------------------------------------------------

TEST(FitColorEndpoints, TwoPointsAlongADiagonalComeBackAsTheEndpoints)
{
    FloatEnvironmentGuard guard;
    struct Case {
        float p[3], q[3];
    };
    const Case cases[] = {
        {{0.05f, 0.1f, 0.01f}, {0.25f, 0.9f, 0.09f}},   // all channels rise together
        {{0.05f, 0.1f, 0.09f}, {0.25f, 0.9f, 0.01f}},   // blue falls
        {{0.05f, 0.9f, 0.01f}, {0.25f, 0.1f, 0.09f}},   // green falls
        {{0.25f, 0.1f, 0.01f}, {0.05f, 0.9f, 0.09f}},   // red falls: green and blue fall against it
    };
    for (const Case& c : cases)
        for (unsigned count : {3u, 4u}) {
            Color points[16];
            for (int i = 0; i < 16; ++i) {
                // q fills pixels 0, 3, 6, 9, 12 and 15, and p fills the other ten.
                const float* source = i % 3 == 0 ? c.q : c.p;
                points[i] = Rgba(source[0], source[1], source[2], 1.0f);
            }
            const pixelconv::ColorEndpoints fit = pixelconv::FitColorEndpoints(points, count);
            // The ends may come in either order along the line.
            const bool pFirst = fit.first[0] == std::fmin(c.p[0], c.q[0]) && c.p[0] < c.q[0];
            const float* first = pFirst ? c.p : c.q;
            const float* second = pFirst ? c.q : c.p;
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(fit.first[k], first[k]) << count << " channel " << k;
                EXPECT_EQ(fit.second[k], second[k]) << count << " channel " << k;
            }
        }
}

TEST(FitColorEndpoints, OnePointIsBothEndpoints)
{
    FloatEnvironmentGuard guard;
    Color points[16];
    for (Color& p : points) p = Rgba(0.2f, 0.3f, 0.04f, 1.0f);
    // Sixteen identical points must give that point as both endpoints.
    const pixelconv::ColorEndpoints fit = pixelconv::FitColorEndpoints(points, 4);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(fit.first[k], points[0].channel[k]);
        EXPECT_EQ(fit.second[k], points[0].channel[k]);
    }
}

TEST(FitColorEndpoints, LeastSquaresPullsTheEndsInsideTheBoxForASpreadCluster)
{
    FloatEnvironmentGuard guard;
    // A line of points with one outlier at each end: the fit moves the ends toward the body.
    Color points[16];
    for (int i = 0; i < 16; ++i) {
        // The first and last points sit at t = 0 and t = 1, and the 14 between run evenly from 0.4
        // to 0.6.
        const float t = i == 0 ? 0.0f : i == 15 ? 1.0f : 0.4f + 0.2f * (i - 1) / 13.0f;
        // Red and blue are scaled by the fit weights, so every point lies on one line through the
        // origin.
        points[i] = Rgba(t * pixelconv::ColorFitWeights[0], t, t * pixelconv::ColorFitWeights[2], 1.0f);
    }
    const pixelconv::ColorEndpoints fit = pixelconv::FitColorEndpoints(points, 4);
    // Both ends must fall strictly inside (0, 1) on green while staying in order.
    EXPECT_GT(fit.first[1], 0.0f);
    EXPECT_LT(fit.second[1], 1.0f);
    EXPECT_LT(fit.first[1], fit.second[1]);
}

TEST(FitAlphaEndpoints, OnlyZerosAndOnesInSixAlphaModeGiveLow1High0)
{
    FloatEnvironmentGuard guard;
    float alphas[16];
    // Alphas alternate between 0 and 1.
    for (int i = 0; i < 16; ++i) alphas[i] = i % 2 ? 1.0f : 0.0f;
    const pixelconv::AlphaEndpoints fit = pixelconv::FitAlphaEndpoints(alphas, 6);
    // In six-alpha mode 0 and 1 are palette entries of their own, and the fit returns low 1 above
    // high 0.
    EXPECT_EQ(fit.low, 1.0f);
    EXPECT_EQ(fit.high, 0.0f);
}

TEST(FitAlphaEndpoints, TwoValuesAreTheEndpointsInBothModes)
{
    FloatEnvironmentGuard guard;
    struct Case {
        float a, b;
        unsigned count;
        float low, high;
    };
    const Case cases[] = {
        {0.25f, 0.75f, 8, 0.25f, 0.75f},
        {0.25f, 0.75f, 6, 0.25f, 0.75f},
        {0.0f, 0.6f, 6, 0.6f, 1.0f},  // 0 is an entry of its own; one value between: the high end is 1
        {0.3f, 0.3f, 8, 0.3f, 0.3f},
    };
    for (const Case& c : cases) {
        float alphas[16];
        // b fills pixels 0, 3, 6, 9, 12 and 15, and a fills the other ten.
        for (int i = 0; i < 16; ++i) alphas[i] = i % 3 ? c.a : c.b;
        const pixelconv::AlphaEndpoints fit = pixelconv::FitAlphaEndpoints(alphas, c.count);
        EXPECT_EQ(fit.low, c.low) << c.a << " " << c.b << " " << c.count;
        EXPECT_EQ(fit.high, c.high) << c.a << " " << c.b << " " << c.count;
    }
}

TEST(FitAlphaEndpoints, ClampsToTheUnitRange)
{
    FloatEnvironmentGuard guard;
    float alphas[16];
    // Alphas run from −0.5 to 1.5 in steps of 2/15, so clamping sets both ends.
    for (int i = 0; i < 16; ++i) alphas[i] = -0.5f + 2.0f * i / 15;
    const pixelconv::AlphaEndpoints fit = pixelconv::FitAlphaEndpoints(alphas, 8);
    EXPECT_EQ(fit.low, 0.0f);
    EXPECT_EQ(fit.high, 1.0f);
}

// ---- Premultiplication ---------------------------------------------------------------------------

TEST(Premultiply, ScalesColourByAlphaAndLeavesAlpha)
{
    FloatEnvironmentGuard guard;
    Color colors[16];
    // Alpha runs from 0 to 1 in fifteenths.
    for (int i = 0; i < 16; ++i) colors[i] = Rgba(0.2f * (i % 5), 0.9f, 1.0f, i / 15.0f);
    Color expected[16];
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 4; ++c)
            expected[i].channel[c] = c == 3 ? colors[i].channel[3] : Single(static_cast<double>(colors[i].channel[c]) * colors[i].channel[3]);
    pixelconv::Premultiply(colors);
    for (int i = 0; i < 16; ++i) ExpectSameColor(colors[i], expected[i], "pixel " + std::to_string(i));
}

TEST(Unpremultiply, DividesByAlphaBelowOneSaturatingAndZeroesAtAlphaZero)
{
    FloatEnvironmentGuard guard;
    struct Case {
        Color in, out;
    };
    const Case cases[] = {
        {Rgba(0.25f, 0.5f, 0.75f, 0.5f), Rgba(0.5f, 1.0f, 1.0f, 0.5f)},  // alpha > c divides, else 1
        {Rgba(0.1f, 0.0f, 0.3f, 0.3f), Rgba(Single(static_cast<double>(0.1f) / 0.3f), 0.0f, 1.0f, 0.3f)},
        {Rgba(0.7f, 0.2f, 0.9f, 0.0f), Rgba(0, 0, 0, 0)},
        {Rgba(0.7f, 0.2f, 0.9f, 1.0f), Rgba(0.7f, 0.2f, 0.9f, 1.0f)},
        {Rgba(0.7f, 1.4f, 0.9f, 1.5f), Rgba(0.7f, 1.4f, 0.9f, 1.5f)},  // above 1: untouched
    };
    Color colors[16];
    // The five cases repeat over the 16 pixels.
    for (int i = 0; i < 16; ++i) colors[i] = cases[i % 5].in;
    pixelconv::Unpremultiply(colors);
    for (int i = 0; i < 16; ++i) ExpectSameColor(colors[i], cases[i % 5].out, "pixel " + std::to_string(i));
}

TEST(Premultiply, UnpremultiplyRestoresColourOnTheDecodedGrid)
{
    FloatEnvironmentGuard guard;
    Color colors[16], original[16];
    // Colours sit on a 31-step grid with alpha 0.75.
    for (int i = 0; i < 16; ++i) original[i] = colors[i] = Rgba(codec_test::Unit(i, 31), codec_test::Unit(31 - i, 31), 0.5f, 0.75f);
    pixelconv::Premultiply(colors);
    pixelconv::Unpremultiply(colors);
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(colors[i].channel[c], original[i].channel[c], 1e-6) << i;
}

// ---- Pinned blocks -------------------------------------------------------------------------------

// Encoded bytes of varied blocks, the same on every build and under every environment a host may
// leave; a change to any of them changes what files hold.
struct Pinned {
    // Name of a block from PinnedSourceBlocks.
    const char* block;
    Format format;
    bool dither;
    // Expected bytes as the lowercase hex that Hex prints.
    const char* bytes;
};

// Six source blocks, each in three formats with and without dithering: 36 entries.
const Pinned kPinned[] = {
    {"gradient", Format::Dxt1, false, "77706f7fffffaa55"},
    {"gradient", Format::Dxt1, true, "78706f7fffefba55"},
    {"gradient", Format::Dxt3, false, "1032547688a9cbed6f7f777055ffaa00"},
    {"gradient", Format::Dxt3, true, "1032547587aacbed6f7f787055ffaa00"},
    {"gradient", Format::Dxt5, false, "15e806246d24db266f7f777055ffaa00"},
    {"gradient", Format::Dxt5, true, "17ea06246d24db266f7f787055ffaa00"},
    {"noise", Format::Dxt1, false, "4e4f4db180bfffbb"},
    {"noise", Format::Dxt1, true, "4e4f4db140bfefb9"},
    {"noise", Format::Dxt3, false, "e9dc67f32425c7d42db94f4f95ecb7c8"},
    {"noise", Format::Dxt3, true, "e9dc67f32424b7d42db94f4f95ecb7c8"},
    {"noise", Format::Dxt5, false, "fc21c45407cfd35d2db94f4f95ecb7c8"},
    {"noise", Format::Dxt5, true, "fc219454078fd35d2db94f4f95ecb7c8"},
    {"two-tone", Format::Dxt1, false, "d62cc3ca050d3505"},
    {"two-tone", Format::Dxt1, true, "d62cc3ca050d3505"},
    {"two-tone", Format::Dxt3, false, "eeee2eeeeee2eeeec3cad62c50505050"},
    {"two-tone", Format::Dxt3, true, "eeee2efeeee2feeec3cad62c50505050"},
    {"two-tone", Format::Dxt5, false, "f21a008000400000c3cad62c50505050"},
    {"two-tone", Format::Dxt5, true, "f21a008000400000c3cad62c50505050"},
    {"near-grey", Format::Dxt1, false, "0000ffffffffffff"},
    {"near-grey", Format::Dxt1, true, "042179d6cffc7bdf"},
    {"near-grey", Format::Dxt3, false, "55555555555555551be7621055ffaa00"},
    {"near-grey", Format::Dxt3, true, "55555555555555551be76110d5ffab00"},
    {"near-grey", Format::Dxt5, false, "58502952a44891221be7621055ffaa00"},
    {"near-grey", Format::Dxt5, true, "584f2f4e840811ea1be76110d5ffab00"},
    {"beyond-range", Format::Dxt1, false, "317618c0ffff0000"},
    {"beyond-range", Format::Dxt1, true, "317618c0ffff8c00"},
    {"beyond-range", Format::Dxt3, false, "0000326598cafdff18d0705f002aff55"},
    {"beyond-range", Format::Dxt3, true, "0000326497cafdff18d0715f002aff55"},
    {"beyond-range", Format::Dxt5, false, "ff004972bbe5260018d0705f002aff55"},
    {"beyond-range", Format::Dxt5, true, "ff004992bfe5260018d0715f002aff55"},
    {"smooth-noisy", Format::Dxt1, false, "a7cb07a3b5ad2b0a"},
    {"smooth-noisy", Format::Dxt1, true, "07ab87c3ec6b7ed6"},
    {"smooth-noisy", Format::Dxt3, false, "8898889998a999aaa7cb07a3b5ad2b0a"},
    {"smooth-noisy", Format::Dxt3, true, "8898889998aa99aaa7cb07a3b5ad2b0a"},
    {"smooth-noisy", Format::Dxt5, false, "af81b97b77eed409a7cb07a3b5ad2b0a"},
    {"smooth-noisy", Format::Dxt5, true, "af81b97b73eec40da7cb07a3b5ad2b0a"},
};

// Runs every pinned test once per environment in kEnvironments.
class PinnedBlocks : public testing::TestWithParam<Environment> {};

TEST_P(PinnedBlocks, EncodeToTheSameBytes)
{
    const std::vector<NamedBlock> blocks = PinnedSourceBlocks();
    for (const Pinned& pinned : kPinned) {
        const Block* block = nullptr;
        for (const NamedBlock& named : blocks)
            if (named.name == pinned.block) block = &named.block;
        ASSERT_NE(block, nullptr) << pinned.block;
        ScopedEnvironment environment(GetParam());
        std::vector<BYTE> bytes(BlockBytes(pinned.format));
        {
            FloatEnvironmentGuard guard;
            EncodeBlock(pinned.format, block->colors, pinned.dither, bytes.data());
        }
        // Checked after the guard's scope ends, so that the environment set by the parameter is
        // still as set once the encode is done.
        environment.ExpectUnchanged();
        EXPECT_EQ(Hex(bytes), pinned.bytes) << pinned.block << " " << FormatName(pinned.format) << " dither " << pinned.dither;
    }
}

TEST_P(PinnedBlocks, FitsGiveTheSameBits)
{
    // The fits alone, on points the encoder would not make (off the 5:6:5 grid, outside [0, 1]).
    std::uint32_t state = 777;
    std::uint32_t hash = 0;
    ScopedEnvironment environment(GetParam());
    FloatEnvironmentGuard guard;
    for (int n = 0; n < 64; ++n) {
        Color points[16];
        float alphas[16];
        for (int i = 0; i < 16; ++i) {
            for (int c = 0; c < 3; ++c) points[i].channel[c] = RandomStraddling(state);
            points[i].channel[3] = 1.0f;
            alphas[i] = RandomStraddling(state);
        }
        // Even n fits three colours and six alphas; odd n fits four colours and eight alphas.
        const pixelconv::ColorEndpoints colors = pixelconv::FitColorEndpoints(points, 3 + n % 2);
        const pixelconv::AlphaEndpoints alpha = pixelconv::FitAlphaEndpoints(alphas, n % 2 ? 8 : 6);
        // A polynomial hash over the endpoints' bit patterns. A change to any endpoint's bits
        // almost surely changes the total.
        for (int k = 0; k < 3; ++k) hash = hash * 31 + Bits(colors.first[k]) * 7 + Bits(colors.second[k]);
        hash = hash * 31 + Bits(alpha.low) * 7 + Bits(alpha.high);
    }
    EXPECT_EQ(hash, 3235883422u);
}

TEST_P(PinnedBlocks, VariedBlocksEncodeToTheSameBytes)
{
    // Many more blocks than the table above, pinned as one hash of all their encodings.
    const std::vector<Block> blocks = VariedBlocks(200, 77);
    ScopedEnvironment environment(GetParam());
    // FNV-1a over every encoded byte.
    std::uint32_t hash = 2166136261u;
    {
        FloatEnvironmentGuard guard;
        for (Format format : {Format::Dxt1, Format::Dxt3, Format::Dxt5})
            for (bool dither : {false, true})
                for (const Block& block : blocks) {
                    // Sixteen bytes is the largest block. Only BlockBytes(format) of them are
                    // written and hashed, 8 for DXT1.
                    BYTE bytes[16];
                    EncodeBlock(format, block.colors, dither, bytes);
                    for (std::size_t b = 0; b < BlockBytes(format); ++b) hash = (hash ^ bytes[b]) * 16777619u;
                }
    }
    EXPECT_EQ(hash, 998457021u);
}

// Rows of blocks, the way the block codec encodes them, against each block encoded alone: every
// block meets every place among the blocks dithered side by side, and rows end after whole and part
// batches. The blocks: varied ones, partly and wholly transparent ones, and non-finite and
// out-of-range values.
TEST_P(PinnedBlocks, RowsOfBlocksEncodeAsEachBlockAlone)
{
    std::vector<Block> blocks = VariedBlocks(24, 4242);
    std::uint32_t state = 17;
    for (int n = 0; n < 8; ++n) {
        Block block;
        for (Color& c : block.colors)
            for (float& v : c.channel) v = RandomStraddling(state);
        // Every third pixel gets alpha 0.25.
        if (n % 4 == 1)
            for (int i = 0; i < 16; i += 3) block.colors[i].channel[3] = 0.25f;
        if (n % 4 == 2)
            for (Color& c : block.colors) c.channel[3] = 0.125f;
        if (n % 4 == 3) {
            // Non-finite values land at pixels n and 15 − n, i.e. 3 and 12, or 7 and 8.
            block.colors[n] = Rgba(NAN, INFINITY, -INFINITY, NAN);
            block.colors[15 - n] = Rgba(1e30f, -1e30f, 2.5f, -3.0f);
        }
        blocks.push_back(block);
    }
    ScopedEnvironment environment(GetParam());
    FloatEnvironmentGuard guard;
    for (Format format : {Format::Dxt1, Format::Dxt3, Format::Dxt5})
        for (bool dither : {false, true})
            for (std::size_t count : {1u, 3u, 4u, 9u}) {
                const std::size_t bytesPerBlock = BlockBytes(format);
                // Rows of 4 slide by one block, so each block takes every place in a row of four.
                // Other lengths tile the 32 blocks; rows of 9, for example, start at 0, 9 and 18,
                // and 27 is dropped for lack of room.
                for (std::size_t first = 0; first + count <= blocks.size(); first += count % 4 == 0 ? 1 : count) {
                    std::vector<Color> row;
                    std::vector<BYTE> alone(count * bytesPerBlock), together(count * bytesPerBlock);
                    for (std::size_t k = 0; k < count; ++k) {
                        // The row lays the blocks' 16 colours one after another, the layout the
                        // row encoders read here.
                        row.insert(row.end(), blocks[first + k].colors, blocks[first + k].colors + 16);
                        // Each block is encoded on its own into its slot of the expected output.
                        EncodeBlock(format, blocks[first + k].colors, dither, alone.data() + k * bytesPerBlock);
                    }
                    const UINT blockCount = static_cast<UINT>(count);
                    switch (format) {
                    case Format::Dxt1: pixelconv::EncodeDxt1Blocks(row.data(), blockCount, dither, together.data()); break;
                    case Format::Dxt3: pixelconv::EncodeDxt3Blocks(row.data(), blockCount, dither, together.data()); break;
                    case Format::Dxt5: pixelconv::EncodeDxt5Blocks(row.data(), blockCount, dither, together.data()); break;
                    }
                    // Comparing hex strings prints both encodings when they differ.
                    ASSERT_EQ(Hex(together), Hex(alone))
                        << FormatName(format) << " dither " << dither << " blocks " << first << " to " << first + count - 1;
                }
            }
}

// Each instantiation is named by EnvironmentTestName.
INSTANTIATE_TEST_SUITE_P(Environments, PinnedBlocks, testing::ValuesIn(codec_test::kEnvironments),
                         codec_test::EnvironmentTestName);

}  // namespace
