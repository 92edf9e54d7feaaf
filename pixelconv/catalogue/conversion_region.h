// The records that describe a pixel conversion: a block of pixels, one side of a conversion, and
// the filter and option word.
#pragma once

#include <stddef.h>

#include "platform/win32.h"

namespace pixelconv {

// A block of pixels: lower bounds inclusive, upper bounds exclusive. A 2-D image has front 0, back 1.
struct PixelBox {
    UINT left;
    UINT top;
    UINT right;
    UINT bottom;
    UINT front;
    UINT back;

    constexpr UINT Width() const { return right - left; }
    constexpr UINT Height() const { return bottom - top; }
    constexpr UINT Depth() const { return back - front; }
    // No upper bound below its lower one: a box turned inside out has an extent near 2^32, which
    // the codecs and the strategies would take as rows and bytes to read and write.
    constexpr bool IsOrdered() const { return left <= right && top <= bottom && front <= back; }
};

struct PaletteEntry {
    BYTE red;
    BYTE green;
    BYTE blue;
    BYTE alpha;
};

// One side of a conversion. The driver writes only dither, diffuse and srgb, and never frees
// data or palette.
struct ConversionRegion {
    void* data;         // pixel (0, 0, 0) of the image the box lies in, not the box's first pixel
    DWORD format;       // a Direct3D 9 format code
    UINT rowPitch;      // bytes from row to row; for block formats, from one row of 4 × 4 blocks to the next
    UINT slicePitch;    // bytes from slice to slice
    PixelBox imageBox;  // bounds of the whole image in data; the block codec completes and pads its blocks by it
    PixelBox box;       // the block read (source) or written (destination)
    UINT dither;        // nonzero: ordered dithering when this side is encoded
    UINT diffuse;       // nonzero: error diffusion when this side is encoded
    UINT srgb;          // nonzero: the values are gamma encoded
    DWORD colorKey;     // an A8R8G8B8 colour whose pixels decode as transparent black; 0: no key
    const PaletteEntry* palette;  // 256 entries, or null for all opaque white
};

static_assert(sizeof(PixelBox) == 24 && sizeof(PaletteEntry) == 4);
#if defined(__i386__)
static_assert(sizeof(ConversionRegion) == 84);
static_assert(offsetof(ConversionRegion, imageBox) == 16 && offsetof(ConversionRegion, box) == 40);
static_assert(offsetof(ConversionRegion, dither) == 64 && offsetof(ConversionRegion, palette) == 80);
#endif

// The flag word of a conversion.
namespace ConversionFlags {
inline constexpr DWORD FilterNone = 1;
inline constexpr DWORD FilterPoint = 2;
inline constexpr DWORD FilterLinear = 3;
inline constexpr DWORD FilterTriangle = 4;
inline constexpr DWORD FilterBox = 5;
inline constexpr DWORD FilterKindMask = 0xFFFF;
inline constexpr DWORD MirrorU = 0x10000;   // clamp at the horizontal edges instead of wrapping
inline constexpr DWORD MirrorV = 0x20000;
inline constexpr DWORD MirrorW = 0x40000;
inline constexpr DWORD Dither = 0x80000;           // ordered dithering of the destination
inline constexpr DWORD DiffuseError = 0x100000;    // error diffusion of the destination
inline constexpr DWORD SrgbIn = 0x200000;          // source values are gamma encoded
inline constexpr DWORD SrgbOut = 0x400000;         // destination values are gamma encoded
inline constexpr DWORD ReservedBits = 0xFF800000;  // must be 0
}  // namespace ConversionFlags

// A flag word names a filter kind from 1 to 5 and leaves the reserved bits clear.
constexpr bool IsValidConversionFlags(DWORD flags)
{
    const DWORD kind = flags & ConversionFlags::FilterKindMask;
    return kind >= ConversionFlags::FilterNone && kind <= ConversionFlags::FilterBox &&
           (flags & ConversionFlags::ReservedBits) == 0;
}

}  // namespace pixelconv
