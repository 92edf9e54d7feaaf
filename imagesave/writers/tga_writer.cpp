// The TGA header and the rows, uncompressed or run-length coded where that halves them. The two
// formats' bytes are already in the file's order, so uncompressed rows go to the stream straight
// from the record.
#include "imagesave/writers/tga_writer.h"

#include "imagesave/writers/chunked_output.h"
#include "imagesave/writers/header_fields.h"
#include "platform/d3d9.h"

namespace imagesave {
namespace {

constexpr UINT kHeaderSize = 18;
constexpr BYTE kTrueColour = 2;
constexpr BYTE kRunLengthTrueColour = 10;
constexpr UINT kMaxSide = 0xFFFF;
constexpr UINT kMaxPacket = 128;  // pixels in one packet
constexpr BYTE kRunPacket = 0x80;
constexpr UINT kSampledRows = 32;

template <UINT bytesPerPixel>
bool SamePixel(const BYTE* a, const BYTE* b)
{
    for (UINT i = 0; i < bytesPerPixel; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// One row as packets, none crossing into the next row: runs of 2 to 128 equal pixels as
// (0x80 | n − 1, pixel), the pixels between them as raw packets of 1 to 128 (n − 1, pixels).
// `put` receives each piece; the result is the row's coded size. The pixel size is a constant so
// that comparing two pixels is a few instructions.
template <UINT bytesPerPixel, typename Put>
uint64_t CodeRowOf(const BYTE* row, UINT width, Put put)
{
    uint64_t size = 0;
    UINT x = 0;
    while (x < width) {
        UINT j = x, run = 1;
        for (; j < width; ++j) {
            run = 1;
            while (j + run < width && run < kMaxPacket &&
                   SamePixel<bytesPerPixel>(row + j * bytesPerPixel, row + (j + run) * bytesPerPixel))
                ++run;
            if (run >= 2) break;
        }
        while (x < j) {
            const UINT count = runtime::Min(kMaxPacket, j - x);
            const BYTE header = static_cast<BYTE>(count - 1);
            put(&header, 1), put(row + x * bytesPerPixel, count * bytesPerPixel);
            size += 1 + uint64_t{count} * bytesPerPixel;
            x += count;
        }
        if (j < width) {
            const BYTE header = static_cast<BYTE>(kRunPacket | (run - 1));
            put(&header, 1), put(row + j * bytesPerPixel, bytesPerPixel);
            size += 1 + bytesPerPixel;
            x = j + run;
        }
    }
    return size;
}

template <typename Put>
uint64_t CodeRow(const BYTE* row, UINT width, UINT bytesPerPixel, Put put)
{
    return bytesPerPixel == 3 ? CodeRowOf<3>(row, width, put) : CodeRowOf<4>(row, width, put);
}

// A floor under the row's coded size, far cheaper than coding it. Every stretch of two or more
// equal pixels starts a run packet (1 + bytesPerPixel bytes); a packet of n pixels holds n − 1 of
// the row's equal neighbours, so at most as many pixels as equal neighbours and run packets go
// into runs, and every other pixel costs its bytes in a raw packet.
template <UINT bytesPerPixel>
uint64_t CodedFloorOf(const BYTE* row, UINT width)
{
    UINT equalNeighbours = 0, stretches = 0;
    bool previous = false;
    for (UINT x = 0; x + 1 < width; ++x) {
        const bool equal = SamePixel<bytesPerPixel>(row + x * bytesPerPixel, row + (x + 1) * bytesPerPixel);
        equalNeighbours += equal;
        stretches += equal && !previous;
        previous = equal;
    }
    return uint64_t{width - equalNeighbours} * bytesPerPixel + stretches;
}

uint64_t CodedFloor(const BYTE* row, UINT width, UINT bytesPerPixel)
{
    return bytesPerPixel == 3 ? CodedFloorOf<3>(row, width) : CodedFloorOf<4>(row, width);
}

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

    const UINT rowBytes = record.width * bytesPerPixel;
    const BYTE* first = FirstSliceRow(record, bytesPerPixel);
    auto rowAt = [&](UINT row) { return first + static_cast<size_t>(row) * record.rowPitch; };
    // Coding costs far more per pixel than writing (on a photograph, many times a 1080p frame's
    // write), so it is chosen only where it at least halves the rows. Up to kSampledRows rows spread
    // over the image tell, so that an image left uncompressed costs little to judge. The sides are
    // 16-bit, so the sampled row numbers stay within 32 bits. A floor under their coded size
    // settles most photographs without coding them.
    const UINT sampled = runtime::Min(kSampledRows, record.height);
    const uint64_t sampleBytes = uint64_t{rowBytes} * sampled;  // the rows stored as they are
    uint64_t codedFloor = 0;
    for (UINT i = 0; i < sampled; ++i) codedFloor += CodedFloor(rowAt(i * record.height / sampled), record.width, bytesPerPixel);
    uint64_t coded = 0;
    if (2 * codedFloor <= sampleBytes)
        for (UINT i = 0; i < sampled; ++i)
            coded += CodeRow(rowAt(i * record.height / sampled), record.width, bytesPerPixel, [](const BYTE*, UINT) {});
    const bool runLength = rowBytes != 0 && sampled != 0 && 2 * codedFloor <= sampleBytes && 2 * coded <= sampleBytes;
    HeaderFields<kHeaderSize> header;
    header.Put(0, 1);            // no image identification
    header.Put(0, 1);            // no colour map
    header.Put(runLength ? kRunLengthTrueColour : kTrueColour, 1);
    header.Put(0, 5);            // colour map origin, length and entry size: none
    header.Put(0, 2), header.Put(0, 2);  // origin
    header.Put(record.width, 2), header.Put(record.height, 2);
    header.Put(bytesPerPixel * 8, 1);
    header.Put(alphaBits, 1);    // descriptor: bit 5 clear, rows from the bottom up
    HRESULT result = header.WriteTo(stream);
    if (FAILED(result) || rowBytes == 0) return result;

    if (runLength) {
        ChunkedOutput out(stream);
        for (UINT row = record.height; row-- > 0 && SUCCEEDED(out.Result());)
            CodeRow(rowAt(row), record.width, bytesPerPixel, [&](const BYTE* bytes, UINT count) { out.Put(bytes, count); });
        return out.Flush();
    }
    for (UINT row = record.height; row-- > 0;) {
        result = stream.Write(rowAt(row), rowBytes, nullptr);
        if (FAILED(result)) return result;
    }
    return S_OK;
}

}  // namespace imagesave
