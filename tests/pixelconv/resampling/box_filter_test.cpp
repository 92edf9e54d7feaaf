// The 2:1 box reductions: the averages of the colour path in images and volumes, the trimming of odd
// sources, what is not an exact halving, the colour key and dithering against the integer path,
// every HalvePacked format against a reference, the MMX routine against the integer ones, the
// routine pointers resolved by two threads at once, allocation failures, and pinned bytes.
#include <algorithm>
#include <atomic>
#include <thread>

#include "pixelconv/resampling/halve_packed.h"
#include "platform/testing.h"
#include "pixelconv/resampling/resampling_fixture.h"
#include "runtime/routine_table.h"
#include "runtime/single.h"
#include "runtime/switches.h"
#include "runtime/testing.h"
#include "support/processor.h"

namespace codec_test {
namespace {

using namespace pixelconv;
using platform::Call;
using runtime::Single;

constexpr DWORD kBox = ConversionFlags::FilterBox;

// An A8R8G8B8 pixel as the codec decodes it.
Color Decoded(std::uint32_t pixel)
{
    return {{Unit(pixel >> 16 & 0xFF, 255), Unit(pixel >> 8 & 0xFF, 255), Unit(pixel & 0xFF, 255), Unit(pixel >> 24, 255)}};
}

// Terms summed in order, each sum and the scaling rounded to single precision once.
float SumScaled(std::initializer_list<float> terms, float scale)
{
    Single sum = *terms.begin();
    for (auto t = terms.begin() + 1; t != terms.end(); ++t) sum += Single(*t);
    return runtime::ToFloat(sum * Single(scale));
}

Color FloatPixel(const Image& image, UINT x, UINT y, UINT z = 0)
{
    Color color;
    std::memcpy(&color, &image.bytes[image.Offset(x, y, z)], sizeof color);
    return color;
}

void FillNoise(Image& image, Noise& noise)
{
    for (UINT z = 0; z < image.depth; ++z)
        for (UINT y = 0; y < image.height; ++y)
            for (UINT x = 0; x < image.width; ++x) image.SetPixel(x, noise.Next(), y, z);
}

// The stored bytes of four 32-bit pixels averaged, (sum + 2) >> 2 each.
std::uint32_t ByteAverage(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d)
{
    std::uint32_t out = 0;
    for (UINT shift = 0; shift < 32; shift += 8)
        out |= ((a >> shift & 0xFF) + (b >> shift & 0xFF) + (c >> shift & 0xFF) + (d >> shift & 0xFF) + 2) >> 2 << shift;
    return out;
}

// ---- The colour path ----------------------------------------------------------------------------

// Each destination colour is (A[r] + A[l] + B[l] + B[r]) × 0.25 of the trimmed source: an odd last
// column or row beyond the first is left out (5 × 5 to 2 × 2 reads only the top-left 4 × 4); a source
// one sample wide or high counts each sample twice. The same halvings of the stored bytes, where the
// integer path takes them, give the byte averages.
TEST(BoxHalve2D, AveragesTheTrimmedSourceInColourAndInIntegers)
{
    const struct {
        Size3 from, to;
    } cases[] = {
        {{5, 5, 1}, {2, 2, 1}}, {{1, 4, 1}, {1, 2, 1}}, {{4, 1, 1}, {2, 1, 1}}, {{1, 1, 1}, {1, 1, 1}},
        {{3, 3, 1}, {1, 1, 1}}, {{6, 4, 1}, {3, 2, 1}}, {{7, 2, 1}, {3, 1, 1}}, {{1, 5, 1}, {1, 2, 1}},
    };
    Noise noise;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from.width << "x" << c.from.height);
        Image from(D3DFMT_A8R8G8B8, c.from.width, c.from.height);
        FillNoise(from, noise);
        Image colours(D3DFMT_A32B32G32R32F, c.to.width, c.to.height), bytes(D3DFMT_A8R8G8B8, c.to.width, c.to.height);
        ConversionRegion source = from.Region(), dest = colours.Region();
        PixelConverter converter;
        ASSERT_EQ(ConvertRegion(converter, dest, source, kBox), S_OK);
        source = from.Region(), dest = bytes.Region();
        ASSERT_EQ(ConvertRegion(converter, dest, source, kBox), S_OK);
        const UINT width = c.from.width > 1 ? c.from.width & ~1u : 1, height = c.from.height > 1 ? c.from.height & ~1u : 1;
        for (UINT y = 0; y < c.to.height; ++y)
            for (UINT x = 0; x < c.to.width; ++x) {
                const UINT l = 2 * x, r = width == 1 ? l : l + 1;
                const UINT top = height == 1 ? 0 : 2 * y, bottom = height == 1 ? 0 : 2 * y + 1;
                const auto p = [&](UINT px, UINT py) { return static_cast<std::uint32_t>(from.Pixel(px, py)); };
                const Color al = Decoded(p(l, top)), ar = Decoded(p(r, top)), bl = Decoded(p(l, bottom)),
                            br = Decoded(p(r, bottom));
                const Color got = FloatPixel(colours, x, y);
                for (UINT i = 0; i < 4; ++i)
                    EXPECT_EQ(got.channel[i], SumScaled({ar.channel[i], al.channel[i], bl.channel[i], br.channel[i]}, 0.25f))
                        << x << "," << y << " channel " << i;
                // The integer path needs two samples on each axis.
                if (width >= 2 && height >= 2) {
                    EXPECT_EQ(bytes.Pixel(x, y), ByteAverage(p(l, top), p(r, top), p(l, bottom), p(r, bottom))) << x << "," << y;
                }
            }
    }
}

// Each destination colour is the sum of the eight samples of its 2 × 2 × 2 cube, slice by slice, row
// by row, left before right, × 0.125; odd last columns, rows and slices beyond the first are left out.
TEST(BoxHalve3D, AveragesEightSamples)
{
    const struct {
        Size3 from, to;
    } cases[] = {
        {{4, 4, 4}, {2, 2, 2}}, {{5, 3, 3}, {2, 1, 1}}, {{1, 1, 4}, {1, 1, 2}}, {{2, 1, 2}, {1, 1, 1}}, {{3, 2, 5}, {1, 1, 2}},
    };
    Noise noise;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from.width << "x" << c.from.height << "x" << c.from.depth);
        Image from(D3DFMT_A8R8G8B8, c.from.width, c.from.height, c.from.depth);
        FillNoise(from, noise);
        Image to(D3DFMT_A32B32G32R32F, c.to.width, c.to.height, c.to.depth);
        ConversionRegion source = from.Region(), dest = to.Region();
        PixelConverter converter;
        ASSERT_EQ(ConvertRegion(converter, dest, source, kBox), S_OK);
        const UINT width = c.from.width > 1 ? c.from.width & ~1u : 1, height = c.from.height > 1 ? c.from.height & ~1u : 1;
        for (UINT z = 0; z < c.to.depth; ++z)
            for (UINT y = 0; y < c.to.height; ++y)
                for (UINT x = 0; x < c.to.width; ++x) {
                    const UINT l = 2 * x, r = width == 1 ? l : l + 1;
                    const UINT top = height == 1 ? 0 : 2 * y, bottom = height == 1 ? 0 : 2 * y + 1;
                    const auto s = [&](UINT px, UINT py, UINT pz) { return Decoded(static_cast<std::uint32_t>(from.Pixel(px, py, pz))); };
                    // P, Q: the upper row in the near and far slices; R, S: the lower row.
                    const Color terms[8] = {s(l, top, 2 * z),    s(r, top, 2 * z),    s(l, top, 2 * z + 1),    s(r, top, 2 * z + 1),
                                            s(l, bottom, 2 * z), s(r, bottom, 2 * z), s(l, bottom, 2 * z + 1), s(r, bottom, 2 * z + 1)};
                    const Color got = FloatPixel(to, x, y, z);
                    for (UINT i = 0; i < 4; ++i) {
                        const float expected =
                            SumScaled({terms[0].channel[i], terms[1].channel[i], terms[2].channel[i], terms[3].channel[i],
                                       terms[4].channel[i], terms[5].channel[i], terms[6].channel[i], terms[7].channel[i]},
                                      0.125f);
                        EXPECT_EQ(got.channel[i], expected) << x << "," << y << "," << z << " channel " << i;
                    }
                }
    }
}

// ---- What the box strategies do not take ----------------------------------------------------------

// Neither box strategy takes a job that is not an exact halving on its axes (8 × 8 to 3 × 3 goes on
// to the triangle filter), nor another filter kind; they decline it, write nothing and leave the
// source's sizes alone.
TEST(BoxHalve, DeclinesWhatIsNotAnExactHalving)
{
    const struct {
        const char* what;
        DWORD flags;
        Size3 from, to;
        bool image, volume;  // whether BoxHalve2D, BoxHalve3D decline
    } cases[] = {
        {"8 x 8 to 3 x 3", kBox, {8, 8, 1}, {3, 3, 1}, true, true},
        {"7 x 7 to 4 x 4", kBox, {7, 7, 1}, {4, 4, 1}, true, true},
        {"4 x 4 to 2 x 3", kBox, {4, 4, 1}, {2, 3, 1}, true, true},
        {"FilterLinear", ConversionFlags::FilterLinear, {4, 4, 1}, {2, 2, 1}, true, true},
        {"FilterTriangle", ConversionFlags::FilterTriangle, {4, 4, 2}, {2, 2, 1}, true, true},
        {"a volume: not for BoxHalve2D", kBox, {4, 4, 2}, {2, 2, 1}, true, false},
        {"depth 1 on both sides: not for BoxHalve3D", kBox, {4, 4, 1}, {2, 2, 1}, false, true},
        {"depth 3 to 2", kBox, {4, 4, 3}, {2, 2, 2}, true, true},
        {"volume 8 x 8 x 4 to 3 x 3 x 2", kBox, {8, 8, 4}, {3, 3, 2}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const ConversionStrategy strategy : {BoxHalve2D, BoxHalve3D}) {
            const bool declines = strategy == BoxHalve2D ? c.image : c.volume;
            if (!declines) continue;
            Image from(D3DFMT_A8R8G8B8, c.from.width, c.from.height, c.from.depth);
            Image to(D3DFMT_A8R8G8B8, c.to.width, c.to.height, c.to.depth);
            std::fill(to.bytes.begin(), to.bytes.end(), BYTE{0x5A});
            PreparedConverter prepared(to.Region(), from.Region(), c.flags);
            ASSERT_EQ(prepared.prepared, S_OK);
            EXPECT_EQ(strategy(prepared.converter), kStrategyDeclines);
            EXPECT_EQ(to.bytes, std::vector<BYTE>(to.bytes.size(), 0x5A));
            EXPECT_EQ(prepared.converter.sourceCodec->width, c.from.width);
            EXPECT_EQ(prepared.converter.sourceCodec->height, c.from.height);
            EXPECT_EQ(prepared.converter.sourceCodec->depth, c.from.depth);
        }
    }
}

// ---- Colour key, dithering and the integer path ---------------------------------------------------

// Without Dither the integer path averages the stored pixels, key-coloured ones included; with
// Dither the colour path runs and key-coloured pixels enter the average as (0, 0, 0, 0). The pixels
// are chosen so that every colour average is a whole byte, which dithering keeps.
TEST(BoxHalve2D, TheColourKeyCountsOnlyOnTheColourPath)
{
    constexpr std::uint32_t kKey = 0xFF00FF00, v = 0xFE806040, w = 0x20A0C0E0;
    // Each 2 × 2 group: {K, v / K, v}, {v, v / v, v}, {K, K / K, K}, {w, w / K, K}.
    const std::uint32_t rows[4][4] = {{kKey, v, v, v}, {kKey, v, v, v}, {kKey, kKey, w, w}, {kKey, kKey, kKey, kKey}};
    Image from(D3DFMT_A8R8G8B8, 4, 4);
    for (UINT y = 0; y < 4; ++y)
        for (UINT x = 0; x < 4; ++x) from.SetPixel(x, rows[y][x], y);
    const auto half = [](std::uint32_t p) { return p >> 1 & 0x7F7F7F7F; };
    const struct {
        DWORD flags;
        std::uint32_t expected[4];
    } cases[] = {
        {kBox, {ByteAverage(kKey, v, kKey, v), v, kKey, ByteAverage(w, w, kKey, kKey)}},
        {kBox | ConversionFlags::Dither, {half(v), v, 0, half(w)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        Image to(D3DFMT_A8R8G8B8, 2, 2);
        Options keyed;
        keyed.colorKey = kKey;
        ConversionRegion source = from.Region(keyed), dest = to.Region();
        PixelConverter converter;
        ASSERT_EQ(ConvertRegion(converter, dest, source, c.flags), S_OK);
        for (UINT i = 0; i < 4; ++i) EXPECT_EQ(to.Pixel(i % 2, i / 2), c.expected[i]) << i;
    }
}

// R5G6B5 2 × 2 to 1 × 1: the integer path rounds each field's average half up; with Dither the
// colour path runs, and its first pixel's threshold, 31/32, takes a quarter of a level up.
TEST(BoxHalve2D, PackedFieldsAverageInIntegersUnlessDithered)
{
    const struct {
        std::uint16_t pixels[4];
        DWORD flags;
        std::uint16_t expected;
    } cases[] = {
        {{0x0000, 0x0000, 0x0001, 0x0001}, kBox, 0x0001},  // blue (0 + 0 + 1 + 1 + 2) >> 2 = 1
        {{0x0000, 0x0000, 0x0000, 0x0001}, kBox, 0x0000},  // (1 + 2) >> 2 = 0
        {{0x0000, 0x0000, 0x0000, 0x0001}, kBox | ConversionFlags::Dither, 0x0001},  // 0.25 + 31/32
        {{0xF800, 0x0000, 0x0000, 0x0000}, kBox, 0x4000},  // red 31 / 4 rounded half up: 8
        {{0x07E0, 0x07E0, 0x0000, 0x07E0}, kBox, 0x05E0},  // green (189 + 2) >> 2 = 47
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.pixels[3] << " flags " << c.flags);
        Image from(D3DFMT_R5G6B5, 2, 2), to(D3DFMT_R5G6B5, 1, 1);
        for (UINT i = 0; i < 4; ++i) from.SetPixel(i % 2, c.pixels[i], i / 2);
        ConversionRegion source = from.Region(), dest = to.Region();
        PixelConverter converter;
        ASSERT_EQ(ConvertRegion(converter, dest, source, c.flags), S_OK);
        EXPECT_EQ(to.Pixel(0), c.expected);
    }
}

// ---- HalvePacked ----------------------------------------------------------------------------------

// Each format's fields from the top; bits outside them come out 0. `mmxOnly`: the fourth byte of the
// X formats, which the MMX routine averages too.
struct PackedLayout {
    DWORD format;
    std::vector<std::uint32_t> fields;
    std::uint32_t mmxOnly;
};

const PackedLayout kPackedLayouts[] = {
    {D3DFMT_A8R8G8B8, {0xFF000000, 0xFF0000, 0xFF00, 0xFF}, 0},
    {D3DFMT_A8B8G8R8, {0xFF000000, 0xFF0000, 0xFF00, 0xFF}, 0},
    {D3DFMT_X8R8G8B8, {0xFF0000, 0xFF00, 0xFF}, 0xFF000000},
    {D3DFMT_X8B8G8R8, {0xFF0000, 0xFF00, 0xFF}, 0xFF000000},
    {D3DFMT_R5G6B5, {0xF800, 0x07E0, 0x001F}, 0},
    {D3DFMT_X1R5G5B5, {0x7C00, 0x03E0, 0x001F}, 0},
    {D3DFMT_A1R5G5B5, {0x8000, 0x7C00, 0x03E0, 0x001F}, 0},
    {D3DFMT_A4R4G4B4, {0xF000, 0x0F00, 0x00F0, 0x000F}, 0},
    {D3DFMT_X4R4G4B4, {0x0F00, 0x00F0, 0x000F}, 0},
    {D3DFMT_R3G3B2, {0xE0, 0x1C, 0x03}, 0},
    {D3DFMT_A8R3G3B2, {0xFF00, 0xE0, 0x1C, 0x03}, 0},
    {D3DFMT_A8, {0xFF}, 0},
    {D3DFMT_L8, {0xFF}, 0},
    {D3DFMT_A8L8, {0xFF00, 0xFF}, 0},
    {D3DFMT_A4L4, {0xF0, 0x0F}, 0},
};

std::uint64_t ReferenceAverage(const std::vector<std::uint32_t>& fields, const std::uint64_t (&p)[4])
{
    std::uint64_t out = 0;
    for (const std::uint32_t mask : fields) {
        const int shift = __builtin_ctz(mask);
        std::uint64_t sum = 2;
        for (const std::uint64_t pixel : p) sum += (pixel & mask) >> shift;
        out |= (sum >> 2) << shift;
    }
    return out;
}

std::uint64_t LoadPixel(const LaidOutImage& image, UINT x, UINT y)
{
    std::uint64_t value = 0;
    std::memcpy(&value, &image.memory[image.Offset(x, y, 0)], image.bytesPerPixel);
    return value;
}

// Every format of the table through the driver, boxes away from the origin at odd pitches: each
// destination pixel is the field-by-field rounded average of its 2 × 2 stored pixels, and no byte
// outside the destination box changes. The 32-bit formats run with either routine choice.
TEST(HalvePacked, EveryFormatMatchesAReference)
{
    ASSERT_EQ(std::size(kPackedLayouts), 15u);
    const Size3 sizes[] = {{7, 5, 1}, {8, 6, 1}, {2, 2, 1}, {12, 3, 1}, {4, 2, 1}};
    Noise noise;
    for (const PackedLayout& layout : kPackedLayouts)
        for (const bool mmx : {false, true}) {
            const bool wide = LookupPixelFormat(layout.format).bitsPerPixel == 32;
            if (mmx && (!wide || !testsupport::ProcessorHasMmx())) continue;
            pixelconv::testing::ChooseHalvingRoutines(mmx);
            std::vector<std::uint32_t> fields = layout.fields;
            if (mmx && layout.mmxOnly != 0) fields.push_back(layout.mmxOnly);
            for (const Size3& size : sizes) {
                SCOPED_TRACE(::testing::Message() << "format " << layout.format << (mmx ? " MMX " : " integer ") << size.width
                                                << "x" << size.height);
                const UINT bpp = LookupPixelFormat(layout.format).bitsPerPixel / 8;
                LaidOutImage from(layout.format, (size.width + 3) * bpp + 1, 0, 1, 3);
                from.slicePitch = from.rowPitch * (size.height + 3);
                from.memory.resize(from.offset + from.slicePitch);
                for (BYTE& b : from.memory) b = static_cast<BYTE>(noise.Next());
                LaidOutImage to(layout.format, (size.width / 2 + 4) * bpp + 3, 0, 1, 1);
                to.slicePitch = to.rowPitch * (size.height / 2 + 3);
                to.memory.resize(to.offset + to.slicePitch);
                const std::vector<BYTE> before = to.memory;
                const PixelBox sourceBox{1, 2, 1 + size.width, 2 + size.height, 0, 1};
                const PixelBox destBox{2, 1, 2 + size.width / 2, 1 + size.height / 2, 0, 1};
                ConversionRegion source = from.Region(sourceBox), dest = to.Region(destBox);
                PixelConverter converter;
                ASSERT_EQ(ConvertRegion(converter, dest, source, kBox), S_OK);
                std::vector<BYTE> expected = before;
                for (UINT y = 0; y < size.height / 2; ++y)
                    for (UINT x = 0; x < size.width / 2; ++x) {
                        const UINT sx = 1 + 2 * x, sy = 2 + 2 * y;
                        const std::uint64_t p[4] = {LoadPixel(from, sx, sy), LoadPixel(from, sx + 1, sy), LoadPixel(from, sx, sy + 1),
                                                    LoadPixel(from, sx + 1, sy + 1)};
                        const std::uint64_t average = ReferenceAverage(fields, p);
                        std::memcpy(&expected[to.Offset(2 + x, 1 + y, 0)], &average, bpp);
                    }
                EXPECT_EQ(to.memory, expected);
            }
        }
    pixelconv::testing::ResetHalvingRoutines();
}

// The MMX routine and the integer ones give the same colour bytes at every width, multiple of 4 or
// not (the MMX routine hands those to the four-channel routine), and the four-channel routine the
// same fourth byte; the three-channel routine writes 0 there.
TEST(HalvePacked, MmxAndIntegerRoutinesAgree)
{
    if (!testsupport::ProcessorHasMmx()) GTEST_SKIP() << "this processor has no MMX";
    Noise noise;
    for (const UINT width : {2u, 3u, 4u, 6u, 8u, 10u, 16u, 18u, 32u, 34u, 36u})
        for (const UINT height : {2u, 3u, 5u}) {
            SCOPED_TRACE(::testing::Message() << width << "x" << height);
            const UINT sourcePitch = width * 4 + 5, destPitch = width / 2 * 4 + 3;
            std::vector<BYTE> source(1 + std::size_t{sourcePitch} * height);
            for (BYTE& b : source) b = static_cast<BYTE>(noise.Next());
            std::vector<BYTE> four(std::size_t{destPitch} * (height / 2) + 1, 0x5A), three = four, mmx = four;
            EXPECT_EQ(HalvePackedFourChannels(four.data() + 1, source.data() + 1, width, height, sourcePitch, destPitch), S_OK);
            EXPECT_EQ(HalvePackedThreeChannels(three.data() + 1, source.data() + 1, width, height, sourcePitch, destPitch), S_OK);
            EXPECT_EQ(HalvePackedMmx(mmx.data() + 1, source.data() + 1, width, height, sourcePitch, destPitch), S_OK);
            EXPECT_EQ(mmx, four);
            for (UINT y = 0; y < height / 2; ++y)
                for (UINT x = 0; x < width / 2; ++x) {
                    const std::size_t at = 1 + std::size_t{y} * destPitch + x * 4;
                    EXPECT_EQ(std::memcmp(&three[at], &mmx[at], 3), 0) << x << "," << y;
                    EXPECT_EQ(three[at + 3], 0) << x << "," << y;
                }
        }
}

// Both pointers start at their resolvers; two threads that take the 32-bit formats' routines at once
// both resolve, store the same choice, and convert correctly. The choice follows IsMmxEnabled, on
// the profiles and on this processor itself ("native"); the MMX routine only where it runs.
TEST(HalvePacked, TwoThreadsResolveTheRoutinesAtOnce)
{
    const struct {
        const char* profile;
        bool disableMmx;
        bool mmx;
    } cases[] = {{"pentium-mmx", false, true},
                 {"pentium-mmx", true, false},
                 {"no-cpuid", false, false},
                 {"native", false, testsupport::ProcessorHasMmx()},
                 {"native", true, false}};
    constexpr UINT kWidth = 8, kHeight = 4;
    Noise noise;
    std::vector<BYTE> source(kWidth * kHeight * 4);
    for (BYTE& b : source) b = static_cast<BYTE>(noise.Next());
    std::vector<BYTE> fourChannels(kWidth * kHeight), threeChannels(kWidth * kHeight);
    HalvePackedFourChannels(fourChannels.data(), source.data(), kWidth, kHeight, kWidth * 4, kWidth * 2);
    HalvePackedThreeChannels(threeChannels.data(), source.data(), kWidth, kHeight, kWidth * 4, kWidth * 2);
    for (const auto& c : cases)
        for (int round = 0; round < 20; ++round) {
            if (c.mmx && !testsupport::ProcessorHasMmx()) break;
            SCOPED_TRACE(::testing::Message() << c.profile << (c.disableMmx ? ", DisableMMX" : "") << ", round " << round);
            platform::ResetPlatform();
            ASSERT_TRUE(platform::SelectProcessorProfile(c.profile));
            if (c.disableMmx) platform::RegistrySetDword(runtime::kDirect3DKey, "DisableMMX", 1);
            runtime::testing::ResetRoutineTable();
            pixelconv::testing::ResetHalvingRoutines();
            ASSERT_EQ(AlphaHalvingRoutine(), pixelconv::testing::AlphaHalvingResolver());
            ASSERT_EQ(OpaqueHalvingRoutine(), pixelconv::testing::OpaqueHalvingResolver());
            std::atomic<int> waiting{2};
            const auto work = [&](DWORD first, DWORD second, std::vector<BYTE>* firstOut, std::vector<BYTE>* secondOut) {
                waiting.fetch_sub(1);
                while (waiting.load() > 0) {
                }
                LookupHalvePacked(first)(firstOut->data(), source.data(), kWidth, kHeight, kWidth * 4, kWidth * 2);
                LookupHalvePacked(second)(secondOut->data(), source.data(), kWidth, kHeight, kWidth * 4, kWidth * 2);
            };
            std::vector<BYTE> alphaA(kWidth * kHeight), opaqueA(kWidth * kHeight), alphaB(kWidth * kHeight), opaqueB(kWidth * kHeight);
            std::thread a(work, D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, &alphaA, &opaqueA);
            std::thread b(work, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, &opaqueB, &alphaB);
            a.join();
            b.join();
            EXPECT_EQ(AlphaHalvingRoutine(), c.mmx ? HalvePackedMmx : HalvePackedFourChannels);
            EXPECT_EQ(OpaqueHalvingRoutine(), c.mmx ? HalvePackedMmx : HalvePackedThreeChannels);
            EXPECT_EQ(alphaA, fourChannels);
            EXPECT_EQ(alphaB, fourChannels);
            EXPECT_EQ(opaqueA, c.mmx ? fourChannels : threeChannels);
            EXPECT_EQ(opaqueB, c.mmx ? fourChannels : threeChannels);
        }
    platform::ResetPlatform();
    runtime::testing::ResetRoutineTable();
    pixelconv::testing::ResetHalvingRoutines();
}

// ---- Allocation failures ------------------------------------------------------------------------

// Each of the colour path's allocations in turn fails: the strategy answers E_OUTOFMEMORY, writes
// nothing and leaks nothing, and keeps the source trimmed; the chain goes on to the next strategy,
// which decides the result. The integer path allocates nothing.
TEST(BoxHalve, EachAllocationFailureFallsThrough)
{
    const struct {
        const char* what;
        ConversionStrategy strategy;
        DWORD flags;
        Size3 from, to;
        unsigned allocations;
    } cases[] = {
        {"image", BoxHalve2D, kBox | ConversionFlags::Dither, {5, 4, 1}, {2, 2, 1}, 3},
        {"image one row high", BoxHalve2D, kBox, {5, 1, 1}, {2, 1, 1}, 2},
        {"volume", BoxHalve3D, kBox, {5, 4, 3}, {2, 2, 1}, 5},
        {"volume one row high", BoxHalve3D, kBox, {4, 1, 2}, {2, 1, 1}, 3},
        {"integer path", BoxHalve2D, kBox, {5, 4, 1}, {2, 2, 1}, 0},
    };
    Noise noise;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Image from(D3DFMT_A8R8G8B8, c.from.width, c.from.height, c.from.depth);
        FillNoise(from, noise);
        {
            Image to(D3DFMT_A8R8G8B8, c.to.width, c.to.height, c.to.depth);
            PreparedConverter prepared(to.Region(), from.Region(), c.flags);
            ASSERT_EQ(prepared.prepared, S_OK);
            platform::ResetPlatform();
            ASSERT_EQ(c.strategy(prepared.converter), S_OK);
            EXPECT_EQ(platform::CallCount(Call::Allocate), c.allocations);
        }
        for (unsigned n = 1; n <= c.allocations; ++n) {
            SCOPED_TRACE(n);
            Image to(D3DFMT_A8R8G8B8, c.to.width, c.to.height, c.to.depth);
            std::fill(to.bytes.begin(), to.bytes.end(), BYTE{0x5A});
            for (const HRESULT next : {S_OK, kStrategyDeclines}) {
                PreparedConverter prepared(to.Region(), from.Region(), c.flags);
                ASSERT_EQ(prepared.prepared, S_OK);
                ExpectChainGoesOnPastFailedAllocation(prepared.converter, c.strategy, n, next);
                EXPECT_EQ(to.bytes, std::vector<BYTE>(to.bytes.size(), 0x5A));
                // The trimmed sizes stay for the strategies after it.
                EXPECT_EQ(prepared.converter.sourceCodec->width, c.from.width & ~1u);
            }
        }
        platform::ResetPlatform();
    }
}

// A block-compressed source whose cache cannot be had: the box strategies stop before encoding
// anything and answer the codec's failure.
TEST(BoxHalve, ARowTheSourceCannotDecodeIsNeverEncoded)
{
    for (const ConversionStrategy strategy : {BoxHalve2D, BoxHalve3D}) {
        const UINT depth = strategy == BoxHalve2D ? 1 : 2;
        std::vector<BYTE> blocks(8 * 4 * depth, 0x33);
        const PixelBox box{0, 0, 8, 8, 0, depth};
        ConversionRegion source{blocks.data(), D3DFMT_DXT1, 2 * 8, 4 * 8, box, box, 0, 0, 0, 0, nullptr};
        Image to(D3DFMT_A8R8G8B8, 4, 4, depth / 2 + (depth == 1));
        std::fill(to.bytes.begin(), to.bytes.end(), BYTE{0x5A});
        PreparedConverter prepared(to.Region(), source, kBox);
        ASSERT_EQ(prepared.prepared, S_OK);
        platform::ResetPlatform();
        // Everything after the strategy's own rows: the codec's caches.
        platform::FailAt(Call::Allocate, strategy == BoxHalve2D ? 4 : 6, 100);
        EXPECT_EQ(strategy(prepared.converter), E_OUTOFMEMORY);
        EXPECT_EQ(to.bytes, std::vector<BYTE>(to.bytes.size(), 0x5A));
        platform::ResetPlatform();
    }
}

// ---- Pinned bytes -------------------------------------------------------------------------------

// Colour-path reductions of a 9 × 7 (× 5) frame of gradients and noise into formats that lose
// precision, with dithering, gamma and error diffusion: the same bytes on both builds and under
// every floating-point environment the host may leave.
class BoxFramesUnder : public ::testing::TestWithParam<Environment> {};

TEST_P(BoxFramesUnder, ReductionsGiveThePinnedBytes)
{
    const struct {
        const char* what;
        DWORD format;
        DWORD flags;
        Size3 from, to;
        std::uint64_t hash;
    } cases[] = {
        {"R5G6B5, dithered", D3DFMT_R5G6B5, kBox | ConversionFlags::Dither, {9, 7, 1}, {4, 3, 1}, 0x0BF574CEBD2F71C3},
        {"A8R8G8B8, dithered", D3DFMT_A8R8G8B8, kBox | ConversionFlags::Dither, {9, 7, 1}, {4, 3, 1}, 0xEC361E1836CDAB63},
        {"X8R8G8B8, gamma in", D3DFMT_X8R8G8B8, kBox | ConversionFlags::SrgbIn, {9, 7, 1}, {4, 3, 1}, 0xFA70701B29B5EFA9},
        {"A4R4G4B4, diffused", D3DFMT_A4R4G4B4, kBox | ConversionFlags::DiffuseError, {9, 1, 1}, {4, 1, 1}, 0x97207059E18E9C3A},
        {"half floats", D3DFMT_A16B16G16R16F, kBox, {9, 7, 1}, {4, 3, 1}, 0xA72EC37E918009B9},
        {"volume, R3G3B2, dithered", D3DFMT_R3G3B2, kBox | ConversionFlags::Dither, {9, 7, 5}, {4, 3, 2}, 0x70966644E3A5AC07},
        {"volume, single floats", D3DFMT_A32B32G32R32F, kBox, {9, 7, 5}, {4, 3, 2}, 0xD08952F1E2465A1F},
    };
    ScopedEnvironment environment(GetParam());
    for (const auto& c : cases) {
        Image frame(D3DFMT_A8R8G8B8, c.from.width, c.from.height, c.from.depth);
        Noise noise;
        for (UINT z = 0; z < c.from.depth; ++z)
            for (UINT y = 0; y < c.from.height; ++y)
                for (UINT x = 0; x < c.from.width; ++x) {
                    const UINT state = noise.Next();
                    const UINT alpha = y < 2 ? 255 : 40 + x * 20, red = x * 25 + (state & 15), green = y * 36 + (state >> 4 & 7);
                    const UINT blue = 255 - x * 20 - y * 5 - z * 7;
                    frame.SetPixel(x, alpha << 24 | red << 16 | green << 8 | blue, y, z);
                }
        Image to(c.format, c.to.width, c.to.height, c.to.depth);
        ConversionRegion source = frame.Region(), dest = to.Region();
        PixelConverter converter;
        ASSERT_EQ(ConvertRegion(converter, dest, source, c.flags), S_OK) << c.what;
        EXPECT_EQ(Fnv1a(to.bytes), c.hash) << c.what << ": 0x" << std::hex << Fnv1a(to.bytes);
    }
    environment.ExpectUnchanged();
}

INSTANTIATE_TEST_SUITE_P(Environments, BoxFramesUnder, ::testing::ValuesIn(kEnvironments), EnvironmentTestName);

}  // namespace
}  // namespace codec_test
