// The save front end: read-back, the file format table's writer and candidates, format choice, conversion,
// the stream with the numeric locale switched to "C" around the writer, and the device check.
#include "imagesave/save_surface.h"

#include "imagesave/file_formats.h"
#include "imagesave/format_selection.h"
#include "imagesave/record_conversion.h"
#include "imagesave/surface_readback.h"
#include "pixelconv/catalogue/row_codec.h"
#include "platform/crt.h"
#include "platform/memory.h"
#include "runtime/freestanding.h"

namespace imagesave {
namespace {

// Runs the writer and the flush with LC_NUMERIC at "C", restoring the previous name afterwards.
// Without a copy of the previous name it could not be restored, so the category is then left as
// it is rather than changed for good behind the caller's back.
HRESULT WriteInCLocale(ImageWriter writer, const ImageRecord& record, OutputStream& stream)
{
    const char* current = setlocale(crt::kNumericCategory, nullptr);
    char* saved = nullptr;
    if (current != nullptr) {
        const size_t bytes = strlen(current) + 1;
        saved = static_cast<char*>(AllocateMemory(bytes));
        if (saved != nullptr) memcpy(saved, current, bytes);
    }
    if (saved != nullptr && strcmp(saved, "C") != 0) setlocale(crt::kNumericCategory, "C");
    HRESULT result = writer(record, stream);
    // A writer's own failure is the save's; a good write's result is its flush's.
    if (SUCCEEDED(result)) result = stream.Flush();
    if (saved != nullptr && strcmp(saved, "C") != 0) setlocale(crt::kNumericCategory, saved);
    FreeMemory(saved);
    return result;
}

// A new ByteBuffer of exactly the stream's bytes at `target`.
HRESULT HandOverMemory(const OutputStream& stream, void* target)
{
    ByteBuffer* buffer = nullptr;
    const HRESULT created = CreateByteBuffer(stream.committed, &buffer);
    if (FAILED(created)) return created;
    memcpy(buffer->GetData(), stream.memory->GetData(), stream.committed);
    *static_cast<ByteBuffer**>(target) = buffer;
    return S_OK;
}

// Every writer writes the first slice of a record's box, which a box without depth lacks, and
// addresses its rows as the conversion engine does. The whole chain is held to that: the conversion
// reads every level of every face, and the DDS writer writes them all.
bool ChainIsWritable(const ImageRecord& first)
{
    for (const ImageRecord* face = &first; face != nullptr; face = face->nextFace)
        for (const ImageRecord* level = face; level != nullptr; level = level->nextLevel) {
            const pixelconv::ConversionRegion written{level->data, level->format, level->rowPitch, level->slicePitch,
                                                      level->box,  level->box,    0, 0, 0, 0, level->palette};
            if (level->depth == 0 || !pixelconv::IsAddressable(written)) return false;
        }
    return true;
}

}  // namespace

HRESULT CheckDevice(IDirect3DSurface9* surface)
{
    D3DSURFACE_DESC desc{};
    if (FAILED(surface->GetDesc(&desc)) || desc.Pool != D3DPOOL_DEFAULT) return S_OK;
    IDirect3DDevice9* device = nullptr;
    if (FAILED(surface->GetDevice(&device))) return S_OK;
    const HRESULT level = device->TestCooperativeLevel();
    device->Release();
    return level != 0 ? D3DERR_DEVICELOST : S_OK;
}

HRESULT WriteImageRecord(ImageRecord& record, const void* target, DWORD fileFormat, TargetKind targetKind)
{
    // A code that names no format, or a format without a writer here, is refused before any work.
    const FileFormat* format = FindFileFormat(fileFormat);
    if (format == nullptr || format->writer == nullptr) return D3DERR_INVALIDCALL;
    if (!ChainIsWritable(record)) return D3DERR_INVALIDCALL;

    const DWORD chosen =
        ChooseOutputFormat(format->candidates, record.palette != nullptr, pixelconv::LookupPixelFormat(record.format));
    if (chosen == 0) return D3DERR_INVALIDCALL;
    if (chosen != record.format) {
        const HRESULT converted = ConvertRecordChain(record, chosen);
        if (FAILED(converted)) return converted;
    }

    OutputStream stream;
    HRESULT result = stream.Open(target, targetKind);
    if (SUCCEEDED(result)) result = WriteInCLocale(format->writer, record, stream);
    if (SUCCEEDED(result) && targetKind == TargetKind::MemoryBuffer)
        result = HandOverMemory(stream, const_cast<void*>(target));
    // Only complete content takes the target's place, at Close; a save is done only then.
    if (FAILED(result)) {
        stream.Discard();
        return result;
    }
    return stream.Close();
}

HRESULT SaveSurfaceToTarget(const void* target, DWORD fileFormat, IDirect3DSurface9* surface,
                            const pixelconv::PaletteEntry* palette, const RECT* sourceRect, TargetKind targetKind)
{
    if (target == nullptr || surface == nullptr) return D3DERR_INVALIDCALL;
    SurfaceLock lock;
    pixelconv::ConversionRegion region{};
    HRESULT result = lock.ReadSurface(&region, surface, palette, sourceRect, 0, ReadAccess);
    if (FAILED(result)) return result;
    ImageRecord record;
    FillImageRecord(record, region);
    result = WriteImageRecord(record, target, fileFormat, targetKind);
    if (SUCCEEDED(result)) result = CheckDevice(surface);
    lock.Release();
    DestroyImageRecord(record);
    return result;
}

HRESULT SaveSurfaceImage(const char* path, DWORD fileFormat, IDirect3DSurface9* surface,
                         const pixelconv::PaletteEntry* palette, const RECT* sourceRect)
{
    return SaveSurfaceToTarget(path, fileFormat, surface, palette, sourceRect, TargetKind::NarrowPath);
}

}  // namespace imagesave
