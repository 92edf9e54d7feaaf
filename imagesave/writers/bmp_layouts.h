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

// The information headers: the plain one, and the version 4 one for the layouts described by
// masks. The 52- and 56-byte headers with masks alone are refused by common readers (Pillow,
// OpenCV); the 108-byte one carries the same masks, the alpha mask always, and a colour space.
inline constexpr UINT kPlainHeaderSize = 40;
inline constexpr UINT kMaskedHeaderSize = 108;

struct BmpLayout {
    DWORD format;
    UINT headerSize;  // kPlainHeaderSize, or kMaskedHeaderSize with the masks
    UINT bits;
    DWORD compression;
    DWORD red, green, blue, alpha;
    PaletteKind palette;
};

// A format stored blue, green, red (and alpha) from bit 0 up, described by masks: its bits and fields
// from the catalogue.
constexpr BmpLayout Masked(DWORD format)
{
    const pixelconv::ColorFields f = pixelconv::ColorFieldsOf(format);
    return {format, kMaskedHeaderSize, pixelconv::LookupPixelFormat(format).bitsPerPixel, BI_BITFIELDS, f.red.Mask(),
            f.green.Mask(), f.blue.Mask(), f.alpha.Mask(), PaletteKind::None};
}

inline constexpr BmpLayout kLayouts[] = {
    // format             header              bits compression  red         green       blue        alpha       palette
    {D3DFMT_P8,           kPlainHeaderSize,   8, BI_RGB,       0,          0,          0,          0,          PaletteKind::Record},
    {D3DFMT_L8,           kPlainHeaderSize,   8, BI_RGB,       0,          0,          0,          0,          PaletteKind::GreyRamp},
    {D3DFMT_R3G3B2,       kPlainHeaderSize,   8, BI_RGB,       0,          0,          0,          0,          PaletteKind::Ramp332},
    {D3DFMT_R8G8B8,       kPlainHeaderSize,  24, BI_RGB,       0,          0,          0,          0,          PaletteKind::None},
    {D3DFMT_X1R5G5B5,     kPlainHeaderSize,  16, BI_RGB,       0,          0,          0,          0,          PaletteKind::None},
    {D3DFMT_X8R8G8B8,     kPlainHeaderSize,  32, BI_RGB,       0,          0,          0,          0,          PaletteKind::None},
    {D3DFMT_A8R8G8B8,     kPlainHeaderSize,  32, BI_RGB,       0,          0,          0,          0,          PaletteKind::None},
    Masked(D3DFMT_R5G6B5),
    Masked(D3DFMT_X4R4G4B4),
    Masked(D3DFMT_A1R5G5B5),
    Masked(D3DFMT_A4R4G4B4),
    {D3DFMT_L16,          kMaskedHeaderSize, 16, BI_BITFIELDS, 0xFFFF,     0xFFFF,     0xFFFF,     0,          PaletteKind::None},
    {D3DFMT_A8L8,         kMaskedHeaderSize, 16, BI_BITFIELDS, 0x00FF,     0x00FF,     0x00FF,     0xFF00,     PaletteKind::None},
    Masked(D3DFMT_A8R3G3B2),
    {D3DFMT_X8B8G8R8,     kMaskedHeaderSize, 32, BI_BITFIELDS, 0x000000FF, 0x0000FF00, 0x00FF0000, 0,          PaletteKind::None},
    {D3DFMT_A8B8G8R8,     kMaskedHeaderSize, 32, BI_BITFIELDS, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, PaletteKind::None},
    {D3DFMT_A2B10G10R10,  kMaskedHeaderSize, 32, BI_BITFIELDS, 0x000003FF, 0x000FFC00, 0x3FF00000, 0xC0000000, PaletteKind::None},
    Masked(D3DFMT_A2R10G10B10),
    {D3DFMT_G16R16,       kMaskedHeaderSize, 32, BI_BITFIELDS, 0x0000FFFF, 0xFFFF0000, 0,          0,          PaletteKind::None},
};

// The formats the writer takes, in the table's order: the BMP candidate list.
inline constexpr auto kCandidates = FormatsOf(kLayouts);

}  // namespace imagesave::bmp
