// Pair preparation, kind conversion, gamma through the two tables, colour keys and palette colours.
#include "pixelconv/codecs/row_services.h"

#include "pixelconv/codecs/codec_arithmetic.h"
#include "platform/memory.h"
#include "runtime/normalize.h"

namespace pixelconv {

#include "pixelconv/codecs/gamma_tables.inc"

namespace {

// a ≤ v < b keeps v; below a gives a; anything else, NaN included, gives b.
inline float Clamp(float v, float a, float b) { return a <= v && v < b ? v : (v < a ? a : b); }

// One channel's step between two kinds.
struct KindStep {
    enum Kind { Keep, Affine, Clamp } kind;
    float a, b;  // Affine: v × a + b, both exact so that the step rounds once; Clamp: into [a, b]
};

constexpr KindStep kKeep{KindStep::Keep, 0, 0};
constexpr KindStep kToUnsigned{KindStep::Affine, 0.5f, 0.5f};  // (v + 1) × 0.5
constexpr KindStep kToSigned{KindStep::Affine, 2.0f, -1.0f};   // v × 2 − 1
constexpr KindStep kClampUnit{KindStep::Clamp, 0.0f, 1.0f};
constexpr KindStep kClampSigned{KindStep::Clamp, -1.0f, 1.0f};

struct KindConversion {
    KindStep channel[4];
};

constexpr KindConversion kSame{{kKeep, kKeep, kKeep, kKeep}};

// [destination][source], by NumericKind value. Equal kinds, KindNone and a float destination never
// convert.
constexpr KindConversion kKindConversions[5][5] = {
    {kSame, kSame, kSame, kSame, kSame},
    {kSame, kSame, {{kToUnsigned, kToUnsigned, kToUnsigned, kKeep}},                  // to KindUnsigned
     {{kToUnsigned, kToUnsigned, kToUnsigned, kToUnsigned}}, {{kClampUnit, kClampUnit, kClampUnit, kClampUnit}}},
    {kSame, {{kToSigned, kToSigned, kToSigned, kKeep}}, kSame,                        // to KindSigned
     {{kKeep, kKeep, kKeep, kToUnsigned}}, {{kClampSigned, kClampSigned, kClampSigned, kClampUnit}}},
    {kSame, {{kToSigned, kToSigned, kToSigned, kToSigned}},                           // to KindFullySigned
     {{kKeep, kKeep, kKeep, kToSigned}}, kSame, {{kClampSigned, kClampSigned, kClampSigned, kClampSigned}}},
    {kSame, kSame, kSame, kSame, kSame},  // to KindFloat
};

// Gamma applies to colour in the unsigned and float kinds, and to the unsigned fourth channel of
// the signed ones.
UINT FirstGammaChannel(NumericKind kind) { return kind == KindUnsigned || kind == KindFloat ? kRed : kAlpha; }
UINT EndGammaChannel(NumericKind kind) { return kind == KindUnsigned || kind == KindFloat ? kAlpha : kAlpha + 1; }

// The lookups read entries e and e + 1 of a table with t = 254 × (v² or √v) in [0, 254].
float Interpolate(const float (&table)[256], double t)
{
    const INT e = static_cast<INT>(t);
    return runtime::RoundToSingle(table[e] + (static_cast<double>(table[e + 1]) - table[e]) * (t - e));
}

float DecodeLookup(float v)
{
    v = Clamp(v, 0.0f, 1.0f);
    return Interpolate(GammaDecodeTable, runtime::RoundToSingle(254.0 * v * v));
}

float ApproxSqrt(float v) { return runtime::RoundToSingle(static_cast<double>(v) * runtime::RoundToSingle(runtime::ApproxReciprocalSqrt(v))); }

float EncodeLookup(float v)
{
    v = Clamp(v, 0.0f, 1.0f);
    const float r = runtime::RoundToSingle(runtime::ApproxReciprocalSqrt(v));
    return Interpolate(GammaEncodeTable, runtime::RoundToSingle(static_cast<double>(v) * r * 254.0));
}

}  // namespace

HRESULT PreparePair(RowCodec& dest, RowCodec& source)
{
    if (dest.numericKind != source.numericKind && dest.numericKind != KindFloat) dest.sourceKind = source.numericKind;
    if (dest.sourceKind == KindNone && !dest.srgb) return S_OK;
    if (dest.scratchRow == nullptr) {
        dest.scratchRow = AllocateColors(dest.width);
        if (dest.scratchRow == nullptr) return E_OUTOFMEMORY;
    }
    if (dest.srgb && source.srgb) dest.srgbPair = source.srgbPair = true;
    return S_OK;
}

KindLanes::KindLanes(const RowCodec& codec)
{
    const KindConversion& conversion = kKindConversions[codec.numericKind][codec.sourceKind];
    float a[4], b[4], kinds[4];
    for (UINT c = 0; c < 4; ++c) {
        const KindStep& step = conversion.channel[c];
        a[c] = step.a, b[c] = step.b;
        kinds[c] = static_cast<float>(step.kind);
    }
    a_ = LoadLanes(a), b_ = LoadLanes(b);
    // The step kinds as small whole numbers, told apart by comparisons at the half-way points.
    const Lanes steps = LoadLanes(kinds);
    keep_ = steps < Splat(static_cast<float>(KindStep::Keep) + 0.5f);
    clamp_ = steps > Splat(static_cast<float>(KindStep::Clamp) - 0.5f);
}

Color* ConvertKind(RowCodec& codec, const Color* row)
{
    Color* out = codec.scratchRow;
    const KindLanes lanes(codec);
    for (UINT x = 0; x < codec.width; ++x) StoreLanes(out[x].channel, lanes(LoadLanes(row[x].channel)));
    return out;
}

void GammaDecodeRow(RowCodec& codec, Color* row)
{
    const UINT first = FirstGammaChannel(codec.numericKind), end = EndGammaChannel(codec.numericKind);
    for (UINT x = 0; x < codec.width; ++x) {
        for (UINT c = first; c < end; ++c) {
            float& v = row[x].channel[c];
            if (codec.srgbPair) {
                // A gamma of 2: the exact inverse of the encoder's square root.
                v = Clamp(v, 0.0f, 1.0f);
                v = runtime::RoundToSingle(static_cast<double>(v) * v);
            } else {
                v = DecodeLookup(v);
            }
        }
    }
}

Color* GammaEncodeRow(RowCodec& codec, Color* row)
{
    Color* out = codec.scratchRow != nullptr ? codec.scratchRow : row;
    const UINT first = FirstGammaChannel(codec.numericKind), end = EndGammaChannel(codec.numericKind);
    for (UINT x = 0; x < codec.width; ++x) {
        const Color in = row[x];
        out[x] = in;
        for (UINT c = first; c < end; ++c)
            out[x].channel[c] = codec.srgbPair ? ApproxSqrt(Clamp(in.channel[c], 0.0f, 1.0f)) : EncodeLookup(in.channel[c]);
    }
    return out;
}

void ApplyColorKey(const RowCodec& codec, Color* row)
{
    const Color& key = codec.colorKeyColor;
    for (UINT x = 0; x < codec.width; ++x) {
        Color& color = row[x];
        if (color.channel[kRed] == key.channel[kRed] && color.channel[kGreen] == key.channel[kGreen] &&
            color.channel[kBlue] == key.channel[kBlue] && color.channel[kAlpha] == key.channel[kAlpha])
            color = Color{};
    }
}

HRESULT BuildPaletteColors(RowCodec& codec, const ConversionRegion& region)
{
    Color* colors = AllocateColors(256);
    if (colors == nullptr) return E_OUTOFMEMORY;
    constexpr float kByteScale = ReciprocalOf(255);
    for (UINT i = 0; i < 256; ++i) {
        if (region.palette == nullptr) {
            colors[i] = {{1.0f, 1.0f, 1.0f, 1.0f}};
        } else {
            const PaletteEntry& entry = region.palette[i];
            colors[i] = {{ScaledCode(entry.red, kByteScale), ScaledCode(entry.green, kByteScale),
                          ScaledCode(entry.blue, kByteScale), ScaledCode(entry.alpha, kByteScale)}};
        }
    }
    FreeMemory(codec.paletteColors);
    codec.paletteColors = colors;
    return S_OK;
}

}  // namespace pixelconv
