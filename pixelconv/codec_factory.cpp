// CreateRowCodec: the catalogue names the family that serves a format, the family's description
// table the class; two depth formats that can be read back borrow another format's codec.
#include "pixelconv/codec_families.h"
#include "pixelconv/row_services.h"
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

RowCodec* CreateRowCodec(const ConversionRegion& region)
{
    const FamilyMaker make = kFamilies[LookupPixelFormat(region.format).codecFamily];
    if (make == nullptr) return nullptr;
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
