// Draw: the clear of the render target, level 0 of the frame texture, and the capture of it
// while "Save" is raised, a file is chosen and the effect is started, in the file format its name
// says.
#include "effect/snapshot_effect.h"
#include "imagesave/file_formats.h"
#include "imagesave/save_surface.h"

namespace effect {

namespace {

bool HasTerminator(const char* text, size_t capacity)
{
    for (size_t i = 0; i < capacity; ++i)
        if (text[i] == '\0') return true;
    return false;
}

}  // namespace

HRESULT SnapshotEffect::Draw(IDirect3DTexture9* frame)
{
    // The effect draws nothing of its own; the clear's result changes nothing.
    if (header.device != nullptr) header.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    if (frame == nullptr) return D3DERR_INVALIDCALL;
    IDirect3DSurface9* surface = nullptr;
    const HRESULT level = frame->GetSurfaceLevel(0, &surface);
    if (FAILED(level)) return level;
    HRESULT result = S_FALSE;
    if (saveSwitch == 1 && filePath[0] != '\0' && active != 0) {
        // The host writes the path's storage too; one that fills it without a terminator would have
        // the saver read past it, so such a path is refused.
        // The name's extension picks the writer (BMP for any other), so that a name the user typed
        // holds the format it says.
        const bool terminated = HasTerminator(filePath, sizeof filePath);
        const HRESULT saved =
            terminated ? imagesave::SaveSurfaceImage(filePath, imagesave::FileFormatOfName(filePath), surface, nullptr, nullptr)
                       : D3DERR_INVALIDCALL;
        if (FAILED(saved)) result = saved;
    }
    surface->Release();
    return result;
}

}  // namespace effect
