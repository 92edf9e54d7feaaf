// The codec record's common construction and destruction, its row helpers, the threshold tables and
// the colour-key preparation that every per-pixel codec inherits.
#include "pixelconv/catalogue/row_codec.h"

#include "pixelconv/codecs/codec_arithmetic.h"
#include "pixelconv/codecs/row_services.h"
#include "platform/crt.h"
#include "platform/memory.h"
#include "runtime/destroy_slot.h"

namespace pixelconv {

const ThresholdTable FlatThresholds = {{
    {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
    {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
    {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
    {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
}};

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
    return {{ScaledCode((key >> 16) & 0xFF, kByteScale), ScaledCode((key >> 8) & 0xFF, kByteScale),
             ScaledCode(key & 0xFF, kByteScale), ScaledCode(key >> 24, kByteScale)}};
}

// Gamma encoding means nothing to values in [−1, 1]; L6V5U5 keeps it for its unsigned luminance.
bool KeepsGamma(NumericKind kind, DWORD format)
{
    return kind != KindFullySigned && (kind != KindSigned || format == D3DFMT_L6V5U5);
}

}  // namespace

Color* AllocateColors(UINT count)
{
    if (count > static_cast<size_t>(-1) / sizeof(Color)) return nullptr;
    return static_cast<Color*>(AllocateMemory(static_cast<size_t>(count) * sizeof(Color)));
}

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
        box = {0, 0, width, height, 0, depth};
    }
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

void RowCodec::DecodeRow(UINT, UINT, Color*) {}

void RowCodec::EncodeRow(UINT, UINT, Color*) {}

// The members the key's round trip replaces, saved and put back whole: the round trip works on a
// one-pixel image of its own at the origin, so no codec reaches its real pixels or buffers.
struct RowCodec::KeyRoundTrip {
    explicit KeyRoundTrip(RowCodec& codec)
        : codec_(codec), data_(codec.data), box_(codec.box), thresholds_(codec.thresholds),
          colorKey_(codec.colorKey), srgb_(codec.srgb), diffusionRow_(codec.diffusionRow),
          sourceKind_(codec.sourceKind), scratchRow_(codec.scratchRow), rowPitch_(codec.rowPitch),
          slicePitch_(codec.slicePitch), width_(codec.width), height_(codec.height), depth_(codec.depth),
          rowBytes_(codec.rowBytes)
    {
        codec.data = pixel_;
        codec.box = {0, 0, 1, 1, 0, 1};
        codec.width = codec.height = codec.depth = 1;
        codec.rowBytes = codec.bytesPerPixel;
        codec.rowPitch = codec.slicePitch = sizeof pixel_;
        codec.thresholds = &FlatThresholds;
        codec.colorKey = 0;
        // Decoded pixels meet the key before gamma decoding, as stored: its round trip takes no gamma,
        // and it must leave no error behind for the first real row.
        codec.srgb = false;
        codec.diffusionRow = nullptr;
    }
    ~KeyRoundTrip()
    {
        codec_.data = data_;
        codec_.box = box_;
        codec_.thresholds = thresholds_;
        codec_.colorKey = colorKey_;
        codec_.srgb = srgb_;
        codec_.diffusionRow = diffusionRow_;
        codec_.sourceKind = sourceKind_;
        codec_.scratchRow = scratchRow_;
        codec_.rowPitch = rowPitch_;
        codec_.slicePitch = slicePitch_;
        codec_.width = width_;
        codec_.height = height_;
        codec_.depth = depth_;
        codec_.rowBytes = rowBytes_;
    }
    KeyRoundTrip(const KeyRoundTrip&) = delete;
    KeyRoundTrip& operator=(const KeyRoundTrip&) = delete;

private:
    RowCodec& codec_;
    BYTE* data_;
    PixelBox box_;
    const ThresholdTable* thresholds_;
    DWORD colorKey_;
    bool srgb_;
    Color* diffusionRow_;
    NumericKind sourceKind_;
    Color* scratchRow_;
    UINT rowPitch_, slicePitch_, width_, height_, depth_, rowBytes_;
    // Large enough for one stored element of any format: a pixel, a pair, a 4 × 4 block.
    alignas(8) BYTE pixel_[16] = {};
};

void RowCodec::PrepareColorKey()
{
    const KeyRoundTrip roundTrip(*this);
    if (numericKind == KindSigned || numericKind == KindFullySigned) {
        sourceKind = KindUnsigned;
        scratchRow = &colorKeyColor;
        ConvertKind(*this, &colorKeyColor);
        sourceKind = KindNone;
        scratchRow = nullptr;
    }
    EncodeRow(0, 0, &colorKeyColor);
    DecodeRow(0, 0, &colorKeyColor);
}

BYTE* RowCodec::RowStart(UINT row, UINT slice) const
{
    return data + size_t{row} * rowPitch + size_t{slice} * slicePitch;
}

Color* RowCodec::PrepareRowForEncoding(Color* in)
{
    Color* row = in;
    if (sourceKind != KindNone) row = ConvertKind(*this, row);
    if (srgb) row = GammaEncodeRow(*this, row);
    return row;
}

void RowCodec::FinishDecodedRow(Color* row)
{
    if (colorKey != 0) ApplyColorKey(*this, row);
    if (srgb) GammaDecodeRow(*this, row);
}

}  // namespace pixelconv
