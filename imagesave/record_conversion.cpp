// The conversion stage of a save: a packed block per record in the writer's format, filled by the
// conversion driver from the record's own pixels.
#include "imagesave/record_conversion.h"

#include <stdint.h>

#include "pixelconv/driver/pixel_converter.h"
#include "platform/element_grid.h"
#include "platform/memory.h"

namespace imagesave {
namespace {

// No resampling (the sizes are equal), ordered dithering of the destination.
constexpr DWORD kConversionFlags = pixelconv::ConversionFlags::FilterNone | pixelconv::ConversionFlags::Dither;

// a × b, or false when it does not fit 32 bits: the pitches are 32-bit, and the 32-bit build
// would otherwise allocate a wrapped size.
bool MultiplyWithin32Bits(UINT a, UINT b, UINT* product)
{
    const uint64_t wide = uint64_t{a} * b;
    *product = static_cast<UINT>(wide);
    return wide <= 0xFFFFFFFFu;
}

HRESULT ConvertRecord(pixelconv::PixelConverter& converter, ImageRecord& record, DWORD format)
{
    const pixelconv::PixelFormatInfo& info = pixelconv::LookupPixelFormat(format);
    const uint64_t rowBytes = ElementRowBytes(info, record.width);
    const UINT rowPitch = static_cast<UINT>(rowBytes);
    UINT slicePitch = 0, bytes = 0;
    if (rowBytes > 0xFFFFFFFFu || !MultiplyWithin32Bits(ElementRows(info, record.height), rowPitch, &slicePitch) ||
        !MultiplyWithin32Bits(record.depth, slicePitch, &bytes))
        return E_OUTOFMEMORY;
    BYTE* block = static_cast<BYTE*>(AllocateMemory(bytes));
    if (block == nullptr) return E_OUTOFMEMORY;

    pixelconv::ConversionRegion source{record.data, record.format, record.rowPitch, record.slicePitch,
                                       record.box,  record.box,    1,  0, 0, 0, record.palette};
    const PixelBox packedBox{0, 0, record.width, record.height, 0, record.depth};
    pixelconv::ConversionRegion dest{block, format, rowPitch, slicePitch, packedBox, packedBox, 1, 0, 0, 0, record.palette};
    const HRESULT converted = pixelconv::ConvertRegion(converter, dest, source, kConversionFlags);
    if (FAILED(converted)) {
        FreeMemory(block);
        return converted;
    }
    if (record.ownsData) FreeMemory(record.data);
    record.format = format;
    record.data = block;
    record.box = packedBox;
    record.rowPitch = rowPitch;
    record.slicePitch = slicePitch;
    record.ownsData = 1;
    return S_OK;
}

}  // namespace

HRESULT ConvertRecordChain(ImageRecord& first, DWORD format)
{
    pixelconv::PixelConverter converter;
    for (ImageRecord* face = &first; face != nullptr; face = face->nextFace)
        for (ImageRecord* level = face; level != nullptr; level = level->nextLevel) {
            const HRESULT converted = ConvertRecord(converter, *level, format);
            if (FAILED(converted)) return converted;
        }
    return S_OK;
}

}  // namespace imagesave
