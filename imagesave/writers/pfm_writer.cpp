// The PFM header and the rows. Floats are moved as bytes, never loaded as numbers, so that every
// value (NaNs included) reaches the file bit for bit on every build.
#include "imagesave/writers/pfm_writer.h"

#include "imagesave/writers/header_fields.h"
#include "platform/d3d9.h"

namespace imagesave {
namespace {

constexpr UINT kSourcePixelBytes = 16;  // red, green, blue, alpha
constexpr UINT kFilePixelBytes = 12;    // red, green, blue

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
    // The pixels are gathered, alpha dropped, straight into the stream's room: one pass over them.
    const BYTE* first = FirstSliceRow(record, kSourcePixelBytes);
    for (UINT row = record.height; row-- > 0;) {
        const BYTE* pixel = first + static_cast<size_t>(row) * record.rowPitch;
        for (UINT left = record.width; left != 0;) {
            BYTE* room = nullptr;
            UINT size = 0;
            result = stream.Room(left < 0xFFFFFFFFu / kFilePixelBytes ? left * kFilePixelBytes : 0xFFFFFFFFu, &room, &size);
            if (FAILED(result)) return result;
            if (size < kFilePixelBytes) {  // a pixel across the end of the stream's buffer
                result = stream.Write(pixel, kFilePixelBytes, nullptr);
                if (FAILED(result)) return result;
                pixel += kSourcePixelBytes, --left;
                continue;
            }
            const UINT count = runtime::Min(left, size / kFilePixelBytes);
            // Sixteen bytes a pixel, each copy's alpha overwritten by the next pixel; the last
            // copies its twelve, so that nothing lands past the room.
            for (UINT i = 0; i + 1 < count; ++i) __builtin_memcpy(room + i * kFilePixelBytes, pixel + i * kSourcePixelBytes, kSourcePixelBytes);
            __builtin_memcpy(room + (count - 1) * kFilePixelBytes, pixel + (count - 1) * kSourcePixelBytes, kFilePixelBytes);
            stream.Commit(count * kFilePixelBytes);
            pixel += count * kSourcePixelBytes, left -= count;
        }
    }
    return S_OK;
}

}  // namespace imagesave
