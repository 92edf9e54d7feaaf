// Every Direct3D slot that the software device does not implement, answered as the platform answers
// a call it cannot serve: D3DERR_INVALIDCALL, or nothing and 0 where the slot returns no result
// code. The device, textures and surface derive from these and override what they implement.
#pragma once

#include <type_traits>

#include "platform/d3d9.h"

namespace platform::detail {

template <typename Result>
Result Refusal()
{
    // BOOL is HRESULT's type too: a BOOL slot that must not read as TRUE is overridden.
    if constexpr (std::is_same_v<Result, HRESULT>)
        return D3DERR_INVALIDCALL;
    else if constexpr (!std::is_void_v<Result>)
        return Result{};
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define PLATFORM_REFUSE_SLOT(slot, result, method, parameters) \
    result STDMETHODCALLTYPE method parameters override { return Refusal<result>(); }

class RefusingDevice : public IDirect3DDevice9 {
public:
    D3D9_DEVICE_SLOTS(PLATFORM_REFUSE_SLOT)
};

class RefusingTexture : public IDirect3DTexture9 {
public:
    D3D9_RESOURCE_SLOTS(PLATFORM_REFUSE_SLOT)
    D3D9_BASE_TEXTURE_SLOTS(PLATFORM_REFUSE_SLOT)
    D3D9_TEXTURE_SLOTS(PLATFORM_REFUSE_SLOT)
};

class RefusingCubeTexture : public IDirect3DCubeTexture9 {
public:
    D3D9_RESOURCE_SLOTS(PLATFORM_REFUSE_SLOT)
    D3D9_BASE_TEXTURE_SLOTS(PLATFORM_REFUSE_SLOT)
    D3D9_CUBE_TEXTURE_SLOTS(PLATFORM_REFUSE_SLOT)
};

class RefusingSurface : public IDirect3DSurface9 {
public:
    D3D9_RESOURCE_SLOTS(PLATFORM_REFUSE_SLOT)
    D3D9_SURFACE_SLOTS(PLATFORM_REFUSE_SLOT)
};

#undef PLATFORM_REFUSE_SLOT
#pragma GCC diagnostic pop

}  // namespace platform::detail
