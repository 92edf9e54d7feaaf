// The BMP writer byte for byte: every layout's headers, masks and palette, row and end filler,
// boxes away from the origin, the worked 640 × 480 frame, and refusals; and image records filled
// from read-back regions.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "imagesave/writers/bmp_writer.h"
#include "imagesave/bmp_fixtures.h"
#include "platform/d3d_formats.h"
#include "platform/memory.h"
#include "platform/testing.h"
#include "support/bmp_layouts.h"
#include "support/temporary_directory.h"

namespace {

using imagesave::ImageRecord;
using imagesave::OutputStream;
using imagesave::TargetKind;
using imagesave::testing::Bytes;
using imagesave::testing::Field;
using imagesave::testing::SampleImage;
using imagesave::testing::WriteToMemory;

class BmpWriter : public ::testing::Test {
protected:
    // Resetting the platform before each test clears call counts and injected failures, so a
    // failure armed by an earlier test cannot fire here.
    void SetUp() override { platform::ResetPlatform(); }
};

TEST_F(BmpWriter, EveryLayoutWritesItsHeadersMasksPaletteAndRows)
{
    for (const testsupport::BmpLayout& layout : testsupport::kBmpLayouts) {
        SCOPED_TRACE(FindFormatStorage(layout.format)->name);
        // Three pixels a row: row bytes 3, 6, 9 or 12, so every filler size shows.
        const SampleImage image(layout.format, 3, 2);
        const std::vector<BYTE> file = WriteToMemory(image.record);
        ASSERT_FALSE(file.empty());

        // Three pixels of 8, 16, 24 or 32 bits give 3, 6, 9 or 12 row bytes; the stride rounds up
        // to a multiple of 4, so 9 becomes 12 and 6 becomes 8.
        const UINT rowBytes = 3 * layout.bits / 8;
        const UINT stride = (rowBytes + 3) / 4 * 4;
        const UINT paletteBytes = layout.palette == testsupport::BmpPalette::None ? 0 : 1024;
        // The pixels start after the 14-byte file header, the information header and, for palette
        // layouts, 256 four-byte entries.
        const UINT offset = 14 + layout.headerBytes + paletteBytes;
        const UINT total = offset + 2 * stride;
        const UINT filler = (4 - total % 4) % 4;
        // Both header sizes and the palette are multiples of 4 and so is every stride, so total is
        // always 2 modulo 4 and the end filler is 2 bytes; for 24 bits with a 40-byte header,
        // total is 54 + 24 = 78 and the file is 80.
        EXPECT_EQ(filler, 2u);
        ASSERT_EQ(file.size(), total + filler);

        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        // The size field counts the end filler as well as the headers and rows.
        EXPECT_EQ(Field(file, 2, 4), total + filler);
        EXPECT_EQ(Field(file, 6, 4), 0u);
        EXPECT_EQ(Field(file, 10, 4), offset);
        EXPECT_EQ(Field(file, 14, 4), layout.headerBytes);
        EXPECT_EQ(Field(file, 18, 4), 3u);
        // The height is stored as a positive 2, which is why the rows below are checked bottom row
        // first.
        EXPECT_EQ(Field(file, 22, 4), 2u);
        EXPECT_EQ(Field(file, 26, 2), 1u);
        EXPECT_EQ(Field(file, 28, 2), layout.bits);
        EXPECT_EQ(Field(file, 30, 4), layout.compression);
        // Compression is followed by image size (0), both resolutions (2834 per metre), colours
        // used (0) and important colours (0).
        EXPECT_EQ(Field(file, 34, 4), 0u);
        EXPECT_EQ(Field(file, 38, 4), 2834u);
        EXPECT_EQ(Field(file, 42, 4), 2834u);
        EXPECT_EQ(Field(file, 46, 4), 0u);
        EXPECT_EQ(Field(file, 50, 4), 0u);
        // The 108-byte header: the four masks, the sRGB colour space, zero endpoints and gammas.
        if (layout.headerBytes == 108) {
            const std::uint32_t masks[4] = {layout.red, layout.green, layout.blue, layout.alpha};
            for (UINT mask = 0; mask < 4; ++mask) EXPECT_EQ(Field(file, 54 + 4 * mask, 4), masks[mask]) << "mask " << mask;
            EXPECT_EQ(Field(file, 70, 4), 0x73524742u);
            // Bytes 74 to 121 are the 36 bytes of endpoints and the 12 bytes of gammas, all zero.
            EXPECT_EQ(std::vector<BYTE>(file.begin() + 74, file.begin() + 122), std::vector<BYTE>(48, 0));
        }

        // The condition skips the whole loop for layouts with no palette; each entry is stored
        // blue, green, red, then a zero byte.
        for (unsigned i = 0; paletteBytes != 0 && i < 256; ++i) {
            const std::size_t at = 14 + layout.headerBytes + 4 * i;
            const auto [red, green, blue] = testsupport::PaletteColor(layout.palette, i, image.palette);
            ASSERT_EQ(std::vector<BYTE>(file.begin() + at, file.begin() + at + 4), (std::vector<BYTE>{blue, green, red, 0}))
                << "palette entry " << i;
        }

        // Bottom row first, each followed by zeros up to the stride; then the end filler.
        for (UINT row = 0; row < 2; ++row) {
            // File row 0 holds image row 1, the last row of the two.
            const BYTE* source = image.Row(1 - row);
            const std::size_t at = offset + row * stride;
            EXPECT_EQ(std::vector<BYTE>(file.begin() + at, file.begin() + at + rowBytes),
                      std::vector<BYTE>(source, source + rowBytes))
                << "file row " << row;
            EXPECT_EQ(std::vector<BYTE>(file.begin() + at + rowBytes, file.begin() + at + stride),
                      std::vector<BYTE>(stride - rowBytes, 0));
        }
        // Only the last two bytes are checked; they are the end filler counted in the size field.
        EXPECT_EQ(std::vector<BYTE>(file.end() - 2, file.end()), std::vector<BYTE>(2, 0));
    }
}

TEST_F(BmpWriter, TheWorkedFrameOf640By480)
{
    // Each 32-bit row is 2560 bytes, already a multiple of 4, so the rows need no filler: 54 + 480
    // × 2560 = 1228854, plus 2 bytes of end filler gives 1228856.
    const SampleImage image(D3DFMT_X8R8G8B8, 640, 480);
    const std::vector<BYTE> file = WriteToMemory(image.record);

    std::vector<BYTE> expected = Bytes({
        {'B' | 'M' << 8, 2}, {1228856, 4}, {0, 2}, {0, 2}, {54, 4},   // file header
        {40, 4}, {640, 4}, {480, 4}, {1, 2}, {32, 2}, {0, 4}, {0, 4},  // information header
        {2834, 4}, {2834, 4}, {0, 4}, {0, 4},
    });
    // The loop counts down from 479 to 0, putting the bottom row first.
    for (UINT row = 480; row-- > 0;) expected.insert(expected.end(), image.Row(row), image.Row(row) + 2560);
    expected.insert(expected.end(), {0, 0});
    ASSERT_EQ(file.size(), 1228856u);
    EXPECT_TRUE(file == expected);
}

TEST_F(BmpWriter, ABoxAwayFromTheOriginWritesOnlyTheBox)
{
    SampleImage image(D3DFMT_R8G8B8, 7, 5);
    // The box covers columns 2 to 4 and rows 1 to 3; width and height are set to match it.
    image.record.box = {2, 1, 5, 4, 0, 1};
    image.record.width = 3;
    image.record.height = 3;
    const std::vector<BYTE> file = WriteToMemory(image.record);
    // Three 24-bit pixels are 9 bytes padded to a stride of 12; 54 + 36 = 90, plus 2 of end
    // filler.
    ASSERT_EQ(file.size(), 54u + 3 * 12 + 2);
    EXPECT_EQ(Field(file, 18, 4), 3u);
    EXPECT_EQ(Field(file, 22, 4), 3u);
    for (UINT row = 0; row < 3; ++row) {
        // Column 2 of a 3-byte format starts 6 bytes into the row.
        const BYTE* source = image.Row(3 - row) + 2 * 3;  // rows 3, 2, 1 from column 2
        EXPECT_EQ(std::vector<BYTE>(file.begin() + 54 + 12 * row, file.begin() + 54 + 12 * row + 9),
                  std::vector<BYTE>(source, source + 9));
    }
}

TEST_F(BmpWriter, HeightZeroWritesHeadersAndTheEndFiller)
{
    SampleImage image(D3DFMT_A8R8G8B8, 4, 1);
    image.record.box.bottom = 0;
    image.record.height = 0;
    const std::vector<BYTE> file = WriteToMemory(image.record);
    // With no rows the file is the 54 header bytes plus the 2-byte end filler.
    ASSERT_EQ(file.size(), 56u);
    EXPECT_EQ(Field(file, 2, 4), 56u);
    EXPECT_EQ(Field(file, 22, 4), 0u);
    // The two bytes after the header are the filler, which must be zero.
    EXPECT_EQ(Field(file, 54, 2), 0u);
}

TEST_F(BmpWriter, P8WritesTheRecordsPaletteWithoutItsAlpha)
{
    const SampleImage image(D3DFMT_P8, 4, 4);
    const std::vector<BYTE> file = WriteToMemory(image.record);
    // Pixels start at 14 + 40 + 1024 = 1078, after the full 256-entry palette.
    EXPECT_EQ(Field(file, 10, 4), 1078u);
    for (unsigned i = 0; i < 256; ++i) {
        EXPECT_EQ(file[54 + 4 * i], image.palette[i].blue);
        EXPECT_EQ(file[54 + 4 * i + 1], image.palette[i].green);
        EXPECT_EQ(file[54 + 4 * i + 2], image.palette[i].red);
        EXPECT_EQ(file[54 + 4 * i + 3], 0);
        ASSERT_NE(image.palette[i].alpha, 0);  // the fixture's alpha is never 0, so dropping it shows
    }
}

TEST_F(BmpWriter, FormatsOutsideTheTableAreRefusedBeforeAnyWrite)
{
    for (D3DFORMAT format : {D3DFMT_A8, D3DFMT_A16B16G16R16, D3DFMT_DXT1, D3DFMT_UNKNOWN}) {
        SampleImage image(D3DFMT_A8R8G8B8, 2, 2);
        image.record.format = format;
        OutputStream stream;
        ASSERT_EQ(stream.Open(nullptr, TargetKind::MemoryBuffer), S_OK);
        // An unsupported format fails with E_FAIL, unlike the size refusals below, and must not
        // commit any byte.
        EXPECT_EQ(imagesave::WriteBmp(image.record, stream), E_FAIL) << format;
        EXPECT_EQ(stream.committed, 0u);
    }
}

TEST_F(BmpWriter, SizesBeyond32BitsAreRefusedBeforeAnyWrite)
{
    struct Case {
        D3DFORMAT format;
        UINT width, height;
    } cases[] = {
        {D3DFMT_A8R8G8B8, 0x40000000, 1},  // row bytes wrap to 0 in 32 bits
        {D3DFMT_A8R8G8B8, 0x10000, 0x10000},  // stride × height wraps
        {D3DFMT_L8, 0x80000000, 1},  // the size fits, but the header's width is signed
        {D3DFMT_L8, 0, 0x80000000},  // no bytes at all, but the header's height is signed
    };
    for (const Case& c : cases) {
        SampleImage image(c.format, 1, 1);
        image.record.width = c.width;
        image.record.height = c.height;
        // The box is set to the same size so that the writer sees one consistent size from both.
        image.record.box = {0, 0, c.width, c.height, 0, 1};
        OutputStream stream;
        ASSERT_EQ(stream.Open(nullptr, TargetKind::MemoryBuffer), S_OK);
        // Size overflows are reported as D3DERR_INVALIDCALL, not E_FAIL.
        EXPECT_EQ(imagesave::WriteBmp(image.record, stream), D3DERR_INVALIDCALL) << c.width << " x " << c.height;
        EXPECT_EQ(stream.committed, 0u);
    }
}

TEST_F(BmpWriter, AFailedStreamWriteStopsTheWriter)
{
    const testsupport::TemporaryDirectory directory;
    const std::string path = directory.PathOf("failed.bmp");
    const SampleImage image(D3DFMT_X8R8G8B8, 200, 200);  // 160,054 bytes: two whole pieces go out in the rows
    OutputStream stream;
    ASSERT_EQ(stream.Open(path.c_str(), TargetKind::NarrowPath), S_OK);
    // The very first file write fails, while most of the image is still unsent.
    platform::FailAt(platform::Call::WriteFile, 1);
    EXPECT_EQ(imagesave::WriteBmp(image.record, stream), E_FAIL);
    // Committed plus staged bytes stay below the whole file, so the writer stopped at the failure
    // instead of carrying on with the rows.
    const UINT taken = stream.committed + stream.stagingUsed;
    EXPECT_LT(taken, 160054u);
    stream.Close();
    // Once the failed stream is closed, no file is left at the path.
    EXPECT_FALSE(std::filesystem::exists(path));
}

// ---- Image records --------------------------------------------------------------------------------

TEST(ImageRecordTest, FillingAlignsTheBoxToBlocksAndPairs)
{
    // Block formats round left and top down to multiples of 4 (5 to 4, 3 to 0, 7 to 4); pair
    // formats round only left down to even (3 to 2, 1 to 0); right and bottom are kept, and other
    // formats keep the box as given.
    struct Case {
        D3DFORMAT format;
        pixelconv::PixelBox box, expected;
    } cases[] = {
        {D3DFMT_DXT1, {5, 5, 9, 9, 0, 1}, {4, 4, 9, 9, 0, 1}},
        {D3DFMT_DXT5, {3, 7, 16, 16, 0, 1}, {0, 4, 16, 16, 0, 1}},
        {D3DFMT_YUY2, {3, 3, 8, 5, 0, 1}, {2, 3, 8, 5, 0, 1}},
        {D3DFMT_G8R8_G8B8, {1, 1, 2, 2, 0, 1}, {0, 1, 2, 2, 0, 1}},
        {D3DFMT_X8R8G8B8, {3, 3, 8, 5, 0, 1}, {3, 3, 8, 5, 0, 1}},
    };
    BYTE pixels[16];
    const pixelconv::PaletteEntry palette[256] = {};
    for (const Case& c : cases) {
        ImageRecord record;
        const pixelconv::ConversionRegion region{pixels, c.format, 256, 4096, {0, 0, 16, 16, 0, 1}, c.box, 1, 0, 0, 0,
                                                 palette};
        imagesave::FillImageRecord(record, region);
        EXPECT_EQ(record.format, c.format);
        EXPECT_EQ(record.data, pixels);
        EXPECT_EQ(record.palette, palette);
        EXPECT_EQ(record.rowPitch, 256u);
        EXPECT_EQ(record.slicePitch, 4096u);
        EXPECT_EQ(std::memcmp(&record.box, &c.expected, sizeof c.expected), 0) << c.format;
        // Width and height follow the aligned box, so DXT1's box from 4 to 9 gives a width of 5.
        EXPECT_EQ(record.width, c.expected.right - c.expected.left);
        EXPECT_EQ(record.height, c.expected.bottom - c.expected.top);
        EXPECT_EQ(record.depth, 1u);
        // A filled record borrows the region's pixels and palette rather than owning them.
        EXPECT_EQ(record.ownsData | record.ownsPalette, 0u);
        imagesave::DestroyImageRecord(record);  // owns nothing: frees nothing
    }
}

// Owned blocks and both chains go with the record; the sanitizers catch a leak or a wrong free.
TEST(ImageRecordTest, DestroyFreesWhatItOwnsAndBothChains)
{
    platform::ResetPlatform();
    auto owned = [] {
        // Each chained record and its pixels come from AllocateMemory, and the record owns its
        // data, so destroying the top record has to free both.
        auto* record = new (AllocateMemory(sizeof(ImageRecord))) ImageRecord();
        record->data = static_cast<BYTE*>(AllocateMemory(64));
        record->ownsData = 1;
        return record;
    };
    ImageRecord top;
    top.data = static_cast<BYTE*>(AllocateMemory(64));
    top.ownsData = 1;
    top.palette = static_cast<pixelconv::PaletteEntry*>(AllocateMemory(1024));
    top.ownsPalette = 1;
    top.nextLevel = owned();
    top.nextLevel->nextLevel = owned();
    // The face has a level of its own, so destroying must follow nextLevel from a face as well as
    // from the top record.
    top.nextFace = owned();
    top.nextFace->nextLevel = owned();

    // Filling a record that owns its blocks frees them first.
    ImageRecord refilled;
    refilled.data = static_cast<BYTE*>(AllocateMemory(64));
    refilled.ownsData = 1;
    BYTE pixels[4];
    // The 64-byte block refilled owned is let go here; the record then points at the caller's
    // pixels and owns nothing.
    imagesave::FillImageRecord(refilled, {pixels, D3DFMT_A8R8G8B8, 4, 4, {0, 0, 1, 1, 0, 1}, {0, 0, 1, 1, 0, 1},
                                          0, 0, 0, 0, nullptr});
    EXPECT_EQ(refilled.data, pixels);

    imagesave::DestroyImageRecord(top);
    // After destruction the pointers are null, so a second destruction finds nothing to free.
    EXPECT_EQ(top.data, nullptr);
    EXPECT_EQ(top.nextLevel, nullptr);
    EXPECT_EQ(top.nextFace, nullptr);
}

}  // namespace
