// The arithmetic the 4 × 4 block routines share beyond the lanes' own (float_lanes.h): the value of
// a code, the spread of errors inside a block, sums over a block's lanes and positions on an
// endpoint line, alike on every build.
#pragma once

#include "pixelconv/lanes/float_lanes.h"
#include "runtime/single.h"

namespace pixelconv {

// The value of a code, exactly (every code round() gives is a float already).
inline runtime::Single CodeValue(INT code) { return runtime::Single(static_cast<float>(code)); }

// Errors of pixels not yet processed, by pixel, for `Channels` channels.
template <UINT Channels>
struct BlockErrors {
    float at[16][Channels] = {};
};

// Spreads the error of `pixel` (row-major) to the neighbours processed after it: 7/16 to the right,
// and in the row below 3/16 to the left, 5/16 straight down and 1/16 to the right, never across
// the block's edges. Each share is rounded once and added with one more rounding.
template <UINT Channels>
inline void SpreadError(BlockErrors<Channels>& errors, UINT pixel, const runtime::Single (&error)[Channels])
{
    const UINT column = pixel & 3;
    auto add = [&](UINT target, float share) {
        for (UINT c = 0; c < Channels; ++c)
            errors.at[target][c] = (runtime::Single(errors.at[target][c]) + error[c] * runtime::Single(share)).value;
    };
    if (column < 3) add(pixel + 1, 0.4375f);
    if (pixel < 12) {
        if (column > 0) add(pixel + 3, 0.1875f);
        add(pixel + 4, 0.3125f);
        if (column < 3) add(pixel + 5, 0.0625f);
    }
}

// Sums over the 16 pixels of a block take one order on every build: lane i accumulates pixels i,
// i + 4, i + 8 and i + 12 in turn, then the lanes add as (0 + 1) + (2 + 3).
inline runtime::Single SumLanes(Lanes a)
{
    using runtime::Single;
    return (Single(Lane(a, 0)) + Single(Lane(a, 1))) + (Single(Lane(a, 2)) + Single(Lane(a, 3)));
}

// SpreadError for one pixel's channels in lanes: the same operations, lane by lane.
inline void SpreadError(Lanes (&errors)[16], UINT pixel, Lanes error)
{
    const UINT column = pixel & 3;
    if (column < 3) errors[pixel + 1] += error * Splat(0.4375f);
    if (pixel < 12) {
        if (column > 0) errors[pixel + 3] += error * Splat(0.1875f);
        errors[pixel + 4] += error * Splat(0.3125f);
        if (column < 3) errors[pixel + 5] += error * Splat(0.0625f);
    }
}

// The position along an endpoint line of `count` positions for the line parameter t: 0 unless
// t > 0 (so also for NaN), count − 1 when t ≥ count − 1, else round(t).
inline Lanes PositionOnLine(Lanes t, float last)
{
    const Lanes zero = Splat(0.0f), end = Splat(last);
    return Select(t > zero, Select(t >= end, end, RoundHalfUp(t)), zero);
}
// round(t) ≥ k exactly when t ≥ kRoundingSteps[k], for k from 1 to 7 (entry 0 unused): t + 0.5 rounds
// to nearest, ties to even, before the truncation, so the step to 1 lies one unit in the last place
// below 0.5 (0.49999997 + 0.5 is a tie that goes to 1.0); each later step is k − 0.5 itself. The
// comparisons give the position along a line without a round trip through an integer.
inline constexpr float kRoundingSteps[8] = {0.0f, 0.49999997f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f};

inline INT PositionOnLine(runtime::Single t, float last)
{
    if (!(t > runtime::Single(0.0f))) return 0;
    if (t >= runtime::Single(last)) return static_cast<INT>(last);
    return RoundHalfUp(t);
}

}  // namespace pixelconv
