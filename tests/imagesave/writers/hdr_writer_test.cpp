// The Radiance HDR writer: RGBE of single colours and against an exact reference in every
// floating-point environment, the header, run-length coded and flat scanlines at the width limits,
// refusals, and every failure path of a save.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <vector>

#include "imagesave/bmp_fixtures.h"
#include "imagesave/writers/hdr_writer.h"
#include "pixelconv/codec_fixture.h"
#include "platform/d3d_formats.h"
#include "imagesave/writer_fixtures.h"

namespace {

using imagesave::Rgbe;
using imagesave::ToRgbe;
using imagesave::WriteHdr;
using imagesave::testing::SampleImage;
using imagesave::testing::WriteWith;

constexpr DWORD kHdr = 7;

class HdrWriter : public ::testing::Test {
protected:
    void SetUp() override { platform::ResetPlatform(); }
};

std::vector<BYTE> Bytes(const Rgbe& rgbe) { return {rgbe.red, rgbe.green, rgbe.blue, rgbe.exponent}; }

Rgbe Convert(float red, float green, float blue)
{
    float colour[3] = {red, green, blue};
    return ToRgbe(reinterpret_cast<const BYTE*>(colour));
}

TEST(Rgbe, SingleColours)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        float red, green, blue;
        std::vector<BYTE> bytes;
    } cases[] = {
        {"black", 0, 0, 0, {0, 0, 0, 0}},
        {"white", 1, 1, 1, {128, 128, 128, 129}},
        {"halves share the exponent", 0.5f, 0.25f, 0.125f, {128, 64, 32, 128}},
        {"the largest need not be red", 0.001f, 1.5f, 3, {0, 96, 192, 130}},
        {"truncated, not rounded: 0.3 × 512 = 153.6", 0.3f, 0, 0, {153, 0, 0, 127}},
        {"just below a power of two", 0.99999994f, 0, 0, {255, 0, 0, 128}},
        {"1e-32 is still a colour", 1e-32f, 0, 0, {207, 0, 0, 22}},
        {"below 1e-32 is black", 9.9999e-33f, 0, 0, {0, 0, 0, 0}},
        {"a subnormal beside a colour is 0", 1, 1e-40f, 0, {128, 0, 0, 129}},
        {"negatives, -0 and NaNs count as 0", -1, 0.5f, nan, {0, 128, 0, 128}},
        {"-0", -0.0f, 0.5f, 0, {0, 128, 0, 128}},
        {"all negative is black", -1, -2, -nan, {0, 0, 0, 0}},
        {"infinity saturates", inf, 0, 0, {255, 0, 0, 255}},
        {"the largest float saturates", std::numeric_limits<float>::max(), 1, 0, {255, 0, 0, 255}},
        {"2^126 fits", 0x1p126f, 0x1p125f, 0, {128, 64, 0, 255}},
    };
    for (const Case& c : cases) EXPECT_EQ(Bytes(Convert(c.red, c.green, c.blue)), c.bytes) << c.what;
}

// floor(c × 2^(8 − e)) with e from frexp of the largest, all exact in double: the reference for
// components in (0, 2^127) when the largest is at least 1e-32.
std::vector<BYTE> Reference(const float (&colour)[3])
{
    const float largest = std::max({colour[0], colour[1], colour[2]});
    if (largest < 1e-32f) return {0, 0, 0, 0};
    int e = 0;
    std::frexp(static_cast<double>(largest), &e);
    std::vector<BYTE> bytes;
    for (float c : colour) bytes.push_back(static_cast<BYTE>(std::floor(std::ldexp(static_cast<double>(c), 8 - e))));
    bytes.push_back(static_cast<BYTE>(e + 128));
    return bytes;
}

// Random positive floats of every magnitude, and colours of nearly equal components, in each of
// the environments the codecs are tested under: the bytes never depend on it.
TEST(Rgbe, TheSameBytesAsAnExactReferenceInEveryEnvironment)
{
    std::vector<std::array<float, 3>> colours;
    std::uint32_t state = 12345;
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    for (int i = 0; i < 20000; ++i) {
        std::array<float, 3> colour;
        const std::uint32_t exponent = 1 + next() % 253;  // normal floats from 2^-126 to below 2^127
        for (float& c : colour) {
            const std::uint32_t smaller = next() % 3 == 0 ? next() % 30 : 0;  // a component well below the others
            const std::uint32_t bits = ((exponent > smaller ? exponent - smaller : 1) << 23) | (next() & 0x7FFFFF);
            std::memcpy(&c, &bits, 4);
        }
        colours.push_back(colour);
    }
    for (codec_test::Environment environment : codec_test::kEnvironments) {
        const codec_test::ScopedEnvironment scoped(environment);
        for (const auto& colour : colours) {
            const float array[3] = {colour[0], colour[1], colour[2]};
            ASSERT_EQ(Bytes(ToRgbe(reinterpret_cast<const BYTE*>(array))), Reference(array))
                << colour[0] << " " << colour[1] << " " << colour[2];
        }
        scoped.ExpectUnchanged();
    }
}

// Gives pixel (x, y) of a float image the colour `colour(x, y)`.
template <typename Colour>
void Paint(SampleImage& image, Colour colour)
{
    for (UINT y = 0; y < image.record.height; ++y)
        for (UINT x = 0; x < image.record.width; ++x) {
            const std::array<float, 3> rgb = colour(x, y);
            const float pixel[4] = {rgb[0], rgb[1], rgb[2], 1};
            std::memcpy(image.pixels.data() + std::size_t{y} * image.pitch + 16 * x, pixel, 16);
        }
}

std::vector<BYTE> Text(const std::string& text) { return {text.begin(), text.end()}; }

// Eight pixels with exponent 1 (red 1.0): red one run, green eight literals, blue two literals and
// two runs of three, the exponent one run.
TEST_F(HdrWriter, AScanlineIsCodedComponentByComponent)
{
    const BYTE blues[8] = {10, 10, 20, 20, 20, 30, 30, 30};
    SampleImage image(D3DFMT_A32B32G32R32F, 8, 1);
    Paint(image, [&](UINT x, UINT) {
        return std::array<float, 3>{1.0f, static_cast<float>(x) / 128, blues[x] / 128.0f};
    });
    std::vector<BYTE> expected = Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 8\n");
    expected.insert(expected.end(), {2, 2, 0, 8,                    //
                                     136, 128,                      // red
                                     8, 0, 1, 2, 3, 4, 5, 6, 7,     // green
                                     2, 10, 10, 131, 20, 131, 30,   // blue
                                     136, 129});                    // exponent
    EXPECT_EQ(WriteWith(WriteHdr, image.record), expected);
}

// Rows narrower than 8 or wider than 32,767 pixels are flat RGBE; the header's -Y counts rows,
// written first row first.
TEST_F(HdrWriter, NarrowScanlinesAreFlatAndTopRowFirst)
{
    SampleImage image(D3DFMT_A32B32G32R32F, 3, 2);
    Paint(image, [](UINT x, UINT y) {
        return std::array<float, 3>{0.5f, static_cast<float>(x) / 256, static_cast<float>(y) / 256};
    });
    std::vector<BYTE> expected = Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 3\n");
    expected.insert(expected.end(), {128, 0, 0, 128, 128, 1, 0, 128, 128, 2, 0, 128,  //
                                     128, 0, 1, 128, 128, 1, 1, 128, 128, 2, 1, 128});
    EXPECT_EQ(WriteWith(WriteHdr, image.record), expected);
}

// Reads the scanlines back as a reader of the format does, checking each code's range: runs of 3
// to 127, literals of 1 to 128. Returns the RGBE bytes, row after row.
std::vector<BYTE> DecodeScanlines(const std::vector<BYTE>& file, std::size_t at, UINT width, UINT height)
{
    std::vector<BYTE> pixels;
    for (UINT row = 0; row < height; ++row) {
        const bool coded = width >= 8 && width <= 0x7FFF;
        if (!coded) {
            EXPECT_LE(at + 4 * width, file.size());
            pixels.insert(pixels.end(), file.begin() + at, file.begin() + at + 4 * width);
            at += 4 * width;
            continue;
        }
        EXPECT_EQ(std::vector<BYTE>(file.begin() + at, file.begin() + at + 4),
                  (std::vector<BYTE>{2, 2, BYTE(width >> 8), BYTE(width & 0xFF)}));
        at += 4;
        std::vector<BYTE> planes;
        for (UINT component = 0; component < 4; ++component) {
            UINT filled = 0;
            while (filled < width && at < file.size()) {
                const BYTE code = file[at++];
                if (code > 128) {
                    EXPECT_GE(code - 128, 3) << "a run shorter than 3";
                    planes.insert(planes.end(), code - 128, file[at++]);
                    filled += code - 128;
                } else {
                    EXPECT_GE(code, 1) << "an empty literal";
                    planes.insert(planes.end(), file.begin() + at, file.begin() + at + code);
                    at += code;
                    filled += code;
                }
            }
            EXPECT_EQ(filled, width) << "component " << component << " of row " << row;
        }
        for (UINT x = 0; x < width; ++x)
            for (UINT component = 0; component < 4; ++component) pixels.push_back(planes[component * width + x]);
    }
    EXPECT_EQ(at, file.size());
    return pixels;
}

// Widths at the limits of the coding, with long runs (longer than 127) and long literals (longer
// than 128) in the same rows: the scanlines read back to each pixel's RGBE.
TEST_F(HdrWriter, ScanlinesAtTheWidthLimitsReadBackToTheirPixels)
{
    for (UINT width : {7u, 8u, 9u, 300u, 32767u, 32768u}) {
        SCOPED_TRACE(width);
        const UINT height = 3;
        // The left half of each row is one colour, the right half a ramp of distinct bytes.
        SampleImage image(D3DFMT_A32B32G32R32F, width, height);
        Paint(image, [&](UINT x, UINT y) {
            if (x < width / 2) return std::array<float, 3>{0.75f, 0.25f, static_cast<float>(y) / 64};
            return std::array<float, 3>{static_cast<float>(x % 251) / 256 + 0.001f, 0.5f, static_cast<float>(x % 7) / 16};
        });
        const std::vector<BYTE> file = WriteWith(WriteHdr, image.record);
        const std::vector<BYTE> header =
            Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 3 +X " + std::to_string(width) + "\n");
        ASSERT_GE(file.size(), header.size());
        EXPECT_EQ(std::vector<BYTE>(file.begin(), file.begin() + header.size()), header);
        std::vector<BYTE> expected;
        for (UINT y = 0; y < height; ++y)
            for (UINT x = 0; x < width; ++x) {
                const Rgbe rgbe = ToRgbe(image.Row(y) + 16 * x);
                expected.insert(expected.end(), {rgbe.red, rgbe.green, rgbe.blue, rgbe.exponent});
            }
        EXPECT_TRUE(DecodeScanlines(file, header.size(), width, height) == expected);
    }
}

// The coding of one component as a plain scan from each place: a run is the first stretch of
// three or more equal bytes (up to 127 of them), literals of up to 128 bytes before it.
std::vector<BYTE> CodeComponent(const std::vector<BYTE>& bytes)
{
    std::vector<BYTE> coded;
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t j = i, run = 0;
        for (; j < bytes.size(); j += run) {
            for (run = 1; j + run < bytes.size() && run < 127 && bytes[j + run] == bytes[j];) ++run;
            if (run >= 3) break;
        }
        for (; i < j; i += std::min<std::size_t>(128, j - i)) {
            coded.push_back(static_cast<BYTE>(std::min<std::size_t>(128, j - i)));
            coded.insert(coded.end(), bytes.begin() + i, bytes.begin() + i + std::min<std::size_t>(128, j - i));
        }
        if (j < bytes.size()) coded.insert(coded.end(), {static_cast<BYTE>(128 + run), bytes[j]}), i = j + run;
    }
    return coded;
}

// Components of runs of every length around the limits (2, 3, 127, 128, 300) and at every
// offset from the coder's 16-byte steps, stretches of literals, and bytes from two- and
// three-letter alphabets: each scanline is exactly the plain scan's coding of its planes. Red
// m × 2^(e − 8) with m from 128 gives the bytes m, green, blue, e + 128 directly.
TEST_F(HdrWriter, EveryComponentIsCodedAsAPlainScanCodesIt)
{
    std::uint32_t state = 777;
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    const std::vector<std::vector<UINT>> runLengths = {{2, 3, 1, 3, 2, 2, 3}, {127, 128, 1, 129, 300}, {14, 15, 16, 17, 18, 19, 3}};
    for (UINT width : {8u, 19u, 300u, 1031u}) {
        SCOPED_TRACE(width);
        std::vector<std::vector<BYTE>> planes(4 * 4, std::vector<BYTE>(width));  // 4 rows × red, green, blue, exponent
        for (std::size_t p = 0; p < planes.size(); ++p) {
            std::vector<BYTE>& plane = planes[p];
            const UINT component = p % 4;
            const auto value = [&](UINT v) {
                return static_cast<BYTE>(component == 0 ? 128 + v % 128 : component == 3 ? 100 + v % 60 : v % 128);
            };
            if (p / 4 < runLengths.size()) {  // runs of the listed lengths, each of another byte, shifted per component
                UINT x = 0;
                for (UINT k = component; x < width; ++k)
                    for (UINT n = runLengths[p / 4][k % runLengths[p / 4].size()], b = next(); n-- > 0 && x < width;) plane[x++] = value(b);
            } else {
                for (UINT x = 0; x < width; ++x) plane[x] = value(component == 1 ? next() % 2 : component == 2 ? next() % 3 : next());
            }
        }
        SampleImage image(D3DFMT_A32B32G32R32F, width, 4);
        Paint(image, [&](UINT x, UINT y) {
            const int e = planes[4 * y + 3][x] - 128;
            return std::array<float, 3>{std::ldexp(static_cast<float>(planes[4 * y][x]), e - 8),
                                        std::ldexp(static_cast<float>(planes[4 * y + 1][x]), e - 8),
                                        std::ldexp(static_cast<float>(planes[4 * y + 2][x]), e - 8)};
        });
        std::vector<BYTE> expected = Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 4 +X " + std::to_string(width) + "\n");
        for (UINT y = 0; y < 4; ++y) {
            expected.insert(expected.end(), {2, 2, static_cast<BYTE>(width >> 8), static_cast<BYTE>(width & 0xFF)});
            for (UINT component = 0; component < 4; ++component) {
                const std::vector<BYTE> coded = CodeComponent(planes[4 * y + component]);
                expected.insert(expected.end(), coded.begin(), coded.end());
            }
        }
        EXPECT_TRUE(WriteWith(WriteHdr, image.record) == expected);
    }
}

TEST_F(HdrWriter, EmptyImagesAreTheirHeaderAndOtherFormatsAreRefused)
{
    SampleImage image(D3DFMT_A32B32G32R32F, 4, 4);
    image.record.width = 0;
    image.record.box.right = 0;
    EXPECT_EQ(WriteWith(WriteHdr, image.record), Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 4 +X 0\n"));
    for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_R32F, D3DFMT_A16B16G16R16F}) {
        SampleImage other(D3DFMT_A32B32G32R32F, 2, 2);
        other.record.format = format;
        EXPECT_TRUE(WriteWith(WriteHdr, other.record, E_FAIL).empty()) << format;
    }
}

// 300 × 300 pixels of arbitrary bytes (mostly literals, several 65,536-byte pieces), with a
// conversion (A8R8G8B8) and without; the writer's own scanline buffer among the allocations.
TEST_F(HdrWriter, EveryFailureOfASaveKeepsThePreviousFile)
{
    for (D3DFORMAT format : {D3DFMT_A32B32G32R32F, D3DFMT_A8R8G8B8}) {
        SCOPED_TRACE(format);
        const SampleImage image(format, 300, 300);
        imagesave::testing::ExpectFailuresKeepThePreviousFile(image.record, kHdr);
    }
}

TEST_F(HdrWriter, TheScanlineBufferFailingIsOutOfMemoryBeforeAnyRow)
{
    const SampleImage image(D3DFMT_A32B32G32R32F, 16, 2);
    imagesave::OutputStream stream;
    ASSERT_EQ(stream.Open(nullptr, imagesave::TargetKind::MemoryBuffer), S_OK);
    const UINT header = stream.committed;
    platform::FailAt(platform::Call::Allocate, 1);
    EXPECT_EQ(WriteHdr(image.record, stream), E_OUTOFMEMORY);
    EXPECT_EQ(stream.committed - header, std::string("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 16\n").size());
}

}  // namespace
