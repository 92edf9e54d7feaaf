// The error bounds of results that pass through the SSE reciprocal estimates (RCPSS, RCPPS,
// RSQRTSS), whose bits differ between processor makers: only the bound is the same.
#pragma once

namespace testsupport {

inline constexpr double kUnitRoundoff = 0x1p-24;

// |r·x − 1| for RCPSS and |r·√x − 1| for RSQRTSS, on every processor.
inline constexpr double kSseEstimateError = 1.5 * 0x1p-12;

// r' = 2r − x·r² for r = (1 + e)/x is (1 − e²)/x before rounding. Each of its three roundings (r·r,
// x·r², the difference; r + r is exact) moves it by about 2^-24 of it; the fourth unit leaves room
// for the products of the small terms.
inline constexpr double kRefinedReciprocalError = kSseEstimateError * kSseEstimateError + 4 * kUnitRoundoff;

// r' = ½·r·(3 − l·r²) for r = (1 + e)/√l is (1 − 3e²/2 − e³/2)/√l before rounding. The roundings of
// r·r and l·r² each move l·r², near 1, by 2^-24 of it, half of 2^-24 of 3 − l·r², near 2; those of
// the difference and the last product (½·r is exact) move r' by 2^-24 of it at most: four units
// cover them and the products of the small terms.
inline constexpr double kRefinedReciprocalSqrtError =
    1.5 * kSseEstimateError * kSseEstimateError + 0.5 * kSseEstimateError * kSseEstimateError * kSseEstimateError +
    4 * kUnitRoundoff;

// A component of a vector normalised by the SSE NormalizeVector3, relative to the exact unit
// vector's: the refined factor's error, half the float rounding of the squared length (three
// squares and two sums: at most 3 × 2^-24 of it), and the rounding of the product.
inline constexpr double kSseNormalizedError = kRefinedReciprocalSqrtError + 2.5 * kUnitRoundoff;

}  // namespace testsupport
