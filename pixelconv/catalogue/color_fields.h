// Where the channels lie in the pixel of a format stored blue, green, red and alpha from bit 0 up (the
// R-G-B order of R5G6B5, X1R5G5B5, A8R8G8B8 and their like, and the block formats' 5:6:5 endpoints):
// drawn from the catalogue's widths, so that a codec, a writer's masks and a reduction's fields are
// one fact.
#pragma once

#include "pixelconv/catalogue/pixel_format.h"

namespace pixelconv {

// A field of a packed pixel: its lowest bit and its width.
struct PixelField {
    UINT shift;
    UINT bits;

    constexpr DWORD Mask() const { return bits == 0 ? 0 : (0xFFFFFFFFu >> (32 - bits)) << shift; }
};

struct ColorFields {
    PixelField blue, green, red, alpha;
};

constexpr ColorFields ColorFieldsOf(DWORD format)
{
    const PixelFormatInfo& info = LookupPixelFormat(format);
    return {{0, info.blueBits},
            {info.blueBits, info.greenBits},
            {info.blueBits + info.greenBits, info.redBits},
            {info.blueBits + info.greenBits + info.redBits, info.alphaBits}};
}

}  // namespace pixelconv
