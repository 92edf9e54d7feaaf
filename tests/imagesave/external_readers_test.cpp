// Files from the writers opened by independent readers from Debian: BMP with Pillow for the layouts
// it reads (the 40-byte header and the 108-byte one of the masks it knows) and ImageMagick for all
// 19; TGA, PNG and JPEG with both; PFM and HDR with ImageMagick; DDS with each that reads the format. The checker scripts compare
// what they decode with the channel values this test derives from the written pixels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <fstream>

#include "bmp_fixtures.h"
#include "imagesave/writers/dds_writer.h"
#include "imagesave/writers/hdr_writer.h"
#include "imagesave/writers/linked_writers.h"
#include "imagesave/writers/pfm_writer.h"
#include "imagesave/writers/tga_writer.h"
#include "pixelconv/dxt/block_routines.h"
#include "runtime/float_environment.h"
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

// The verdict on `file`, saved as `fileName`, against `expected` saved beside it: `mode`, then the
// arguments that follow the two paths (sizes, tolerances, readers).
template <typename Value>
bool FileReadsBack(const testsupport::TemporaryDirectory& temporary, const std::string& fileName,
                   const std::vector<BYTE>& file, const std::vector<Value>& expected, const std::string& mode,
                   const std::string& rest)
{
    const auto path = temporary.Path() / fileName, expectedPath = temporary.Path() / (fileName + ".expected");
    WriteBinary(path, file.data(), file.size());
    WriteBinary(expectedPath, expected.data(), expected.size() * sizeof(Value));
    return ReadBack(mode + " " + path.string() + " " + expectedPath.string() + " " + rest);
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

        const UINT bytesPerPixel = FindFormatStorage(format)->bytesPerBlock;
        std::vector<BYTE> expected;
        for (UINT y = 1; y < 6; ++y)
            for (UINT x = 1; x < 8; ++x) {
                const BYTE* pixel = image.Row(y) + x * bytesPerPixel;
                expected.insert(expected.end(), {pixel[2], pixel[1], pixel[0], bytesPerPixel == 4 ? pixel[3] : BYTE{255}});
            }
        EXPECT_TRUE(FileReadsBack(temporary, name + ".tga", file, expected, "rgba8", "7 5"));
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
        EXPECT_TRUE(FileReadsBack(temporary, name + ".tga", file, expected, "rgba8", "301 4"));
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
        EXPECT_TRUE(FileReadsBack(temporary, name + ".png", file, expected, wide ? "rgba16" : "rgba8", "37 7"));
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
    EXPECT_TRUE(FileReadsBack(temporary, "image.jpg", file, expected, "psnr", "67 45 40"));
}

// ImageMagick keeps 16-bit channels here, so a value comes back within half of 1/65,535.
TEST(ExternalReaders, OpenPfmFilesWithTheirValues)
{
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "Debian's python3 is not installed";
    const testsupport::TemporaryDirectory temporary;
    const FloatImage image(13, 7);
    const std::vector<BYTE> file = WriteWith(imagesave::WritePfm, image.record);
    EXPECT_TRUE(FileReadsBack(temporary, "image.pfm", file, image.Rgb(), "float", "13 7 0.0000077 0"));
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
        EXPECT_TRUE(FileReadsBack(temporary, "image.hdr", file, image.Rgb(), "float", size + " 0.0000153 0.0079"));
    }
}

// The project's encoding of a colour pattern with alpha (ramps and steps, so that blocks take both
// colour modes of DXT1 and both alpha modes of DXT5) into every block of the image.
void EncodeBlocks(SampleImage& image, D3DFORMAT format, UINT blocksAcross, UINT blockRows)
{
    runtime::FloatEnvironmentGuard guard;
    const UINT blockBytes = FindFormatStorage(format)->bytesPerBlock;
    for (UINT by = 0; by < blockRows; ++by)
        for (UINT bx = 0; bx < blocksAcross; ++bx) {
            pixelconv::Color colors[16];
            for (UINT i = 0; i < 16; ++i) {
                const UINT x = bx * 4 + i % 4, y = by * 4 + i / 4;
                colors[i] = {{float(x * 13 % 256) / 255, float(y * 29 % 256) / 255, float((x + y) % 3) / 2,
                              (x + 2 * y) % 7 == 0 ? 0.0f : bx % 2 == 0 ? 1.0f : float(x * y % 17) / 16}};
            }
            BYTE* block = image.pixels.data() + std::size_t{by} * image.pitch + bx * blockBytes;
            if (format == D3DFMT_DXT1) pixelconv::EncodeDxt1Block(colors, false, block);
            if (format == D3DFMT_DXT3) pixelconv::EncodeDxt3Block(colors, false, block);
            if (format == D3DFMT_DXT5) pixelconv::EncodeDxt5Block(colors, false, block);
        }
}

// DDS in the layouts these readers take, from a box in a wider block (12 × 8 from column 4, row
// 4): each channel as stored, masks read as the header declares them; the blocks of DXT1, 3 and
// 5, as this library encodes them, as its own decoder reads them, within 1 of 255 for the
// interpolated colours.
TEST(ExternalReaders, OpenDdsFilesWithTheirPixels)
{
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "Debian's python3 is not installed";
    const testsupport::TemporaryDirectory temporary;
    struct Mask {
        std::uint32_t red, green, blue, alpha;
    };
    struct Case {
        D3DFORMAT format;
        const char* readers;
        Mask masks;  // luminance under red; all 0 for blocks
    } cases[] = {
        {D3DFMT_DXT1, "pillow,magick", {}},
        {D3DFMT_DXT3, "pillow,magick", {}},
        {D3DFMT_DXT5, "pillow,magick", {}},
        {D3DFMT_R8G8B8, "pillow,magick", {0xFF0000, 0xFF00, 0xFF, 0}},
        {D3DFMT_A8R8G8B8, "pillow,magick", {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
        {D3DFMT_X8R8G8B8, "magick", {0xFF0000, 0xFF00, 0xFF, 0}},  // Pillow reads 3 bytes a pixel
        {D3DFMT_A8B8G8R8, "pillow", {0xFF, 0xFF00, 0xFF0000, 0xFF000000}},  // ImageMagick assumes A8R8G8B8
        {D3DFMT_R5G6B5, "magick", {0xF800, 0x7E0, 0x1F, 0}},
        {D3DFMT_A1R5G5B5, "magick", {0x7C00, 0x3E0, 0x1F, 0x8000}},
        {D3DFMT_A4R4G4B4, "magick", {0xF00, 0xF0, 0xF, 0xF000}},
        {D3DFMT_L8, "pillow,magick", {0xFF, 0xFF, 0xFF, 0}},
        {D3DFMT_A8L8, "pillow", {0xFF, 0xFF, 0xFF, 0xFF00}},
    };
    constexpr UINT kWidth = 12, kHeight = 8, kLeft = 4, kTop = 4;
    for (const Case& c : cases) {
        const std::string name = FindFormatStorage(c.format)->name;
        SCOPED_TRACE(name);
        SampleImage image(c.format, 20, 16);
        const FormatStorage& layout = *FindFormatStorage(c.format);
        if (layout.blockHeight == 4) EncodeBlocks(image, c.format, 5, 4);
        image.record.box = {kLeft, kTop, kLeft + kWidth, kTop + kHeight, 0, 1};
        image.record.width = kWidth;
        image.record.height = kHeight;
        const std::vector<BYTE> file = WriteWith(imagesave::WriteDds, image.record);

        std::vector<BYTE> expected(std::size_t{kWidth} * kHeight * 8);
        auto put = [&](UINT x, UINT y, UINT channel, std::uint32_t value, std::uint32_t bits) {
            BYTE* at = &expected[((std::size_t{y} * kWidth + x) * 4 + channel) * 2];
            at[0] = static_cast<BYTE>(value), at[1] = static_cast<BYTE>(bits);
        };
        if (layout.blockHeight == 4) {
            for (UINT by = 0; by < kHeight / 4; ++by)
                for (UINT bx = 0; bx < kWidth / 4; ++bx) {
                    const BYTE* block = image.Row(kTop / 4 + by) + (kLeft / 4 + bx) * layout.bytesPerBlock;
                    pixelconv::Color colors[16];
                    if (c.format == D3DFMT_DXT1) pixelconv::DecodeDxt1Block(block, colors);
                    if (c.format == D3DFMT_DXT3) pixelconv::DecodeDxt3Block(block, colors);
                    if (c.format == D3DFMT_DXT5) pixelconv::DecodeDxt5Block(block, colors);
                    for (UINT i = 0; i < 16; ++i)
                        for (UINT channel = 0; channel < 4; ++channel)
                            put(bx * 4 + i % 4, by * 4 + i / 4, channel,
                                static_cast<std::uint32_t>(colors[i].channel[channel] * 255.0f + 0.5f), 8);
                }
        } else {
            for (UINT y = 0; y < kHeight; ++y)
                for (UINT x = 0; x < kWidth; ++x) {
                    std::uint32_t pixel = 0;
                    for (UINT i = 0; i < layout.bytesPerBlock; ++i)
                        pixel |= std::uint32_t{image.Row(kTop + y)[(kLeft + x) * layout.bytesPerBlock + i]} << (8 * i);
                    const std::uint32_t masks[4] = {c.masks.red, c.masks.green, c.masks.blue, c.masks.alpha};
                    for (UINT channel = 0; channel < 4; ++channel) {
                        if (masks[channel] == 0) {
                            put(x, y, channel, channel == 3 ? 255 : 0, 8);
                            continue;
                        }
                        const unsigned shift = static_cast<unsigned>(__builtin_ctz(masks[channel]));
                        put(x, y, channel, (pixel & masks[channel]) >> shift, static_cast<std::uint32_t>(__builtin_popcount(masks[channel])));
                    }
                }
        }
        const char* tolerance = layout.blockHeight == 4 ? " 1" : " 0";
        EXPECT_TRUE(FileReadsBack(temporary, name + ".dds", file, expected, "stored", std::string("12 8 ") + c.readers + tolerance));
    }
}

// A cube map of mipmapped A8R8G8B8 faces: Pillow reads the top level of the first face, ImageMagick
// the top level of each face in turn, which it finds only past the right number of level bytes.
TEST(ExternalReaders, OpenDdsCubeMapsAtEachFacesTopLevel)
{
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "Debian's python3 is not installed";
    const testsupport::TemporaryDirectory temporary;
    constexpr UINT kSide = 8, kFaces = 6, kLevels = 3;
    std::vector<std::vector<BYTE>> pixels;
    std::vector<imagesave::ImageRecord> records(kFaces * kLevels);
    std::vector<BYTE> expected;  // each face's top level, as stored values of 8 bits
    for (UINT face = 0; face < kFaces; ++face)
        for (UINT level = 0; level < kLevels; ++level) {
            const UINT side = kSide >> level;
            std::vector<BYTE>& bytes = pixels.emplace_back(std::size_t{side} * side * 4);
            for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(face * 37 + level * 11 + i * 5);
            imagesave::ImageRecord& record = records[face * kLevels + level];
            record.format = D3DFMT_A8R8G8B8;
            record.data = bytes.data();
            record.width = record.height = side, record.depth = 1;
            record.box = {0, 0, side, side, 0, 1};
            record.rowPitch = side * 4;
            if (level > 0) records[face * kLevels + level - 1].nextLevel = &record;
            if (face > 0 && level == 0) records[(face - 1) * kLevels].nextFace = &record;
            if (level == 0)
                for (std::size_t i = 0; i < bytes.size(); i += 4)
                    for (BYTE value : {bytes[i + 2], bytes[i + 1], bytes[i], bytes[i + 3]}) expected.insert(expected.end(), {value, 8});
        }
    const std::vector<BYTE> file = WriteWith(imagesave::WriteDds, records[0]);
    for (imagesave::ImageRecord& record : records) record.nextLevel = record.nextFace = nullptr;
    const auto path = temporary.Path() / "cube.dds";
    WriteBinary(path, file.data(), file.size());
    const auto allFaces = temporary.Path() / "faces.stored", firstFace = temporary.Path() / "face.stored";
    WriteBinary(allFaces, expected.data(), expected.size());
    WriteBinary(firstFace, expected.data(), expected.size() / kFaces);
    EXPECT_TRUE(ReadBack("stored " + path.string() + " " + firstFace.string() + " 8 8 pillow 0"));
    EXPECT_TRUE(ReadBack("stored " + path.string() + " " + allFaces.string() + " 8 48 magick 0"));
}

}  // namespace
