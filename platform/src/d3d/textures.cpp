// The containers' reference counting, level descriptions and the level surfaces they hand out.
#include "textures.h"

#include "device.h"
#include "internal.h"
#include "surface.h"

namespace platform::detail {

template <class Derived, class Refusing>
SoftContainer<Derived, Refusing>::SoftContainer(SoftDevice* device, const IID& iid, D3DRESOURCETYPE type,
                                                UINT faces)
    : SoftObject<Derived, Refusing>(iid, 1), device_(device), type_(type), faces_(faces)
{
    // Each container holds one device reference from construction until LastReference.
    device_->AddRef();
}

template <class Derived, class Refusing>
SoftContainer<Derived, Refusing>::~SoftContainer()
{
    // The level surfaces are owned here and deleted directly, not through Release; each one
    // recycles its block.
    for (SoftSurface* surface : surfaces_) delete surface;
}

template <class Derived, class Refusing>
void SoftContainer<Derived, Refusing>::LastReference()
{
    // device_ is saved before the delete and the device is released after it, in the same order as
    // SoftSurface::LastReference.
    SoftDevice* device = device_;
    delete static_cast<Derived*>(this);
    device->Release();
}

template <class Derived, class Refusing>
HRESULT SoftContainer<Derived, Refusing>::GetDevice(IDirect3DDevice9** device)
{
    if (device == nullptr) return D3DERR_INVALIDCALL;
    device_->AddRef();
    *device = device_;
    return S_OK;
}

template <class Derived, class Refusing>
HRESULT SoftContainer<Derived, Refusing>::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    // Reads the first face's entries, which have the same sizes as every other face.
    if (desc == nullptr || level >= levels_) return D3DERR_INVALIDCALL;
    *desc = surfaces_[level]->desc_;
    return S_OK;
}

template <class Derived, class Refusing>
HRESULT SoftContainer<Derived, Refusing>::HandOut(Call call, UINT face, UINT level, IDirect3DSurface9** surface)
{
    const HRESULT injected = InjectedFailure(call, D3DERR_INVALIDCALL);
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (injected != S_OK) return injected;
    if (face >= faces_ || level >= levels_) return D3DERR_INVALIDCALL;
    // Face by face: with 3 levels, face 2 level 1 is entry 2 × 3 + 1 = 7.
    SoftSurface* handed = surfaces_[std::size_t{face} * levels_ + level];
    // The first AddRef of a level surface also adds a reference to this container.
    handed->AddRef();
    *surface = handed;
    return S_OK;
}

// The member templates are defined only in this file, and these two instantiations are what the
// header's extern declarations link to.
template class SoftContainer<SoftTexture, RefusingTexture>;
template class SoftContainer<SoftCubeTexture, RefusingCubeTexture>;

}  // namespace platform::detail
