// The host's test pattern: eight opaque colour bars over the top half, and a bottom half that
// moves from frame to frame so that successive captures differ.
#pragma once

#include "platform/d3d9.h"

namespace host {

// The A8R8G8B8 colour of pixel (x, y) of frame `frame` at the given size.
D3DCOLOR PatternColor(UINT x, UINT y, UINT width, UINT height, unsigned frame);

// Writes the pattern into a surface of any format the device can render, as the device draws.
HRESULT RenderPattern(IDirect3DSurface9* surface, unsigned frame);

}  // namespace host
