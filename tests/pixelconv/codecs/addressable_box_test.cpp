// Regions whose boxes reach bytes that no address can hold get no codec, for every codec family and
// on every build: a row of elements 2^32 bytes or longer, an offset from the data that size_t cannot
// hold (on the 32-bit build), an address that wraps past the end of the address space. Just inside
// each limit the codec is made. No pixel memory is touched: the codecs are only made.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "pixelconv/driver/pixel_converter.h"
#include "support/test_image.h"

namespace {

using namespace pixelconv;

constexpr bool k32Bit = sizeof(std::size_t) == 4;
constexpr std::uintptr_t kTop = ~std::uintptr_t{0};

struct Case {
    const char* what;
    DWORD format;
    std::uintptr_t data;  // where pixel (0, 0, 0) would lie
    UINT rowPitch, slicePitch;
    PixelBox box;
    bool made;
};

ConversionRegion RegionOf(const Case& c)
{
    // The image is the box itself: the block codec asks no more of it.
    return {reinterpret_cast<void*>(c.data), c.format, c.rowPitch, c.slicePitch, c.box, c.box, 0, 0, 0, 0, nullptr};
}

TEST(AddressableBox, CodecsAreMadeOnlyForBoxesEveryByteOfWhichCanBeAddressed)
{
    constexpr UINT kRows = 0x10001;  // at a pitch of 2^16, the last row starts 2^32 bytes in
    const Case cases[] = {
        // A row of elements: 2^28 − 1 pixels of 16 bytes fit 32 bits, 2^28 do not.
        {"a float row just under 2^32 bytes", D3DFMT_A32B32G32R32F, 8, 0xFFFFFFF0u, 0, {0, 0, 0x0FFFFFFF, 1, 0, 1}, true},
        {"a float row of 2^32 bytes", D3DFMT_A32B32G32R32F, 0x1000, 0, 0, {0, 0, 0x10000000, 1, 0, 1}, false},
        {"a row of pairs of 2^32 bytes", D3DFMT_YUY2, 0x1000, 0, 0, {0, 0, 0x80000000u, 1, 0, 1}, false},
        {"a row of blocks of 2^32 bytes", D3DFMT_DXT5, 0x1000, 0, 0, {0, 0, 0x40000000u, 4, 0, 1}, false},
        // Rows and slices that end past 4 GiB from the data: beyond size_t on the 32-bit build.
        {"rows ending past 4 GiB", D3DFMT_A8R8G8B8, 0x1000, 0x10000, 0, {0, 0, 1, kRows, 0, 1}, !k32Bit},
        {"rows ending at 4 GiB", D3DFMT_A8R8G8B8, 0x1000, 0x10000, 0, {0, 0, 1, kRows - 1, 0, 1}, true},
        {"slices ending past 4 GiB", D3DFMT_R16F, 0x1000, 2, 0x10000, {0, 0, 1, 1, 0, kRows}, !k32Bit},
        {"block rows ending past 4 GiB", D3DFMT_DXT1, 0x1000, 0x10000, 0, {0, 0, 4, 4 * kRows, 0, 1}, !k32Bit},
        {"pair rows ending past 4 GiB", D3DFMT_UYVY, 0x1000, 0x10000, 0, {0, 0, 2, kRows, 0, 1}, !k32Bit},
        {"an empty box whose first row lies past 4 GiB", D3DFMT_L8, 0x1000, 0x10000, 0, {0, kRows, 0, kRows, 0, 1}, !k32Bit},
        // An address that wraps: the data near the top of the address space.
        {"pixels that end just below the top of the address space", D3DFMT_A8R8G8B8, kTop - 16, 16, 16, {0, 0, 4, 1, 0, 1}, true},
        {"pixels that wrap past it", D3DFMT_A8R8G8B8, kTop - 16, 16, 16, {0, 0, 5, 1, 0, 1}, false},
        {"blocks that wrap past it", D3DFMT_DXT3, kTop - 16, 16, 16, {0, 0, 8, 4, 0, 1}, false},
        // Boxes turned inside out.
        {"a box whose right lies left of its left", D3DFMT_A8R8G8B8, 0x1000, 4, 4, {2, 0, 1, 1, 0, 1}, false},
        {"a box whose back lies before its front", D3DFMT_A8R8G8B8, 0x1000, 4, 4, {0, 0, 1, 1, 1, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const testsupport::CodecPtr codec(CreateRowCodec(RegionOf(c)));
        EXPECT_EQ(codec != nullptr, c.made);
    }
}

// The driver answers a side it cannot address with E_FAIL, before any byte is read or written.
TEST(AddressableBox, TheDriverRefusesASideItCannotAddress)
{
    testsupport::Image image(D3DFMT_A8R8G8B8, 5, 1);
    const Case far = {"", D3DFMT_A8R8G8B8, kTop - 16, 16, 16, {0, 0, 5, 1, 0, 1}, false};
    ConversionRegion source = RegionOf(far), dest = image.Region();
    PixelConverter converter;
    EXPECT_EQ(ConvertRegion(converter, dest, source, ConversionFlags::FilterPoint), E_FAIL);
}

}  // namespace
