// The reciprocal square root approximation and NearlyEqual. The normalisation of vectors in each
// family's variant is the NormalizeN template of vector_routines.h under the family's rule
// (math_policy.h); with l = x² + y² + z² rounded to float:
//   generic:    copy when NearlyEqual(l, 1); zero when l ≤ 2^−126 or NaN; else v × 1/√l
//   x87:        copy when |l − 1| ≤ 1e−5; zero when l is 0; else v × ApproxReciprocalSqrt(l)
//   SSE, SSE2:  zero when l < 2^−46; else v × the estimate refined by one Newton step
//   3DNow!:     zero when l ≤ 2^−126; else v × the estimate with its two refinement steps
// A NaN length propagates everywhere but in the generic rule.
#pragma once

#include "runtime/geometry_types.h"

namespace runtime {

// True when −2^−23 ≤ a − b ≤ 2^−23, the difference formed in extended precision; false for NaN.
bool NearlyEqual(float a, float b);

// A table-driven 1/√x for a positive normal float, within −1.3e−7 and +1.5e−6 relative; callers
// round the extended-precision result to float. For 0 it gives a large finite number, not infinity.
double ApproxReciprocalSqrt(float x);

}  // namespace runtime
