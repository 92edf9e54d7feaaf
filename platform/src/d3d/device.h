// The software device: creation of textures, cube textures and render targets, StretchRect, Clear
// and the render target, over a pool of page-mapped blocks.
#pragma once

#include "block_pool.h"
#include "refusing_interfaces.h"
#include "soft_object.h"

namespace platform::detail {

class SoftSurface;

class SoftDevice final : public SoftObject<SoftDevice, RefusingDevice> {
public:
    SoftDevice() : SoftObject(IID_IDirect3DDevice9, 1) {}
    ~SoftDevice();

    void LastReference() { delete this; }

    HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override;
    HRESULT STDMETHODCALLTYPE CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared) override;
    HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format,
                                                D3DPOOL pool, IDirect3DCubeTexture9** texture, HANDLE* shared) override;
    HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                                 D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL lockable,
                                                 IDirect3DSurface9** surface, HANDLE* shared) override;
    HRESULT STDMETHODCALLTYPE StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* target,
                                          const RECT* targetRect, D3DTEXTUREFILTERTYPE filter) override;
    HRESULT STDMETHODCALLTYPE Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                                    DWORD stencil) override;
    HRESULT STDMETHODCALLTYPE GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override;
    HRESULT STDMETHODCALLTYPE SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
    // The two BOOL slots: there is no cursor to show, and no vertex processing at all.
    BOOL STDMETHODCALLTYPE ShowCursor(BOOL) override { return FALSE; }
    BOOL STDMETHODCALLTYPE GetSoftwareVertexProcessing() override { return FALSE; }

    // The checks and the level surfaces that CreateTexture and CreateCubeTexture share: `faces` of
    // `levels` halving surfaces each (0: down to 1 × 1) for the new container.
    template <class Container>
    HRESULT MakeTexture(UINT width, UINT height, UINT faces, UINT levels, DWORD usage, D3DFORMAT format,
                        D3DPOOL pool, HANDLE* shared, Container** made);

    BlockPool blocks_;  // outlives the destructor's body, in which the back buffer returns its block
    bool lost_ = false;
    SoftSurface* backBuffer_ = nullptr;
    SoftSurface* renderTarget_ = nullptr;  // referenced unless it is the back buffer
};

// The formats Clear can write (`PackClearColor`), and those a host renders by writing its own
// values.
bool IsRenderable(D3DFORMAT format);

}  // namespace platform::detail
