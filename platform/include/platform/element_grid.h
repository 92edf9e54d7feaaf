// The grid of stored elements (a pixel, a pair of pixels, a 4 × 4 block) over an image of a format:
// the bytes of one row of elements and the number of rows of elements. One arithmetic for every
// format description that names its element by blockWidth, blockHeight and bytesPerBlock.
#pragma once

#include <stdint.h>

#include "platform/win32.h"

// Elements of `size` pixels across a count of pixels, rounded up; in 32 bits, since the Windows
// module has no helper for 64-bit division.
constexpr UINT ElementsCovering(UINT count, UINT size) { return count / size + (count % size != 0 ? 1 : 0); }

// Bytes of the row of elements that covers `width` pixels; 64-bit, so that a caller can refuse a
// size its own pitches cannot hold.
template <class Layout>
constexpr uint64_t ElementRowBytes(const Layout& layout, UINT width)
{
    return uint64_t{ElementsCovering(width, layout.blockWidth)} * layout.bytesPerBlock;
}

// Rows of elements that cover `height` rows of pixels.
template <class Layout>
constexpr UINT ElementRows(const Layout& layout, UINT height)
{
    return ElementsCovering(height, layout.blockHeight);
}
