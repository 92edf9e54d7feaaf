// The software device's calls, its creation, and the hooks through which tests look at its objects.
#include "device.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "internal.h"
#include "platform/d3d_formats.h"
#include "surface.h"
#include "textures.h"

extern "C" {
// Defined with C linkage so each constant has external linkage and one definition;
// SoftObject::QueryInterface compares a requested IID against the one each object was built with.
const IID IID_IDirect3DDevice9 = {0x6A5C1B23, 0x1E0D, 0x4F3B, {0x9A, 0x61, 0x2D, 0x7E, 0x40, 0x11, 0xC3, 0x01}};
const IID IID_IDirect3DTexture9 = {0x6A5C1B23, 0x1E0D, 0x4F3B, {0x9A, 0x61, 0x2D, 0x7E, 0x40, 0x11, 0xC3, 0x02}};
const IID IID_IDirect3DSurface9 = {0x6A5C1B23, 0x1E0D, 0x4F3B, {0x9A, 0x61, 0x2D, 0x7E, 0x40, 0x11, 0xC3, 0x03}};
const IID IID_IDirect3DCubeTexture9 = {0x6A5C1B23, 0x1E0D, 0x4F3B, {0x9A, 0x61, 0x2D, 0x7E, 0x40, 0x11, 0xC3, 0x04}};
}

namespace platform {
namespace detail {

namespace {
// A format counts as block-compressed here only when its storage blocks are taller than one row; a
// format with blockWidth above 1 but blockHeight 1 does not.
bool IsBlockFormat(const FormatStorage& layout) { return layout.blockHeight > 1; }
}  // namespace

// Deleting the back buffer here returns its block to blocks_, which is still alive during this
// body; a render target other than the back buffer is not deleted here, since it carries its own
// reference.
SoftDevice::~SoftDevice() { delete backBuffer_; }

HRESULT SoftDevice::TestCooperativeLevel()
{
    CountCall(Call::TestCooperativeLevel);
    // lost_ is the flag SetDeviceLost sets.
    return lost_ ? D3DERR_DEVICELOST : S_OK;
}

template <class Container>
HRESULT SoftDevice::MakeTexture(UINT width, UINT height, UINT faces, UINT levels, DWORD usage, D3DFORMAT format,
                                D3DPOOL pool, HANDLE* shared, Container** made)
{
    const FormatStorage* layout = FindFormatStorage(format);
    const bool renderTarget = (usage & D3DUSAGE_RENDERTARGET) != 0;
    const bool dynamic = (usage & D3DUSAGE_DYNAMIC) != 0;
    // Refused, in order: a shared handle, an empty side, an unknown format, a pool past scratch,
    // usage bits other than render target and dynamic, a render target that is outside the default
    // pool, dynamic or unrenderable, and a dynamic scratch texture.
    if (shared != nullptr || width == 0 || height == 0 || layout == nullptr || pool > D3DPOOL_SCRATCH ||
        (usage & ~(D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC)) != 0 ||
        (renderTarget && (pool != D3DPOOL_DEFAULT || dynamic || !IsRenderable(format))) ||
        (dynamic && pool == D3DPOOL_SCRATCH))
        return D3DERR_INVALIDCALL;
    // The top level of a block-compressed texture is whole blocks.
    if (IsBlockFormat(*layout) && (width % 4 != 0 || height % 4 != 0)) return D3DERR_INVALIDCALL;

    // chain counts the levels from the larger side down to 1: for 256 × 64 the side goes 256, 128,
    // … 2, eight halvings, so chain is 9; levels 0 asks for all 9 and levels 10 is refused.
    UINT chain = 1;
    for (UINT side = std::max(width, height); side > 1; side >>= 1) ++chain;
    if (levels == 0) levels = chain;
    if (levels > chain) return D3DERR_INVALIDCALL;

    // The container starts with one reference, so the Release below deletes it together with every
    // surface pushed so far.
    auto* container = new (std::nothrow) Container(this);
    if (container == nullptr) return E_OUTOFMEMORY;
    container->levels_ = levels;
    // A default-pool level is lockable only when dynamic; a level in any other pool is lockable.
    const bool lockable = pool != D3DPOOL_DEFAULT || dynamic;
    // Surfaces are pushed face by face, each face's levels largest first, the order HandOut
    // indexes; level 8 of 256 × 64 is max(0, 1) × max(0, 1) = 1 × 1.
    for (UINT face = 0; face < faces; ++face)
        for (UINT level = 0; level < levels; ++level) {
            const D3DSURFACE_DESC desc{format, D3DRTYPE_SURFACE, usage, pool, D3DMULTISAMPLE_NONE, 0,
                                       std::max(width >> level, 1u), std::max(height >> level, 1u)};
            auto* surface = new (std::nothrow) SoftSurface(this, container, desc, *layout, lockable);
            // The surface is pushed before Allocate is checked, so a failed allocation is deleted
            // with the container.
            if (surface != nullptr) container->surfaces_.push_back(surface);
            if (surface == nullptr || !surface->Allocate()) {
                container->Release();
                // The default and managed pools report out of video memory, the other pools
                // E_OUTOFMEMORY.
                return pool == D3DPOOL_DEFAULT || pool == D3DPOOL_MANAGED ? D3DERR_OUTOFVIDEOMEMORY : E_OUTOFMEMORY;
            }
        }
    *made = container;
    return S_OK;
}

HRESULT SoftDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DTexture9** texture, HANDLE* shared)
{
    // The injected result is taken before any argument check and is returned only after *texture
    // is cleared, so with a non-null out pointer a caller sees null on every failure.
    const HRESULT injected = InjectedFailure(Call::CreateTexture, E_OUTOFMEMORY);
    if (texture == nullptr) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (injected != S_OK) return injected;
    SoftTexture* made = nullptr;
    // One face; on success the constructor's reference passes to the caller.
    const HRESULT result = MakeTexture(width, height, 1, levels, usage, format, pool, shared, &made);
    if (SUCCEEDED(result)) *texture = made;
    return result;
}

// As the platform: six square faces of the same levels, each face's chain halving from the edge.
HRESULT SoftDevice::CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DCubeTexture9** texture, HANDLE* shared)
{
    const HRESULT injected = InjectedFailure(Call::CreateCubeTexture, E_OUTOFMEMORY);
    if (texture == nullptr) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (injected != S_OK) return injected;
    SoftCubeTexture* made = nullptr;
    // The faces share one levels count: levels 0 with an edge of 32 halves 32, 16, 8, 4, 2 and
    // gives 6 levels.
    const HRESULT result = MakeTexture(edgeLength, edgeLength, 6, levels, usage, format, pool, shared, &made);
    if (SUCCEEDED(result)) *texture = made;
    return result;
}

HRESULT SoftDevice::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                       DWORD quality, BOOL lockable, IDirect3DSurface9** surface, HANDLE* shared)
{
    // A failure injected here reports out of video memory rather than E_OUTOFMEMORY.
    const HRESULT injected = InjectedFailure(Call::CreateRenderTarget, D3DERR_OUTOFVIDEOMEMORY);
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (injected != S_OK) return injected;
    const FormatStorage* layout = FindFormatStorage(format);
    // Only single-sample surfaces with quality 0 are made; the lockable flag is kept as given.
    if (shared != nullptr || width == 0 || height == 0 || layout == nullptr || !IsRenderable(format) ||
        multiSample != D3DMULTISAMPLE_NONE || quality != 0)
        return D3DERR_INVALIDCALL;
    const D3DSURFACE_DESC desc{format, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, D3DMULTISAMPLE_NONE,
                               0, width, height};
    // With no container the surface starts with one reference, and its constructor adds one to the
    // device.
    auto* made = new (std::nothrow) SoftSurface(this, nullptr, desc, *layout, lockable != FALSE);
    if (made == nullptr) return E_OUTOFMEMORY;
    if (!made->Allocate()) {
        // Release drops that one reference to zero, which deletes the surface and releases the
        // device reference it took.
        made->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *surface = made;
    return S_OK;
}

HRESULT SoftDevice::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* target,
                                const RECT* targetRect, D3DTEXTUREFILTERTYPE filter)
{
    // The injected failure is checked before the null and device checks.
    if (const HRESULT injected = InjectedFailure(Call::StretchRect, D3DERR_INVALIDCALL); injected != S_OK)
        return injected;
    auto* from = static_cast<SoftSurface*>(source);
    auto* to = static_cast<SoftSurface*>(target);
    // Both surfaces must be non-null and belong to this device.
    if (from == nullptr || to == nullptr || from->device_ != this || to->device_ != this) return D3DERR_INVALIDCALL;
    // A null rectangle, or one exactly covering 0, 0 to width, height, counts as the whole
    // surface.
    const auto whole = [](const RECT* rect, const SoftSurface* surface) {
        return rect == nullptr || (rect->left == 0 && rect->top == 0 &&
                                   rect->right == static_cast<LONG>(surface->desc_.Width) &&
                                   rect->bottom == static_cast<LONG>(surface->desc_.Height));
    };
    // This device copies only whole surfaces of one size and format, from the default pool into a
    // render target: the one use a read-back makes of it.
    if (!whole(sourceRect, from) || !whole(targetRect, to) || filter > D3DTEXF_LINEAR ||
        from->desc_.Pool != D3DPOOL_DEFAULT || to->desc_.Pool != D3DPOOL_DEFAULT ||
        (to->desc_.Usage & D3DUSAGE_RENDERTARGET) == 0 || from->desc_.Format != to->desc_.Format ||
        from->desc_.Width != to->desc_.Width || from->desc_.Height != to->desc_.Height || from->locked_ ||
        to->locked_ || from == to)
        return D3DERR_INVALIDCALL;
    // The copy goes row by row because the two pitches can differ; only RowBytes of each row are
    // copied, so the padding past the row is left untouched.
    const std::size_t rowBytes = from->RowBytes();
    for (UINT row = 0; row < from->BlockRows(); ++row)
        std::memcpy(to->block_.bytes + static_cast<std::size_t>(row) * to->pitch_,
                    from->block_.bytes + static_cast<std::size_t>(row) * from->pitch_, rowBytes);
    return S_OK;
}

HRESULT SoftDevice::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float, DWORD)
{
    // Counted before any check, so refused calls are counted too.
    CountCall(Call::Clear);
    // There is no depth buffer to clear.
    if ((count != 0 && rects == nullptr) || (flags & ~D3DCLEAR_TARGET) != 0) return D3DERR_INVALIDCALL;
    // A call without D3DCLEAR_TARGET changes nothing and succeeds.
    if ((flags & D3DCLEAR_TARGET) == 0) return S_OK;
    SoftSurface* target = renderTarget_;
    BYTE pixel[16];
    // Clear writes the current render target; it is refused while that target is locked or when
    // PackClearColor cannot pack the color for its format.
    if (target->locked_ || !PackClearColor(target->desc_.Format, color, pixel)) return D3DERR_INVALIDCALL;
    const std::size_t bytes = target->layout_.bytesPerBlock;
    const auto fill = [&](LONG left, LONG top, LONG right, LONG bottom) {
        // Each rectangle is clipped to the surface, and one the clip leaves empty is skipped.
        left = std::max<LONG>(left, 0), top = std::max<LONG>(top, 0);
        right = std::min<LONG>(right, static_cast<LONG>(target->desc_.Width));
        bottom = std::min<LONG>(bottom, static_cast<LONG>(target->desc_.Height));
        if (left >= right || top >= bottom) return;
        // Fill the first row by doubling, then copy it down.
        BYTE* first = target->block_.bytes + static_cast<std::size_t>(top) * target->pitch_ + left * bytes;
        const std::size_t span = static_cast<std::size_t>(right - left) * bytes;
        std::memcpy(first, pixel, bytes);
        // The filled prefix doubles on each pass: after the first pixel, copies of 4, 8, 16 and
        // min(32, 8) = 8 bytes fill a 40-byte span of 4-byte pixels.
        for (std::size_t done = bytes; done < span; done *= 2) std::memcpy(first + done, first, std::min(done, span - done));
        // Each later row copies the finished first row, one pitch further down.
        for (LONG y = top + 1; y < bottom; ++y)
            std::memcpy(first + static_cast<std::size_t>(y - top) * target->pitch_, first, span);
    };
    if (count == 0) {
        // A count of 0 clears the whole target.
        fill(0, 0, static_cast<LONG>(target->desc_.Width), static_cast<LONG>(target->desc_.Height));
    } else {
        // x2 and y2 are used as exclusive right and bottom edges, like RECT's.
        for (DWORD i = 0; i < count; ++i) fill(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
    }
    return S_OK;
}

HRESULT SoftDevice::GetRenderTarget(DWORD index, IDirect3DSurface9** surface)
{
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (index != 0) return D3DERR_INVALIDCALL;
    // The caller gets its own reference; for the back buffer, whose container is the device, that
    // first reference also adds a device reference through FirstReference.
    renderTarget_->AddRef();
    *surface = renderTarget_;
    return S_OK;
}

HRESULT SoftDevice::SetRenderTarget(DWORD index, IDirect3DSurface9* surface)
{
    auto* next = static_cast<SoftSurface*>(surface);
    // Only render-target surfaces of this device are accepted, and slot 0 is the only slot.
    if (index != 0 || next == nullptr || next->device_ != this || (next->desc_.Usage & D3DUSAGE_RENDERTARGET) == 0)
        return D3DERR_INVALIDCALL;
    // renderTarget_ holds a reference to any target but the back buffer, which the device owns;
    // AddRef comes before Release so that setting the current target again goes 1 → 2 → 1 instead
    // of through zero.
    if (next != backBuffer_) next->AddRef();
    if (renderTarget_ != backBuffer_) renderTarget_->Release();
    renderTarget_ = next;
    return S_OK;
}

}  // namespace detail

using detail::SoftDevice;
using detail::SoftSurface;

HRESULT CreateSoftwareDevice(const DeviceSettings& settings, IDirect3DDevice9** device)
{
    if (device == nullptr) return D3DERR_INVALIDCALL;
    *device = nullptr;
    // The back buffer's format must be known and renderable, and both of its sides nonzero.
    const FormatStorage* layout = FindFormatStorage(settings.backBufferFormat);
    if (layout == nullptr || !detail::IsRenderable(settings.backBufferFormat) || settings.backBufferWidth == 0 ||
        settings.backBufferHeight == 0)
        return D3DERR_INVALIDCALL;
    auto* made = new (std::nothrow) SoftDevice();
    if (made == nullptr) return E_OUTOFMEMORY;
    const D3DSURFACE_DESC desc{settings.backBufferFormat, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                               D3DMULTISAMPLE_NONE, 0, settings.backBufferWidth, settings.backBufferHeight};
    // The device is passed as the container, so the back buffer starts unreferenced, takes no
    // device reference, is not lockable and is deleted by ~SoftDevice rather than by its last
    // Release.
    made->backBuffer_ = new (std::nothrow) SoftSurface(made, made, desc, *layout, false);
    if (made->backBuffer_ == nullptr || !made->backBuffer_->Allocate()) {
        // The device's one reference drops to zero, and it deletes itself and any back buffer
        // already made.
        made->Release();
        return E_OUTOFMEMORY;
    }
    // The render target starts as the back buffer, which renderTarget_ does not reference.
    made->renderTarget_ = made->backBuffer_;
    *device = made;
    return S_OK;
}

// Read by LockRect when it decides whether a read-only lock write-protects the block.
void SetMemoryGuards(bool on) { detail::memoryGuards.store(on); }

void SetDeviceLost(IDirect3DDevice9* device, bool lost)
{
    // TestCooperativeLevel reads this flag and reports D3DERR_DEVICELOST while it is set.
    if (device != nullptr) static_cast<SoftDevice*>(device)->lost_ = lost;
}

BYTE* SurfaceStorage(IDirect3DSurface9* surface, INT* pitch)
{
    auto* soft = static_cast<SoftSurface*>(surface);
    if (soft == nullptr) return nullptr;
    // pitch_ is the padded step between rows, larger than RowBytes once allocated, and 0 before
    // Allocate sets it.
    if (pitch != nullptr) *pitch = soft->pitch_;
    return soft->block_.bytes;
}

bool SurfaceIsLocked(IDirect3DSurface9* surface)
{
    return surface != nullptr && static_cast<SoftSurface*>(surface)->locked_;
}

D3DCensus TakeD3DCensus()
{
    // The fields in order: live objects, references, locked surfaces and stray unlocks.
    return {detail::liveObjects.load(), detail::totalReferences.load(), detail::lockedSurfaces.load(),
            detail::strayUnlocks.load()};
}

}  // namespace platform
