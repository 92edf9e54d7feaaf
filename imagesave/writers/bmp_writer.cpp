// The BMP writer over its layout table (bmp_layouts.h), with the three palettes and the version 4
// header of the layouts described by masks.
#include "imagesave/writers/bmp_writer.h"

#include "imagesave/writers/bmp_layouts.h"
#include "imagesave/writers/header_fields.h"
#include "platform/d3d9.h"
#include "runtime/freestanding.h"

namespace imagesave {
namespace {

using bmp::BmpLayout;
using bmp::kLayouts;
using bmp::PaletteKind;
using bmp::BI_BITFIELDS;
using bmp::BI_RGB;


constexpr UINT kFileHeaderSize = 14;
constexpr UINT kPaletteBytes = 256 * 4;
constexpr UINT kPixelsPerMetre = 2834;  // 72 dots per inch
// The version 4 header's colour space, LCS_sRGB ("sRGB" read as a big-endian word): the values are
// meant as displayed, as the frame's are; its endpoints and gammas, which only a calibrated space
// reads, stay 0.
constexpr DWORD kColorSpaceSrgb = 0x73524742;
constexpr UINT kEndpointAndGammaBytes = 36 + 12;

// k × 255 / 7 rounded, and k × 85.
constexpr BYTE kExpand3[8] = {0x00, 0x24, 0x49, 0x6D, 0x92, 0xB6, 0xDB, 0xFF};
constexpr BYTE kExpand2[4] = {0x00, 0x55, 0xAA, 0xFF};

const BmpLayout* FindLayout(DWORD format)
{
    for (const BmpLayout& layout : kLayouts)
        if (layout.format == format) return &layout;
    return nullptr;
}

// The palette goes only with the plain header.
using BmpHeader = HeaderFields<kFileHeaderSize + bmp::kPlainHeaderSize + kPaletteBytes>;
static_assert(bmp::kMaskedHeaderSize < bmp::kPlainHeaderSize + kPaletteBytes);

// Entry i of the palette as (blue, green, red, 0). A P8 record without a palette reads as
// opaque white, as the conversion engine reads a missing palette.
void PutPaletteEntry(BmpHeader& header, PaletteKind kind, const PaletteEntry* palette, UINT i)
{
    BYTE red = 0xFF, green = 0xFF, blue = 0xFF;
    switch (kind) {
    case PaletteKind::Record:
        if (palette != nullptr) red = palette[i].red, green = palette[i].green, blue = palette[i].blue;
        break;
    case PaletteKind::GreyRamp:
        red = green = blue = static_cast<BYTE>(i);
        break;
    case PaletteKind::Ramp332:
        red = kExpand3[i >> 5], green = kExpand3[(i >> 2) & 7], blue = kExpand2[i & 3];
        break;
    case PaletteKind::None:
        break;
    }
    header.Put(blue, 1), header.Put(green, 1), header.Put(red, 1), header.Put(0, 1);
}

}  // namespace

HRESULT WriteBmp(const ImageRecord& record, OutputStream& stream)
{
    const BmpLayout* layout = FindLayout(record.format);
    if (layout == nullptr) return E_FAIL;

    const uint64_t bytesPerPixel = layout->bits / 8;
    const uint64_t rowBytes = record.width * bytesPerPixel;
    const uint64_t stride = (rowBytes + 3) & ~uint64_t{3};
    const uint64_t paletteBytes = layout->palette != PaletteKind::None ? kPaletteBytes : 0;
    const uint64_t offset = kFileHeaderSize + layout->headerSize + paletteBytes;
    const uint64_t total = offset + stride * record.height;
    const uint64_t filler = ((total + 3) & ~uint64_t{3}) - total;
    // The header's sizes are 32-bit and its width and height signed.
    if (total + filler > 0xFFFFFFFFu || record.width > 0x7FFFFFFFu || record.height > 0x7FFFFFFFu)
        return D3DERR_INVALIDCALL;

    BmpHeader header;
    header.Put('B', 1), header.Put('M', 1);
    header.Put(static_cast<uint32_t>(total + filler), 4);
    header.Put(0, 2), header.Put(0, 2);
    header.Put(static_cast<uint32_t>(offset), 4);
    header.Put(layout->headerSize, 4);
    header.Put(record.width, 4);
    header.Put(record.height, 4);  // positive: rows stored bottom-up
    header.Put(1, 2);
    header.Put(layout->bits, 2);
    header.Put(layout->compression, 4);
    header.Put(0, 4);  // image size: 0, allowed for every layout here
    header.Put(kPixelsPerMetre, 4), header.Put(kPixelsPerMetre, 4);
    header.Put(0, 4), header.Put(0, 4);
    if (layout->headerSize == bmp::kMaskedHeaderSize) {
        header.Put(layout->red, 4), header.Put(layout->green, 4), header.Put(layout->blue, 4);
        header.Put(layout->alpha, 4);  // 0: no alpha
        header.Put(kColorSpaceSrgb, 4);
        header.Put(0, kEndpointAndGammaBytes);
    }
    if (layout->palette != PaletteKind::None)
        for (UINT i = 0; i < 256; ++i) PutPaletteEntry(header, layout->palette, record.palette, i);
    // A failed write ends the writer with the stream's own result: E_FAIL for a file, E_OUTOFMEMORY
    // for a memory buffer that cannot grow.
    HRESULT result = header.WriteTo(stream);
    if (FAILED(result)) return result;

    static constexpr BYTE kZeros[4] = {};
    const auto rowFiller = static_cast<UINT>(stride - rowBytes);
    // Rows of no bytes write nothing; skipping them spares 2^31 empty writes of a tall, empty image.
    if (record.height != 0 && stride != 0) {
        const BYTE* first = FirstSliceRow(record, static_cast<UINT>(bytesPerPixel));
        for (UINT row = record.height; row-- > 0;) {
            const BYTE* bytes = first + static_cast<size_t>(row) * record.rowPitch;
            result = stream.Write(bytes, static_cast<UINT>(rowBytes), nullptr);
            if (SUCCEEDED(result) && rowFiller != 0) result = stream.Write(kZeros, rowFiller, nullptr);
            if (FAILED(result)) return result;
        }
    }
    return filler != 0 ? stream.Write(kZeros, static_cast<UINT>(filler), nullptr) : S_OK;
}

}  // namespace imagesave
