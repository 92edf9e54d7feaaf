// The read-back: rectangle checks, the copy path with its level shift for block formats, lock
// rectangles aligned to blocks and pairs, and the debug-output mute around the two calls that are
// expected to fail on surfaces that cannot be locked.
#include "imagesave/surface_readback.h"

#include "imagesave/image_record.h"
#include "platform/crt.h"
#include "platform/element_grid.h"
#include "runtime/freestanding.h"
#include "runtime/switches.h"

namespace imagesave {
namespace {

// Nulling the pointer after the release lets Release run again, from the destructor after an
// explicit call or at the start of ReadSurface, without releasing anything twice.
template <typename Object>
void ReleaseAndClear(Object*& object)
{
    if (object != nullptr) object->Release();
    object = nullptr;
}

// Runs `call` with the Direct3D runtime's debug output silenced; its failure is expected.
template <typename Call>
HRESULT Muted(Call&& call)
{
    // The mute is switched on only around the one call and set back to 0 after it, whatever the
    // call returns.
    runtime::SetDebugOutputMute(1);
    const HRESULT result = call();
    runtime::SetDebugOutputMute(0);
    return result;
}

// AlignDown(5, 4) is 4. AlignUp(5, 4, 6) rounds to 8 and is then clamped to 6, so a widened lock
// rectangle never passes the surface's edge.
UINT AlignDown(UINT value, UINT grid) { return value / grid * grid; }
UINT AlignUp(UINT value, UINT grid, UINT limit) { return runtime::Min((value + grid - 1) / grid * grid, limit); }

}  // namespace

HRESULT CopySurfaceByLock(IDirect3DSurface9* source, IDirect3DSurface9* destination)
{
    D3DSURFACE_DESC desc{};
    HRESULT result = source->GetDesc(&desc);
    if (FAILED(result)) return result;
    D3DLOCKED_RECT from{}, to{};
    result = source->LockRect(&from, nullptr, 0);
    if (FAILED(result)) return result;
    result = destination->LockRect(&to, nullptr, 0);
    if (FAILED(result)) {
        // The source is already locked here, so it is unlocked before the failure returns, and
        // neither surface stays locked.
        source->UnlockRect();
        return result;
    }
    // The row count comes from the source format's element rows, not pixel rows. Each row copies
    // the smaller of the two pitches, so neither side is overrun. A pitch of zero or less copies
    // nothing.
    const UINT rows = ElementRows(pixelconv::LookupPixelFormat(desc.Format), desc.Height);
    const INT rowBytes = runtime::Min(from.Pitch, to.Pitch);
    const auto* read = static_cast<const BYTE*>(from.pBits);
    auto* written = static_cast<BYTE*>(to.pBits);
    for (UINT row = 0; row < rows && rowBytes > 0; ++row, read += from.Pitch, written += to.Pitch)
        memcpy(written, read, static_cast<size_t>(rowBytes));
    destination->UnlockRect();
    source->UnlockRect();
    return S_OK;
}

void SurfaceLock::ReleaseCopies()
{
    // The surface goes before the texture that owns it, and the texture before the device.
    ReleaseAndClear(copySurface);
    ReleaseAndClear(copyTexture);
    ReleaseAndClear(copyDevice);
}

HRESULT SurfaceLock::Release()
{
    // On the copy path only the copy was locked, never the source surface. So exactly one unlock
    // matches the lock that ReadSurface took.
    if (copySurface != nullptr)
        copySurface->UnlockRect();
    else if (surface != nullptr)
        surface->UnlockRect();
    ReleaseCopies();
    ReleaseAndClear(surface);
    accessFlags = 0;
    return S_OK;
}

HRESULT SurfaceLock::ReadSurface(pixelconv::ConversionRegion* region, IDirect3DSurface9* source,
                                 const pixelconv::PaletteEntry* palette, const RECT* sourceRect, DWORD colorKey,
                                 DWORD flags)
{
    // Dropping any earlier hold first lets one SurfaceLock be reused. It also leaves the copy-path
    // retry below starting from an empty lock.
    Release();
    if (region == nullptr || source == nullptr) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc{};
    HRESULT result = source->GetDesc(&desc);
    if (FAILED(result)) return result;
    const UINT width = desc.Width, height = desc.Height;

    RECT rect{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    if (sourceRect != nullptr) {
        rect = *sourceRect;
        // Right and bottom are compared as unsigned, so a negative value becomes huge and is
        // refused. An empty rectangle (left equal to right) passes.
        if (rect.left < 0 || static_cast<UINT>(rect.right) > width || rect.left > rect.right || rect.top < 0 ||
            static_cast<UINT>(rect.bottom) > height || rect.top > rect.bottom)
            return D3DERR_INVALIDCALL;
    }
    bool partial = rect.left != 0 || rect.top != 0 || static_cast<UINT>(rect.right) != width ||
                   static_cast<UINT>(rect.bottom) != height;

    IDirect3DSurface9* toLock = source;
    if (flags & CopyPath) {
        // A block texture's top level is whole blocks: go up levels until W·2^s and H·2^s are.
        UINT shift = 0;
        // For example, 6×10 gives 6|10 = 14, and 14 % 4 is 2. With shift 1 this is 28 % 4 = 0, so
        // the texture is 12×20 with two levels, and level 1 is 6×10. The shift never exceeds 2.
        if (IsBlockFormat(desc.Format))
            while (((width | height) << shift) % 4 != 0) ++shift;
        // This refuses sides whose top bits would be lost by the shift.
        if ((width << shift) >> shift != width || (height << shift) >> shift != height) return D3DERR_INVALIDCALL;
        result = source->GetDevice(&copyDevice);
        if (SUCCEEDED(result))
            result = copyDevice->CreateTexture(width << shift, height << shift, shift + 1, 0, desc.Format,
                                               desc.Pool == D3DPOOL_SCRATCH ? D3DPOOL_SCRATCH : D3DPOOL_SYSTEMMEM,
                                               &copyTexture, nullptr);
        // The level at `shift` has the surface's own size, and it is the one copied into and
        // locked.
        if (SUCCEEDED(result)) result = copyTexture->GetSurfaceLevel(shift, &copySurface);
        if (SUCCEEDED(result)) result = Muted([&] { return CopySurfaceByLock(source, copySurface); });
        // The render-target route is tried only when no levels were added. StretchRect copies into
        // a lockable render target, and a second lock-to-lock copy then fills copySurface.
        if (FAILED(result) && copySurface != nullptr && shift == 0) {
            // The device copies what the processor may not read into a surface it may.
            IDirect3DSurface9* target = nullptr;
            result = copyDevice->CreateRenderTarget(width, height, desc.Format, D3DMULTISAMPLE_NONE, 0, TRUE, &target,
                                                    nullptr);
            if (SUCCEEDED(result)) result = copyDevice->StretchRect(source, nullptr, target, nullptr, D3DTEXF_NONE);
            if (SUCCEEDED(result)) result = CopySurfaceByLock(target, copySurface);
            ReleaseAndClear(target);
        }
        if (FAILED(result)) {
            ReleaseCopies();
            return result;
        }
        toLock = copySurface;
    }

    const DWORD lockFlags = D3DLOCK_NOSYSLOCK | ((flags & ReadAccess) ? D3DLOCK_READONLY : 0);
    RECT lockRect = rect;
    if (partial) {
        // Block formats widen to the 4×4 grid: left 5 and right 7 of a 10-wide surface lock 4..8.
        // Pair formats widen only horizontally, for example 3..5 to 2..6. The widened rectangle
        // may cover the whole surface, so partial is recomputed and a whole-surface lock then
        // passes no rectangle.
        if (IsBlockFormat(desc.Format)) {
            lockRect.left = static_cast<LONG>(AlignDown(static_cast<UINT>(rect.left), 4));
            lockRect.top = static_cast<LONG>(AlignDown(static_cast<UINT>(rect.top), 4));
            lockRect.right = static_cast<LONG>(AlignUp(static_cast<UINT>(rect.right), 4, width));
            lockRect.bottom = static_cast<LONG>(AlignUp(static_cast<UINT>(rect.bottom), 4, height));
        } else if (IsPairFormat(desc.Format)) {
            lockRect.left = static_cast<LONG>(AlignDown(static_cast<UINT>(rect.left), 2));
            lockRect.right = static_cast<LONG>(AlignUp(static_cast<UINT>(rect.right), 2, width));
        }
        partial = lockRect.left != 0 || lockRect.top != 0 || static_cast<UINT>(lockRect.right) != width ||
                  static_cast<UINT>(lockRect.bottom) != height;
    }

    D3DLOCKED_RECT locked{};
    const RECT* lockArea = partial ? &lockRect : nullptr;
    if (!(flags & CopyPath)) {
        result = Muted([&] { return toLock->LockRect(&locked, lockArea, lockFlags); });
        // The retry sets CopyPath, so it takes the other branch and recurses at most once.
        if (FAILED(result)) return ReadSurface(region, source, palette, sourceRect, colorKey, flags | CopyPath);
    } else {
        result = toLock->LockRect(&locked, lockArea, lockFlags);
        if (FAILED(result)) {
            // Nothing is locked, so the copies go without an unlock.
            ReleaseCopies();
            return result;
        }
    }

    if (partial) {
        // The locked bits start at the lock rectangle's corner, so the box is made relative to it.
        // A left of 5 locked from 4 becomes 1.
        rect.left -= lockRect.left, rect.right -= lockRect.left;
        rect.top -= lockRect.top, rect.bottom -= lockRect.top;
    }
    *region = {};
    region->data = locked.pBits;
    region->format = desc.Format;
    region->rowPitch = static_cast<UINT>(locked.Pitch);
    region->slicePitch = 0;
    region->imageBox = {0, 0, width, height, 0, 1};
    region->box = {static_cast<UINT>(rect.left), static_cast<UINT>(rect.top), static_cast<UINT>(rect.right),
                   static_cast<UINT>(rect.bottom), 0, 1};
    region->dither = 1;
    region->colorKey = colorKey;
    region->palette = palette;

    // The surface is recorded and referenced only once everything has succeeded. The lock keeps
    // its own reference, so callers may release theirs.
    accessFlags = flags;
    surface = source;
    surface->AddRef();
    return S_OK;
}

}  // namespace imagesave
