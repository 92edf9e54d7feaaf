// Sine, cosine and arc tangent in double precision from + − × ÷, √ and integer arithmetic alone, so
// that every build (x87 at 53 bits, SSE2, the Windows module over another C library) computes the
// same bits. Good to a few units in the last place of a double for every finite argument, far more
// than the float results they feed need.
#pragma once

namespace runtime {

inline constexpr double kPi = 0x1.921fb54442d18p+1;
inline constexpr double kHalfPi = 0x1.921fb54442d18p+0;

struct SineAndCosine {
    double sine, cosine;
};

SineAndCosine SinCos(double x);  // NaN and infinities give NaN
double Sine(double x);
double Cosine(double x);
double ArcTangent2(double y, double x);  // the angle of (x, y) in [−π, π], with the signs of zeros
double ArcCosine(double x);              // in [0, π]; NaN outside [−1, 1]

}  // namespace runtime
