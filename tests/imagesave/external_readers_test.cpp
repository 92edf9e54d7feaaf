// Files from the writers opened by independent readers from Debian: BMP with Pillow for the layouts
// with the 40-byte header and ImageMagick for all 19; TGA, PNG and JPEG with both; PFM and HDR with
// ImageMagick. The
// checker scripts compare
// what they decode with the channel values this test derives from the written pixels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <fstream>

#include "bmp_fixtures.h"
#include "imagesave/hdr_writer.h"
#include "imagesave/linked_writers.h"
#include "imagesave/pfm_writer.h"
#include "imagesave/tga_writer.h"
#include "support/bmp_layouts.h"
#include "support/temporary_directory.h"
#include "writer_fixtures.h"

namespace {

using imagesave::testing::SampleImage;
using imagesave::testing::WriteToMemory;
using imagesave::testing::WriteWith;

// A float image in a wider block: red, green, blue and alpha floats in [0, 1], where this
// ImageMagick (16-bit channels, no values beyond 1) can hold them; smooth ramps with irregular
// fractions so that a shifted, flipped or swapped read shows.
struct FloatImage {
    FloatImage(UINT width, UINT height) : width(width), height(height), floats(std::size_t{4} * (width + 2) * (height + 1))
    {
        for (UINT y = 0; y <= height; ++y)
            for (UINT x = 0; x < width + 2; ++x)
                for (UINT c = 0; c < 4; ++c)
                    floats[(std::size_t{y} * (width + 2) + x) * 4 + c] =
                        static_cast<float>(((x * 37 + y * 101 + c * 53) % 997) / 996.0);
        record.format = D3DFMT_A32B32G32R32F;
        record.data = reinterpret_cast<BYTE*>(floats.data());
        record.width = width;
        record.height = height;
        record.depth = 1;
        record.box = {1, 1, width + 1, height + 1, 0, 1};
        record.rowPitch = (width + 2) * 16;
        record.slicePitch = record.rowPitch * (height + 1);
    }
    // Red, green and blue of the image, top row first.
    std::vector<float> Rgb() const
    {
        std::vector<float> rgb;
        for (UINT y = 1; y <= height; ++y)
            for (UINT x = 1; x <= width; ++x)
                for (UINT c = 0; c < 3; ++c) rgb.push_back(floats[(std::size_t{y} * (width + 2) + x) * 4 + c]);
        return rgb;
    }

    UINT width, height;
    std::vector<float> floats;
    imagesave::ImageRecord record;
};

void WriteBinary(const std::filesystem::path& path, const void* bytes, std::size_t count)
{
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(bytes), static_cast<std::streamsize>(count));
}

// The read-back script's verdict on one file, its report printed; true when the readers agree.
bool ReadBack(const std::string& arguments)
{
    const std::string command = "/usr/bin/python3 " RUZERIZ_READ_BACK " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return false;
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    const int status = pclose(pipe);
    std::printf("%s", output.c_str());
    return status == 0;
}

// "value bits" of one channel; an absent channel reads as 0 (alpha: opaque 255).
std::string Channel(std::uint32_t pixel, std::uint32_t mask, bool isAlpha)
{
    if (mask == 0) return isAlpha ? "255 8" : "0 8";
    const unsigned shift = static_cast<unsigned>(__builtin_ctz(mask));
    const unsigned bits = static_cast<unsigned>(__builtin_popcount(mask));
    return std::to_string((pixel & mask) >> shift) + " " + std::to_string(bits);
}

TEST(ExternalReaders, OpenEveryLayoutWithItsPixels)
{
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "Debian's python3 is not installed";
    const testsupport::TemporaryDirectory temporary;
    const auto& directory = temporary.Path();
    constexpr UINT kWidth = 5, kHeight = 3;  // odd widths need row filler in most layouts
    for (const testsupport::BmpLayout& layout : testsupport::kBmpLayouts) {
        const SampleImage image(layout.format, kWidth, kHeight);
        const std::string name = FindFormatStorage(layout.format)->name;
        const std::vector<BYTE> file = WriteToMemory(image.record);
        std::ofstream(directory / (name + ".bmp"), std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));

        // One line per pixel, top row first: red, green, blue, alpha as "value bits" pairs.
        std::ofstream expected(directory / (name + ".expected"));
        const UINT bytesPerPixel = FindFormatStorage(layout.format)->bytesPerBlock;
        for (UINT y = 0; y < kHeight; ++y) {
            for (UINT x = 0; x < kWidth; ++x) {
                std::uint32_t pixel = 0;
                for (UINT i = 0; i < bytesPerPixel; ++i) pixel |= std::uint32_t{image.Row(y)[x * bytesPerPixel + i]} << (8 * i);
                if (layout.palette != testsupport::BmpPalette::None) {
                    const auto [red, green, blue] = testsupport::PaletteColor(layout.palette, pixel, image.palette);
                    expected << +red << " 8 " << +green << " 8 " << +blue << " 8 255 8\n";
                } else {
                    expected << Channel(pixel, layout.red, false) << " " << Channel(pixel, layout.green, false) << " "
                             << Channel(pixel, layout.blue, false) << " " << Channel(pixel, layout.alpha, true) << "\n";
                }
            }
        }
    }
    const std::string command = "/usr/bin/python3 " RUZERIZ_BMP_CHECKER " " + directory.string() + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << output;
    std::printf("%s", output.c_str());
}

// Both TGA formats, from a box in a wider block, with an odd width and several rows so that an
// upside-down or shifted read shows; alpha exactly as stored, opaque for R8G8B8.
TEST(ExternalReaders, OpenTgaFilesWithTheirPixels)
{
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "Debian's python3 is not installed";
    const testsupport::TemporaryDirectory temporary;
    for (D3DFORMAT format : {D3DFMT_R8G8B8, D3DFMT_A8R8G8B8}) {
        const std::string name = FindFormatStorage(format)->name;
        SCOPED_TRACE(name);
        SampleImage image(format, 9, 6);
        image.record.box = {1, 1, 8, 6, 0, 1};
        image.record.width = 7;
        image.record.height = 5;
        const std::vector<BYTE> file = WriteWith(imagesave::WriteTga, image.record);
        const auto path = temporary.Path() / (name + ".tga");
        WriteBinary(path, file.data(), file.size());

        const UINT bytesPerPixel = FindFormatStorage(format)->bytesPerBlock;
        std::vector<BYTE> expected;
        for (UINT y = 1; y < 6; ++y)
            for (UINT x = 1; x < 8; ++x) {
                const BYTE* pixel = image.Row(y) + x * bytesPerPixel;
                expected.insert(expected.end(), {pixel[2], pixel[1], pixel[0], bytesPerPixel == 4 ? pixel[3] : BYTE{255}});
            }
        const auto expectedPath = temporary.Path() / (name + ".rgba");
        WriteBinary(expectedPath, expected.data(), expected.size());
        EXPECT_TRUE(ReadBack("rgba8 " + path.string() + " " + expectedPath.string() + " 7 5"));
    }
}

// Run-length coded TGA (image type 10): a run longer than a packet, pairs of equal pixels and raw
// stretches, in both formats.
TEST(ExternalReaders, OpenRunLengthCodedTgaFilesWithTheirPixels)
{
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "Debian's python3 is not installed";
    const testsupport::TemporaryDirectory temporary;
    constexpr UINT kWidth = 301, kHeight = 4;
    for (D3DFORMAT format : {D3DFMT_R8G8B8, D3DFMT_A8R8G8B8}) {
        const std::string name = FindFormatStorage(format)->name;
        SCOPED_TRACE(name);
        SampleImage image(format, kWidth, kHeight);
        const UINT bytesPerPixel = FindFormatStorage(format)->bytesPerBlock;
        std::vector<BYTE> expected;
        for (UINT y = 0; y < kHeight; ++y)
            for (UINT x = 0; x < kWidth; ++x) {
                const BYTE v = x < 150 ? BYTE(y * 40) : x < 250 ? BYTE(x / 2) : BYTE(x * 7);
                const BYTE pixel[4] = {v, BYTE(v ^ 0x5A), BYTE(y * 9), BYTE(bytesPerPixel == 4 ? v | 1 : 0)};
                std::copy(pixel, pixel + bytesPerPixel, image.pixels.begin() + std::size_t{y} * image.pitch + x * bytesPerPixel);
                expected.insert(expected.end(), {pixel[2], pixel[1], pixel[0], bytesPerPixel == 4 ? pixel[3] : BYTE{255}});
            }
        const std::vector<BYTE> file = WriteWith(imagesave::WriteTga, image.record);
        ASSERT_GT(file.size(), 2u);
        EXPECT_EQ(file[2], 10) << "the image should be run-length coded";
        const auto path = temporary.Path() / (name + ".tga");
        WriteBinary(path, file.data(), file.size());
        const auto expectedPath = temporary.Path() / (name + ".rgba");
        WriteBinary(expectedPath, expected.data(), expected.size());
        EXPECT_TRUE(ReadBack("rgba8 " + path.string() + " " + expectedPath.string() + " 301 4"));
    }
}

// Each PNG format from a box in a wider block, odd width: 8-bit channels exactly (alpha opaque for
// X8R8G8B8), 16-bit ones exactly in ImageMagick and by their high bytes in Pillow.
TEST(ExternalReaders, OpenPngFilesWithTheirPixels)
{
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "Debian's python3 is not installed";
    const testsupport::TemporaryDirectory temporary;
    for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_A16B16G16R16}) {
        const std::string name = FindFormatStorage(format)->name;
        SCOPED_TRACE(name);
        SampleImage image(format, 40, 9);
        image.record.box = {2, 1, 39, 8, 0, 1};
        image.record.width = 37;
        image.record.height = 7;
        const std::vector<BYTE> file = WriteWith(imagesave::WritePng, image.record);
        const auto path = temporary.Path() / (name + ".png");
        WriteBinary(path, file.data(), file.size());

        const bool wide = format == D3DFMT_A16B16G16R16;
        std::vector<BYTE> expected;
        for (UINT y = 1; y < 8; ++y)
            for (UINT x = 2; x < 39; ++x) {
                const BYTE* p = image.Row(y) + x * (wide ? 8 : 4);
                if (wide)
                    expected.insert(expected.end(), p, p + 8);
                else
                    expected.insert(expected.end(), {p[2], p[1], p[0], format == D3DFMT_A8R8G8B8 ? p[3] : BYTE{255}});
            }
        const auto expectedPath = temporary.Path() / (name + ".expected");
        WriteBinary(expectedPath, expected.data(), expected.size());
        EXPECT_TRUE(ReadBack(std::string(wide ? "rgba16 " : "rgba8 ") + path.string() + " " + expectedPath.string() + " 37 7"));
    }
}

// A smooth image, as a photograph or a rendered frame is, from a box in a wider block whose sides
// are not whole 16 × 16 blocks: above 40 dB in both readers at quality 90.
TEST(ExternalReaders, OpenJpegFilesWithinFortyDecibels)
{
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "Debian's python3 is not installed";
    const testsupport::TemporaryDirectory temporary;
    constexpr UINT kWidth = 67, kHeight = 45;
    SampleImage image(D3DFMT_X8R8G8B8, kWidth + 4, kHeight + 2);
    std::vector<BYTE> expected;
    for (UINT y = 0; y < kHeight + 2; ++y)
        for (UINT x = 0; x < kWidth + 4; ++x) {
            BYTE* p = image.pixels.data() + std::size_t{y} * image.pitch + x * 4;
            p[0] = static_cast<BYTE>(100 + 80 * std::sin(x * 0.08 + y * 0.05));
            p[1] = static_cast<BYTE>(120 + 60 * std::cos(x * 0.04 - y * 0.07));
            p[2] = static_cast<BYTE>(30 + 2 * x + y);
            if (y >= 1 && y < kHeight + 1 && x >= 3 && x < kWidth + 3) expected.insert(expected.end(), {p[2], p[1], p[0]});
        }
    image.record.box = {3, 1, kWidth + 3, kHeight + 1, 0, 1};
    image.record.width = kWidth;
    image.record.height = kHeight;
    const std::vector<BYTE> file = WriteWith(imagesave::WriteJpeg, image.record);
    const auto path = temporary.Path() / "image.jpg";
    WriteBinary(path, file.data(), file.size());
    const auto expectedPath = temporary.Path() / "image.rgb";
    WriteBinary(expectedPath, expected.data(), expected.size());
    EXPECT_TRUE(ReadBack("psnr " + path.string() + " " + expectedPath.string() + " 67 45 40"));
}

// ImageMagick keeps 16-bit channels here, so a value comes back within half of 1/65,535.
TEST(ExternalReaders, OpenPfmFilesWithTheirValues)
{
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "Debian's python3 is not installed";
    const testsupport::TemporaryDirectory temporary;
    const FloatImage image(13, 7);
    const std::vector<BYTE> file = WriteWith(imagesave::WritePfm, image.record);
    const auto path = temporary.Path() / "image.pfm";
    WriteBinary(path, file.data(), file.size());
    const std::vector<float> expected = image.Rgb();
    const auto expectedPath = temporary.Path() / "image.rgb";
    WriteBinary(expectedPath, expected.data(), expected.size() * sizeof(float));
    EXPECT_TRUE(ReadBack("float " + path.string() + " " + expectedPath.string() + " 13 7 0.0000077 0"));
}

// RGBE keeps 8 bits of mantissa under the largest channel's exponent, truncated: a channel comes back
// within 1/128 of the pixel's largest, plus ImageMagick's 16-bit rounding. Widths of flat scanlines
// (5), coded ones with mostly literals (13), and coded ones with long runs (300: the left half of
// every row one colour).
TEST(ExternalReaders, OpenHdrFilesWithTheirValues)
{
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "Debian's python3 is not installed";
    const testsupport::TemporaryDirectory temporary;
    for (const auto& [width, height] : {std::pair<UINT, UINT>{5, 3}, {13, 7}, {300, 4}}) {
        const std::string size = std::to_string(width) + " " + std::to_string(height);
        SCOPED_TRACE(size);
        FloatImage image(width, height);
        if (width == 300)
            for (UINT y = 1; y <= height; ++y)
                for (UINT x = 1; x <= 150; ++x)
                    for (UINT c = 0; c < 4; ++c) image.floats[(std::size_t{y} * (width + 2) + x) * 4 + c] = 0.375f + 0.125f * c;
        const std::vector<BYTE> file = WriteWith(imagesave::WriteHdr, image.record);
        const auto path = temporary.Path() / "image.hdr";
        WriteBinary(path, file.data(), file.size());
        const std::vector<float> expected = image.Rgb();
        const auto expectedPath = temporary.Path() / "image.rgb";
        WriteBinary(expectedPath, expected.data(), expected.size() * sizeof(float));
        EXPECT_TRUE(ReadBack("float " + path.string() + " " + expectedPath.string() + " " + size + " 0.0000153 0.0079"));
    }
}

}  // namespace
