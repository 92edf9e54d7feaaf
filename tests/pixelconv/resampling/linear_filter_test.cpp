// The linear filter: the taps of an axis with and without its mirror bit, the 2-D and 3-D strategies
// against the filter as its text reads, the two-row window that decodes each row once and swaps its
// buffers, a resampling short of memory that falls through to the triangle filter, empty sources,
// refused sizes, the pair and block codecs, and pinned bytes under every environment.
#include "pixelconv/resampling/filter_reference.h"

#include "platform/testing.h"

namespace codec_test {
namespace {

using namespace pixelconv;
using platform::Call;

bool SameTaps(const LinearTap& a, const LinearTap& b)
{
    return a.lower == b.lower && a.upper == b.upper && a.lowerWeight == b.lowerWeight && a.upperWeight == b.upperWeight;
}

std::string Show(const LinearTap& t)
{
    return "(" + std::to_string(t.lower) + ", " + std::to_string(t.lowerWeight) + ", " + std::to_string(t.upper) + ", " +
           std::to_string(t.upperWeight) + ")";
}

// ---- Taps --------------------------------------------------------------------------------------

// Width 2 to 4: each destination centre between its two source samples, the missing neighbour at
// the edges found across the opposite edge, or, with the mirror bit, the edge sample itself.
TEST(LinearTaps, TwoToFourWithAndWithoutTheMirrorBit)
{
    const struct {
        bool wrap;
        std::vector<LinearTap> expected;
    } cases[] = {
        {true, {{1, 0.25f, 0, 0.75f}, {0, 0.75f, 1, 0.25f}, {0, 0.25f, 1, 0.75f}, {1, 0.75f, 0, 0.25f}}},
        {false, {{0, 0.25f, 0, 0.75f}, {0, 0.75f, 1, 0.25f}, {0, 0.25f, 1, 0.75f}, {1, 0.75f, 1, 0.25f}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wrap ? "wrapping" : "MirrorU");
        const auto taps = LinearTapsOf(2, 4, c.wrap);
        for (UINT i = 0; i < 4; ++i) EXPECT_TRUE(SameTaps(taps[i], c.expected[i])) << i << ": " << Show(taps[i]);
    }
}

// Every tap names samples inside the axis, and its weights sum to 1, whatever the sizes.
TEST(LinearTaps, IndicesStayInsideAndWeightsSumToOne)
{
    const std::pair<UINT, UINT> sizes[] = {{1, 1}, {1, 7}, {7, 1}, {3, 8}, {8, 3}, {1920, 1280}, {720, 1080}, {5, 5}};
    for (const auto& [s, d] : sizes)
        for (const bool wrap : {true, false}) {
            SCOPED_TRACE(std::to_string(s) + " to " + std::to_string(d) + (wrap ? "" : ", mirrored"));
            for (const LinearTap& t : LinearTapsOf(s, d, wrap)) {
                EXPECT_GE(t.lower, 0);
                EXPECT_LT(t.lower, static_cast<INT>(s));
                EXPECT_GE(t.upper, 0);
                EXPECT_LT(t.upper, static_cast<INT>(s));
                EXPECT_FLOAT_EQ(t.lowerWeight + t.upperWeight, 1.0f);
            }
        }
}

// ---- The strategies against the filter's text ---------------------------------------------------

// Float pixels show the colours the strategy makes without quantisation: bit for bit those of the
// filter as its text reads, 2-D (depth 1 on both sides) and 3-D, with every mirror combination.
TEST(ResampleLinear, GivesTheFiltersColoursBitForBit)
{
    const struct {
        Size3 from, to;
    } cases[] = {
        {{2, 1, 1}, {4, 1, 1}}, {{4, 4, 1}, {7, 3, 1}}, {{9, 5, 1}, {4, 11, 1}}, {{1, 3, 1}, {5, 1, 1}},
        {{3, 3, 2}, {4, 2, 3}}, {{2, 3, 4}, {3, 3, 2}}, {{3, 2, 1}, {2, 3, 3}}, {{2, 2, 3}, {3, 1, 1}},
    };
    for (const auto& c : cases) {
        for (const DWORD mirrors : {0u, MirrorU, MirrorV | MirrorW, kAllMirrors}) {
            SCOPED_TRACE(std::to_string(c.from.width) + "x" + std::to_string(c.from.height) + "x" +
                         std::to_string(c.from.depth) + " to " + std::to_string(c.to.width) + "x" +
                         std::to_string(c.to.height) + "x" + std::to_string(c.to.depth) + ", mirrors " +
                         std::to_string(mirrors >> 16));
            Image from(D3DFMT_A32B32G32R32F, c.from.width, c.from.height, c.from.depth);
            FillPattern(from);
            // Patterned float bits hold NaNs and huge values; keep them ordinary.
            for (std::size_t i = 0; i < from.bytes.size(); i += 4) {
                std::uint32_t bits = (std::uint32_t{from.bytes[i]} << 8 | from.bytes[i + 1]) * 0x3001u;
                float value = static_cast<float>(bits % 20011) / 4093.0f - 2.0f;
                std::memcpy(&from.bytes[i], &value, 4);
            }
            Image to(D3DFMT_A32B32G32R32F, c.to.width, c.to.height, c.to.depth);
            ASSERT_EQ(Convert(to, from, FilterLinear | mirrors), S_OK);
            EXPECT_TRUE(SameColors(DecodeAll(to), LinearReference(DecodeAll(from), c.to, FilterLinear | mirrors)));
        }
    }
}

// Source red 0 then 1, widened to 4: the worked taps as colours.
TEST(ResampleLinear, WidensTwoSamplesToFour)
{
    for (const bool mirrored : {false, true}) {
        SCOPED_TRACE(mirrored ? "MirrorU" : "wrapping");
        Image from(D3DFMT_A32B32G32R32F, 2), to(D3DFMT_A32B32G32R32F, 4);
        const float pixels[8] = {0, 0, 0, 1, 1, 0, 0, 1};
        std::memcpy(from.bytes.data(), pixels, sizeof pixels);
        ASSERT_EQ(Convert(to, from, FilterLinear | (mirrored ? MirrorU : 0)), S_OK);
        const Colors out = DecodeAll(to);
        const std::vector<float> expected = mirrored ? std::vector<float>{0, 0.25f, 0.75f, 1}
                                                     : std::vector<float>{0.25f, 0.25f, 0.75f, 0.75f};
        for (UINT x = 0; x < 4; ++x) {
            EXPECT_EQ(out(x, 0, 0).channel[kRed], expected[x]) << x;
            EXPECT_EQ(out(x, 0, 0).channel[kAlpha], 1.0f) << x;
        }
    }
}

// ---- The row window --------------------------------------------------------------------------------

// Each source row is decoded when it enters the window: when the new top row is the old bottom
// row, the buffers swap instead. In volumes the window starts afresh in every destination slice,
// and each of its rows is decoded in the near and then the far slice.
TEST(ResampleLinear, TheWindowDecodesARowWhenItEnters)
{
    using Log = std::vector<std::string>;
    const struct {
        const char* what;
        HRESULT (*strategy)(PixelConverter&);
        Size3 from, to;
        DWORD flags;
        Log decodes;
    } cases[] = {
        // Heights 4 to 8, mirrored: rows (0, 0), (0, 1), (0, 1), (1, 2), (1, 2), (2, 3), (2, 3), (3, 3).
        {"doubling, mirrored", ResampleLinear2D, {2, 4, 1}, {2, 8, 1}, FilterLinear | MirrorV,
         {"0:0", "0:0", "0:1", "0:2", "0:3", "0:3"}},
        // Wrapping: (3, 0), (0, 1), (0, 1), (1, 2), (1, 2), (2, 3), (2, 3), (3, 0).
        {"doubling, wrapping", ResampleLinear2D, {2, 4, 1}, {2, 8, 1}, FilterLinear,
         {"0:3", "0:0", "0:1", "0:2", "0:3", "0:0"}},
        // Heights 4 to 2: rows (0, 1), (2, 3); a new window each time.
        {"halving", ResampleLinear2D, {1, 4, 1}, {1, 2, 1}, FilterLinear, {"0:0", "0:1", "0:2", "0:3"}},
        // Depths 2 to 2, mirrored: slices (0, 1), then (1, 1); heights 3 to 2: rows (0, 1), (1, 2).
        {"a volume, mirrored", ResampleLinear3D, {1, 3, 2}, {1, 2, 2}, FilterLinear | kAllMirrors,
         {"0:0", "1:0", "0:1", "1:1", "0:2", "1:2", "1:0", "1:0", "1:1", "1:1", "1:2", "1:2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Image from(D3DFMT_A8R8G8B8, c.from.width, c.from.height, c.from.depth);
        Image to(D3DFMT_A8R8G8B8, c.to.width, c.to.height, c.to.depth);
        Log log;
        ASSERT_EQ(RunLogged(c.strategy, to, from, c.flags, &log), S_OK);
        EXPECT_EQ(Decodes(log), c.decodes);
        // Every destination row once, in order.
        Log encodes;
        for (UINT z = 0; z < c.to.depth; ++z)
            for (UINT y = 0; y < c.to.height; ++y) encodes.push_back(std::to_string(z) + ":" + std::to_string(y));
        EXPECT_EQ(Encodes(log), encodes);
    }
}

// ---- Declining, refusing and running out of memory ------------------------------------------------

// The 2-D strategy takes FilterLinear with depth 1 on both sides; the 3-D one FilterLinear alone.
// Neither reads a row of an empty source. Either answers S_OK for an empty destination, with nothing
// to do.
TEST(ResampleLinear, WhatEachStrategyTakes)
{
    const struct {
        const char* what;
        Size3 from, to;
        DWORD flags;
        HRESULT twoD, threeD;
    } cases[] = {
        {"FilterTriangle", {2, 2, 1}, {3, 3, 1}, FilterTriangle, kStrategyDeclines, kStrategyDeclines},
        {"FilterBox", {2, 2, 1}, {3, 3, 1}, FilterBox, kStrategyDeclines, kStrategyDeclines},
        {"a 2-D image", {2, 2, 1}, {3, 3, 1}, FilterLinear, S_OK, S_OK},
        {"a volume", {2, 2, 2}, {3, 3, 1}, FilterLinear, kStrategyDeclines, S_OK},
        {"an empty source row", {0, 2, 1}, {3, 3, 1}, FilterLinear, kStrategyDeclines, kStrategyDeclines},
        {"no source rows", {2, 0, 1}, {3, 3, 1}, FilterLinear, kStrategyDeclines, kStrategyDeclines},
        {"no source slices", {2, 2, 0}, {3, 3, 1}, FilterLinear, kStrategyDeclines, kStrategyDeclines},
        {"an empty destination", {2, 2, 1}, {0, 3, 1}, FilterLinear, S_OK, S_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool threeD : {false, true}) {
            platform::ResetPlatform();
            Image from(D3DFMT_A8R8G8B8, c.from.width, c.from.height, c.from.depth);
            Image to(D3DFMT_A8R8G8B8, c.to.width, c.to.height, c.to.depth);
            std::vector<std::string> log;
            const unsigned codecAllocations = 2;  // the two codecs
            EXPECT_EQ(RunLogged(threeD ? ResampleLinear3D : ResampleLinear2D, to, from, c.flags, &log), threeD ? c.threeD : c.twoD);
            if ((threeD ? c.threeD : c.twoD) != S_OK || c.to.width == 0) {
                EXPECT_EQ(log, std::vector<std::string>{});
                EXPECT_EQ(platform::CallCount(Call::Allocate), codecAllocations);
            }
        }
    }
    platform::ResetPlatform();
}

// An empty source with a non-empty destination: every resampling strategy declines, nothing is
// written.
TEST(ResampleLinear, AnEmptySourceIsNotResampled)
{
    for (const DWORD filter : {FilterLinear, FilterTriangle}) {
        Image from(D3DFMT_A8R8G8B8, 0, 3), to(D3DFMT_A8R8G8B8, 2, 2);
        std::fill(to.bytes.begin(), to.bytes.end(), BYTE{0x5A});
        EXPECT_EQ(Convert(to, from, filter), E_FAIL);
        EXPECT_EQ(to.bytes, std::vector<BYTE>(to.bytes.size(), 0x5A));
    }
}

// Sizes whose tap tables do not fit in 32 bits of bytes, alone or together, and source axes a
// signed index cannot name, are refused before anything is allocated (but the two codecs) or read,
// on every build.
TEST(ResampleLinear, RefusesSizesItsTablesCannotHold)
{
    const RefusedSize cases[] = {
        {"a width of 2^28: 2^32 bytes of taps", {0, 0, 4, 4, 0, 1}, {0, 0, 1u << 28, 1, 0, 1}},
        {"a height of 2^28", {0, 0, 4, 4, 0, 1}, {0, 0, 1, 1u << 28, 0, 1}},
        {"2^31 bytes of width taps and 2^31 of height taps", {0, 0, 4, 4, 0, 1}, {0, 0, 1u << 27, 1u << 27, 0, 1}},
        {"2^31 bytes across and 2^31 in depth", {0, 0, 4, 4, 0, 2}, {0, 0, 1u << 27, 1, 0, 1u << 27}},
        {"a source 2^31 wide", {0, 0, 1u << 31, 1, 0, 1}, {0, 0, 2, 2, 0, 1}},
        {"a source 2^31 high", {0, 0, 1, 1u << 31, 0, 1}, {0, 0, 2, 2, 0, 1}},
        {"a source 2^31 deep", {0, 0, 1, 1, 0, 1u << 31}, {0, 0, 2, 2, 0, 1}},
    };
    ExpectRefusedBeforeAllocating(cases, FilterLinear);
}

// Each allocation of a linear resampling made to fail. The 2-D strategy runs out of memory and
// the 3-D one, which takes FilterLinear at any depth, gives the same colours; when the 3-D one's
// first allocation fails too (or for volumes, which only it takes), both ran short and the triangle
// filter converts the block instead, as if it had been asked to.
TEST(ResampleLinear, ShortOfMemoryItFallsThroughToTheTriangleFilter)
{
    const Size3 sizes[][2] = {{{7, 5, 1}, {4, 9, 1}}, {{3, 4, 2}, {5, 2, 3}}};
    for (const auto& pair : sizes) {
        const bool volume = pair[0].depth != 1;
        SCOPED_TRACE(volume ? "a volume" : "a 2-D image");
        platform::ResetPlatform();
        Image from(D3DFMT_A8R8G8B8, pair[0].width, pair[0].height, pair[0].depth);
        FillPattern(from);
        Image triangle(D3DFMT_A8R8G8B8, pair[1].width, pair[1].height, pair[1].depth);
        ASSERT_EQ(Convert(triangle, from, FilterTriangle | MirrorU), S_OK);
        Image linear = triangle;
        ASSERT_EQ(Convert(linear, from, FilterLinear | MirrorU), S_OK);
        ASSERT_NE(linear.bytes, triangle.bytes);
        // After the two codecs: the taps, the destination row and two source rows (four for volumes).
        const unsigned allocations = volume ? 6 : 4;
        for (unsigned nth = 3; nth < 3 + allocations; ++nth) {
            SCOPED_TRACE(nth);
            // A volume's triangle strategy would take the second failure.
            for (unsigned failures = 1; failures <= (volume ? 1u : 2u); ++failures) {
                platform::ResetPlatform();
                platform::FailAt(Call::Allocate, nth, failures);
                Image to(D3DFMT_A8R8G8B8, pair[1].width, pair[1].height, pair[1].depth);
                EXPECT_EQ(Convert(to, from, FilterLinear | MirrorU), S_OK);
                EXPECT_EQ(to.bytes, failures == 1 && !volume ? linear.bytes : triangle.bytes) << failures << " failing";
            }
        }
        // Without any memory, the conversion ran out of it.
        platform::ResetPlatform();
        platform::FailAt(Call::Allocate, 3, 1000);
        Image to(D3DFMT_A8R8G8B8, pair[1].width, pair[1].height, pair[1].depth);
        EXPECT_EQ(Convert(to, from, FilterLinear | MirrorU), E_OUTOFMEMORY);
    }
    platform::ResetPlatform();
}

// ---- The pair and block codecs --------------------------------------------------------------------

// Rows reach a block or pair codec through its row operations alone: resampling into DXT5 gives
// what the same-size conversion gives from the resampled colours held in floats, and resampling
// from YUY2 what resampling the YUY2 frame's colours gives.
TEST(ResampleLinear, WorksWithThePairAndBlockCodecs)
{
    for (const DWORD flags : {FilterLinear, FilterLinear | kAllMirrors, FilterTriangle, FilterTriangle | kAllMirrors}) {
        SCOPED_TRACE(flags);
        // A8R8G8B8 12 × 10 into DXT5 8 × 8.
        Image from(D3DFMT_A8R8G8B8, 12, 10);
        FillPattern(from, 7);
        std::vector<BYTE> blocks(2 * 2 * 16), viaFloats(blocks.size());
        const PixelBox box{0, 0, 8, 8, 0, 1};
        ConversionRegion source = from.Region();
        ConversionRegion dxt{blocks.data(), D3DFMT_DXT5, 32, 64, box, box, 0, 0, 0, 0, nullptr};
        PixelConverter converter;
        ASSERT_EQ(ConvertRegion(converter, dxt, source, flags), S_OK);
        Image floats(D3DFMT_A32B32G32R32F, 8, 8);
        ASSERT_EQ(Convert(floats, from, flags), S_OK);
        ConversionRegion floatRegion = floats.Region();
        ConversionRegion dxtFromFloats{viaFloats.data(), D3DFMT_DXT5, 32, 64, box, box, 0, 0, 0, 0, nullptr};
        ASSERT_EQ(ConvertRegion(converter, dxtFromFloats, floatRegion, ConversionFlags::FilterNone), S_OK);
        EXPECT_EQ(blocks, viaFloats);

        // YUY2 10 × 6 into A8R8G8B8 7 × 9.
        std::vector<BYTE> pairs(10 / 2 * 4 * 6);
        for (std::size_t i = 0; i < pairs.size(); ++i) pairs[i] = static_cast<BYTE>(16 + (i * 37) % 224);
        const PixelBox pairBox{0, 0, 10, 6, 0, 1};
        ConversionRegion yuy2{pairs.data(), D3DFMT_YUY2, 20, 120, pairBox, pairBox, 0, 0, 0, 0, nullptr};
        Image direct(D3DFMT_A8R8G8B8, 7, 9), frame(D3DFMT_A32B32G32R32F, 10, 6), viaFrame(D3DFMT_A8R8G8B8, 7, 9);
        ConversionRegion directRegion = direct.Region(), frameRegion = frame.Region();
        ASSERT_EQ(ConvertRegion(converter, directRegion, yuy2, flags), S_OK);
        ASSERT_EQ(ConvertRegion(converter, frameRegion, yuy2, ConversionFlags::FilterNone), S_OK);
        ASSERT_EQ(Convert(viaFrame, frame, flags), S_OK);
        EXPECT_EQ(direct.bytes, viaFrame.bytes);
    }
}

}  // namespace
}  // namespace codec_test
