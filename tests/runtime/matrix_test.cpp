// The matrix group of the routine table, every family (generic, 3DNow!, extended 3DNow!, SSE, SSE2)
// over the same tables of inputs: results against double-precision references within each family's
// accuracy, and the rules in which the families differ (InvertMatrix's failures and determinant,
// IntersectPlaneLine's finiteness test, NormalizePlane's copy).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

#include "runtime/float_environment.h"
#include "runtime/geometry_routines.h"
#include "support/generic_routine_level.h"
#include "support/processor.h"
#include "support/sse_estimate_bounds.h"

namespace {

using namespace runtime;
namespace geo = runtime::geometry;

// ---- References in double precision ------------------------------------------------------------

using Ref = std::array<std::array<double, 4>, 4>;
using Ref4 = std::array<double, 4>;

Ref ToRef(const Matrix& m)
{
    Ref r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r[i][j] = m.m[i][j];
    return r;
}

Ref Identity() { return ToRef({{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}); }

Ref operator*(const Ref& a, const Ref& b)
{
    Ref r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r[i][j] += a[i][k] * b[k][j];
    return r;
}

Ref Transposed(const Ref& a)
{
    Ref r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r[i][j] = a[j][i];
    return r;
}

// v × m, v a row.
Ref4 Apply(const Ref4& v, const Ref& m)
{
    Ref4 r{};
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k) r[j] += v[k] * m[k][j];
    return r;
}

Ref Translation(double x, double y, double z)
{
    Ref r = Identity();
    r[3] = {x, y, z, 1};
    return r;
}

Ref Scaling(double x, double y, double z)
{
    Ref r = Identity();
    r[0][0] = x, r[1][1] = y, r[2][2] = z;
    return r;
}

// Rotation about a unit axis by angle, for row vectors (Rodrigues).
Ref AxisRotation(double x, double y, double z, double angle)
{
    const double s = std::sin(angle), c = std::cos(angle), t = 1 - c;
    Ref r = Identity();
    r[0][0] = t * x * x + c, r[0][1] = t * x * y + z * s, r[0][2] = t * x * z - y * s;
    r[1][0] = t * x * y - z * s, r[1][1] = t * y * y + c, r[1][2] = t * y * z + x * s;
    r[2][0] = t * x * z + y * s, r[2][1] = t * y * z - x * s, r[2][2] = t * z * z + c;
    return r;
}

Quaternion AxisAngleQuaternion(double x, double y, double z, double angle)
{
    const double n = std::sqrt(x * x + y * y + z * z), s = std::sin(angle / 2) / n;
    return {static_cast<float>(x * s), static_cast<float>(y * s), static_cast<float>(z * s),
            static_cast<float>(std::cos(angle / 2))};
}

double Determinant(const Ref& m)
{
    // Laplace along row 0, recursively through 3×3 minors.
    const auto minor3 = [&](int skip) {
        int c[3], n = 0;
        for (int j = 0; j < 4; ++j)
            if (j != skip) c[n++] = j;
        return m[1][c[0]] * (m[2][c[1]] * m[3][c[2]] - m[2][c[2]] * m[3][c[1]]) -
               m[1][c[1]] * (m[2][c[0]] * m[3][c[2]] - m[2][c[2]] * m[3][c[0]]) +
               m[1][c[2]] * (m[2][c[0]] * m[3][c[1]] - m[2][c[1]] * m[3][c[0]]);
    };
    return m[0][0] * minor3(0) - m[0][1] * minor3(1) + m[0][2] * minor3(2) - m[0][3] * minor3(3);
}

bool SameBits(const Matrix& a, const Matrix& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

Matrix Filled(float value)
{
    Matrix m;
    for (auto& row : m.m)
        for (float& e : row) e = value;
    return m;
}

// Every element within tolerance × max(1, |expected|).
void ExpectNear(const Ref& actual, const Ref& expected, double tolerance)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(actual[i][j], expected[i][j], tolerance * std::fmax(1.0, std::fabs(expected[i][j])))
                << "element " << i << j;
}

void ExpectNear(const Matrix& actual, const Ref& expected, double tolerance)
{
    ExpectNear(ToRef(actual), expected, tolerance);
}

// ---- The families -------------------------------------------------------------------------------

template <class M>
constexpr bool kGeneric = M::kFamily == Family::Generic;
template <class M>
constexpr bool kSse = M::kFamily == Family::Sse;
template <class M>
constexpr bool k3DNow = M::kFamily == Family::ThreeDNow;

// The relative accuracy of a short chain of operations: extended precision rounds once per result;
// single precision rounds at every step, and SSE's reciprocal estimate refined once is good to
// about 2^-22.
template <class M>
constexpr double kTolerance = kGeneric<M> ? 2e-7 : 3e-6;

// How far from 1 a unit vector's components come out of the family's NormalizeVector3: the generic
// level's and 3DNow!'s give the same bits on every processor (exactly 1 here); SSE's start from the
// processor's own estimate.
template <class M>
constexpr double kUnitError = kSse<M> ? testsupport::kSseNormalizedError : 0;

struct FamilyNames {
    template <class M>
    static std::string GetName(int)
    {
        if constexpr (std::is_same_v<M, ExtendedMath>) return "Generic";
        if constexpr (std::is_same_v<M, ThreeDNowMath>) return "ThreeDNow";
        if constexpr (std::is_same_v<M, ThreeDNowExtMath>) return "ThreeDNowExt";
        if constexpr (std::is_same_v<M, SseMath>) return "Sse";
        if constexpr (std::is_same_v<M, Sse2Math>) return "Sse2";
        return "?";
    }
};

// The routines run in the library's floating-point state, as behind their dispatch entries. The
// generic routines reach NormalizeVector3 and the other slots they need through the table, here
// filled at the generic level: at another level they would take this processor's estimates.
// A family whose routines this processor cannot run is skipped.
template <class M>
class MatrixRoutines : public testsupport::GenericRoutineLevel {
protected:
    void SetUp() override
    {
        testsupport::GenericRoutineLevel::SetUp();
        if (!testsupport::ProcessorRuns(testsupport::kNeedsOf<M>)) GTEST_SKIP() << "this processor cannot run the family";
    }
    FloatEnvironmentGuard guard_;
};

using Families = ::testing::Types<ExtendedMath, ThreeDNowMath, ThreeDNowExtMath, SseMath, Sse2Math>;
TYPED_TEST_SUITE(MatrixRoutines, Families, FamilyNames);

// ---- Inputs -------------------------------------------------------------------------------------

const Matrix kGeneral = {{{2, -1, 0.5f, 3}, {0.25f, 4, -2, 1}, {-3, 0.75f, 1, 0.5f}, {1.5f, -2, 3, 1}}};
const Matrix kRotatedAndMoved = {
    {{0.36f, 0.48f, -0.8f, 0}, {-0.8f, 0.6f, 0, 0}, {0.48f, 0.64f, 0.6f, 0}, {5, -6, 7, 1}}};
const Matrix kIllConditioned = {{{1e3f, 2, 3, 4}, {5, 6e-3f, 7, 8}, {9, 10, 11e2f, 12}, {13, 14, 15, 16e-2f}}};
const Matrix kInvertible[] = {kGeneral, kRotatedAndMoved, kIllConditioned};

// ---- Matrix algebra -----------------------------------------------------------------------------

TYPED_TEST(MatrixRoutines, MultiplyMatricesMayWriteOverEitherFactor)
{
    using M = TypeParam;
    for (const Matrix& a : kInvertible) {
        for (const Matrix& b : kInvertible) {
            Matrix product;
            EXPECT_EQ(geo::MultiplyMatrices<M>(&product, &a, &b), &product);
            // The sum rounded once (generic), or each of its seven operations (single precision):
            // the error is bounded by the sum of the terms' magnitudes.
            const Ref exact = ToRef(a) * ToRef(b);
            for (int i = 0; i < 4; ++i) {
                for (int j = 0; j < 4; ++j) {
                    double magnitude = 0;
                    for (int k = 0; k < 4; ++k) magnitude += std::fabs(double{a.m[i][k]} * b.m[k][j]);
                    const double bound = 0x1p-24 * (std::fabs(exact[i][j]) + (kGeneric<M> ? 0x1p-28 : 4) * magnitude);
                    EXPECT_LE(std::fabs(product.m[i][j] - exact[i][j]), bound) << i << j;
                }
            }

            Matrix left = a, right = b, both = a;
            geo::MultiplyMatrices<M>(&left, &left, &b);
            geo::MultiplyMatrices<M>(&right, &a, &right);
            geo::MultiplyMatrices<M>(&both, &both, &both);
            EXPECT_TRUE(SameBits(left, product));
            EXPECT_TRUE(SameBits(right, product));
            Matrix square;
            geo::MultiplyMatrices<M>(&square, &a, &a);
            EXPECT_TRUE(SameBits(both, square));

            // The transposed product is the product's transpose, to the bit.
            Matrix transposed, expected;
            geo::TransposeMatrix<M>(&expected, &product);
            Matrix inPlace = b;
            EXPECT_EQ(geo::MultiplyMatricesTransposed<M>(&transposed, &a, &b), &transposed);
            geo::MultiplyMatricesTransposed<M>(&inPlace, &a, &inPlace);
            EXPECT_TRUE(SameBits(transposed, expected));
            EXPECT_TRUE(SameBits(inPlace, expected));
        }
    }
}

TYPED_TEST(MatrixRoutines, MultiplyMatricesOfSmallIntegersIsExact)
{
    using M = TypeParam;
    const Matrix a = {{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}};
    const Matrix b = {{{2, 0, -1, 1}, {1, 3, 0, 0}, {0, -2, 4, 1}, {1, 1, 1, -1}}};
    Matrix product;
    geo::MultiplyMatrices<M>(&product, &a, &b);
    ExpectNear(product, ToRef(a) * ToRef(b), 0);
    EXPECT_EQ(product.m[0][0], 8);  // 2 + 2 + 0 + 4
}

TYPED_TEST(MatrixRoutines, TransposeMatrixInPlace)
{
    using M = TypeParam;
    Matrix m = kGeneral;
    EXPECT_EQ(geo::TransposeMatrix<M>(&m, &m), &m);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(m.m[i][j], kGeneral.m[j][i]);
}

TYPED_TEST(MatrixRoutines, MatrixDeterminant)
{
    using M = TypeParam;
    const Matrix integers = {{{2, 0, 1, 3}, {1, -1, 0, 2}, {0, 4, 1, -2}, {3, 1, 2, 1}}};
    EXPECT_EQ(geo::MatrixDeterminant<M>(&integers), Determinant(ToRef(integers)));  // exact: small integers
    EXPECT_NEAR(geo::MatrixDeterminant<M>(&kRotatedAndMoved), 1, 4 * kTolerance<M>);
    for (const Matrix& m : kInvertible) {
        const double expected = Determinant(ToRef(m));
        EXPECT_NEAR(geo::MatrixDeterminant<M>(&m), expected, 1e-5 * std::fabs(expected) + 1e-6);
    }
    const Matrix singular = {{{1, 2, 3, 4}, {2, 4, 6, 8}, {0, 1, 0, 1}, {5, 0, 5, 0}}};
    EXPECT_EQ(geo::MatrixDeterminant<M>(&singular), 0.0f);
}

TYPED_TEST(MatrixRoutines, InvertMatrixGivesTheInverseAndItsDeterminant)
{
    using M = TypeParam;
    for (const Matrix& m : kInvertible) {
        Matrix inverse = Filled(99);
        float determinant = 99;
        ASSERT_EQ(geo::InvertMatrix<M>(&inverse, &determinant, &m), &inverse);
        EXPECT_EQ(determinant, geo::MatrixDeterminant<M>(&m));
        // A product with the matrix on either side is the identity, within the matrix's condition.
        ExpectNear(ToRef(m) * ToRef(inverse), Identity(), 1e4 * kTolerance<M>);
        ExpectNear(ToRef(inverse) * ToRef(m), Identity(), 1e4 * kTolerance<M>);

        // The output may be the input; the determinant is not required.
        Matrix inPlace = m;
        EXPECT_EQ(geo::InvertMatrix<M>(&inPlace, nullptr, &inPlace), &inPlace);
        EXPECT_TRUE(SameBits(inPlace, inverse));
    }
    // An orthonormal rotation with translation: the inverse is the transposed rotation with the
    // translation turned back.
    Matrix inverse;
    geo::InvertMatrix<M>(&inverse, nullptr, &kRotatedAndMoved);
    const Ref r = ToRef(kRotatedAndMoved);
    Ref expected = Transposed(r);
    expected[0][3] = expected[1][3] = expected[2][3] = 0;
    expected[3] = {0, 0, 0, 1};
    expected = Translation(-5, 6, -7) * expected;
    ExpectNear(inverse, expected, 10 * kTolerance<M>);
}

TYPED_TEST(MatrixRoutines, InvertMatrixOfASingularMatrix)
{
    using M = TypeParam;
    const Matrix singular = {{{1, 2, 3, 4}, {2, 4, 6, 8}, {0, 1, 0, 1}, {5, 0, 5, 0}}};
    const Matrix zero = Filled(0);
    for (const Matrix& m : {singular, zero}) {
        Matrix out = Filled(99);
        float determinant = 99;
        EXPECT_EQ(geo::InvertMatrix<M>(&out, &determinant, &m), nullptr);
        EXPECT_TRUE(SameBits(out, Filled(99))) << "the output is left unwritten";
        // The SSE families return before they store the determinant.
        EXPECT_EQ(determinant, kSse<M> ? 99.0f : 0.0f);
        EXPECT_EQ(geo::InvertMatrix<M>(&out, nullptr, &m), nullptr);
        EXPECT_TRUE(SameBits(out, Filled(99)));
    }
}

TYPED_TEST(MatrixRoutines, InvertMatrixWithANaNDeterminant)
{
    using M = TypeParam;
    Matrix m = kGeneral;
    m.m[2][1] = NAN;
    Matrix out = Filled(99);
    float determinant = 99;
    Matrix* result = geo::InvertMatrix<M>(&out, &determinant, &m);
    if constexpr (kSse<M>) {
        // Refused before the determinant is stored.
        EXPECT_EQ(result, nullptr);
        EXPECT_EQ(determinant, 99.0f);
        EXPECT_TRUE(SameBits(out, Filled(99)));
    } else if constexpr (kGeneric<M>) {
        // Stored, then 1/D is not finite.
        EXPECT_EQ(result, nullptr);
        EXPECT_TRUE(std::isnan(determinant));
        EXPECT_TRUE(SameBits(out, Filled(99)));
    } else {
        // 3DNow!: stored, and no finiteness test: the inverse is written, NaN throughout.
        EXPECT_EQ(result, &out);
        EXPECT_TRUE(std::isnan(determinant));
        EXPECT_TRUE(std::isnan(out.m[0][0]));
    }
}

// D = 2^-140 is a denormal float whose reciprocal overflows: only the generic routine tests that.
TYPED_TEST(MatrixRoutines, InvertMatrixTestsTheReciprocalInTheGenericFamilyAlone)
{
    using M = TypeParam;
    Matrix tiny = geo::matrix_detail::kIdentity;
    tiny.m[0][0] = tiny.m[1][1] = 0x1p-70f;
    Matrix out = Filled(99);
    float determinant = 99;
    Matrix* result = geo::InvertMatrix<M>(&out, &determinant, &tiny);
    if constexpr (kGeneric<M>) {
        EXPECT_EQ(result, nullptr);
        EXPECT_EQ(determinant, 0x1p-140f);
        EXPECT_TRUE(SameBits(out, Filled(99)));
    } else {
        EXPECT_EQ(result, &out);
        if constexpr (k3DNow<M>) {
            EXPECT_EQ(determinant, 0x1p-140f);
        }
    }
}

// ---- Constructors -------------------------------------------------------------------------------

TYPED_TEST(MatrixRoutines, TranslationAndScaling)
{
    using M = TypeParam;
    Matrix m = Filled(99);
    EXPECT_EQ(geo::MakeTranslationMatrix<M>(&m, 1.5f, -2, 3), &m);
    ExpectNear(m, Translation(1.5, -2, 3), 0);
    EXPECT_EQ(geo::MakeScalingMatrix<M>(&m, 2, -0.5f, 4), &m);
    ExpectNear(m, Scaling(2, -0.5, 4), 0);
}

TYPED_TEST(MatrixRoutines, RotationsAboutTheAxes)
{
    using M = TypeParam;
    for (const float angle : {0.0f, 0.3f, -1.25f, 2.5f, 4.0f}) {
        SCOPED_TRACE(angle);
        Matrix x = Filled(99), y = Filled(99), z = Filled(99);
        EXPECT_EQ(geo::MakeRotationXMatrix<M>(&x, angle), &x);
        EXPECT_EQ(geo::MakeRotationYMatrix<M>(&y, angle), &y);
        EXPECT_EQ(geo::MakeRotationZMatrix<M>(&z, angle), &z);
        ExpectNear(x, AxisRotation(1, 0, 0, angle), 1e-7);
        ExpectNear(y, AxisRotation(0, 1, 0, angle), 1e-7);
        ExpectNear(z, AxisRotation(0, 0, 1, angle), 1e-7);
        EXPECT_EQ(x.m[1][2], static_cast<float>(std::sin(static_cast<double>(angle))));
        EXPECT_EQ(x.m[2][1], -x.m[1][2]);
        EXPECT_EQ(y.m[0][2], -y.m[2][0]);
        EXPECT_EQ(z.m[1][0], -z.m[0][1]);

        // The axis rotation, whose axis is normalised first, agrees with each.
        Matrix about;
        const std::pair<Vector3, Matrix> axes[] = {{{3, 0, 0}, x}, {{0, 0.5f, 0}, y}, {{0, 0, 1}, z}};
        for (const auto& [axis, expected] : axes) {
            EXPECT_EQ(geo::MakeAxisRotationMatrix<M>(&about, &axis, angle), &about);
            ExpectNear(about, ToRef(expected), 4 * kTolerance<M>);
        }
    }
    // A quarter turn about z takes x to y (row vectors).
    Matrix z;
    geo::MakeRotationZMatrix<M>(&z, static_cast<float>(kHalfPi));
    const Ref4 turned = Apply({1, 0, 0, 1}, ToRef(z));
    EXPECT_NEAR(turned[0], 0, 1e-7);
    EXPECT_NEAR(turned[1], 1, 1e-7);
}

TYPED_TEST(MatrixRoutines, AxisRotationLeavesItsAxisInPlace)
{
    using M = TypeParam;
    const Vector3 axis{1, -2, 2};  // length 3
    Matrix m;
    geo::MakeAxisRotationMatrix<M>(&m, &axis, 0.7f);
    ExpectNear(m, AxisRotation(1 / 3.0, -2 / 3.0, 2 / 3.0, 0.7), 4 * kTolerance<M>);
    const Ref4 image = Apply({1, -2, 2, 0}, ToRef(m));
    EXPECT_NEAR(image[0], 1, 1e-5);
    EXPECT_NEAR(image[1], -2, 1e-5);
    EXPECT_NEAR(image[2], 2, 1e-5);
}

TYPED_TEST(MatrixRoutines, RotationFromQuaternion)
{
    using M = TypeParam;
    struct Case {
        Vector3 axis;
        double angle;
    } cases[] = {{{1, 0, 0}, 0.5}, {{0, 1, 0}, -2}, {{0, 0, 1}, 3}, {{1, 2, 3}, 1.1}, {{-1, 1, 0.5f}, 2.9}};
    for (const Case& c : cases) {
        const Quaternion q = AxisAngleQuaternion(c.axis.x, c.axis.y, c.axis.z, c.angle);
        const double n = std::hypot(c.axis.x, c.axis.y, c.axis.z);
        Matrix m = Filled(99);
        EXPECT_EQ(geo::MakeRotationFromQuaternion<M>(&m, &q), &m);
        ExpectNear(m, AxisRotation(c.axis.x / n, c.axis.y / n, c.axis.z / n, c.angle), 4 * kTolerance<M> + 2e-7);
    }
    // The quaternion is not normalised: small integers give the formula's integers exactly.
    const Quaternion q{1, 2, 0, 1};
    Matrix m;
    geo::MakeRotationFromQuaternion<M>(&m, &q);
    const Ref expected = {{{1 - 2 * 4, 2 * (2 + 0), 2 * (0 - 2), 0},
                           {2 * (2 - 0), 1 - 2 * 1, 2 * (0 + 1), 0},
                           {2 * (0 + 2), 2 * (0 - 1), 1 - 2 * 5, 0},
                           {0, 0, 0, 1}}};
    ExpectNear(m, expected, 0);
}

// ---- Quaternions from matrices and angles -------------------------------------------------------

// Each branch: a positive trace, and each diagonal element the largest. The component a branch
// takes the square root for comes out positive, so q is recovered as it is when that component is
// positive in q.
TYPED_TEST(MatrixRoutines, QuaternionFromMatrixInvertsMakeRotationFromQuaternion)
{
    using M = TypeParam;
    const Quaternion cases[] = {
        AxisAngleQuaternion(1, 2, 3, 0.8),    // trace > 0
        AxisAngleQuaternion(1, 0.2, 0.1, 3),  // x largest
        AxisAngleQuaternion(-0.3, 1, 0.2, 2.8),  // y largest
        AxisAngleQuaternion(0.1, -0.2, 1, 3.1),  // z largest
        {0, 0, 0, 1},
        {1, 0, 0, 0},
        {0, 1, 0, 0},
        {0, 0, 1, 0},
    };
    for (const Quaternion& q : cases) {
        SCOPED_TRACE(::testing::Message() << q.x << " " << q.y << " " << q.z << " " << q.w);
        Matrix m;
        geo::MakeRotationFromQuaternion<M>(&m, &q);
        Quaternion back{9, 9, 9, 9};
        EXPECT_EQ(geo::QuaternionFromMatrix<M>(&back, &m), &back);
        EXPECT_NEAR(back.x, q.x, 10 * kTolerance<M>);
        EXPECT_NEAR(back.y, q.y, 10 * kTolerance<M>);
        EXPECT_NEAR(back.z, q.z, 10 * kTolerance<M>);
        EXPECT_NEAR(back.w, q.w, 10 * kTolerance<M>);
    }
}

TYPED_TEST(MatrixRoutines, YawPitchRollIsRollThenPitchThenYaw)
{
    using M = TypeParam;
    const float angles[][3] = {{0.3f, 0, 0}, {0, 0.4f, 0}, {0, 0, 0.5f}, {0.3f, -0.7f, 1.2f}, {2.5f, 1.0f, -3.0f},
                               {-1.5f, 3.1f, 0.2f}};
    for (const auto& [yaw, pitch, roll] : angles) {
        SCOPED_TRACE(::testing::Message() << yaw << " " << pitch << " " << roll);
        Matrix z, x, y, zx, expected, actual = Filled(99);
        geo::MakeRotationZMatrix<M>(&z, roll);
        geo::MakeRotationXMatrix<M>(&x, pitch);
        geo::MakeRotationYMatrix<M>(&y, yaw);
        geo::MultiplyMatrices<M>(&zx, &z, &x);
        geo::MultiplyMatrices<M>(&expected, &zx, &y);
        EXPECT_EQ(geo::MakeYawPitchRollMatrix<M>(&actual, yaw, pitch, roll), &actual);
        ExpectNear(actual, ToRef(expected), 10 * kTolerance<M>);
        ExpectNear(actual, AxisRotation(0, 0, 1, roll) * AxisRotation(1, 0, 0, pitch) * AxisRotation(0, 1, 0, yaw),
                   10 * kTolerance<M>);
    }
    // One angle alone: the half-angle rotation about its axis.
    Quaternion q{9, 9, 9, 9};
    EXPECT_EQ(geo::QuaternionFromYawPitchRoll<M>(&q, 0.6f, 0, 0), &q);
    EXPECT_EQ(q.x, 0);
    EXPECT_NEAR(q.y, std::sin(0.3), 1e-7);
    EXPECT_EQ(q.z, 0);
    EXPECT_NEAR(q.w, std::cos(0.3), 1e-7);
}

// ---- Decomposition ------------------------------------------------------------------------------

struct Decomposition {
    HRESULT result;
    Vector3 scale, translation;
    Quaternion rotation;
};

template <class M>
Decomposition Decompose(const Matrix& m)
{
    Decomposition d{};
    d.scale = d.translation = {99, 99, 99};
    d.rotation = {99, 99, 99, 99};
    d.result = geo::DecomposeMatrix<M>(&d.scale, &d.rotation, &d.translation, &m);
    return d;
}

// S · Q · T from the parts.
template <class M>
Matrix Recompose(const Decomposition& d)
{
    Matrix m;
    geo::MakeTransformationMatrix<M>(&m, nullptr, nullptr, &d.scale, nullptr, &d.rotation, &d.translation);
    return m;
}

// The convention: the rotation is the negated quaternion of the matrix, w ≤ 0 for any turn of at
// most a half turn; MakeRotationFromQuaternion gives the rows back, as q and −q are one rotation.
TYPED_TEST(MatrixRoutines, DecomposeMatrixOfAScaledRotationWithTranslation)
{
    using M = TypeParam;
    const Quaternion q = AxisAngleQuaternion(1, -2, 0.5, 1.3);
    const Vector3 scale{2, 0.5f, 3}, translation{-4, 5, 6.5f};
    Matrix m;
    geo::MakeTransformationMatrix<M>(&m, nullptr, nullptr, &scale, nullptr, &q, &translation);

    const Decomposition d = Decompose<M>(m);
    ASSERT_EQ(d.result, S_OK);
    EXPECT_NEAR(d.scale.x, 2, 1e-5);
    EXPECT_NEAR(d.scale.y, 0.5, 1e-5);
    EXPECT_NEAR(d.scale.z, 3, 1e-5);
    EXPECT_EQ(d.translation.x, -4);
    EXPECT_EQ(d.translation.y, 5);
    EXPECT_EQ(d.translation.z, 6.5f);
    EXPECT_NEAR(d.rotation.x, -q.x, 1e-5);
    EXPECT_NEAR(d.rotation.y, -q.y, 1e-5);
    EXPECT_NEAR(d.rotation.z, -q.z, 1e-5);
    EXPECT_NEAR(d.rotation.w, -q.w, 1e-5);
    EXPECT_LT(d.rotation.w, 0);

    Matrix rotation, expected;
    geo::MakeRotationFromQuaternion<M>(&rotation, &d.rotation);
    geo::MakeRotationFromQuaternion<M>(&expected, &q);
    ExpectNear(rotation, ToRef(expected), 1e-5);
    ExpectNear(Recompose<M>(d), ToRef(m), 1e-5);

    // The identity: no scale, the rotation (0, 0, 0, −1). The SSE families' refined estimate need
    // not leave a unit row at 1, so their w is −1 within a normalised row's error.
    const Decomposition identity = Decompose<M>(geo::matrix_detail::kIdentity);
    ASSERT_EQ(identity.result, S_OK);
    EXPECT_EQ(identity.scale.x, 1);
    EXPECT_EQ(identity.rotation.x, 0);
    EXPECT_EQ(identity.rotation.y, 0);
    EXPECT_EQ(identity.rotation.z, 0);
    EXPECT_NEAR(identity.rotation.w, -1, kUnitError<M>);
}

TYPED_TEST(MatrixRoutines, DecomposeMatrixNegatesTheLargestScaleOfAMirror)
{
    using M = TypeParam;
    const Quaternion q = AxisAngleQuaternion(0, 1, 1, 0.4);
    const Vector3 mirror{2, -3, 0.5f}, translation{1, 2, 3};
    Matrix m;
    geo::MakeTransformationMatrix<M>(&m, nullptr, nullptr, &mirror, nullptr, &q, &translation);
    const Decomposition d = Decompose<M>(m);
    ASSERT_EQ(d.result, S_OK);
    // All of the reflection goes into the largest scale, here −3 already.
    EXPECT_NEAR(d.scale.x, 2, 1e-5);
    EXPECT_NEAR(d.scale.y, -3, 1e-5);
    EXPECT_NEAR(d.scale.z, 0.5, 1e-5);
    ExpectNear(Recompose<M>(d), ToRef(m), 1e-5);

    // A mirror in the smallest axis is moved to the largest: (4, 1, −0.5) becomes (−4, 1, 0.5).
    Matrix flat = geo::matrix_detail::kIdentity;
    flat.m[0][0] = 4, flat.m[2][2] = -0.5f;
    const Decomposition moved = Decompose<M>(flat);
    ASSERT_EQ(moved.result, S_OK);
    EXPECT_EQ(moved.scale.x, -4);
    EXPECT_EQ(moved.scale.y, 1);
    EXPECT_EQ(moved.scale.z, 0.5f);
    ExpectNear(Recompose<M>(moved), ToRef(flat), 1e-6);
}

TYPED_TEST(MatrixRoutines, DecomposeMatrixOfAShearFails)
{
    using M = TypeParam;
    const Matrix shear = {{{1, 0, 0, 0}, {1, 1, 0, 0}, {0, 0, 2, 0}, {7, 8, 9, 1}}};
    const Decomposition d = Decompose<M>(shear);
    EXPECT_EQ(d.result, D3DERR_INVALIDCALL);
    EXPECT_EQ(static_cast<std::uint32_t>(d.result), 0x8876086Cu);
    // Scale and translation are written, the rotation is not.
    EXPECT_EQ(d.scale.x, 1);
    EXPECT_NEAR(d.scale.y, std::sqrt(2.0), 1e-6);
    EXPECT_EQ(d.scale.z, 2);
    EXPECT_EQ(d.translation.x, 7);
    EXPECT_EQ(d.translation.y, 8);
    EXPECT_EQ(d.translation.z, 9);
    EXPECT_EQ(d.rotation.x, 99);
    EXPECT_EQ(d.rotation.w, 99);
}

// A NaN anywhere in the rotation rows makes the determinant NaN: a failure, not a NaN rotation
// reported as success.
TYPED_TEST(MatrixRoutines, DecomposeMatrixOfANaNFails)
{
    using M = TypeParam;
    Matrix m = geo::matrix_detail::kIdentity;
    m.m[0][0] = std::numeric_limits<float>::quiet_NaN();
    const Decomposition d = Decompose<M>(m);
    EXPECT_EQ(d.result, D3DERR_INVALIDCALL);
    EXPECT_EQ(d.rotation.x, 99);
}

TYPED_TEST(MatrixRoutines, DecomposeMatrixReplacesRowsTooShortToNormalise)
{
    using M = TypeParam;
    // One row of zeros: it becomes the cross product of the other two in cyclic order, row 0 ×
    // row 1 for row 2, row 2 × row 0 for row 1.
    const Matrix zeroRow = {{{2, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 3, 0}, {1, 1, 1, 1}}};
    Decomposition d = Decompose<M>(zeroRow);
    ASSERT_EQ(d.result, S_OK);
    EXPECT_EQ(d.scale.x, 2);
    EXPECT_EQ(d.scale.y, 0);
    EXPECT_EQ(d.scale.z, 3);
    Matrix rotation;
    geo::MakeRotationFromQuaternion<M>(&rotation, &d.rotation);
    ExpectNear(rotation, Identity(), 1e-6);

    // Every scale below 1e-4, the largest in y: row 1 becomes the basis vector (0, 1, 0), row 2
    // (0, 1, 0) × (1, 0, 0), the axis row 1 has least of, = (0, 0, −1), and row 0 row 1 × row 2 =
    // (−1, 0, 0): a half turn about y.
    const Matrix tiny = {{{1e-5f, 0, 0, 0}, {0, 5e-5f, 0, 0}, {0, 0, 2e-5f, 0}, {0, 0, 0, 1}}};
    d = Decompose<M>(tiny);
    ASSERT_EQ(d.result, S_OK);
    EXPECT_EQ(d.scale.x, 1e-5f);
    EXPECT_EQ(d.scale.y, 5e-5f);
    EXPECT_EQ(d.scale.z, 2e-5f);
    geo::MakeRotationFromQuaternion<M>(&rotation, &d.rotation);
    ExpectNear(rotation, AxisRotation(0, 1, 0, kPi), 1e-6);

    // The zero matrix: the largest is the first axis, (1, 0, 0); row 1 is (1, 0, 0) × (0, 1, 0) =
    // (0, 0, 1) and row 2 row 0 × row 1 = (0, −1, 0): a quarter turn about x.
    d = Decompose<M>(Filled(0));
    ASSERT_EQ(d.result, S_OK);
    EXPECT_EQ(d.scale.x, 0);
    geo::MakeRotationFromQuaternion<M>(&rotation, &d.rotation);
    ExpectNear(rotation, AxisRotation(1, 0, 0, kHalfPi), 1e-6);
}

// ---- Planes -------------------------------------------------------------------------------------

double PlaneValue(const Plane& p, const Vector3& v)
{
    return double{p.x} * v.x + double{p.y} * v.y + double{p.z} * v.z + p.w;
}

TYPED_TEST(MatrixRoutines, PlaneFromPointNormal)
{
    using M = TypeParam;
    const Vector3 point{1, 2, 3}, normal{0, 2, -1};
    Plane p{9, 9, 9, 9};
    EXPECT_EQ(geo::PlaneFromPointNormal<M>(&p, &point, &normal), &p);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 2);
    EXPECT_EQ(p.z, -1);
    EXPECT_EQ(p.w, -1);  // −(0 + 4 − 3)
}

TYPED_TEST(MatrixRoutines, PlaneFromPoints)
{
    using M = TypeParam;
    const Vector3 triangles[][3] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        {{1, 2, 3}, {-2, 0.5f, 4}, {3, -1, 0.25f}},
        {{10, 10, 10}, {10, 11, 10}, {10, 10, 12}},
    };
    for (const auto& t : triangles) {
        Plane p{9, 9, 9, 9};
        EXPECT_EQ(geo::PlaneFromPoints<M>(&p, &t[0], &t[1], &t[2]), &p);
        EXPECT_NEAR(std::sqrt(double{p.x} * p.x + double{p.y} * p.y + double{p.z} * p.z), 1, 1e-6);
        for (const Vector3& v : t) EXPECT_NEAR(PlaneValue(p, v), 0, 1e-5);
    }
    // The normal is (p2 − p1) × (p3 − p1): counterclockwise seen from its side.
    Plane p;
    geo::PlaneFromPoints<M>(&p, &triangles[0][0], &triangles[0][1], &triangles[0][2]);
    EXPECT_NEAR(p.z, 1, kUnitError<M>);
    // Three points on a line: the zero normal.
    const Vector3 a{1, 1, 1}, b{2, 2, 2}, c{3, 3, 3};
    geo::PlaneFromPoints<M>(&p, &a, &b, &c);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.w, 0);
}

TYPED_TEST(MatrixRoutines, NormalizePlaneFollowsTheFamilysRule)
{
    using M = TypeParam;
    Plane p{3, 0, -4, 10};
    EXPECT_EQ(geo::NormalizePlane<M>(&p, &p), &p);
    EXPECT_NEAR(p.x, 0.6, 1e-6);
    EXPECT_EQ(p.y, 0);
    EXPECT_NEAR(p.z, -0.8, 1e-6);
    EXPECT_NEAR(p.w, 2, 4e-6);

    // Of unit length already: the generic family copies it (d too); the others scale by about 1.
    const Plane unit{0, 0, 1, 5.000001f};
    geo::NormalizePlane<M>(&p, &unit);
    if constexpr (kGeneric<M>) {
        EXPECT_EQ(std::memcmp(&p, &unit, sizeof p), 0);
    } else {
        EXPECT_NEAR(p.z, 1, 1e-6);
        EXPECT_NEAR(p.w, 5, 1e-4);
    }

    // Too short: all four components zero, d included.
    const Plane tiny{1e-30f, 0, 0, 7};
    geo::NormalizePlane<M>(&p, &tiny);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.w, 0);
}

TYPED_TEST(MatrixRoutines, IntersectPlaneLine)
{
    using M = TypeParam;
    const Plane plane{0, 0, 2, -4};  // z = 2
    const Vector3 p1{1, 1, 0}, p2{3, -1, 4};
    Vector3 out{9, 9, 9};
    EXPECT_EQ(geo::IntersectPlaneLine<M>(&out, &plane, &p1, &p2), &out);
    EXPECT_NEAR(out.x, 2, 1e-6);
    EXPECT_NEAR(out.y, 0, 1e-6);
    EXPECT_NEAR(out.z, 2, 1e-6);

    // Beyond the segment too: the line, not the segment.
    const Vector3 far1{0, 0, 5}, far2{0, 1, 4};
    ASSERT_EQ(geo::IntersectPlaneLine<M>(&out, &plane, &far1, &far2), &out);
    EXPECT_NEAR(out.y, 3, 1e-5);

    // Parallel, and a line of one point: null, out unwritten.
    const Vector3 flat1{0, 0, 1}, flat2{5, 7, 1};
    out = {9, 9, 9};
    EXPECT_EQ(geo::IntersectPlaneLine<M>(&out, &plane, &flat1, &flat2), nullptr);
    EXPECT_EQ(geo::IntersectPlaneLine<M>(&out, &plane, &p1, &p1), nullptr);
    EXPECT_EQ(out.x, 9);
}

// A parameter that is not finite: null, except in the 3DNow! families, which test only the zero.
TYPED_TEST(MatrixRoutines, IntersectPlaneLineWithAParameterThatIsNotFinite)
{
    using M = TypeParam;
    const Plane plane{0, 0, 1, 0};
    const Vector3 nan{NAN, 0, 1}, below{0, 0, -1};
    Vector3 out{9, 9, 9};
    Vector3* result = geo::IntersectPlaneLine<M>(&out, &plane, &nan, &below);
    // n·(p1 − p2) = 2 is fine, but the NaN reaches t through n·p1 (0 × NaN).
    if constexpr (k3DNow<M>) {
        EXPECT_EQ(result, &out);
        EXPECT_TRUE(std::isnan(out.x));
    } else {
        EXPECT_EQ(result, nullptr);
        EXPECT_EQ(out.x, 9);
    }
}

TYPED_TEST(MatrixRoutines, ReflectionMatrixReflectsPoints)
{
    using M = TypeParam;
    // x = 2, given with a normal of length 2: the plane is normalised first.
    const Plane plane{2, 0, 0, -4};
    Matrix m = Filled(99);
    EXPECT_EQ(geo::MakeReflectionMatrix<M>(&m, &plane), &m);
    const Ref expected = {{{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {4, 0, 0, 1}}};
    ExpectNear(m, expected, 4 * kTolerance<M>);
    const Ref4 image = Apply({5, 1, -1, 1}, ToRef(m));
    EXPECT_NEAR(image[0], -1, 1e-5);
    EXPECT_NEAR(image[1], 1, 1e-6);
    EXPECT_NEAR(image[2], -1, 1e-6);
    EXPECT_NEAR(image[3], 1, 1e-6);

    // An oblique plane: the point and its image are mirror images, and reflecting twice gives back
    // the identity.
    const Plane oblique{1, 2, 2, -3};
    geo::MakeReflectionMatrix<M>(&m, &oblique);
    const Ref4 v{1, -1, 4, 1}, w = Apply(v, ToRef(m));
    const double n[3] = {1 / 3.0, 2 / 3.0, 2 / 3.0}, d = -1;
    const auto side = [&](const Ref4& p) { return n[0] * p[0] + n[1] * p[1] + n[2] * p[2] + d; };
    EXPECT_NEAR(side(w), -side(v), 1e-5);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(w[i] - v[i], -2 * side(v) * n[i], 1e-5);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(m.m[i][j], m.m[j][i]);
    Matrix twice;
    geo::MultiplyMatrices<M>(&twice, &m, &m);
    ExpectNear(twice, Identity(), 1e-5);
}

TYPED_TEST(MatrixRoutines, ShadowMatrixProjectsOntoThePlane)
{
    using M = TypeParam;
    const Plane ground{0, 2, 0, 0};  // y = 0, unnormalised
    const Vector4 lamp{0, 10, 0, 1}, sun{1, -1, 0, 0};
    Matrix m = Filled(99);
    // From a point light at (0, 10, 0) through (1, 5, 1): onto (2, 0, 2).
    EXPECT_EQ(geo::MakeShadowMatrix<M>(&m, &lamp, &ground), &m);
    Ref4 s = Apply({1, 5, 1, 1}, ToRef(m));
    EXPECT_NEAR(s[0] / s[3], 2, 1e-5);
    EXPECT_NEAR(s[1] / s[3], 0, 1e-5);
    EXPECT_NEAR(s[2] / s[3], 2, 1e-5);
    // Along the direction (1, −1, 0) from (1, 5, 1): onto (6, 0, 1).
    geo::MakeShadowMatrix<M>(&m, &sun, &ground);
    s = Apply({1, 5, 1, 1}, ToRef(m));
    EXPECT_NEAR(s[0] / s[3], 6, 1e-5);
    EXPECT_NEAR(s[1] / s[3], 0, 1e-5);
    EXPECT_NEAR(s[2] / s[3], 1, 1e-5);

    // An oblique plane: every image lies on it.
    const Plane oblique{1, 2, 2, -3};
    const Vector4 light{-4, 6, 5, 1};
    geo::MakeShadowMatrix<M>(&m, &light, &oblique);
    for (const Ref4& v : {Ref4{1, 1, 1, 1}, Ref4{-2, 0.5, 3, 1}, Ref4{0, 0, 0, 1}}) {
        s = Apply(v, ToRef(m));
        EXPECT_NEAR((s[0] + 2 * s[1] + 2 * s[2]) / s[3] - 3, 0, 1e-4);
    }
}

// ---- Compositions -------------------------------------------------------------------------------

TYPED_TEST(MatrixRoutines, TransformationMatrixComposesItsParts)
{
    using M = TypeParam;
    const Vector3 scalingCentre{1, -2, 0.5f}, scaling{2, 0.5f, -3}, rotationCentre{-1, 4, 2}, translation{7, -8, 9};
    const Quaternion scalingRotation = AxisAngleQuaternion(0, 1, 1, 0.6), rotation = AxisAngleQuaternion(2, -1, 0, 1.9);
    Matrix m = Filled(99);
    EXPECT_EQ(geo::MakeTransformationMatrix<M>(&m, &scalingCentre, &scalingRotation, &scaling, &rotationCentre,
                                              &rotation, &translation),
              &m);
    const auto rotationOf = [](const Quaternion& q) {
        const double angle = 2 * std::acos(double{q.w}), s = std::sin(angle / 2);
        return AxisRotation(q.x / s, q.y / s, q.z / s, angle);
    };
    const Ref sr = rotationOf(scalingRotation), r = rotationOf(rotation);
    const Ref expected = Translation(-1, 2, -0.5) * Transposed(sr) * Scaling(2, 0.5, -3) * sr *
                         Translation(1, -2, 0.5) * Translation(1, -4, -2) * r * Translation(-1, 4, 2) *
                         Translation(7, -8, 9);
    ExpectNear(m, expected, 20 * kTolerance<M> + 1e-6);

    // Every part absent: the identity; the translation alone: the translation matrix, exactly.
    geo::MakeTransformationMatrix<M>(&m, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ExpectNear(m, Identity(), 0);
    geo::MakeTransformationMatrix<M>(&m, nullptr, nullptr, nullptr, nullptr, nullptr, &translation);
    ExpectNear(m, Translation(7, -8, 9), 0);
    // Centres without their scaling or rotation cancel.
    geo::MakeTransformationMatrix<M>(&m, &scalingCentre, nullptr, nullptr, &rotationCentre, nullptr, nullptr);
    ExpectNear(m, Identity(), 0);
}

TYPED_TEST(MatrixRoutines, AffineTransformationMatrix)
{
    using M = TypeParam;
    const Vector3 centre{1, 2, 3}, translation{-5, 0.5f, 2};
    const Quaternion rotation = AxisAngleQuaternion(1, 1, -1, 2.2);
    Matrix m = Filled(99), expected;
    EXPECT_EQ(geo::MakeAffineTransformationMatrix<M>(&m, 2.5f, &centre, &rotation, &translation), &m);
    const Vector3 scaling{2.5f, 2.5f, 2.5f};
    geo::MakeTransformationMatrix<M>(&expected, nullptr, nullptr, &scaling, &centre, &rotation, &translation);
    ExpectNear(m, ToRef(expected), 20 * kTolerance<M>);
    // The point that the scaling takes to the rotation centre ends at the centre plus the translation.
    const Ref4 image = Apply({1 / 2.5, 2 / 2.5, 3 / 2.5, 1}, ToRef(m));
    EXPECT_NEAR(image[0], -4, 1e-5);
    EXPECT_NEAR(image[1], 2.5, 1e-5);
    EXPECT_NEAR(image[2], 5, 1e-5);
    geo::MakeAffineTransformationMatrix<M>(&m, 3, nullptr, nullptr, nullptr);
    ExpectNear(m, Scaling(3, 3, 3), 0);
}

TYPED_TEST(MatrixRoutines, TransformationMatricesInThePlane)
{
    using M = TypeParam;
    const Vector2 scalingCentre{1, -2}, scaling{2, 0.5f}, rotationCentre{-1, 4}, translation{7, -8};
    Matrix m = Filled(99);
    EXPECT_EQ(geo::MakeTransformationMatrix2D<M>(&m, &scalingCentre, 0.6f, &scaling, &rotationCentre, -1.3f,
                                                &translation),
              &m);
    const Ref sr = AxisRotation(0, 0, 1, 0.6f), r = AxisRotation(0, 0, 1, -1.3f);
    const Ref expected = Translation(-1, 2, 0) * Transposed(sr) * Scaling(2, 0.5, 1) * sr * Translation(1, -2, 0) *
                         Translation(1, -4, 0) * r * Translation(-1, 4, 0) * Translation(7, -8, 0);
    ExpectNear(m, expected, 20 * kTolerance<M> + 1e-6);
    // Nothing leaves the plane.
    EXPECT_EQ(m.m[2][2], 1);
    EXPECT_EQ(m.m[3][2], 0);

    geo::MakeTransformationMatrix2D<M>(&m, nullptr, 0, nullptr, nullptr, 0, nullptr);
    ExpectNear(m, Identity(), 0);

    // The affine form: a uniform scale, a turn about the centre, a move.
    EXPECT_EQ(geo::MakeAffineTransformationMatrix2D<M>(&m, 3, &rotationCentre, 0.9f, &translation), &m);
    const Ref affine = Scaling(3, 3, 1) * Translation(1, -4, 0) * AxisRotation(0, 0, 1, 0.9f) * Translation(-1, 4, 0) *
                       Translation(7, -8, 0);
    ExpectNear(m, affine, 20 * kTolerance<M> + 1e-6);
}

}  // namespace
