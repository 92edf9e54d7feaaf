// The pixel format catalogue: one read-only row per format the image library knows, with every
// fact about the format that the library needs: its family, bits per pixel, the widths of its five
// channels, the numeric kind of its colours, its stored element (pixel, pair or block) and the codec
// family that serves it.
#pragma once

#include "platform/d3d9.h"
#include "runtime/freestanding.h"

namespace pixelconv {

enum class FormatClass : INT {
    Rgb = 0,           // unsigned colour, alpha-only, packed YUV and RGBG pairs, block-compressed, floating point
    Palette = 1,       // indexed
    Luminance = 2,     // luminance, with or without alpha; the width stands under red, green and blue
    Signed = 3,        // bump-map formats; Q, W, V, U under alpha, red, green, blue
    DepthStencil = 4,  // depth under blue, stencil under green
};

// The range of a codec's four floats.
enum NumericKind : INT {
    KindNone = 0,         // no codec; as a codec's sourceKind, no conversion between kinds
    KindUnsigned = 1,     // all four in [0, 1]
    KindSigned = 2,       // red, green, blue in [−1, 1], alpha in [0, 1]
    KindFullySigned = 3,  // all four in [−1, 1]
    KindFloat = 4,        // unbounded
};

// The codec class that serves a format.
enum CodecFamily : INT {
    CodecNone = 0,    // no codec: the depth formats that cannot be read back
    CodecPacked = 1,  // one pixel per element, integer fields: unsigned, signed, luminance, palette index
    CodecFloat = 2,   // one pixel per element, half or single floats
    CodecPair = 3,    // two pixels per 32-bit element sharing chroma
    CodecBlock = 4,   // 4 × 4 compressed blocks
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
    NumericKind numericKind;
    UINT blockWidth;     // pixels across one stored element: 1, 2 for the pairs, 4 for the blocks
    UINT blockHeight;    // rows of one stored element: 4 for the blocks, else 1
    UINT bytesPerBlock;  // bytes of one stored element
    CodecFamily codecFamily;

    // The five widths in the order extra, alpha, red, green, blue.
    constexpr runtime::Array<UINT, 5> Widths() const { return {{extraBits, alphaBits, redBits, greenBits, blueBits}}; }
};

// The library's own two four-character codes, which name no Direct3D format.
inline constexpr DWORD kFormatA16L16 = MakeFourCC('A', 'L', '1', '6');
inline constexpr DWORD kFormatR16G16B16 = MakeFourCC(' ', 'R', '1', '6');

namespace catalogue {
constexpr auto Rgb = FormatClass::Rgb;
constexpr auto Palette = FormatClass::Palette;
constexpr auto Luminance = FormatClass::Luminance;
constexpr auto Signed = FormatClass::Signed;
constexpr auto Depth = FormatClass::DepthStencil;
constexpr auto U = KindUnsigned, S = KindSigned, FS = KindFullySigned, F = KindFloat, None = KindNone;
constexpr auto Packed = CodecPacked, Float = CodecFloat, Pair = CodecPair, Block = CodecBlock, NoCodec = CodecNone;

// The row of every code the catalogue lacks: a 32-bit format with 8-bit alpha, red, green, blue.
inline constexpr PixelFormatInfo kDefaultRow{0, Rgb, 32, 0, 8, 8, 8, 8, None, 1, 1, 4, NoCodec};

// Element: blockWidth × blockHeight pixels in bytesPerBlock bytes.
inline constexpr PixelFormatInfo kRows[] = {
    //  format                class      bits extra alpha red green blue  kind element   codec
    {D3DFMT_R8G8B8,          Rgb,        24,  0,    0,   8,   8,  8,   U,   1, 1,  3,  Packed},
    {D3DFMT_A8R8G8B8,        Rgb,        32,  0,    8,   8,   8,  8,   U,   1, 1,  4,  Packed},
    {D3DFMT_X8R8G8B8,        Rgb,        32,  0,    0,   8,   8,  8,   U,   1, 1,  4,  Packed},
    {D3DFMT_R5G6B5,          Rgb,        16,  0,    0,   5,   6,  5,   U,   1, 1,  2,  Packed},
    {D3DFMT_X1R5G5B5,        Rgb,        16,  0,    0,   5,   5,  5,   U,   1, 1,  2,  Packed},
    {D3DFMT_A8P8,            Palette,    16,  0,    8,   8,   8,  8,   U,   1, 1,  2,  Packed},
    {D3DFMT_P8,              Palette,     8,  0,    8,   8,   8,  8,   U,   1, 1,  1,  Packed},
    {D3DFMT_A1R5G5B5,        Rgb,        16,  0,    1,   5,   5,  5,   U,   1, 1,  2,  Packed},
    {D3DFMT_A4R4G4B4,        Rgb,        16,  0,    4,   4,   4,  4,   U,   1, 1,  2,  Packed},
    {D3DFMT_R3G3B2,          Rgb,         8,  0,    0,   3,   3,  2,   U,   1, 1,  1,  Packed},
    {D3DFMT_A8,              Rgb,         8,  0,    8,   0,   0,  0,   U,   1, 1,  1,  Packed},
    {D3DFMT_A8R3G3B2,        Rgb,        16,  0,    8,   3,   3,  2,   U,   1, 1,  2,  Packed},
    {D3DFMT_X4R4G4B4,        Rgb,        16,  0,    0,   4,   4,  4,   U,   1, 1,  2,  Packed},
    {D3DFMT_A2B10G10R10,     Rgb,        32,  0,    2,  10,  10, 10,   U,   1, 1,  4,  Packed},
    {D3DFMT_A8B8G8R8,        Rgb,        32,  0,    8,   8,   8,  8,   U,   1, 1,  4,  Packed},
    {D3DFMT_X8B8G8R8,        Rgb,        32,  0,    0,   8,   8,  8,   U,   1, 1,  4,  Packed},
    {D3DFMT_G16R16,          Rgb,        32,  0,    0,  16,  16,  0,   U,   1, 1,  4,  Packed},
    {D3DFMT_A2R10G10B10,     Rgb,        32,  0,    2,  10,  10, 10,   U,   1, 1,  4,  Packed},
    {D3DFMT_A16B16G16R16,    Rgb,        64,  0,   16,  16,  16, 16,   U,   1, 1,  8,  Packed},
    {D3DFMT_L8,              Luminance,   8,  0,    0,   8,   8,  8,   U,   1, 1,  1,  Packed},
    {D3DFMT_A8L8,            Luminance,  16,  0,    8,   8,   8,  8,   U,   1, 1,  2,  Packed},
    {D3DFMT_A4L4,            Luminance,   8,  0,    4,   4,   4,  4,   U,   1, 1,  1,  Packed},
    {D3DFMT_L16,             Luminance,  16,  0,    0,  16,  16, 16,   U,   1, 1,  2,  Packed},
    {D3DFMT_V8U8,            Signed,     16,  0,    0,   0,   8,  8,   S,   1, 1,  2,  Packed},
    {D3DFMT_L6V5U5,          Signed,     16,  6,    0,   0,   5,  5,   S,   1, 1,  2,  Packed},
    {D3DFMT_X8L8V8U8,        Signed,     32,  8,    0,   0,   8,  8,   S,   1, 1,  4,  Packed},
    {D3DFMT_Q8W8V8U8,        Signed,     32,  0,    8,   8,   8,  8,   FS,  1, 1,  4,  Packed},
    {D3DFMT_V16U16,          Signed,     32,  0,    0,   0,  16, 16,   S,   1, 1,  4,  Packed},
    {D3DFMT_A2W10V10U10,     Signed,     32,  2,    0,  10,  10, 10,   S,   1, 1,  4,  Packed},
    {D3DFMT_Q16W16V16U16,    Signed,     64,  0,   16,  16,  16, 16,   FS,  1, 1,  8,  Packed},
    {D3DFMT_CxV8U8,          Signed,     16,  8,    0,   0,   8,  8,   S,   1, 1,  2,  Packed},
    {D3DFMT_UYVY,            Rgb,        16,  0,    0,   8,   8,  8,   U,   2, 1,  4,  Pair},
    {D3DFMT_R8G8_B8G8,       Rgb,        16,  0,    0,   8,   8,  8,   U,   2, 1,  4,  Pair},
    {D3DFMT_YUY2,            Rgb,        16,  0,    0,   8,   8,  8,   U,   2, 1,  4,  Pair},
    {D3DFMT_G8R8_G8B8,       Rgb,        16,  0,    0,   8,   8,  8,   U,   2, 1,  4,  Pair},
    {D3DFMT_DXT1,            Rgb,        16,  0,    1,   5,   6,  5,   U,   4, 4,  8,  Block},
    {D3DFMT_DXT2,            Rgb,        16,  0,    4,   5,   6,  5,   U,   4, 4, 16,  Block},
    {D3DFMT_DXT3,            Rgb,        16,  0,    4,   5,   6,  5,   U,   4, 4, 16,  Block},
    {D3DFMT_DXT4,            Rgb,        16,  0,    8,   5,   6,  5,   U,   4, 4, 16,  Block},
    {D3DFMT_DXT5,            Rgb,        16,  0,    8,   5,   6,  5,   U,   4, 4, 16,  Block},
    {D3DFMT_D16_LOCKABLE,    Depth,      16,  1,    0,   0,   0, 16,   U,   1, 1,  2,  Packed},  // as L16
    {D3DFMT_D32F_LOCKABLE,   Depth,      32,  1,    0,   0,   0, 32,   F,   1, 1,  4,  Float},   // as R32F
    {D3DFMT_D32,             Depth,      32,  0,    0,   0,   0, 32,   None, 1, 1, 4,  NoCodec},
    {D3DFMT_D15S1,           Depth,      16,  0,    0,   0,   1, 15,   None, 1, 1, 2,  NoCodec},
    {D3DFMT_D24S8,           Depth,      32,  0,    0,   0,   8, 24,   None, 1, 1, 4,  NoCodec},
    {D3DFMT_D16,             Depth,      16,  0,    0,   0,   0, 16,   None, 1, 1, 2,  NoCodec},
    {D3DFMT_D24X8,           Depth,      32,  0,    0,   0,   0, 24,   None, 1, 1, 4,  NoCodec},
    {D3DFMT_D24X4S4,         Depth,      32,  0,    0,   0,   4, 24,   None, 1, 1, 4,  NoCodec},
    {D3DFMT_D24FS8,          Depth,      32,  0,    0,   0,   8, 24,   None, 1, 1, 4,  NoCodec},
    {D3DFMT_R16F,            Rgb,        16,  0,    0,  16,   0,  0,   F,   1, 1,  2,  Float},
    {D3DFMT_G16R16F,         Rgb,        32,  0,    0,  16,  16,  0,   F,   1, 1,  4,  Float},
    {D3DFMT_A16B16G16R16F,   Rgb,        64,  0,   16,  16,  16, 16,   F,   1, 1,  8,  Float},
    {D3DFMT_R32F,            Rgb,        32,  0,    0,  32,   0,  0,   F,   1, 1,  4,  Float},
    {D3DFMT_G32R32F,         Rgb,        64,  0,    0,  32,  32,  0,   F,   1, 1,  8,  Float},
    {D3DFMT_A32B32G32R32F,   Rgb,       128,  0,   32,  32,  32, 32,   F,   1, 1, 16,  Float},
    {kFormatA16L16,          Luminance,  32,  0,   16,  16,  16, 16,   U,   1, 1,  4,  Packed},
    {kFormatR16G16B16,       Rgb,        48,  0,    0,  16,  16, 16,   U,   1, 1,  6,  Packed},
};

constexpr bool CodesAreUnique()
{
    for (const PixelFormatInfo& a : kRows)
        for (const PixelFormatInfo& b : kRows)
            if (&a != &b && a.format == b.format) return false;
    return true;
}
static_assert(CodesAreUnique(), "a code names one row");
}  // namespace catalogue

// Every row of the catalogue, in stored order.
inline constexpr const PixelFormatInfo* kPixelFormats = catalogue::kRows;
inline constexpr UINT kPixelFormatCount = runtime::CountOf(catalogue::kRows);

// The row for `format`; a code the catalogue lacks gets the default row (format 0). Never fails.
constexpr const PixelFormatInfo& LookupPixelFormat(DWORD format)
{
    for (const PixelFormatInfo& row : catalogue::kRows)
        if (row.format == format) return row;
    return catalogue::kDefaultRow;
}

// Whether the format stores 4 × 4 blocks, or two-pixel elements.
constexpr bool IsBlockFormat(DWORD format) { return LookupPixelFormat(format).blockHeight == 4; }
constexpr bool IsPairFormat(DWORD format) { return LookupPixelFormat(format).blockWidth == 2; }

}  // namespace pixelconv
