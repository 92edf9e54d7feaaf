// The conversion strategies of the driver's chain. Each takes the converter's prepared codecs and
// either converts the whole block (S_OK) or declines with a failure code (E_FAIL, or E_OUTOFMEMORY
// when its buffers cannot be had) so that the next one may try. One that declines on its tests
// writes nothing.
#pragma once

#include "pixelconv/pixel_converter.h"

namespace pixelconv {

using ConversionStrategy = HRESULT (*)(PixelConverter& converter);

// A byte copy of whole rows: same format and size, no colour key on the source, equal gamma
// switches, and for the indexed formats equal palettes.
HRESULT CopyIdentical(PixelConverter& converter);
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
