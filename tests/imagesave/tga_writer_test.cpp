// The TGA writer byte for byte: both formats' headers and bottom-up rows from a box, refusals
// before any write, the choice of format for a save, and every failure path of a save.
#include <gtest/gtest.h>

#include <vector>

#include "bmp_fixtures.h"
#include "imagesave/tga_writer.h"
#include "platform/d3d_formats.h"
#include "support/temporary_directory.h"
#include "writer_fixtures.h"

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
            {0, 2}, {0, 2}, {0, 1},                 // colour map specification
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

// 300 × 300 pixels: several 65,536-byte pieces, with a conversion (X8R8G8B8) and without.
TEST_F(TgaWriter, EveryFailureOfASaveKeepsThePreviousFile)
{
    for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8}) {
        SCOPED_TRACE(format);
        const SampleImage image(format, 300, 300);
        imagesave::testing::ExpectFailuresKeepThePreviousFile(image.record, kTga);
    }
}

}  // namespace
