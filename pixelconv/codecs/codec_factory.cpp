// CreateRowCodec: the catalogue names the family that serves a format, the family's description
// table the class; two depth formats that can be read back borrow another format's codec.
#include <stdint.h>

#include "pixelconv/codecs/codec_families.h"
#include "pixelconv/codecs/row_services.h"
#include "platform/element_grid.h"
#include "runtime/destroy_slot.h"

namespace pixelconv {
namespace {

using FamilyMaker = RowCodec* (*)(const ConversionRegion&, DWORD served);

// By CodecFamily.
constexpr FamilyMaker kFamilies[] = {nullptr, CreatePackedCodec, CreateFloatCodec, CreatePairCodec, CreateBlockCodec};
static_assert(runtime::CountOf(kFamilies) == CodecBlock + 1);

struct BorrowedCodec {
    DWORD format;
    DWORD served;  // the format whose codec class serves it
};
constexpr BorrowedCodec kBorrowed[] = {
    {D3DFMT_D16_LOCKABLE, D3DFMT_L16},
    {D3DFMT_D32F_LOCKABLE, D3DFMT_R32F},
};

DWORD ServedFormat(DWORD format)
{
    for (const BorrowedCodec& borrowed : kBorrowed)
        if (borrowed.format == format) return borrowed.served;
    return format;
}

}  // namespace

// An empty box is held to its first element's offset. Anything the check refuses would make a
// codec's pointer arithmetic (in size_t, 32 bits on the 32-bit build) or its 32-bit row bytes wrap,
// and reach memory the caller cannot have.
bool IsAddressable(const ConversionRegion& region)
{
    const PixelFormatInfo& info = LookupPixelFormat(region.format);
    const PixelBox& box = region.box;
    if (!box.IsOrdered()) return false;
    const UINT firstColumn = box.left / info.blockWidth;
    const UINT columnsEnd = ElementsCovering(box.right, info.blockWidth);
    if (uint64_t{columnsEnd - firstColumn} * info.bytesPerBlock > 0xFFFFFFFFu) return false;
    const bool empty = box.Width() == 0 || box.Height() == 0 || box.Depth() == 0;
    const UINT lastRow = empty ? box.top / info.blockHeight : ElementsCovering(box.bottom, info.blockHeight) - 1;
    const UINT lastSlice = empty ? box.front : box.back - 1;
    size_t rows, columns, slices, end;
    if (__builtin_mul_overflow(size_t{lastRow}, size_t{region.rowPitch}, &rows) ||
        __builtin_mul_overflow(size_t{empty ? firstColumn : columnsEnd}, size_t{info.bytesPerBlock}, &columns) ||
        __builtin_mul_overflow(size_t{lastSlice}, size_t{region.slicePitch}, &slices) ||
        __builtin_add_overflow(rows, columns, &end) || __builtin_add_overflow(end, slices, &end))
        return false;
    return reinterpret_cast<uintptr_t>(region.data) <= UINTPTR_MAX - end;
}

RowCodec* CreateRowCodec(const ConversionRegion& region)
{
    const FamilyMaker make = kFamilies[LookupPixelFormat(region.format).codecFamily];
    if (make == nullptr || !IsAddressable(region)) return nullptr;
    RowCodec* codec = make(region, ServedFormat(region.format));
    if (codec == nullptr) return nullptr;
    if (codec->paletted && FAILED(BuildPaletteColors(*codec, region))) {
        codec->Destroy(runtime::kDestroyFreesMemory);
        return nullptr;
    }
    if (codec->colorKey != 0) codec->PrepareColorKey();
    return codec;
}

}  // namespace pixelconv
