// Draw: the clear of the render target, level 0 of the frame texture, and the capture of it
// while "Save" is raised, a file is chosen and the effect is started.
#include "effect/snapshot_effect.h"

namespace effect {

HRESULT WINAPI SnapshotEffect::Draw(IDirect3DTexture9* frame, INT)
{
    if (header.device != nullptr)
        header.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    if (frame == nullptr) return D3DERR_INVALIDCALL;
    IDirect3DSurface9* surface = nullptr;
    const HRESULT level = frame->GetSurfaceLevel(0, &surface);
    if (FAILED(level)) return level;
    // Not yet written: the capture of `surface` arrives with the image saver.
    surface->Release();
    return S_FALSE;
}

}  // namespace effect
