// ConvertRegion with fuzzer-chosen formats, images, boxes, pitches, colour keys, palettes and flag
// words, over memory of exactly what each region claims. The driver must answer one of its codes,
// write no option field beyond its own, and touch no byte outside the claims.
#include <cstdlib>
#include <cstring>
#include <utility>

#include "claimed_memory.h"
#include "pixelconv/driver/pixel_converter.h"

namespace {

using namespace fuzzcases;
using pixelconv::ConversionRegion;

// The word as it came, or made valid: a filter kind from 1 to 5 and no reserved bit.
DWORD FlagsFrom(Reader& in)
{
    const DWORD word = in.Word();
    if (in.Byte() & 1) return word;
    return (word & 0x7F0000) | (1 + (word & 0xFFFF) % 5);
}

// Every field but the three option fields the driver hands out; field by field, as the native build
// pads the record before its palette pointer.
bool SameBeyondOptions(const ConversionRegion& a, const ConversionRegion& b)
{
    return a.data == b.data && a.format == b.format && a.rowPitch == b.rowPitch && a.slicePitch == b.slicePitch &&
           std::memcmp(&a.imageBox, &b.imageBox, sizeof a.imageBox) == 0 && std::memcmp(&a.box, &b.box, sizeof a.box) == 0 &&
           a.colorKey == b.colorKey && a.palette == b.palette;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Reader in(data, size);
    const DWORD flags = FlagsFrom(in);
    Side destSide, sourceSide;
    destSide.Read(in);
    sourceSide.Read(in);
    const bool inverted = in.Byte() & 1;  // the source box turned inside out, which the driver refuses
    ClaimedMemory dest, source;
    if (!dest.Allocate(destSide) || !source.Allocate(sourceSide)) return 0;
    const Palette destPalette(in, 1), sourcePalette(in, 2);
    dest.Fill(in, 3);
    source.Fill(in, 4);

    const auto paletteOf = [&](const Side& side, const Palette& own, const Palette& other) -> const pixelconv::PaletteEntry* {
        if (side.palette == Side::OwnPalette) return own.entries;
        return side.palette == Side::OtherSidesPalette ? other.entries : nullptr;
    };
    ConversionRegion destRegion = dest.Region(destSide, paletteOf(destSide, destPalette, sourcePalette));
    ConversionRegion sourceRegion = source.Region(sourceSide, paletteOf(sourceSide, sourcePalette, destPalette));
    if (inverted) std::swap(sourceRegion.box.left, sourceRegion.box.right);
    const ConversionRegion destBefore = destRegion, sourceBefore = sourceRegion;

    pixelconv::PixelConverter converter;
    const HRESULT result = pixelconv::ConvertRegion(converter, destRegion, sourceRegion, flags);

    const bool known = result == S_OK || result == E_FAIL || result == E_OUTOFMEMORY || result == D3DERR_INVALIDCALL;
    const bool refused = !pixelconv::IsValidConversionFlags(flags) || (inverted && sourceRegion.box.left > sourceRegion.box.right);
    if (!known || (refused && result != D3DERR_INVALIDCALL) || converter.sourceCodec != nullptr ||
        converter.destCodec != nullptr || !SameBeyondOptions(destRegion, destBefore) ||
        !SameBeyondOptions(sourceRegion, sourceBefore))
        std::abort();
    return 0;
}
