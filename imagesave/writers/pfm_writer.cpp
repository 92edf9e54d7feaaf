// The PFM header and the rows. Floats are moved as bytes, never loaded as numbers, so that every
// value (NaNs included) reaches the file bit for bit on every build.
#include "imagesave/writers/pfm_writer.h"

#include "imagesave/writers/header_fields.h"
#include "platform/d3d9.h"
#include "platform/memory.h"

namespace imagesave {
namespace {

constexpr UINT kSourcePixelBytes = 16;  // red, green, blue, alpha
constexpr UINT kFilePixelBytes = 12;    // red, green, blue
// Pixels gathered, alpha dropped, per stream write: three of the stream's pieces, so that most of
// each write goes to the file without another copy.
constexpr UINT kGatherPixels = 16384;

}  // namespace

HRESULT WritePfm(const ImageRecord& record, OutputStream& stream)
{
    if (record.format != D3DFMT_A32B32G32R32F) return E_FAIL;

    // "PF\n" + two numbers of at most 10 digits, a space and a newline + "-1.0\n".
    HeaderFields<3 + 2 * kMaxDecimalDigits + 2 + 5> header;
    header.PutText("PF\n");
    header.PutDecimal(record.width);
    header.PutText(" ");
    header.PutDecimal(record.height);
    header.PutText("\n-1.0\n");  // negative scale: little-endian
    HRESULT result = header.WriteTo(stream);
    if (FAILED(result)) return result;
    if (record.width == 0) return S_OK;

    BYTE* gathered = static_cast<BYTE*>(AllocateMemory(kGatherPixels * kFilePixelBytes));
    if (gathered == nullptr) return E_OUTOFMEMORY;
    UINT pending = 0;  // pixels in `gathered`
    const BYTE* first = FirstSliceRow(record, kSourcePixelBytes);
    for (UINT row = record.height; row-- > 0 && SUCCEEDED(result);) {
        const BYTE* pixel = first + static_cast<size_t>(row) * record.rowPitch;
        for (UINT x = 0; x < record.width && SUCCEEDED(result); ++x, pixel += kSourcePixelBytes) {
            __builtin_memcpy(gathered + pending * kFilePixelBytes, pixel, kFilePixelBytes);
            if (++pending == kGatherPixels) result = stream.Write(gathered, pending * kFilePixelBytes, nullptr), pending = 0;
        }
    }
    if (SUCCEEDED(result) && pending != 0) result = stream.Write(gathered, pending * kFilePixelBytes, nullptr);
    FreeMemory(gathered);
    return result;
}

}  // namespace imagesave
