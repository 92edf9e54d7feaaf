// The row codec record: four-float colour, the members every codec carries, what it owns, and
// the four operations of the codec classes in their table order. CreateRowCodec makes the codec
// of a region's format.
#pragma once

#include "pixelconv/catalogue/conversion_region.h"
#include "pixelconv/catalogue/pixel_format.h"
#include "runtime/destroy_slot.h"

namespace pixelconv {

enum ColorChannel : UINT { kRed = 0, kGreen = 1, kBlue = 2, kAlpha = 3 };

// One pixel inside the conversion engine: red, green, blue, alpha.
struct Color {
    float channel[4];
};
static_assert(sizeof(Color) == 16);

// Dither thresholds: 4 rows of 8 entries, each row's first four written twice so that four
// consecutive entries can be read from any of its first four columns.
struct ThresholdTable {
    float rows[4][8];
};
extern const ThresholdTable FlatThresholds;     // every entry 0.5: rounding half up
extern const ThresholdTable OrderedThresholds;  // a 4 × 4 ordered-dither matrix of (k + 0.5) / 16

// Red, green and blue's shares of luminance.
inline constexpr float LuminanceWeights[3] = {0.2125f, 0.7154f, 0.0721f};

// The slot order is part of the contract with the conversion drivers: Destroy, DecodeRow,
// EncodeRow, PrepareColorKey. Members are public because the row services and the drivers
// work on them; their order is the record's.
class RowCodec {
public:
    // Frees what the codec owns (palette colours, scratch row, diffusion row, in that order);
    // bit 0 of `flags` frees the object too.
    virtual void Destroy(UINT flags);
    // Writes `width` colours of row `row` of slice `slice` (counted from the box) into `out`.
    virtual void DecodeRow(UINT row, UINT slice, Color* out);
    // Writes `width` pixels of the row from `in`, which it may overwrite. With a diffusion row,
    // rows must come in order, top to bottom, slice by slice.
    virtual void EncodeRow(UINT row, UINT slice, Color* in);
    // Makes colorKeyColor what a pixel holding the key decodes to; run once, at creation.
    virtual void PrepareColorKey();

    // The first byte of row `row` of slice `slice`, counted from the box of a pixel-addressable
    // codec; the drivers copy whole rows through it.
    BYTE* RowStart(UINT row, UINT slice) const;

    DWORD format;                 // the region's code, also for a codec that serves another format's
    NumericKind numericKind;
    bool pixelAddressable;        // whole bytes per pixel: every codec but the pair and block ones
    bool srgb;                    // stored values are gamma encoded
    bool srgbPair;                // both sides of the conversion are gamma encoded
    DWORD colorKey;               // A8R8G8B8; 0: none
    bool paletted;
    BYTE* data;                   // the box's first pixel, for pixel-addressable codecs
    Color colorKeyColor;          // the key as decoded colour; zero without a key
    const ThresholdTable* thresholds;
    Color* paletteColors;         // 256, owned; paletted codecs only
    PixelBox box;                 // rebased to the box's origin for pixel-addressable codecs
    NumericKind sourceKind;       // the partner's kind when encoding converts between kinds
    Color* scratchRow;            // `width` colours, owned
    Color* diffusionRow;          // `width` + 2 errors, owned; only with error diffusion
    UINT rowPitch;
    UINT slicePitch;
    UINT width;
    UINT height;
    UINT depth;
    UINT rowBytes;
    UINT bytesPerPixel;           // 0 for the pair and block codecs
    // The first failure of a row operation that could not do its work (E_OUTOFMEMORY: a cache or
    // buffer the pair and block codecs make on use); the operations return nothing, so the driver
    // reports it after the rows.
    HRESULT rowFailure;

protected:
    template <class T>
    friend void runtime::DestroyObject(T* object, UINT flags);

    // The construction common to every codec: `bitsPerPixel` 0 and KindUnsigned for the pair and
    // block codecs. Only the diffusion row is allocated; without memory for it the codec simply
    // does not diffuse.
    RowCodec(const ConversionRegion& region, UINT bitsPerPixel, NumericKind kind);
    ~RowCodec();
    RowCodec(const RowCodec&) = delete;
    RowCodec& operator=(const RowCodec&) = delete;

    // The row to quantise: `in` converted between kinds and gamma encoded as the codec requires.
    Color* PrepareRowForEncoding(Color* in);
    // The colour key and gamma decoding of a row just unpacked.
    void FinishDecodedRow(Color* row);

private:
    struct KeyRoundTrip;
};

#if defined(__i386__)
static_assert(sizeof(RowCodec) == 120, "the record's members in order after the operation table");
#endif

// A new codec for the region's format, owned by the caller (Destroy(kDestroyFreesMemory)); null
// for a format without a codec, when memory runs out, or for a region that is not IsAddressable.
RowCodec* CreateRowCodec(const ConversionRegion& region);

// Whether the region's box is ordered and every element of it (pixel, pair, block) can be addressed:
// a row of them spans fewer than 2^32 bytes, and each lies at an offset from `data` that size_t holds
// and at an address that does not wrap.
bool IsAddressable(const ConversionRegion& region);

// `count` colours from AllocateMemory, or null when memory runs out or the size overflows.
Color* AllocateColors(UINT count);

}  // namespace pixelconv
