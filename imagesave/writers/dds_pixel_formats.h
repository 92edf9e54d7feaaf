// The DDS pixel-format block of every format the DDS writer takes, one row each: the writer's header
// comes from it, and its formats in order are the DDS candidate list.
#pragma once

#include "imagesave/writers/format_list.h"
#include "pixelconv/catalogue/color_fields.h"
#include "platform/d3d9.h"

namespace imagesave::dds {

// Pixel-format flags.
constexpr DWORD kAlphaPixels = 0x1,      // the alpha mask holds alpha beside colour
    kAlphaOnly = 0x2,                    // DDPF_ALPHA
    kFourCC = 0x4,                       // the four-character code names the format; no masks
    kPaletteIndexed8 = 0x20,
    kRgb = 0x40,
    kLuminance = 0x20000,                // the red mask holds luminance
    kBumpLuminance = 0x40000,            // the masks hold U, V and an unsigned luminance
    kBumpDuDv = 0x80000;                 // the masks hold U, V (and W, Q)

// A format's pixel-format block. The four masks stand in the block's order: red, green, blue and
// alpha; luminance under red; bump formats' U, V and W (or luminance) under red, green and blue.
struct DdsPixelFormat {
    DWORD format;  // D3DFORMAT
    DWORD flags;
    DWORD fourCC;
    DWORD bitCount;
    DWORD masks[4];
};

constexpr DWORD kRgbAlpha = kRgb | kAlphaPixels, kLuminanceAlpha = kLuminance | kAlphaPixels;
constexpr DWORD kPaletteAlpha = kPaletteIndexed8 | kAlphaPixels, kBumpAlpha = kBumpDuDv | kAlphaPixels;

// Named by their code: the pair and block formats, and those whose channels masks cannot describe
// (16 bits or floats per channel, depth, CxV8U8's computed channel), which readers know by the
// D3DFORMAT number in the code's place.
constexpr DdsPixelFormat ByCode(DWORD format) { return {format, kFourCC, format, 0, {0, 0, 0, 0}}; }

// A format stored blue, green, red (and alpha) from bit 0 up, described by masks: its bits and fields
// from the catalogue.
constexpr DdsPixelFormat ByMasks(DWORD format)
{
    const pixelconv::ColorFields f = pixelconv::ColorFieldsOf(format);
    return {format, f.alpha.bits != 0 ? kRgbAlpha : kRgb, 0, pixelconv::LookupPixelFormat(format).bitsPerPixel,
            {f.red.Mask(), f.green.Mask(), f.blue.Mask(), f.alpha.Mask()}};
}

inline constexpr DdsPixelFormat kPixelFormats[] = {
    // format               flags            code bits  red         green        blue         alpha
    ByMasks(D3DFMT_R8G8B8),
    ByMasks(D3DFMT_A8R8G8B8),
    ByMasks(D3DFMT_X8R8G8B8),
    ByMasks(D3DFMT_R5G6B5),
    ByMasks(D3DFMT_X1R5G5B5),
    ByMasks(D3DFMT_A1R5G5B5),
    ByMasks(D3DFMT_A4R4G4B4),
    ByMasks(D3DFMT_R3G3B2),
    {D3DFMT_A8,             kAlphaOnly,      0,    8, {0x00000000, 0x00000000, 0x00000000, 0x000000FF}},
    ByMasks(D3DFMT_A8R3G3B2),
    ByMasks(D3DFMT_X4R4G4B4),
    {D3DFMT_A2B10G10R10,    kRgbAlpha,       0,   32, {0x000003FF, 0x000FFC00, 0x3FF00000, 0xC0000000}},
    {D3DFMT_A8B8G8R8,       kRgbAlpha,       0,   32, {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000}},
    {D3DFMT_X8B8G8R8,       kRgb,            0,   32, {0x000000FF, 0x0000FF00, 0x00FF0000, 0x00000000}},
    {D3DFMT_G16R16,         kRgb,            0,   32, {0x0000FFFF, 0xFFFF0000, 0x00000000, 0x00000000}},
    ByMasks(D3DFMT_A2R10G10B10),
    {D3DFMT_A8P8,           kPaletteAlpha,   0,   16, {0x00000000, 0x00000000, 0x00000000, 0x0000FF00}},
    {D3DFMT_P8,             kPaletteIndexed8, 0,   8, {0x00000000, 0x00000000, 0x00000000, 0x00000000}},
    {D3DFMT_L8,             kLuminance,      0,    8, {0x000000FF, 0x00000000, 0x00000000, 0x00000000}},
    {D3DFMT_A8L8,           kLuminanceAlpha, 0,   16, {0x000000FF, 0x00000000, 0x00000000, 0x0000FF00}},
    {D3DFMT_A4L4,           kLuminanceAlpha, 0,    8, {0x0000000F, 0x00000000, 0x00000000, 0x000000F0}},
    {D3DFMT_L16,            kLuminance,      0,   16, {0x0000FFFF, 0x00000000, 0x00000000, 0x00000000}},
    {D3DFMT_V8U8,           kBumpDuDv,       0,   16, {0x000000FF, 0x0000FF00, 0x00000000, 0x00000000}},
    {D3DFMT_L6V5U5,         kBumpLuminance,  0,   16, {0x0000001F, 0x000003E0, 0x0000FC00, 0x00000000}},
    {D3DFMT_X8L8V8U8,       kBumpLuminance,  0,   32, {0x000000FF, 0x0000FF00, 0x00FF0000, 0x00000000}},
    {D3DFMT_Q8W8V8U8,       kBumpDuDv,       0,   32, {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000}},
    {D3DFMT_V16U16,         kBumpDuDv,       0,   32, {0x0000FFFF, 0xFFFF0000, 0x00000000, 0x00000000}},
    {D3DFMT_A2W10V10U10,    kBumpAlpha,      0,   32, {0x000003FF, 0x000FFC00, 0x3FF00000, 0xC0000000}},
    ByCode(D3DFMT_UYVY),
    ByCode(D3DFMT_R8G8_B8G8),
    ByCode(D3DFMT_YUY2),
    ByCode(D3DFMT_G8R8_G8B8),
    ByCode(D3DFMT_DXT1),
    ByCode(D3DFMT_DXT2),
    ByCode(D3DFMT_DXT3),
    ByCode(D3DFMT_DXT4),
    ByCode(D3DFMT_DXT5),
    ByCode(D3DFMT_D16_LOCKABLE),
    ByCode(D3DFMT_D32F_LOCKABLE),
    ByCode(D3DFMT_A16B16G16R16),
    ByCode(D3DFMT_Q16W16V16U16),
    ByCode(D3DFMT_R16F),
    ByCode(D3DFMT_G16R16F),
    ByCode(D3DFMT_A16B16G16R16F),
    ByCode(D3DFMT_R32F),
    ByCode(D3DFMT_G32R32F),
    ByCode(D3DFMT_A32B32G32R32F),
    ByCode(D3DFMT_CxV8U8),
};

// The formats the writer takes, in the table's order: the DDS candidate list.
inline constexpr auto kCandidates = FormatsOf(kPixelFormats);

}  // namespace imagesave::dds
