// Range reduction by π/2 in three parts (Cody and Waite) and Taylor polynomials on [−π/4, π/4];
// the arc tangent halves its argument twice before its series. Only + − × ÷, √ and floor are
// used, each correctly rounded on every build.
#include "runtime/trigonometry.h"

#include "platform/crt.h"

namespace runtime {
namespace {

// π/2 as 33 + 33 + 53 bits: k × each of the first two parts is exact for k below 2^20.
constexpr double kHalfPi1 = 0x1.921fb544p+0;
constexpr double kHalfPi2 = 0x1.0b4611a6p-34;
constexpr double kHalfPi3 = 0x1.3198a2e037073p-69;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;

template <int Terms>
constexpr double Horner(const double (&c)[Terms], double x)
{
    double sum = c[Terms - 1];
    for (int i = Terms - 2; i >= 0; --i) sum = sum * x + c[i];
    return sum;
}

// sin r = r·(1 − r²/3! + r⁴/5! − …) and cos r = 1 − r²/2! + …, to the r^17 and r^16 terms: the
// first omitted terms stay below 2^-60 on [−π/4, π/4].
constexpr double kSineSeries[] = {1.0,
                                  -1.0 / 6,
                                  1.0 / 120,
                                  -1.0 / 5040,
                                  1.0 / 362880,
                                  -1.0 / 39916800,
                                  1.0 / 6227020800.0,
                                  -1.0 / 1307674368000.0,
                                  1.0 / 355687428096000.0};
constexpr double kCosineSeries[] = {1.0,
                                    -1.0 / 2,
                                    1.0 / 24,
                                    -1.0 / 720,
                                    1.0 / 40320,
                                    -1.0 / 3628800,
                                    1.0 / 479001600,
                                    -1.0 / 87178291200.0,
                                    1.0 / 20922789888000.0};
// atan u = u·(1 − u²/3 + u⁴/5 − …) for |u| ≤ tan(π/16) ≈ 0.199: 14 terms leave below 2^-64.
constexpr double kArcTangentSeries[] = {1.0,        -1.0 / 3,  1.0 / 5,   -1.0 / 7,  1.0 / 9,   -1.0 / 11, 1.0 / 13,
                                        -1.0 / 15,  1.0 / 17,  -1.0 / 19, 1.0 / 21,  -1.0 / 23, 1.0 / 25,  -1.0 / 27};

// atan t for 0 ≤ t ≤ 1: atan t = 2·atan(t / (1 + √(1 + t²))), applied twice.
double ArcTangentOfFraction(double t)
{
    for (int i = 0; i < 2; ++i) t = t / (1 + sqrt(1 + t * t));
    return 4 * (t * Horner(kArcTangentSeries, t * t));
}

}  // namespace

SineAndCosine SinCos(double x)
{
    if (x != x || x - x != 0) return {x - x, x - x};  // NaN and infinities
    const double k = floor(x * kTwoOverPi + 0.5);
    const double r = ((x - k * kHalfPi1) - k * kHalfPi2) - k * kHalfPi3;
    const double r2 = r * r;
    const double s = r * Horner(kSineSeries, r2), c = Horner(kCosineSeries, r2);
    // The quadrant: k mod 4, also for negative k.
    const double quadrant = k - 4 * floor(k * 0.25);
    if (quadrant == 0) return {s, c};
    if (quadrant == 1) return {c, -s};
    if (quadrant == 2) return {-s, -c};
    return {-c, s};
}

double Sine(double x) { return SinCos(x).sine; }
double Cosine(double x) { return SinCos(x).cosine; }

double ArcTangent2(double y, double x)
{
    if (x != x || y != y) return x + y;
    const double ax = x < 0 ? -x : x, ay = y < 0 ? -y : y;
    double angle;
    if (ay == 0) {
        angle = 0;
    } else if (ax == ay) {  // both infinite too
        angle = kHalfPi * 0.5;
    } else if (ay > ax) {
        angle = kHalfPi - ArcTangentOfFraction(ax / ay);
    } else {
        angle = ArcTangentOfFraction(ay / ax);
    }
    // A negative x, −0 included, puts the angle in the left half-plane.
    const bool left = x < 0 || (x == 0 && 1 / x < 0);
    if (left) angle = kPi - angle;
    const bool below = y < 0 || (y == 0 && 1 / y < 0);
    return below ? -angle : angle;
}

double ArcCosine(double x) { return ArcTangent2(sqrt((1 - x) * (1 + x)), x); }

}  // namespace runtime
