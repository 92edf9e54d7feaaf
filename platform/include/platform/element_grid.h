// The grid of stored elements (a pixel, a pair of pixels, a 4 × 4 block) over an image of a format:
// the bytes of one row of elements and the number of rows of elements. One arithmetic for every
// format description that names its element by blockWidth, blockHeight and bytesPerBlock.
#pragma once

#include <stdint.h>

#include "platform/win32.h"

// Bytes of the row of elements that covers `width` pixels; 64-bit, so that a caller can refuse a
// size its own pitches cannot hold.
template <class Layout>
constexpr uint64_t ElementRowBytes(const Layout& layout, UINT width)
{
    return (uint64_t{width} + layout.blockWidth - 1) / layout.blockWidth * layout.bytesPerBlock;
}

// Rows of elements that cover `height` rows of pixels.
template <class Layout>
constexpr UINT ElementRows(const Layout& layout, UINT height)
{
    return static_cast<UINT>((uint64_t{height} + layout.blockHeight - 1) / layout.blockHeight);
}
