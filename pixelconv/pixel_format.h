// The pixel format catalogue: one read-only row per format the image library knows, with its
// family, its bits per pixel and the widths of its five channels.
#pragma once

#include "platform/d3d9.h"
#include "runtime/freestanding.h"

namespace pixelconv {

enum class FormatClass : int32_t {
    Rgb = 0,           // unsigned colour, alpha-only, packed YUV and RGBG pairs, block-compressed, floating point
    Palette = 1,       // indexed
    Luminance = 2,     // luminance, with or without alpha; the width stands under red, green and blue
    Signed = 3,        // bump-map formats; Q, W, V, U under alpha, red, green, blue
    DepthStencil = 4,  // depth under blue, stencil under green
};

struct PixelFormatInfo {
    DWORD format;  // 0 only in the default row
    FormatClass formatClass;
    UINT bitsPerPixel;  // for the block formats, 16: their decoded 5:6:5 colour
    UINT extraBits;     // a fifth channel that is none of alpha, red, green and blue
    UINT alphaBits;
    UINT redBits;
    UINT greenBits;
    UINT blueBits;

    // The five widths in the order extra, alpha, red, green, blue.
    constexpr runtime::Array<UINT, 5> Widths() const { return {{extraBits, alphaBits, redBits, greenBits, blueBits}}; }
};

// The library's own two four-character codes, which name no Direct3D format.
inline constexpr DWORD kFormatA16L16 = MakeFourCC('A', 'L', '1', '6');
inline constexpr DWORD kFormatR16G16B16 = MakeFourCC(' ', 'R', '1', '6');

// The row for `format`; a code the catalogue lacks gets the default row (format 0: a 32-bit
// format with 8-bit alpha, red, green and blue). Never fails.
const PixelFormatInfo& LookupPixelFormat(DWORD format);

}  // namespace pixelconv
