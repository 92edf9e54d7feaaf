// The runtime's own sine, cosine and arc tangents against the C library's, and their special
// values; the same bits on both builds follow from build_independence_test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "runtime/trigonometry.h"

namespace {

using namespace runtime;

// Within a few double ulps of the C library over the range the routines see.
TEST(Trigonometry, AgreesWithTheCLibrary)
{
    for (double x = -40; x <= 40; x += 0.0173) {
        const SineAndCosine sc = SinCos(x);
        EXPECT_NEAR(sc.sine, std::sin(x), 4e-16) << x;
        EXPECT_NEAR(sc.cosine, std::cos(x), 4e-16) << x;
    }
    for (double x = 1e5; x < 1e6; x += 9973.1) EXPECT_NEAR(Sine(x), std::sin(x), 1e-15) << x;
    // Beyond 2^20 the reduction takes the bits of 2/π that matter: exact however large the angle.
    std::uint64_t seed = 88172645463325252ull;
    for (int i = 0; i < 20000; ++i) {
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        const double x = std::ldexp(1.0 + static_cast<double>(seed >> 11) * 0x1p-53, 20 + static_cast<int>(seed % 1004)) *
                         (seed & 1 ? -1 : 1);
        const SineAndCosine sc = SinCos(x);
        ASSERT_NEAR(sc.sine, std::sin(x), 4e-16) << x;
        ASSERT_NEAR(sc.cosine, std::cos(x), 4e-16) << x;
    }
    for (double x : {1e12, 1e15, 1e20, 1e30, 3.4028234663852886e38, 0x1p20, 1048575.9, 1.7976931348623157e308})
        EXPECT_NEAR(Cosine(x), std::cos(x), 4e-16) << x;
    for (double y = -3; y <= 3; y += 0.07)
        for (double x = -3; x <= 3; x += 0.11) EXPECT_NEAR(ArcTangent2(y, x), std::atan2(y, x), 1e-15) << y << ", " << x;
    for (double x = -1; x <= 1; x += 0.001) EXPECT_NEAR(ArcCosine(x), std::acos(x), 2e-15) << x;
}

TEST(Trigonometry, SpecialValues)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(Sine(0.0), 0.0);
    EXPECT_EQ(Cosine(0.0), 1.0);
    EXPECT_TRUE(std::signbit(Sine(-0.0)));
    EXPECT_TRUE(std::isnan(Sine(inf)));
    EXPECT_TRUE(std::isnan(Cosine(nan)));
    EXPECT_EQ(ArcCosine(1.0), 0.0);
    EXPECT_EQ(ArcCosine(-1.0), kPi);
    EXPECT_TRUE(std::isnan(ArcCosine(1.0000001)));
    EXPECT_TRUE(std::isnan(ArcCosine(nan)));
    const struct {
        double y, x, angle;
    } kCases[] = {
        {0.0, 1.0, 0.0},          {-0.0, 1.0, -0.0},       {0.0, -1.0, kPi},        {-0.0, -1.0, -kPi},
        {0.0, -0.0, kPi},         {1.0, 0.0, kHalfPi},     {-1.0, 0.0, -kHalfPi},   {inf, inf, kHalfPi / 2},
        {-inf, -inf, -3 * kHalfPi / 2}, {1.0, inf, 0.0},   {inf, 1.0, kHalfPi},
    };
    for (const auto& c : kCases) {
        const double got = ArcTangent2(c.y, c.x);
        EXPECT_EQ(got, c.angle) << c.y << ", " << c.x;
        EXPECT_EQ(std::signbit(got), std::signbit(c.angle)) << c.y << ", " << c.x;
    }
}

}  // namespace
