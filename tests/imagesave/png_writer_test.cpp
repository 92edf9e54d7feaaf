// The PNG writer read back with zlib: chunk layout and CRCs, the header of each format, every pixel of
// a box after unfiltering, the filter chosen per row, IDAT pieces, refusals before any work, and
// every failure path of a save.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "bmp_fixtures.h"
#include "imagesave/writers/linked_writers.h"
#include "platform/d3d_formats.h"
#include "writer_fixtures.h"

namespace {

using imagesave::WritePng;
using imagesave::testing::SampleImage;
using imagesave::testing::WriteWith;

constexpr DWORD kPng = 3;

std::uint32_t BigEndian(const BYTE* at) { return std::uint32_t{at[0]} << 24 | at[1] << 16 | at[2] << 8 | at[3]; }

struct Chunk {
    std::string type;
    std::vector<BYTE> data;
};

// The file's chunks after the signature, each CRC checked.
std::vector<Chunk> ReadChunks(const std::vector<BYTE>& file)
{
    static const BYTE kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<Chunk> chunks;
    if (file.size() < 8 || !std::equal(kSignature, kSignature + 8, file.begin())) {
        ADD_FAILURE() << "no PNG signature";
        return chunks;
    }
    for (std::size_t at = 8; at < file.size();) {
        if (file.size() - at < 12) {
            ADD_FAILURE() << "a chunk cut short at " << at;
            break;
        }
        const std::uint32_t length = BigEndian(&file[at]);
        if (file.size() - at - 12 < length) {
            ADD_FAILURE() << "a chunk cut short at " << at;
            break;
        }
        Chunk chunk{std::string(file.begin() + at + 4, file.begin() + at + 8),
                    std::vector<BYTE>(file.begin() + at + 8, file.begin() + at + 8 + length)};
        const uLong crc = crc32(0, &file[at + 4], 4 + length);
        EXPECT_EQ(BigEndian(&file[at + 8 + length]), crc) << chunk.type << " at " << at;
        chunks.push_back(std::move(chunk));
        at += 12 + length;
    }
    return chunks;
}

struct Decoded {
    std::uint32_t width = 0, height = 0;
    BYTE depth = 0, colourType = 0;
    std::vector<BYTE> filters;  // one per row
    std::vector<BYTE> pixels;   // unfiltered rows, file byte order
};

BYTE Paeth(int a, int b, int c)
{
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return static_cast<BYTE>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// IHDR, then IDAT pieces inflated together and unfiltered with any of the five filters, then IEND.
Decoded Decode(const std::vector<BYTE>& file)
{
    Decoded image;
    const std::vector<Chunk> chunks = ReadChunks(file);
    if (chunks.size() < 3 || chunks.front().type != "IHDR" || chunks.back().type != "IEND" ||
        chunks.front().data.size() != 13 || !chunks.back().data.empty()) {
        ADD_FAILURE() << "not IHDR, IDAT pieces, IEND";
        return image;
    }
    const std::vector<BYTE>& header = chunks.front().data;
    image.width = BigEndian(&header[0]);
    image.height = BigEndian(&header[4]);
    image.depth = header[8];
    image.colourType = header[9];
    EXPECT_EQ(header[10], 0);
    EXPECT_EQ(header[11], 0);
    EXPECT_EQ(header[12], 0);
    std::vector<BYTE> zlib;
    for (std::size_t i = 1; i + 1 < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].type, "IDAT");
        zlib.insert(zlib.end(), chunks[i].data.begin(), chunks[i].data.end());
    }
    const std::size_t pixelBytes = (image.colourType == 6 ? 4 : 3) * image.depth / 8;
    const std::size_t rowBytes = pixelBytes * image.width;
    std::vector<BYTE> filtered((rowBytes + 1) * image.height);
    uLongf size = filtered.size();
    EXPECT_EQ(uncompress(filtered.data(), &size, zlib.data(), zlib.size()), Z_OK);
    EXPECT_EQ(size, filtered.size());
    image.pixels.assign(rowBytes * image.height, 0);
    for (std::size_t y = 0; y < image.height; ++y) {
        const BYTE filter = filtered[y * (rowBytes + 1)];
        image.filters.push_back(filter);
        const BYTE* in = &filtered[y * (rowBytes + 1) + 1];
        BYTE* row = &image.pixels[y * rowBytes];
        for (std::size_t i = 0; i < rowBytes; ++i) {
            const int a = i >= pixelBytes ? row[i - pixelBytes] : 0, b = y > 0 ? row[i - rowBytes] : 0;
            const int c = i >= pixelBytes && y > 0 ? row[i - rowBytes - pixelBytes] : 0;
            const int predictions[5] = {0, a, b, (a + b) / 2, Paeth(a, b, c)};
            EXPECT_LT(filter, 5);
            row[i] = static_cast<BYTE>(in[i] + predictions[filter % 5]);
        }
    }
    return image;
}

struct Layout {
    D3DFORMAT format;
    BYTE colourType, depth;
};
constexpr Layout kLayouts[] = {{D3DFMT_X8R8G8B8, 2, 8}, {D3DFMT_A8R8G8B8, 6, 8}, {D3DFMT_A16B16G16R16, 6, 16}};

// The file's bytes of the record's box: red, green, blue (and alpha) first, 16-bit values big-endian.
std::vector<BYTE> ExpectedPixels(const SampleImage& image, D3DFORMAT format)
{
    const auto& box = image.record.box;
    std::vector<BYTE> bytes;
    for (UINT y = box.top; y < box.bottom; ++y)
        for (UINT x = box.left; x < box.right; ++x) {
            if (format == D3DFMT_A16B16G16R16) {
                const BYTE* p = image.Row(y) + x * 8;
                for (int i = 0; i < 8; i += 2) bytes.insert(bytes.end(), {p[i + 1], p[i]});
                continue;
            }
            const BYTE* p = image.Row(y) + x * 4;
            bytes.insert(bytes.end(), {p[2], p[1], p[0]});
            if (format == D3DFMT_A8R8G8B8) bytes.push_back(p[3]);
        }
    return bytes;
}

class PngWriter : public ::testing::Test {
protected:
    void SetUp() override { platform::ResetPlatform(); }
};

// 1 × 1, and a 7 × 5 box at (2, 1) of a block whose pitch is wider than its rows.
TEST_F(PngWriter, EveryFormatReadsBackToItsBoxExactly)
{
    for (const Layout& layout : kLayouts)
        for (bool boxed : {false, true}) {
            SCOPED_TRACE(std::to_string(layout.format) + (boxed ? " boxed" : " 1 x 1"));
            SampleImage image(layout.format, boxed ? 11 : 1, boxed ? 7 : 1);
            if (boxed) {
                image.record.box = {2, 1, 9, 6, 0, 1};
                image.record.width = 7, image.record.height = 5;
            }
            const Decoded decoded = Decode(WriteWith(WritePng, image.record));
            EXPECT_EQ(decoded.width, image.record.width);
            EXPECT_EQ(decoded.height, image.record.height);
            EXPECT_EQ(decoded.colourType, layout.colourType);
            EXPECT_EQ(decoded.depth, layout.depth);
            EXPECT_TRUE(decoded.pixels == ExpectedPixels(image, layout.format));
        }
}

// Rows repeating the row above take Up; a row of equal steps under a different row takes Sub.
TEST_F(PngWriter, EachRowTakesTheFilterThatLeavesLessToStore)
{
    SampleImage image(D3DFMT_A8R8G8B8, 64, 4);
    for (UINT y = 0; y < 4; ++y)
        for (UINT x = 0; x < 64 * 4; ++x) {
            BYTE& byte = image.pixels[std::size_t{y} * image.pitch + x];
            if (y == 2) byte = static_cast<BYTE>(x / 4 * 3);         // a ramp: Sub leaves 3s
            else if (y == 3) byte = image.pixels[std::size_t{2} * image.pitch + x];  // as above: Up leaves 0s
        }
    const Decoded decoded = Decode(WriteWith(WritePng, image.record));
    ASSERT_EQ(decoded.filters.size(), 4u);
    EXPECT_EQ(decoded.filters[2], 1);
    EXPECT_EQ(decoded.filters[3], 2);
    EXPECT_TRUE(decoded.pixels == ExpectedPixels(image, D3DFMT_A8R8G8B8));
}

// 600 × 600 pixels of noise in 16 bits: nearly 2.9 MB that deflate cannot shrink, in IDAT pieces of
// 1 MiB and a last shorter one.
TEST_F(PngWriter, ALargeStreamGoesInPieces)
{
    const SampleImage image(D3DFMT_A16B16G16R16, 600, 600);
    const std::vector<BYTE> file = WriteWith(WritePng, image.record);
    const std::vector<Chunk> chunks = ReadChunks(file);
    ASSERT_GE(chunks.size(), 5u);
    for (std::size_t i = 1; i + 2 < chunks.size(); ++i) EXPECT_EQ(chunks[i].data.size(), 1u << 20);
    EXPECT_LE(chunks[chunks.size() - 2].data.size(), 1u << 20);
    EXPECT_TRUE(Decode(file).pixels == ExpectedPixels(image, D3DFMT_A16B16G16R16));
}

// Each refusal comes before any allocation or write: formats the writer does not take, empty sides,
// a side beyond the header's 2^31 − 1, and images whose filtered bytes would not fit the 32-bit
// sizes (the bound is 0xF0000000 with two scratch rows).
TEST_F(PngWriter, RefusalsComeBeforeAnyWork)
{
    const imagesave::testing::Refusal cases[] = {
        {D3DFMT_R8G8B8, 2, 2, E_FAIL},
        {D3DFMT_A32B32G32R32F, 2, 2, E_FAIL},
        {D3DFMT_X8R8G8B8, 0, 2, D3DERR_INVALIDCALL},
        {D3DFMT_A8R8G8B8, 2, 0, D3DERR_INVALIDCALL},
        {D3DFMT_A8R8G8B8, 0x80000000u, 1, D3DERR_INVALIDCALL},
        {D3DFMT_A8R8G8B8, 1, 0x80000000u, D3DERR_INVALIDCALL},
        {D3DFMT_A16B16G16R16, 0x20000000u, 1, D3DERR_INVALIDCALL},  // a row of 2^32 bytes
        {D3DFMT_X8R8G8B8, 65536, 65536, D3DERR_INVALIDCALL},        // 12.9 GB filtered
        {D3DFMT_A8R8G8B8, 1, 0x30000000u, D3DERR_INVALIDCALL},      // 5 × 0x30000000 + 8: just over
        // (rowBytes + 1) × height would wrap 64 bits to below the limit
        {D3DFMT_A8R8G8B8, 0x7FFFFFFFu, 0x7FFFFFFFu, D3DERR_INVALIDCALL},
        {D3DFMT_A16B16G16R16, 0x7FFFFFFFu, 0x7FFFFFFFu, D3DERR_INVALIDCALL},
    };
    for (const auto& refusal : cases) imagesave::testing::ExpectRefusedBeforeAnyWork(WritePng, refusal);
}

// A save converts other formats to the nearest candidate: 8-bit RGB without alpha, RGBA with it,
// 16-bit RGBA for wider channels.
TEST_F(PngWriter, ASaveChoosesTheFormatThatKeepsTheImage)
{
    const testsupport::TemporaryDirectory directory;
    struct Case {
        D3DFORMAT source;
        BYTE colourType, depth;
    } cases[] = {{D3DFMT_R8G8B8, 2, 8},       {D3DFMT_X8R8G8B8, 2, 8}, {D3DFMT_A8R8G8B8, 6, 8},
                 {D3DFMT_A2R10G10B10, 6, 16}, {D3DFMT_A16B16G16R16, 6, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const SampleImage image(c.source, 5, 3);
        const std::string path = directory.PathOf("image.png");
        ASSERT_EQ(imagesave::testing::SaveRecord(image.record, kPng, path), S_OK);
        const Decoded decoded = Decode(testsupport::ReadBytes(path));
        EXPECT_EQ(decoded.colourType, c.colourType);
        EXPECT_EQ(decoded.depth, c.depth);
        EXPECT_EQ(decoded.width, 5u);
        EXPECT_EQ(decoded.height, 3u);
    }
}

// 300 × 300 pixels of noise, several 65,536-byte pieces in each format, with a conversion
// (R8G8B8 to X8R8G8B8) and without.
TEST_F(PngWriter, EveryFailureOfASaveKeepsThePreviousFile)
{
    for (D3DFORMAT format : {D3DFMT_R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_A16B16G16R16}) {
        SCOPED_TRACE(format);
        const SampleImage image(format, 300, 300);
        imagesave::testing::ExpectFailuresKeepThePreviousFile(image.record, kPng);
    }
}

}  // namespace
