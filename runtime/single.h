// Single: a float whose every operation is rounded to single precision exactly once, on every
// build. The vector units (3DNow!, SSE) compute so; on the 32-bit x87 build each result passes
// through RoundToSingle, and the double rounding that implies is harmless for +, −, ×, ÷ and √
// because a double carries more than twice a float's bits.
#pragma once

#include "platform/crt.h"
#include "runtime/float_environment.h"

namespace runtime {

struct Single {
    float value = 0;

    constexpr Single() = default;
    constexpr Single(float v) : value(v) {}  // exact
    // Rounds once; for the constants of the routines, which are exact in float.
    explicit Single(double v) : value(RoundToSingle(v)) {}
    explicit operator double() const { return value; }
};

#if FLT_EVAL_METHOD == 0
inline Single operator+(Single a, Single b) { return a.value + b.value; }
inline Single operator-(Single a, Single b) { return a.value - b.value; }
inline Single operator*(Single a, Single b) { return a.value * b.value; }
inline Single operator/(Single a, Single b) { return a.value / b.value; }
#else
inline Single operator+(Single a, Single b) { return Single(static_cast<double>(a.value) + b.value); }
inline Single operator-(Single a, Single b) { return Single(static_cast<double>(a.value) - b.value); }
inline Single operator*(Single a, Single b) { return Single(static_cast<double>(a.value) * b.value); }
inline Single operator/(Single a, Single b) { return Single(static_cast<double>(a.value) / b.value); }
#endif
inline Single operator-(Single a) { return -a.value; }  // exact: only the sign changes
inline Single& operator+=(Single& a, Single b) { return a = a + b; }
inline Single& operator-=(Single& a, Single b) { return a = a - b; }
inline Single& operator*=(Single& a, Single b) { return a = a * b; }

// Comparisons are exact on every build.
inline bool operator<(Single a, Single b) { return a.value < b.value; }
inline bool operator<=(Single a, Single b) { return a.value <= b.value; }
inline bool operator>(Single a, Single b) { return a.value > b.value; }
inline bool operator>=(Single a, Single b) { return a.value >= b.value; }
inline bool operator==(Single a, Single b) { return a.value == b.value; }
inline bool operator!=(Single a, Single b) { return a.value != b.value; }

inline Single SquareRoot(Single x) { return Single(sqrt(static_cast<double>(x.value))); }
inline double SquareRoot(double x) { return sqrt(x); }

inline float ToFloat(Single x) { return x.value; }
inline float ToFloat(double x) { return static_cast<float>(x); }  // a conversion rounds, also on x87

}  // namespace runtime
