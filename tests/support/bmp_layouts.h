// What a BMP file of each writer layout must say: header size, bit count, compression, the channel
// masks a reader applies, and the palette. The writer's tests and the external readers' test both
// check against this one table.
#pragma once

#include <array>
#include <cstdint>

#include "pixelconv/catalogue/conversion_region.h"
#include "platform/d3d9.h"

namespace testsupport {

enum class BmpPalette { None, Record, Grey, Ramp332 };

struct BmpLayout {
    D3DFORMAT format;
    unsigned headerBytes;
    unsigned bits;
    unsigned compression;  // 0 BI_RGB, 3 BI_BITFIELDS
    // The masks a reader applies to the little-endian pixel: written into the 108-byte header (red,
    // green, blue, alpha; 0 for none), implied by the bit count for BI_RGB. A 40-byte header
    // declares no alpha.
    std::uint32_t red, green, blue, alpha;
    BmpPalette palette;
};

inline constexpr BmpLayout kBmpLayouts[] = {
    {D3DFMT_R8G8B8, 40, 24, 0, 0xFF0000, 0x00FF00, 0x0000FF, 0, BmpPalette::None},
    {D3DFMT_A8R8G8B8, 40, 32, 0, 0xFF0000, 0x00FF00, 0x0000FF, 0, BmpPalette::None},
    {D3DFMT_X8R8G8B8, 40, 32, 0, 0xFF0000, 0x00FF00, 0x0000FF, 0, BmpPalette::None},
    {D3DFMT_X1R5G5B5, 40, 16, 0, 0x7C00, 0x03E0, 0x001F, 0, BmpPalette::None},
    {D3DFMT_R5G6B5, 108, 16, 3, 0xF800, 0x07E0, 0x001F, 0, BmpPalette::None},
    {D3DFMT_X4R4G4B4, 108, 16, 3, 0x0F00, 0x00F0, 0x000F, 0, BmpPalette::None},
    {D3DFMT_A1R5G5B5, 108, 16, 3, 0x7C00, 0x03E0, 0x001F, 0x8000, BmpPalette::None},
    {D3DFMT_A4R4G4B4, 108, 16, 3, 0x0F00, 0x00F0, 0x000F, 0xF000, BmpPalette::None},
    {D3DFMT_A8R3G3B2, 108, 16, 3, 0x00E0, 0x001C, 0x0003, 0xFF00, BmpPalette::None},
    {D3DFMT_A8L8, 108, 16, 3, 0x00FF, 0x00FF, 0x00FF, 0xFF00, BmpPalette::None},
    {D3DFMT_L16, 108, 16, 3, 0xFFFF, 0xFFFF, 0xFFFF, 0, BmpPalette::None},
    {D3DFMT_X8B8G8R8, 108, 32, 3, 0x000000FF, 0x0000FF00, 0x00FF0000, 0, BmpPalette::None},
    {D3DFMT_A8B8G8R8, 108, 32, 3, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, BmpPalette::None},
    {D3DFMT_G16R16, 108, 32, 3, 0x0000FFFF, 0xFFFF0000, 0, 0, BmpPalette::None},
    {D3DFMT_A2B10G10R10, 108, 32, 3, 0x000003FF, 0x000FFC00, 0x3FF00000, 0xC0000000, BmpPalette::None},
    {D3DFMT_A2R10G10B10, 108, 32, 3, 0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000, BmpPalette::None},
    {D3DFMT_P8, 40, 8, 0, 0, 0, 0, 0, BmpPalette::Record},
    {D3DFMT_L8, 40, 8, 0, 0, 0, 0, 0, BmpPalette::Grey},
    {D3DFMT_R3G3B2, 40, 8, 0, 0, 0, 0, 0, BmpPalette::Ramp332},
};

// Red, green and blue of palette entry `index` as the file stores them; `record` is the image's
// own palette for BmpPalette::Record.
inline std::array<std::uint8_t, 3> PaletteColor(BmpPalette palette, unsigned index,
                                                const pixelconv::PaletteEntry* record)
{
    static constexpr std::uint8_t e3[8] = {0x00, 0x24, 0x49, 0x6D, 0x92, 0xB6, 0xDB, 0xFF};  // k × 255 / 7
    static constexpr std::uint8_t e2[4] = {0x00, 0x55, 0xAA, 0xFF};                          // k × 85
    switch (palette) {
    case BmpPalette::Record:
        return {record[index].red, record[index].green, record[index].blue};
    case BmpPalette::Grey:
        return {std::uint8_t(index), std::uint8_t(index), std::uint8_t(index)};
    case BmpPalette::Ramp332:
        return {e3[index >> 5], e3[(index >> 2) & 7], e2[index & 3]};
    case BmpPalette::None:
        break;
    }
    return {0, 0, 0};
}

}  // namespace testsupport
