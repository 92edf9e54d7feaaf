// The software device's textures and cube textures: containers of halving level surfaces, face by
// face, that hold the device while referenced.
#pragma once

#include <vector>

#include "platform/testing.h"
#include "refusing_interfaces.h"
#include "soft_object.h"

namespace platform::detail {

class SoftDevice;
class SoftSurface;

// What a texture and a cube texture share: a reference count that holds the device, and the level
// surfaces they own, face by face (a texture has one face).
template <class Derived, class Refusing>
class SoftContainer : public SoftObject<Derived, Refusing> {
public:
    SoftContainer(SoftDevice* device, const IID& iid, D3DRESOURCETYPE type, UINT faces);
    ~SoftContainer();

    void LastReference();

    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return type_; }
    DWORD STDMETHODCALLTYPE GetLevelCount() override { return levels_; }
    HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;

    // The surface of (face, level), with a reference added, as GetSurfaceLevel and
    // GetCubeMapSurface hand it out; `call` is the call counted for injected faults.
    HRESULT HandOut(Call call, UINT face, UINT level, IDirect3DSurface9** surface);

    SoftDevice* device_;
    D3DRESOURCETYPE type_;
    UINT faces_;
    UINT levels_ = 0;
    std::vector<SoftSurface*> surfaces_;  // face by face, each face's levels largest first
};

class SoftTexture final : public SoftContainer<SoftTexture, RefusingTexture> {
public:
    explicit SoftTexture(SoftDevice* device) : SoftContainer(device, IID_IDirect3DTexture9, D3DRTYPE_TEXTURE, 1) {}
    HRESULT STDMETHODCALLTYPE GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override
    {
        return HandOut(Call::GetSurfaceLevel, 0, level, surface);
    }
};

class SoftCubeTexture final : public SoftContainer<SoftCubeTexture, RefusingCubeTexture> {
public:
    explicit SoftCubeTexture(SoftDevice* device)
        : SoftContainer(device, IID_IDirect3DCubeTexture9, D3DRTYPE_CUBETEXTURE, 6)
    {
    }
    HRESULT STDMETHODCALLTYPE GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) override
    {
        return HandOut(Call::GetCubeMapSurface, face, level, surface);
    }
};

extern template class SoftContainer<SoftTexture, RefusingTexture>;
extern template class SoftContainer<SoftCubeTexture, RefusingCubeTexture>;

}  // namespace platform::detail
