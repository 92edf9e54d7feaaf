// The quaternion routines of every arithmetic family (x87 generic, 3DNow!, SSE) on one table of
// cases each: products, inverses, logarithm and exponential, slerp and the curves built on it, the
// squad control points, and the axis-angle conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runtime/geometry_routines.h"
#include "runtime/routine_table.h"
#include "support/generic_routine_level.h"
#include "support/processor.h"
#include "support/sse_estimate_bounds.h"

namespace {

using namespace runtime;

struct Family {
    const char* name;
    RoutineSignature<SlotMultiplyQuaternions>::Type multiply;
    RoutineSignature<SlotInvertQuaternion>::Type invert;
    RoutineSignature<SlotQuaternionLogarithm>::Type logarithm;
    RoutineSignature<SlotQuaternionExponential>::Type exponential;
    RoutineSignature<SlotSlerpQuaternions>::Type slerp;
    RoutineSignature<SlotBarycentricQuaternion>::Type barycentric;
    RoutineSignature<SlotSquadQuaternions>::Type squad;
    RoutineSignature<SlotSetupSquadControlPoints>::Type setupSquad;
    RoutineSignature<SlotAxisAngleFromQuaternion>::Type axisAngle;
    RoutineSignature<SlotQuaternionFromAxisAngle>::Type fromAxisAngle;
    double tolerance;  // per component, for results that are not exact
};

// Taking each routine's address as its slot's type checks that the signatures agree.
template <class M>
constexpr Family FamilyOf(const char* name, double tolerance)
{
    using namespace geometry;
    return {name,
            MultiplyQuaternions<M>,
            InvertQuaternion<M>,
            QuaternionLogarithm<M>,
            QuaternionExponential<M>,
            SlerpQuaternions<M>,
            BarycentricQuaternion<M>,
            SquadQuaternions<M>,
            SetupSquadControlPoints<M>,
            AxisAngleFromQuaternion<M>,
            QuaternionFromAxisAngle<M>,
            tolerance};
}

// The x87 routines round each result once from double; the single-precision families round every
// step, and 3DNow! divides through its refined reciprocal. Those this processor runs.
const std::vector<Family> kFamilies = testsupport::RunnableHere<Family>({
    {FamilyOf<ExtendedMath>("generic", 2e-7), testsupport::kNeedsOf<ExtendedMath>},
    {FamilyOf<ThreeDNowMath>("3DNow!", 2e-6), testsupport::kNeedsOf<ThreeDNowMath>},
    {FamilyOf<SseMath>("SSE", 1e-6), testsupport::kNeedsOf<SseMath>},
});

::testing::AssertionResult Near(const Quaternion& got, const Quaternion& expected, double tolerance)
{
    const double d = std::fmax(std::fmax(std::fabs(got.x - expected.x), std::fabs(got.y - expected.y)),
                               std::fmax(std::fabs(got.z - expected.z), std::fabs(got.w - expected.w)));
    if (d <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << got.x << ", " << got.y << ", " << got.z << ", " << got.w
                                         << ") is not within " << tolerance << " of (" << expected.x << ", "
                                         << expected.y << ", " << expected.z << ", " << expected.w << ")";
}

::testing::AssertionResult Equal(const Quaternion& got, const Quaternion& expected)
{
    return Near(got, expected, 0);
}

Quaternion Negated(const Quaternion& q) { return {-q.x, -q.y, -q.z, -q.w}; }

// The rotation by `angle` about a unit axis, in double.
Quaternion Rotation(double x, double y, double z, double angle)
{
    const double s = std::sin(angle / 2);
    return {static_cast<float>(x * s), static_cast<float>(y * s), static_cast<float>(z * s),
            static_cast<float>(std::cos(angle / 2))};
}

using QuaternionTest = testsupport::GenericRoutineLevel;

TEST_F(QuaternionTest, MultiplyFormsTheSecondTimesTheFirst)
{
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        const Quaternion i{1, 0, 0, 0}, j{0, 1, 0, 0};
        Quaternion out;
        EXPECT_EQ(f.multiply(&out, &i, &j), &out);
        EXPECT_TRUE(Equal(out, {0, 0, -1, 0}));  // j·i = −k
        f.multiply(&out, &j, &i);
        EXPECT_TRUE(Equal(out, {0, 0, 1, 0}));  // i·j = k

        // (5, 6, 7, 8)·(1, 2, 3, 4) by hand; small integers, so exact in every family, also when the
        // output is either factor.
        const Quaternion q1{1, 2, 3, 4}, q2{5, 6, 7, 8}, product{32, 32, 56, -6};
        f.multiply(&out, &q1, &q2);
        EXPECT_TRUE(Equal(out, product));
        Quaternion first = q1, second = q2;
        f.multiply(&first, &first, &second);
        EXPECT_TRUE(Equal(first, product));
        first = q1;
        f.multiply(&second, &first, &second);
        EXPECT_TRUE(Equal(second, product));

        // Rotation q1 followed by q2: a quarter turn about z, then one about x, is the rotation
        // x·z of the two.
        const Quaternion aboutZ = Rotation(0, 0, 1, kPi / 2), aboutX = Rotation(1, 0, 0, kPi / 2);
        f.multiply(&out, &aboutZ, &aboutX);
        EXPECT_TRUE(Near(out, {0.5f, -0.5f, 0.5f, 0.5f}, f.tolerance));
    }
}

TEST_F(QuaternionTest, InvertHasItsThresholds)
{
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        struct Case {
            Quaternion q, inverse;
        } cases[] = {
            {{1e-10f, 0, 0, 0}, {0, 0, 0, 0}},                  // l ≈ 2^-66
            {{0x1p-32f, 0x1p-32f, 0, 0}, {0, 0, 0, 0}},         // l = 2^-63 exactly: still zero
            {{0x1p-31f, 0, 0, 0}, {-0x1p31f, 0, 0, 0}},         // l = 2^-62
            {{0.5f, -0.5f, 0.5f, 0.5f}, {-0.5f, 0.5f, -0.5f, 0.5f}},
            {{0, 0, 0, 2}, {0, 0, 0, 0.5f}},
            {{0, 0, 0, 0}, {0, 0, 0, 0}},
        };
        for (const Case& c : cases) {
            Quaternion out{9, 9, 9, 9};
            EXPECT_EQ(f.invert(&out, &c.q), &out);
            EXPECT_TRUE(Equal(out, c.inverse)) << c.q.x;
        }

        // A unit quaternion whose squared length is only NearlyEqual to 1 inverts to its exact
        // conjugate.
        const Quaternion unit = Rotation(0.48, 0.6, 0.64, 1.1);
        const double l = double{unit.x} * unit.x + double{unit.y} * unit.y + double{unit.z} * unit.z +
                         double{unit.w} * unit.w;
        ASSERT_NE(l, 1.0);
        ASSERT_LE(std::fabs(l - 1), 0x1p-23);
        Quaternion out;
        f.invert(&out, &unit);
        EXPECT_EQ(out.x, -unit.x);
        EXPECT_EQ(out.y, -unit.y);
        EXPECT_EQ(out.z, -unit.z);
        EXPECT_EQ(out.w, unit.w);

        // Otherwise the conjugate over the squared length: q·q⁻¹ = 1.
        Quaternion q{1, 2, 3, 4};
        f.invert(&out, &q);
        EXPECT_TRUE(Near(out, {-1 / 30.0f, -2 / 30.0f, -3 / 30.0f, 4 / 30.0f}, f.tolerance / 10));
        Quaternion identity;
        f.multiply(&identity, &q, &out);
        EXPECT_TRUE(Near(identity, {0, 0, 0, 1}, f.tolerance));
        f.invert(&q, &q);
        EXPECT_TRUE(Equal(q, out));
    }
}

TEST_F(QuaternionTest, LogarithmAndExponential)
{
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        Quaternion out;
        // w ≥ 1: (x, y, z) copied, w = 0.
        for (const Quaternion& q : {Quaternion{0.1f, 0.2f, 0.3f, 1}, Quaternion{-4, 5, 6, 2.5f}}) {
            EXPECT_EQ(f.logarithm(&out, &q), &out);
            EXPECT_TRUE(Equal(out, {q.x, q.y, q.z, 0}));
        }
        // A rotation by 2θ about n has logarithm θ·n.
        const Quaternion rotation = Rotation(0, 0.6, 0.8, 1.2);
        f.logarithm(&out, &rotation);
        EXPECT_TRUE(Near(out, {0, 0.36f, 0.48f, 0}, f.tolerance));
        // w = −1: θ = π, whose sine is NearlyEqual to 0, so (x, y, z) are copied.
        const Quaternion halfTurnBack{1e-4f, 0, 0, -1};
        f.logarithm(&out, &halfTurnBack);
        EXPECT_TRUE(Equal(out, {1e-4f, 0, 0, 0}));

        // The exponential reads (x, y, z) only.
        const Quaternion pure{0, 0.36f, 0.48f, 7};
        f.exponential(&out, &pure);
        EXPECT_TRUE(Near(out, rotation, f.tolerance));
        const Quaternion zero{0, 0, 0, 5};
        f.exponential(&out, &zero);
        EXPECT_TRUE(Equal(out, {0, 0, 0, 1}));
        const Quaternion tiny{1e-9f, -2e-9f, 0, 0};  // sin θ about 0: copied, w = cos θ = 1
        f.exponential(&out, &tiny);
        EXPECT_TRUE(Equal(out, {1e-9f, -2e-9f, 0, 1}));

        // Round trips, in place.
        for (const Quaternion& q : {Rotation(0.48, 0.6, 0.64, 2.5), Rotation(1, 0, 0, -0.3), Rotation(0, 0, 1, 3.0)}) {
            Quaternion r = q;
            f.logarithm(&r, &r);
            f.exponential(&r, &r);
            EXPECT_TRUE(Near(r, q, 4 * f.tolerance));
        }
        Quaternion v{0.3f, -0.2f, 1.1f, 0};
        f.exponential(&out, &v);
        f.logarithm(&out, &out);
        EXPECT_TRUE(Near(out, v, 8 * f.tolerance));
    }
}

TEST_F(QuaternionTest, SlerpFollowsTheShorterArc)
{
    const Quaternion identity{0, 0, 0, 1};
    const Quaternion quarterTurn = Rotation(0, 0, 1, kPi / 2);
    const Quaternion q = Rotation(0.48, 0.6, 0.64, 1.0), r = Rotation(0, 1, 0, -2.0);
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        Quaternion out;
        EXPECT_EQ(f.slerp(&out, &identity, &quarterTurn, 0.5f), &out);
        EXPECT_TRUE(Near(out, Rotation(0, 0, 1, kPi / 4), f.tolerance));
        f.slerp(&out, &identity, &quarterTurn, 0.25f);
        EXPECT_TRUE(Near(out, Rotation(0, 0, 1, kPi / 8), f.tolerance));

        // The endpoints: exact from the x87 routine, whose weights are sin θ/sin θ and sin 0.
        const double endpointTolerance = std::string(f.name) == "generic" ? 0 : f.tolerance;
        f.slerp(&out, &q, &r, 0);
        EXPECT_TRUE(Near(out, q, endpointTolerance));
        f.slerp(&out, &q, &r, 1);
        EXPECT_TRUE(Near(out, r, endpointTolerance));

        // −r is r's rotation: the arc is the same, toward r.
        const Quaternion minusR = Negated(r);
        Quaternion viaMinus;
        f.slerp(&out, &q, &r, 0.3f);
        f.slerp(&viaMinus, &q, &minusR, 0.3f);
        EXPECT_TRUE(Near(viaMinus, out, f.tolerance));
        const Quaternion minusQ = Negated(q);
        f.slerp(&out, &q, &minusQ, 0.5f);  // c = 1 after the flip: linear weights, q exactly
        EXPECT_TRUE(Equal(out, q));

        // Closer than 1 − c = 2^-23: the weights are 1 − t and t.
        const Quaternion nearly{0x1p-12f, 0, 0, 1};
        f.slerp(&out, &identity, &nearly, 0.25f);
        EXPECT_TRUE(Equal(out, {0x1p-14f, 0, 0, 1}));

        // The output may be either input.
        Quaternion a = identity, b = quarterTurn;
        f.slerp(&a, &a, &b, 0.5f);
        EXPECT_TRUE(Near(a, Rotation(0, 0, 1, kPi / 4), f.tolerance));
        a = identity;
        f.slerp(&b, &a, &b, 0.5f);
        EXPECT_TRUE(Near(b, Rotation(0, 0, 1, kPi / 4), f.tolerance));
    }
}

// The x87 routine keeps its intermediates in double: its result is the double formula rounded
// once, where the single-precision families may be a few units off.
TEST_F(QuaternionTest, GenericSlerpRoundsOnce)
{
    const Quaternion q = Rotation(0.48, 0.6, 0.64, 1.0), r = Rotation(0, 1, 0, -2.0);
    const double c = double{q.x} * r.x + double{q.y} * r.y + double{q.z} * r.z + double{q.w} * r.w;
    const double sign = c < 0 ? -1 : 1, theta = std::atan2(std::sqrt(1 - c * c), std::fabs(c));
    for (float t : {0.1f, 0.37f, 0.5f, 0.9f}) {
        const double w1 = std::sin((1 - double{t}) * theta) / std::sin(theta);
        const double w2 = sign * std::sin(t * theta) / std::sin(theta);
        const Quaternion expected{static_cast<float>(w1 * q.x + w2 * r.x), static_cast<float>(w1 * q.y + w2 * r.y),
                                  static_cast<float>(w1 * q.z + w2 * r.z), static_cast<float>(w1 * q.w + w2 * r.w)};
        Quaternion out;
        geometry::SlerpQuaternions<ExtendedMath>(&out, &q, &r, t);
        EXPECT_TRUE(Near(out, expected, 6e-8)) << t;
    }
}

TEST_F(QuaternionTest, BarycentricQuaternion)
{
    const Quaternion q1 = Rotation(1, 0, 0, 0.2), q2 = Rotation(0, 1, 0, 1.0), q3 = Rotation(0, 0, 1, -1.5);
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        Quaternion out;
        // f + g NearlyEqual to 0: q1 itself.
        EXPECT_EQ(f.barycentric(&out, &q1, &q2, &q3, 0, 0), &out);
        EXPECT_TRUE(Equal(out, q1));
        f.barycentric(&out, &q1, &q2, &q3, 0.25f, -0.25f + 1e-8f);
        EXPECT_TRUE(Equal(out, q1));

        f.barycentric(&out, &q1, &q2, &q3, 1, 0);
        EXPECT_TRUE(Near(out, q2, f.tolerance));
        f.barycentric(&out, &q1, &q2, &q3, 0, 1);
        EXPECT_TRUE(Near(out, q3, f.tolerance));

        // Along the edge from q1 to q2 it is their slerp.
        Quaternion expected;
        f.slerp(&expected, &q1, &q2, 0.4f);
        f.barycentric(&out, &q1, &q2, &q3, 0.4f, 0);
        EXPECT_TRUE(Near(out, expected, f.tolerance));

        // Inside: Slerp(Slerp(q1, q2, f + g), Slerp(q1, q3, f + g), g/(f + g)).
        Quaternion towardQ2, towardQ3;
        f.slerp(&towardQ2, &q1, &q2, 0.5f);
        f.slerp(&towardQ3, &q1, &q3, 0.5f);
        f.slerp(&expected, &towardQ2, &towardQ3, 0.6f);
        f.barycentric(&out, &q1, &q2, &q3, 0.2f, 0.3f);
        EXPECT_TRUE(Near(out, expected, f.tolerance));

        // The output may be an input.
        Quaternion a = q1, b = q2, c = q3;
        f.barycentric(&a, &a, &b, &c, 0.2f, 0.3f);
        EXPECT_TRUE(Near(a, expected, f.tolerance));
        a = q1;
        f.barycentric(&c, &a, &b, &c, 0.2f, 0.3f);
        EXPECT_TRUE(Near(c, expected, f.tolerance));
    }
}

// Four keys about different axes, each in the same hemisphere as the one before.
struct SquadKeys {
    Quaternion q0, q1, q2, q3;
};
const SquadKeys kSquadKeys = {Rotation(1, 0, 0, 0.1), Rotation(0, 1, 0, 0.7), Rotation(0.6, 0, 0.8, 1.4),
                              Rotation(0, 0, 1, 2.0)};

TEST_F(QuaternionTest, SquadRunsFromQ1ToC)
{
    const auto [q0, q1, q2, q3] = kSquadKeys;
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        Quaternion a, b, c;
        EXPECT_EQ(f.setupSquad(&a, &b, &c, &q0, &q1, &q2, &q3), &a);
        EXPECT_TRUE(Equal(c, q2));
        Quaternion out;
        EXPECT_EQ(f.squad(&out, &q1, &a, &b, &c, 0), &out);
        EXPECT_TRUE(Near(out, q1, f.tolerance));
        f.squad(&out, &q1, &a, &b, &c, 1);
        EXPECT_TRUE(Near(out, c, f.tolerance));

        // Squad(q1, a, b, c, t) = Slerp(Slerp(q1, c, t), Slerp(a, b, t), 2t(1 − t)).
        Quaternion outer, inner, expected;
        f.slerp(&outer, &q1, &c, 0.25f);
        f.slerp(&inner, &a, &b, 0.25f);
        f.slerp(&expected, &outer, &inner, 0.375f);
        f.squad(&out, &q1, &a, &b, &c, 0.25f);
        EXPECT_TRUE(Near(out, expected, f.tolerance));
        Quaternion alias = q1;
        f.squad(&alias, &alias, &a, &b, &c, 0.25f);
        EXPECT_TRUE(Near(alias, expected, f.tolerance));
    }
}

TEST_F(QuaternionTest, SquadSetupKeepsNeighboursInOneHemisphere)
{
    const auto [q0, q1, q2, q3] = kSquadKeys;
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        Quaternion a, b, c;
        f.setupSquad(&a, &b, &c, &q0, &q1, &q2, &q3);
        // The same rotations with the signs of q0, q2 and q3 changed give the same points; c is q2
        // brought back to q1's side.
        const Quaternion m0 = Negated(q0), m2 = Negated(q2), m3 = Negated(q3);
        Quaternion a2, b2, c2;
        f.setupSquad(&a2, &b2, &c2, &m0, &q1, &m2, &m3);
        EXPECT_TRUE(Equal(a2, a));
        EXPECT_TRUE(Equal(b2, b));
        EXPECT_TRUE(Equal(c2, c));

        // The outputs may be inputs.
        Quaternion p0 = q0, p1 = q1, p2 = q2, p3 = q3;
        f.setupSquad(&p1, &p2, &p3, &p0, &p1, &p2, &p3);
        EXPECT_TRUE(Equal(p1, a));
        EXPECT_TRUE(Equal(p2, b));
        EXPECT_TRUE(Equal(p3, c));
    }
}

// Keys about one axis, where the points have a closed form: with q1 the identity, q0 a turn of
// −1.5 and q2 one of 2.0 about z, a = exp(−¼(1.0 − 0.75)·z), a turn of −0.125; with q3 a turn of
// 3.6, b is q2 turned by −½(½·1.6 − ½·2.0), a turn of 2.1. q0 is judged against q1 (it is on q2's
// far side) and q3 against q2 (it is on q1's far side): neither is negated.
TEST_F(QuaternionTest, SquadSetupJudgesEachKeyAgainstItsPredecessor)
{
    const Quaternion q0 = Rotation(0, 0, 1, -1.5), q1{0, 0, 0, 1}, q2 = Rotation(0, 0, 1, 2.0),
                     q3 = Rotation(0, 0, 1, 3.6);
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        Quaternion a, b, c;
        f.setupSquad(&a, &b, &c, &q0, &q1, &q2, &q3);
        EXPECT_TRUE(Near(a, Rotation(0, 0, 1, -0.125), 4 * f.tolerance));
        EXPECT_TRUE(Near(b, Rotation(0, 0, 1, 2.1), 4 * f.tolerance));
        EXPECT_TRUE(Equal(c, q2));
    }
}

// About one fixed axis the logarithms cancel for evenly spaced keys, so a = q1 and b = q2.
TEST_F(QuaternionTest, SquadSetupOfEvenStepsAboutOneAxis)
{
    const Quaternion q0 = Rotation(0, 0.6, 0.8, 0.2), q1 = Rotation(0, 0.6, 0.8, 0.6), q2 = Rotation(0, 0.6, 0.8, 1.0),
                     q3 = Rotation(0, 0.6, 0.8, 1.4);
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        Quaternion a, b, c;
        f.setupSquad(&a, &b, &c, &q0, &q1, &q2, &q3);
        EXPECT_TRUE(Near(a, q1, 4 * f.tolerance));
        EXPECT_TRUE(Near(b, q2, 4 * f.tolerance));
    }
}

// What the inner control points are for: consecutive segments, each set up from its own four
// keys, meet at their common key with the same velocity. Keys about different axes do not commute,
// so the test also catches a product taken in the order that does not match the others.
TEST_F(QuaternionTest, ConsecutiveSquadSegmentsMeetSmoothly)
{
    const Quaternion keys[5] = {Rotation(1, 0, 0, 0.3), Rotation(0, 1, 0, 0.9), Rotation(0.6, 0, 0.8, 1.6),
                                Rotation(0, 0, 1, 2.2), Rotation(0.48, 0.6, 0.64, 1.3)};
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        Quaternion a1, b1, c1, a2, b2, c2;
        f.setupSquad(&a1, &b1, &c1, &keys[0], &keys[1], &keys[2], &keys[3]);
        f.setupSquad(&a2, &b2, &c2, &keys[1], &keys[2], &keys[3], &keys[4]);
        EXPECT_TRUE(Near(a2, b1, 4 * f.tolerance));  // the same point of keys[2], set up twice

        auto first = [&](float t) {
            Quaternion q;
            f.squad(&q, &keys[1], &a1, &b1, &c1, t);
            return q;
        };
        auto second = [&](float t) {
            Quaternion q;
            f.squad(&q, &c1, &a2, &b2, &c2, t);
            return q;
        };
        // One-sided second-order differences at the junction, t = 1 of the first and 0 of the second.
        const float h = 1.0f / 64;
        const Quaternion e0 = first(1), e1 = first(1 - h), e2 = first(1 - 2 * h);
        const Quaternion s0 = second(0), s1 = second(h), s2 = second(2 * h);
        EXPECT_TRUE(Near(e0, s0, 4 * f.tolerance));
        auto velocity = [h](float x0, float x1, float x2, float direction) {
            return direction * (-3 * double{x0} + 4 * double{x1} - double{x2}) / (2 * h);
        };
        const Quaternion end{static_cast<float>(velocity(e0.x, e1.x, e2.x, -1)),
                             static_cast<float>(velocity(e0.y, e1.y, e2.y, -1)),
                             static_cast<float>(velocity(e0.z, e1.z, e2.z, -1)),
                             static_cast<float>(velocity(e0.w, e1.w, e2.w, -1))};
        const Quaternion start{static_cast<float>(velocity(s0.x, s1.x, s2.x, 1)),
                               static_cast<float>(velocity(s0.y, s1.y, s2.y, 1)),
                               static_cast<float>(velocity(s0.z, s1.z, s2.z, 1)),
                               static_cast<float>(velocity(s0.w, s1.w, s2.w, 1))};
        EXPECT_TRUE(Near(end, start, 2e-3));
    }
}

TEST_F(QuaternionTest, AxisAngleFromQuaternion)
{
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        const Quaternion q{0.3f, -0.6f, 0.9f, 0.5f};  // not unit: the axis stays as it is
        Vector3 axis{9, 9, 9};
        float angle = 9;
        f.axisAngle(&q, &axis, &angle);
        EXPECT_EQ(axis.x, 0.3f);
        EXPECT_EQ(axis.y, -0.6f);
        EXPECT_EQ(axis.z, 0.9f);
        EXPECT_NEAR(angle, 2 * kPi / 3, 4e-7);
        // Either output may be absent.
        angle = 9;
        f.axisAngle(&q, nullptr, &angle);
        EXPECT_NEAR(angle, 2 * kPi / 3, 4e-7);
        axis = {9, 9, 9};
        f.axisAngle(&q, &axis, nullptr);
        EXPECT_EQ(axis.y, -0.6f);
        f.axisAngle(&q, nullptr, nullptr);

        const Quaternion identity{0, 0, 0, 1};
        f.axisAngle(&identity, &axis, &angle);
        EXPECT_EQ(angle, 0);
    }
}

TEST_F(QuaternionTest, QuaternionFromAxisAngle)
{
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        const Vector3 axis{0, 0, 2};  // normalised first
        Quaternion out;
        EXPECT_EQ(f.fromAxisAngle(&out, &axis, static_cast<float>(kPi / 2)), &out);
        EXPECT_TRUE(Near(out, Rotation(0, 0, 1, kPi / 2), f.tolerance));
        const Vector3 tilted{3, -4, 12};
        f.fromAxisAngle(&out, &tilted, -1.25f);
        // 1/13 comes from ApproxReciprocalSqrt(169), good to 1.5e-6.
        EXPECT_TRUE(Near(out, Rotation(3 / 13.0, -4 / 13.0, 12 / 13.0, -1.25), 2e-6));

        // And back.
        Vector3 back;
        float angle;
        f.axisAngle(&out, &back, &angle);
        EXPECT_NEAR(angle, 1.25, 2e-6);
        EXPECT_NEAR(back.x, -3 / 13.0 * std::sin(0.625), 1e-6);

        // The generic routine normalises through the table: at this level the x87-refined routine,
        // which leaves an axis within 1e-5 of unit length as it is. A variant uses its own family's,
        // which never copies: 3DNow!'s modelled estimate comes within 2e-7 of 1, SSE's the
        // processor's own within its bound, both short of 1.000001.
        const Vector3 almostUnit{1.000001f, 0, 0};
        f.fromAxisAngle(&out, &almostUnit, static_cast<float>(kPi));
        if (std::string(f.name) == "generic") {
            EXPECT_EQ(out.x, 1.000001f);
        } else {
            EXPECT_NEAR(out.x, 1.0f, std::string(f.name) == "SSE" ? testsupport::kSseNormalizedError : 2e-7);
        }

        // A zero axis stays zero: (0, 0, 0, cos(angle/2)).
        const Vector3 zero{0, 0, 0};
        f.fromAxisAngle(&out, &zero, 1.0f);
        EXPECT_TRUE(Near(out, {0, 0, 0, static_cast<float>(std::cos(0.5))}, f.tolerance));
    }
    EXPECT_EQ(CurrentRoutineLevel(), LevelGeneric);
}

}  // namespace
