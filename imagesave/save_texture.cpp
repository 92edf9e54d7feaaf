// The texture entry: each level surface read back under a lock of its own and linked into the
// record chain (faces outer, levels inner) that the write borrows until the locks are released.
#include "imagesave/save_texture.h"

#include "imagesave/file_formats.h"
#include "imagesave/save_surface.h"
#include "imagesave/surface_readback.h"
#include "platform/memory.h"
#include "runtime/freestanding.h"

namespace imagesave {
namespace {

constexpr UINT kCubeFaces = 6;
constexpr UINT kMaxLevels = 32;  // a 32-bit side halves to 1 within 32 levels

// The locks of every surface read, released together.
class LockSet {
public:
    explicit LockSet(UINT count) : locks_(static_cast<SurfaceLock*>(AllocateMemory(count * sizeof(SurfaceLock))))
    {
        if (locks_ == nullptr) return;
        count_ = count;
        for (UINT i = 0; i < count_; ++i) new (&locks_[i], runtime::kPlacement) SurfaceLock();
    }
    LockSet(const LockSet&) = delete;
    LockSet& operator=(const LockSet&) = delete;
    ~LockSet()
    {
        for (UINT i = 0; i < count_; ++i) locks_[i].~SurfaceLock();
        FreeMemory(locks_);
    }

    bool Held() const { return locks_ != nullptr; }
    SurfaceLock& operator[](UINT i) { return locks_[i]; }
    void Release()
    {
        for (UINT i = 0; i < count_; ++i) locks_[i].Release();
    }

private:
    SurfaceLock* locks_;
    UINT count_ = 0;
};

HRESULT GetLevelSurface(IDirect3DBaseTexture9* texture, bool cube, UINT face, UINT level, IDirect3DSurface9** surface)
{
    if (cube)
        return static_cast<IDirect3DCubeTexture9*>(texture)->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face),
                                                                               level, surface);
    return static_cast<IDirect3DTexture9*>(texture)->GetSurfaceLevel(level, surface);
}

// Reads `faces` × `levels` surfaces into `first` and the records chained to it. Each new record is
// linked before it is filled, so that destroying `first` frees whatever was made before a failure.
HRESULT ReadChain(IDirect3DBaseTexture9* texture, bool cube, UINT faces, UINT levels,
                  const pixelconv::PaletteEntry* palette, LockSet& locks, ImageRecord& first)
{
    ImageRecord* face = nullptr;
    for (UINT f = 0; f < faces; ++f) {
        ImageRecord* parent = nullptr;
        for (UINT level = 0; level < levels; ++level) {
            IDirect3DSurface9* surface = nullptr;
            HRESULT result = GetLevelSurface(texture, cube, f, level, &surface);
            if (FAILED(result)) return result;
            pixelconv::ConversionRegion region{};
            result = locks[f * levels + level].ReadSurface(&region, surface, palette, nullptr, 0, ReadAccess);
            surface->Release();  // the lock holds a reference of its own
            if (FAILED(result)) return result;

            ImageRecord* record = &first;
            if (f != 0 || level != 0) {
                void* memory = AllocateMemory(sizeof(ImageRecord));
                if (memory == nullptr) return E_OUTOFMEMORY;
                record = new (memory, runtime::kPlacement) ImageRecord();
                (level == 0 ? face->nextFace : parent->nextLevel) = record;
            }
            FillImageRecord(*record, region);
            if (level == 0) face = record;
            parent = record;
        }
    }
    return S_OK;
}

}  // namespace

HRESULT SaveTextureToTarget(const void* target, DWORD fileFormat, IDirect3DBaseTexture9* texture,
                            const pixelconv::PaletteEntry* palette, TargetKind targetKind)
{
    if (target == nullptr || texture == nullptr) return D3DERR_INVALIDCALL;
    const D3DRESOURCETYPE type = texture->GetType();
    if (type != D3DRTYPE_TEXTURE && type != D3DRTYPE_CUBETEXTURE) return D3DERR_INVALIDCALL;
    const bool cube = type == D3DRTYPE_CUBETEXTURE;
    UINT faces = cube ? kCubeFaces : 1, levels = texture->GetLevelCount();
    if (levels == 0 || levels > kMaxLevels) return D3DERR_INVALIDCALL;
    // Only the DDS writer stores more than the first record: for the others nothing more is read.
    const FileFormat* format = FindFileFormat(fileFormat);
    if (format == nullptr || !format->storesChain) faces = levels = 1;

    LockSet locks(faces * levels);
    if (!locks.Held()) return E_OUTOFMEMORY;
    ImageRecord first;
    HRESULT result = ReadChain(texture, cube, faces, levels, palette, locks, first);
    if (SUCCEEDED(result)) result = WriteImageRecord(first, target, fileFormat, targetKind);
    if (SUCCEEDED(result)) result = CheckDevice(locks[0].surface);
    locks.Release();
    DestroyImageRecord(first);
    return result;
}

HRESULT SaveTextureImage(const char* path, DWORD fileFormat, IDirect3DBaseTexture9* texture,
                         const pixelconv::PaletteEntry* palette)
{
    return SaveTextureToTarget(path, fileFormat, texture, palette, TargetKind::NarrowPath);
}

}  // namespace imagesave
