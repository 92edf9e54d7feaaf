// The HalvePacked routines of the packed formats, their table (one row per format), and the two
// process-wide routine pointers of the 32-bit formats with their resolvers.
#include "pixelconv/resampling/halve_packed.h"

#include "pixelconv/catalogue/color_fields.h"
#include "platform/d3d9.h"
#include "runtime/freestanding.h"
#include "runtime/routine_table.h"

namespace pixelconv {
namespace {

// ---- Averaging four pixels ------------------------------------------------------------------------

// One field, in place: the four fields summed where they stand, with room above them in 32 bits
// (every mask here lies in the low 16), plus 2 at the field's lowest bit, shifted down by 2. What
// the shift brings in below the field is masked away.
template <UINT kMask>
constexpr UINT AverageField(UINT a, UINT b, UINT c, UINT d)
{
    static_assert(kMask != 0 && kMask <= 0xFFFF);
    constexpr UINT kRounding = 2u << __builtin_ctz(kMask);
    return ((a & kMask) + (b & kMask) + (c & kMask) + (d & kMask) + kRounding) >> 2 & kMask;
}

// Every field named; the bits outside them come out 0. A 1-bit field comes out 1 when at least two
// of the four have it.
template <UINT... kMasks>
constexpr UINT AverageFields(UINT a, UINT b, UINT c, UINT d)
{
    return (AverageField<kMasks>(a, b, c, d) | ...);
}

// The four bytes of 32-bit pixels, two at a time: bytes 0 and 2 in one word, 1 and 3 in another, each
// sum below 1024 in its 16-bit lane.
constexpr UINT AverageBytes(UINT a, UINT b, UINT c, UINT d)
{
    constexpr UINT kEven = 0x00FF00FF, kRounding = 0x00020002;
    const UINT even = (a & kEven) + (b & kEven) + (c & kEven) + (d & kEven) + kRounding;
    const UINT odd = (a >> 8 & kEven) + (b >> 8 & kEven) + (c >> 8 & kEven) + (d >> 8 & kEven) + kRounding;
    return (even >> 2 & kEven) | (odd << 6 & ~kEven);
}

constexpr UINT AverageThreeBytes(UINT a, UINT b, UINT c, UINT d) { return AverageBytes(a, b, c, d) & 0x00FFFFFF; }

static_assert(AverageBytes(0x00000000, 0x00000000, 0x01010101, 0x01010101) == 0x01010101);
static_assert(AverageBytes(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE) == 0xFFFFFFFF);
static_assert(AverageFields<0xF800, 0x07E0, 0x001F>(0, 0, 1, 1) == 1);
static_assert(AverageFields<0x8000>(0x8000, 0x8000, 0, 0) == 0x8000 && AverageFields<0x8000>(0x8000, 0, 0, 0) == 0);

// ---- The rows -------------------------------------------------------------------------------------

// Source rows in pairs from the top, pixels in pairs from the left; an odd last row or column is
// left out.
template <class Pixel, UINT (*Average)(UINT, UINT, UINT, UINT)>
HRESULT HalveRows(BYTE* dest, const BYTE* source, UINT sourceWidth, UINT sourceHeight, UINT sourcePitch,
                  UINT destPitch)
{
    constexpr size_t kStep = 2 * sizeof(Pixel);
    const UINT outWidth = sourceWidth / 2;
    for (UINT y = 0; y < sourceHeight / 2; ++y) {
        const BYTE* top = source + size_t{2 * y} * sourcePitch;
        const BYTE* bottom = top + sourcePitch;
        BYTE* out = dest + size_t{y} * destPitch;
        for (UINT x = 0; x < outWidth; ++x, top += kStep, bottom += kStep, out += sizeof(Pixel)) {
            const UINT p00 = runtime::LoadUnaligned<Pixel>(top), p01 = runtime::LoadUnaligned<Pixel>(top + sizeof(Pixel));
            const UINT p10 = runtime::LoadUnaligned<Pixel>(bottom);
            const UINT p11 = runtime::LoadUnaligned<Pixel>(bottom + sizeof(Pixel));
            runtime::StoreUnaligned(out, static_cast<Pixel>(Average(p00, p01, p10, p11)));
        }
    }
    return S_OK;
}

template <class Pixel, UINT... kMasks>
HRESULT HalveFields(BYTE* dest, const BYTE* source, UINT sourceWidth, UINT sourceHeight, UINT sourcePitch,
                    UINT destPitch)
{
    return HalveRows<Pixel, AverageFields<kMasks...>>(dest, source, sourceWidth, sourceHeight, sourcePitch, destPitch);
}

// ---- The routine pointers -------------------------------------------------------------------------

HRESULT ResolveAlpha(BYTE* dest, const BYTE* source, UINT sourceWidth, UINT sourceHeight, UINT sourcePitch,
                     UINT destPitch);
HRESULT ResolveOpaque(BYTE* dest, const BYTE* source, UINT sourceWidth, UINT sourceHeight, UINT sourcePitch,
                      UINT destPitch);

// Written only with the same choice by every resolver run, so two threads resolving at once agree.
HalvePackedRoutine alphaRoutine = ResolveAlpha;
HalvePackedRoutine opaqueRoutine = ResolveOpaque;

// The MMX routine averages the fourth byte of the X formats too: any value will do there.
void ChooseRoutines(bool mmx)
{
    runtime::StoreRelaxed(alphaRoutine, mmx ? HalvePackedMmx : HalvePackedFourChannels);
    runtime::StoreRelaxed(opaqueRoutine, mmx ? HalvePackedMmx : HalvePackedThreeChannels);
}

HRESULT ResolveAlpha(BYTE* dest, const BYTE* source, UINT sourceWidth, UINT sourceHeight, UINT sourcePitch,
                     UINT destPitch)
{
    ChooseRoutines(runtime::IsMmxEnabled() != 0);
    return runtime::LoadRelaxed(alphaRoutine)(dest, source, sourceWidth, sourceHeight, sourcePitch, destPitch);
}

HRESULT ResolveOpaque(BYTE* dest, const BYTE* source, UINT sourceWidth, UINT sourceHeight, UINT sourcePitch,
                      UINT destPitch)
{
    ChooseRoutines(runtime::IsMmxEnabled() != 0);
    return runtime::LoadRelaxed(opaqueRoutine)(dest, source, sourceWidth, sourceHeight, sourcePitch, destPitch);
}

HRESULT HalveThroughAlphaRoutine(BYTE* dest, const BYTE* source, UINT sourceWidth, UINT sourceHeight,
                                 UINT sourcePitch, UINT destPitch)
{
    return runtime::LoadRelaxed(alphaRoutine)(dest, source, sourceWidth, sourceHeight, sourcePitch, destPitch);
}

HRESULT HalveThroughOpaqueRoutine(BYTE* dest, const BYTE* source, UINT sourceWidth, UINT sourceHeight,
                                  UINT sourcePitch, UINT destPitch)
{
    return runtime::LoadRelaxed(opaqueRoutine)(dest, source, sourceWidth, sourceHeight, sourcePitch, destPitch);
}

// HalveFields over the fields of a format stored blue, green, red (and alpha) from bit 0 up, as the
// catalogue gives them.
template <class Pixel, DWORD Format>
HRESULT HalveInRgbOrder(BYTE* dest, const BYTE* source, UINT sourceWidth, UINT sourceHeight, UINT sourcePitch,
                        UINT destPitch)
{
    constexpr ColorFields f = ColorFieldsOf(Format);
    if constexpr (f.alpha.bits != 0)
        return HalveFields<Pixel, f.alpha.Mask(), f.red.Mask(), f.green.Mask(), f.blue.Mask()>(dest, source, sourceWidth,
                                                                                                sourceHeight, sourcePitch, destPitch);
    else
        return HalveFields<Pixel, f.red.Mask(), f.green.Mask(), f.blue.Mask()>(dest, source, sourceWidth, sourceHeight,
                                                                               sourcePitch, destPitch);
}

// ---- The table ------------------------------------------------------------------------------------

struct HalvingRow {
    DWORD format;
    HalvePackedRoutine routine;
};

// Bits of no field (X) come out 0.
constexpr HalvingRow kHalvingTable[] = {
    {D3DFMT_A8R8G8B8, HalveThroughAlphaRoutine},
    {D3DFMT_A8B8G8R8, HalveThroughAlphaRoutine},
    {D3DFMT_X8R8G8B8, HalveThroughOpaqueRoutine},
    {D3DFMT_X8B8G8R8, HalveThroughOpaqueRoutine},
    {D3DFMT_R5G6B5, HalveInRgbOrder<WORD, D3DFMT_R5G6B5>},
    {D3DFMT_X1R5G5B5, HalveInRgbOrder<WORD, D3DFMT_X1R5G5B5>},
    {D3DFMT_A1R5G5B5, HalveInRgbOrder<WORD, D3DFMT_A1R5G5B5>},
    {D3DFMT_A4R4G4B4, HalveInRgbOrder<WORD, D3DFMT_A4R4G4B4>},
    {D3DFMT_X4R4G4B4, HalveInRgbOrder<WORD, D3DFMT_X4R4G4B4>},
    {D3DFMT_R3G3B2, HalveInRgbOrder<BYTE, D3DFMT_R3G3B2>},
    {D3DFMT_A8R3G3B2, HalveInRgbOrder<WORD, D3DFMT_A8R3G3B2>},
    {D3DFMT_A8, HalveFields<BYTE, 0xFF>},
    {D3DFMT_L8, HalveFields<BYTE, 0xFF>},
    {D3DFMT_A8L8, HalveFields<WORD, 0xFF00, 0x00FF>},
    {D3DFMT_A4L4, HalveFields<BYTE, 0xF0, 0x0F>},
};

}  // namespace

HalvePackedRoutine LookupHalvePacked(DWORD format)
{
    for (const HalvingRow& row : kHalvingTable)
        if (row.format == format) return row.routine;
    return nullptr;
}

HRESULT HalvePackedFourChannels(BYTE* dest, const BYTE* source, UINT sourceWidth, UINT sourceHeight, UINT sourcePitch,
                                UINT destPitch)
{
    return HalveRows<DWORD, AverageBytes>(dest, source, sourceWidth, sourceHeight, sourcePitch, destPitch);
}

HRESULT HalvePackedThreeChannels(BYTE* dest, const BYTE* source, UINT sourceWidth, UINT sourceHeight, UINT sourcePitch,
                                 UINT destPitch)
{
    return HalveRows<DWORD, AverageThreeBytes>(dest, source, sourceWidth, sourceHeight, sourcePitch, destPitch);
}

HalvePackedRoutine AlphaHalvingRoutine() { return runtime::LoadRelaxed(alphaRoutine); }
HalvePackedRoutine OpaqueHalvingRoutine() { return runtime::LoadRelaxed(opaqueRoutine); }

#if PIXELCONV_TEST_HOOKS
namespace testing {

void ResetHalvingRoutines()
{
    runtime::StoreRelaxed(alphaRoutine, ResolveAlpha);
    runtime::StoreRelaxed(opaqueRoutine, ResolveOpaque);
}

void ChooseHalvingRoutines(bool mmx) { ChooseRoutines(mmx); }
HalvePackedRoutine AlphaHalvingResolver() { return ResolveAlpha; }
HalvePackedRoutine OpaqueHalvingResolver() { return ResolveOpaque; }

}  // namespace testing
#endif

}  // namespace pixelconv
