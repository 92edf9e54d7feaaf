// BlockCodec, the row codec of the block-compressed formats DXT1 to DXT5: rows come one at a time but
// a block spans four, so decoding keeps one decoded row of blocks and encoding gathers each row of
// blocks in a buffer of its own until all four of its rows are there.
#include <stdint.h>

#include "pixelconv/dxt/block_routines.h"
#include "pixelconv/codecs/codec_arithmetic.h"
#include "pixelconv/codecs/codec_families.h"
#include "pixelconv/codecs/row_services.h"
#include "platform/crt.h"
#include "platform/memory.h"
#include "runtime/destroy_slot.h"
#include "runtime/float_environment.h"
#include "runtime/single.h"

namespace pixelconv {
namespace {

using DecodeBlockRoutine = void (*)(const BYTE* block, Color* colors);
// Encodes `count` blocks of 16 colours, one after another, into as many stored blocks; may change
// the colours it is given.
using EncodeBlocksRoutine = void (*)(Color* colors, UINT count, bool dither, BYTE* blocks);

// DXT2 and DXT4 store colour premultiplied by alpha; the engine's colours are straight.
template <void (*Decode)(const BYTE*, Color*)>
void DecodePremultiplied(const BYTE* block, Color* colors)
{
    Decode(block, colors);
    Unpremultiply(colors);
}

template <void (*Encode)(const Color*, UINT, bool, BYTE*)>
void EncodeStraight(Color* colors, UINT count, bool dither, BYTE* blocks)
{
    Encode(colors, count, dither, blocks);
}

template <void (*Encode)(const Color*, UINT, bool, BYTE*)>
void EncodePremultiplied(Color* colors, UINT count, bool dither, BYTE* blocks)
{
    for (UINT k = 0; k < count; ++k) Premultiply(colors + k * kBlockPixels);
    Encode(colors, count, dither, blocks);
}

struct BlockLayout {
    DWORD format;
    UINT blockBytes;
    DecodeBlockRoutine decodeBlock;
    EncodeBlocksRoutine encodeBlocks;
    UINT alphaLevels;  // steps of the stored alpha that a colour key's alpha is quantised to
};

constexpr BlockLayout kLayouts[] = {
    // format     bytes  decode                                encode                                alpha levels
    {D3DFMT_DXT1,  8,    DecodeDxt1Block,                      EncodeStraight<EncodeDxt1Blocks>,      255},
    {D3DFMT_DXT2, 16,    DecodePremultiplied<DecodeDxt3Block>, EncodePremultiplied<EncodeDxt3Blocks>, 15},
    {D3DFMT_DXT3, 16,    DecodeDxt3Block,                      EncodeStraight<EncodeDxt3Blocks>,      15},
    {D3DFMT_DXT4, 16,    DecodePremultiplied<DecodeDxt5Block>, EncodePremultiplied<EncodeDxt5Blocks>, 255},
    {D3DFMT_DXT5, 16,    DecodeDxt5Block,                      EncodeStraight<EncodeDxt5Blocks>,      255},
};

constexpr bool BlockSizesMatchTheCatalogue()
{
    for (const BlockLayout& layout : kLayouts)
        if (layout.blockBytes != LookupPixelFormat(layout.format).bytesPerBlock || !IsBlockFormat(layout.format))
            return false;
    return true;
}
static_assert(BlockSizesMatchTheCatalogue());

const BlockLayout* FindLayout(DWORD format)
{
    for (const BlockLayout& layout : kLayouts)
        if (layout.format == format) return &layout;
    return nullptr;
}

// One row of blocks of one slice on its way to compression.
struct EncodeRowEntry {
    UINT rowMask;   // bit i: pixel row i of the block row is in the buffer
    Color* buffer;  // blocksAcross × 16 colours: block k's pixel (row, column) at k × 16 + row × 4 + column
};

constexpr UINT kColumnsPerBlock = 4;
constexpr UINT kRowsPerBlock = 4;
constexpr UINT kAllRows = 15;
constexpr UINT kNoBlockRow = ~0u;
// The largest bound that rounds up to the block grid without wrapping.
constexpr UINT kLargestBound = ~0u & ~3u;
// Caches and tables are sized in 32 bits, the table as if each entry took the 16 bytes it takes on
// a 64-bit build, so that every build makes them for the same regions.
constexpr uint64_t kLargestAllocation = 0xFFFFFFFFu;
constexpr uint64_t kLargestEntryBytes = 16;

constexpr UINT AlignDown(UINT v) { return v & ~3u; }
constexpr UINT AlignUp(UINT v) { return (v + 3) & ~3u; }

// v becomes round(v × levels) × step, the value nearest v that a field of `levels` steps holds:
// add 0.5 in single precision and truncate, whatever the rounding mode; the code times the step is
// formed exactly and rounded once.
float QuantisedChannel(float v, runtime::Single levels, float step)
{
    const runtime::Single shifted = runtime::Single(v) * levels + runtime::Single(0.5f);
    const double code = runtime::TruncateTowardZero(shifted.value);
    return runtime::RoundToSingle(code * static_cast<double>(step));
}

// The region's box lies inside its image; the box rounded out to the block grid does not wrap; and
// the decode cache and the table of block rows have sizes in 32 bits. Anything else would make the
// codec allocate a wrapped size. (CreateRowCodec has checked that the box is ordered and that every
// block of it can be addressed.)
bool FitsBlockCodec(const ConversionRegion& region)
{
    const PixelBox& box = region.box;
    const PixelBox& image = region.imageBox;
    if (box.left < image.left || image.right < box.right || box.top < image.top || image.bottom < box.bottom ||
        box.front < image.front || image.back < box.back)
        return false;
    if (box.right > kLargestBound || box.bottom > kLargestBound) return false;
    const uint64_t blocksAcross = (AlignUp(box.right) - AlignDown(box.left)) / kColumnsPerBlock;
    const uint64_t blockRows = (AlignUp(box.bottom) - AlignDown(box.top)) / kRowsPerBlock;
    const uint64_t blockSlices = box.Depth();
    const uint64_t cacheBytes = blocksAcross * kBlockPixels * sizeof(Color);
    if (cacheBytes > kLargestAllocation) return false;
    const uint64_t tableEntries = blockRows * blockSlices;  // each factor below 2^32
    static_assert(sizeof(EncodeRowEntry) <= kLargestEntryBytes);
    return tableEntries <= kLargestAllocation / kLargestEntryBytes;
}

// The codec of DXT1 to DXT5. It keeps the region's own data and box: blocks are addressed from the
// image origin, block (bx, by) of slice z at data + by × rowPitch + bx × blockBytes + z × slicePitch.
//
// Decoding: the first row read of a row of blocks decodes all of its blocks, from the box's left
// edge rounded down to the grid to its right edge rounded up, into decodeCache; the other three
// rows of that block row are copied from the cache.
//
// Encoding: each row of blocks gathers its rows in a buffer of its own, and is compressed and
// written in the EncodeRow that supplies the last of its four rows. Rows of the block row outside
// the box do not wait: when the box ends inside the block row, at the top or the bottom, those rows
// are first taken from memory (decoded), so that they keep their content, and the block row is
// written by the box's last row in it; blocks that the box cuts at the left or right are completed
// from memory alike. Pixels that lie outside the image are padded with copies of those inside it.
// A block row still incomplete when the codec is destroyed is discarded: nothing is written for it,
// so a caller that stops early gets no partial blocks.
//
// A cache, table or buffer that cannot be allocated makes the row operation return without effect
// and sets rowFailure to E_OUTOFMEMORY.
class BlockCodec final : public RowCodec {
public:
    BlockCodec(const ConversionRegion& region, const BlockLayout& layout)
        : RowCodec(region, 0, KindUnsigned),
          alphaLevels(static_cast<float>(layout.alphaLevels)),
          alphaStep(ReciprocalOf(layout.alphaLevels)),
          blockBytes(layout.blockBytes),
          decodeBlock(layout.decodeBlock),
          encodeBlocks(layout.encodeBlocks),
          imageBox(region.imageBox),
          alignedBox{AlignDown(box.left), AlignDown(box.top), AlignUp(box.right), AlignUp(box.bottom), box.front, box.back},
          blocksAcross((alignedBox.right - alignedBox.left) / kColumnsPerBlock),
          blockRows((alignedBox.bottom - alignedBox.top) / kRowsPerBlock),
          blockSlices(box.Depth()),
          decodeCacheRow(kNoBlockRow),
          decodeCacheSlice(kNoBlockRow),
          decodeCache(nullptr),
          liveBuffers(0),
          encodeRows(nullptr),
          ditherBlocks(region.dither)
    {
    }

    void Destroy(UINT flags) override { runtime::DestroyObject(this, flags); }

    void DecodeRow(UINT row, UINT slice, Color* out) override
    {
        runtime::FloatEnvironmentGuard environment;
        if (row >= height || slice >= depth || width == 0) return;
        const UINT y = row + box.top;
        const UINT z = slice + box.front;
        if (decodeCache == nullptr) {
            decodeCache = AllocateColors(blocksAcross * kBlockPixels);
            if (decodeCache == nullptr) return NoteOutOfMemory();
        }
        if (AlignDown(y) != decodeCacheRow || z != decodeCacheSlice) {
            decodeCacheRow = AlignDown(y);
            decodeCacheSlice = z;
            DecodeBlocks(AlignDown(y), z, 0, blocksAcross, decodeCache);
        }
        const Color* cacheRow = decodeCache + (y % kRowsPerBlock) * kColumnsPerBlock;
        for (UINT x = box.left - alignedBox.left, i = 0; i < width; ++x, ++i)
            out[i] = cacheRow[x / kColumnsPerBlock * kBlockPixels + x % kColumnsPerBlock];
        if (colorKey != 0) ApplyQuantisedColorKey(out);
        if (srgb) GammaDecodeRow(*this, out);
    }

    void EncodeRow(UINT row, UINT slice, Color* in) override
    {
        runtime::FloatEnvironmentGuard environment;
        if (row >= height || slice >= depth || width == 0) return;
        const UINT y = row + box.top;
        const UINT z = slice + box.front;
        if (encodeRows == nullptr && !MakeEncodeRows()) return NoteOutOfMemory();
        const size_t index = size_t{slice} * blockRows + (AlignDown(y) - alignedBox.top) / kRowsPerBlock;
        EncodeRowEntry& entry = encodeRows[index];
        if (entry.buffer == nullptr) {
            entry.buffer = AllocateColors(blocksAcross * kBlockPixels);
            if (entry.buffer == nullptr) return NoteOutOfMemory();
            // Pixels left of or above an image whose edge is off the grid are neither in the box nor
            // in memory: they start as zeros rather than as whatever the allocation held.
            memset(entry.buffer, 0, size_t{blocksAcross} * kBlockPixels * sizeof(Color));
            entry.rowMask = 0;
            ++liveBuffers;
        }
        if (entry.rowMask == 0) entry.rowMask = StartBlockRow(AlignDown(y), z, entry.buffer);
        const Color* colors = PrepareRowForEncoding(in);
        Color* bufferRow = entry.buffer + (y % kRowsPerBlock) * kColumnsPerBlock;
        for (UINT x = box.left - alignedBox.left, i = 0; i < width; ++x, ++i)
            bufferRow[x / kColumnsPerBlock * kBlockPixels + x % kColumnsPerBlock] = colors[i];
        entry.rowMask |= 1u << (y % kRowsPerBlock);
        if (entry.rowMask != kAllRows) return;
        CompressBlocks(AlignDown(y), z, entry.buffer);
        PassOnBuffer(index);
    }

    // The key becomes what DecodeRow's quantisation makes of a pixel that matches it.
    void PrepareColorKey() override
    {
        runtime::FloatEnvironmentGuard environment;
        const BlockLayout& layout = *FindLayout(format);
        alphaLevels = static_cast<float>(layout.alphaLevels);
        alphaStep = ReciprocalOf(layout.alphaLevels);
        colorKeyColor = Quantised(colorKeyColor);
    }

private:
    ~BlockCodec()
    {
        if (liveBuffers != 0)
            for (size_t i = 0, entries = size_t{blockRows} * blockSlices; i < entries; ++i) FreeMemory(encodeRows[i].buffer);
        FreeMemory(decodeCache);
        FreeMemory(encodeRows);
    }
    friend void runtime::DestroyObject<BlockCodec>(BlockCodec*, UINT);

    void NoteOutOfMemory()
    {
        if (SUCCEEDED(rowFailure)) rowFailure = E_OUTOFMEMORY;
    }

    bool MakeEncodeRows()
    {
        const size_t bytes = size_t{blockRows} * blockSlices * sizeof(EncodeRowEntry);
        encodeRows = static_cast<EncodeRowEntry*>(AllocateMemory(bytes));
        if (encodeRows == nullptr) return false;
        memset(encodeRows, 0, bytes);
        return true;
    }

    BYTE* BlockAt(UINT blockX, UINT blockY, UINT z) const
    {
        return data + size_t{blockY} * rowPitch + size_t{blockX} * blockBytes + size_t{z} * slicePitch;
    }

    // Blocks first … first + count − 1 of the aligned box's block row at pixel row `top`, decoded
    // from memory into their places in `colors`.
    void DecodeBlocks(UINT top, UINT z, UINT first, UINT count, Color* colors) const
    {
        for (UINT k = first; k < first + count; ++k)
            decodeBlock(BlockAt(alignedBox.left / kColumnsPerBlock + k, top / kRowsPerBlock, z), colors + k * kBlockPixels);
    }

    // The first row of a block row arrives: what the box does not cover but the image does comes
    // from memory. Returns the rows of the block row that the box does not cover, which no EncodeRow
    // will bring.
    UINT StartBlockRow(UINT top, UINT z, Color* buffer) const
    {
        const bool imageAbove = top < box.top && imageBox.top < box.top;
        const bool imageBelow = box.bottom < top + kRowsPerBlock && box.bottom < imageBox.bottom;
        if (imageAbove || imageBelow) {
            DecodeBlocks(top, z, 0, blocksAcross, buffer);
        } else {
            if (alignedBox.left < box.left && imageBox.left < box.left) DecodeBlocks(top, z, 0, 1, buffer);
            if (box.right < alignedBox.right && box.right < imageBox.right) DecodeBlocks(top, z, blocksAcross - 1, 1, buffer);
        }
        UINT outsideBox = 0;
        for (UINT i = 0; i < kRowsPerBlock; ++i)
            if (top + i < box.top || box.bottom <= top + i) outsideBox |= 1u << i;
        return outsideBox;
    }

    // Each block of the complete block row, padded where the image ends inside it, compressed into
    // memory a few blocks at a time (the encoder dithers several side by side). The buffer itself is
    // left as it is.
    void CompressBlocks(UINT top, UINT z, const Color* buffer) const
    {
        constexpr UINT kBlocksAtOnce = 8;
        const bool dither = ditherBlocks != 0 || diffusionRow != nullptr;
        for (UINT first = 0; first < blocksAcross; first += kBlocksAtOnce) {
            const UINT count = blocksAcross - first < kBlocksAtOnce ? blocksAcross - first : kBlocksAtOnce;
            Color blocks[kBlocksAtOnce * kBlockPixels];
            memcpy(blocks, buffer + first * kBlockPixels, count * sizeof(Color) * kBlockPixels);
            for (UINT k = 0; k < count; ++k)
                PadOutsideImage(blocks + k * kBlockPixels, alignedBox.left + (first + k) * kColumnsPerBlock, top);
            encodeBlocks(blocks, count, dither, BlockAt(alignedBox.left / kColumnsPerBlock + first, top / kRowsPerBlock, z));
        }
    }

    // Columns right of the image's right edge, and then rows below its bottom edge, become copies
    // of columns or rows inside it by the map {0, 0, 0, 1}, in increasing order: one column inside
    // gives c0 c0 c0 c0, two give c0 c1 c0 c1, three give c0 c1 c2 c1; rows likewise. Every block
    // meets the box, which lies inside the image, so at least one column and one row are inside.
    void PadOutsideImage(Color* block, UINT left, UINT top) const
    {
        constexpr UINT kCopyOf[4] = {0, 0, 0, 1};
        const UINT columnsInside = imageBox.right - left;
        if (columnsInside < kColumnsPerBlock)
            for (UINT row = 0; row < kRowsPerBlock; ++row) {
                if (top + row < imageBox.top || imageBox.bottom <= top + row) continue;
                for (UINT column = columnsInside; column < kColumnsPerBlock; ++column)
                    block[row * kColumnsPerBlock + column] = block[row * kColumnsPerBlock + kCopyOf[column]];
            }
        const UINT rowsInside = imageBox.bottom - top;
        for (UINT row = rowsInside; row < kRowsPerBlock; ++row)
            memcpy(block + row * kColumnsPerBlock, block + kCopyOf[row] * kColumnsPerBlock, kColumnsPerBlock * sizeof(Color));
    }

    // The compressed block row's buffer goes to the next block row if that one has not started, so
    // that encoding an image top to bottom allocates one buffer; otherwise it is freed.
    void PassOnBuffer(size_t index)
    {
        EncodeRowEntry& entry = encodeRows[index];
        const size_t entries = size_t{blockRows} * blockSlices;
        if (index + 1 < entries && encodeRows[index + 1].buffer == nullptr && encodeRows[index + 1].rowMask == 0) {
            encodeRows[index + 1].buffer = entry.buffer;
        } else {
            FreeMemory(entry.buffer);
            --liveBuffers;
        }
        entry.buffer = nullptr;
    }

    Color Quantised(const Color& color) const
    {
        constexpr float kFifthStep = ReciprocalOf(31), kSixthStep = ReciprocalOf(63);
        return {{QuantisedChannel(color.channel[kRed], runtime::Single(31.0f), kFifthStep),
                 QuantisedChannel(color.channel[kGreen], runtime::Single(63.0f), kSixthStep),
                 QuantisedChannel(color.channel[kBlue], runtime::Single(31.0f), kFifthStep),
                 QuantisedChannel(color.channel[kAlpha], runtime::Single(alphaLevels), alphaStep)}};
    }

    // Interpolated block colours lie between the 5:6:5 levels the key was quantised to: each pixel
    // is compared as quantised alike, and a match becomes transparent black.
    void ApplyQuantisedColorKey(Color* row) const
    {
        for (UINT x = 0; x < width; ++x) {
            const Color quantised = Quantised(row[x]);
            bool matches = true;
            for (UINT c = 0; c < 4; ++c) matches = matches && quantised.channel[c] == colorKeyColor.channel[c];
            if (matches) row[x] = Color{};
        }
    }

public:
    float alphaLevels;          // 15 for DXT2 and DXT3, 255 for the others
    float alphaStep;            // 1 / alphaLevels
    UINT blockBytes;            // 8 for DXT1, 16 for the others
    DecodeBlockRoutine decodeBlock;
    EncodeBlocksRoutine encodeBlocks;
    PixelBox imageBox;          // the whole image that data holds
    PixelBox alignedBox;        // box with left and top rounded down, right and bottom up, to the grid
    UINT blocksAcross;
    UINT blockRows;
    UINT blockSlices;
    UINT decodeCacheRow;        // top pixel row of the block row in decodeCache, or kNoBlockRow
    UINT decodeCacheSlice;
    Color* decodeCache;         // blocksAcross × 16 colours, owned; made at the first DecodeRow
    UINT liveBuffers;           // encode buffers allocated now
    EncodeRowEntry* encodeRows; // blockRows × blockSlices, owned; entry (slice s, block row r) at s × blockRows + r
    UINT ditherBlocks;          // the region's dither switch
};

}  // namespace

RowCodec* CreateBlockCodec(const ConversionRegion& region, DWORD served)
{
    const BlockLayout* layout = FindLayout(served);
    if (layout == nullptr || !FitsBlockCodec(region)) return nullptr;
    void* memory = AllocateMemory(sizeof(BlockCodec));
    if (memory == nullptr) return nullptr;
    return new (memory, runtime::kPlacement) BlockCodec(region, *layout);
}

}  // namespace pixelconv
