// Four single-precision lanes, the one vector type of the conversion engine, written against once by
// every user. Every arithmetic operation rounds once to single precision in each lane, on every
// build and in the floating-point state the engine runs in (runtime::FloatEnvironmentGuard), so the
// SSE2 registers (float_lanes_sse2.h, where SSE2 is the build's baseline) and four Singles
// (float_lanes_scalar.h, elsewhere) give the same bits.
#pragma once

#include "runtime/single.h"

namespace pixelconv {

inline constexpr INT kIntegerIndefinite = -2147483647 - 1;

// round(v): v + 0.5 rounded to single precision, then truncated toward zero. Beyond the integer
// range, and for NaN, the result is −2^31, as the vector conversion gives, so that the lanes and
// this agree on every input.
inline INT RoundHalfUp(runtime::Single v)
{
    const float s = (v + runtime::Single(0.5f)).value;
    return s < 2147483648.0f && s >= -2147483648.0f ? static_cast<INT>(s) : kIntegerIndefinite;
}

}  // namespace pixelconv

// Lanes and LaneMask hold four values and four conditions. Min and Max are a < b ? a : b and
// a > b ? a : b (b when either is NaN), as the vector instructions give them. The scalar lanes are
// there on every build, so that a test can hold the SSE2 lanes to them.
#include "pixelconv/lanes/float_lanes_scalar.h"
#if defined(__SSE2__)
#include "pixelconv/lanes/float_lanes_sse2.h"
#endif

namespace pixelconv {

#if defined(__SSE2__)
using namespace sse2_lanes;
#else
using namespace scalar_lanes;
#endif

}  // namespace pixelconv

// Unrolls the loop it precedes where the lanes are registers, so that its steps' chains overlap;
// scalar lanes, four x87 operations a step, would only grow the code (by hundreds of KiB).
#if defined(__SSE2__)
#define PIXELCONV_UNROLL_LANE_LOOP _Pragma("GCC unroll 16")
#else
#define PIXELCONV_UNROLL_LANE_LOOP
#endif
