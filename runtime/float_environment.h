// Exact single-precision rounding on every build, and the floating-point environment in which the
// pixel codecs compute a row, whatever the caller leaves behind.
#pragma once

#include <float.h>

#include "platform/crt.h"
#include "platform/win32.h"

namespace runtime {

// x rounded to single precision, once. Where float arithmetic runs in wider registers (x87), a
// cast may leave the excess precision in place, so the value passes through memory.
inline float RoundToSingle(double x)
{
#if FLT_EVAL_METHOD == 0
    return static_cast<float>(x);
#else
    volatile float stored = static_cast<float>(x);
    return stored;
#endif
}

// For the life of the object: round to nearest, no denormals flushed or treated as zero, every
// exception masked, and x87 arithmetic rounded to 53 bits (so that double arithmetic gives the same
// results in x87 registers as in SSE2 ones, and extended-precision routines the same on every
// build). The caller's settings come back exactly when it ends. The SSE control word is left alone
// on a 32-bit processor whose routines never use SSE, which may not have it.
class FloatEnvironmentGuard {
public:
    FloatEnvironmentGuard();
    ~FloatEnvironmentGuard();
    FloatEnvironmentGuard(const FloatEnvironmentGuard&) = delete;
    FloatEnvironmentGuard& operator=(const FloatEnvironmentGuard&) = delete;

private:
    WORD savedX87Control_;
    bool managesMxcsr_;
    UINT savedMxcsr_ = 0;
};

// x truncated toward zero, whatever the rounding mode; NaN and infinities come back unchanged.
inline double TruncateTowardZero(double x)
{
    // The integer conversion truncates by definition; beyond its range floor does, and passes
    // NaN and infinities through.
    if (x < 0x1p31 && x > -0x1p31) return static_cast<double>(static_cast<INT>(x));
    return x < 0 ? -floor(-x) : floor(x);
}

}  // namespace runtime
