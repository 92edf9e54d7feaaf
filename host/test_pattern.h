// The host's test pattern: eight opaque colour bars over the top half, and a bottom half that
// moves from frame to frame so that successive captures differ. The host draws it as colours and
// brings it into the frame's format with the image library's own conversion driver, so it renders
// every format that has a codec.
#pragma once

#include "platform/d3d9.h"

namespace host {

// The A8R8G8B8 colour of pixel (x, y) of frame `frame` at the given size.
D3DCOLOR PatternColor(UINT x, UINT y, UINT width, UINT height, unsigned frame);

// Whether RenderPattern draws into a surface of this format.
bool DrawsFormat(D3DFORMAT format);

// Writes the pattern into a surface, each colour rounded to the nearest code of the surface's
// format (no dithering); the palette formats take the nearest entry of a palette of the eight bars
// and 248 greys from black to white; the pair and block formats are encoded from the whole frame.
// The conversion driver's failure (E_FAIL) for a format without a codec.
HRESULT RenderPattern(IDirect3DSurface9* surface, unsigned frame);

// The pattern drawn at renderWidth × renderHeight and brought to the surface's size and format by
// the conversion driver with `filterFlags` (a ConversionFlags word); at the surface's own size, as
// RenderPattern draws it. The driver's result.
HRESULT RenderResizedPattern(IDirect3DSurface9* surface, unsigned frame, UINT renderWidth, UINT renderHeight,
                             DWORD filterFlags);

}  // namespace host
