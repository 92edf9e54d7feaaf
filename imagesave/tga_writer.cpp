// The TGA header and the rows. The two formats' bytes are already in the file's order, so rows go
// to the stream straight from the record.
#include "imagesave/tga_writer.h"

#include "imagesave/header_fields.h"
#include "platform/d3d9.h"

namespace imagesave {
namespace {

constexpr UINT kHeaderSize = 18;
constexpr BYTE kTrueColour = 2;
constexpr UINT kMaxSide = 0xFFFF;

}  // namespace

HRESULT WriteTga(const ImageRecord& record, OutputStream& stream)
{
    UINT bytesPerPixel = 0, alphaBits = 0;
    if (record.format == D3DFMT_R8G8B8)
        bytesPerPixel = 3;
    else if (record.format == D3DFMT_A8R8G8B8)
        bytesPerPixel = 4, alphaBits = 8;
    else
        return E_FAIL;
    // The sides are 16-bit fields; within them a row is at most 262,140 bytes and the whole file
    // below 2^34, which the stream refuses by itself past 4 GiB.
    if (record.width > kMaxSide || record.height > kMaxSide) return D3DERR_INVALIDCALL;

    HeaderFields<kHeaderSize> header;
    header.Put(0, 1);            // no image identification
    header.Put(0, 1);            // no colour map
    header.Put(kTrueColour, 1);
    header.Put(0, 5);            // colour map specification, unused
    header.Put(0, 2), header.Put(0, 2);  // origin
    header.Put(record.width, 2), header.Put(record.height, 2);
    header.Put(bytesPerPixel * 8, 1);
    header.Put(alphaBits, 1);    // descriptor: bit 5 clear, rows from the bottom up
    HRESULT result = header.WriteTo(stream);
    if (FAILED(result)) return result;

    const UINT rowBytes = record.width * bytesPerPixel;
    if (rowBytes == 0) return S_OK;
    const BYTE* first = record.data + static_cast<size_t>(record.box.top) * record.rowPitch +
                        static_cast<size_t>(record.box.left) * bytesPerPixel;
    for (UINT row = record.height; row-- > 0;) {
        result = stream.Write(first + static_cast<size_t>(row) * record.rowPitch, rowBytes, nullptr);
        if (FAILED(result)) return result;
    }
    return S_OK;
}

}  // namespace imagesave
