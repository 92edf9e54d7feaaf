// The software device's surface: its pixels in a block of the device's pool, with locks that
// write-protect a read-only lock's pages and that accept only the rectangles the platform accepts.
#pragma once

#include "block_pool.h"
#include "platform/d3d_formats.h"
#include "platform/element_grid.h"
#include "refusing_interfaces.h"
#include "soft_object.h"

namespace platform::detail {

class SoftDevice;

class SoftSurface final : public SoftObject<SoftSurface, RefusingSurface> {
public:
    // A surface with a container starts unreferenced and keeps its container alive while referenced;
    // one without starts with one reference and holds the device for its life.
    SoftSurface(SoftDevice* device, IUnknown* container, const D3DSURFACE_DESC& desc, const FormatStorage& layout,
                bool lockable);
    ~SoftSurface();
    bool Allocate();

    void FirstReference();
    void LastReference();

    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT STDMETHODCALLTYPE GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT STDMETHODCALLTYPE LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE UnlockRect() override;

    std::size_t RowBytes() const { return static_cast<std::size_t>(ElementRowBytes(layout_, desc_.Width)); }
    UINT BlockRows() const { return ElementRows(layout_, desc_.Height); }

    SoftDevice* device_;
    IUnknown* container_;
    D3DSURFACE_DESC desc_;
    const FormatStorage& layout_;
    bool lockable_;
    Block block_{nullptr, 0, 0, 0, false};
    INT pitch_ = 0;
    bool locked_ = false;
    bool writeProtected_ = false;
};

}  // namespace platform::detail
