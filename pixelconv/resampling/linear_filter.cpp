// The linear filter: the taps of an axis, and the strategies that blend the two source rows around
// each destination row (in two slices for volumes), keeping the rows they decoded last.
#include "pixelconv/resampling/linear_filter.h"

#include "pixelconv/driver/conversion_strategies.h"
#include "pixelconv/resampling/resampling_support.h"
#include "platform/memory.h"
#include "runtime/freestanding.h"

namespace pixelconv {
namespace {

using runtime::Single;

constexpr UINT kNoRow = 0xFFFFFFFF;       // a row buffer that holds no source row yet
constexpr UINT kLargestIndex = 0x7FFFFFFF;  // a tap's index is signed

// The rows at hand for one slice of the source: the upper and the lower row of the window and
// which source rows they hold.
struct RowWindow {
    Color* top;
    Color* bottom;
    UINT topRow = kNoRow;
    UINT bottomRow = kNoRow;
};

// One destination colour from its two rows: wT × (wL × T[l] + wR × T[r]) + wB × (wL × B[l] + wR × B[r]).
inline Lanes Blend(const Color* top, const Color* bottom, Lanes wT, Lanes wB, const LinearTap& across)
{
    const Lanes wL = Splat(across.lowerWeight), wR = Splat(across.upperWeight);
    const Lanes upper = wL * LoadColor(top[across.lower]) + wR * LoadColor(top[across.upper]);
    const Lanes lower = wL * LoadColor(bottom[across.lower]) + wR * LoadColor(bottom[across.upper]);
    return wT * upper + wB * lower;
}

// The source codec's first failure, which stops the rows: a row it could not decode is never
// blended or encoded.
inline bool Decode(RowCodec& source, UINT row, UINT slice, Color* out)
{
    source.DecodeRow(row, slice, out);
    return SUCCEEDED(source.rowFailure);
}

// Moves the windows of every slice in `windows` onto the rows of `down`: when the new top row is
// the old bottom row the buffers swap instead of decoding it again. False when a row cannot be
// decoded.
bool MoveWindows(RowCodec& source, const LinearTap& down, RowWindow* windows, const UINT* slices, UINT count)
{
    const UINT top = static_cast<UINT>(down.lower), bottom = static_cast<UINT>(down.upper);
    if (top != windows[0].topRow) {
        if (top == windows[0].bottomRow) {
            for (UINT i = 0; i < count; ++i) {
                Color* const held = windows[i].top;
                windows[i].top = windows[i].bottom;
                windows[i].bottom = held;
                windows[i].topRow = top;
                windows[i].bottomRow = kNoRow;
            }
        } else {
            for (UINT i = 0; i < count; ++i) {
                if (!Decode(source, top, slices[i], windows[i].top)) return false;
                windows[i].topRow = top;
            }
        }
    }
    if (bottom != windows[0].bottomRow) {
        for (UINT i = 0; i < count; ++i) {
            if (!Decode(source, bottom, slices[i], windows[i].bottom)) return false;
            windows[i].bottomRow = bottom;
        }
    }
    return true;
}

// Sizes the linear strategies refuse: tap tables beyond 32 bits of bytes, alone or together, and
// source axes longer than a signed index can name.
bool RefusesSizes(const RowCodec& source, const RowCodec& dest, bool volume)
{
    TableBytes tables;
    tables.Add(dest.width, sizeof(LinearTap));
    tables.Add(dest.height, sizeof(LinearTap));
    if (volume) tables.Add(dest.depth, sizeof(LinearTap));
    return !tables.Fits() || source.width > kLargestIndex || source.height > kLargestIndex ||
           (volume && source.depth > kLargestIndex);
}

// What both strategies allocate: the taps of every axis in one table, the destination row and
// `sourceRows` source rows, in that order up to the first that cannot be had; the destructor frees
// what was had.
struct LinearBuffers {
    LinearBuffers(const RowCodec& source, const RowCodec& dest, UINT axes, UINT sourceRows)
    {
        // RefusesSizes has kept the sum of the tap counts below 2^28.
        const UINT taps = dest.width + dest.height + (axes == 3 ? dest.depth : 0);
        across = static_cast<LinearTap*>(AllocateMemory(size_t{taps} * sizeof(LinearTap)));
        if (across == nullptr) return;
        out = colors.Add(dest.width);
        for (UINT i = 0; i < sourceRows; ++i) rows[i] = colors.Add(source.width);
    }
    ~LinearBuffers() { FreeMemory(across); }
    LinearBuffers(const LinearBuffers&) = delete;
    LinearBuffers& operator=(const LinearBuffers&) = delete;

    bool Complete() const { return across != nullptr && colors.Complete(); }

    LinearTap* across = nullptr;  // widths, then heights, then depths
    ScratchRows<5> colors;
    Color* out = nullptr;
    Color* rows[4] = {};
};

}  // namespace

void BuildLinearTaps(UINT s, UINT d, bool wrap, LinearTap* taps)
{
    runtime::FloatEnvironmentGuard environment;
    const Single scale(static_cast<double>(s) / static_cast<double>(d));
    const double last = static_cast<double>(s) - 1;
    for (UINT i = 0; i < d; ++i) {
        // The centre's source position plus 1: upper is the sample at or right of it.
        const Single c = (Single(static_cast<double>(i)) + Single(0.5f)) * scale + Single(0.5f);
        const double upper = runtime::TruncateTowardZero(static_cast<double>(c.value));
        const Single lowerWeight = Single(upper + 1) - c;
        double low = upper - 1, high = upper;
        if (low < 0) low = wrap ? last : 0;
        if (high > last) high = wrap ? 0 : last;
        // Only rounding far beyond float's exact integers puts the centre past the last sample.
        if (low > last) low = last;
        taps[i] = {static_cast<INT>(low), lowerWeight.value, static_cast<INT>(high), (Single(1.0f) - lowerWeight).value};
    }
}

HRESULT ResampleLinear2D(PixelConverter& converter)
{
    RowCodec& source = *converter.sourceCodec;
    RowCodec& dest = *converter.destCodec;
    if (FilterKindOf(converter.flags) != ConversionFlags::FilterLinear || source.depth != 1 || dest.depth != 1)
        return kStrategyDeclines;
    if (IsEmpty(dest)) return S_OK;
    if (IsEmpty(source)) return kStrategyDeclines;
    if (RefusesSizes(source, dest, false)) return D3DERR_INVALIDCALL;

    runtime::FloatEnvironmentGuard environment;
    LinearBuffers buffers(source, dest, 2, 2);
    if (!buffers.Complete()) return E_OUTOFMEMORY;
    LinearTap* const across = buffers.across;
    LinearTap* const down = across + dest.width;
    BuildLinearTaps(source.width, dest.width, Wraps(converter.flags, ConversionFlags::MirrorU), across);
    BuildLinearTaps(source.height, dest.height, Wraps(converter.flags, ConversionFlags::MirrorV), down);

    RowWindow window{buffers.rows[0], buffers.rows[1]};
    const UINT slice = 0;
    for (UINT y = 0; y < dest.height; ++y) {
        if (!MoveWindows(source, down[y], &window, &slice, 1)) break;
        const Lanes wT = Splat(down[y].lowerWeight), wB = Splat(down[y].upperWeight);
        for (UINT x = 0; x < dest.width; ++x) StoreColor(buffers.out[x], Blend(window.top, window.bottom, wT, wB, across[x]));
        dest.EncodeRow(y, 0, buffers.out);
        if (FAILED(dest.rowFailure)) break;
    }
    return RowsResult(source, dest);
}

HRESULT ResampleLinear3D(PixelConverter& converter)
{
    RowCodec& source = *converter.sourceCodec;
    RowCodec& dest = *converter.destCodec;
    if (FilterKindOf(converter.flags) != ConversionFlags::FilterLinear) return kStrategyDeclines;
    if (IsEmpty(dest)) return S_OK;
    if (IsEmpty(source)) return kStrategyDeclines;
    if (RefusesSizes(source, dest, true)) return D3DERR_INVALIDCALL;

    runtime::FloatEnvironmentGuard environment;
    LinearBuffers buffers(source, dest, 3, 4);
    if (!buffers.Complete()) return E_OUTOFMEMORY;
    LinearTap* const across = buffers.across;
    LinearTap* const down = across + dest.width;
    LinearTap* const deep = down + dest.height;
    BuildLinearTaps(source.width, dest.width, Wraps(converter.flags, ConversionFlags::MirrorU), across);
    BuildLinearTaps(source.height, dest.height, Wraps(converter.flags, ConversionFlags::MirrorV), down);
    BuildLinearTaps(source.depth, dest.depth, Wraps(converter.flags, ConversionFlags::MirrorW), deep);

    for (UINT z = 0; z < dest.depth; ++z) {
        // The window starts empty in every destination slice: its two slices are other ones.
        RowWindow windows[2] = {{buffers.rows[0], buffers.rows[1]}, {buffers.rows[2], buffers.rows[3]}};
        const UINT slices[2] = {static_cast<UINT>(deep[z].lower), static_cast<UINT>(deep[z].upper)};
        const Lanes wNear = Splat(deep[z].lowerWeight), wFar = Splat(deep[z].upperWeight);
        for (UINT y = 0; y < dest.height; ++y) {
            if (!MoveWindows(source, down[y], windows, slices, 2)) return RowsResult(source, dest);
            const Lanes wT = Splat(down[y].lowerWeight), wB = Splat(down[y].upperWeight);
            for (UINT x = 0; x < dest.width; ++x) {
                const Lanes nearColor = Blend(windows[0].top, windows[0].bottom, wT, wB, across[x]);
                const Lanes farColor = Blend(windows[1].top, windows[1].bottom, wT, wB, across[x]);
                StoreColor(buffers.out[x], wNear * nearColor + wFar * farColor);
            }
            dest.EncodeRow(y, z, buffers.out);
            if (FAILED(dest.rowFailure)) return dest.rowFailure;
        }
    }
    return RowsResult(source, dest);
}

}  // namespace pixelconv
