// The DDS header, one pixel-format block per format of the DDS candidate list, the checks that a
// record chain is one texture whose sizes fit the file's 32-bit fields, and the faces' levels. Rows
// go to the stream straight from the record: a level whose rows lie back to back in one write.
#include "imagesave/writers/dds_writer.h"

#include <stdint.h>

#include "imagesave/writers/dds_pixel_formats.h"
#include "imagesave/writers/header_fields.h"
#include "platform/d3d9.h"
#include "platform/element_grid.h"
#include "runtime/freestanding.h"

namespace imagesave {
namespace {

constexpr DWORD kMagic = MakeFourCC('D', 'D', 'S', ' ');
constexpr UINT kHeaderSize = 124;  // after the magic
constexpr UINT kFileHeaderSize = 4 + kHeaderSize;
constexpr UINT kPixelFormatSize = 32;
constexpr UINT kPaletteBytes = 256 * 4;
constexpr UINT kMaxFaces = 6;

// Header flags: which fields hold something.
constexpr DWORD kHasCaps = 0x1, kHasHeight = 0x2, kHasWidth = 0x4, kHasPitch = 0x8, kHasPixelFormat = 0x1000,
                kHasMipMapCount = 0x20000, kHasLinearSize = 0x80000;
// Caps: a texture, complex when it has more than one surface, with mipmaps.
constexpr DWORD kComplex = 0x8, kTexture = 0x1000, kMipMap = 0x400000;
// Caps 2: a cube map and its faces present, +X, −X, +Y, −Y, +Z, −Z one bit each from kPositiveX up.
constexpr DWORD kCubeMap = 0x200, kPositiveX = 0x400;

using dds::DdsPixelFormat;
using dds::kPixelFormats;

const DdsPixelFormat* FindPixelFormat(DWORD format)
{
    for (const DdsPixelFormat& row : kPixelFormats)
        if (row.format == format) return &row;
    return nullptr;
}

constexpr uint64_t kMax32 = 0xFFFFFFFFu;

// How one level is stored: its rows of elements, packed in the file.
struct LevelLayout {
    UINT rowBytes;
    UINT rows;
    UINT bytes;  // rowBytes × rows
};

// The level's layout, or false when a row or the level passes 32 bits, or when its rows would not
// lie within the address space (a record that cannot be).
bool LayOut(const pixelconv::PixelFormatInfo& info, const ImageRecord& level, LevelLayout* layout)
{
    const uint64_t rowBytes = ElementRowBytes(info, level.width);
    const UINT rows = ElementRows(info, level.height);
    if (rowBytes > kMax32 || rowBytes * rows > kMax32) return false;
    layout->rowBytes = static_cast<UINT>(rowBytes);
    layout->rows = rows;
    layout->bytes = static_cast<UINT>(rowBytes * rows);
    if (rows == 0 || rowBytes == 0) return true;
    const uint64_t end = uint64_t{level.box.front} * level.slicePitch + uint64_t{level.box.top / info.blockHeight} * level.rowPitch +
                         uint64_t{level.box.left / info.blockWidth} * info.bytesPerBlock +
                         uint64_t{rows - 1} * level.rowPitch + rowBytes;
    return end <= SIZE_MAX;
}

// What the checks of the chain find: the counts the header declares and the file's size.
struct ChainShape {
    UINT faces;
    UINT levels;
    uint64_t fileBytes;
};

// D3DERR_INVALIDCALL unless every face is `first`'s size and format with the same halving levels,
// at most 6 faces, square when more than one, and every size within 32 bits.
HRESULT CheckChain(const ImageRecord& first, const pixelconv::PixelFormatInfo& info, ChainShape* shape)
{
    shape->faces = 0;
    shape->levels = 0;
    shape->fileBytes = kFileHeaderSize + (info.formatClass == pixelconv::FormatClass::Palette ? kPaletteBytes : 0);
    for (const ImageRecord* face = &first; face != nullptr; face = face->nextFace) {
        if (++shape->faces > kMaxFaces) return D3DERR_INVALIDCALL;
        if (face->width != first.width || face->height != first.height) return D3DERR_INVALIDCALL;
        UINT levels = 0;
        for (const ImageRecord* level = face; level != nullptr; level = level->nextLevel) {
            if (level->format != first.format) return D3DERR_INVALIDCALL;
            LevelLayout layout;
            if (!LayOut(info, *level, &layout)) return D3DERR_INVALIDCALL;
            shape->fileBytes += layout.bytes;
            ++levels;
            const ImageRecord* next = level->nextLevel;
            if (next == nullptr) continue;
            // Readers find each level's size from the top level's: the next is this one halved.
            if ((level->width <= 1 && level->height <= 1) || next->width != runtime::Max(level->width / 2, 1u) ||
                next->height != runtime::Max(level->height / 2, 1u))
                return D3DERR_INVALIDCALL;
        }
        if (face == &first)
            shape->levels = levels;
        else if (levels != shape->levels)
            return D3DERR_INVALIDCALL;
    }
    if (shape->faces > 1 && first.width != first.height) return D3DERR_INVALIDCALL;
    return shape->fileBytes > kMax32 ? D3DERR_INVALIDCALL : S_OK;
}

HRESULT WriteHeader(const ImageRecord& first, const DdsPixelFormat& pixelFormat, const pixelconv::PixelFormatInfo& info,
                    const ChainShape& shape, OutputStream& stream)
{
    LevelLayout top;
    LayOut(info, first, &top);  // checked with the chain
    // Blocks are sized by the whole top level (its linear size), every other format by its row.
    const bool blocks = info.blockHeight > 1;
    DWORD flags = kHasCaps | kHasHeight | kHasWidth | kHasPixelFormat | (blocks ? kHasLinearSize : kHasPitch);
    DWORD caps = kTexture, caps2 = 0;
    if (shape.levels > 1) flags |= kHasMipMapCount, caps |= kComplex | kMipMap;
    if (shape.faces > 1) caps |= kComplex, caps2 = kCubeMap | (((1u << shape.faces) - 1) * kPositiveX);

    HeaderFields<kFileHeaderSize> header;
    header.Put(kMagic, 4);
    header.Put(kHeaderSize, 4);
    header.Put(flags, 4);
    header.Put(first.height, 4), header.Put(first.width, 4);
    header.Put(blocks ? top.bytes : top.rowBytes, 4);  // pitch or linear size
    header.Put(0, 4);                                  // depth: not a volume
    header.Put(shape.levels > 1 ? shape.levels : 0, 4);
    header.Put(0, 11 * 4);                             // reserved
    header.Put(kPixelFormatSize, 4);
    header.Put(pixelFormat.flags, 4);
    header.Put(pixelFormat.fourCC, 4);
    header.Put(pixelFormat.bitCount, 4);
    for (DWORD mask : pixelFormat.masks) header.Put(mask, 4);
    header.Put(caps, 4), header.Put(caps2, 4);
    header.Put(0, 3 * 4);                              // caps 3 and 4, reserved
    return header.WriteTo(stream);
}

HRESULT WriteLevel(const ImageRecord& level, const pixelconv::PixelFormatInfo& info, OutputStream& stream)
{
    LevelLayout layout;
    LayOut(info, level, &layout);  // checked with the chain
    if (layout.bytes == 0) return S_OK;
    const BYTE* row = level.data + static_cast<size_t>(level.box.front) * level.slicePitch +
                      static_cast<size_t>(level.box.top / info.blockHeight) * level.rowPitch +
                      static_cast<size_t>(level.box.left / info.blockWidth) * info.bytesPerBlock;
    // Rows back to back go in one write, which the stream hands to the file without copying.
    if (level.rowPitch == layout.rowBytes) return stream.Write(row, layout.bytes, nullptr);
    for (UINT i = 0; i < layout.rows; ++i, row += level.rowPitch) {
        const HRESULT result = stream.Write(row, layout.rowBytes, nullptr);
        if (FAILED(result)) return result;
    }
    return S_OK;
}

}  // namespace

HRESULT WriteDds(const ImageRecord& record, OutputStream& stream)
{
    const DdsPixelFormat* pixelFormat = FindPixelFormat(record.format);
    if (pixelFormat == nullptr) return E_FAIL;
    const pixelconv::PixelFormatInfo& info = pixelconv::LookupPixelFormat(record.format);
    const bool palette = info.formatClass == pixelconv::FormatClass::Palette;
    if (palette && record.palette == nullptr) return D3DERR_INVALIDCALL;
    ChainShape shape;
    HRESULT result = CheckChain(record, info, &shape);
    if (FAILED(result)) return result;

    result = WriteHeader(record, *pixelFormat, info, shape, stream);
    // One palette for the file: the first record's.
    if (SUCCEEDED(result) && palette) result = stream.Write(record.palette, kPaletteBytes, nullptr);
    for (const ImageRecord* face = &record; face != nullptr && SUCCEEDED(result); face = face->nextFace)
        for (const ImageRecord* level = face; level != nullptr && SUCCEEDED(result); level = level->nextLevel)
            result = WriteLevel(*level, info, stream);
    return result;
}

}  // namespace imagesave
