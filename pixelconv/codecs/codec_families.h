// The codec families behind CreateRowCodec, and the allocation that every family's codecs share.
#pragma once

#include "pixelconv/catalogue/row_codec.h"
#include "platform/memory.h"

namespace pixelconv {

// A new codec of the family's class for `served`, a format of the family's description table,
// with the region's own code in its `format`; null when memory runs out.
RowCodec* CreatePackedCodec(const ConversionRegion& region, DWORD served);
RowCodec* CreateFloatCodec(const ConversionRegion& region, DWORD served);
RowCodec* CreatePairCodec(const ConversionRegion& region, DWORD served);
// Also null for a box outside the region's imageBox, or one whose caches or tables would not fit
// in 32 bits.
RowCodec* CreateBlockCodec(const ConversionRegion& region, DWORD served);

template <class Codec>
RowCodec* NewCodec(const ConversionRegion& region)
{
    void* memory = AllocateMemory(sizeof(Codec));
    if (memory == nullptr) return nullptr;
    return new (memory, runtime::kPlacement) Codec(region);
}

using CodecMaker = RowCodec* (*)(const ConversionRegion&);

// NewCodec of Family<0> … Family<Count − 1>, for a family whose classes are numbered by the rows
// of its description table.
template <template <UINT> class Family, UINT... Rows>
struct CodecMakers {
    static constexpr CodecMaker kMakers[] = {&NewCodec<Family<Rows>>...};
};
template <template <UINT> class Family, UINT Count, UINT... Rows>
struct CodecMakersUpTo : CodecMakersUpTo<Family, Count - 1, Count - 1, Rows...> {};
template <template <UINT> class Family, UINT... Rows>
struct CodecMakersUpTo<Family, 0, Rows...> : CodecMakers<Family, Rows...> {};

// The codec of the row of `layouts` for `served`, null when no row describes it.
template <template <UINT> class Family, class Layout, UINT Count>
RowCodec* CreateFromLayouts(const Layout (&layouts)[Count], const ConversionRegion& region, DWORD served)
{
    for (UINT row = 0; row < Count; ++row)
        if (layouts[row].format == served) return CodecMakersUpTo<Family, Count>::kMakers[row](region);
    return nullptr;
}

}  // namespace pixelconv
