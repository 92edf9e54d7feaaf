// The codec record's common construction and destruction, its row helpers, the threshold tables and
// the colour-key preparation that every per-pixel codec inherits.
#include "pixelconv/row_codec.h"

#include "pixelconv/codec_arithmetic.h"
#include "pixelconv/row_services.h"
#include "platform/crt.h"
#include "platform/memory.h"
#include "runtime/destroy_slot.h"

namespace pixelconv {

// Every threshold is 0.5: the constructor picks this table when the region asks for no dithering,
// and PrepareColorKey switches to it so the key's round trip is not dithered.
const ThresholdTable FlatThresholds = {{
    {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
    {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
    {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
    {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
}};

// Chosen when region.dither is non-zero; in each row the last four entries repeat the first four.
const ThresholdTable OrderedThresholds = {{
    {0.96875f, 0.46875f, 0.84375f, 0.34375f, 0.96875f, 0.46875f, 0.84375f, 0.34375f},
    {0.21875f, 0.71875f, 0.09375f, 0.59375f, 0.21875f, 0.71875f, 0.09375f, 0.59375f},
    {0.78125f, 0.28125f, 0.90625f, 0.40625f, 0.78125f, 0.28125f, 0.90625f, 0.40625f},
    {0.03125f, 0.53125f, 0.15625f, 0.65625f, 0.03125f, 0.53125f, 0.15625f, 0.65625f},
}};

namespace {

// The A8R8G8B8 key as colour: each byte times the single nearest 1/255, rounded once.
Color KeyColor(DWORD key)
{
    constexpr float kByteScale = ReciprocalOf(255);
    // Bytes are taken as red, green, blue, alpha from bits 16, 8, 0 and 24; key 0xFF00FF00 gives
    // the byte values 0, 255, 0, 255 before scaling.
    return {{ScaledCode((key >> 16) & 0xFF, kByteScale), ScaledCode((key >> 8) & 0xFF, kByteScale),
             ScaledCode(key & 0xFF, kByteScale), ScaledCode(key >> 24, kByteScale)}};
}

// Gamma encoding means nothing to values in [−1, 1]; L6V5U5 keeps it for its unsigned luminance.
bool KeepsGamma(NumericKind kind, DWORD format)
{
    // Fully signed kinds never keep gamma, signed kinds only for L6V5U5, and every other kind
    // does.
    return kind != KindFullySigned && (kind != KindSigned || format == D3DFMT_L6V5U5);
}

}  // namespace

Color* AllocateColors(UINT count)
{
    // Rejects counts whose byte size would wrap size_t, returning null as a failed allocation
    // does.
    if (count > static_cast<size_t>(-1) / sizeof(Color)) return nullptr;
    return static_cast<Color*>(AllocateMemory(static_cast<size_t>(count) * sizeof(Color)));
}

// A bitsPerPixel of 0 makes the codec not pixel-addressable, with zero rowBytes and bytesPerPixel,
// and leaves data and box as the region gave them.
RowCodec::RowCodec(const ConversionRegion& region, UINT bitsPerPixel, NumericKind kind)
    : format(region.format),
      numericKind(kind),
      pixelAddressable(bitsPerPixel != 0),
      srgb(region.srgb != 0 && KeepsGamma(kind, region.format)),
      srgbPair(false),
      colorKey(region.colorKey),
      paletted(region.format == D3DFMT_P8 || region.format == D3DFMT_A8P8),
      data(static_cast<BYTE*>(region.data)),
      colorKeyColor(region.colorKey != 0 ? KeyColor(region.colorKey) : Color{}),
      thresholds(region.dither != 0 ? &OrderedThresholds : &FlatThresholds),
      paletteColors(nullptr),
      box(region.box),
      sourceKind(KindNone),
      scratchRow(nullptr),
      diffusionRow(nullptr),
      rowPitch(region.rowPitch),
      slicePitch(region.slicePitch),
      width(region.box.Width()),
      height(region.box.Height()),
      depth(region.box.Depth()),
      rowBytes(region.box.Width() * (bitsPerPixel / 8)),
      bytesPerPixel(bitsPerPixel / 8),
      rowFailure(S_OK)
{
    if (pixelAddressable) {
        // In pointer-sized arithmetic: a far slice of a large volume lies beyond 4 GiB.
        data += size_t{bytesPerPixel} * box.left + size_t{rowPitch} * box.top + size_t{slicePitch} * box.front;
        // The box is rebased to the origin once data points at its corner, so RowStart counts rows
        // and slices from the box; for 4-byte pixels, left 3, top 2 and a 256-byte pitch, data
        // moves 524 bytes.
        box = {0, 0, width, height, 0, depth};
    }
    // The check skips the buffer when width + 2 would wrap; the two extra colours are zeroed so
    // the first row inherits no error, and a failed allocation leaves diffusionRow null.
    if (region.diffuse != 0 && width + 2 > width) {
        diffusionRow = AllocateColors(width + 2);
        if (diffusionRow != nullptr) memset(diffusionRow, 0, size_t{width + 2} * sizeof(Color));
    }
}

RowCodec::~RowCodec()
{
    FreeMemory(paletteColors);
    FreeMemory(scratchRow);
    FreeMemory(diffusionRow);
}

void RowCodec::Destroy(UINT flags) { runtime::DestroyObject(this, flags); }

// The base record's row methods leave the buffer and the pixels untouched.
void RowCodec::DecodeRow(UINT, UINT, Color*) {}

void RowCodec::EncodeRow(UINT, UINT, Color*) {}

// Encodes the key colour into a one-pixel buffer and decodes it back, so colorKeyColor holds the
// key as this format stores it; colorKey is zeroed meanwhile because FinishDecodedRow applies the
// key only when it is non-zero.
void RowCodec::PrepareColorKey()
{
    const auto savedData = data;
    const auto savedThresholds = thresholds;
    const auto savedColorKey = colorKey;
    const auto savedWidth = width;
    const auto savedRowBytes = rowBytes;
    // The key's round trip must leave no error behind for the first real row.
    const auto savedDiffusionRow = diffusionRow;
    // Decoded pixels meet the key before gamma decoding, as stored: its round trip takes no gamma.
    const auto savedSrgb = srgb;
    alignas(8) BYTE pixel[16] = {};
    srgb = false;
    colorKey = 0;
    data = pixel;
    width = 1;
    rowBytes = bytesPerPixel;
    thresholds = &FlatThresholds;
    diffusionRow = nullptr;
    // Signed kinds first convert the key from unsigned values, with scratchRow aimed at the key
    // itself; both fields are restored straight after.
    if (numericKind == KindSigned || numericKind == KindFullySigned) {
        const auto savedSourceKind = sourceKind;
        const auto savedScratchRow = scratchRow;
        sourceKind = KindUnsigned;
        scratchRow = &colorKeyColor;
        ConvertKind(*this, &colorKeyColor);
        sourceKind = savedSourceKind;
        scratchRow = savedScratchRow;
    }
    // Encoding must come first: the decode reads back the pixel just written.
    EncodeRow(0, 0, &colorKeyColor);
    DecodeRow(0, 0, &colorKeyColor);
    data = savedData;
    thresholds = savedThresholds;
    colorKey = savedColorKey;
    width = savedWidth;
    rowBytes = savedRowBytes;
    diffusionRow = savedDiffusionRow;
    srgb = savedSrgb;
}

BYTE* RowCodec::RowStart(UINT row, UINT slice) const
{
    // Pointer-sized products keep far rows and slices from wrapping 32 bits.
    return data + size_t{row} * rowPitch + size_t{slice} * slicePitch;
}

Color* RowCodec::PrepareRowForEncoding(Color* in)
{
    Color* row = in;
    // Kind conversion comes before gamma encoding, and each step may hand back a different buffer,
    // so callers encode the returned row.
    if (sourceKind != KindNone) row = ConvertKind(*this, row);
    if (srgb) row = GammaEncodeRow(*this, row);
    return row;
}

void RowCodec::FinishDecodedRow(Color* row)
{
    // The key is compared before gamma decoding, matching the round trip that left gamma out.
    if (colorKey != 0) ApplyColorKey(*this, row);
    if (srgb) GammaDecodeRow(*this, row);
}

}  // namespace pixelconv
