// An in-memory image as the writers see it: format, pixel block, optional palette, size, box,
// pitches, ownership flags and owned chains of mipmap levels and cube faces.
#pragma once

#include "pixelconv/catalogue/conversion_region.h"
#include "pixelconv/catalogue/pixel_format.h"

namespace imagesave {

using pixelconv::PaletteEntry;
using pixelconv::PixelBox;

struct ImageRecord {
    DWORD format = 0;
    BYTE* data = nullptr;              // origin of the block; the image lies inside it where the box says
    PaletteEntry* palette = nullptr;   // 256 entries, borrowed unless ownsPalette
    UINT width = 0;                    // always box right − left
    UINT height = 0;                   // bottom − top
    UINT depth = 0;                    // back − front
    PixelBox box = {};
    UINT rowPitch = 0;
    UINT slicePitch = 0;
    UINT ownsData = 0;                 // nonzero: data came from AllocateMemory and goes with the record
    UINT ownsPalette = 0;
    ImageRecord* nextLevel = nullptr;  // next smaller level of the same face, owned
    ImageRecord* nextFace = nullptr;   // first level of the next cube face, owned
};

// Points the record at a read-back region: the owned data and palette go first, then the record
// takes the region's format, data, palette, pitches and box, with the box's origin aligned to the
// format's stored elements (4 × 4 blocks, 2 × 1 pairs). The record then borrows the locked memory.
void FillImageRecord(ImageRecord& record, const pixelconv::ConversionRegion& region);

// Frees what the ownership flags mark, then destroys and frees both chains. The record itself
// is left empty, not freed.
void DestroyImageRecord(ImageRecord& record);

// The first byte of the box's first row in its first slice (`front`), for a format of whole bytes
// per pixel: what a writer of one slice starts from. Pointer-sized arithmetic: a far slice of a
// large volume lies beyond 4 GiB.
inline const BYTE* FirstSliceRow(const ImageRecord& record, UINT bytesPerPixel)
{
    return record.data + static_cast<size_t>(record.box.front) * record.slicePitch +
           static_cast<size_t>(record.box.top) * record.rowPitch + static_cast<size_t>(record.box.left) * bytesPerPixel;
}

using pixelconv::IsBlockFormat;
using pixelconv::IsPairFormat;

}  // namespace imagesave
