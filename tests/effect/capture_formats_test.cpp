// Every format of the pixel format catalogue as the host's frame, captured through the built module:
// the BMP format the file is written in, with the colour bars the host drew, or the code Draw fails
// with; nothing held either way.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture_fixture.h"
#include "host/test_pattern.h"
#include "pixelconv/catalogue/conversion_region.h"
#include "pixelconv/catalogue/pixel_format.h"
#include "platform/d3d_formats.h"
#include "support/bmp_layouts.h"

namespace {

using effect_test::Capture;
using testsupport::BmpLayout;

// Bars 8 pixels wide over 4 rows: every 4 × 4 block and pair of the top half lies inside one bar.
constexpr UINT kWidth = 64, kHeight = 8;

struct Case {
    D3DFORMAT frame;
    D3DFORMAT written;  // 0: no file; Draw fails with `failure`
    HRESULT failure = S_OK;
};

constexpr D3DFORMAT kNone = D3DFMT_UNKNOWN;

// By catalogue row. The frames carry no palette to the saver, so the palette formats go to
// A8R8G8B8; the signed and depth formats have no BMP format.
const Case kCases[] = {
    {D3DFMT_R8G8B8, D3DFMT_R8G8B8},
    {D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8},
    {D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8},
    {D3DFMT_R5G6B5, D3DFMT_R5G6B5},
    {D3DFMT_X1R5G5B5, D3DFMT_X1R5G5B5},
    {D3DFMT_A8P8, D3DFMT_A8R8G8B8},
    {D3DFMT_P8, D3DFMT_A8R8G8B8},
    {D3DFMT_A1R5G5B5, D3DFMT_A1R5G5B5},
    {D3DFMT_A4R4G4B4, D3DFMT_A4R4G4B4},
    {D3DFMT_R3G3B2, D3DFMT_R3G3B2},
    {D3DFMT_A8, D3DFMT_A8R3G3B2},
    {D3DFMT_A8R3G3B2, D3DFMT_A8R3G3B2},
    {D3DFMT_X4R4G4B4, D3DFMT_X4R4G4B4},
    {D3DFMT_A2B10G10R10, D3DFMT_A2B10G10R10},
    {D3DFMT_A8B8G8R8, D3DFMT_A8B8G8R8},
    {D3DFMT_X8B8G8R8, D3DFMT_X8B8G8R8},
    {D3DFMT_G16R16, D3DFMT_G16R16},
    {D3DFMT_A2R10G10B10, D3DFMT_A2R10G10B10},
    {D3DFMT_A16B16G16R16, D3DFMT_A8R8G8B8},
    {D3DFMT_L8, D3DFMT_L8},
    {D3DFMT_A8L8, D3DFMT_A8L8},
    {D3DFMT_A4L4, D3DFMT_A4R4G4B4},
    {D3DFMT_L16, D3DFMT_L16},
    {D3DFMT_V8U8, kNone, D3DERR_INVALIDCALL},
    {D3DFMT_L6V5U5, kNone, D3DERR_INVALIDCALL},
    {D3DFMT_X8L8V8U8, kNone, D3DERR_INVALIDCALL},
    {D3DFMT_Q8W8V8U8, kNone, D3DERR_INVALIDCALL},
    {D3DFMT_V16U16, kNone, D3DERR_INVALIDCALL},
    {D3DFMT_A2W10V10U10, kNone, D3DERR_INVALIDCALL},
    {D3DFMT_Q16W16V16U16, kNone, D3DERR_INVALIDCALL},
    {D3DFMT_CxV8U8, kNone, D3DERR_INVALIDCALL},
    {D3DFMT_UYVY, D3DFMT_R8G8B8},
    {D3DFMT_R8G8_B8G8, D3DFMT_R8G8B8},
    {D3DFMT_YUY2, D3DFMT_R8G8B8},
    {D3DFMT_G8R8_G8B8, D3DFMT_R8G8B8},
    {D3DFMT_DXT1, D3DFMT_A8R8G8B8},
    {D3DFMT_DXT2, D3DFMT_A8R8G8B8},
    {D3DFMT_DXT3, D3DFMT_A8R8G8B8},
    {D3DFMT_DXT4, D3DFMT_A8R8G8B8},
    {D3DFMT_DXT5, D3DFMT_A8R8G8B8},
    {D3DFMT_D16_LOCKABLE, kNone, D3DERR_INVALIDCALL},
    {D3DFMT_D32F_LOCKABLE, kNone, D3DERR_INVALIDCALL},
    {D3DFMT_D32, kNone, D3DERR_INVALIDCALL},
    {D3DFMT_D15S1, kNone, D3DERR_INVALIDCALL},
    {D3DFMT_D24S8, kNone, D3DERR_INVALIDCALL},
    {D3DFMT_D16, kNone, D3DERR_INVALIDCALL},
    {D3DFMT_D24X8, kNone, D3DERR_INVALIDCALL},
    {D3DFMT_D24X4S4, kNone, D3DERR_INVALIDCALL},
    {D3DFMT_D24FS8, kNone, D3DERR_INVALIDCALL},
    {D3DFMT_R16F, D3DFMT_G16R16},
    {D3DFMT_G16R16F, D3DFMT_G16R16},
    {D3DFMT_A16B16G16R16F, D3DFMT_A8R8G8B8},
    {D3DFMT_R32F, D3DFMT_G16R16},
    {D3DFMT_G32R32F, D3DFMT_G16R16},
    {D3DFMT_A32B32G32R32F, D3DFMT_A8R8G8B8},
    {kLibraryFormatA16L16, D3DFMT_A8L8},
    {kLibraryFormatR16G16B16, D3DFMT_A2B10G10R10},
};

const BmpLayout& LayoutOf(D3DFORMAT format)
{
    for (const BmpLayout& layout : testsupport::kBmpLayouts)
        if (layout.format == format) return layout;
    ADD_FAILURE() << "no BMP layout for " << FindFormatStorage(format)->name;
    return testsupport::kBmpLayouts[0];
}

std::uint32_t Field(const std::vector<BYTE>& bytes, std::size_t at, unsigned width)
{
    std::uint32_t value = 0;
    for (unsigned i = 0; i < width; ++i) value |= std::uint32_t{bytes[at + i]} << (8 * i);
    return value;
}

// A channel under `mask` scaled to 0 … 255, rounded.
unsigned Channel(std::uint32_t pixel, std::uint32_t mask)
{
    if (mask == 0) return 0;
    const unsigned shift = static_cast<unsigned>(__builtin_ctz(mask));
    const double maximum = mask >> shift;
    return static_cast<unsigned>(((pixel & mask) >> shift) * 255.0 / maximum + 0.5);
}

// Red, green and blue of pixel (x, y) (top row 0) of a capture, read as its header says.
std::array<unsigned, 3> ReadPixel(const std::vector<BYTE>& file, const BmpLayout& layout, UINT x, UINT y)
{
    const std::size_t stride = (kWidth * layout.bits / 8 + 3) / 4 * 4;
    const std::size_t at = Field(file, 10, 4) + (kHeight - 1 - y) * stride + x * layout.bits / 8;
    const std::uint32_t pixel = Field(file, at, layout.bits / 8);
    if (layout.palette != testsupport::BmpPalette::None) {
        const auto entry = testsupport::PaletteColor(layout.palette, pixel, nullptr);
        return {entry[0], entry[1], entry[2]};
    }
    return {Channel(pixel, layout.red), Channel(pixel, layout.green), Channel(pixel, layout.blue)};
}

// The engine's luminance of an 8-bit colour, rounded to 8 bits.
unsigned Luminance(D3DCOLOR color)
{
    const double weighted = 0.2125 * (color >> 16 & 0xFF) + 0.7154 * (color >> 8 & 0xFF) + 0.0721 * (color & 0xFF);
    return static_cast<unsigned>(weighted + 0.5);
}

// What bar i must read as: the host's colour where the frame stores red, green and blue, the
// engine's luminance where it stores luminance and the capture keeps it; nothing to check otherwise.
bool ExpectedBar(const pixelconv::PixelFormatInfo& frame, D3DFORMAT written, UINT x, std::array<unsigned, 3>* bar)
{
    const D3DCOLOR color = host::PatternColor(x, 0, kWidth, kHeight, 1);
    if (frame.formatClass == pixelconv::FormatClass::Rgb && frame.redBits && frame.greenBits && frame.blueBits) {
        *bar = {color >> 16 & 0xFF, color >> 8 & 0xFF, color & 0xFF};
        return true;
    }
    if (frame.formatClass == pixelconv::FormatClass::Luminance && written == frame.format) {
        const unsigned grey = Luminance(color);
        *bar = {grey, grey, grey};
        return true;
    }
    return false;
}

TEST_F(Capture, EveryCatalogueFormatIsWrittenAsItsBmpFormatOrFails)
{
    ASSERT_EQ(std::size(kCases), pixelconv::kPixelFormatCount);
    for (UINT row = 0; row < pixelconv::kPixelFormatCount; ++row) {
        const pixelconv::PixelFormatInfo& info = pixelconv::kPixelFormats[row];
        const Case& c = kCases[row];
        SCOPED_TRACE(FindFormatStorage(c.frame)->name);
        ASSERT_EQ(static_cast<DWORD>(c.frame), info.format) << "the table follows the catalogue";
        ASSERT_EQ(host_.CreateFrame(kWidth, kHeight, c.frame), S_OK);
        // The host draws every format that has a codec; the others keep the frame as it was made.
        const bool drawn = info.codecFamily != pixelconv::CodecNone;
        EXPECT_EQ(SUCCEEDED(host_.RenderFrame(1)), drawn);
        StartCapturing(path_);
        std::filesystem::remove(path_);
        const platform::D3DCensus before = platform::TakeD3DCensus();
        EXPECT_EQ(host_.Draw(host_.Frame(), 1), c.written != kNone ? S_FALSE : c.failure);
        EXPECT_EQ(platform::TakeD3DCensus(), before);
        host_.SetSwitch("Save", 0);
        host_.Stop();
        if (c.written == kNone) {
            EXPECT_FALSE(std::filesystem::exists(path_));
            continue;
        }

        const std::vector<BYTE> file = Contents();
        const BmpLayout& layout = LayoutOf(c.written);
        ASSERT_GE(file.size(), 14u + layout.headerBytes);
        EXPECT_EQ(Field(file, 14, 4), layout.headerBytes);
        EXPECT_EQ(Field(file, 28, 2), layout.bits);
        EXPECT_EQ(Field(file, 30, 4), layout.compression);
        if (layout.headerBytes == 108) {
            EXPECT_EQ(Field(file, 54, 4), layout.red);
            EXPECT_EQ(Field(file, 58, 4), layout.green);
            EXPECT_EQ(Field(file, 62, 4), layout.blue);
            EXPECT_EQ(Field(file, 66, 4), layout.alpha);
        }
        // The two 32-bit formats share a header: A8R8G8B8 has the pattern's opaque alpha, while
        // X8R8G8B8 comes from the frame, whose ignored byte the host wrote as 0.
        if (c.written == D3DFMT_A8R8G8B8 || c.written == D3DFMT_X8R8G8B8) {
            EXPECT_EQ(file[Field(file, 10, 4) + 3], c.written == D3DFMT_A8R8G8B8 ? 0xFF : 0x00);
        }
        // The bars' pure colours pass through 5:6:5 blocks exactly; through 8-bit studio-range YUV
        // they come back a few levels off.
        const int tolerance = c.frame == D3DFMT_YUY2 || c.frame == D3DFMT_UYVY ? 3 : 0;
        for (UINT x = 0; x < kWidth; x += 2) {
            std::array<unsigned, 3> bar{};
            if (!ExpectedBar(info, c.written, x, &bar)) continue;
            const std::array<unsigned, 3> read = ReadPixel(file, layout, x, 0);
            for (int i = 0; i < 3; ++i)
                EXPECT_LE(std::abs(int(read[i]) - int(bar[i])), tolerance) << "bar " << x / 2 << " channel " << i;
        }
    }
}

// The pattern drawn at twice the frame's size and brought to it by each filter: the capture holds
// the frame, its bars at their places (the unfiltered copy keeps the top-left quarter, four bars
// twice as wide). The bars' centres lie far from their edges, so every filter gives their colours.
TEST_F(Capture, ResizedFramesKeepTheirBars)
{
    namespace ConversionFlags = pixelconv::ConversionFlags;
    for (DWORD filter = ConversionFlags::FilterNone; filter <= ConversionFlags::FilterBox; ++filter) {
        SCOPED_TRACE("filter " + std::to_string(filter));
        host_.SetRenderSize(kWidth * 2, kHeight * 2, filter | ConversionFlags::Dither);
        ASSERT_EQ(host_.CreateFrame(kWidth, kHeight, D3DFMT_X8R8G8B8), S_OK);
        ASSERT_EQ(host_.RenderFrame(1), S_OK);
        StartCapturing(path_);
        ASSERT_EQ(host_.Draw(host_.Frame(), 1), S_FALSE);
        host_.SetSwitch("Save", 0);
        host_.Stop();
        const std::vector<BYTE> file = Contents();
        const BmpLayout& layout = LayoutOf(D3DFMT_X8R8G8B8);
        ASSERT_GE(file.size(), 14u + layout.headerBytes);
        const bool cropped = filter == ConversionFlags::FilterNone;
        const UINT bars = cropped ? 4 : 8, barWidth = kWidth / bars;
        for (UINT bar = 0; bar < bars; ++bar) {
            const UINT x = bar * barWidth + barWidth / 2;
            const D3DCOLOR color = host::PatternColor(cropped ? x : x * 2, 0, kWidth * 2, kHeight * 2, 1);
            EXPECT_EQ(ReadPixel(file, layout, x, 1), (std::array<unsigned, 3>{color >> 16 & 0xFF, color >> 8 & 0xFF, color & 0xFF}))
                << "bar " << bar;
        }
    }
    host_.SetRenderSize(0, 0, 0);
}

}  // namespace
