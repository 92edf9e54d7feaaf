// The conversion strategies of the driver's chain. Each takes the converter's prepared codecs and
// answers one of three ways, which the chain tells apart:
// - S_OK: it converted the whole block;
// - kStrategyDeclines (E_FAIL): the job is not one it does; it wrote nothing; the next one tries;
// - E_OUTOFMEMORY: it does the job but could not have its buffers (or a codec could not have its
//   caches); the next one tries, and when none converts the block the conversion ran out of memory;
// - any other failure: the job cannot be done (a size it refuses, say); the chain stops with it.
// Only the triangle strategies allocate while they write, so only they may leave rows written when
// they run out of memory; the next strategy writes the whole block again.
#pragma once

#include "pixelconv/driver/pixel_converter.h"

namespace pixelconv {

using ConversionStrategy = HRESULT (*)(PixelConverter& converter);

inline constexpr HRESULT kStrategyDeclines = E_FAIL;

inline DWORD FilterKindOf(DWORD flags) { return flags & ConversionFlags::FilterKindMask; }

inline bool IsEmpty(const RowCodec& codec) { return codec.width == 0 || codec.height == 0 || codec.depth == 0; }

// The codecs' first failure once the rows are done: a codec that could not make its caches or
// buffers wrote nothing, which is not a success.
inline HRESULT RowsResult(const RowCodec& source, const RowCodec& dest)
{
    return FAILED(source.rowFailure) ? source.rowFailure : dest.rowFailure;
}

// The chain's rule over `strategies` in order: S_OK from the first that converts the block, the
// first failure other than declining and running out of memory at once, E_OUTOFMEMORY when one ran
// out of memory and no later one converted, kStrategyDeclines when every one declined.
HRESULT RunStrategyChain(PixelConverter& converter, const ConversionStrategy* strategies, UINT count);

// A byte copy of whole rows: same format and size, no colour key on the source, equal gamma
// switches, and for the indexed formats equal palettes; between the two indexed formats, under
// those conditions, the indices are copied (CopyIndices).
HRESULT CopyIdentical(PixelConverter& converter);
// CopyIdentical's copy of indices between P8 and A8P8 under equal palettes: each index survives,
// A8P8's alpha comes from its own field or, from P8, from the palette entry.
HRESULT CopyIndices(PixelConverter& converter);
// CopyIdentical's copy of 4 × 4 blocks, for a block-compressed pair of boxes on the block grid.
HRESULT CopyBlocks(PixelConverter& converter);
// Decodes each source row to colour and encodes it into the destination row: equal sizes.
HRESULT ConvertSameSize(PixelConverter& converter);

// The strategies that change the size of the block.
HRESULT ResampleNone(PixelConverter& converter);
HRESULT ResamplePoint(PixelConverter& converter);
HRESULT BoxHalve2D(PixelConverter& converter);
HRESULT BoxHalve3D(PixelConverter& converter);
HRESULT ResampleLinear2D(PixelConverter& converter);
HRESULT ResampleLinear3D(PixelConverter& converter);
HRESULT ResampleTriangle2D(PixelConverter& converter);
HRESULT ResampleTriangle3D(PixelConverter& converter);

}  // namespace pixelconv
