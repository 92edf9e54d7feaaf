// The arithmetic that codecs share: the scale of an integer field and the decoding of a code,
// each rounded exactly once to single precision on every build.
#pragma once

#include "runtime/float_environment.h"

namespace pixelconv {

// The single-precision value nearest 1/maximum. Rounding the double quotient to single
// precision cannot round twice wrongly: double carries more than twice single's bits.
constexpr float ReciprocalOf(UINT maximum) { return static_cast<float>(1.0 / maximum); }

// code × reciprocal, formed exactly and rounded once: the product of a code of at most 16 bits
// and a float fits in 40 bits.
inline float ScaledCode(INT code, float reciprocal)
{
    return runtime::RoundToSingle(static_cast<float>(code) * reciprocal);
}

}  // namespace pixelconv
