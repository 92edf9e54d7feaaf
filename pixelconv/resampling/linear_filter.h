// The taps of the linear filter: for every destination sample of an axis, the two source samples
// around its centre and their weights. ResampleLinear2D and ResampleLinear3D read them.
#pragma once

#include "platform/win32.h"

namespace pixelconv {

// One destination sample: the lower and the upper source sample and their weights, which sum to 1.
struct LinearTap {
    INT lower;
    float lowerWeight;
    INT upper;
    float upperWeight;
};
static_assert(sizeof(LinearTap) == 16);

// Writes the `d` taps of an axis of `s` source samples into `taps`; a missing neighbour is found
// across the opposite edge when `wrap` is set, and is the edge sample itself otherwise. Needs
// 0 < s ≤ 2^31 − 1 and d > 0.
void BuildLinearTaps(UINT s, UINT d, bool wrap, LinearTap* taps);

}  // namespace pixelconv
