// The codecs of every format whose pixel is a little-endian integer of packed fields: unsigned
// colour, signed (bump-map) fields, luminance, palette indices and CxV8U8. One class template over
// one description row per format; the catalogue gives each row's size and numeric kind.
#include <stdint.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pixelconv/catalogue/color_fields.h"
#include "pixelconv/codecs/codec_arithmetic.h"
#include "pixelconv/codecs/codec_families.h"
#include "pixelconv/codecs/quantiser.h"
#include "pixelconv/codecs/row_services.h"
#include "platform/crt.h"
#include "runtime/destroy_slot.h"
#include "runtime/routine_slots.h"

namespace pixelconv {
namespace {

struct Field {
    ColorChannel channel;
    UINT shift;  // of the lowest bit in the pixel value
    UINT bits;
    bool isSigned = false;  // two's complement; the most negative code reads as the next one up
};

// What a format does besides unpacking and packing its fields.
enum class Extra {
    None,
    Luminance,     // one value: decodes into red, green and blue; encodes the weighted sum, from red
    PaletteIndex,  // bits 0-7 index paletteColors: the channels no field stores come from it, and
                   // encoding picks the nearest entry over them (lower index on ties)
    DerivedBlue,   // CxV8U8: blue is √(1 − red² − green²); encoding normalises (red, green, blue)
};

struct PackedLayout {
    DWORD format;
    Field fields[4];
    UINT fieldCount;
    Extra extra = Extra::None;
    float missingColor = 1.0f;  // red, green and blue where no field stores them (alpha: 1)
};

constexpr Field R(UINT shift, UINT bits) { return {kRed, shift, bits}; }
constexpr Field G(UINT shift, UINT bits) { return {kGreen, shift, bits}; }
constexpr Field B(UINT shift, UINT bits) { return {kBlue, shift, bits}; }
constexpr Field A(UINT shift, UINT bits) { return {kAlpha, shift, bits}; }
constexpr Field Signed(Field field) { return {field.channel, field.shift, field.bits, true}; }

// A format stored blue, green, red (and alpha) from bit 0 up, its fields from the catalogue.
constexpr PackedLayout InRgbOrder(DWORD format)
{
    const ColorFields f = ColorFieldsOf(format);
    const Field blue = B(f.blue.shift, f.blue.bits), green = G(f.green.shift, f.green.bits), red = R(f.red.shift, f.red.bits);
    if (f.alpha.bits == 0) return {format, {blue, green, red}, 3};
    return {format, {blue, green, red, A(f.alpha.shift, f.alpha.bits)}, 4};
}

// Bits that no field covers (the X bits) are ignored when read and written as 0.
constexpr PackedLayout kLayouts[] = {
    // Unsigned colour.
    InRgbOrder(D3DFMT_R8G8B8),
    InRgbOrder(D3DFMT_A8R8G8B8),
    InRgbOrder(D3DFMT_X8R8G8B8),
    InRgbOrder(D3DFMT_R5G6B5),
    InRgbOrder(D3DFMT_X1R5G5B5),
    InRgbOrder(D3DFMT_A1R5G5B5),
    InRgbOrder(D3DFMT_A4R4G4B4),
    InRgbOrder(D3DFMT_R3G3B2),
    {D3DFMT_A8, {A(0, 8)}, 1, Extra::None, 0.0f},
    InRgbOrder(D3DFMT_A8R3G3B2),
    InRgbOrder(D3DFMT_X4R4G4B4),
    {D3DFMT_A2B10G10R10, {R(0, 10), G(10, 10), B(20, 10), A(30, 2)}, 4},
    {D3DFMT_A8B8G8R8, {R(0, 8), G(8, 8), B(16, 8), A(24, 8)}, 4},
    {D3DFMT_X8B8G8R8, {R(0, 8), G(8, 8), B(16, 8)}, 3},
    {D3DFMT_G16R16, {R(0, 16), G(16, 16)}, 2},
    InRgbOrder(D3DFMT_A2R10G10B10),
    {D3DFMT_A16B16G16R16, {R(0, 16), G(16, 16), B(32, 16), A(48, 16)}, 4},
    {kFormatR16G16B16, {B(0, 16), G(16, 16), R(32, 16)}, 3},
    // Palette indices.
    {D3DFMT_A8P8, {A(8, 8)}, 1, Extra::PaletteIndex},
    {D3DFMT_P8, {}, 0, Extra::PaletteIndex},
    // Luminance, carried in red.
    {D3DFMT_L8, {R(0, 8)}, 1, Extra::Luminance},
    {D3DFMT_A8L8, {R(0, 8), A(8, 8)}, 2, Extra::Luminance},
    {D3DFMT_A4L4, {R(0, 4), A(4, 4)}, 2, Extra::Luminance},
    {D3DFMT_L16, {R(0, 16)}, 1, Extra::Luminance},
    {kFormatA16L16, {R(0, 16), A(16, 16)}, 2, Extra::Luminance},
    // Signed U, V, W, Q in red, green, blue, alpha; a mixed format's unsigned channel in alpha.
    {D3DFMT_V8U8, {Signed(R(0, 8)), Signed(G(8, 8))}, 2},
    {D3DFMT_L6V5U5, {Signed(R(0, 5)), Signed(G(5, 5)), A(10, 6)}, 3},
    {D3DFMT_X8L8V8U8, {Signed(R(0, 8)), Signed(G(8, 8)), A(16, 8)}, 3},
    {D3DFMT_Q8W8V8U8, {Signed(R(0, 8)), Signed(G(8, 8)), Signed(B(16, 8)), Signed(A(24, 8))}, 4},
    {D3DFMT_V16U16, {Signed(R(0, 16)), Signed(G(16, 16))}, 2},
    {D3DFMT_A2W10V10U10, {Signed(R(0, 10)), Signed(G(10, 10)), Signed(B(20, 10)), A(30, 2)}, 4},
    {D3DFMT_Q16W16V16U16, {Signed(R(0, 16)), Signed(G(16, 16)), Signed(B(32, 16)), Signed(A(48, 16))}, 4},
    {D3DFMT_CxV8U8, {Signed(R(0, 8)), Signed(G(8, 8))}, 2, Extra::DerivedBlue},
};

constexpr UINT FieldMask(UINT bits) { return bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1; }
constexpr UINT FieldMaximum(const Field& field) { return field.isSigned ? FieldMask(field.bits - 1) : FieldMask(field.bits); }

template <UINT Bytes>
uint64_t LoadPixel(const BYTE* pixel)
{
    uint64_t value = 0;  // the host is little-endian, as the formats are
    memcpy(&value, pixel, Bytes);
    return value;
}

template <UINT Bytes>
void StorePixel(BYTE* pixel, uint64_t value)
{
    memcpy(pixel, &value, Bytes);
}

float DecodeField(uint64_t pixel, const Field& field)
{
    const UINT raw = static_cast<UINT>(pixel >> field.shift) & FieldMask(field.bits);
    const UINT maximum = FieldMaximum(field);
    if (!field.isSigned) return ScaledCode(static_cast<INT>(raw), ReciprocalOf(maximum));
    const UINT signBit = 1u << (field.bits - 1);
    INT code = static_cast<INT>(raw ^ signBit) - static_cast<INT>(signBit);
    if (code < -static_cast<INT>(maximum)) code = -static_cast<INT>(maximum);
    return ScaledCode(code, ReciprocalOf(maximum));
}

// √(1 − red² − green²) from the unrounded squares, 0 where that is not positive.
float DerivedBlue(float red, float green)
{
    const double radicand = 1.0 - static_cast<double>(red) * red - static_cast<double>(green) * green;
    return radicand > 0 ? runtime::RoundToSingle(sqrt(radicand)) : 0.0f;
}

void ReplaceRedByLuminance(Color* row, UINT width)
{
    for (UINT x = 0; x < width; ++x) {
        float* c = row[x].channel;
        c[kRed] = runtime::RoundToSingle(static_cast<double>(LuminanceWeights[0]) * c[kRed] +
                                         static_cast<double>(LuminanceWeights[1]) * c[kGreen] +
                                         static_cast<double>(LuminanceWeights[2]) * c[kBlue]);
    }
}

void NormalizeColors(Color* row, UINT width)
{
    for (UINT x = 0; x < width; ++x) {
        float* c = row[x].channel;
        runtime::Vector3 vector{c[kRed], c[kGreen], c[kBlue]};
        runtime::NormalizeVector3(&vector, &vector);
        c[kRed] = vector.x;
        c[kGreen] = vector.y;
        c[kBlue] = vector.z;
    }
}

// The entry nearest `color` by the squared distance over the first `channels` channels; the first
// of equally near entries wins. Distances are compared as the singles they are kept as: an
// unrounded distance against a kept one that rounded up would pass every later equal entry.
UINT NearestPaletteIndex(const Color& color, const Color* palette, UINT channels)
{
    float best = 3.4028235e38f;
    UINT index = 0;
    for (UINT j = 0; j < 256; ++j) {
        double sum = 0;
        for (UINT c = 0; c < channels; ++c) {
            const double difference = static_cast<double>(color.channel[c]) - palette[j].channel[c];
            sum += difference * difference;
        }
        const float distance = runtime::RoundToSingle(sum);
        if (distance < best) {
            best = distance;
            index = j;
        }
    }
    return index;
}

template <UINT Row>
class PackedCodec final : public RowCodec {
    static constexpr const PackedLayout& kLayout = kLayouts[Row];
    static constexpr const PixelFormatInfo& kInfo = LookupPixelFormat(kLayout.format);
    static constexpr UINT kBytes = kInfo.bitsPerPixel / 8;
    static constexpr UINT kFields = kLayout.fieldCount;
    // A palette index stands for the channels no field stores: all four in P8, colour in A8P8.
    static constexpr UINT kPaletteChannels = kFields == 0 ? 4 : 3;

    static constexpr QuantisedField Quantised(const Field& field)
    {
        if (field.bits == 0) return {};  // past the layout's fields
        const UINT maximum = FieldMaximum(field);
        const bool signedKind = kInfo.numericKind == KindSigned || kInfo.numericKind == KindFullySigned;
        return {field.channel, static_cast<float>(maximum), ReciprocalOf(maximum), signedKind ? -static_cast<INT>(maximum) : 0};
    }
    static constexpr QuantisedField kQuantised[4] = {Quantised(kLayout.fields[0]), Quantised(kLayout.fields[1]),
                                                     Quantised(kLayout.fields[2]), Quantised(kLayout.fields[3])};
    static constexpr ChannelLimits Limits()
    {
        ChannelLimits limits{};
        for (UINT f = 0; f < kFields; ++f) {
            limits.maximum[kQuantised[f].channel] = kQuantised[f].maximum;
            limits.low[kQuantised[f].channel] = static_cast<float>(kQuantised[f].low);
        }
        return limits;
    }
    static constexpr ChannelLimits kLimits = Limits();

    // Unsigned byte or word fields decode as vector lanes, one per channel (luminance into three).
    // The width that every field shares when each is a whole byte or word at a multiple of its
    // width, else 0: such fields are the slots of a vector, one per byte or word.
    static constexpr UINT kSlotBits = [] {
        const UINT bits = kLayout.fields[0].bits;
        if (kLayout.fieldCount == 0 || (bits != 8 && bits != 16)) return 0u;
        for (UINT f = 0; f < kLayout.fieldCount; ++f)
            if (kLayout.fields[f].bits != bits || (kLayout.fields[f].shift & (bits - 1)) != 0) return 0u;
        return bits;
    }();
    static constexpr bool kLaneDecode = kSlotBits != 0 && kInfo.numericKind == KindUnsigned &&
                                        (kLayout.extra == Extra::None || kLayout.extra == Extra::Luminance);
    // Four byte fields in a 32-bit pixel (an X byte among them), or three in a 24-bit one, encode as
    // lanes, four pixels a step.
    static constexpr bool kLaneEncode = kSlotBits == 8 && (kBytes == 4 || kBytes == 3) && kLayout.extra == Extra::None;

    // What DecodeLanes puts in each channel's lane: a slot's code × the single nearest 1/M, or
    // where no field stores the channel, its fill.
    struct ChannelLanes {
        UINT slot[4];
        float reciprocal[4];
        UINT stored[4];  // all ones where a field stores the channel
        float fill[4];
    };
    static constexpr ChannelLanes DecodeLanesOf()
    {
        ChannelLanes lanes{{}, {}, {}, {kLayout.missingColor, kLayout.missingColor, kLayout.missingColor, 1.0f}};
        for (UINT f = 0; f < kFields; ++f) {
            const Field& field = kLayout.fields[f];
            const bool luminance = kLayout.extra == Extra::Luminance && field.channel == kRed;
            for (UINT c = field.channel; c <= (luminance ? kBlue : field.channel); ++c) {
                lanes.slot[c] = field.shift / kSlotBits;
                lanes.reciprocal[c] = ReciprocalOf(FieldMaximum(field));
                lanes.stored[c] = 0xFFFFFFFFu;
                lanes.fill[c] = 0;
            }
        }
        return lanes;
    }

    // The channel whose code goes into each byte of the pixel, as a shuffle of four lanes; an X byte
    // takes a channel that no field stores, whose code is 0.
    static constexpr int ByteOrder()
    {
        UINT unstored = 0;
        while (unstored < 3 && kLimits.maximum[unstored] != 0) ++unstored;
        int order = 0;
        for (UINT byte = 0; byte < 4; ++byte) {
            UINT channel = unstored;
            for (UINT f = 0; f < kFields; ++f)
                if (kLayout.fields[f].shift == 8 * byte) channel = kLayout.fields[f].channel;
            order |= static_cast<int>(channel) << (2 * byte);
        }
        return order;
    }

    static uint64_t Packed(uint64_t pixel, UINT f, INT code)
    {
        const Field& field = kLayout.fields[f];
        return pixel | uint64_t{static_cast<UINT>(code) & FieldMask(field.bits)} << field.shift;
    }

public:
    explicit PackedCodec(const ConversionRegion& region) : RowCodec(region, kInfo.bitsPerPixel, kInfo.numericKind) {}

    void Destroy(UINT flags) override { runtime::DestroyObject(this, flags); }

    void DecodeRow(UINT row, UINT slice, Color* out) override
    {
        runtime::FloatEnvironmentGuard environment;
        const BYTE* pixels = RowStart(row, slice);
        for (UINT x = DecodeLanes(pixels, out); x < width; ++x) {
            const uint64_t value = LoadPixel<kBytes>(pixels + size_t{x} * kBytes);
            Color color{{kLayout.missingColor, kLayout.missingColor, kLayout.missingColor, 1.0f}};
            if constexpr (kLayout.extra == Extra::PaletteIndex) color = paletteColors[value & 0xFF];
            for (UINT f = 0; f < kFields; ++f) color.channel[kLayout.fields[f].channel] = DecodeField(value, kLayout.fields[f]);
            if constexpr (kLayout.extra == Extra::Luminance)
                color.channel[kGreen] = color.channel[kBlue] = color.channel[kRed];
            if constexpr (kLayout.extra == Extra::DerivedBlue)
                color.channel[kBlue] = DerivedBlue(color.channel[kRed], color.channel[kGreen]);
            out[x] = color;
        }
        FinishDecodedRow(out);
    }

    void EncodeRow(UINT row, UINT slice, Color* in) override
    {
        runtime::FloatEnvironmentGuard environment;
        if (EncodeLanes(row, slice, in) == width) return;
        Color* colors = PrepareRowForEncoding(in);
        if constexpr (kLayout.extra == Extra::Luminance) ReplaceRedByLuminance(colors, width);
        if (diffusionRow != nullptr) DiffusingQuantiser::TakeErrors(*this, colors, kQuantised, kFields);
        if constexpr (kLayout.extra == Extra::DerivedBlue) NormalizeColors(colors, width);
        BYTE* pixels = RowStart(row, slice);
        if (diffusionRow != nullptr) {
            DiffusingQuantiser quantiser(*this, row, slice);
            UINT x = quantiser.direction() > 0 ? 0 : width - 1;
            for (UINT i = 0; i < width; ++i, x += quantiser.direction()) {
                quantiser.StartPixel(i);
                uint64_t pixel = PaletteBits(colors[x]);
                for (UINT f = 0; f < kFields; ++f)
                    pixel = Packed(pixel, f, quantiser.Quantise(x, colors[x].channel[kQuantised[f].channel], kQuantised[f]));
                StorePixel<kBytes>(pixels + size_t{x} * kBytes, pixel);
            }
        } else {
            float thresholds[4];
            ThresholdsByColumn(*this, row, slice, thresholds);
            for (UINT x = 0; x < width; ++x) {
                INT codes[4];
                QuantiseOrdered(colors[x], thresholds[x & 3], kLimits, codes);
                uint64_t pixel = PaletteBits(colors[x]);
                for (UINT f = 0; f < kFields; ++f) pixel = Packed(pixel, f, codes[kQuantised[f].channel]);
                StorePixel<kBytes>(pixels + size_t{x} * kBytes, pixel);
            }
        }
    }

private:
#if defined(__SSE2__)
    // Byte or word slots widen to 32-bit lanes, which convert exactly; one multiply by the single
    // nearest 1/M then rounds c × r once, as DecodeField does. Returns the pixels decoded: all of
    // the row, or none for a layout of other fields.
    UINT DecodeLanes(const BYTE* pixels, Color* out) const
    {
        if constexpr (kLaneDecode) {
            constexpr ChannelLanes kLanes = DecodeLanesOf();
            constexpr int kSlotOrder = static_cast<int>(kLanes.slot[0] | kLanes.slot[1] << 2 | kLanes.slot[2] << 4 | kLanes.slot[3] << 6);
            const __m128i zero = _mm_setzero_si128();
            const __m128 reciprocal = _mm_loadu_ps(kLanes.reciprocal), fill = _mm_loadu_ps(kLanes.fill);
            const __m128 stored = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kLanes.stored)));
            for (UINT x = 0; x < width; ++x) {
                const uint64_t value = LoadPixel<kBytes>(pixels + size_t{x} * kBytes);
                __m128i slots = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&value));
                if constexpr (kSlotBits == 8) slots = _mm_unpacklo_epi8(slots, zero);
                slots = _mm_shuffle_epi32(_mm_unpacklo_epi16(slots, zero), kSlotOrder);
                const __m128 decoded = _mm_mul_ps(_mm_cvtepi32_ps(slots), reciprocal);
                _mm_storeu_ps(out[x].channel, _mm_or_ps(_mm_and_ps(decoded, stored), fill));
            }
            return width;
        } else {
            return 0;
        }
    }

    // Without gamma encoding or diffusion: each colour converted between kinds as ConvertKind does
    // and quantised as QuantiseOrdered does, but in registers, without the scratch row; the codes,
    // shuffled into byte order, keep their low eight bits (a signed field's two's complement) and
    // pack to bytes, four pixels a step. A 24-bit pixel's fourth byte is the code of a channel that no
    // field stores, 0, which the pixels then close up over. Returns the pixels encoded: the whole row,
    // or none.
    UINT EncodeLanes(UINT row, UINT slice, const Color* in)
    {
        if constexpr (kLaneEncode) {
            if (srgb || diffusionRow != nullptr) return 0;
            if (sourceKind == KindNone)
                EncodeLanesWith(row, slice, in, [](Lanes v) { return v; });
            else if (const KindLanes kind(*this); kind.ClampsOnly())
                EncodeLanesWith(row, slice, in, [&kind](Lanes v) { return kind.Clamp(v); });
            else
                EncodeLanesWith(row, slice, in, kind);
            return width;
        } else {
            return 0;
        }
    }

    template <class Convert>
    void EncodeLanesWith(UINT row, UINT slice, const Color* in, Convert convert)
    {
        constexpr int kOrder = ByteOrder();
        float byColumn[4];
        ThresholdsByColumn(*this, row, slice, byColumn);
        const Lanes thresholds[4] = {Splat(byColumn[0]), Splat(byColumn[1]), Splat(byColumn[2]), Splat(byColumn[3])};
        const Lanes maximum = LoadLanes(kLimits.maximum), low = LoadLanes(kLimits.low);
        const __m128i lowByte = _mm_set1_epi32(0xFF);
        const auto bytesOf = [&](UINT x) {
            const Lanes color = convert(LoadLanes(in[x].channel));
            const __m128i codes = ToIntegers(QuantiseOrderedLanes(color, thresholds[x & 3], maximum, low));
            return _mm_and_si128(_mm_shuffle_epi32(codes, kOrder), lowByte);
        };
        BYTE* pixels = RowStart(row, slice);
        UINT x = 0;
        for (; x + 4 <= width; x += 4) {
            const __m128i first = _mm_packs_epi32(bytesOf(x), bytesOf(x + 1));
            const __m128i second = _mm_packs_epi32(bytesOf(x + 2), bytesOf(x + 3));
            const __m128i packed = _mm_packus_epi16(first, second);
            if constexpr (kBytes == 4) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + size_t{x} * 4), packed);
            } else {
                uint64_t low, high;  // pixels x, x + 1 and x + 2, x + 3, four bytes each
                _mm_storel_epi64(reinterpret_cast<__m128i*>(&low), packed);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(&high), _mm_srli_si128(packed, 8));
                const uint64_t pixel0 = low & 0xFFFFFF, pixel1 = low >> 32 & 0xFFFFFF;
                const uint64_t pixel2 = high & 0xFFFFFF, pixel3 = high >> 32 & 0xFFFFFF;
                StorePixel<8>(pixels + size_t{x} * 3, pixel0 | pixel1 << 24 | pixel2 << 48);
                StorePixel<4>(pixels + size_t{x} * 3 + 8, pixel2 >> 16 | pixel3 << 8);
            }
        }
        for (; x < width; ++x) {
            const __m128i bytes = bytesOf(x);
            const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(bytes, bytes), bytes);
            StorePixel<kBytes>(pixels + size_t{x} * kBytes, static_cast<UINT>(_mm_cvtsi128_si32(packed)));
        }
    }
#else
    UINT DecodeLanes(const BYTE*, Color*) const { return 0; }
    UINT EncodeLanes(UINT, UINT, const Color*) { return 0; }
#endif

    uint64_t PaletteBits(const Color& color) const
    {
        if constexpr (kLayout.extra == Extra::PaletteIndex)
            return NearestPaletteIndex(color, paletteColors, kPaletteChannels);
        else
            return 0;
    }
};

}  // namespace

RowCodec* CreatePackedCodec(const ConversionRegion& region, DWORD served)
{
    return CreateFromLayouts<PackedCodec>(kLayouts, region, served);
}

}  // namespace pixelconv
