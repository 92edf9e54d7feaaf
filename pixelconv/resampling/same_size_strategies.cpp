// The two strategies for blocks of equal size: a byte copy when nothing changes (whole rows, whole
// 4 × 4 blocks, or the indices of two indexed formats under one palette), and otherwise one decode
// and one encode per row.
#include "pixelconv/driver/conversion_strategies.h"
#include "pixelconv/resampling/resampling_support.h"
#include "platform/crt.h"
#include "platform/element_grid.h"

namespace pixelconv {
namespace {

bool SameSize(const RowCodec& a, const RowCodec& b)
{
    return a.width == b.width && a.height == b.height && a.depth == b.depth;
}

// Two palettes that decode every index alike; palette colours come from bytes, so equal colours
// are equal bits.
bool SamePalette(const RowCodec& a, const RowCodec& b)
{
    return a.paletteColors == b.paletteColors || memcmp(a.paletteColors, b.paletteColors, 256 * sizeof(Color)) == 0;
}

BYTE EntryAlpha(const Color& entry) { return static_cast<BYTE>(entry.channel[kAlpha] * 255.0f + 0.5f); }

bool OnBlockGrid(const PixelBox& box) { return (box.left | box.top | box.right | box.bottom) % 4 == 0; }

}  // namespace

HRESULT CopyIdentical(PixelConverter& converter)
{
    RowCodec& source = *converter.sourceCodec;
    RowCodec& dest = *converter.destCodec;
    if (source.colorKey != 0 || !SameSize(source, dest) || source.srgb != dest.srgb) return kStrategyDeclines;
    if (source.format != dest.format) return source.paletted && dest.paletted ? CopyIndices(converter) : kStrategyDeclines;
    if (!dest.pixelAddressable) return CopyBlocks(converter);
    if (dest.paletted && !SamePalette(source, dest)) return kStrategyDeclines;
    // A byte copy needs no gamma work.
    source.srgb = dest.srgb = false;
    for (UINT slice = 0; slice < dest.depth; ++slice)
        for (UINT row = 0; row < dest.height; ++row)
            memcpy(dest.RowStart(row, slice), source.RowStart(row, slice), dest.rowBytes);
    return S_OK;
}

HRESULT CopyIndices(PixelConverter& converter)
{
    RowCodec& source = *converter.sourceCodec;
    RowCodec& dest = *converter.destCodec;
    if (!SamePalette(source, dest)) return kStrategyDeclines;
    // The index names the pixel's colour exactly; a search by colour would find the first entry of
    // equal colour, and one that also weighed A8P8's own alpha against P8's palette alphas would
    // trade colour for an alpha that P8 cannot hold per pixel.
    source.srgb = dest.srgb = false;
    for (UINT slice = 0; slice < dest.depth; ++slice)
        for (UINT row = 0; row < dest.height; ++row) {
            const BYTE* from = source.RowStart(row, slice);
            BYTE* to = dest.RowStart(row, slice);
            for (UINT x = 0; x < dest.width; ++x, from += source.bytesPerPixel, to += dest.bytesPerPixel) {
                to[0] = from[0];
                // A8P8's alpha: its own where the source has one, else the entry's as P8 decodes it
                // (a byte times the single nearest 1/255, which × 255 rounds back to the byte).
                if (dest.bytesPerPixel == 2)
                    to[1] = source.bytesPerPixel == 2 ? from[1] : EntryAlpha(source.paletteColors[from[0]]);
            }
        }
    return S_OK;
}

HRESULT CopyBlocks(PixelConverter& converter)
{
    const RowCodec& source = *converter.sourceCodec;
    const RowCodec& dest = *converter.destCodec;
    if (!OnBlockGrid(source.box) || !OnBlockGrid(dest.box)) return kStrategyDeclines;
    // The pair formats store no 4 × 4 blocks: they go on to be converted.
    if (!IsBlockFormat(dest.format)) return kStrategyDeclines;
    const PixelFormatInfo& info = LookupPixelFormat(dest.format);
    const size_t blockBytes = info.bytesPerBlock;
    // These codecs keep the region's own origin and box: a row pitch spans a row of blocks.
    const auto firstBlock = [blockBytes](const RowCodec& codec) {
        return codec.data + size_t{codec.slicePitch} * codec.box.front + size_t{codec.rowPitch} * (codec.box.top / 4) +
               blockBytes * (codec.box.left / 4);
    };
    const BYTE* sourceSlice = firstBlock(source);
    BYTE* destSlice = firstBlock(dest);
    const size_t rowBytes = static_cast<size_t>(ElementRowBytes(info, dest.width));
    for (UINT slice = 0; slice < dest.depth; ++slice) {
        const BYTE* from = sourceSlice;
        BYTE* to = destSlice;
        for (UINT row = 0; row < dest.height; row += 4, from += source.rowPitch, to += dest.rowPitch)
            memcpy(to, from, rowBytes);
        sourceSlice += source.slicePitch;
        destSlice += dest.slicePitch;
    }
    return S_OK;
}

HRESULT ConvertSameSize(PixelConverter& converter)
{
    RowCodec& source = *converter.sourceCodec;
    RowCodec& dest = *converter.destCodec;
    if (!SameSize(source, dest)) return kStrategyDeclines;
    ScratchRows<1> scratch;
    Color* row = scratch.Add(dest.width);
    if (row == nullptr) return E_OUTOFMEMORY;
    // Both sides gamma encoded: the values pass through in their encoded form.
    if (source.srgb && dest.srgb) source.srgb = dest.srgb = false;
    // Rows in ascending order, slice by slice: error diffusion carries each row's error into the next.
    // A row the source could not decode holds nothing to encode: the rows stop at the first failure.
    for (UINT slice = 0; slice < dest.depth && SUCCEEDED(RowsResult(source, dest)); ++slice)
        for (UINT y = 0; y < dest.height; ++y) {
            source.DecodeRow(y, slice, row);
            if (FAILED(source.rowFailure)) break;
            dest.EncodeRow(y, slice, row);
        }
    // A codec that could not make its cache or buffers wrote nothing: not a success.
    return RowsResult(source, dest);
}

}  // namespace pixelconv
