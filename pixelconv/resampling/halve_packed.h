// The integer 2:1 box reductions of the packed formats: each output pixel is the rounded average of a
// 2 × 2 group of stored pixels, field by field, without decoding. One routine per format; the 32-bit
// formats go through two process-wide routine pointers chosen once, for the MMX routine or not.
#pragma once

#include "platform/win32.h"

namespace pixelconv {

// Writes (sourceWidth / 2) × (sourceHeight / 2) pixels at `dest` from the source rows taken in
// pairs from the top and the pixels in pairs from the left; both addresses at the box origin, any
// byte alignment. Each field of the output is (c00 + c01 + c10 + c11 + 2) >> 2. Returns S_OK.
using HalvePackedRoutine = HRESULT (*)(BYTE* dest, const BYTE* source, UINT sourceWidth, UINT sourceHeight,
                                       UINT sourcePitch, UINT destPitch);

// The routine of `format`, or null for a format without an integer reduction. The 32-bit formats'
// routines call through the routine pointers.
HalvePackedRoutine LookupHalvePacked(DWORD format);

// The integer routines of the 32-bit formats: all four bytes, and the three low bytes with the
// fourth 0.
HRESULT HalvePackedFourChannels(BYTE* dest, const BYTE* source, UINT sourceWidth, UINT sourceHeight, UINT sourcePitch,
                                UINT destPitch);
HRESULT HalvePackedThreeChannels(BYTE* dest, const BYTE* source, UINT sourceWidth, UINT sourceHeight, UINT sourcePitch,
                                 UINT destPitch);
// All four bytes in MMX registers, two output pixels at a time; a source width that is not a
// multiple of 4 goes whole to HalvePackedFourChannels. Only for a processor on which IsMmxEnabled
// found MMX.
HRESULT HalvePackedMmx(BYTE* dest, const BYTE* source, UINT sourceWidth, UINT sourceHeight, UINT sourcePitch,
                       UINT destPitch);

// The two process-wide routine pointers as they stand: the alpha formats' and the X formats'. Each
// starts at its resolver, which asks IsMmxEnabled at its first call and sets both.
HalvePackedRoutine AlphaHalvingRoutine();
HalvePackedRoutine OpaqueHalvingRoutine();

}  // namespace pixelconv

// Test-only entries, defined only in the Linux builds (PIXELCONV_TEST_HOOKS): the shipped module
// carries none.
namespace pixelconv::testing {

// Both pointers back to their resolvers.
void ResetHalvingRoutines();
// Both pointers set as the resolvers would set them on a processor with MMX (`mmx`) or without.
void ChooseHalvingRoutines(bool mmx);
// The resolvers themselves, to compare the pointers against.
HalvePackedRoutine AlphaHalvingResolver();
HalvePackedRoutine OpaqueHalvingResolver();

}  // namespace pixelconv::testing
