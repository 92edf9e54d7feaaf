// Filling image records from read-back regions, and their destruction.
#include "imagesave/image_record.h"

#include "platform/d3d9.h"
#include "platform/memory.h"

namespace imagesave {

void FillImageRecord(ImageRecord& record, const pixelconv::ConversionRegion& region)
{
    // Owned blocks are freed before their pointers are overwritten, because after this the record
    // no longer reaches them.
    if (record.ownsData) FreeMemory(record.data);
    if (record.ownsPalette) FreeMemory(record.palette);
    record.format = region.format;
    record.data = static_cast<BYTE*>(region.data);
    record.palette = const_cast<PaletteEntry*>(region.palette);  // borrowed: never written, never freed
    record.rowPitch = region.rowPitch;
    record.slicePitch = region.slicePitch;
    record.box = region.box;
    const pixelconv::PixelFormatInfo& info = pixelconv::LookupPixelFormat(record.format);
    // Example: for a 4 × 4 block format, box left 5 becomes 4, so width becomes right − 4 and the
    // first row starts on a whole block.
    record.box.left -= record.box.left % info.blockWidth;
    record.box.top -= record.box.top % info.blockHeight;
    record.width = record.box.Width();
    record.height = record.box.Height();
    record.depth = record.box.Depth();
    // The flags are cleared only after the frees above, so a later DestroyImageRecord leaves the
    // region's memory alone.
    record.ownsData = 0;
    record.ownsPalette = 0;
}

void DestroyImageRecord(ImageRecord& record)
{
    if (record.ownsData) FreeMemory(record.data);
    if (record.ownsPalette) FreeMemory(record.palette);
    // Each chained record is destroyed recursively, so a whole level or face chain goes with its
    // head, and its destructor runs before its memory is freed.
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
