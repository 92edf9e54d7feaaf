// The image saver's public entry: one Direct3D surface, or a rectangle of it, written to a file or
// a memory buffer in a chosen image file format.
#pragma once

#include "imagesave/image_record.h"
#include "imagesave/output_stream.h"
#include "platform/d3d9.h"

namespace imagesave {

// Saves `surface` (the whole of it, or `sourceRect`) to the narrow path in file format `fileFormat`
// (0 and 6 write BMP, 1 JPEG, 2 TGA, 3 PNG, 4 DDS, 7 Radiance HDR, 8 PFM: the rows of file_formats.h
// that have a writer).
// `palette` (256 entries, or null) describes palette surfaces. Results: D3DERR_INVALIDCALL for a
// null path or surface, a code without a writer here or a surface no acceptable format can take; IMGERR_INVALIDDATA when the file cannot be created; E_FAIL when a write fails;
// D3DERR_DEVICELOST when the file was written but the default-pool surface's device is lost; the
// read-back's and conversion's failures as they come. LC_NUMERIC reads "C" while the file is written
// and has its old name again afterwards.
HRESULT SaveSurfaceImage(const char* path, DWORD fileFormat, IDirect3DSurface9* surface,
                         const pixelconv::PaletteEntry* palette, const RECT* sourceRect);

// The same for every target kind: a narrow or UTF-16 path, or a `ByteBuffer**` that receives a
// new buffer of exactly the file's bytes after a good save.
HRESULT SaveSurfaceToTarget(const void* target, DWORD fileFormat, IDirect3DSurface9* surface,
                            const pixelconv::PaletteEntry* palette, const RECT* sourceRect, TargetKind targetKind);

// D3DERR_DEVICELOST when `surface` is in the default pool and its device is no longer usable, S_OK
// otherwise: the check after a good write.
HRESULT CheckDevice(IDirect3DSurface9* surface);

// Chooses the writer's format for the record, converts the record when that differs from its own,
// and writes the first slice of its box to the target. D3DERR_INVALIDCALL for a code without a
// writer here, a record whose box has no slice or cannot be addressed (pixelconv::IsAddressable), or
// one no acceptable format can take.
HRESULT WriteImageRecord(ImageRecord& record, const void* target, DWORD fileFormat, TargetKind targetKind);

}  // namespace imagesave
