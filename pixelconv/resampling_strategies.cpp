// The strategies that change the size of the block: unfiltered, point, 2:1 box, linear and
// triangle resampling. Not yet written: until the filters are, each declines, so a conversion
// between blocks of different sizes ends with E_FAIL.
#include "pixelconv/conversion_strategies.h"

namespace pixelconv {

HRESULT ResampleNone(PixelConverter&) { return kStrategyDeclines; }
HRESULT ResamplePoint(PixelConverter&) { return kStrategyDeclines; }
HRESULT BoxHalve2D(PixelConverter&) { return kStrategyDeclines; }
HRESULT BoxHalve3D(PixelConverter&) { return kStrategyDeclines; }

}  // namespace pixelconv
