// The triangle filter: the tent taps of an axis, and the strategies that read every source row
// once and scatter it into the destination rows (or slices) it reaches, keeping only those still
// being summed and reusing the accumulators of finished ones.
#include "pixelconv/resampling/triangle_filter.h"

#include <stdint.h>

#include "pixelconv/driver/conversion_strategies.h"
#include "pixelconv/resampling/resampling_support.h"
#include "platform/crt.h"
#include "platform/memory.h"
#include "runtime/freestanding.h"

namespace pixelconv {
namespace {

using runtime::Single;

constexpr float kDroppedWeight = 0.00001f;  // shares at or below this are left out
constexpr UINT kLargestAxis = 0x3FFFFFFF;    // k runs to about 1.5 d in a signed integer
// Bytes of one destination row's (or slice's) record as the 32-bit build lays it out, so that every
// build refuses the same sizes.
constexpr UINT kUnitBytes = 8;

// Walks the tents of an axis in source order, handing each share to emit(j, dest, weight) as the
// tent produces it. False only if a destination index fell outside the axis, which the bounds of
// the tents rule out; the caller then makes nothing of the table.
template <class Emit>
bool WalkTents(UINT s, UINT d, bool wrap, Emit&& emit)
{
    runtime::FloatEnvironmentGuard environment;
    const Single ratio(static_cast<double>(d) / static_cast<double>(s));
    const Single half = Single(0.5f) / ratio;
    const Single destEdge(static_cast<double>(d));
    const double sourceEdge = s;
    const INT destCount = static_cast<INT>(d);
    UINT target = 0;
    Single sum(0.0f);
    for (UINT j = 0; j < s; ++j) {
        for (UINT h = 0; h < 2; ++h) {
            // The half covers the source interval [e, e + 1]; a and b are its ends in destination units.
            const Single e = Single(static_cast<double>(j + h)) - Single(0.5f);
            Single a = e * ratio;
            Single b = a + ratio;
            if (!wrap) {
                if (a < Single(0.0f)) a = 0.0f;
                if (b > destEdge) b = destEdge;
            }
            for (INT k = static_cast<INT>(floor(a.value)); static_cast<double>(k) < static_cast<double>(b.value); ++k) {
                const INT wrapped = k < 0 ? k + destCount : (k >= destCount ? k - destCount : k);
                if (wrapped < 0 || wrapped >= destCount) return false;
                const UINT u = static_cast<UINT>(wrapped);
                if (u != target) {
                    if (sum > Single(kDroppedWeight)) emit(j, target, sum.value);
                    sum = 0.0f;
                    target = u;
                }
                const Single cell(static_cast<double>(k)), next(static_cast<double>(k) + 1);
                const Single lo = cell > a ? cell : a;
                const Single hi = next < b ? next : b;
                // The tent's height at the overlap's middle; a clamped edge's outer half counts whole.
                Single height;
                if (!wrap && e < Single(0.0f))
                    height = 1.0f;
                else if (!wrap && static_cast<double>((e + Single(1.0f)).value) >= sourceEdge)
                    height = 0.0f;
                else
                    height = (lo + hi) * half - e;
                if (h == 1) height = Single(1.0f) - height;
                sum += (hi - lo) * height;
            }
        }
        if (sum > Single(kDroppedWeight)) emit(j, target, sum.value);
        sum = 0.0f;
    }
    return true;
}

// Offsets of `count` + 1 entries, padded to the 8-byte alignment of what follows them.
UINT OffsetBytes(UINT count) { return ((count + 1) * 4 + 7) & ~7u; }

// The width axis seen from the destination side: destination column c takes
// colors[sources[i]] × weights[i] for i from first[c] up to first[c + 1], in source order, which is
// the order in which the source-side table adds them to c. One allocation, at first.
struct Gather {
    UINT destCount = 0;
    UINT entryCount = 0;
    UINT* first = nullptr;
    UINT* sources = nullptr;
    float* weights = nullptr;
};

UINT GatherBytes(const Gather& gather) { return OffsetBytes(gather.destCount) + gather.entryCount * 8; }

// Makes the planned table: counts per column, offsets, then the entries in source order.
HRESULT BuildGather(UINT s, bool wrap, Gather& gather)
{
    void* memory = AllocateMemory(GatherBytes(gather));
    if (memory == nullptr) return E_OUTOFMEMORY;
    gather.first = static_cast<UINT*>(memory);
    gather.sources = reinterpret_cast<UINT*>(static_cast<BYTE*>(memory) + OffsetBytes(gather.destCount));
    gather.weights = reinterpret_cast<float*>(gather.sources + gather.entryCount);
    UINT* const first = gather.first;
    const UINT d = gather.destCount, entries = gather.entryCount;
    memset(first, 0, size_t{d + 1} * sizeof(UINT));
    UINT counted = 0;
    bool inBounds = WalkTents(s, d, wrap, [&](UINT, UINT u, float) {
        ++first[u + 1];
        ++counted;
    });
    inBounds = inBounds && counted == entries;
    if (inBounds) {
        for (UINT c = 0; c < d; ++c) first[c + 1] += first[c];
        // first[c] serves as c's cursor, then moves back by one column.
        inBounds = WalkTents(s, d, wrap, [&](UINT j, UINT u, float weight) {
            gather.sources[first[u]] = j;
            gather.weights[first[u]] = weight;
            ++first[u];
        });
        for (UINT c = d; c > 0; --c) first[c] = first[c - 1];
        first[0] = 0;
    }
    if (!inBounds) {
        FreeMemory(memory);
        gather.first = nullptr;
        return E_FAIL;
    }
    return S_OK;
}

// What the strategies allocate besides their taps: one record per destination row (2-D) or slice
// (3-D) with its accumulator and the count of source rows or slices still to come, the free list of
// finished accumulators, the products of one spread and the source row. The destructor frees all.
struct PendingUnit {
    Color* accumulator;
    UINT pending;
};

class Accumulators {
public:
    Accumulators(UINT colorsEach) : colorsEach_(colorsEach) {}
    ~Accumulators()
    {
        if (units_ != nullptr)
            for (UINT i = 0; i < unitCount_; ++i) FreeMemory(units_[i].accumulator);
        while (free_ != nullptr) {
            Color* const next = NextFree(free_);
            FreeMemory(free_);
            free_ = next;
        }
        FreeMemory(units_);
    }
    Accumulators(const Accumulators&) = delete;
    Accumulators& operator=(const Accumulators&) = delete;

    // Counts, over every source sample's list, the shares each unit receives.
    bool MakeUnits(const TriangleTaps& taps)
    {
        unitCount_ = taps.destCount;
        units_ = static_cast<PendingUnit*>(AllocateMemory(size_t{unitCount_} * sizeof(PendingUnit)));
        if (units_ == nullptr) return false;
        memset(units_, 0, size_t{unitCount_} * sizeof(PendingUnit));
        for (UINT i = 0; i < taps.entryCount; ++i) ++units_[taps.entries[i].dest].pending;
        return true;
    }

    // Gives `unit` a zeroed accumulator unless it has one: a finished one first, else a new one.
    bool Ready(UINT unit)
    {
        PendingUnit& record = units_[unit];
        if (record.accumulator != nullptr) return true;
        Color* colors = free_;
        if (colors != nullptr)
            free_ = NextFree(colors);
        else
            colors = AllocateColors(colorsEach_);
        if (colors == nullptr) return false;
        memset(colors, 0, size_t{colorsEach_} * sizeof(Color));
        record.accumulator = colors;
        return true;
    }

    Color* Of(UINT unit) const { return units_[unit].accumulator; }

    // One share of `unit` has arrived; true when it was the last.
    bool Arrived(UINT unit) { return --units_[unit].pending == 0; }

    // Puts the finished unit's accumulator on the free list.
    void Retire(UINT unit)
    {
        Color* const colors = units_[unit].accumulator;
        runtime::StoreUnaligned(colors, free_);
        free_ = colors;
        units_[unit].accumulator = nullptr;
    }

private:
    static Color* NextFree(Color* colors) { return runtime::LoadUnaligned<Color*>(colors); }

    UINT colorsEach_;
    UINT unitCount_ = 0;
    PendingUnit* units_ = nullptr;
    Color* free_ = nullptr;  // threaded through the first bytes of each free accumulator
};

// The bounds of a numeric kind's values: a value v stays when low ≤ v < high, becomes low below
// and high otherwise, NaN included. False for the float kind, which has none.
bool KindBounds(NumericKind kind, float (&low)[4], float (&high)[4])
{
    const float unit[4] = {0, 0, 0, 0}, signedLow[4] = {-1, -1, -1, 0}, fullyLow[4] = {-1, -1, -1, -1};
    const float* lows;
    switch (kind) {
    case KindUnsigned: lows = unit; break;
    case KindSigned: lows = signedLow; break;
    case KindFullySigned: lows = fullyLow; break;
    default: return false;
    }
    for (UINT i = 0; i < 4; ++i) {
        low[i] = lows[i];
        high[i] = 1;
    }
    return true;
}

void ClampRow(Color* row, UINT count, NumericKind kind)
{
    float low[4], high[4];
    if (!KindBounds(kind, low, high)) return;
    // max(low, min(v, high)) is the rule, signed zeros included: Min gives its second operand for a
    // NaN, Max its second for equal values.
    const Lanes lows = LoadLanes(low), highs = LoadLanes(high);
    for (UINT x = 0; x < count; ++x) StoreColor(row[x], Max(lows, Min(LoadColor(row[x]), highs)));
}

// products[i] = (weights[i] × wz) × wy, or weights[i] × wy without a depth weight: the weight of
// gather entry i for one destination row.
void MakeProducts(const Gather& gather, const float* wz, float wy, float* products)
{
    const UINT count = gather.entryCount;
    const float* const weights = gather.weights;
    UINT i = 0;
    const Lanes y = Splat(wy), z = Splat(wz != nullptr ? *wz : 1.0f);
    if (wz != nullptr)
        for (; i + 4 <= count; i += 4) StoreLanes(products + i, LoadLanes(weights + i) * z * y);
    else
        for (; i + 4 <= count; i += 4) StoreLanes(products + i, LoadLanes(weights + i) * y);
    for (; i < count; ++i) {
        Single w = weights[i];
        if (wz != nullptr) w = w * Single(*wz);
        products[i] = (w * Single(wy)).value;
    }
}

// accumulator[c] += source[x] × product, over c's gather entries in order: the unit's only share
// from this source row.
void SpreadRow(Color* accumulator, const Color* source, const Gather& gather, const float* products)
{
    const UINT* const first = gather.first;
    const UINT* const sources = gather.sources;
    for (UINT c = 0; c < gather.destCount; ++c) {
        Lanes sum = LoadColor(accumulator[c]);
        for (UINT i = first[c]; i < first[c + 1]; ++i) sum = sum + LoadColor(source[sources[i]]) * Splat(products[i]);
        StoreColor(accumulator[c], sum);
    }
}

// The literal order for a unit that a depth or height list names more than once: for each source
// column, every depth share of the slice, every height share of the row, every width share of the
// column. The shares of one list towards `zUnit` (or all of a 2-D list, zList null) and towards
// `yRow` are picked out as they come.
void SpreadRowRepeated(Color* accumulator, const Color* source, const Gather& gather, const TriangleTap* zBegin,
                       const TriangleTap* zEnd, UINT zUnit, const TriangleTap* yBegin, const TriangleTap* yEnd, UINT yRow)
{
    const UINT* const first = gather.first;
    for (UINT c = 0; c < gather.destCount; ++c) {
        Lanes sum = LoadColor(accumulator[c]);
        for (UINT i = first[c]; i < first[c + 1];) {
            UINT run = i + 1;
            while (run < first[c + 1] && gather.sources[run] == gather.sources[i]) ++run;
            const Lanes color = LoadColor(source[gather.sources[i]]);
            const UINT depthShares = zBegin != nullptr ? static_cast<UINT>(zEnd - zBegin) : 1;
            for (UINT zi = 0; zi < depthShares; ++zi) {
                const TriangleTap* const z = zBegin != nullptr ? zBegin + zi : nullptr;
                if (z != nullptr && z->dest != zUnit) continue;
                for (const TriangleTap* y = yBegin; y < yEnd; ++y) {
                    if (y->dest != yRow) continue;
                    for (UINT t = i; t < run; ++t) {
                        Single w = gather.weights[t];
                        if (z != nullptr) w = w * Single(z->weight);
                        sum = sum + color * Splat((w * Single(y->weight)).value);
                    }
                }
            }
            i = run;
        }
        StoreColor(accumulator[c], sum);
    }
}

// Whether no destination index appears twice in the list; lists are a few entries long.
bool DistinctTargets(const TriangleTap* begin, const TriangleTap* end)
{
    for (const TriangleTap* a = begin; a < end; ++a)
        for (const TriangleTap* b = begin; b < a; ++b)
            if (a->dest == b->dest) return false;
    return true;
}

// Whether an earlier entry of the list has the same destination index.
bool SeenBefore(const TriangleTap* begin, const TriangleTap* entry)
{
    for (const TriangleTap* b = begin; b < entry; ++b)
        if (b->dest == entry->dest) return true;
    return false;
}

// Everything a triangle strategy holds: its tables, accumulators, products and source row, freed
// together on every path.
struct TriangleBuffers {
    explicit TriangleBuffers(UINT colorsEach) : accumulators(colorsEach) {}
    ~TriangleBuffers()
    {
        FreeMemory(across.first);
        FreeTriangleTaps(down);
        FreeTriangleTaps(deep);
        FreeMemory(products);
    }
    TriangleBuffers(const TriangleBuffers&) = delete;
    TriangleBuffers& operator=(const TriangleBuffers&) = delete;

    Gather across;
    TriangleTaps down;
    TriangleTaps deep;
    Accumulators accumulators;
    float* products = nullptr;
    ScratchRows<1> scratch;
    Color* row = nullptr;
};

// Plans the tables of the width and height axes (and depth, for `volume`) and adds them, the
// products and the source row to `tables`. False when a table cannot be planned in 32 bits.
// Beyond this reduction on an axis, every share of some destination sample may fall below the
// 0.00001 the taps keep, and that sample would be left unwritten. The shares of one sample sum to 1
// over about 2 × s / d source halves, so its largest is at least 1 / (2 × s / d + 4): above the
// threshold up to here.
constexpr uint64_t kLargestReduction = 40000;

bool WeighableRatio(UINT sourceCount, UINT destCount)
{
    return uint64_t{sourceCount} <= uint64_t{destCount} * kLargestReduction;
}

// False for sizes the filter refuses: tables beyond 32 bits, or a reduction it cannot weigh.
bool PlanTables(const PixelConverter& converter, bool volume, TriangleBuffers& buffers, TableBytes& tables)
{
    const RowCodec& source = *converter.sourceCodec;
    const RowCodec& dest = *converter.destCodec;
    if (!WeighableRatio(source.width, dest.width) || !WeighableRatio(source.height, dest.height) ||
        (volume && !WeighableRatio(source.depth, dest.depth)))
        return false;
    TriangleTaps across;
    if (!PlanTriangleTaps(source.width, dest.width, Wraps(converter.flags, ConversionFlags::MirrorU), across) ||
        !PlanTriangleTaps(source.height, dest.height, Wraps(converter.flags, ConversionFlags::MirrorV), buffers.down))
        return false;
    if (volume && !PlanTriangleTaps(source.depth, dest.depth, Wraps(converter.flags, ConversionFlags::MirrorW), buffers.deep))
        return false;
    buffers.across.destCount = dest.width;
    buffers.across.entryCount = across.entryCount;
    tables.Add(dest.width, 4);
    tables.Add(3, 4);  // the last offset and its padding
    tables.Add(across.entryCount, 8);
    tables.Add(TriangleTapsBytes(buffers.down), 1);
    if (volume) tables.Add(TriangleTapsBytes(buffers.deep), 1);
    tables.Add(across.entryCount, sizeof(float));  // products
    return true;
}

// The tables, the products and the source row, in that order; E_OUTOFMEMORY when one cannot be had.
HRESULT MakeTables(const PixelConverter& converter, bool volume, TriangleBuffers& buffers)
{
    const RowCodec& source = *converter.sourceCodec;
    HRESULT made = BuildGather(source.width, Wraps(converter.flags, ConversionFlags::MirrorU), buffers.across);
    if (SUCCEEDED(made)) made = BuildTriangleTaps(buffers.down);
    if (SUCCEEDED(made) && volume) made = BuildTriangleTaps(buffers.deep);
    if (FAILED(made)) return made;
    if (!buffers.accumulators.MakeUnits(volume ? buffers.deep : buffers.down)) return E_OUTOFMEMORY;
    buffers.products = static_cast<float*>(AllocateMemory(size_t{runtime::Max(buffers.across.entryCount, 1u)} * sizeof(float)));
    if (buffers.products == nullptr) return E_OUTOFMEMORY;
    buffers.row = buffers.scratch.Add(source.width);
    return buffers.row != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Spreads one decoded source row into the accumulator rows of its height list, inside the unit of
// `zUnit`'s shares when there is a depth list (zBegin non-null), else into the rows' own units.
void SpreadSourceRow(TriangleBuffers& buffers, const Color* row, const TriangleTap* zBegin, const TriangleTap* zEnd,
                     UINT rowColors, UINT j)
{
    const TriangleTap *const yBegin = buffers.down.begin(j), *const yEnd = buffers.down.end(j);
    const bool distinctRows = DistinctTargets(yBegin, yEnd);
    if (zBegin == nullptr) {
        for (const TriangleTap* y = yBegin; y < yEnd; ++y) {
            Color* const accumulator = buffers.accumulators.Of(y->dest);
            if (distinctRows) {
                MakeProducts(buffers.across, nullptr, y->weight, buffers.products);
                SpreadRow(accumulator, row, buffers.across, buffers.products);
            } else if (!SeenBefore(yBegin, y)) {
                SpreadRowRepeated(accumulator, row, buffers.across, nullptr, nullptr, 0, yBegin, yEnd, y->dest);
            }
        }
        return;
    }
    const bool distinct = distinctRows && DistinctTargets(zBegin, zEnd);
    for (const TriangleTap* z = zBegin; z < zEnd; ++z) {
        if (!distinct && SeenBefore(zBegin, z)) continue;
        Color* const slice = buffers.accumulators.Of(z->dest);
        for (const TriangleTap* y = yBegin; y < yEnd; ++y) {
            Color* const accumulator = slice + size_t{y->dest} * rowColors;
            if (distinct) {
                MakeProducts(buffers.across, &z->weight, y->weight, buffers.products);
                SpreadRow(accumulator, row, buffers.across, buffers.products);
            } else if (!SeenBefore(yBegin, y)) {
                SpreadRowRepeated(accumulator, row, buffers.across, zBegin, zEnd, z->dest, yBegin, yEnd, y->dest);
            }
        }
    }
}

}  // namespace

bool PlanTriangleTaps(UINT s, UINT d, bool wrap, TriangleTaps& taps)
{
    taps = TriangleTaps{};
    if (s == 0 || d == 0 || s > kLargestAxis || d > kLargestAxis) return false;
    uint64_t count = 0;
    if (!WalkTents(s, d, wrap, [&count](UINT, UINT, float) { ++count; })) return false;
    TableBytes bytes;
    bytes.Add(s, 4);
    bytes.Add(2, 4);  // the last offset and the padding
    if (count > 0xFFFFFFFF) bytes.Overflow();
    bytes.Add(static_cast<UINT>(count), sizeof(TriangleTap));
    if (!bytes.Fits()) return false;
    taps.sourceCount = s;
    taps.destCount = d;
    taps.wrap = wrap;
    taps.entryCount = static_cast<UINT>(count);
    return true;
}

UINT TriangleTapsBytes(const TriangleTaps& taps) { return OffsetBytes(taps.sourceCount) + taps.entryCount * 8; }

HRESULT BuildTriangleTaps(TriangleTaps& taps)
{
    void* memory = AllocateMemory(TriangleTapsBytes(taps));
    if (memory == nullptr) return E_OUTOFMEMORY;
    taps.first = static_cast<UINT*>(memory);
    taps.entries = reinterpret_cast<TriangleTap*>(static_cast<BYTE*>(memory) + OffsetBytes(taps.sourceCount));
    UINT filled = 0, next = 0;
    bool fits = true;
    const bool inBounds = WalkTents(taps.sourceCount, taps.destCount, taps.wrap, [&](UINT j, UINT u, float weight) {
        for (; next <= j; ++next) taps.first[next] = filled;
        if (filled == taps.entryCount) {
            fits = false;
            return;
        }
        taps.entries[filled++] = {u, weight};
    });
    for (; next <= taps.sourceCount; ++next) taps.first[next] = filled;
    if (!inBounds || !fits || filled != taps.entryCount) {
        FreeTriangleTaps(taps);
        return E_FAIL;
    }
    return S_OK;
}

void FreeTriangleTaps(TriangleTaps& taps)
{
    FreeMemory(taps.first);
    taps.first = nullptr;
    taps.entries = nullptr;
}

HRESULT ResampleTriangle2D(PixelConverter& converter)
{
    RowCodec& source = *converter.sourceCodec;
    RowCodec& dest = *converter.destCodec;
    if (source.depth != 1 || dest.depth != 1) return kStrategyDeclines;
    if (IsEmpty(dest)) return S_OK;
    // No table for an empty source: nothing to read.
    if (IsEmpty(source)) return kStrategyDeclines;
    // The accumulators and the row records first: they bound the axes before their taps are walked.
    TableBytes tables;
    tables.Add(dest.width, sizeof(Color));
    tables.Add(source.width, sizeof(Color));
    tables.Add(dest.height, kUnitBytes);
    if (!tables.Fits()) return D3DERR_INVALIDCALL;

    runtime::FloatEnvironmentGuard environment;
    TriangleBuffers buffers(dest.width);
    if (!PlanTables(converter, false, buffers, tables) || !tables.Fits()) return D3DERR_INVALIDCALL;
    const HRESULT made = MakeTables(converter, false, buffers);
    if (FAILED(made)) return made;

    Accumulators& accumulators = buffers.accumulators;
    for (UINT j = 0; j < source.height; ++j) {
        const TriangleTap *const begin = buffers.down.begin(j), *const end = buffers.down.end(j);
        for (const TriangleTap* y = begin; y < end; ++y)
            if (!accumulators.Ready(y->dest)) return E_OUTOFMEMORY;
        source.DecodeRow(j, 0, buffers.row);
        if (FAILED(source.rowFailure)) return source.rowFailure;
        SpreadSourceRow(buffers, buffers.row, nullptr, nullptr, dest.width, j);
        for (const TriangleTap* y = begin; y < end; ++y) {
            if (!accumulators.Arrived(y->dest)) continue;
            Color* const finished = accumulators.Of(y->dest);
            ClampRow(finished, dest.width, source.numericKind);
            dest.EncodeRow(y->dest, 0, finished);
            if (FAILED(dest.rowFailure)) return dest.rowFailure;
            accumulators.Retire(y->dest);
        }
    }
    return RowsResult(source, dest);
}

HRESULT ResampleTriangle3D(PixelConverter& converter)
{
    RowCodec& source = *converter.sourceCodec;
    RowCodec& dest = *converter.destCodec;
    if (IsEmpty(dest)) return S_OK;
    if (IsEmpty(source)) return kStrategyDeclines;
    // One accumulator holds a whole destination slice.
    TableBytes tables;
    UINT sliceColors = 0;
    if (__builtin_mul_overflow(dest.width, dest.height, &sliceColors)) tables.Overflow();
    tables.Add(sliceColors, sizeof(Color));
    tables.Add(source.width, sizeof(Color));
    tables.Add(dest.depth, kUnitBytes);
    if (!tables.Fits()) return D3DERR_INVALIDCALL;

    runtime::FloatEnvironmentGuard environment;
    TriangleBuffers buffers(sliceColors);
    if (!PlanTables(converter, true, buffers, tables) || !tables.Fits()) return D3DERR_INVALIDCALL;
    const HRESULT made = MakeTables(converter, true, buffers);
    if (FAILED(made)) return made;

    Accumulators& accumulators = buffers.accumulators;
    for (UINT i = 0; i < source.depth; ++i) {
        const TriangleTap *const begin = buffers.deep.begin(i), *const end = buffers.deep.end(i);
        for (const TriangleTap* z = begin; z < end; ++z)
            if (!accumulators.Ready(z->dest)) return E_OUTOFMEMORY;
        for (UINT j = 0; j < source.height; ++j) {
            source.DecodeRow(j, i, buffers.row);
            if (FAILED(source.rowFailure)) return source.rowFailure;
            SpreadSourceRow(buffers, buffers.row, begin, end, dest.width, j);
        }
        for (const TriangleTap* z = begin; z < end; ++z) {
            if (!accumulators.Arrived(z->dest)) continue;
            Color* const finished = accumulators.Of(z->dest);
            for (UINT y = 0; y < dest.height; ++y) {
                Color* const row = finished + size_t{y} * dest.width;
                ClampRow(row, dest.width, source.numericKind);
                dest.EncodeRow(y, z->dest, row);
                if (FAILED(dest.rowFailure)) return dest.rowFailure;
            }
            accumulators.Retire(z->dest);
        }
    }
    return RowsResult(source, dest);
}

}  // namespace pixelconv
