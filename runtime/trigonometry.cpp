// Range reduction by π/2 (in three parts below 2^20, from the bits of 2/π above) and Taylor
// polynomials on [−π/4, π/4]; the arc tangent halves its argument twice before its series. Only
// + − × ÷, √, floor and integer arithmetic are used, each exact or correctly rounded on every build.
#include "runtime/trigonometry.h"

#include "platform/crt.h"
#include "runtime/freestanding.h"

namespace runtime {
namespace {

// π/2 as 33 + 33 + 53 bits: k × each of the first two parts is exact for k below 2^20.
constexpr double kHalfPi1 = 0x1.921fb544p+0;
constexpr double kHalfPi2 = 0x1.0b4611a6p-34;
constexpr double kHalfPi3 = 0x1.3198a2e037073p-69;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
// π/2 as a double and the double nearest what it leaves.
constexpr double kHalfPiHigh = 0x1.921fb54442d18p+0;
constexpr double kHalfPiLow = 0x1.1a62633145c07p-54;

// 2/π = Σ word[j]·2^(−32(j + 1)): enough words for any double's reduction.
constexpr uint32_t kTwoOverPiWords[] = {
    0xA2F9836E, 0x4E441529, 0xFC2757D1, 0xF534DDC0, 0xDB629599, 0x3C439041, 0xFE5163AB, 0xDEBBC561,
    0xB7246E3A, 0x424DD2E0, 0x06492EEA, 0x09D1921C, 0xFE1DEB1C, 0xB129A73E, 0xE88235F5, 0x2EBB4484,
    0xE99C7026, 0xB45F7E41, 0x3991D639, 0x835339F4, 0x9C845F8B, 0xBDF9283B, 0x1FF897FF, 0xDE05980F,
    0xEF2F118B, 0x5A0A6D1F, 0x6D367ECF, 0x27CB09B7, 0x4F463F66, 0x9E5FEA2D, 0x7527BAC7, 0xEBE5F17B,
    0x3D0739F7, 0x8A5292EA, 0x6BFB5FB1, 0x1F8D5D08, 0x56033046, 0xFC7B6BAB, 0xF0CFBC20, 0x9AF4361D,
};

// x = k·π/2 + r with |r| ≤ π/4 (about), and k mod 4.
struct Reduction {
    double r;
    int quadrant;
};

constexpr double PowerOfTwo(int e) { return BitCast<double>(static_cast<uint64_t>(1023 + e) << 52); }

// Below 2^20, k·(each of the first two parts) is exact.
Reduction ReduceSmall(double x)
{
    const double k = floor(x * kTwoOverPi + 0.5);
    const double quadrant = k - 4 * floor(k * 0.25);
    return {((x - k * kHalfPi1) - k * kHalfPi2) - k * kHalfPi3, static_cast<int>(quadrant)};
}

// Above, for positive finite x = M·2^s: x·2/π modulo 4 from M times the six words of 2/π that can
// reach below 4 (the words before them give multiples of 4, those after less than 2^-100), in
// 32-bit limbs, least significant first.
constexpr int kReductionWords = 6;
constexpr int kLimbs = kReductionWords + 2;

void AddAt(uint32_t (&limbs)[kLimbs], int at, uint64_t value)
{
    for (; value != 0 && at < kLimbs; ++at) {
        const uint64_t sum = static_cast<uint64_t>(limbs[at]) + static_cast<uint32_t>(value);
        limbs[at] = static_cast<uint32_t>(sum);
        value = (value >> 32) + (sum >> 32);
    }
}

Reduction ReduceLarge(double x)
{
    const uint64_t bits = BitCast<uint64_t>(x);
    const int s = static_cast<int>(bits >> 52) - 1075;
    const uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
    const int first = s < 2 ? 0 : (s - 2) / 32;
    uint32_t limbs[kLimbs] = {};
    for (int j = 0; j < kReductionWords; ++j) {
        const uint64_t word = kTwoOverPiWords[first + j];
        const int at = kReductionWords - 1 - j;
        AddAt(limbs, at, static_cast<uint32_t>(mantissa) * word);
        AddAt(limbs, at + 1, (mantissa >> 32) * word);
    }
    // The limbs times 2^(s − 32·(first + 6)) are x·2/π less a multiple of 4: bit `point` of the
    // limbs has the weight 1, and the two bits above it are k mod 4.
    const int point = 32 * (first + kReductionWords) - s;
    const auto bit = [&](int i) { return (limbs[i / 32] >> (i % 32)) & 1; };
    int quadrant = static_cast<int>(bit(point) | bit(point + 1) << 1);
    // The fraction below the point, as limbs; from one half up it is the next quadrant's, less 1.
    for (int i = point / 32 + 1; i < kLimbs; ++i) limbs[i] = 0;
    limbs[point / 32] &= (uint32_t{1} << (point % 32)) - 1;
    const bool negative = bit(point - 1) != 0;
    if (negative) {
        quadrant = (quadrant + 1) & 3;
        uint64_t borrow = 0;  // 2^point − fraction
        for (int i = 0; i < kLimbs; ++i) {
            const uint64_t difference = (i == point / 32 ? uint64_t{1} << (point % 32) : 0) - limbs[i] - borrow;
            limbs[i] = static_cast<uint32_t>(difference);
            borrow = (difference >> 32) & 1;
        }
    }
    // Each limb is exact in a double; summed from the top, the fraction is good to a few ulps.
    double fraction = 0;
    for (int i = kLimbs - 1; i >= 0; --i) fraction += limbs[i] * PowerOfTwo(32 * i - point);
    if (negative) fraction = -fraction;
    return {fraction * kHalfPiHigh + fraction * kHalfPiLow, quadrant};
}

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
    const double magnitude = x < 0 ? -x : x;
    Reduction reduced = magnitude < 0x1p20 ? ReduceSmall(magnitude) : ReduceLarge(magnitude);
    const double r = reduced.r, r2 = r * r;
    const double s = r * Horner(kSineSeries, r2), c = Horner(kCosineSeries, r2);
    SineAndCosine result = reduced.quadrant == 0   ? SineAndCosine{s, c}
                           : reduced.quadrant == 1 ? SineAndCosine{c, -s}
                           : reduced.quadrant == 2 ? SineAndCosine{-s, -c}
                                                   : SineAndCosine{-c, s};
    if (x < 0) result.sine = -result.sine;  // sin is odd, cos even
    return result;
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
