// The TGA writer byte for byte: both formats' headers and bottom-up rows from a box, run-length
// coding where it halves the rows, refusals before any write, the choice of format for a save, and every
// failure path of a save.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "imagesave/bmp_fixtures.h"
#include "imagesave/writers/tga_writer.h"
#include "platform/d3d_formats.h"
#include "support/temporary_directory.h"
#include "imagesave/writer_fixtures.h"

namespace {

using imagesave::OutputStream;
using imagesave::TargetKind;
using imagesave::WriteTga;
using imagesave::testing::Bytes;
using imagesave::testing::SampleImage;
using imagesave::testing::SaveRecord;
using imagesave::testing::WriteWith;

constexpr DWORD kTga = 2;

class TgaWriter : public ::testing::Test {
protected:
    void SetUp() override { platform::ResetPlatform(); }
};

TEST_F(TgaWriter, BothFormatsWriteTheHeaderAndTheBoxBottomUp)
{
    struct Case {
        D3DFORMAT format;
        UINT bytesPerPixel;
        UINT alphaBits;
    } cases[] = {{D3DFMT_R8G8B8, 3, 0}, {D3DFMT_A8R8G8B8, 4, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        SampleImage image(c.format, 9, 6);
        image.record.box = {2, 1, 7, 4, 0, 1};  // 5 × 3 from column 2, row 1
        image.record.width = 5;
        image.record.height = 3;
        const std::vector<BYTE> file = WriteWith(WriteTga, image.record);

        std::vector<BYTE> expected = Bytes({
            {0, 1}, {0, 1}, {2, 1},                 // no identification, no colour map, true colour
            {0, 2}, {0, 2}, {0, 1},                 // colour map origin, length, entry size
            {0, 2}, {0, 2}, {5, 2}, {3, 2},         // origin, width, height
            {c.bytesPerPixel * 8, 1}, {c.alphaBits, 1},
        });
        for (UINT row = 4; row-- > 1;) {
            const BYTE* from = image.Row(row) + 2 * c.bytesPerPixel;
            expected.insert(expected.end(), from, from + 5 * c.bytesPerPixel);
        }
        EXPECT_EQ(file, expected);
    }
}

// Gives pixel (x, y) of the image the bytes `pixel(x, y)` (as many as the format stores).
template <typename Pixel>
void Paint(SampleImage& image, Pixel pixel)
{
    const UINT bytesPerPixel = FindFormatStorage(static_cast<D3DFORMAT>(image.record.format))->bytesPerBlock;
    for (UINT y = 0; y < image.record.height; ++y)
        for (UINT x = 0; x < image.record.width; ++x) {
            const std::array<BYTE, 4> bytes = pixel(x, y);
            std::copy(bytes.begin(), bytes.begin() + bytesPerPixel, image.pixels.begin() + std::size_t{y} * image.pitch + x * bytesPerPixel);
        }
}

// Two rows of ten pixels: the top row a run of three, two raw pixels, a run of two and three raw
// pixels; the bottom row one run. 29 coded bytes against 60 raw: image type 10.
TEST_F(TgaWriter, RepeatedPixelsAreRunLengthCodedRowByRow)
{
    SampleImage image(D3DFMT_R8G8B8, 10, 2);
    const BYTE top[10] = {0, 0, 0, 1, 2, 3, 3, 4, 5, 6};
    Paint(image, [&](UINT x, UINT y) {
        const BYTE v = y == 0 ? top[x] : 7;
        return std::array<BYTE, 4>{BYTE(v * 3), BYTE(v * 5 + 1), BYTE(v * 7 + 2), 0};
    });
    auto pixel = [](BYTE v) { return std::vector<BYTE>{BYTE(v * 3), BYTE(v * 5 + 1), BYTE(v * 7 + 2)}; };
    std::vector<BYTE> expected = Bytes({{0, 1}, {0, 1}, {10, 1}, {0, 2}, {0, 2}, {0, 1},
                                        {0, 2}, {0, 2}, {10, 2}, {2, 2}, {24, 1}, {0, 1}});
    for (const auto& piece : {std::vector<BYTE>{0x89}, pixel(7),                         // bottom row first
                              std::vector<BYTE>{0x82}, pixel(0),                         // top row
                              std::vector<BYTE>{0x01}, pixel(1), pixel(2),
                              std::vector<BYTE>{0x81}, pixel(3),
                              std::vector<BYTE>{0x02}, pixel(4), pixel(5), pixel(6)})
        expected.insert(expected.end(), piece.begin(), piece.end());
    EXPECT_EQ(WriteWith(WriteTga, image.record), expected);
}

// Coding is chosen only where it at least halves the rows: judged on up to 32 rows spread over
// the image, so a tall image whose sampled rows are flat is coded whole.
TEST_F(TgaWriter, CodingIsChosenWhereItHalvesTheRows)
{
    struct Case {
        const char* name;
        UINT width, height;
        BYTE (*value)(UINT x, UINT y);
        BYTE imageType;
    } cases[] = {
        // a run of two and eight raw pixels: 29 coded bytes against 30, not half
        {"barely smaller", 10, 1, [](UINT x, UINT) { return BYTE(x < 2 ? 0 : x); }, 2},
        // five runs of two: 20 against 30
        {"a third smaller", 10, 1, [](UINT x, UINT) { return BYTE(x / 2); }, 2},
        // one run: 4 against 30
        {"flat", 10, 1, [](UINT, UINT) { return BYTE(9); }, 10},
        // 100 flat rows and 100 distinct ones: the samples see both, about half of each
        {"half flat", 12, 200, [](UINT x, UINT y) { return BYTE(y < 100 ? 1 : x * 17 + y); }, 2},
        {"nearly all flat", 12, 200, [](UINT x, UINT y) { return BYTE(y < 180 ? 1 : x * 17 + y); }, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SampleImage image(D3DFMT_R8G8B8, c.width, c.height);
        Paint(image, [&](UINT x, UINT y) {
            const BYTE v = c.value(x, y);
            return std::array<BYTE, 4>{v, BYTE(v + 1), BYTE(v + 2), 0};
        });
        const std::vector<BYTE> file = WriteWith(WriteTga, image.record);
        ASSERT_GT(file.size(), 18u);
        EXPECT_EQ(file[2], c.imageType);
    }
}

// Reads run-length coded rows back as a reader does, checking that no packet crosses a row.
std::vector<BYTE> DecodeRows(const std::vector<BYTE>& file, UINT width, UINT height, UINT bytesPerPixel)
{
    std::vector<BYTE> rows;
    std::size_t at = 18;
    for (UINT row = 0; row < height; ++row) {
        UINT filled = 0;
        while (filled < width && at < file.size()) {
            const UINT count = (file[at] & 0x7F) + 1;
            const bool run = (file[at++] & 0x80) != 0;
            EXPECT_LE(filled + count, width) << "a packet crosses into the next row";
            for (UINT i = 0; i < count; ++i) {
                rows.insert(rows.end(), file.begin() + at, file.begin() + at + bytesPerPixel);
                if (!run) at += bytesPerPixel;
            }
            if (run) at += bytesPerPixel;
            filled += count;
        }
    }
    EXPECT_EQ(at, file.size());
    return rows;
}

// Runs and raw stretches longer than a packet's 128 pixels, in both formats: the coded rows read
// back to the image, bottom row first.
TEST_F(TgaWriter, LongRunsAndStretchesSplitIntoPackets)
{
    for (D3DFORMAT format : {D3DFMT_R8G8B8, D3DFMT_A8R8G8B8}) {
        SCOPED_TRACE(format);
        const UINT bytesPerPixel = FindFormatStorage(format)->bytesPerBlock;
        SampleImage image(format, 500, 3);
        Paint(image, [](UINT x, UINT y) {
            if (x < 300) return std::array<BYTE, 4>{BYTE(y), 2, 3, 4};  // a run of 300
            return std::array<BYTE, 4>{BYTE(x), BYTE(x >> 8), BYTE(y), BYTE(x * 3)};  // 200 distinct
        });
        const std::vector<BYTE> file = WriteWith(WriteTga, image.record);
        ASSERT_GT(file.size(), 18u);
        EXPECT_EQ(file[2], 10);
        std::vector<BYTE> expected;
        for (UINT row = 3; row-- > 0;) expected.insert(expected.end(), image.Row(row), image.Row(row) + 500 * bytesPerPixel);
        EXPECT_TRUE(DecodeRows(file, 500, 3, bytesPerPixel) == expected);
    }
}

TEST_F(TgaWriter, AnEmptyImageIsItsHeader)
{
    for (const auto& [width, height] : {std::pair<UINT, UINT>{0, 4}, {4, 0}}) {
        SampleImage image(D3DFMT_A8R8G8B8, 4, 4);
        image.record.width = width;
        image.record.height = height;
        image.record.box = {0, 0, width, height, 0, 1};
        const std::vector<BYTE> file = WriteWith(WriteTga, image.record);
        ASSERT_EQ(file.size(), 18u);
        EXPECT_EQ(imagesave::testing::Field(file, 12, 2), width);
        EXPECT_EQ(imagesave::testing::Field(file, 14, 2), height);
    }
}

TEST_F(TgaWriter, RefusalsComeBeforeAnyWrite)
{
    struct Case {
        D3DFORMAT format;
        UINT width, height;
        HRESULT expected;
    } cases[] = {
        {D3DFMT_X8R8G8B8, 2, 2, E_FAIL},
        {D3DFMT_A8, 2, 2, E_FAIL},
        {D3DFMT_A32B32G32R32F, 2, 2, E_FAIL},
        {D3DFMT_R8G8B8, 65536, 1, D3DERR_INVALIDCALL},  // the header's sides are 16-bit
        {D3DFMT_A8R8G8B8, 1, 65536, D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        SampleImage image(D3DFMT_A8R8G8B8, 1, 1);
        image.record.format = c.format;
        image.record.width = c.width;
        image.record.height = c.height;
        image.record.box = {0, 0, c.width, c.height, 0, 1};
        EXPECT_TRUE(WriteWith(WriteTga, image.record, c.expected).empty());
    }
}

// A save picks R8G8B8 for an image without alpha (the X byte is dropped, the colour kept) and
// A8R8G8B8 for one with it.
TEST_F(TgaWriter, ASaveWritesColourAsIsAndAlphaOnlyWhereThereIsSome)
{
    const testsupport::TemporaryDirectory directory;
    struct Case {
        D3DFORMAT format;
        UINT bits;
    } cases[] = {{D3DFMT_X8R8G8B8, 24}, {D3DFMT_A8R8G8B8, 32}, {D3DFMT_R8G8B8, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const SampleImage image(c.format, 3, 2);
        const std::string path = directory.PathOf("image.tga");
        ASSERT_EQ(SaveRecord(image.record, kTga, path), S_OK);
        const std::vector<BYTE> file = testsupport::ReadBytes(path);
        const UINT sourceBytes = FindFormatStorage(c.format)->bytesPerBlock, fileBytes = c.bits / 8;
        ASSERT_EQ(file.size(), 18 + 6 * fileBytes);
        EXPECT_EQ(file[16], c.bits);
        for (UINT row = 0; row < 2; ++row)
            for (UINT x = 0; x < 3; ++x)
                for (UINT i = 0; i < fileBytes; ++i)
                    EXPECT_EQ(file[18 + (row * 3 + x) * fileBytes + i], image.Row(1 - row)[x * sourceBytes + i])
                        << "file row " << row << " pixel " << x << " byte " << i;
    }
}

// 300 × 300 pixels: several 65,536-byte pieces, with a conversion (X8R8G8B8) and without, and run-
// length coded (pairs of equal pixels: 5 bytes for 8).
TEST_F(TgaWriter, EveryFailureOfASaveKeepsThePreviousFile)
{
    for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8}) {
        SCOPED_TRACE(format);
        const SampleImage image(format, 300, 300);
        imagesave::testing::ExpectFailuresKeepThePreviousFile(image.record, kTga);
    }
    SampleImage pairs(D3DFMT_A8R8G8B8, 300, 300);
    Paint(pairs, [](UINT x, UINT y) { return std::array<BYTE, 4>{BYTE(x / 2), BYTE(y), BYTE(x / 2 + y), 0x80}; });
    SCOPED_TRACE("run-length coded");
    imagesave::testing::ExpectFailuresKeepThePreviousFile(pairs.record, kTga);
}

}  // namespace
