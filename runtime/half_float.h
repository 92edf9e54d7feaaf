// Half-precision conversion, slots 58 and 59 of the routine table: the library's 16-bit format
// (sign, 5-bit exponent of bias 15, 10-bit fraction) has no infinities or NaNs: exponent 31 is an
// ordinary exponent, so 0x7C00 is 65536 and 0x7FFF, 131008, the largest magnitude.
#pragma once

#include "platform/win32.h"

namespace runtime {

// Each takes (out, in, count), converts count elements in ascending order and returns out. The
// arrays need no alignment and must not overlap. Named by family, as the table's routines are.

// Float to half rounds to nearest even; magnitudes from 131040 up (infinities and NaNs too)
// saturate at 0x7FFF; below 2^-14 the bits shifted out are dropped before rounding. Half to float
// is exact, at every level.
namespace generic {
WORD* FloatToHalfArray(WORD* out, const float* in, UINT count);
float* HalfToFloatArray(float* out, const WORD* in, UINT count);
}  // namespace generic

// The 3DNow! variants: groups of four, the last group overlapping the one before; float to half
// saturates from 65519.996 (0x477FEFFF) up and rounds magnitudes below 2^-14 twice (see the source).
namespace threednow {
WORD* FloatToHalfArray(WORD* out, const float* in, UINT count);
float* HalfToFloatArray(float* out, const WORD* in, UINT count);
}  // namespace threednow

namespace sse {
float* HalfToFloatArray(float* out, const WORD* in, UINT count);
}
namespace sse2 {
float* HalfToFloatArray(float* out, const WORD* in, UINT count);
}

}  // namespace runtime
