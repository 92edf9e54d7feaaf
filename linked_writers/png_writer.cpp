// The PNG writer: the chunks are written here around one zlib stream that libdeflate makes of the
// whole filtered image in a single call, several times faster than zlib's streaming deflate at its
// fastest level, for files no larger (bench/linked_writers_bench.cpp measures both against Pillow).
#include <stdint.h>

#include <libdeflate.h>

#include "imagesave/writers/linked_writers.h"
#include "platform/d3d9.h"
#include "platform/memory.h"

namespace imagesave {
namespace {

// libdeflate's fastest level: against level 2 it is about 1.7 times as fast for 3 to 5 % more bytes.
constexpr int kDeflateLevel = 1;
constexpr UINT kMaxSide = 0x7FFFFFFF;  // the largest side a PNG header may state
// The filtered image and two rows of scratch stay below this, so that the deflate bound (the input
// plus 5 bytes per 5,000 and a few more) fits in 32 bits as well.
constexpr uint64_t kMaxFilteredBytes = 0xF0000000;
constexpr UINT kMaxChunkData = 1 << 20;  // IDAT pieces: small enough for any reader, few enough to cost nothing
constexpr BYTE kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

enum PngFilter : BYTE { FilterSub = 1, FilterUp = 2 };

// How each source format becomes PNG bytes.
struct PngLayout {
    DWORD format;
    BYTE colourType;     // 2 RGB, 6 RGBA
    BYTE bitDepth;
    UINT sourceBytes;    // per pixel in the record
    UINT fileBytes;      // per pixel in the file
    void (*convert)(const BYTE* source, BYTE* row, UINT width);
};

// X8R8G8B8 and A8R8G8B8 store blue, green, red (and X or alpha); the file wants red first.
void FromX8R8G8B8(const BYTE* source, BYTE* row, UINT width)
{
    for (UINT x = 0; x < width; ++x, source += 4, row += 3) row[0] = source[2], row[1] = source[1], row[2] = source[0];
}

void FromA8R8G8B8(const BYTE* source, BYTE* row, UINT width)
{
    for (UINT x = 0; x < width; ++x, source += 4, row += 4)
        row[0] = source[2], row[1] = source[1], row[2] = source[0], row[3] = source[3];
}

// A16B16G16R16 stores red, green, blue, alpha as little-endian words; the file's are big-endian.
void FromA16B16G16R16(const BYTE* source, BYTE* row, UINT width)
{
    for (UINT i = 0; i < width * 4; ++i, source += 2, row += 2) row[0] = source[1], row[1] = source[0];
}

constexpr PngLayout kLayouts[] = {
    // format               colour depth source file convert
    {D3DFMT_X8R8G8B8,       2,     8,    4,     3,   FromX8R8G8B8},
    {D3DFMT_A8R8G8B8,       6,     8,    4,     4,   FromA8R8G8B8},
    {D3DFMT_A16B16G16R16,   6,     16,   8,     8,   FromA16B16G16R16},
};

const PngLayout* FindLayout(DWORD format)
{
    for (const PngLayout& layout : kLayouts)
        if (layout.format == format) return &layout;
    return nullptr;
}

// A filtered byte's distance from zero, read as a signed byte (128 counts as 128).
inline UINT Magnitude(BYTE value)
{
    const int signedValue = static_cast<signed char>(value);
    return static_cast<UINT>(signedValue < 0 ? -signedValue : signedValue);
}

// Filters one converted row into out (filter byte, then the row), with Sub or Up, whichever gives
// the smaller sum of magnitudes: the usual estimate of what deflates best, at a fifth of the cost of
// trying all five filters. The top row has no row above; Up would store it as it is. The sums run
// without a branch per byte so that the compiler can vectorise them.
void FilterRow(const BYTE* row, const BYTE* above, UINT bytes, UINT pixelBytes, BYTE* out)
{
    UINT sub = 0, up = 0;
    for (UINT i = 0; i < pixelBytes; ++i) sub += Magnitude(row[i]), up += Magnitude(static_cast<BYTE>(row[i] - above[i]));
    for (UINT i = pixelBytes; i < bytes; ++i) {
        sub += Magnitude(static_cast<BYTE>(row[i] - row[i - pixelBytes]));
        up += Magnitude(static_cast<BYTE>(row[i] - above[i]));
    }
    if (up < sub) {
        out[0] = FilterUp;
        for (UINT i = 0; i < bytes; ++i) out[1 + i] = static_cast<BYTE>(row[i] - above[i]);
    } else {
        out[0] = FilterSub;
        for (UINT i = 0; i < pixelBytes; ++i) out[1 + i] = row[i];
        for (UINT i = pixelBytes; i < bytes; ++i) out[1 + i] = static_cast<BYTE>(row[i] - row[i - pixelBytes]);
    }
}

void PutBigEndian(BYTE* at, uint32_t value)
{
    at[0] = static_cast<BYTE>(value >> 24), at[1] = static_cast<BYTE>(value >> 16);
    at[2] = static_cast<BYTE>(value >> 8), at[3] = static_cast<BYTE>(value);
}

// One chunk: length, type, data, and the CRC of type and data.
HRESULT WriteChunk(OutputStream& stream, const char* type, const BYTE* data, UINT count)
{
    BYTE head[8];
    PutBigEndian(head, count);
    for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<BYTE>(type[i]);
    BYTE tail[4];
    uint32_t crc = libdeflate_crc32(0, head + 4, 4);
    if (count != 0) crc = libdeflate_crc32(crc, data, count);  // a null buffer would restart the CRC
    PutBigEndian(tail, crc);
    HRESULT result = stream.Write(head, sizeof head, nullptr);
    if (SUCCEEDED(result) && count != 0) result = stream.Write(data, count, nullptr);
    if (SUCCEEDED(result)) result = stream.Write(tail, sizeof tail, nullptr);
    return result;
}

HRESULT WriteChunks(OutputStream& stream, const PngLayout& layout, const ImageRecord& record, const BYTE* zlib, UINT zlibBytes)
{
    HRESULT result = stream.Write(kSignature, sizeof kSignature, nullptr);
    BYTE header[13];
    PutBigEndian(header, record.width);
    PutBigEndian(header + 4, record.height);
    header[8] = layout.bitDepth;
    header[9] = layout.colourType;
    header[10] = header[11] = header[12] = 0;  // deflate, adaptive filtering, no interlace
    if (SUCCEEDED(result)) result = WriteChunk(stream, "IHDR", header, sizeof header);
    for (UINT at = 0; SUCCEEDED(result) && at < zlibBytes; at += kMaxChunkData)
        result = WriteChunk(stream, "IDAT", zlib + at, zlibBytes - at < kMaxChunkData ? zlibBytes - at : kMaxChunkData);
    if (SUCCEEDED(result)) result = WriteChunk(stream, "IEND", nullptr, 0);
    return result;
}

// The filtered image (every row's filter byte and bytes) in one block, which `filtered` receives
// with its size; two scratch rows follow it.
HRESULT FilterImage(const PngLayout& layout, const ImageRecord& record, UINT rowBytes, BYTE** filtered, UINT* filteredBytes)
{
    const UINT lineBytes = rowBytes + 1;
    *filteredBytes = lineBytes * record.height;
    BYTE* block = static_cast<BYTE*>(AllocateMemory(size_t{*filteredBytes} + 2 * size_t{rowBytes}));
    if (block == nullptr) return E_OUTOFMEMORY;
    BYTE* row = block + *filteredBytes;
    BYTE* above = row + rowBytes;
    for (UINT i = 0; i < rowBytes; ++i) above[i] = 0;
    const BYTE* source = FirstSliceRow(record, layout.sourceBytes);
    for (UINT y = 0; y < record.height; ++y, source += record.rowPitch) {
        layout.convert(source, row, record.width);
        FilterRow(row, above, rowBytes, layout.fileBytes, block + size_t{y} * lineBytes);
        BYTE* const swap = row;
        row = above, above = swap;
    }
    *filtered = block;
    return S_OK;
}

}  // namespace

HRESULT WritePng(const ImageRecord& record, OutputStream& stream)
{
    const PngLayout* layout = FindLayout(record.format);
    if (layout == nullptr) return E_FAIL;
    if (record.width == 0 || record.height == 0 || record.width > kMaxSide || record.height > kMaxSide)
        return D3DERR_INVALIDCALL;
    const uint64_t rowBytes = uint64_t{record.width} * layout->fileBytes;
    // A row within the limit keeps the product below 2^63, where 64-bit arithmetic cannot wrap.
    if (rowBytes >= kMaxFilteredBytes || (rowBytes + 1) * record.height + 2 * rowBytes > kMaxFilteredBytes)
        return D3DERR_INVALIDCALL;

    BYTE* filtered = nullptr;
    UINT filteredBytes = 0;
    HRESULT result = FilterImage(*layout, record, static_cast<UINT>(rowBytes), &filtered, &filteredBytes);
    if (FAILED(result)) return result;
    BYTE* zlib = nullptr;
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(kDeflateLevel);
    if (compressor == nullptr) result = E_OUTOFMEMORY;
    size_t zlibBytes = 0;
    if (SUCCEEDED(result)) {
        const size_t bound = libdeflate_zlib_compress_bound(compressor, filteredBytes);
        zlib = static_cast<BYTE*>(AllocateMemory(bound));
        if (zlib == nullptr) result = E_OUTOFMEMORY;
        // Within the bound the compressor always succeeds; 0 would mean it did not.
        if (SUCCEEDED(result)) zlibBytes = libdeflate_zlib_compress(compressor, filtered, filteredBytes, zlib, bound);
        if (SUCCEEDED(result) && zlibBytes == 0) result = E_FAIL;
    }
    if (compressor != nullptr) libdeflate_free_compressor(compressor);
    FreeMemory(filtered);
    if (SUCCEEDED(result)) result = WriteChunks(stream, *layout, record, zlib, static_cast<UINT>(zlibBytes));
    FreeMemory(zlib);
    return result;
}

}  // namespace imagesave
