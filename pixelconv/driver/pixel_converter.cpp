// ConvertRegion: the checks of the flag word and the boxes, the options handed to the two regions,
// the codecs made destination first, the pair prepared, the strategy chain, and the codecs
// destroyed on every path.
#include "pixelconv/driver/pixel_converter.h"

#include "pixelconv/driver/conversion_strategies.h"
#include "pixelconv/codecs/row_services.h"
#include "runtime/destroy_slot.h"

namespace pixelconv {
namespace {

// Cheapest first: a byte copy, one decode and encode per row, then the resampling filters.
constexpr ConversionStrategy kStrategies[] = {
    CopyIdentical, ConvertSameSize,  ResampleNone,     ResamplePoint,      BoxHalve2D,
    BoxHalve3D,    ResampleLinear2D, ResampleLinear3D, ResampleTriangle2D, ResampleTriangle3D,
};
static_assert(runtime::CountOf(kStrategies) == 10);

void DestroyCodec(RowCodec*& codec)
{
    if (codec != nullptr) codec->Destroy(runtime::kDestroyFreesMemory);
    codec = nullptr;
}

// Only the destination is encoded, so dithering and diffusion are its options alone. The masked
// bits are stored as they are: any non-zero value means on.
void DistributeOptions(DWORD flags, ConversionRegion& dest, ConversionRegion& source)
{
    source.srgb = flags & ConversionFlags::SrgbIn;
    dest.srgb = flags & ConversionFlags::SrgbOut;
    dest.dither = flags & ConversionFlags::Dither;
    dest.diffuse = flags & ConversionFlags::DiffuseError;
}

HRESULT ConvertWithCodecs(PixelConverter& converter, ConversionRegion& dest, ConversionRegion& source)
{
    converter.destCodec = CreateRowCodec(dest);
    if (converter.destCodec == nullptr) return E_FAIL;
    converter.sourceCodec = CreateRowCodec(source);
    if (converter.sourceCodec == nullptr) return E_FAIL;
    const HRESULT prepared = PreparePair(*converter.destCodec, *converter.sourceCodec);
    if (FAILED(prepared)) return prepared;
    // Nothing to write, whatever the source: no strategy need divide by an empty size.
    const RowCodec& written = *converter.destCodec;
    if (written.width == 0 || written.height == 0 || written.depth == 0) return S_OK;
    return RunConversionStrategies(converter);
}

}  // namespace

void PixelConverter::DestroyCodecs()
{
    DestroyCodec(destCodec);
    DestroyCodec(sourceCodec);
}

HRESULT RunStrategyChain(PixelConverter& converter, const ConversionStrategy* strategies, UINT count)
{
    HRESULT result = kStrategyDeclines;
    for (UINT i = 0; i < count; ++i) {
        const HRESULT answer = strategies[i](converter);
        if (SUCCEEDED(answer)) return S_OK;
        if (answer == E_OUTOFMEMORY)
            result = E_OUTOFMEMORY;
        else if (answer != kStrategyDeclines)
            return answer;
    }
    return result;
}

HRESULT RunConversionStrategies(PixelConverter& converter)
{
    return RunStrategyChain(converter, kStrategies, runtime::CountOf(kStrategies));
}

HRESULT ConvertRegion(PixelConverter& converter, ConversionRegion& dest, ConversionRegion& source, DWORD flags)
{
    converter.DestroyCodecs();
    converter.flags = flags;
    if (!IsValidConversionFlags(flags)) return D3DERR_INVALIDCALL;
    if (!dest.box.IsOrdered() || !source.box.IsOrdered()) return D3DERR_INVALIDCALL;
    DistributeOptions(flags, dest, source);
    const HRESULT result = ConvertWithCodecs(converter, dest, source);
    converter.DestroyCodecs();
    return result;
}

}  // namespace pixelconv
