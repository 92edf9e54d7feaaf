// The PFM header and the rows. Floats are moved as bytes, never loaded as numbers, so that every
// value (NaNs included) reaches the file bit for bit on every build.
#include "imagesave/pfm_writer.h"

#include "imagesave/header_fields.h"
#include "platform/d3d9.h"

namespace imagesave {
namespace {

constexpr UINT kSourcePixelBytes = 16;  // red, green, blue, alpha
constexpr UINT kFilePixelBytes = 12;    // red, green, blue
// Pixels gathered per stream write: rows are dropped of their alpha on the way.
constexpr UINT kChunkPixels = 256;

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

    BYTE chunk[kChunkPixels * kFilePixelBytes];
    const BYTE* first = FirstSliceRow(record, kSourcePixelBytes);
    for (UINT row = record.height; row-- > 0;) {
        const BYTE* pixel = first + static_cast<size_t>(row) * record.rowPitch;
        for (UINT done = 0; done < record.width;) {
            const UINT count = runtime::Min(kChunkPixels, record.width - done);
            for (UINT i = 0; i < count; ++i, pixel += kSourcePixelBytes)
                __builtin_memcpy(chunk + i * kFilePixelBytes, pixel, kFilePixelBytes);
            result = stream.Write(chunk, count * kFilePixelBytes, nullptr);
            if (FAILED(result)) return result;
            done += count;
        }
    }
    return S_OK;
}

}  // namespace imagesave
