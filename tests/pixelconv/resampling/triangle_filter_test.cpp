// The triangle filter: the tent taps of an axis, the 2-D and 3-D strategies against the filter as
// its text reads (clamping by the source's kind included), each source row read once, accumulators
// reused before new ones are made, every allocation failing in turn, refused sizes, a failing source
// codec, and pinned bytes of both filters under every floating-point environment.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "pixelconv/resampling/filter_reference.h"

#include "platform/testing.h"

namespace codec_test {
namespace {

using namespace pixelconv;
using platform::Call;

// The shares each destination sample receives, summed in double.
std::vector<double> SharesPerDestination(const TentLists& lists, UINT d)
{
    std::vector<double> sums(d);
    for (const auto& list : lists)
        for (const TriangleTap& tap : list) {
            EXPECT_LT(tap.dest, d);
            if (tap.dest < d) sums[tap.dest] += tap.weight;
        }
    return sums;
}

// ---- Taps --------------------------------------------------------------------------------------

// Width 2 to 4 with MirrorU: source 0 gives destination 0 its whole weight (the outer half of an
// edge sample counts whole inside the image), and every destination's shares sum to 1.
TEST(TriangleTaps, TwoToFourMirrored)
{
    const TentLists lists = TriangleTapsOf(2, 4, false);
    ASSERT_EQ(lists.size(), 2u);
    for (const auto& tap : lists[1]) EXPECT_NE(tap.dest, 0u);
    ASSERT_FALSE(lists[0].empty());
    EXPECT_EQ(lists[0][0].dest, 0u);
    EXPECT_EQ(lists[0][0].weight, 1.0f);
    for (const double sum : SharesPerDestination(lists, 4)) EXPECT_EQ(sum, 1.0);
}

// Every destination sample's shares sum to 1, within the shares dropped and the rounding of the
// positions, for reductions and enlargements, wrapping or mirrored.
TEST(TriangleTaps, EveryDestinationsSharesSumToOne)
{
    const std::pair<UINT, UINT> sizes[] = {{1, 1}, {1, 5}, {5, 1}, {2, 3}, {3, 2}, {4, 4}, {8, 3},
                                           {3, 8}, {7, 12}, {1920, 1280}, {1080, 720}, {100, 1}, {17, 64}};
    for (const auto& [s, d] : sizes)
        for (const bool wrap : {true, false}) {
            SCOPED_TRACE(std::to_string(s) + " to " + std::to_string(d) + (wrap ? "" : ", mirrored"));
            const TentLists lists = TriangleTapsOf(s, d, wrap);
            ASSERT_EQ(lists.size(), s);
            const std::vector<double> sums = SharesPerDestination(lists, d);
            // Positions far from 0 hold fewer fractional bits: a few units of their last place.
            const double tolerance = 1e-4 + 4 * std::max(s, d) * 0x1p-23;
            for (UINT k = 0; k < d; ++k) EXPECT_NEAR(sums[k], 1.0, tolerance) << k;
        }
}

// The table is made in one allocation; without it, none.
TEST(TriangleTaps, ATableWithoutMemory)
{
    platform::ResetPlatform();
    TriangleTaps taps;
    ASSERT_TRUE(PlanTriangleTaps(5, 3, true, taps));
    platform::FailAt(Call::Allocate, 1);
    EXPECT_EQ(BuildTriangleTaps(taps), E_OUTOFMEMORY);
    EXPECT_EQ(taps.first, nullptr);
    EXPECT_EQ(platform::CallCount(Call::Allocate), 1u);
    ASSERT_EQ(BuildTriangleTaps(taps), S_OK);
    FreeTriangleTaps(taps);
    // Nothing to plan for an empty axis.
    EXPECT_FALSE(PlanTriangleTaps(0, 3, true, taps));
    EXPECT_FALSE(PlanTriangleTaps(3, 0, true, taps));
    platform::ResetPlatform();
}

// ---- The strategies against the filter's text ---------------------------------------------------

std::string Name(const Size3& from, const Size3& to)
{
    const auto one = [](const Size3& s) {
        return std::to_string(s.width) + "x" + std::to_string(s.height) + "x" + std::to_string(s.depth);
    };
    return one(from) + " to " + one(to);
}

// Patterned floats in [−2, 2], no NaN among them.
void FillOrdinaryFloats(Image& image)
{
    FillPattern(image);
    for (std::size_t i = 0; i < image.bytes.size(); i += 4) {
        const std::uint32_t bits = (std::uint32_t{image.bytes[i]} << 8 | image.bytes[i + 1]) * 0x3001u;
        const float value = static_cast<float>(bits % 20011) / 5003.0f - 2.0f;
        std::memcpy(&image.bytes[i], &value, 4);
    }
}

const struct {
    Size3 from, to;
} kSizePairs[] = {
    {{2, 1, 1}, {4, 1, 1}}, {{4, 4, 1}, {7, 3, 1}}, {{9, 5, 1}, {4, 11, 1}}, {{8, 8, 1}, {3, 3, 1}},
    {{1, 1, 1}, {3, 4, 1}},  // one source sample wrapping: a list names a destination twice
    {{2, 1, 1}, {5, 2, 1}},   {{3, 3, 2}, {4, 2, 3}}, {{2, 3, 4}, {3, 3, 2}}, {{3, 2, 1}, {2, 3, 3}},
    {{2, 2, 1}, {3, 1, 4}},   {{2, 2, 3}, {3, 1, 1}},
};

// Float destinations show the colours the strategies make before quantisation: bit for bit those
// of the filter as its text reads, 2-D (depth 1 on both sides) and 3-D, with every mirror
// combination, from a float source (no clamping) and an 8-bit one (clamped to 0..1).
TEST(ResampleTriangle, GivesTheFiltersColoursBitForBit)
{
    for (const auto& c : kSizePairs)
        for (const DWORD mirrors : {0u, MirrorU, MirrorV | MirrorW, kAllMirrors})
            for (const DWORD format : {D3DFMT_A32B32G32R32F, D3DFMT_A8R8G8B8}) {
                SCOPED_TRACE(Name(c.from, c.to) + ", mirrors " + std::to_string(mirrors >> 16) +
                             (format == D3DFMT_A8R8G8B8 ? ", 8-bit source" : ", float source"));
                Image from(format, c.from.width, c.from.height, c.from.depth);
                if (format == D3DFMT_A8R8G8B8)
                    FillPattern(from);
                else
                    FillOrdinaryFloats(from);
                Image to(D3DFMT_A32B32G32R32F, c.to.width, c.to.height, c.to.depth);
                ASSERT_EQ(Convert(to, from, FilterTriangle | mirrors), S_OK);
                const NumericKind kind = format == D3DFMT_A8R8G8B8 ? KindUnsigned : KindFloat;
                EXPECT_TRUE(SameColors(DecodeAll(to), TriangleReference(DecodeAll(from), c.to, FilterTriangle | mirrors, kind)));
            }
}

// Constant images at the ends of each numeric kind's range: sums of shares that round above 1 (or
// below −1) come back to the kind's bounds, the signed kind's fourth channel to 0..1, and the
// float kind keeps them. Bit for bit the filter's colours, clamped as the kind conversion clamps.
TEST(ResampleTriangle, ClampsByTheSourcesKind)
{
    const struct {
        const char* what;
        DWORD format;
        std::uint64_t pixel;
        NumericKind kind;
    } sources[] = {
        {"unsigned, all ones", D3DFMT_A8R8G8B8, 0xFFFFFFFF, KindUnsigned},
        {"signed, U and V at −1, luminance 1", D3DFMT_X8L8V8U8, 0x00FF8181, KindSigned},
        {"signed, U and V at 1", D3DFMT_V16U16, 0x7FFF7FFF, KindSigned},
        {"fully signed, all −1", D3DFMT_Q8W8V8U8, 0x81818181, KindFullySigned},
        {"fully signed, all 1", D3DFMT_Q8W8V8U8, 0x7F7F7F7F, KindFullySigned},
    };
    const Size3 sizes[][2] = {{{7, 5, 1}, {3, 11, 1}}, {{13, 3, 1}, {5, 7, 1}}, {{3, 7, 1}, {11, 2, 1}},
                              {{5, 3, 3}, {3, 4, 2}}, {{10, 9, 1}, {7, 6, 1}}};
    for (const auto& source : sources) {
        bool clamped = false;
        for (const auto& pair : sizes)
            for (const DWORD mirrors : {0u, kAllMirrors}) {
                SCOPED_TRACE(std::string(source.what) + ", " + Name(pair[0], pair[1]) + (mirrors ? ", mirrored" : ""));
                Image from(source.format, pair[0].width, pair[0].height, pair[0].depth);
                for (UINT z = 0; z < from.depth; ++z)
                    for (UINT y = 0; y < from.height; ++y)
                        for (UINT x = 0; x < from.width; ++x) from.SetPixel(x, source.pixel, y, z);
                Image to(D3DFMT_A32B32G32R32F, pair[1].width, pair[1].height, pair[1].depth);
                ASSERT_EQ(Convert(to, from, FilterTriangle | mirrors), S_OK);
                const Colors decoded = DecodeAll(from);
                const Colors out = DecodeAll(to);
                EXPECT_TRUE(SameColors(out, TriangleReference(decoded, pair[1], FilterTriangle | mirrors, source.kind)));
                clamped = clamped || !SameColors(out, TriangleReference(decoded, pair[1], FilterTriangle | mirrors,
                                                                        source.kind, false));
                for (const Color& color : out.at)
                    for (UINT c = 0; c < 4; ++c) {
                        EXPECT_LE(color.channel[c], 1.0f);
                        EXPECT_GE(color.channel[c], source.kind == KindUnsigned || (c == 3 && source.kind == KindSigned) ? 0.0f : -1.0f);
                    }
            }
        // The sizes make some sum round past the kind's bounds, or the clamp would go untried.
        EXPECT_TRUE(clamped) << source.what;
    }
}

// Both weighted filters give a constant image back, through 8-bit pixels, whatever the sizes and
// mirror bits.
TEST(ResamplingFilters, AConstantImageStaysConstant)
{
    const Size3 sizes[][2] = {{{5, 4, 1}, {9, 2, 1}}, {{3, 3, 3}, {2, 5, 4}}, {{7, 1, 1}, {1, 6, 1}}, {{16, 16, 1}, {5, 3, 1}}};
    for (const DWORD filter : {FilterLinear, FilterTriangle})
        for (const auto& pair : sizes)
            for (const DWORD mirrors : {0u, MirrorU, kAllMirrors}) {
                SCOPED_TRACE(Name(pair[0], pair[1]) + ", filter " + std::to_string(filter) + ", mirrors " +
                             std::to_string(mirrors >> 16));
                Image from(D3DFMT_A8R8G8B8, pair[0].width, pair[0].height, pair[0].depth);
                for (std::size_t i = 0; i < from.bytes.size() / 4; ++i) std::memcpy(&from.bytes[i * 4], "\x17\x80\xE9\xC4", 4);
                Image to(D3DFMT_A8R8G8B8, pair[1].width, pair[1].height, pair[1].depth);
                ASSERT_EQ(Convert(to, from, filter | mirrors), S_OK);
                for (std::size_t i = 0; i < to.bytes.size() / 4; ++i) ASSERT_EQ(to.Pixel(static_cast<UINT>(i)), 0xC4E98017u) << i;
            }
}

// FilterBox at a ratio other than exact halving is served by the triangle filter.
TEST(ResampleTriangle, ServesFilterBoxFromEightToThree)
{
    Image from(D3DFMT_A8R8G8B8, 8, 8);
    FillPattern(from, 3);
    Image box(D3DFMT_A8R8G8B8, 3, 3), triangle(D3DFMT_A8R8G8B8, 3, 3);
    ASSERT_EQ(Convert(box, from, FilterBox), S_OK);
    ASSERT_EQ(Convert(triangle, from, FilterTriangle), S_OK);
    EXPECT_EQ(box.bytes, triangle.bytes);
    // And the 2-D strategy itself made it.
    std::vector<std::string> log;
    Image again(D3DFMT_A8R8G8B8, 3, 3);
    ASSERT_EQ(RunLogged(ResampleTriangle2D, again, from, FilterBox, &log), S_OK);
    EXPECT_EQ(again.bytes, triangle.bytes);
}

// ---- Rows and accumulators -----------------------------------------------------------------------

// Each source row is decoded once, in order, slice by slice; each destination row (of each slice)
// is encoded once.
TEST(ResampleTriangle, ReadsEachSourceRowOnce)
{
    const struct {
        HRESULT (*strategy)(PixelConverter&);
        Size3 from, to;
        DWORD flags;
    } cases[] = {
        {ResampleTriangle2D, {3, 7, 1}, {2, 4, 1}, FilterTriangle},
        {ResampleTriangle2D, {3, 3, 1}, {2, 8, 1}, FilterTriangle | kAllMirrors},
        {ResampleTriangle3D, {2, 3, 4}, {2, 2, 3}, FilterTriangle},
        {ResampleTriangle3D, {2, 3, 2}, {3, 2, 5}, FilterTriangle | MirrorW},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Name(c.from, c.to));
        Image from(D3DFMT_A8R8G8B8, c.from.width, c.from.height, c.from.depth);
        Image to(D3DFMT_A8R8G8B8, c.to.width, c.to.height, c.to.depth);
        std::vector<std::string> log;
        ASSERT_EQ(RunLogged(c.strategy, to, from, c.flags, &log), S_OK);
        std::vector<std::string> decodes, encodes;
        for (UINT z = 0; z < c.from.depth; ++z)
            for (UINT y = 0; y < c.from.height; ++y) decodes.push_back(std::to_string(z) + ":" + std::to_string(y));
        for (UINT z = 0; z < c.to.depth; ++z)
            for (UINT y = 0; y < c.to.height; ++y) encodes.push_back(std::to_string(z) + ":" + std::to_string(y));
        EXPECT_EQ(Decodes(log), decodes);
        std::vector<std::string> encoded = Encodes(log);
        std::sort(encoded.begin(), encoded.end());
        std::sort(encodes.begin(), encodes.end());
        EXPECT_EQ(encoded, encodes);
    }
}

// The most destination units (rows, or slices for volumes) that hold an accumulator at once: a
// unit takes one when its first share's source row (or slice) comes, and gives it back after its
// last.
unsigned PeakInFlight(const TentLists& lists, UINT d)
{
    std::vector<unsigned> pending(d);
    for (const auto& list : lists)
        for (const auto& tap : list) ++pending[tap.dest];
    std::set<UINT> live;
    std::size_t peak = 0;
    for (const auto& list : lists) {
        for (const auto& tap : list) live.insert(tap.dest);
        peak = std::max(peak, live.size());
        for (const auto& tap : list)
            if (--pending[tap.dest] == 0) live.erase(tap.dest);
    }
    return static_cast<unsigned>(peak);
}

// Finished accumulators are reused before new ones are allocated: the strategy allocates its five
// tables and buffers and, beyond them, only as many accumulators as units are in flight at once.
TEST(ResampleTriangle, ReusesFinishedAccumulators)
{
    const struct {
        Size3 from, to;
        DWORD flags;
    } cases[] = {
        {{6, 64, 1}, {4, 16, 1}, FilterTriangle | MirrorV},
        {{6, 64, 1}, {4, 16, 1}, FilterTriangle},  // wrapping keeps the first and last rows open
        {{5, 9, 1}, {3, 40, 1}, FilterTriangle | MirrorV},
        {{3, 2, 24}, {2, 3, 5}, FilterTriangle | MirrorW},
        {{3, 2, 6}, {2, 3, 17}, FilterTriangle},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Name(c.from, c.to) + (c.flags & kAllMirrors ? ", mirrored" : ""));
        const bool volume = c.from.depth != 1 || c.to.depth != 1;
        const unsigned peak = volume ? PeakInFlight(TriangleTapsOf(c.from.depth, c.to.depth, !(c.flags & MirrorW)), c.to.depth)
                                     : PeakInFlight(TriangleTapsOf(c.from.height, c.to.height, !(c.flags & MirrorV)), c.to.height);
        const unsigned units = volume ? c.to.depth : c.to.height;
        ASSERT_LT(peak, units);  // or there would be nothing to reuse
        Image from(D3DFMT_A8R8G8B8, c.from.width, c.from.height, c.from.depth);
        FillPattern(from);
        Image to(D3DFMT_A8R8G8B8, c.to.width, c.to.height, c.to.depth);
        platform::ResetPlatform();
        ASSERT_EQ(Convert(to, from, c.flags), S_OK);
        // Two codecs; the tables, the products and the source row (one table more for volumes).
        const unsigned fixed = 2 + (volume ? 6 : 5);
        EXPECT_EQ(platform::CallCount(Call::Allocate), fixed + peak);
    }
    platform::ResetPlatform();
}

// Each allocation of a resampling made to fail in turn, nothing leaking. A 2-D resampling short of
// memory goes on to the 3-D strategy, which converts the block all the same and to the same bytes;
// a volume's has no one after it, and the conversion ran out of memory. With every allocation from
// there on failing, it ran out of memory in both cases.
TEST(ResampleTriangle, EachAllocationFailingInTurn)
{
    const struct {
        Size3 from, to;
        DWORD flags;
    } cases[] = {
        {{9, 12, 1}, {5, 4, 1}, FilterTriangle},
        {{4, 3, 1}, {9, 7, 1}, FilterTriangle | kAllMirrors},
        {{3, 4, 2}, {5, 2, 3}, FilterTriangle},
        {{4, 2, 7}, {3, 3, 2}, FilterTriangle | MirrorW},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Name(c.from, c.to));
        const bool volume = c.from.depth != 1 || c.to.depth != 1;
        Image from(D3DFMT_A8R8G8B8, c.from.width, c.from.height, c.from.depth);
        FillPattern(from, 11);
        Image good(D3DFMT_A8R8G8B8, c.to.width, c.to.height, c.to.depth);
        platform::ResetPlatform();
        ASSERT_EQ(Convert(good, from, c.flags), S_OK);
        const unsigned allocations = platform::CallCount(Call::Allocate);
        for (unsigned nth = 3; nth <= allocations; ++nth) {  // after the two codecs
            SCOPED_TRACE(nth);
            Image to(D3DFMT_A8R8G8B8, c.to.width, c.to.height, c.to.depth);
            platform::ResetPlatform();
            platform::FailAt(Call::Allocate, nth);
            if (volume) {
                EXPECT_EQ(Convert(to, from, c.flags), E_OUTOFMEMORY);
            } else {
                EXPECT_EQ(Convert(to, from, c.flags), S_OK);
                EXPECT_EQ(to.bytes, good.bytes);
            }
            platform::ResetPlatform();
            platform::FailAt(Call::Allocate, nth, 1000);
            EXPECT_EQ(Convert(to, from, c.flags), E_OUTOFMEMORY);
        }
    }
    platform::ResetPlatform();
}

// A source codec that cannot decode a row (here a block codec without memory for its cache) stops
// the resampling: no row is encoded after the failed one, and the conversion ran out of memory.
TEST(ResampleTriangle, ARowTheSourceCannotDecodeIsNeverEncoded)
{
    std::vector<BYTE> blocks(3 * 2 * 16);
    for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<BYTE>(i * 29 + 5);
    const PixelBox box{0, 0, 12, 8, 0, 1};
    const ConversionRegion source{blocks.data(), D3DFMT_DXT5, 48, 96, box, box, 0, 0, 0, 0, nullptr};
    for (const DWORD flags : {FilterTriangle, FilterLinear, FilterTriangle | kAllMirrors}) {
        Image to(D3DFMT_A8R8G8B8, 5, 3);
        const ConversionRegion dest = to.Region();
        bool failedOnce = false;
        for (unsigned nth = 1;; ++nth) {
            SCOPED_TRACE(nth);
            std::vector<std::string> log;
            platform::ResetPlatform();
            platform::FailAt(Call::Allocate, nth);
            PixelConverter converter;
            converter.flags = flags;
            RowCodec* destCodec = CreateRowCodec(dest);
            RowCodec* sourceCodec = CreateRowCodec(source);
            if (destCodec == nullptr || sourceCodec == nullptr) {
                if (destCodec != nullptr) destCodec->Destroy(runtime::kDestroyFreesMemory);
                if (sourceCodec != nullptr) sourceCodec->Destroy(runtime::kDestroyFreesMemory);
                continue;
            }
            converter.destCodec = LoggingCodec::Wrap(destCodec, dest, &log);
            converter.sourceCodec = LoggingCodec::Wrap(sourceCodec, source, &log);
            const HRESULT result = RunConversionStrategies(converter);
            const auto failed = std::find(log.begin(), log.end(), "failed");
            if (failed == log.end()) {
                EXPECT_EQ(result, S_OK);
                if (platform::CallCount(Call::Allocate) < nth) break;  // no allocation failed
                continue;
            }
            failedOnce = true;
            EXPECT_EQ(result, E_OUTOFMEMORY);
            EXPECT_EQ(std::count_if(failed, log.end(), [](const std::string& e) { return e[0] == 'e'; }), 0);
        }
        EXPECT_TRUE(failedOnce);
    }
    platform::ResetPlatform();
}

// ---- Declining and refusing ------------------------------------------------------------------------

// The 2-D strategy takes depth 1 on both sides, whatever the filter kind; the 3-D one everything.
// Neither reads a row of an empty source; an empty destination needs nothing done.
TEST(ResampleTriangle, WhatEachStrategyTakes)
{
    const struct {
        const char* what;
        Size3 from, to;
        HRESULT twoD, threeD;
    } cases[] = {
        {"a 2-D image", {2, 2, 1}, {3, 3, 1}, S_OK, S_OK},
        {"a volume", {2, 2, 2}, {3, 3, 1}, kStrategyDeclines, S_OK},
        {"into a volume", {2, 2, 1}, {3, 3, 2}, kStrategyDeclines, S_OK},
        {"an empty source row", {0, 2, 1}, {3, 3, 1}, kStrategyDeclines, kStrategyDeclines},
        {"no source rows", {2, 0, 1}, {3, 3, 1}, kStrategyDeclines, kStrategyDeclines},
        {"no source slices", {2, 2, 0}, {3, 3, 1}, kStrategyDeclines, kStrategyDeclines},
        {"an empty destination", {2, 2, 1}, {3, 0, 1}, S_OK, S_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const DWORD filter : {ConversionFlags::FilterNone, ConversionFlags::FilterPoint, FilterLinear, FilterTriangle, FilterBox}) {
            for (const bool threeD : {false, true}) {
                platform::ResetPlatform();
                Image from(D3DFMT_A8R8G8B8, c.from.width, c.from.height, c.from.depth);
                Image to(D3DFMT_A8R8G8B8, c.to.width, c.to.height, c.to.depth);
                std::vector<std::string> log;
                const HRESULT expected = threeD ? c.threeD : c.twoD;
                EXPECT_EQ(RunLogged(threeD ? ResampleTriangle3D : ResampleTriangle2D, to, from, filter, &log), expected);
                if (expected != S_OK || c.to.height == 0) {
                    EXPECT_EQ(log, std::vector<std::string>{});
                    EXPECT_EQ(platform::CallCount(Call::Allocate), 2u);  // the two codecs
                }
            }
        }
    }
    platform::ResetPlatform();
}

// Sizes whose accumulators, row records, source row or tap tables do not fit in 32 bits of bytes
// are refused before anything is allocated (but the two codecs) or read, on every build.
TEST(ResampleTriangle, RefusesSizesItsTablesCannotHold)
{
    const RefusedSize cases[] = {
        {"a destination 2^28 wide: its accumulator row", {0, 0, 4, 4, 0, 1}, {0, 0, 1u << 28, 2, 0, 1}},
        {"a source 2^28 wide: its row", {0, 0, 1u << 28, 2, 0, 1}, {0, 0, 3, 3, 0, 1}},
        {"a destination 2^29 high: its row records", {0, 0, 4, 4, 0, 1}, {0, 0, 2, 1u << 29, 0, 1}},
        {"a source 2^30 high: its taps' offsets", {0, 0, 2, 1u << 30, 0, 1}, {0, 0, 3, 3, 0, 1}},
        {"an accumulator slice of 2^14 × 2^14 colours", {0, 0, 4, 4, 0, 2}, {0, 0, 1u << 14, 1u << 14, 0, 3}},
        {"a destination 2^29 deep: its slice records", {0, 0, 4, 4, 0, 2}, {0, 0, 2, 2, 0, 1u << 29}},
        {"an accumulator row and row records beyond 2^32 together", {0, 0, 4, 4, 0, 1}, {0, 0, 1u << 27, 1u << 28, 0, 1}},
    };
    ExpectRefusedBeforeAllocating(cases, FilterTriangle);
}

// A reduction beyond 40000:1 on an axis could leave a destination sample without a share worth
// keeping, unwritten after a conversion that reports success: it is refused and nothing is written.
// Up to that ratio every sample gets its value.
TEST(ResampleTriangle, RefusesReductionsItCannotWeigh)
{
    const struct {
        Size3 from, to;
        HRESULT result;
    } cases[] = {
        {{1, 40000, 1}, {1, 1, 1}, S_OK},
        {{40000, 1, 1}, {1, 1, 1}, S_OK},
        {{1, 200000, 1}, {1, 1, 1}, D3DERR_INVALIDCALL},
        {{200000, 1, 1}, {2, 1, 1}, D3DERR_INVALIDCALL},
        {{1, 1, 80001}, {1, 1, 2}, D3DERR_INVALIDCALL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Name(c.from, c.to));
        Image from(D3DFMT_R32F, c.from.width, c.from.height, c.from.depth);
        const float half = 0.5f;
        for (std::size_t i = 0; i < from.bytes.size(); i += 4) std::memcpy(&from.bytes[i], &half, 4);
        Image to(D3DFMT_R32F, c.to.width, c.to.height, c.to.depth);
        std::fill(to.bytes.begin(), to.bytes.end(), BYTE{0xCD});
        const std::vector<BYTE> untouched = to.bytes;
        EXPECT_EQ(Convert(to, from, FilterTriangle | kAllMirrors), c.result);
        if (FAILED(c.result)) {
            EXPECT_EQ(to.bytes, untouched);
            continue;
        }
        for (std::size_t i = 0; i < to.bytes.size(); i += 4) {
            float value;
            std::memcpy(&value, &to.bytes[i], 4);
            EXPECT_NEAR(value, 0.5f, 1e-3f) << i / 4;
        }
    }
}

// ---- Pinned bytes ----------------------------------------------------------------------------------

// A few resamplings of 8-bit pixels, pinned: the same bytes on every build and under every
// floating-point environment a host may leave set, which the strategies leave as they found it.
class ResamplingUnder : public testing::TestWithParam<Environment> {};

struct Pinned {
    const char* what;
    DWORD flags;
    Size3 from, to;
    std::vector<std::uint32_t> pixels;
};

std::vector<std::uint32_t> Resampled(const Pinned& p, Environment environment)
{
    Image from(D3DFMT_A8R8G8B8, p.from.width, p.from.height, p.from.depth);
    FillPattern(from, 0xC0FFEE);
    Image to(D3DFMT_A8R8G8B8, p.to.width, p.to.height, p.to.depth);
    {
        ScopedEnvironment scope(environment);
        EXPECT_EQ(Convert(to, from, p.flags | ConversionFlags::Dither), S_OK);
        scope.ExpectUnchanged();
    }
    std::vector<std::uint32_t> pixels(to.bytes.size() / 4);
    std::memcpy(pixels.data(), to.bytes.data(), to.bytes.size());
    return pixels;
}

TEST_P(ResamplingUnder, ResampledPixelsAreThePinnedBytes)
{
    const Pinned pinned[] = {
        {"linear 5 × 4 to 3 × 3", FilterLinear, {5, 4, 1}, {3, 3, 1},
         {0x3058A27A, 0xA350D9A2, 0x7CB88991, 0x976EBB8C, 0x8672784B, 0x8B6A8158, 0xCFA8C8AC, 0xA0702C77, 0x9A2D2C4F}},
        {"linear 2 × 2 × 2 to 3 × 2 × 3, mirrored", FilterLinear | kAllMirrors, {2, 2, 2}, {3, 2, 3},
         {0x223A957C, 0x2A609572, 0x32879669, 0xBD5BFBAF, 0xDC5DA598, 0xFB5F4F81, 0x3695998E, 0x2C91AD7E, 0x218BC06C,
          0xD042DFBE, 0xAF3E8E97, 0x8F3C3F72, 0x4AF19EA1, 0x2DC0C488, 0x1090EB70, 0xE228C2CD, 0x82207998, 0x22182F62}},
        {"triangle 5 × 4 to 3 × 3", FilterTriangle, {5, 4, 1}, {3, 3, 1},
         {0x4A6EAD85, 0x9B56988A, 0x80957E83, 0x9C73B188, 0xAA757D5C, 0x9368845C, 0xC297B196, 0xAC8A737B, 0x9C494D62}},
        {"triangle 3 × 2 to 4 × 3, mirrored", FilterTriangle | kAllMirrors, {3, 2, 1}, {4, 3, 1},
         {0x273F947C, 0x2E6C9571, 0x6579BC84, 0xB45EF6AB, 0x8B51747F, 0x5C928B82, 0x4DA2BC89, 0x6578EF8F, 0xF0655482,
          0x8AB88194, 0x36CBBB8F, 0x1693E873}},
        {"triangle 2 × 3 × 4 to 2 × 2 × 2", FilterTriangle, {2, 3, 4}, {2, 2, 2},
         {0x8C559583, 0x69648479, 0x98819C87, 0x83989A76, 0x9D818A60, 0x9A71826F, 0x968A8F81, 0x998B8373}},
    };
    for (const Pinned& p : pinned) {
        SCOPED_TRACE(p.what);
        const std::vector<std::uint32_t> pixels = Resampled(p, GetParam());
        std::string text;
        for (const std::uint32_t pixel : pixels) {
            char word[16];
            std::snprintf(word, sizeof word, "0x%08X, ", pixel);
            text += word;
        }
        EXPECT_EQ(pixels, p.pixels) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Environments, ResamplingUnder, testing::ValuesIn(kEnvironments), EnvironmentTestName);

}  // namespace
}  // namespace codec_test
