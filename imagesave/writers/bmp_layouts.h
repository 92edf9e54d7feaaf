// The BMP layout of every format the BMP writer takes, one row each: header size, bits, compression,
// masks and palette. The writer's header comes from it, and its formats in order are the BMP
// candidate list (the order breaks the candidate search's ties).
#pragma once

#include "imagesave/writers/format_list.h"
#include "pixelconv/catalogue/color_fields.h"
#include "platform/d3d9.h"

namespace imagesave::bmp {

enum class PaletteKind { None, Record, GreyRamp, Ramp332 };

inline constexpr DWORD BI_RGB = 0;
inline constexpr DWORD BI_BITFIELDS = 3;

struct BmpLayout {
    DWORD format;
    UINT headerSize;  // 40, or 52 with colour masks, or 56 with an alpha mask as well
    UINT bits;
    DWORD compression;
    DWORD red, green, blue, alpha;
    PaletteKind palette;
};

// A format stored blue, green, red (and alpha) from bit 0 up, described by masks: its bits and fields
// from the catalogue.
constexpr BmpLayout Masked(DWORD format, UINT headerSize)
{
    const pixelconv::ColorFields f = pixelconv::ColorFieldsOf(format);
    return {format, headerSize, pixelconv::LookupPixelFormat(format).bitsPerPixel, BI_BITFIELDS, f.red.Mask(),
            f.green.Mask(), f.blue.Mask(), f.alpha.Mask(), PaletteKind::None};
}

inline constexpr BmpLayout kLayouts[] = {
    // format             header bits compression   red         green       blue        alpha       palette
    {D3DFMT_P8,           40,  8, BI_RGB,       0,          0,          0,          0,          PaletteKind::Record},
    {D3DFMT_L8,           40,  8, BI_RGB,       0,          0,          0,          0,          PaletteKind::GreyRamp},
    {D3DFMT_R3G3B2,       40,  8, BI_RGB,       0,          0,          0,          0,          PaletteKind::Ramp332},
    {D3DFMT_R8G8B8,       40, 24, BI_RGB,       0,          0,          0,          0,          PaletteKind::None},
    {D3DFMT_X1R5G5B5,     40, 16, BI_RGB,       0,          0,          0,          0,          PaletteKind::None},
    {D3DFMT_X8R8G8B8,     40, 32, BI_RGB,       0,          0,          0,          0,          PaletteKind::None},
    {D3DFMT_A8R8G8B8,     40, 32, BI_RGB,       0,          0,          0,          0,          PaletteKind::None},
    Masked(D3DFMT_R5G6B5, 52),
    Masked(D3DFMT_X4R4G4B4, 52),
    Masked(D3DFMT_A1R5G5B5, 56),
    Masked(D3DFMT_A4R4G4B4, 56),
    {D3DFMT_L16,          52, 16, BI_BITFIELDS, 0xFFFF,     0xFFFF,     0xFFFF,     0,          PaletteKind::None},
    {D3DFMT_A8L8,         56, 16, BI_BITFIELDS, 0x00FF,     0x00FF,     0x00FF,     0xFF00,     PaletteKind::None},
    Masked(D3DFMT_A8R3G3B2, 56),
    {D3DFMT_X8B8G8R8,     52, 32, BI_BITFIELDS, 0x000000FF, 0x0000FF00, 0x00FF0000, 0,          PaletteKind::None},
    {D3DFMT_A8B8G8R8,     56, 32, BI_BITFIELDS, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, PaletteKind::None},
    {D3DFMT_A2B10G10R10,  56, 32, BI_BITFIELDS, 0x000003FF, 0x000FFC00, 0x3FF00000, 0xC0000000, PaletteKind::None},
    Masked(D3DFMT_A2R10G10B10, 56),
    {D3DFMT_G16R16,       52, 32, BI_BITFIELDS, 0x0000FFFF, 0xFFFF0000, 0,          0,          PaletteKind::None},
};

// The formats the writer takes, in the table's order: the BMP candidate list.
inline constexpr auto kCandidates = FormatsOf(kLayouts);

}  // namespace imagesave::bmp
