// The codec of the formats that store two pixels in one 32-bit pair, each pixel's 16-bit word holding
// a byte of its own and a byte it shares with its partner: YUY2 and UYVY (luma, studio-range chroma),
// RGBG and GRGB (green, with red and blue shared). A row is decoded once into a cache of colours that
// DecodeRow and EncodeRow share, and is written back whole pairs at a time.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pixelconv/codecs/codec_arithmetic.h"
#include "pixelconv/codecs/codec_families.h"
#include "pixelconv/codecs/row_services.h"
#include "platform/crt.h"
#include "runtime/destroy_slot.h"
#include "runtime/float_environment.h"
#include "runtime/freestanding.h"
#include "runtime/single.h"

namespace pixelconv {
namespace {

using runtime::Single;

// One row per format. The byte at bit `lumaShift` of each little-endian 16-bit word is the pixel's
// own (luma or green), the one at `chromaShift` the pair's shared byte: in the first word U or red,
// in the second V or blue.
struct PairLayout {
    DWORD format;
    UINT lumaShift;
    UINT chromaShift;
    bool studioYuv;  // the shared bytes are studio-range U and V; else red and blue
};

constexpr PairLayout kPairLayouts[] = {
    //  format              luma chroma  YUV       bytes of one pair in memory
    {D3DFMT_YUY2,           0,   8,      true},   // Y0 U Y1 V
    {D3DFMT_UYVY,           8,   0,      true},   // U Y0 V Y1
    {D3DFMT_R8G8_B8G8,      0,   8,      false},  // G0 R G1 B
    {D3DFMT_G8R8_G8B8,      8,   0,      false},  // R G0 B G1
};

// ---- Decoding ----------------------------------------------------------------------------------

// Studio-range colour: Y′ = (Y − 16)·kLuma, red = Y′ + (V − 128)·kRedFromV, and so on, each product
// and each sum rounded to single precision. The constants are singles given by their bits.
constexpr float kLuma = runtime::BitCast<float>(0x3B95A025u);        // 0.00456621 = 1/219
constexpr float kRedFromV = runtime::BitCast<float>(0x3BCD17B6u);    // 0.00625893
constexpr float kGreenFromU = runtime::BitCast<float>(0x3AC95E58u);  // 0.00153632
constexpr float kGreenFromV = runtime::BitCast<float>(0x3B50EF9Cu);  // 0.00318811
constexpr float kBlueFromU = runtime::BitCast<float>(0x3C019BECu);   // 0.00791071

// v kept in [0, 1]: the minimum first, then the maximum with 0 second, so that a −0 comes out as +0
// as it does from MINPS and MAXPS in that order.
inline float UnitInterval(float v)
{
    const float below = v < 1.0f ? v : 1.0f;
    return below > 0.0f ? below : 0.0f;
}

inline Color StudioColor(INT y, INT u, INT v)
{
    const Single luma = Single(static_cast<float>(y - 16)) * Single(kLuma);  // small integers: exact
    const Single cb = static_cast<float>(u - 128), cr = static_cast<float>(v - 128);
    const Single red = luma + cr * Single(kRedFromV);
    const Single green = luma - cb * Single(kGreenFromU) - cr * Single(kGreenFromV);
    const Single blue = luma + cb * Single(kBlueFromU);
    return {{UnitInterval(red.value), UnitInterval(green.value), UnitInterval(blue.value), 1.0f}};
}

// The chroma of the odd pixel of pair j of n, half-way between pairs j and j + 1, from the bytes
// chroma[4k] of pairs k = 0 … n − 1. Tests in order, the first that holds applies; each filter reads
// only pairs of the span. A sum below zero (next to a steep chroma step) is divided by 16 rounding
// toward −∞, as the arithmetic shift does: the filter stays one linear formula on both sides, like its
// overshoot above 255, and the colour step clamps what either gives.
inline INT HalfwayChroma(const BYTE* chroma, UINT j, UINT n)
{
    const auto at = [chroma](UINT k) { return static_cast<INT>(chroma[4 * size_t{k}]); };
    if (j != 0 && j + 3 <= n) return (9 * (at(j) + at(j + 1)) - at(j - 1) - at(j + 2) + 8) >> 4;
    if (n == 1) return at(0);
    if (n == 2 && j == 0) return (8 * at(0) + 8 * at(1) + 8) >> 4;
    if (j == n - 1) return (17 * at(j) - at(j - 1) + 8) >> 4;
    if (j == 0) return (8 * at(0) + 9 * at(1) - at(2) + 8) >> 4;
    return (9 * at(j) + 8 * at(j + 1) - at(j - 1) + 8) >> 4;  // j = n − 2
}

#if defined(__SSE2__)
// The lanes of four pairs, from the 16 bytes at pair `first`.
inline __m128i LoadPairs(const BYTE* words, UINT first)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 4 * size_t{first}));
}

// The byte at bit `shift` of each pair's 32-bit lane: a word's bytes at `shift` and 16 + `shift`.
inline __m128i ByteOfEachPair(__m128i pairs, UINT shift)
{
    return _mm_and_si128(_mm_srl_epi32(pairs, _mm_cvtsi32_si128(static_cast<int>(shift))), _mm_set1_epi32(0xFF));
}

// HalfwayChroma's general filter for four pairs, from each one's chroma, its left neighbour's and its
// two right neighbours'; the arithmetic shift divides rounding toward −∞ as the scalar one does.
inline __m128i HalfwayChromaLanes(__m128i before, __m128i here, __m128i next, __m128i after)
{
    const __m128i sum = _mm_add_epi32(here, next);
    const __m128i nine = _mm_add_epi32(_mm_slli_epi32(sum, 3), sum);
    return _mm_srai_epi32(_mm_sub_epi32(_mm_sub_epi32(_mm_add_epi32(nine, _mm_set1_epi32(8)), before), after), 4);
}

// StudioColor's operations lane by lane for four pixels, the colours transposed into place.
inline void StudioColorLanes(__m128i y, __m128i u, __m128i v, Color* out)
{
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const auto unit = [zero, one](__m128 value) { return _mm_max_ps(_mm_min_ps(value, one), zero); };
    const __m128i chromaZero = _mm_set1_epi32(128);
    const __m128 luma = _mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(y, _mm_set1_epi32(16))), _mm_set1_ps(kLuma));
    const __m128 cb = _mm_cvtepi32_ps(_mm_sub_epi32(u, chromaZero));
    const __m128 cr = _mm_cvtepi32_ps(_mm_sub_epi32(v, chromaZero));
    const __m128 red = unit(_mm_add_ps(luma, _mm_mul_ps(cr, _mm_set1_ps(kRedFromV))));
    const __m128 green = unit(_mm_sub_ps(_mm_sub_ps(luma, _mm_mul_ps(cb, _mm_set1_ps(kGreenFromU))),
                                         _mm_mul_ps(cr, _mm_set1_ps(kGreenFromV))));
    const __m128 blue = unit(_mm_add_ps(luma, _mm_mul_ps(cb, _mm_set1_ps(kBlueFromU))));
    const __m128 redGreenLow = _mm_unpacklo_ps(red, green), blueAlphaLow = _mm_unpacklo_ps(blue, one);
    const __m128 redGreenHigh = _mm_unpackhi_ps(red, green), blueAlphaHigh = _mm_unpackhi_ps(blue, one);
    _mm_storeu_ps(out[0].channel, _mm_movelh_ps(redGreenLow, blueAlphaLow));
    _mm_storeu_ps(out[1].channel, _mm_movehl_ps(blueAlphaLow, redGreenLow));
    _mm_storeu_ps(out[2].channel, _mm_movelh_ps(redGreenHigh, blueAlphaHigh));
    _mm_storeu_ps(out[3].channel, _mm_movehl_ps(blueAlphaHigh, redGreenHigh));
}
#endif

// ---- Encoding ----------------------------------------------------------------------------------

// Studio-range luma and chroma from colour, singles given by their bits.
constexpr float kLumaFromRed = runtime::BitCast<float>(0x4282F646u);    // 65.481
constexpr float kLumaFromGreen = runtime::BitCast<float>(0x43008D91u);  // 128.553
constexpr float kLumaFromBlue = runtime::BitCast<float>(0x41C7BA5Eu);   // 24.966
constexpr float kChromaFromOwn = runtime::BitCast<float>(0x42E00000u);  // 112: U from blue, V from red
constexpr float kUFromGreen = runtime::BitCast<float>(0x429467F0u);     // 74.203
constexpr float kUFromRed = runtime::BitCast<float>(0x42173021u);       // 37.797
constexpr float kVFromGreen = runtime::BitCast<float>(0x42BB926Fu);     // 93.786
constexpr float kVFromBlue = runtime::BitCast<float>(0x4191B646u);      // 18.214

// The byte round(v) + offset kept in [0, 255], where round(v) adds 0.5, rounds to single and takes
// the floor. A chroma sum lies below zero for chroma under 128, where truncating toward zero would
// round up: such chroma would come out a level high, and every decode and encode would raise it by
// one more. Clamping the sum into [−offset, 255 − offset] first keeps the conversion in range; NaN
// gives 255.
inline BYTE RoundedByte(Single v, INT offset)
{
    const float s = (v + Single(0.5f)).value;
    const float low = static_cast<float>(-offset), high = static_cast<float>(255 - offset);
    const float kept = low <= s && s < high ? s : (s < low ? low : high);
    INT code = static_cast<INT>(kept);
    if (static_cast<float>(code) > kept) --code;
    return static_cast<BYTE>(code + offset);
}

// The pair of colours `first` and `second` into its four bytes, wherever the byte order puts them.
// The pair's chroma comes from its first pixel alone; alpha is not stored.
inline void EncodeStudioPair(const Color& first, const Color& second, BYTE* luma0, BYTE* u, BYTE* luma1, BYTE* v)
{
    const auto luma = [](const Color& c) {
        return Single(kLumaFromRed) * Single(c.channel[kRed]) + Single(kLumaFromGreen) * Single(c.channel[kGreen]) +
               Single(kLumaFromBlue) * Single(c.channel[kBlue]);
    };
    const Single red = first.channel[kRed], green = first.channel[kGreen], blue = first.channel[kBlue];
    *luma0 = RoundedByte(luma(first), 16);
    *luma1 = RoundedByte(luma(second), 16);
    *u = RoundedByte(Single(kChromaFromOwn) * blue - Single(kUFromGreen) * green - Single(kUFromRed) * red, 128);
    *v = RoundedByte(Single(kChromaFromOwn) * red - (Single(kVFromGreen) * green + Single(kVFromBlue) * blue), 128);
}

// ---- The codec ---------------------------------------------------------------------------------

class PairCodec final : public RowCodec {
public:
    PairCodec(const ConversionRegion& region, const PairLayout& layout);

    void Destroy(UINT flags) override { runtime::DestroyObject(this, flags); }

    // Row `row` of slice `slice` of the box, from the cached row: colours that EncodeRow left there and
    // that are not yet written back come out as they went in.
    void DecodeRow(UINT row, UINT slice, Color* out) override
    {
        if (width == 0) return;
        runtime::FloatEnvironmentGuard environment;
        if (!Loaded(row + box.top, slice + box.front, true)) return;
        memcpy(out, pairCache + (box.left - alignedLeft), size_t{width} * sizeof(Color));
        FinishDecodedRow(out);
    }

    // Into the cached row; the pairs reach memory when another row is loaded or the codec is destroyed.
    // A box that leaves a pair half outside reads the row first, so that the other half keeps its colour.
    void EncodeRow(UINT row, UINT slice, Color* in) override
    {
        if (width == 0) return;
        if (!cacheValid) return NoteFailure();
        runtime::FloatEnvironmentGuard environment;
        const Color* colors = PrepareRowForEncoding(in);
        if (!Loaded(row + box.top, slice + box.front, alignedWidth != width)) return;
        memcpy(pairCache + (box.left - alignedLeft), colors, size_t{width} * sizeof(Color));
        dirty = true;
    }

    // The key is compared with decoded colours unquantised: nothing to prepare.
    void PrepareColorKey() override {}

    // Makes row y of slice z (the region's own coordinates) the cached row, decoding it from memory when
    // `read`; a dirty cached row is written back first. E_OUTOFMEMORY without a cache.
    HRESULT LoadRow(UINT y, UINT z, bool read);
    // Writes a dirty cached row back to memory; always succeeds.
    HRESULT FlushRow();

    Color* pairCache;        // alignedWidth colours, owned
    UINT alignedLeft;        // the box's left rounded down to even
    UINT cachedRowFirst;     // the cached row is cachedRowFirst ≤ y < cachedRowEnd; none when equal
    UINT alignedRight;       // the box's right rounded up to even
    UINT cachedRowEnd;
    UINT cachedSliceFirst;   // likewise for the slice
    UINT cachedSliceEnd;
    UINT alignedWidth;       // alignedRight − alignedLeft: the span of whole pairs the box touches
    bool dirty;              // pairCache holds colours not yet written to memory
    bool cacheValid;         // pairCache was allocated
    UINT lumaShift;          // of the pixel's own byte in its 16-bit word
    UINT chromaShift;        // of the pair's shared byte
    bool studioYuv;

private:
    template <class T>
    friend void runtime::DestroyObject(T* object, UINT flags);

    // Writes back the last encoded row, under the row environment: destruction is its last chance.
    ~PairCodec()
    {
        if (dirty) {
            runtime::FloatEnvironmentGuard environment;
            FlushRow();
        }
        FreeMemory(pairCache);
    }

    bool Loaded(UINT y, UINT z, bool read)
    {
        if (SUCCEEDED(LoadRow(y, z, read))) return true;
        NoteFailure();
        return false;
    }

    void NoteFailure()
    {
        if (SUCCEEDED(rowFailure)) rowFailure = E_OUTOFMEMORY;
    }

    // Word 0 of the span in row y of slice z: pixel x's word lies 2·x bytes into the row, and the span
    // starts at alignedLeft. Pointer-sized arithmetic: a far row of a large image lies beyond 4 GiB.
    BYTE* SpanStart(UINT y, UINT z) const
    {
        return data + size_t{y} * rowPitch + size_t{z} * slicePitch + 2 * size_t{alignedLeft};
    }

    void DecodeStudioSpan(const BYTE* words);
    void DecodeGreenSpan(const BYTE* words);
    void EncodeSpan(BYTE* words) const;
};

#if defined(__i386__)
static_assert(sizeof(PairCodec) == 168, "the base record, then the pair codec's members in order");
#endif

PairCodec::PairCodec(const ConversionRegion& region, const PairLayout& layout)
    : RowCodec(region, 0, KindUnsigned),
      pairCache(nullptr),
      alignedLeft(region.box.left & ~1u),
      cachedRowFirst(0),
      alignedRight(region.box.right + (region.box.right & 1)),  // CreatePairCodec refuses a right that wraps
      cachedRowEnd(0),
      cachedSliceFirst(0),
      cachedSliceEnd(0),
      alignedWidth(alignedRight - alignedLeft),
      dirty(false),
      cacheValid(false),
      lumaShift(layout.lumaShift),
      chromaShift(layout.chromaShift),
      studioYuv(layout.studioYuv)
{
    // At least one colour, so that an empty box has a cache like any other.
    pairCache = AllocateColors(alignedWidth != 0 ? alignedWidth : 1);
    cacheValid = pairCache != nullptr;
}

HRESULT PairCodec::LoadRow(UINT y, UINT z, bool read)
{
    if (!cacheValid) return E_OUTOFMEMORY;
    if (cachedRowFirst <= y && y < cachedRowEnd && cachedSliceFirst <= z && z < cachedSliceEnd) return S_OK;
    FlushRow();
    cachedRowFirst = y, cachedRowEnd = y + 1;
    cachedSliceFirst = z, cachedSliceEnd = z + 1;
    if (!read) return S_OK;
    if (studioYuv)
        DecodeStudioSpan(SpanStart(y, z));
    else
        DecodeGreenSpan(SpanStart(y, z));
    return S_OK;
}

HRESULT PairCodec::FlushRow()
{
    if (!dirty || !cacheValid) return S_OK;
    EncodeSpan(SpanStart(cachedRowFirst, cachedSliceFirst));
    dirty = false;
    return S_OK;
}

// The edge rules count pairs from the start of the span and compare with the pairs in the span, which
// is the box width rounded up to even when the box starts at column 0. A box that starts elsewhere is
// filtered as if its span were the whole row: its edge pairs extrapolate rather than read pairs beyond
// the span, so no word outside the span is read.
void PairCodec::DecodeStudioSpan(const BYTE* words)
{
    const UINT pairs = alignedWidth / 2;
    const BYTE* luma = words + lumaShift / 8;  // little-endian words: bit 8 is the second byte
    const BYTE* u = words + chromaShift / 8;
    const BYTE* v = u + 2;
    const auto decodePair = [&](UINT j) {
        pairCache[2 * j] = StudioColor(luma[4 * size_t{j}], u[4 * size_t{j}], v[4 * size_t{j}]);
        pairCache[2 * j + 1] = StudioColor(luma[4 * size_t{j} + 2], HalfwayChroma(u, j, pairs), HalfwayChroma(v, j, pairs));
    };
    UINT j = 0;
#if defined(__SSE2__)
    // Four pairs a step where the general filter holds for each and its neighbours lie in the span:
    // pairs 1 … n − 3, read from pair j − 1 to pair j + 5.
    if (pairs >= 7) {
        decodePair(j++);
        for (; j + 6 <= pairs; j += 4) {
            const __m128i here = LoadPairs(words, j), before = LoadPairs(words, j - 1);
            const __m128i next = LoadPairs(words, j + 1), after = LoadPairs(words, j + 2);
            const __m128i u0 = ByteOfEachPair(here, chromaShift), v0 = ByteOfEachPair(here, 16 + chromaShift);
            const __m128i u1 = HalfwayChromaLanes(ByteOfEachPair(before, chromaShift), u0, ByteOfEachPair(next, chromaShift),
                                                  ByteOfEachPair(after, chromaShift));
            const __m128i v1 = HalfwayChromaLanes(ByteOfEachPair(before, 16 + chromaShift), v0,
                                                  ByteOfEachPair(next, 16 + chromaShift), ByteOfEachPair(after, 16 + chromaShift));
            const __m128i y0 = ByteOfEachPair(here, lumaShift), y1 = ByteOfEachPair(here, 16 + lumaShift);
            StudioColorLanes(_mm_unpacklo_epi32(y0, y1), _mm_unpacklo_epi32(u0, u1), _mm_unpacklo_epi32(v0, v1), pairCache + 2 * j);
            StudioColorLanes(_mm_unpackhi_epi32(y0, y1), _mm_unpackhi_epi32(u0, u1), _mm_unpackhi_epi32(v0, v1),
                             pairCache + 2 * j + 4);
        }
    }
#endif
    for (; j < pairs; ++j) decodePair(j);
}

void PairCodec::DecodeGreenSpan(const BYTE* words)
{
    constexpr float kByteScale = ReciprocalOf(255);
    const BYTE* green = words + lumaShift / 8;
    const BYTE* shared = words + chromaShift / 8;  // red in the first word, blue in the second
    for (UINT x = 0; x < alignedWidth; x += 2) {
        const float red = ScaledCode(shared[2 * size_t{x}], kByteScale);
        const float blue = ScaledCode(shared[2 * size_t{x} + 2], kByteScale);
        pairCache[x] = {{red, ScaledCode(green[2 * size_t{x}], kByteScale), blue, 1.0f}};
        pairCache[x + 1] = {{red, ScaledCode(green[2 * size_t{x} + 2], kByteScale), blue, 1.0f}};
    }
}

// Red and blue of a pair come from its first pixel, the second keeps only its green (or its luma).
// Channels are expected in [0, 1]; the green formats clamp each byte there all the same, as the YUV
// ones do, so that a value beyond it cannot reach the partner byte.
void PairCodec::EncodeSpan(BYTE* words) const
{
    const UINT luma = lumaShift / 8, chroma = chromaShift / 8;
    for (UINT x = 0; x < alignedWidth; x += 2) {
        BYTE* pair = words + 2 * size_t{x};
        const Color& first = pairCache[x];
        const Color& second = pairCache[x + 1];
        if (studioYuv) {
            EncodeStudioPair(first, second, pair + luma, pair + chroma, pair + 2 + luma, pair + 2 + chroma);
        } else {
            const Single scale = 255.0f;
            pair[luma] = RoundedByte(Single(first.channel[kGreen]) * scale, 0);
            pair[chroma] = RoundedByte(Single(first.channel[kRed]) * scale, 0);
            pair[2 + luma] = RoundedByte(Single(second.channel[kGreen]) * scale, 0);
            pair[2 + chroma] = RoundedByte(Single(first.channel[kBlue]) * scale, 0);
        }
    }
}

}  // namespace

// A box whose right edge cannot be rounded up to a pair or addressed in words gets no codec: its span
// would wrap (CreateRowCodec has refused a box turned inside out). A cache too large to allocate
// leaves the codec without one, and its rows fail.
RowCodec* CreatePairCodec(const ConversionRegion& region, DWORD served)
{
    const PixelBox& box = region.box;
    if (box.right == 0xFFFFFFFFu) return nullptr;
    if (box.right + (box.right & 1) > static_cast<size_t>(-1) / 2) return nullptr;
    for (const PairLayout& layout : kPairLayouts) {
        if (layout.format != served) continue;
        void* memory = AllocateMemory(sizeof(PairCodec));
        if (memory == nullptr) return nullptr;
        return new (memory, runtime::kPlacement) PairCodec(region, layout);
    }
    return nullptr;
}

}  // namespace pixelconv
