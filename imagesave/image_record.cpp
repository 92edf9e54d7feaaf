// Filling image records from read-back regions, and their destruction.
#include "imagesave/image_record.h"

#include "platform/d3d9.h"
#include "platform/memory.h"

namespace imagesave {

bool IsBlockFormat(DWORD format)
{
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
           format == D3DFMT_DXT5;
}

bool IsPairFormat(DWORD format)
{
    return format == D3DFMT_YUY2 || format == D3DFMT_UYVY || format == D3DFMT_R8G8_B8G8 ||
           format == D3DFMT_G8R8_G8B8;
}

void FillImageRecord(ImageRecord& record, const pixelconv::ConversionRegion& region)
{
    if (record.ownsData) FreeMemory(record.data);
    if (record.ownsPalette) FreeMemory(record.palette);
    record.format = region.format;
    record.data = static_cast<BYTE*>(region.data);
    record.palette = const_cast<PaletteEntry*>(region.palette);  // borrowed: never written, never freed
    record.rowPitch = region.rowPitch;
    record.slicePitch = region.slicePitch;
    record.box = region.box;
    if (IsBlockFormat(record.format)) {
        record.box.left &= ~3u;
        record.box.top &= ~3u;
    } else if (IsPairFormat(record.format)) {
        record.box.left &= ~1u;
    }
    record.width = record.box.Width();
    record.height = record.box.Height();
    record.depth = record.box.Depth();
    record.ownsData = 0;
    record.ownsPalette = 0;
}

void DestroyImageRecord(ImageRecord& record)
{
    if (record.ownsData) FreeMemory(record.data);
    if (record.ownsPalette) FreeMemory(record.palette);
    ImageRecord* const chains[] = {record.nextLevel, record.nextFace};
    for (ImageRecord* chained : chains) {
        if (chained == nullptr) continue;
        DestroyImageRecord(*chained);
        chained->~ImageRecord();
        FreeMemory(chained);
    }
    record = ImageRecord{};
}

}  // namespace imagesave
