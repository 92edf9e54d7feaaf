// The software Direct3D 9 device: textures and cube textures with halving mipmap levels, render
// targets, surfaces that lock as the real runtime allows, StretchRect and Clear, with reference
// counting, injected faults and a census of live objects. Pixel memory is mapped per surface so
// that a read-only lock write-protects it and a released block, kept for reuse as a driver does, is
// inaccessible.
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "internal.h"
#include "platform/d3d_formats.h"
#include "platform/element_grid.h"
#include "refusing_interfaces.h"

extern "C" {
// The interface identifiers that the QueryInterface methods compare against; besides IID_IUnknown,
// a surface and the device answer their own, and a texture or cube texture answers the one passed
// to its container's constructor.
const IID IID_IDirect3DDevice9 = {0x6A5C1B23, 0x1E0D, 0x4F3B, {0x9A, 0x61, 0x2D, 0x7E, 0x40, 0x11, 0xC3, 0x01}};
const IID IID_IDirect3DTexture9 = {0x6A5C1B23, 0x1E0D, 0x4F3B, {0x9A, 0x61, 0x2D, 0x7E, 0x40, 0x11, 0xC3, 0x02}};
const IID IID_IDirect3DSurface9 = {0x6A5C1B23, 0x1E0D, 0x4F3B, {0x9A, 0x61, 0x2D, 0x7E, 0x40, 0x11, 0xC3, 0x03}};
const IID IID_IDirect3DCubeTexture9 = {0x6A5C1B23, 0x1E0D, 0x4F3B, {0x9A, 0x61, 0x2D, 0x7E, 0x40, 0x11, 0xC3, 0x04}};
}

namespace platform {
namespace {

// Counters that TakeD3DCensus reports: liveObjects follows each Census member, totalReferences
// each AddRef, Release and counted initial reference, and lockedSurfaces each successful LockRect
// until its UnlockRect or the surface's destruction.
std::atomic<unsigned> liveObjects{0};
std::atomic<unsigned> totalReferences{0};
std::atomic<unsigned> lockedSurfaces{0};
std::atomic<unsigned> strayUnlocks{0};  // UnlockRect of a surface that was not locked
// Write protection of read-only locks and of released blocks: on for tests, off where a driver's
// speed is measured (each guarded page faults once more per frame).
std::atomic<bool> memoryGuards{true};

// AcquireBlock rounds every block up to whole pages, so mprotect covers a block exactly and
// recycled blocks can be matched by size alone.
constexpr std::size_t kPage = 4096;
// A 32-bit process cannot hold a larger surface; this also keeps every size product in range.
constexpr std::uint64_t kLargestSurface = 1ull << 31;

// Embedded in each device, container and surface, so liveObjects returns to its earlier value only
// once every such object is destroyed; copying is deleted so that no copy counts twice.
struct Census {
    Census() { ++liveObjects; }
    ~Census() { --liveObjects; }
    Census(const Census&) = delete;
    Census& operator=(const Census&) = delete;
};

// A layout whose element covers more than one row counts as block-compressed, and MakeTexture then
// requires a top level in multiples of four; a pair format one row high is not one.
bool IsBlockFormat(const FormatStorage& layout) { return layout.blockHeight > 1; }

// Every format Clear can write, and the luminance, palette and floating-point formats, which a host
// renders by writing its own values (Clear refuses them).
bool IsRenderable(D3DFORMAT format)
{
    constexpr D3DFORMAT kHostWritten[] = {D3DFMT_L8,   D3DFMT_A8L8,    D3DFMT_L16,           D3DFMT_P8,
                                          D3DFMT_R16F, D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_R32F,
                                          D3DFMT_G32R32F, D3DFMT_A32B32G32R32F};
    // Larger than any pixel PackClearColor writes (eight bytes at most in its table); only whether
    // the pack succeeds matters here.
    BYTE scratch[16];
    return PackClearColor(format, 0, scratch) ||
           std::find(std::begin(kHostWritten), std::end(kHostWritten), format) != std::end(kHostWritten);
}

// A page-aligned mapping holding one surface's pixels, passed between a surface and the device's
// recycle list; rowBytes and pitch record which layout's padding it already carries, so Allocate
// can skip refilling it.
struct Block {
    BYTE* bytes;
    std::size_t size;        // whole pages
    std::uint64_t rowBytes;  // the layout whose row padding is filled in it, 0 for none
    std::uint64_t pitch;
    bool inaccessible;  // protected while kept for reuse
};

class SoftTexture;
class SoftDevice;

// A surface's pixels live in block_, element rows pitch_ apart, and LockRect hands out a pointer
// into them with one lock open at a time. A level surface is deleted by its container; a
// standalone render target deletes itself when its last reference goes.
class SoftSurface final : public detail::RefusingSurface {
public:
    // A surface with a container starts unreferenced and keeps its container alive while referenced;
    // one without starts with one reference and holds the device for its life.
    SoftSurface(SoftDevice* device, IUnknown* container, const D3DSURFACE_DESC& desc, const FormatStorage& layout,
                bool lockable);
    ~SoftSurface();
    bool Allocate();

    HRESULT STDMETHODCALLTYPE QueryInterface(const IID& iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT STDMETHODCALLTYPE GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT STDMETHODCALLTYPE LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE UnlockRect() override;

    // Bytes a row of elements uses and the count of element rows, from the format layout; for a
    // block format one element row covers several pixel rows, so BlockRows is less than Height.
    std::size_t RowBytes() const { return static_cast<std::size_t>(ElementRowBytes(layout_, desc_.Width)); }
    UINT BlockRows() const { return ElementRows(layout_, desc_.Height); }

    Census census_;
    SoftDevice* device_;
    IUnknown* container_;
    D3DSURFACE_DESC desc_;
    // Held by reference, so the FormatStorage passed in must outlive the surface.
    const FormatStorage& layout_;
    bool lockable_;
    // Zero for a level surface nobody holds; going from 0 to 1 takes a reference on the container
    // and going from 1 to 0 gives it back.
    ULONG references_;
    Block block_{nullptr, 0, 0, 0, false};
    // Set only by a successful Allocate; always greater than RowBytes.
    INT pitch_ = 0;
    bool locked_ = false;
    // True while a read-only lock has the block mapped PROT_READ; UnlockRect and the destructor
    // restore write access.
    bool writeProtected_ = false;
};

// What a texture and a cube texture share: a reference count that holds the device, and the level
// surfaces they own, face by face (a texture has one face).
template <class Derived, class Refusing>
class SoftContainer : public Refusing {
public:
    SoftContainer(SoftDevice* device, const IID& iid, D3DRESOURCETYPE type);
    ~SoftContainer();

    HRESULT STDMETHODCALLTYPE QueryInterface(const IID& iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return type_; }
    DWORD STDMETHODCALLTYPE GetLevelCount() override { return levels_; }
    HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;

    // The surface of (face, level), with a reference added, as GetSurfaceLevel and
    // GetCubeMapSurface hand it out; `call` is the call counted for injected faults.
    HRESULT HandOut(Call call, UINT face, UINT level, IDirect3DSurface9** surface);

    Census census_;
    SoftDevice* device_;
    // Bound by reference to one of the global identifiers above; QueryInterface answers it besides
    // IID_IUnknown.
    const IID& iid_;
    D3DRESOURCETYPE type_;
    // Starts at one for the creator; reaching zero deletes the container and its surfaces, then
    // releases the device.
    ULONG references_ = 1;
    UINT faces_ = 1;
    UINT levels_ = 0;
    std::vector<SoftSurface*> surfaces_;  // face by face, each face's levels largest first
};

class SoftTexture final : public SoftContainer<SoftTexture, detail::RefusingTexture> {
public:
    explicit SoftTexture(SoftDevice* device) : SoftContainer(device, IID_IDirect3DTexture9, D3DRTYPE_TEXTURE) {}
    HRESULT STDMETHODCALLTYPE GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override
    {
        return HandOut(Call::GetSurfaceLevel, 0, level, surface);
    }
};

class SoftCubeTexture final : public SoftContainer<SoftCubeTexture, detail::RefusingCubeTexture> {
public:
    explicit SoftCubeTexture(SoftDevice* device)
        : SoftContainer(device, IID_IDirect3DCubeTexture9, D3DRTYPE_CUBETEXTURE)
    {
        faces_ = 6;
    }
    HRESULT STDMETHODCALLTYPE GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) override
    {
        return HandOut(Call::GetCubeMapSurface, face, level, surface);
    }
};

// Owns the back buffer and the blocks kept for reuse; every texture and standalone surface holds a
// device reference, so the device outlives them.
class SoftDevice final : public detail::RefusingDevice {
public:
    SoftDevice() = default;
    ~SoftDevice();

    HRESULT STDMETHODCALLTYPE QueryInterface(const IID& iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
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
    Block AcquireBlock(std::size_t bytes);
    void RecycleBlock(Block block);

    Census census_;
    ULONG references_ = 1;
    bool lost_ = false;
    // Created by CreateSoftwareDevice and deleted by the device's destructor; since its container
    // is the device, each reference to it is also a device reference.
    SoftSurface* backBuffer_ = nullptr;
    SoftSurface* renderTarget_ = nullptr;  // referenced unless it is the back buffer
    std::vector<Block> recycled_;          // released blocks, inaccessible until reused
};

// ---- Surface --------------------------------------------------------------------------------

SoftSurface::SoftSurface(SoftDevice* device, IUnknown* container, const D3DSURFACE_DESC& desc,
                         const FormatStorage& layout, bool lockable)
    : device_(device), container_(container), desc_(desc), layout_(layout), lockable_(lockable),
      references_(container != nullptr ? 0 : 1)
{
    // A standalone surface owns its first reference and holds the device until deleted; a level
    // surface reaches the device through its container, which for the back buffer is the device
    // itself.
    if (container_ == nullptr) {
        ++totalReferences;
        device_->AddRef();
    }
}

SoftSurface::~SoftSurface()
{
    // Keeps the census balanced when a surface is destroyed while still locked.
    if (locked_) --lockedSurfaces;
    // The block must be writable again before it goes back to the device, where RecycleBlock sets
    // its own protection.
    if (writeProtected_) mprotect(block_.bytes, block_.size, PROT_READ | PROT_WRITE);
    // The block is recycled rather than unmapped; a surface whose Allocate never obtained one
    // skips this.
    if (block_.bytes != nullptr) device_->RecycleBlock(block_);
}

bool SoftSurface::Allocate()
{
    const std::uint64_t rowBytes = RowBytes();
    // Always wider than the row, so that a reader that confuses pitch and row bytes shows it.
    const std::uint64_t pitch = (rowBytes + 64) & ~std::uint64_t{63};
    const std::uint64_t bytes = pitch * BlockRows();
    // A false return makes the creating call release the surface and report a memory error.
    if (pitch >= kLargestSurface || bytes >= kLargestSurface) return false;
    block_ = device_->AcquireBlock(static_cast<std::size_t>(bytes));
    if (block_.bytes == nullptr) return false;
    // Set only after the block exists, so a failed surface keeps pitch 0.
    pitch_ = static_cast<INT>(pitch);
    // A recycled block of the same layout has its padding already; nothing else writes it.
    if (block_.rowBytes != rowBytes || block_.pitch != pitch) {
        // Only the gap after each row's used bytes is filled; pixel bytes stay as the block had
        // them, so a recycled block keeps its earlier contents.
        for (UINT row = 0; row < BlockRows(); ++row)
            std::memset(block_.bytes + static_cast<std::size_t>(row) * pitch + rowBytes, 0xCD, pitch - rowBytes);
        block_.rowBytes = rowBytes;
        block_.pitch = pitch;
    }
    return true;
}

HRESULT SoftSurface::QueryInterface(const IID& iid, void** object)
{
    if (object == nullptr) return E_POINTER;
    // Each successful query adds a reference that the caller must release.
    if (iid == IID_IUnknown || iid == IID_IDirect3DSurface9) {
        AddRef();
        *object = static_cast<IDirect3DSurface9*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG SoftSurface::AddRef()
{
    ++totalReferences;
    // The first outside reference takes one on the container, so a held level surface keeps its
    // texture alive, and a held back buffer keeps the device alive.
    if (references_++ == 0 && container_ != nullptr) container_->AddRef();
    return references_;
}

ULONG SoftSurface::Release()
{
    if (references_ == 0) return 0;  // a release too many: tolerated, and visible in the census
    --totalReferences;
    const ULONG left = --references_;
    // At zero a level surface only returns its container reference and stays owned by the
    // container; a standalone surface deletes itself, and the device is released after the delete
    // because the destructor still calls device_->RecycleBlock.
    if (left == 0) {
        if (container_ != nullptr) {
            container_->Release();
        } else {
            SoftDevice* device = device_;
            delete this;
            device->Release();
        }
    }
    return left;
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
    std::uint32_t injected = 0;
    // Counted before any argument check, so calls with bad arguments are counted too.
    const bool fail = detail::CountCall(Call::LockRect, &injected);
    if (locked == nullptr) return D3DERR_INVALIDCALL;
    // Cleared before any failure return, so a failed lock never leaves an earlier pointer with the
    // caller.
    locked->pBits = nullptr;
    locked->Pitch = 0;
    // An injected fault with no code of its own fails as D3DERR_INVALIDCALL.
    if (fail) return injected != 0 ? static_cast<HRESULT>(injected) : D3DERR_INVALIDCALL;
    // Default-pool, non-dynamic texture levels, render targets created unlockable, the back
    // buffer, and a second lock before UnlockRect are all refused.
    if (!lockable_ || locked_) return D3DERR_INVALIDCALL;

    // With no rect the lock covers the whole surface and pBits is the block's start.
    RECT area{0, 0, static_cast<LONG>(desc_.Width), static_cast<LONG>(desc_.Height)};
    if (rect != nullptr) {
        area = *rect;
        if (area.left < 0 || area.top < 0 || area.left > area.right || area.top > area.bottom ||
            static_cast<UINT>(area.right) > desc_.Width || static_cast<UINT>(area.bottom) > desc_.Height)
            return D3DERR_INVALIDCALL;
        // Blocks and pairs lock whole: edges on the grid, or at the surface's edge.
        const auto onGrid = [](LONG edge, UINT grid, UINT limit) {
            return edge % static_cast<LONG>(grid) == 0 || static_cast<UINT>(edge) == limit;
        };
        // With a 4-wide grid on a 10-pixel-wide surface, left 4 and right 10 pass (10 is the
        // edge), while left 6 fails.
        if (!onGrid(area.left, layout_.blockWidth, desc_.Width) || !onGrid(area.right, layout_.blockWidth, desc_.Width) ||
            !onGrid(area.top, layout_.blockHeight, desc_.Height) || !onGrid(area.bottom, layout_.blockHeight, desc_.Height))
            return D3DERR_INVALIDCALL;
    }
    locked_ = true;
    ++lockedSurfaces;
    // With guards on, a read-only lock makes the whole block read-only, so a write through pBits
    // faults at once.
    if ((flags & D3DLOCK_READONLY) && memoryGuards.load()) {
        mprotect(block_.bytes, block_.size, PROT_READ);
        writeProtected_ = true;
    }
    locked->Pitch = pitch_;
    // pBits points at the element holding the rectangle's top-left corner: with 4 × 4 blocks of 8
    // bytes and pitch 320, a rect at (8, 4) starts 1 × 320 + 2 × 8 = 336 bytes in.
    locked->pBits = block_.bytes + static_cast<std::size_t>(area.top / static_cast<LONG>(layout_.blockHeight)) * pitch_ +
                    static_cast<std::size_t>(area.left / static_cast<LONG>(layout_.blockWidth)) * layout_.bytesPerBlock;
    return S_OK;
}

HRESULT SoftSurface::UnlockRect()
{
    // An unlock without a lock is refused and counted in strayUnlocks, which TakeD3DCensus
    // reports.
    if (!locked_) {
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

// ---- Textures -------------------------------------------------------------------------------

template <class Derived, class Refusing>
SoftContainer<Derived, Refusing>::SoftContainer(SoftDevice* device, const IID& iid, D3DRESOURCETYPE type)
    : device_(device), iid_(iid), type_(type)
{
    // The creator's reference, plus a device reference held until Release deletes the container.
    ++totalReferences;
    device_->AddRef();
}

template <class Derived, class Refusing>
SoftContainer<Derived, Refusing>::~SoftContainer()
{
    // Runs only when references_ is zero, which no held level surface allows since each held one
    // keeps a container reference, so every surface deleted here is unreferenced.
    for (SoftSurface* surface : surfaces_) delete surface;
}

template <class Derived, class Refusing>
HRESULT SoftContainer<Derived, Refusing>::QueryInterface(const IID& iid, void** object)
{
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == iid_) {
        AddRef();
        *object = static_cast<Derived*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

template <class Derived, class Refusing>
ULONG SoftContainer<Derived, Refusing>::AddRef()
{
    ++totalReferences;
    return ++references_;
}

template <class Derived, class Refusing>
ULONG SoftContainer<Derived, Refusing>::Release()
{
    if (references_ == 0) return 0;
    --totalReferences;
    const ULONG left = --references_;
    if (left == 0) {
        SoftDevice* device = device_;
        // Deleted through Derived so the whole object is destroyed; the device pointer is copied
        // first because device_ is gone after the delete.
        delete static_cast<Derived*>(this);
        device->Release();
    }
    return left;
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
    // Every face has the same level sizes, so face 0's surfaces answer for a cube texture too.
    if (desc == nullptr || level >= levels_) return D3DERR_INVALIDCALL;
    *desc = surfaces_[level]->desc_;
    return S_OK;
}

template <class Derived, class Refusing>
HRESULT SoftContainer<Derived, Refusing>::HandOut(Call call, UINT face, UINT level, IDirect3DSurface9** surface)
{
    std::uint32_t injected = 0;
    const bool fail = detail::CountCall(call, &injected);
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (fail) return injected != 0 ? static_cast<HRESULT>(injected) : D3DERR_INVALIDCALL;
    // A texture has one face, so only face 0 passes; cube faces beyond the sixth are refused.
    if (face >= faces_ || level >= levels_) return D3DERR_INVALIDCALL;
    // Surfaces are stored face by face: with 3 levels, face 2 level 1 is index 2 × 3 + 1 = 7.
    SoftSurface* handed = surfaces_[std::size_t{face} * levels_ + level];
    handed->AddRef();
    *surface = handed;
    return S_OK;
}

// ---- Device ---------------------------------------------------------------------------------

SoftDevice::~SoftDevice()
{
    // The back buffer is deleted first so that its block joins recycled_ and is unmapped with the
    // rest below.
    delete backBuffer_;
    for (const Block& block : recycled_) munmap(block.bytes, block.size);
}

Block SoftDevice::AcquireBlock(std::size_t bytes)
{
    // Rounded up to whole pages, at least one: 5000 bytes become 8192.
    const std::size_t size = std::max<std::size_t>((bytes + kPage - 1) & ~(kPage - 1), kPage);
    for (auto it = recycled_.begin(); it != recycled_.end(); ++it) {
        // Only an exact size match is reused, the oldest kept block first.
        if (it->size == size) {
            Block block = *it;
            recycled_.erase(it);
            // Write access is restored before the block is handed out; its old bytes are not
            // cleared.
            if (block.inaccessible) mprotect(block.bytes, block.size, PROT_READ | PROT_WRITE);
            block.inaccessible = false;
            return block;
        }
    }
    void* bytesMapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // A failed mapping yields a null block, which Allocate reports as failure.
    if (bytesMapped == MAP_FAILED) return {nullptr, 0, 0, 0, false};
    // A fresh block records no layout, so Allocate always fills its padding.
    return {static_cast<BYTE*>(bytesMapped), size, 0, 0, false};
}

void SoftDevice::RecycleBlock(Block block)
{
    // A driver keeps a few released blocks for the next resource of the same size.
    constexpr std::size_t kKept = 8;
    // At most eight blocks are kept; the oldest is unmapped to make room.
    if (recycled_.size() >= kKept) {
        munmap(recycled_.front().bytes, recycled_.front().size);
        recycled_.erase(recycled_.begin());
    }
    // The guard setting is read at release, and each block remembers it, so AcquireBlock undoes
    // only protection that was applied.
    block.inaccessible = memoryGuards.load();
    if (block.inaccessible) mprotect(block.bytes, block.size, PROT_NONE);
    recycled_.push_back(block);
}

HRESULT SoftDevice::QueryInterface(const IID& iid, void** object)
{
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDirect3DDevice9) {
        AddRef();
        *object = static_cast<IDirect3DDevice9*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG SoftDevice::AddRef()
{
    ++totalReferences;
    return ++references_;
}

ULONG SoftDevice::Release()
{
    if (references_ == 0) return 0;
    --totalReferences;
    const ULONG left = --references_;
    // Reached only after every texture and standalone surface has released its device reference;
    // the destructor then deletes the back buffer and unmaps the kept blocks.
    if (left == 0) delete this;
    return left;
}

HRESULT SoftDevice::TestCooperativeLevel()
{
    std::uint32_t ignored = 0;
    // The call is counted but its result ignored; only SetDeviceLost changes what this returns.
    detail::CountCall(Call::TestCooperativeLevel, &ignored);
    return lost_ ? D3DERR_DEVICELOST : S_OK;
}

template <class Container>
HRESULT SoftDevice::MakeTexture(UINT width, UINT height, UINT faces, UINT levels, DWORD usage, D3DFORMAT format,
                                D3DPOOL pool, HANDLE* shared, Container** made)
{
    const FormatStorage* layout = FindFormatStorage(format);
    const bool renderTarget = (usage & D3DUSAGE_RENDERTARGET) != 0;
    const bool dynamic = (usage & D3DUSAGE_DYNAMIC) != 0;
    // Refused: shared handles, empty sizes, unknown formats or pools, usages other than render
    // target and dynamic, render targets outside the default pool, dynamic or in unrenderable
    // formats, and dynamic scratch textures.
    if (shared != nullptr || width == 0 || height == 0 || layout == nullptr || pool > D3DPOOL_SCRATCH ||
        (usage & ~(D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC)) != 0 ||
        (renderTarget && (pool != D3DPOOL_DEFAULT || dynamic || !IsRenderable(format))) ||
        (dynamic && pool == D3DPOOL_SCRATCH))
        return D3DERR_INVALIDCALL;
    // The top level of a block-compressed texture is whole blocks.
    if (IsBlockFormat(*layout) && (width % 4 != 0 || height % 4 != 0)) return D3DERR_INVALIDCALL;

    UINT chain = 1;
    // Levels run down to 1 along the longer side: 256 × 64 gives 256, 128, …, 1, nine levels;
    // asking for more is refused.
    for (UINT side = std::max(width, height); side > 1; side >>= 1) ++chain;
    if (levels == 0) levels = chain;
    if (levels > chain) return D3DERR_INVALIDCALL;

    // The container starts with the one reference *made returns; its surfaces start with none.
    auto* container = new (std::nothrow) Container(this);
    if (container == nullptr) return E_OUTOFMEMORY;
    container->levels_ = levels;
    // Only default-pool, non-dynamic levels refuse LockRect.
    const bool lockable = pool != D3DPOOL_DEFAULT || dynamic;
    for (UINT face = 0; face < faces; ++face)
        for (UINT level = 0; level < levels; ++level) {
            const D3DSURFACE_DESC desc{format, D3DRTYPE_SURFACE, usage, pool, D3DMULTISAMPLE_NONE, 0,
                                       std::max(width >> level, 1u), std::max(height >> level, 1u)};
            auto* surface = new (std::nothrow) SoftSurface(this, container, desc, *layout, lockable);
            // The surface joins the container before Allocate, so on failure the container's
            // Release deletes it with the rest and recycles any blocks already taken.
            if (surface != nullptr) container->surfaces_.push_back(surface);
            if (surface == nullptr || !surface->Allocate()) {
                container->Release();
                // Default and managed pools report D3DERR_OUTOFVIDEOMEMORY; the system-memory and
                // scratch pools report E_OUTOFMEMORY.
                return pool == D3DPOOL_DEFAULT || pool == D3DPOOL_MANAGED ? D3DERR_OUTOFVIDEOMEMORY : E_OUTOFMEMORY;
            }
        }
    *made = container;
    return S_OK;
}

HRESULT SoftDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DTexture9** texture, HANDLE* shared)
{
    std::uint32_t injected = 0;
    const bool fail = detail::CountCall(Call::CreateTexture, &injected);
    if (texture == nullptr) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    // An injected fault with no code fails as out of memory, before any argument but the out
    // pointer is checked.
    if (fail) return injected != 0 ? static_cast<HRESULT>(injected) : E_OUTOFMEMORY;
    SoftTexture* made = nullptr;
    const HRESULT result = MakeTexture(width, height, 1, levels, usage, format, pool, shared, &made);
    if (SUCCEEDED(result)) *texture = made;
    return result;
}

// As the platform: six square faces of the same levels, each face's chain halving from the edge.
HRESULT SoftDevice::CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DCubeTexture9** texture, HANDLE* shared)
{
    std::uint32_t injected = 0;
    const bool fail = detail::CountCall(Call::CreateCubeTexture, &injected);
    if (texture == nullptr) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (fail) return injected != 0 ? static_cast<HRESULT>(injected) : E_OUTOFMEMORY;
    SoftCubeTexture* made = nullptr;
    // A cube texture is six faces of edgeLength × edgeLength, so its level chain halves from the
    // edge.
    const HRESULT result = MakeTexture(edgeLength, edgeLength, 6, levels, usage, format, pool, shared, &made);
    if (SUCCEEDED(result)) *texture = made;
    return result;
}

HRESULT SoftDevice::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                       DWORD quality, BOOL lockable, IDirect3DSurface9** surface, HANDLE* shared)
{
    std::uint32_t injected = 0;
    const bool fail = detail::CountCall(Call::CreateRenderTarget, &injected);
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (fail) return injected != 0 ? static_cast<HRESULT>(injected) : D3DERR_OUTOFVIDEOMEMORY;
    const FormatStorage* layout = FindFormatStorage(format);
    // Only D3DMULTISAMPLE_NONE with quality 0 passes.
    if (shared != nullptr || width == 0 || height == 0 || layout == nullptr || !IsRenderable(format) ||
        multiSample != D3DMULTISAMPLE_NONE || quality != 0)
        return D3DERR_INVALIDCALL;
    const D3DSURFACE_DESC desc{format, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, D3DMULTISAMPLE_NONE,
                               0, width, height};
    // A standalone surface: it starts with one reference and a device reference, and unlike
    // texture levels it is lockable as the caller chooses.
    auto* made = new (std::nothrow) SoftSurface(this, nullptr, desc, *layout, lockable != FALSE);
    if (made == nullptr) return E_OUTOFMEMORY;
    if (!made->Allocate()) {
        // Release deletes it, recycles nothing since no block was obtained, and drops its device
        // reference.
        made->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *surface = made;
    return S_OK;
}

HRESULT SoftDevice::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* target,
                                const RECT* targetRect, D3DTEXTUREFILTERTYPE filter)
{
    std::uint32_t injected = 0;
    if (detail::CountCall(Call::StretchRect, &injected))
        return injected != 0 ? static_cast<HRESULT>(injected) : D3DERR_INVALIDCALL;
    auto* from = static_cast<SoftSurface*>(source);
    auto* to = static_cast<SoftSurface*>(target);
    // Surfaces of another device are refused.
    if (from == nullptr || to == nullptr || from->device_ != this || to->device_ != this) return D3DERR_INVALIDCALL;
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
    // Only each element row's used bytes are copied, so the target's padding keeps its fill; for
    // block formats the loop runs over block rows.
    const std::size_t rowBytes = from->RowBytes();
    for (UINT row = 0; row < from->BlockRows(); ++row)
        std::memcpy(to->block_.bytes + static_cast<std::size_t>(row) * to->pitch_,
                    from->block_.bytes + static_cast<std::size_t>(row) * from->pitch_, rowBytes);
    return S_OK;
}

HRESULT SoftDevice::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float, DWORD)
{
    std::uint32_t ignored = 0;
    detail::CountCall(Call::Clear, &ignored);
    // There is no depth buffer to clear.
    if ((count != 0 && rects == nullptr) || (flags & ~D3DCLEAR_TARGET) != 0) return D3DERR_INVALIDCALL;
    // Without D3DCLEAR_TARGET nothing is written and rects are not examined.
    if ((flags & D3DCLEAR_TARGET) == 0) return S_OK;
    SoftSurface* target = renderTarget_;
    BYTE pixel[16];
    // The current render target is never null once CreateSoftwareDevice has set it; a locked
    // target, or a format PackClearColor does not know, is refused.
    if (target->locked_ || !PackClearColor(target->desc_.Format, color, pixel)) return D3DERR_INVALIDCALL;
    const std::size_t bytes = target->layout_.bytesPerBlock;
    const auto fill = [&](LONG left, LONG top, LONG right, LONG bottom) {
        // Rectangles are clipped to the surface, and an empty or wholly outside one is skipped;
        // every format in the clear table has one-pixel elements, so coordinates index elements
        // directly.
        left = std::max<LONG>(left, 0), top = std::max<LONG>(top, 0);
        right = std::min<LONG>(right, static_cast<LONG>(target->desc_.Width));
        bottom = std::min<LONG>(bottom, static_cast<LONG>(target->desc_.Height));
        if (left >= right || top >= bottom) return;
        // Fill the first row by doubling, then copy it down.
        BYTE* first = target->block_.bytes + static_cast<std::size_t>(top) * target->pitch_ + left * bytes;
        const std::size_t span = static_cast<std::size_t>(right - left) * bytes;
        std::memcpy(first, pixel, bytes);
        // For 4-byte pixels over a 40-byte span the copies write 4, 8, 16 and then the remaining 8
        // bytes, each from the already filled start.
        for (std::size_t done = bytes; done < span; done *= 2) std::memcpy(first + done, first, std::min(done, span - done));
        // Every later row copies the finished first row, pitch_ apart.
        for (LONG y = top + 1; y < bottom; ++y)
            std::memcpy(first + static_cast<std::size_t>(y - top) * target->pitch_, first, span);
    };
    if (count == 0) {
        fill(0, 0, static_cast<LONG>(target->desc_.Width), static_cast<LONG>(target->desc_.Height));
    } else {
        // Each rectangle is filled on its own; overlapping ones are written twice.
        for (DWORD i = 0; i < count; ++i) fill(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
    }
    return S_OK;
}

HRESULT SoftDevice::GetRenderTarget(DWORD index, IDirect3DSurface9** surface)
{
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (index != 0) return D3DERR_INVALIDCALL;
    // Only index 0 exists; the caller gets its own reference and must release it.
    renderTarget_->AddRef();
    *surface = renderTarget_;
    return S_OK;
}

HRESULT SoftDevice::SetRenderTarget(DWORD index, IDirect3DSurface9* surface)
{
    auto* next = static_cast<SoftSurface*>(surface);
    if (index != 0 || next == nullptr || next->device_ != this || (next->desc_.Usage & D3DUSAGE_RENDERTARGET) == 0)
        return D3DERR_INVALIDCALL;
    // The new target is referenced before the old one is released, so setting the current target
    // again never drops it to zero; the back buffer takes no reference here because the device
    // owns it.
    if (next != backBuffer_) next->AddRef();
    if (renderTarget_ != backBuffer_) renderTarget_->Release();
    renderTarget_ = next;
    return S_OK;
}

// ---- Clear colours ----------------------------------------------------------------------------

struct Channel {
    BYTE shift;
    BYTE bits;  // 0: the format has no such channel
};

// How Clear writes an A8R8G8B8 colour into each format it can render to. An X channel is written
// like alpha.
struct ClearLayout {
    D3DFORMAT format;
    BYTE bytes;
    Channel alpha, red, green, blue;
};

// bytes is how many low-order bytes of the packed value are stored, least significant first.
constexpr ClearLayout kClearLayouts[] = {
    {D3DFMT_A8R8G8B8, 4, {24, 8}, {16, 8}, {8, 8}, {0, 8}},
    {D3DFMT_X8R8G8B8, 4, {24, 8}, {16, 8}, {8, 8}, {0, 8}},
    {D3DFMT_R8G8B8, 3, {0, 0}, {16, 8}, {8, 8}, {0, 8}},
    {D3DFMT_R5G6B5, 2, {0, 0}, {11, 5}, {5, 6}, {0, 5}},
    {D3DFMT_X1R5G5B5, 2, {15, 1}, {10, 5}, {5, 5}, {0, 5}},
    {D3DFMT_A1R5G5B5, 2, {15, 1}, {10, 5}, {5, 5}, {0, 5}},
    {D3DFMT_A4R4G4B4, 2, {12, 4}, {8, 4}, {4, 4}, {0, 4}},
    {D3DFMT_X4R4G4B4, 2, {12, 4}, {8, 4}, {4, 4}, {0, 4}},
    {D3DFMT_R3G3B2, 1, {0, 0}, {5, 3}, {2, 3}, {0, 2}},
    {D3DFMT_A8R3G3B2, 2, {8, 8}, {5, 3}, {2, 3}, {0, 2}},
    {D3DFMT_A8, 1, {0, 8}, {0, 0}, {0, 0}, {0, 0}},
    {D3DFMT_A2R10G10B10, 4, {30, 2}, {20, 10}, {10, 10}, {0, 10}},
    {D3DFMT_A2B10G10R10, 4, {30, 2}, {0, 10}, {10, 10}, {20, 10}},
    {D3DFMT_A8B8G8R8, 4, {24, 8}, {0, 8}, {8, 8}, {16, 8}},
    {D3DFMT_X8B8G8R8, 4, {24, 8}, {0, 8}, {8, 8}, {16, 8}},
    {D3DFMT_G16R16, 4, {0, 0}, {0, 16}, {16, 16}, {0, 0}},
    {D3DFMT_A16B16G16R16, 8, {48, 16}, {0, 16}, {16, 16}, {32, 16}},
};

std::uint64_t Widen(DWORD eightBits, Channel channel)
{
    // Scales an 8-bit value to the channel's width with rounding, then shifts it into place: 0x80
    // into 5 bits gives (128 × 31 + 127) / 255 = 16, and into 8 bits 128.
    const std::uint64_t top = (std::uint64_t{1} << channel.bits) - 1;
    return channel.bits == 0 ? 0 : (eightBits * top + 127) / 255 << channel.shift;
}

}  // namespace

bool PackClearColor(D3DFORMAT format, D3DCOLOR color, BYTE* pixel)
{
    for (const ClearLayout& layout : kClearLayouts) {
        if (layout.format != format) continue;
        // Channels the format lacks have zero bits and add nothing to the packed value.
        const std::uint64_t value = Widen(color >> 24, layout.alpha) | Widen(color >> 16 & 0xFF, layout.red) |
                                    Widen(color >> 8 & 0xFF, layout.green) | Widen(color & 0xFF, layout.blue);
        // Pure red 0xFFFF0000 in R5G6B5 packs to 31 << 11 = 0xF800 and is written as bytes 0x00,
        // 0xF8.
        for (BYTE i = 0; i < layout.bytes; ++i) pixel[i] = static_cast<BYTE>(value >> (8 * i));
        return true;
    }
    return false;
}

HRESULT CreateSoftwareDevice(const DeviceSettings& settings, IDirect3DDevice9** device)
{
    if (device == nullptr) return D3DERR_INVALIDCALL;
    *device = nullptr;
    const FormatStorage* layout = FindFormatStorage(settings.backBufferFormat);
    if (layout == nullptr || !IsRenderable(settings.backBufferFormat) || settings.backBufferWidth == 0 ||
        settings.backBufferHeight == 0)
        return D3DERR_INVALIDCALL;
    auto* made = new (std::nothrow) SoftDevice();
    if (made == nullptr) return E_OUTOFMEMORY;
    // Counts the device's initial reference, which its default constructor does not.
    ++totalReferences;
    const D3DSURFACE_DESC desc{settings.backBufferFormat, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                               D3DMULTISAMPLE_NONE, 0, settings.backBufferWidth, settings.backBufferHeight};
    // The back buffer names the device as its container: it starts unreferenced, holding it keeps
    // the device alive, the device deletes it, and it cannot be locked.
    made->backBuffer_ = new (std::nothrow) SoftSurface(made, made, desc, *layout, false);
    if (made->backBuffer_ == nullptr || !made->backBuffer_->Allocate()) {
        // Release deletes the device, and with it the back buffer if one was made.
        made->Release();
        return E_OUTOFMEMORY;
    }
    // The back buffer is the first render target, held without a reference of its own.
    made->renderTarget_ = made->backBuffer_;
    *device = made;
    return S_OK;
}

// Affects only later locks and releases; blocks already protected keep that state until unlocked
// or reused.
void SetMemoryGuards(bool on) { memoryGuards.store(on); }

void SetDeviceLost(IDirect3DDevice9* device, bool lost)
{
    // TestCooperativeLevel reports this flag as D3DERR_DEVICELOST.
    if (device != nullptr) static_cast<SoftDevice*>(device)->lost_ = lost;
}

BYTE* SurfaceStorage(IDirect3DSurface9* surface, INT* pitch)
{
    auto* soft = static_cast<SoftSurface*>(surface);
    if (soft == nullptr) return nullptr;
    // Hands out the block and pitch without locking, so the lock count and any write protection
    // are unchanged.
    if (pitch != nullptr) *pitch = soft->pitch_;
    return soft->block_.bytes;
}

bool SurfaceIsLocked(IDirect3DSurface9* surface)
{
    return surface != nullptr && static_cast<SoftSurface*>(surface)->locked_;
}

D3DCensus TakeD3DCensus()
{
    // Each counter is loaded separately, so the four values form a consistent snapshot only when
    // no other thread is changing them.
    return {liveObjects.load(), totalReferences.load(), lockedSurfaces.load(), strayUnlocks.load()};
}

}  // namespace platform
