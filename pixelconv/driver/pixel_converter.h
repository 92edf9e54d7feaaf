// The conversion driver: one block of pixels turned into another that may differ in format, size or
// both, through a source and a destination row codec and a fixed chain of conversion strategies.
#pragma once

#include "pixelconv/catalogue/row_codec.h"

namespace pixelconv {

// The holder of one conversion. Each ConvertRegion call makes and destroys its own codecs, so both
// are null between calls; a holder that goes with codecs still present destroys them.
struct PixelConverter {
    RowCodec* sourceCodec = nullptr;
    RowCodec* destCodec = nullptr;
    DWORD flags = 0;  // the ConversionFlags word of the current call

    PixelConverter() = default;
    ~PixelConverter() { DestroyCodecs(); }
    PixelConverter(const PixelConverter&) = delete;
    PixelConverter& operator=(const PixelConverter&) = delete;

    // Destroys the destination codec, then the source codec, and leaves both null.
    void DestroyCodecs();
};

#if defined(__i386__)
static_assert(sizeof(PixelConverter) == 12, "source codec, destination codec, flag word");
#endif

// Converts `source`'s box into `dest`'s box (destination first) as the ConversionFlags word
// `flags` says. Writes only the regions' option fields: dither, diffuse and srgb of `dest`, srgb
// of `source`. S_OK, also for an empty destination box, which needs no work; D3DERR_INVALIDCALL
// for an invalid word, or a box of either side with an upper bound below its lower one, before
// anything is touched; E_FAIL when a codec cannot be made or no strategy accepts the job;
// E_OUTOFMEMORY when the pair cannot be prepared, or when a strategy that took the job ran out of
// memory and no later one converted the block; a strategy's own refusal as it is. The converter
// holds no codec afterwards.
HRESULT ConvertRegion(PixelConverter& converter, ConversionRegion& dest, ConversionRegion& source, DWORD flags);

// Tries the strategies in chain order on the converter's codecs, which PreparePair has readied, by
// RunStrategyChain's rule.
HRESULT RunConversionStrategies(PixelConverter& converter);

}  // namespace pixelconv
