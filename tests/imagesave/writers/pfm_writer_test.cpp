// The PFM writer byte for byte: the header's text, the bottom-up rows of red, green and blue from a
// box (rows longer than the writer's chunk too), refusals before any write, the format a save picks,
// and every failure path of a save.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imagesave/bmp_fixtures.h"
#include "imagesave/writers/pfm_writer.h"
#include "platform/d3d_formats.h"
#include "support/temporary_directory.h"
#include "imagesave/writer_fixtures.h"

namespace {

using imagesave::PixelBox;
using imagesave::WritePfm;
using imagesave::testing::SampleImage;
using imagesave::testing::SaveRecord;
using imagesave::testing::WriteWith;

constexpr DWORD kPfm = 8;

class PfmWriter : public ::testing::Test {
protected:
    void SetUp() override { platform::ResetPlatform(); }
};

std::vector<BYTE> Text(const std::string& text) { return {text.begin(), text.end()}; }

// The sample's bytes are arbitrary, so its floats include NaNs, infinities and subnormals: each must
// reach the file bit for bit.
TEST_F(PfmWriter, TheHeaderThenRedGreenBlueBottomUp)
{
    struct Case {
        UINT blockWidth, blockHeight;
        PixelBox box;
    } cases[] = {
        {5, 4, {1, 1, 4, 3, 0, 1}},        // 3 × 2 from column 1, row 1
        {700, 3, {0, 0, 700, 3, 0, 1}},    // rows of several chunks
    };
    for (const Case& c : cases) {
        SampleImage image(D3DFMT_A32B32G32R32F, c.blockWidth, c.blockHeight);
        image.record.box = c.box;
        image.record.width = c.box.right - c.box.left;
        image.record.height = c.box.bottom - c.box.top;
        SCOPED_TRACE(std::to_string(image.record.width) + " x " + std::to_string(image.record.height));
        const std::vector<BYTE> file = WriteWith(WritePfm, image.record);

        std::vector<BYTE> expected =
            Text("PF\n" + std::to_string(image.record.width) + " " + std::to_string(image.record.height) + "\n-1.0\n");
        for (UINT row = c.box.bottom; row-- > c.box.top;)
            for (UINT x = c.box.left; x < c.box.right; ++x)
                expected.insert(expected.end(), image.Row(row) + 16 * x, image.Row(row) + 16 * x + 12);
        EXPECT_TRUE(file == expected);
    }
}

TEST_F(PfmWriter, HeadersOfEmptyImagesAndTenDigitSides)
{
    struct Case {
        UINT width, height;
        const char* header;
    } cases[] = {
        {0, 0, "PF\n0 0\n-1.0\n"},
        {4000000000u, 0, "PF\n4000000000 0\n-1.0\n"},
        {0, 4294967295u, "PF\n0 4294967295\n-1.0\n"},
    };
    for (const Case& c : cases) {
        SampleImage image(D3DFMT_A32B32G32R32F, 1, 1);
        image.record.width = c.width;
        image.record.height = c.height;
        image.record.box = {0, 0, c.width, c.height, 0, 1};
        EXPECT_EQ(WriteWith(WritePfm, image.record), Text(c.header));
    }
}

TEST_F(PfmWriter, OtherFormatsAreRefusedBeforeAnyWrite)
{
    for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_R32F, D3DFMT_A16B16G16R16F, D3DFMT_G32R32F}) {
        SampleImage image(D3DFMT_A32B32G32R32F, 2, 2);
        image.record.format = format;
        EXPECT_TRUE(WriteWith(WritePfm, image.record, E_FAIL).empty()) << format;
    }
}

// An 8-bit image is converted to float colour first: each channel is its byte / 255.
TEST_F(PfmWriter, ASaveWritesEightBitColourAsFloats)
{
    const testsupport::TemporaryDirectory directory;
    const std::string path = directory.PathOf("image.pfm");
    const SampleImage image(D3DFMT_X8R8G8B8, 3, 2);
    ASSERT_EQ(SaveRecord(image.record, kPfm, path), S_OK);
    const std::vector<BYTE> file = testsupport::ReadBytes(path);
    const std::size_t header = std::strlen("PF\n3 2\n-1.0\n");
    ASSERT_EQ(file.size(), header + 6 * 12);
    EXPECT_EQ(std::vector<BYTE>(file.begin(), file.begin() + header), Text("PF\n3 2\n-1.0\n"));
    for (UINT row = 0; row < 2; ++row)
        for (UINT x = 0; x < 3; ++x)
            for (UINT c = 0; c < 3; ++c) {
                float value;
                std::memcpy(&value, file.data() + header + (row * 3 + x) * 12 + 4 * c, 4);
                const BYTE stored = image.Row(1 - row)[4 * x + 2 - c];  // blue, green, red in memory
                EXPECT_NEAR(value, stored / 255.0, 1e-6) << "file row " << row << " pixel " << x << " channel " << c;
            }
}

// 120 × 120 pixels: several 65,536-byte pieces, with a conversion (A8R8G8B8) and without.
TEST_F(PfmWriter, EveryFailureOfASaveKeepsThePreviousFile)
{
    for (D3DFORMAT format : {D3DFMT_A32B32G32R32F, D3DFMT_A8R8G8B8}) {
        SCOPED_TRACE(format);
        const SampleImage image(format, 120, 120);
        imagesave::testing::ExpectFailuresKeepThePreviousFile(image.record, kPfm);
    }
}

}  // namespace
