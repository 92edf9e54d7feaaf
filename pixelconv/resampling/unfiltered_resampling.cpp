// The resampling strategies without a filter: FilterNone copies the overlapping corner of the block
// and pads the rest with zero colours; FilterPoint takes the nearest source sample by 16.16 steps.
#include "pixelconv/driver/conversion_strategies.h"
#include "pixelconv/resampling/resampling_support.h"
#include "platform/crt.h"
#include "runtime/freestanding.h"

namespace pixelconv {
namespace {

// At least one colour, so that an empty row is not taken for exhausted memory.
Color* AddRow(ScratchRows<2>& scratch, UINT count) { return scratch.Add(runtime::Max(count, 1u)); }

void ClearColors(Color* colors, UINT count) { memset(colors, 0, size_t{count} * sizeof(Color)); }

bool RowsFailed(const RowCodec& source, const RowCodec& dest)
{
    return FAILED(source.rowFailure) || FAILED(dest.rowFailure);
}

// The 16.16 steps hold sizes below 65536 on every axis.
constexpr UINT kPointSizeLimit = 65536;

bool FitsPointSteps(const RowCodec& codec)
{
    return codec.width < kPointSizeLimit && codec.height < kPointSizeLimit && codec.depth < kPointSizeLimit;
}

}  // namespace

HRESULT ResampleNone(PixelConverter& converter)
{
    if (FilterKindOf(converter.flags) != ConversionFlags::FilterNone) return kStrategyDeclines;
    RowCodec& source = *converter.sourceCodec;
    RowCodec& dest = *converter.destCodec;
    const UINT wide = runtime::Max(source.width, dest.width);
    // An empty source has no row to read: the whole destination is fill.
    const UINT rows = IsEmpty(source) ? 0 : runtime::Min(source.height, dest.height);
    const UINT slices = IsEmpty(source) ? 0 : runtime::Min(source.depth, dest.depth);
    ScratchRows<2> scratch;
    Color* copied = AddRow(scratch, wide);
    Color* zeros = AddRow(scratch, dest.width);
    if (!scratch.Complete()) return E_OUTOFMEMORY;
    if (source.srgb && dest.srgb) source.srgb = dest.srgb = false;
    // The encoder may change the row it is given (error diffusion adds the errors from above into
    // it), so the padding and the fill rows are zeroed again before every encode.
    for (UINT z = 0; z < dest.depth && !RowsFailed(source, dest); ++z)
        for (UINT y = 0; y < dest.height && !RowsFailed(source, dest); ++y) {
            if (z < slices && y < rows) {
                if (wide > source.width) ClearColors(copied + source.width, wide - source.width);
                source.DecodeRow(y, z, copied);
                if (FAILED(source.rowFailure)) break;
                dest.EncodeRow(y, z, copied);
            } else {
                ClearColors(zeros, dest.width);
                dest.EncodeRow(y, z, zeros);
            }
        }
    return RowsResult(source, dest);
}

HRESULT ResamplePoint(PixelConverter& converter)
{
    if (FilterKindOf(converter.flags) != ConversionFlags::FilterPoint) return kStrategyDeclines;
    RowCodec& source = *converter.sourceCodec;
    RowCodec& dest = *converter.destCodec;
    if (IsEmpty(dest)) return S_OK;
    if (IsEmpty(source)) return kStrategyDeclines;
    if (!FitsPointSteps(source) || !FitsPointSteps(dest)) return D3DERR_INVALIDCALL;
    ScratchRows<2> scratch;
    Color* sampled = scratch.Add(source.width);
    Color* out = scratch.Add(dest.width);
    if (!scratch.Complete()) return E_OUTOFMEMORY;
    if (source.srgb && dest.srgb) source.srgb = dest.srgb = false;
    // No half-pixel offset: sample i of the destination is source sample (i × step) >> 16, always
    // below the source size since the sizes are below 65536.
    const UINT stepX = (source.width << 16) / dest.width;
    const UINT stepY = (source.height << 16) / dest.height;
    const UINT stepZ = (source.depth << 16) / dest.depth;
    UINT fz = 0;
    for (UINT z = 0; z < dest.depth && !RowsFailed(source, dest); ++z, fz += stepZ) {
        // A source row is decoded again only when the row number changes.
        bool cached = false;
        UINT cachedRow = 0, fy = 0;
        for (UINT y = 0; y < dest.height; ++y, fy += stepY) {
            if (!cached || (fy >> 16) != cachedRow) {
                source.DecodeRow(fy >> 16, fz >> 16, sampled);
                if (FAILED(source.rowFailure)) break;
                cached = true;
                cachedRow = fy >> 16;
            }
            UINT fx = 0;
            for (UINT x = 0; x < dest.width; ++x, fx += stepX) out[x] = sampled[fx >> 16];
            dest.EncodeRow(y, z, out);
            if (FAILED(dest.rowFailure)) break;
        }
    }
    return RowsResult(source, dest);
}

}  // namespace pixelconv
