// The 2:1 box reductions, of images and of volumes: exact halvings on every axis, averaged in colour,
// or for images of the packed formats without dithering or gamma, in integers on the stored pixels.
#include "pixelconv/driver/conversion_strategies.h"
#include "pixelconv/lanes/float_lanes.h"
#include "pixelconv/resampling/halve_packed.h"
#include "pixelconv/resampling/resampling_support.h"
#include "runtime/float_environment.h"

namespace pixelconv {
namespace {

// An exact halving, rounded down, or a single sample on both sides.
bool Halves(UINT sourceSize, UINT destSize) { return destSize == sourceSize / 2 || (sourceSize == 1 && destSize == 1); }

// Drops the source's last column and last row when there is an odd one beyond the first; the later
// strategies see the trimmed source too.
void TrimToPairs(RowCodec& source)
{
    if (source.width > 1 && source.width % 2 != 0) {
        --source.width;
        source.rowBytes -= source.bytesPerPixel;
    }
    if (source.height > 1 && source.height % 2 != 0) --source.height;
}

// The colour at `to` becomes (a + b + c + d) × scale, summed in that order.
inline void SumScaled(Color& to, const Color& a, const Color& b, const Color& c, const Color& d, float scale)
{
    StoreLanes(to.channel, (LoadLanes(a.channel) + LoadLanes(b.channel) + LoadLanes(c.channel) + LoadLanes(d.channel)) *
                               Splat(scale));
}

// Eight colours summed in order and scaled, as SumScaled.
inline void SumScaled(Color& to, const Color (&terms)[8], float scale)
{
    Lanes sum = LoadLanes(terms[0].channel);
    for (UINT t = 1; t < 8; ++t) sum += LoadLanes(terms[t].channel);
    StoreLanes(to.channel, sum * Splat(scale));
}

// The integer reduction, when nothing but the stored pixels counts: no dithering, no gamma, the same
// format on both sides, and a pair of pixels on each axis. A colour key of the source is not applied.
HalvePackedRoutine IntegerRoutine(const PixelConverter& converter)
{
    const RowCodec& source = *converter.sourceCodec;
    const RowCodec& dest = *converter.destCodec;
    if ((converter.flags & ConversionFlags::Dither) != 0 || source.format != dest.format) return nullptr;
    if (source.width < 2 || source.height < 2 || source.srgb || dest.srgb) return nullptr;
    if (!source.pixelAddressable || !dest.pixelAddressable) return nullptr;
    return LookupHalvePacked(source.format);
}

// BoxHalve2D's colour path: each destination row from source rows 2y and 2y + 1 (the same row for a
// source one row high).
HRESULT HalveImageInColour(RowCodec& source, RowCodec& dest)
{
    const bool oneRow = source.height == 1;
    ScratchRows<3> scratch;
    Color* out = scratch.Add(dest.width);
    Color* top = scratch.Add(source.width);
    Color* bottom = oneRow ? top : scratch.Add(source.width);
    if (!scratch.Complete()) return E_OUTOFMEMORY;
    const runtime::FloatEnvironmentGuard environment;
    for (UINT y = 0; y < dest.height; ++y) {
        source.DecodeRow(oneRow ? 0 : 2 * y, 0, top);
        if (!oneRow && SUCCEEDED(source.rowFailure)) source.DecodeRow(2 * y + 1, 0, bottom);
        if (FAILED(source.rowFailure)) break;
        for (UINT x = 0; x < dest.width; ++x) {
            const UINT l = 2 * x, r = source.width == 1 ? l : l + 1;
            SumScaled(out[x], top[r], top[l], bottom[l], bottom[r], 0.25f);
        }
        dest.EncodeRow(y, 0, out);
        if (FAILED(dest.rowFailure)) break;
    }
    return RowsResult(source, dest);
}

}  // namespace

HRESULT BoxHalve2D(PixelConverter& converter)
{
    if (FilterKindOf(converter.flags) != ConversionFlags::FilterBox) return kStrategyDeclines;
    RowCodec& source = *converter.sourceCodec;
    RowCodec& dest = *converter.destCodec;
    if (!Halves(source.width, dest.width) || !Halves(source.height, dest.height)) return kStrategyDeclines;
    if (source.depth != 1 || dest.depth != 1) return kStrategyDeclines;
    // A halving of a non-empty destination has a non-empty source.
    if (IsEmpty(dest)) return S_OK;
    TrimToPairs(source);
    if (const HalvePackedRoutine routine = IntegerRoutine(converter))
        return routine(dest.data, source.data, source.width, source.height, source.rowPitch, dest.rowPitch);
    return HalveImageInColour(source, dest);
}

HRESULT BoxHalve3D(PixelConverter& converter)
{
    if (FilterKindOf(converter.flags) != ConversionFlags::FilterBox) return kStrategyDeclines;
    RowCodec& source = *converter.sourceCodec;
    RowCodec& dest = *converter.destCodec;
    if (!Halves(source.width, dest.width) || !Halves(source.height, dest.height)) return kStrategyDeclines;
    if (dest.depth != source.depth / 2) return kStrategyDeclines;
    if (IsEmpty(dest)) return S_OK;
    TrimToPairs(source);
    if (source.depth % 2 != 0) --source.depth;
    // Rows of the near and far slices: (2y, near), (2y, far), (2y + 1, near), (2y + 1, far); a source
    // one row high uses its first two for all four.
    const bool oneRow = source.height == 1;
    const UINT rowCount = oneRow ? 2 : 4;
    ScratchRows<5> scratch;
    Color* out = scratch.Add(dest.width);
    Color* rows[4] = {};
    for (UINT i = 0; i < rowCount; ++i) rows[i] = scratch.Add(source.width);
    if (!scratch.Complete()) return E_OUTOFMEMORY;
    Color* const p = rows[0];
    Color* const q = rows[1];
    Color* const r = oneRow ? p : rows[2];
    Color* const s = oneRow ? q : rows[3];
    const runtime::FloatEnvironmentGuard environment;
    for (UINT z = 0; z < dest.depth && SUCCEEDED(source.rowFailure) && SUCCEEDED(dest.rowFailure); ++z)
        for (UINT y = 0; y < dest.height; ++y) {
            const UINT upper = oneRow ? 0 : 2 * y;
            source.DecodeRow(upper, 2 * z, p);
            if (SUCCEEDED(source.rowFailure)) source.DecodeRow(upper, 2 * z + 1, q);
            if (!oneRow && SUCCEEDED(source.rowFailure)) source.DecodeRow(upper + 1, 2 * z, r);
            if (!oneRow && SUCCEEDED(source.rowFailure)) source.DecodeRow(upper + 1, 2 * z + 1, s);
            if (FAILED(source.rowFailure)) break;
            for (UINT x = 0; x < dest.width; ++x) {
                const UINT left = 2 * x, right = source.width == 1 ? left : left + 1;
                const Color terms[8] = {p[left], p[right], q[left], q[right], r[left], r[right], s[left], s[right]};
                SumScaled(out[x], terms, 0.125f);
            }
            dest.EncodeRow(y, z, out);
            if (FAILED(dest.rowFailure)) break;
        }
    return RowsResult(source, dest);
}

}  // namespace pixelconv
