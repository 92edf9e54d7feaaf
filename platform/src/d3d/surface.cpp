// The software device's surface: allocation with marked row padding, reference counting through its
// container, and LockRect / UnlockRect.
#include "surface.h"

#include <sys/mman.h>

#include <cstring>

#include "device.h"
#include "internal.h"

namespace platform::detail {

namespace {
// A 32-bit process cannot hold a larger surface; this also keeps every size product in range.
constexpr std::uint64_t kLargestSurface = 1ull << 31;
}  // namespace

// With a container the count starts at 0, so the first AddRef references the container; without
// one it starts at 1, and the surface keeps one device reference until it is deleted.
SoftSurface::SoftSurface(SoftDevice* device, IUnknown* container, const D3DSURFACE_DESC& desc,
                         const FormatStorage& layout, bool lockable)
    : SoftObject(IID_IDirect3DSurface9, container != nullptr ? 0 : 1), device_(device), container_(container),
      desc_(desc), layout_(layout), lockable_(lockable)
{
    if (container_ == nullptr) device_->AddRef();
}

SoftSurface::~SoftSurface()
{
    // A surface deleted while locked takes its lock out of the census.
    if (locked_) --lockedSurfaces;
    // The pages are made read-write again before the block is recycled, so that its next owner can
    // write them.
    if (writeProtected_) mprotect(block_.bytes, block_.size, PROT_READ | PROT_WRITE);
    if (block_.bytes != nullptr) device_->blocks_.Recycle(block_);
}

bool SoftSurface::Allocate()
{
    const std::uint64_t rowBytes = RowBytes();
    // Always wider than the row, so that a reader that confuses pitch and row bytes shows it.
    const std::uint64_t pitch = (rowBytes + 64) & ~std::uint64_t{63};
    const std::uint64_t bytes = pitch * BlockRows();
    // A pitch or total size of 2^31 bytes or more refuses the surface.
    if (pitch >= kLargestSurface || bytes >= kLargestSurface) return false;
    block_ = device_->blocks_.Acquire(static_cast<std::size_t>(bytes));
    if (block_.bytes == nullptr) return false;
    pitch_ = static_cast<INT>(pitch);
    // A recycled block of the same layout has its padding already; nothing else writes it.
    if (block_.rowBytes != rowBytes || block_.pitch != pitch) {
        // Only the bytes past rowBytes in each row are filled; the pixel bytes stay as the pool
        // hands them out.
        for (UINT row = 0; row < BlockRows(); ++row)
            std::memset(block_.bytes + static_cast<std::size_t>(row) * pitch + rowBytes, 0xCD, pitch - rowBytes);
        block_.rowBytes = rowBytes;
        block_.pitch = pitch;
    }
    return true;
}

void SoftSurface::FirstReference()
{
    // The container counts a referenced surface as one reference of its own.
    if (container_ != nullptr) container_->AddRef();
}

void SoftSurface::LastReference()
{
    // A contained surface is not deleted here, because its container's destructor deletes it.
    if (container_ != nullptr) {
        container_->Release();
        return;
    }
    // device_ is read before the delete, since the surface cannot be touched afterwards, and the
    // device is released last so that blocks_ is still alive for ~SoftSurface.
    SoftDevice* device = device_;
    delete this;
    device->Release();
}

HRESULT SoftSurface::GetDevice(IDirect3DDevice9** device)
{
    if (device == nullptr) return D3DERR_INVALIDCALL;
    device_->AddRef();
    *device = device_;
    return S_OK;
}

HRESULT SoftSurface::GetDesc(D3DSURFACE_DESC* desc)
{
    if (desc == nullptr) return D3DERR_INVALIDCALL;
    *desc = desc_;
    return S_OK;
}

HRESULT SoftSurface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    const HRESULT injected = InjectedFailure(Call::LockRect, D3DERR_INVALIDCALL);
    if (locked == nullptr) return D3DERR_INVALIDCALL;
    locked->pBits = nullptr;
    locked->Pitch = 0;
    // The injected result is returned only after the output is cleared.
    if (injected != S_OK) return injected;
    // Only one lock is allowed at a time, and a non-lockable surface never locks.
    if (!lockable_ || locked_) return D3DERR_INVALIDCALL;

    RECT area{0, 0, static_cast<LONG>(desc_.Width), static_cast<LONG>(desc_.Height)};
    if (rect != nullptr) {
        area = *rect;
        // The edges must lie inside the surface with left ≤ right and top ≤ bottom; an empty
        // rectangle passes.
        if (area.left < 0 || area.top < 0 || area.left > area.right || area.top > area.bottom ||
            static_cast<UINT>(area.right) > desc_.Width || static_cast<UINT>(area.bottom) > desc_.Height)
            return D3DERR_INVALIDCALL;
        // Blocks and pairs lock whole: edges on the grid, or at the surface's edge.
        const auto onGrid = [](LONG edge, UINT grid, UINT limit) {
            // The surface's own edge counts as on the grid, so a width of 6 with 4-wide blocks
            // accepts right = 6.
            return edge % static_cast<LONG>(grid) == 0 || static_cast<UINT>(edge) == limit;
        };
        if (!onGrid(area.left, layout_.blockWidth, desc_.Width) || !onGrid(area.right, layout_.blockWidth, desc_.Width) ||
            !onGrid(area.top, layout_.blockHeight, desc_.Height) || !onGrid(area.bottom, layout_.blockHeight, desc_.Height))
            return D3DERR_INVALIDCALL;
    }
    locked_ = true;
    ++lockedSurfaces;
    // The whole block is protected, not just the rectangle, so any write made during the lock
    // faults.
    if ((flags & D3DLOCK_READONLY) && memoryGuards.load()) {
        mprotect(block_.bytes, block_.size, PROT_READ);
        writeProtected_ = true;
    }
    locked->Pitch = pitch_;
    // The offset is counted in blocks: with 4 × 4 blocks of 16 bytes, a rectangle at (8, 4) starts
    // one pitch plus 2 × 16 = 32 bytes in.
    locked->pBits = block_.bytes + static_cast<std::size_t>(area.top / static_cast<LONG>(layout_.blockHeight)) * pitch_ +
                    static_cast<std::size_t>(area.left / static_cast<LONG>(layout_.blockWidth)) * layout_.bytesPerBlock;
    return S_OK;
}

HRESULT SoftSurface::UnlockRect()
{
    if (!locked_) {
        // An unlock without a lock is refused and counted in the census.
        ++strayUnlocks;
        return D3DERR_INVALIDCALL;
    }
    if (writeProtected_) {
        mprotect(block_.bytes, block_.size, PROT_READ | PROT_WRITE);
        writeProtected_ = false;
    }
    locked_ = false;
    --lockedSurfaces;
    return S_OK;
}

}  // namespace platform::detail
