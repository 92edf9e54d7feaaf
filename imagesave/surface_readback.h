// Reading a Direct3D surface back into processor memory: a read-only lock of the surface itself,
// or, for surfaces that refuse it, a copy into a lockable system-memory texture, through a lockable
// render target when a plain lock-to-lock copy is refused too.
#pragma once

#include "pixelconv/catalogue/conversion_region.h"
#include "platform/d3d9.h"

namespace imagesave {

inline constexpr DWORD ReadAccess = 0x1;  // lock read-only
inline constexpr DWORD CopyPath = 0x10000;  // read through a lockable copy of the surface

// What a read-back holds until Release: the locked surface or its locked copy, with a reference on
// each object taken. Empty (all null) when fresh and after Release.
struct SurfaceLock {
    DWORD accessFlags = 0;
    IDirect3DSurface9* surface = nullptr;      // the surface read; set only on success
    IDirect3DSurface9* copySurface = nullptr;  // the locked copy, copy path only; held only while locked
    IDirect3DTexture9* copyTexture = nullptr;  // the texture that owns copySurface
    IDirect3DDevice9* copyDevice = nullptr;    // the surface's device, copy path only

    // Locks `surface` (or a copy of it) and describes `sourceRect` (null: the whole surface) of it in
    // `region`, whose data stays valid until Release. D3DERR_INVALIDCALL for a rectangle outside the
    // surface or inverted; the failure of the copy path's creations, copies or lock otherwise.
    HRESULT ReadSurface(pixelconv::ConversionRegion* region, IDirect3DSurface9* surface,
                        const pixelconv::PaletteEntry* palette, const RECT* sourceRect, DWORD colorKey,
                        DWORD accessFlags);
    // Unlocks and releases everything held; always S_OK.
    HRESULT Release();

    SurfaceLock() = default;
    SurfaceLock(const SurfaceLock&) = delete;
    SurfaceLock& operator=(const SurfaceLock&) = delete;
    ~SurfaceLock() { Release(); }

private:
    void ReleaseCopies();
};

// Copies the whole pixel content of `source` into `destination` through two locks, row by row, each
// side at its own pitch. The failure of either lock.
HRESULT CopySurfaceByLock(IDirect3DSurface9* source, IDirect3DSurface9* destination);

}  // namespace imagesave
