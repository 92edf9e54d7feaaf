// NearlyEqual, ApproxReciprocalSqrt's error bound over every segment of its table, the SSE
// estimates' bounds, and the edge rules of the four NormalizeVector3 routines.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "runtime/float_environment.h"
#include "runtime/math_policy.h"
#include "runtime/normalize.h"
#include "runtime/vector_routines.h"
#include "support/processor.h"
#include "support/sse_estimate_bounds.h"

namespace {

using namespace runtime;

TEST(Normalize, NearlyEqualIncludesItsBounds)
{
    EXPECT_TRUE(NearlyEqual(1.0f, 1.0f));
    EXPECT_TRUE(NearlyEqual(1.0f + 0x1p-23f, 1.0f));
    EXPECT_TRUE(NearlyEqual(1.0f - 0x1p-23f, 1.0f));
    EXPECT_FALSE(NearlyEqual(1.0f + 0x1p-22f, 1.0f));
    EXPECT_TRUE(NearlyEqual(0x1p-23f, 0.0f));
    EXPECT_FALSE(NearlyEqual(0x1.000002p-23f, 0.0f));
    EXPECT_FALSE(NearlyEqual(NAN, NAN));
    EXPECT_FALSE(NearlyEqual(NAN, 1.0f));
}

TEST(Normalize, ApproxReciprocalSqrtStaysWithinItsBoundOnEverySegment)
{
    EXPECT_EQ(ApproxReciprocalSqrt(4.0f), 0.5);
    EXPECT_NEAR(ApproxReciprocalSqrt(2.0f) * std::sqrt(2.0), 1.0, 1.5e-6);
    const double atZero = ApproxReciprocalSqrt(0.0f);
    EXPECT_TRUE(std::isfinite(atZero));
    EXPECT_GT(atZero, 0x1p62);

    double lowest = 1, highest = -1;
    for (unsigned k = 0; k < 512; ++k) {
        const double left = k < 256 ? 0.5 + k / 512.0 : 1.0 + (k - 256) / 256.0;
        const double width = k < 256 ? 1 / 512.0 : 1 / 256.0;
        for (int i = 0; i < 256; ++i) {
            const auto m = static_cast<float>(left + width * i / 256);
            // The same segment at other scales: the reduction by powers of four is exact.
            for (float scale : {1.0f, 4.0f, 0x1p-40f, 0x1p60f}) {
                const float x = m * scale;
                const double error = ApproxReciprocalSqrt(x) * std::sqrt(static_cast<double>(x)) - 1;
                lowest = std::fmin(lowest, error);
                highest = std::fmax(highest, error);
            }
        }
    }
    EXPECT_GE(lowest, -1.3e-7);
    EXPECT_LE(highest, 1.5e-6);
}

// Four rows of the table are fixed pairs, not fits: at the left edge of their segments the result
// is that pair's line, which the sums here give exactly.
TEST(Normalize, ApproxReciprocalSqrtHasItsFixedRows)
{
    struct Row {
        float x;  // the left edge of the row's segment, where m = x
        double slope, intercept;
    } rows[] = {
        {0.5f, -1.41009521484375, 2.1192612648010254},
        {0.998046875f, -0.500732421875, 1.500732421875},
        {1.0f, -0.49853515625, 1.49853515625},
        {1.99609375f, -0.177032470703125, 1.0611717700958252},
    };
    for (const Row& row : rows) EXPECT_EQ(ApproxReciprocalSqrt(row.x), row.slope * row.x + row.intercept) << row.x;
}

// This processor's SSE estimates, raw and after the one Newton step the SSE routines apply, within
// the bounds that every processor keeps. [1, 4) holds both exponent parities of the square root's
// estimate and two periods of the reciprocal's; the scales move them far from 1.
TEST(Normalize, SseEstimatesStayWithinTheirBoundsRawAndRefined)
{
    if (!testsupport::ProcessorHasSse()) GTEST_SKIP() << "no SSE";
    FloatEnvironmentGuard guard;  // the refinements round as they do behind the dispatch entries
    double reciprocal = 0, reciprocalSqrt = 0, refinedReciprocal = 0, refinedReciprocalSqrt = 0;
    for (std::uint32_t bits = 0x3F800000u; bits < 0x40800000u; bits += 61) {
        for (const float scale : {1.0f, 0x1p-60f, 0x1p60f}) {
            const float x = std::bit_cast<float>(bits) * scale;
            const double root = std::sqrt(double{x});
            const auto error = [](double product) { return std::fabs(product - 1); };
            reciprocal = std::fmax(reciprocal, error(SseReciprocalEstimate(x) * double{x}));
            reciprocalSqrt = std::fmax(reciprocalSqrt, error(SseReciprocalSqrtEstimate(x) * root));
            refinedReciprocal =
                std::fmax(refinedReciprocal, error(SseMath::ReciprocalEstimateRefined(x).value * double{x}));
            refinedReciprocalSqrt =
                std::fmax(refinedReciprocalSqrt, error(SseMath::ReciprocalSqrtEstimateRefined(x).value * root));
        }
    }
    EXPECT_LE(reciprocal, testsupport::kSseEstimateError);
    EXPECT_LE(reciprocalSqrt, testsupport::kSseEstimateError);
    EXPECT_LE(refinedReciprocal, testsupport::kRefinedReciprocalError);
    EXPECT_LE(refinedReciprocalSqrt, testsupport::kRefinedReciprocalSqrtError);
}

using Normalizer = Vector3* (*)(Vector3*, const Vector3*);
struct Routine {
    const char* name;
    Normalizer normalize;
};
// Those this processor runs.
const std::vector<Routine> kRoutines = testsupport::RunnableHere<Routine>({
    {{"generic", geometry::NormalizeVector3<ExtendedMath>}, FamilyNeeds::Nothing},
    {{"x87", geometry::NormalizeVector3<X87Math>}, FamilyNeeds::Nothing},
    {{"SSE", geometry::NormalizeVector3<SseMath>}, FamilyNeeds::Sse},
    {{"SSE2", geometry::NormalizeVector3<Sse2Math>}, FamilyNeeds::Sse2},
    {{"3DNow!", geometry::NormalizeVector3<ThreeDNowMath>}, FamilyNeeds::Nothing},
});

bool Same(const Vector3& a, const Vector3& b)
{
    return std::bit_cast<std::uint32_t>(a.x) == std::bit_cast<std::uint32_t>(b.x) &&
           std::bit_cast<std::uint32_t>(a.y) == std::bit_cast<std::uint32_t>(b.y) &&
           std::bit_cast<std::uint32_t>(a.z) == std::bit_cast<std::uint32_t>(b.z);
}

// What each routine gives, per vector: "copy" (unchanged), "zero", "nan" (every component), or
// "unit" (length 1 within the routine's accuracy, in the vector's direction).
TEST(Normalize, EachRoutineHasItsOwnEdges)
{
    struct Case {
        const char* what;
        Vector3 v;
        const char* generic;
        const char* x87;
        const char* sse;
        const char* threeDNow;
    } cases[] = {
        {"zero", {0, 0, 0}, "zero", "zero", "zero", "zero"},
        {"unit", {1, 0, 0}, "copy", "copy", "unit", "unit"},
        {"within 1e-5 of unit length", {1.000001f, 0, 0}, "unit", "copy", "unit", "unit"},
        {"within 2^-23 of unit length", {0, 1.0f + 0x1p-24f, 0}, "copy", "copy", "unit", "unit"},
        {"ordinary", {3, -4, 12}, "unit", "unit", "unit", "unit"},
        {"short: l = 2^-60", {0x1p-30f, 0, 0}, "unit", "unit", "zero", "unit"},
        {"shorter: l = 2^-130", {0, 0x1p-65f, 0}, "zero", "other", "zero", "zero"},
        // Only the generic rule zeroes a NaN length; the estimates' zero conditions are comparisons
        // that a NaN fails, so it propagates (the x87 table lookup gives a finite factor).
        {"not a number", {NAN, 0, 0}, "zero", "other", "nan", "nan"},
    };
    for (const Case& c : cases) {
        for (const Routine& routine : kRoutines) {
            SCOPED_TRACE(std::string(c.what) + ", " + routine.name);
            const std::string& n = routine.name;
            const std::string expected = n == "generic" ? c.generic : n == "x87" ? c.x87 : n == "3DNow!" ? c.threeDNow : c.sse;
            Vector3 out{9, 9, 9};
            EXPECT_EQ(routine.normalize(&out, &c.v), &out);
            if (expected == "copy") {
                EXPECT_TRUE(Same(out, c.v));
            } else if (expected == "zero") {
                EXPECT_TRUE(Same(out, {0, 0, 0}));
            } else if (expected == "nan") {
                EXPECT_TRUE(std::isnan(out.x) && std::isnan(out.y) && std::isnan(out.z));
            } else if (expected == "unit") {
                const double length = std::sqrt(double{out.x} * out.x + double{out.y} * out.y + double{out.z} * out.z);
                // The generic and x87 routines are as good as float allows; the estimates with one
                // refinement step within about 2^-21.
                EXPECT_NEAR(length, 1.0, n == "generic" ? 2e-7 : n == "x87" ? 2e-6 : 1e-6);
                const double scale = std::sqrt(double{c.v.x} * c.v.x + double{c.v.y} * c.v.y + double{c.v.z} * c.v.z);
                EXPECT_NEAR(out.x, c.v.x / scale, 2e-6);
                EXPECT_NEAR(out.y, c.v.y / scale, 2e-6);
                EXPECT_NEAR(out.z, c.v.z / scale, 2e-6);
                if (!(c.v.x == 1 || c.v.y == 1)) {
                    EXPECT_FALSE(Same(out, c.v));
                }
            }
        }
    }
}

TEST(Normalize, TheOutputMayBeTheInput)
{
    for (const Routine& routine : kRoutines) {
        Vector3 v{0, 3, 4};
        routine.normalize(&v, &v);
        EXPECT_NEAR(v.y, 0.6f, 1e-6) << routine.name;
        EXPECT_NEAR(v.z, 0.8f, 1e-6) << routine.name;
    }
}

}  // namespace
