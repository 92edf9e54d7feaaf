// The host's test pattern: eight opaque colour bars over the top half, and a bottom half that
// moves from frame to frame so that successive captures differ.
#pragma once

#include "platform/d3d9.h"

namespace host {

// The A8R8G8B8 colour of pixel (x, y) of frame `frame` at the given size.
D3DCOLOR PatternColor(UINT x, UINT y, UINT width, UINT height, unsigned frame);

// The palette of D3DFMT_P8 frames: the eight bars, then 248 greys from black to white.
const PALETTEENTRY* PatternPalette();

// Packs an A8R8G8B8 colour into `format` as the host renders it: as the device's Clear writes it,
// as Rec. 601 luma for the luminance formats, and as the nearest entry of PatternPalette for
// D3DFMT_P8. False for a format the host cannot render.
bool PackPatternColor(D3DFORMAT format, D3DCOLOR color, BYTE* pixel);

// Writes the pattern into a surface of any format the host can render.
HRESULT RenderPattern(IDirect3DSurface9* surface, unsigned frame);

}  // namespace host
