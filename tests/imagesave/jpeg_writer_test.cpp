// The JPEG writer read back with libjpeg's decoder: a baseline 4:2:0 file at quality 90 whose
// pixels stay within 40 dB of a smooth box at odd sizes, refusals before any write, and every failure
// path of a save, the coder's own allocations among them.
#include <gtest/gtest.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include "bmp_fixtures.h"
#include "imagesave/writers/linked_writers.h"
#include "writer_fixtures.h"

// After the platform's declarations: the library's headers define TRUE and FALSE as macros.
#include <jpeglib.h>

namespace {

using imagesave::WriteJpeg;
using imagesave::testing::SampleImage;
using imagesave::testing::WriteWith;

constexpr DWORD kJpeg = 1;

// Smooth colour, as a rendered frame or a photograph has, in a box at (3, 2) of a wider block.
struct SmoothImage {
    SmoothImage(UINT width, UINT height) : image(D3DFMT_X8R8G8B8, width + 5, height + 3)
    {
        for (UINT y = 0; y < height + 3; ++y)
            for (UINT x = 0; x < width + 5; ++x) {
                BYTE* pixel = image.pixels.data() + std::size_t{y} * image.pitch + x * 4;
                pixel[0] = static_cast<BYTE>(128 + 90 * std::sin(x * 0.05 + y * 0.02));
                pixel[1] = static_cast<BYTE>(128 + 90 * std::cos(x * 0.03 - y * 0.04));
                pixel[2] = static_cast<BYTE>(40 + (x + 2 * y) % 160 / 2);
                pixel[3] = 0x5A;  // X: not part of the image
            }
        image.record.box = {3, 2, width + 3, height + 2, 0, 1};
        image.record.width = width;
        image.record.height = height;
    }
    // Red, green, blue of the box, top row first.
    std::vector<BYTE> Rgb() const
    {
        std::vector<BYTE> rgb;
        for (UINT y = image.record.box.top; y < image.record.box.bottom; ++y)
            for (UINT x = image.record.box.left; x < image.record.box.right; ++x) {
                const BYTE* pixel = image.Row(y) + x * 4;
                rgb.insert(rgb.end(), {pixel[2], pixel[1], pixel[0]});
            }
        return rgb;
    }
    SampleImage image;
};

struct DecodedJpeg {
    UINT width = 0, height = 0;
    bool baseline = false;
    int lumaSampling[2] = {}, chromaSampling[2] = {};
    UINT lumaQuantiser = 0;  // the first entry of the luma table: 3 at quality 90
    std::vector<BYTE> rgb;
};

struct DecodeErrors {
    jpeg_error_mgr manager;
    std::jmp_buf failure;
};

DecodedJpeg Decode(std::vector<BYTE> file)
{
    DecodedJpeg decoded;
    jpeg_decompress_struct decoder{};
    DecodeErrors errors;
    decoder.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = [](j_common_ptr coder) {
        std::longjmp(reinterpret_cast<DecodeErrors*>(coder->err)->failure, 1);
    };
    if (setjmp(errors.failure) != 0) {
        ADD_FAILURE() << "the decoder refused the file";
        jpeg_destroy_decompress(&decoder);
        return {};
    }
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&decoder, TRUE);
    decoded.width = decoder.image_width;
    decoded.height = decoder.image_height;
    decoded.baseline = !decoder.progressive_mode && decoder.num_components == 3 && decoder.jpeg_color_space == JCS_YCbCr;
    decoded.lumaSampling[0] = decoder.comp_info[0].h_samp_factor, decoded.lumaSampling[1] = decoder.comp_info[0].v_samp_factor;
    decoded.chromaSampling[0] = decoder.comp_info[1].h_samp_factor, decoded.chromaSampling[1] = decoder.comp_info[1].v_samp_factor;
    decoded.lumaQuantiser = decoder.quant_tbl_ptrs[0] != nullptr ? decoder.quant_tbl_ptrs[0]->quantval[0] : 0;
    decoder.out_color_space = JCS_RGB;
    jpeg_start_decompress(&decoder);
    decoded.rgb.resize(std::size_t{decoded.width} * decoded.height * 3);
    while (decoder.output_scanline < decoder.output_height) {
        JSAMPROW row = decoded.rgb.data() + std::size_t{decoder.output_scanline} * decoded.width * 3;
        jpeg_read_scanlines(&decoder, &row, 1);
    }
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    return decoded;
}

double Psnr(const std::vector<BYTE>& a, const std::vector<BYTE>& b)
{
    double squares = 0;
    for (std::size_t i = 0; i < a.size(); ++i) squares += (a[i] - b[i]) * (a[i] - b[i]);
    return squares == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / squares);
}

class JpegWriter : public ::testing::Test {
protected:
    void SetUp() override { platform::ResetPlatform(); }
};

// 1 × 1, widths and heights that are not whole 16 × 16 blocks, and whole blocks.
TEST_F(JpegWriter, ABaselineFileAtQuality90WithinFortyDecibels)
{
    for (const auto& [width, height] : {std::pair<UINT, UINT>{1, 1}, {17, 9}, {33, 31}, {64, 48}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const SmoothImage image(width, height);
        const DecodedJpeg decoded = Decode(WriteWith(WriteJpeg, image.image.record));
        EXPECT_EQ(decoded.width, width);
        EXPECT_EQ(decoded.height, height);
        EXPECT_TRUE(decoded.baseline);
        EXPECT_EQ(decoded.lumaSampling[0], 2);
        EXPECT_EQ(decoded.lumaSampling[1], 2);
        EXPECT_EQ(decoded.chromaSampling[0], 1);
        EXPECT_EQ(decoded.chromaSampling[1], 1);
        EXPECT_EQ(decoded.lumaQuantiser, 3u);
        ASSERT_EQ(decoded.rgb.size(), std::size_t{width} * height * 3);
        EXPECT_GT(Psnr(decoded.rgb, image.Rgb()), 40.0);
    }
}

TEST_F(JpegWriter, RefusalsComeBeforeAnyWrite)
{
    const imagesave::testing::Refusal cases[] = {
        {D3DFMT_A8R8G8B8, 2, 2, E_FAIL},
        {D3DFMT_R8G8B8, 2, 2, E_FAIL},
        {D3DFMT_X8R8G8B8, 0, 2, D3DERR_INVALIDCALL},
        {D3DFMT_X8R8G8B8, 2, 0, D3DERR_INVALIDCALL},
        {D3DFMT_X8R8G8B8, 65501, 1, D3DERR_INVALIDCALL},  // beyond the coder's 65,500
        {D3DFMT_X8R8G8B8, 1, 65501, D3DERR_INVALIDCALL},
    };
    for (const auto& refusal : cases) imagesave::testing::ExpectRefusedBeforeAnyWork(WriteJpeg, refusal);
}

// The coder takes its memory from the product's allocator, so each of its allocations can fail: the
// error it raises deep inside unwinds to E_OUTOFMEMORY, and what it had allocated is freed.
TEST_F(JpegWriter, EveryAllocationOfTheCoderFailsAsOutOfMemory)
{
    const SmoothImage image(33, 17);
    imagesave::OutputStream stream;
    ASSERT_EQ(stream.Open(nullptr, imagesave::TargetKind::MemoryBuffer), S_OK);
    const unsigned opened = platform::CallCount(platform::Call::Allocate);
    ASSERT_EQ(WriteJpeg(image.image.record, stream), S_OK);
    const unsigned allocations = platform::CallCount(platform::Call::Allocate) - opened;
    EXPECT_GT(allocations, 10u) << "the coder's own allocations should pass through the allocator";
    for (unsigned nth = 1; nth <= allocations; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth));
        platform::ResetPlatform();
        imagesave::OutputStream failing;
        ASSERT_EQ(failing.Open(nullptr, imagesave::TargetKind::MemoryBuffer), S_OK);
        platform::FailAt(platform::Call::Allocate, nth);
        EXPECT_EQ(WriteJpeg(image.image.record, failing), E_OUTOFMEMORY);
    }
}

// Every source format the save can convert ends as X8R8G8B8; alpha is dropped.
TEST_F(JpegWriter, ASaveConvertsToTheOneCandidate)
{
    const testsupport::TemporaryDirectory directory;
    for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A16B16G16R16}) {
        SCOPED_TRACE(format);
        const SampleImage image(format, 9, 5);
        const std::string path = directory.PathOf("image.jpg");
        ASSERT_EQ(imagesave::testing::SaveRecord(image.record, kJpeg, path), S_OK);
        const DecodedJpeg decoded = Decode(testsupport::ReadBytes(path));
        EXPECT_EQ(decoded.width, 9u);
        EXPECT_EQ(decoded.height, 5u);
    }
}

// 512 × 512 pixels of noise: several 65,536-byte pieces. Every allocation the coder makes goes
// through the product's allocator, so the allocation cases include failures the coder raises as
// errors from deep inside, which must unwind to an E_OUTOFMEMORY without a leak.
TEST_F(JpegWriter, EveryFailureOfASaveKeepsThePreviousFile)
{
    const SampleImage image(D3DFMT_X8R8G8B8, 512, 512);
    imagesave::testing::ExpectFailuresKeepThePreviousFile(image.record, kJpeg);
}

}  // namespace
