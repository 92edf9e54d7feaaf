// The linear and triangle resampling strategies. Not yet written: until they are, each declines, so
// a conversion that reaches them ends with E_FAIL.
#include "pixelconv/conversion_strategies.h"

namespace pixelconv {

HRESULT ResampleLinear2D(PixelConverter&) { return kStrategyDeclines; }
HRESULT ResampleLinear3D(PixelConverter&) { return kStrategyDeclines; }
HRESULT ResampleTriangle2D(PixelConverter&) { return kStrategyDeclines; }
HRESULT ResampleTriangle3D(PixelConverter&) { return kStrategyDeclines; }

}  // namespace pixelconv
