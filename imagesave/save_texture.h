// The saver's entry for whole textures: every mipmap level of a texture, or of each face of a cube
// texture, read back into one record chain for the writers that store them.
#pragma once

#include "imagesave/output_stream.h"
#include "platform/d3d9.h"
#include "pixelconv/catalogue/conversion_region.h"

namespace imagesave {

// Saves `texture` (a texture or a cube texture) to the narrow path in file format `fileFormat`. The
// DDS writer (4) receives every level of every face (+X, −X, +Y, −Y, +Z, −Z), each face's levels
// largest first; the other writers the top level (of the +X face), as a save of that surface would
// write it. `palette` (256 entries, or null) describes palette textures. Results as for
// SaveSurfaceImage; D3DERR_INVALIDCALL also for a null texture, a volume texture or one without
// levels; E_OUTOFMEMORY when the chain cannot be held; the failures of getting a level's surface.
HRESULT SaveTextureImage(const char* path, DWORD fileFormat, IDirect3DBaseTexture9* texture,
                         const pixelconv::PaletteEntry* palette);

// The same for every target kind (see SaveSurfaceToTarget).
HRESULT SaveTextureToTarget(const void* target, DWORD fileFormat, IDirect3DBaseTexture9* texture,
                            const pixelconv::PaletteEntry* palette, TargetKind targetKind);

}  // namespace imagesave
