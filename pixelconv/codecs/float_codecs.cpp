// The codecs of the half- and single-precision float formats: red, red and green, or all four
// channels, with the half conversions of the routine table. Their colours are unbounded: they
// never dither, diffuse or convert kinds.
#include "pixelconv/codecs/codec_families.h"
#include "pixelconv/codecs/row_services.h"
#include "platform/crt.h"
#include "runtime/destroy_slot.h"
#include "runtime/float_environment.h"
#include "runtime/routine_slots.h"

namespace pixelconv {
namespace {

struct FloatLayout {
    DWORD format;
    UINT channels;  // red first; the ones a format lacks decode to 1
    bool half;
};

constexpr FloatLayout kLayouts[] = {
    {D3DFMT_R16F, 1, true},
    {D3DFMT_G16R16F, 2, true},
    {D3DFMT_A16B16G16R16F, 4, true},
    {D3DFMT_R32F, 1, false},
    {D3DFMT_G32R32F, 2, false},
    {D3DFMT_A32B32G32R32F, 4, false},
};

template <UINT Row>
class FloatCodec final : public RowCodec {
    static constexpr const FloatLayout& kLayout = kLayouts[Row];
    static constexpr UINT kChannels = kLayout.channels;
    static constexpr UINT kValueBytes = kLayout.half ? 2 : 4;
    static constexpr UINT kBytes = kChannels * kValueBytes;
    static_assert(kBytes * 8 == LookupPixelFormat(kLayout.format).bitsPerPixel);

public:
    explicit FloatCodec(const ConversionRegion& region) : RowCodec(region, kBytes * 8, KindFloat) {}

    void Destroy(UINT flags) override { runtime::DestroyObject(this, flags); }

    // Half conversions go one pixel at a time, or a four-channel row in one call: the processor
    // variants saturate differently by group, so the grouping is part of the result. The routines
    // read and write arrays at any byte, as rows at odd pitches need; the floats are copied bytewise.
    void DecodeRow(UINT row, UINT slice, Color* out) override
    {
        runtime::FloatEnvironmentGuard environment;
        const BYTE* pixels = RowStart(row, slice);
        if constexpr (kChannels == 4) {
            if constexpr (kLayout.half)
                runtime::HalfToFloatArray(out[0].channel, reinterpret_cast<const WORD*>(pixels), 4 * width);
            else
                memcpy(out, pixels, size_t{width} * sizeof(Color));
        } else {
            for (UINT x = 0; x < width; ++x) {
                out[x] = Color{{1.0f, 1.0f, 1.0f, 1.0f}};
                const BYTE* pixel = pixels + size_t{x} * kBytes;
                if constexpr (kLayout.half)
                    runtime::HalfToFloatArray(out[x].channel, reinterpret_cast<const WORD*>(pixel), kChannels);
                else
                    memcpy(out[x].channel, pixel, kBytes);  // bit for bit: x87 loads would quiet signalling NaNs
            }
        }
        FinishDecodedRow(out);
    }

    void EncodeRow(UINT row, UINT slice, Color* in) override
    {
        runtime::FloatEnvironmentGuard environment;
        const Color* colors = srgb ? GammaEncodeRow(*this, in) : in;
        BYTE* pixels = RowStart(row, slice);
        if constexpr (kChannels == 4) {
            if constexpr (kLayout.half)
                runtime::FloatToHalfArray(reinterpret_cast<WORD*>(pixels), colors[0].channel, 4 * width);
            else
                memcpy(pixels, colors, size_t{width} * sizeof(Color));
        } else {
            for (UINT x = 0; x < width; ++x) {
                BYTE* pixel = pixels + size_t{x} * kBytes;
                if constexpr (kLayout.half)
                    runtime::FloatToHalfArray(reinterpret_cast<WORD*>(pixel), colors[x].channel, kChannels);
                else
                    memcpy(pixel, colors[x].channel, kBytes);
            }
        }
    }
};

}  // namespace

RowCodec* CreateFloatCodec(const ConversionRegion& region, DWORD served)
{
    return CreateFromLayouts<FloatCodec>(kLayouts, region, served);
}

}  // namespace pixelconv
