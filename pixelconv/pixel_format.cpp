// The catalogue's rows, scanned linearly by LookupPixelFormat.
#include "pixelconv/pixel_format.h"

namespace pixelconv {
namespace {

// Short aliases for the class column, so that each catalogue row fits on one aligned line.
constexpr auto Rgb = FormatClass::Rgb;
constexpr auto Palette = FormatClass::Palette;
constexpr auto Luminance = FormatClass::Luminance;
constexpr auto Signed = FormatClass::Signed;
// Depth rows put depth under blue and stencil under green, so D24S8 reads 24 and 8, and D15S1
// reads 15 and 1.
constexpr auto Depth = FormatClass::DepthStencil;

// A reference to this row stays valid after any call, as the catalogue's rows do, since both are
// constants with static storage.
constexpr PixelFormatInfo kDefaultRow{0, Rgb, 32, 0, 8, 8, 8, 8};

// The widths need not add up to bitsPerPixel. X8R8G8B8 names 24 of its 32 bits, L8 repeats its one
// 8-bit width under red, green and blue, and the block formats give the 16 bits of their decoded
// 5:6:5 colour. Where the widths do add up, the sum checks the row: A2B10G10R10 gives 2 + 10 + 10
// + 10 = 32. Rows are searched from the top, so if a code appeared twice, only the earlier row
// would ever be found.
constexpr PixelFormatInfo kCatalogue[] = {
    //  format                   class      bits  extra alpha red green blue
    {D3DFMT_R8G8B8,             Rgb,        24,   0,    0,   8,  8,   8},
    {D3DFMT_A8R8G8B8,           Rgb,        32,   0,    8,   8,  8,   8},
    {D3DFMT_X8R8G8B8,           Rgb,        32,   0,    0,   8,  8,   8},
    {D3DFMT_R5G6B5,             Rgb,        16,   0,    0,   5,  6,   5},
    {D3DFMT_X1R5G5B5,           Rgb,        16,   0,    0,   5,  5,   5},
    {D3DFMT_A8P8,               Palette,    16,   0,    8,   8,  8,   8},
    {D3DFMT_P8,                 Palette,     8,   0,    8,   8,  8,   8},
    {D3DFMT_A1R5G5B5,           Rgb,        16,   0,    1,   5,  5,   5},
    {D3DFMT_A4R4G4B4,           Rgb,        16,   0,    4,   4,  4,   4},
    {D3DFMT_R3G3B2,             Rgb,         8,   0,    0,   3,  3,   2},
    {D3DFMT_A8,                 Rgb,         8,   0,    8,   0,  0,   0},
    {D3DFMT_A8R3G3B2,           Rgb,        16,   0,    8,   3,  3,   2},
    {D3DFMT_X4R4G4B4,           Rgb,        16,   0,    0,   4,  4,   4},
    {D3DFMT_A2B10G10R10,        Rgb,        32,   0,    2,  10, 10,  10},
    {D3DFMT_A8B8G8R8,           Rgb,        32,   0,    8,   8,  8,   8},
    {D3DFMT_X8B8G8R8,           Rgb,        32,   0,    0,   8,  8,   8},
    {D3DFMT_G16R16,             Rgb,        32,   0,    0,  16, 16,   0},
    {D3DFMT_A2R10G10B10,        Rgb,        32,   0,    2,  10, 10,  10},
    {D3DFMT_A16B16G16R16,       Rgb,        64,   0,   16,  16, 16,  16},
    {D3DFMT_L8,                 Luminance,   8,   0,    0,   8,  8,   8},
    {D3DFMT_A8L8,               Luminance,  16,   0,    8,   8,  8,   8},
    {D3DFMT_A4L4,               Luminance,   8,   0,    4,   4,  4,   4},
    {D3DFMT_L16,                Luminance,  16,   0,    0,  16, 16,  16},
    {D3DFMT_V8U8,               Signed,     16,   0,    0,   0,  8,   8},
    {D3DFMT_L6V5U5,             Signed,     16,   6,    0,   0,  5,   5},
    {D3DFMT_X8L8V8U8,           Signed,     32,   8,    0,   0,  8,   8},
    {D3DFMT_Q8W8V8U8,           Signed,     32,   0,    8,   8,  8,   8},
    {D3DFMT_V16U16,             Signed,     32,   0,    0,   0, 16,  16},
    {D3DFMT_A2W10V10U10,        Signed,     32,   2,    0,  10, 10,  10},
    {D3DFMT_Q16W16V16U16,       Signed,     64,   0,   16,  16, 16,  16},
    {D3DFMT_CxV8U8,             Signed,     16,   8,    0,   0,  8,   8},
    {D3DFMT_UYVY,               Rgb,        16,   0,    0,   8,  8,   8},
    {D3DFMT_R8G8_B8G8,          Rgb,        16,   0,    0,   8,  8,   8},
    {D3DFMT_YUY2,               Rgb,        16,   0,    0,   8,  8,   8},
    {D3DFMT_G8R8_G8B8,          Rgb,        16,   0,    0,   8,  8,   8},
    {D3DFMT_DXT1,               Rgb,        16,   0,    1,   5,  6,   5},
    {D3DFMT_DXT2,               Rgb,        16,   0,    4,   5,  6,   5},
    {D3DFMT_DXT3,               Rgb,        16,   0,    4,   5,  6,   5},
    {D3DFMT_DXT4,               Rgb,        16,   0,    8,   5,  6,   5},
    {D3DFMT_DXT5,               Rgb,        16,   0,    8,   5,  6,   5},
    {D3DFMT_D16_LOCKABLE,       Depth,      16,   1,    0,   0,  0,  16},
    {D3DFMT_D32F_LOCKABLE,      Depth,      32,   1,    0,   0,  0,  32},
    {D3DFMT_D32,                Depth,      32,   0,    0,   0,  0,  32},
    {D3DFMT_D15S1,              Depth,      16,   0,    0,   0,  1,  15},
    {D3DFMT_D24S8,              Depth,      32,   0,    0,   0,  8,  24},
    {D3DFMT_D16,                Depth,      16,   0,    0,   0,  0,  16},
    {D3DFMT_D24X8,              Depth,      32,   0,    0,   0,  0,  24},
    {D3DFMT_D24X4S4,            Depth,      32,   0,    0,   0,  4,  24},
    {D3DFMT_D24FS8,             Depth,      32,   0,    0,   0,  8,  24},
    {D3DFMT_R16F,               Rgb,        16,   0,    0,  16,  0,   0},
    {D3DFMT_G16R16F,            Rgb,        32,   0,    0,  16, 16,   0},
    {D3DFMT_A16B16G16R16F,      Rgb,        64,   0,   16,  16, 16,  16},
    {D3DFMT_R32F,               Rgb,        32,   0,    0,  32,  0,   0},
    {D3DFMT_G32R32F,            Rgb,        64,   0,    0,  32, 32,   0},
    {D3DFMT_A32B32G32R32F,      Rgb,       128,   0,   32,  32, 32,  32},
    {kFormatA16L16,             Luminance,  32,   0,   16,  16, 16,  16},
    {kFormatR16G16B16,          Rgb,        48,   0,    0,  16, 16,  16},
};
// Fails the build when a row is added or removed without this count changing with it.
static_assert(runtime::CountOf(kCatalogue) == 57);

}  // namespace

// A linear scan of at most 57 rows that compares only the format code. It returns the first match,
// or kDefaultRow when nothing matches. The reference points into static storage and stays valid
// for the life of the program.
const PixelFormatInfo& LookupPixelFormat(DWORD format)
{
    for (const PixelFormatInfo& row : kCatalogue)
        if (row.format == format) return row;
    return kDefaultRow;
}

}  // namespace pixelconv
