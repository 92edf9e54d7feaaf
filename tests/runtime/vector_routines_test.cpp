// The vector routines of every family in the registry: transforms single and strided, the
// normalisations, the cross product and the splines, each against a long double reference within
// the family's precision (the generic family's extended intermediates round once, to float; the
// single-precision families round every step).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "runtime/routine_sets.h"
#include "runtime/routine_slots.h"
#include "support/processor.h"

namespace {

using namespace runtime;
using Real = long double;

// A family whose needs this processor cannot meet is skipped rather than run.
bool Runs(const RoutineFamily& family) { return testsupport::ProcessorRuns(family.needs); }

// A tolerance relative to the sum of the magnitudes of the terms, as cancellation allows: half an
// ulp of float for one final rounding, a few for single-precision steps and refined estimates.
Real Tolerance(const RoutineFamily& family, Real magnitude)
{
    // The generic and x87 families round once, so they get half a float ulp, 2^-24 of the
    // magnitude. Others get 2^-20. For magnitude 8 that is about 4.8e-7 against 7.6e-6. The 1e-30
    // floor keeps the tolerance nonzero when all terms are zero.
    const bool generic = std::string(family.name) == "generic" || std::string(family.name) == "x87";
    return (generic ? 0x1p-24L : 0x1p-20L) * magnitude + 1e-30L;
}

struct Sample {
    Matrix m;
    Vector4 v;
};

std::vector<Sample> Samples()
{
    // A fixed seed gives every run and every family the same 200 samples.
    std::mt19937 random(20261212);
    std::uniform_real_distribution<float> value(-4, 4);
    std::vector<Sample> samples;
    for (int i = 0; i < 200; ++i) {
        Sample s{};
        for (auto& row : s.m.m)
            for (float& e : row) e = value(random);
        // m33 lies in [2, 6], and the next line scales the first three entries of column 3 down to
        // ±0.4, so they stay small next to m33.
        s.m.m[3][3] = 2 + std::abs(value(random));  // points keep w away from 0
        s.m.m[0][3] = s.m.m[1][3] = s.m.m[2][3] = value(random) * 0.1f;
        s.v = {value(random), value(random), value(random), value(random)};
        samples.push_back(s);
    }
    return samples;
}

// (v with `pad` beyond its n components) × M, column c, and the sum of the terms' magnitudes.
std::pair<Real, Real> Column(const float* v, int n, int rows, const Matrix& m, int c, const float* pad)
{
    Real sum = 0, magnitude = 0;
    for (int r = 0; r < rows; ++r) {
        // The float products are exact in long double, so the reference carries next to no
        // rounding of its own.
        const Real term = Real(r < n ? v[r] : pad[r - n]) * m.m[r][c];
        sum += term;
        // Summing absolute terms measures cancellation: a small result of large terms gets the
        // large terms' tolerance.
        magnitude += std::abs(term);
    }
    return {sum, magnitude};
}

TEST(VectorRoutines, TransformsFollowTheirRuleInEveryFamily)
{
    // point2 supplies z = 0 and w = 1, point3 supplies w = 1. none is never read, because n equals
    // rows wherever it is passed.
    const float point2[] = {0, 1}, point3[] = {1}, none[] = {0};
    for (const RoutineFamily& family : kRoutineFamilies) {
        if (!Runs(family)) continue;
        const RoutineSet& f = *family.routines;
        SCOPED_TRACE(family.name);
        for (const Sample& s : Samples()) {
            const float* v = &s.v.x;
            // n components are read, `rows` matrix rows are used and `columns` outputs are
            // compared. point divides each column by the column-3 sum w.
            const auto expectRow = [&](const float* got, int n, int rows, int columns, const float* pad, bool point) {
                Real w = 1, wMagnitude = 0;
                if (point) std::tie(w, wMagnitude) = Column(v, n, rows, s.m, 3, pad);
                for (int c = 0; c < columns; ++c) {
                    auto [sum, magnitude] = Column(v, n, rows, s.m, c, pad);
                    if (point) {
                        sum /= w;
                        // The quotient's tolerance is the numerator's error scaled by 1/|w|, plus
                        // the error that w's own magnitude carries into sum/w, doubled.
                        magnitude = magnitude / std::abs(w) + std::abs(sum) * wMagnitude / std::abs(w) * 2;
                    }
                    EXPECT_NEAR(got[c], sum, Tolerance(family, magnitude)) << "column " << c;
                }
            };
            Vector4 out4{};
            Vector3 out3{};
            Vector2 out2{};
            const Vector2 v2{s.v.x, s.v.y};
            const Vector3 v3{s.v.x, s.v.y, s.v.z};
            // Vector and plane transforms use all four rows and return four columns. Normals use
            // only their own n rows, so the translation row is ignored. Points use four rows and
            // return n columns divided by w.
            if (f.TransformVector2) expectRow(&f.TransformVector2(&out4, &v2, &s.m)->x, 2, 4, 4, point2, false);
            if (f.TransformVector3) expectRow(&f.TransformVector3(&out4, &v3, &s.m)->x, 3, 4, 4, point3, false);
            if (f.TransformVector4) expectRow(&f.TransformVector4(&out4, &s.v, &s.m)->x, 4, 4, 4, none, false);
            if (f.TransformPlane) expectRow(&f.TransformPlane(&out4, &s.v, &s.m)->x, 4, 4, 4, none, false);
            if (f.TransformNormal2) expectRow(&f.TransformNormal2(&out2, &v2, &s.m)->x, 2, 2, 2, none, false);
            if (f.TransformNormal3) expectRow(&f.TransformNormal3(&out3, &v3, &s.m)->x, 3, 3, 3, none, false);
            if (f.TransformPoint2) expectRow(&f.TransformPoint2(&out2, &v2, &s.m)->x, 2, 4, 2, point2, true);
            if (f.TransformPoint3) expectRow(&f.TransformPoint3(&out3, &v3, &s.m)->x, 3, 4, 3, point3, true);
        }
    }
}

// w within 2^-23 of 1 is taken as 1: the generic routine does not divide by 1 + 2^-24, and gives
// the undivided sums exactly.
TEST(VectorRoutines, PointTransformsSkipTheDivisionNearOne)
{
    Matrix m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1;
    // The translation gives x = 3 + 0.1 = 3.1, and w = m33 stays within the threshold. Every
    // family must therefore leave z at exactly 7.
    m.m[3][3] = 1 + 0x1p-24f * 2;  // w = 1 + 2^-23 once rounded; still NearlyEqual
    m.m[3][0] = 0.1f;
    const Vector3 v{3, 5, 7};
    for (const RoutineFamily& family : kRoutineFamilies) {
        if (!Runs(family) || !family.routines->TransformPoint3) continue;
        Vector3 out{};
        family.routines->TransformPoint3(&out, &v, &m);
        EXPECT_EQ(out.x, 3.1f) << family.name;
        EXPECT_EQ(out.z, 7.0f) << family.name;
    }
    // At 1 + 2^-20, w is past the threshold, so z becomes 7 / (1 + 2^-20), which is not 7.
    m.m[3][3] = 1 + 0x1p-20f;
    Vector3 out{};
    DefaultRoutineSet.TransformPoint3(&out, &v, &m);
    EXPECT_NE(out.z, 7.0f) << "beyond 2^-23 the point is divided";
    // w about 1 + 2^-24, formed in extended precision from x·m03 + 1: no division either.
    m.m[3][3] = 1;
    // Here x·m03 = 3·2^-24/3 ≈ 2^-24, which is added to m33 = 1. This is checked only for the
    // default set.
    m.m[0][3] = 0x1p-24f / 3;
    DefaultRoutineSet.TransformPoint3(&out, &v, &m);
    EXPECT_EQ(out.x, 3.1f);
    EXPECT_EQ(out.z, 7.0f);
}

// Every array routine gives, element by element, what its family's single-value routine gives (the
// SSE array kernels: within their estimate's accuracy), over strides with gaps, unaligned buffers
// and counts around the four-at-a-time blocks; bytes between elements are left alone.
TEST(VectorRoutines, ArraysTransformEveryElementAndNothingElse)
{
    const std::vector<Sample> samples = Samples();
    const Matrix& m = samples[0].m;
    for (const RoutineFamily& family : kRoutineFamilies) {
        if (!Runs(family)) continue;
        const RoutineSet& f = *family.routines;
        // For SseArrayRoutines the single-value reference comes from ThreeDNowRoutines. Every
        // other family is compared against its own set.
        const RoutineSet& single = family.routines == &SseArrayRoutines ? ThreeDNowRoutines : f;
        SCOPED_TRACE(family.name);
        // The counts straddle multiples of four: 0 writes nothing, 3/4/5 and 12/13 sit on either
        // side of a block, and 17 leaves one element over.
        for (UINT count : {0u, 1u, 3u, 4u, 5u, 12u, 13u, 17u}) {
            // Both strides exceed the largest element (16 bytes), leaving gaps between elements
            // that must not be written.
            const UINT inStride = 20, outStride = 24;
            // Elements start at index 1, so no buffer is aligned. The extra byte and the 0xAB fill
            // expose writes before the first element or into gaps.
            std::vector<unsigned char> in(count * inStride + 1), out(count * outStride + 1, 0xAB);
            // Each input slot gets a sample's 16 bytes. Shorter element types read only their
            // leading components.
            for (UINT i = 0; i < count; ++i) std::memcpy(&in[1 + i * inStride], &samples[i].v, 16);
            // Written out per routine: the element types differ.
#define CHECK_ARRAY(Array, Single, InType, OutType, exact)                                                         \
    if (f.Array && single.Single) {                                                                                 \
        std::fill(out.begin(), out.end(), 0xAB);                                                                    \
        EXPECT_EQ(f.Array(reinterpret_cast<OutType*>(&out[1]), outStride, reinterpret_cast<const InType*>(&in[1]),  \
                          inStride, &m, count),                                                                     \
                  reinterpret_cast<OutType*>(&out[1]));                                                             \
        for (UINT i = 0; i < count; ++i) {                                                                          \
            InType value;                                                                                           \
            std::memcpy(&value, &in[1 + i * inStride], sizeof value);                                               \
            OutType expected, got;                                                                                  \
            single.Single(&expected, &value, &m);                                                                   \
            std::memcpy(&got, &out[1 + i * outStride], sizeof got);                                                 \
            const float* e = &expected.x;                                                                           \
            const float* g = &got.x;                                                                                \
            for (std::size_t k = 0; k < sizeof got / 4; ++k) {                                                      \
                if (exact) EXPECT_EQ(g[k], e[k]) << #Array << " element " << i << " of " << count;                  \
                else EXPECT_NEAR(g[k], e[k], 1e-5 * (1 + std::abs(e[k]))) << #Array << " element " << i;            \
            }                                                                                                       \
            for (UINT gap = sizeof got; gap < outStride; ++gap)                                                     \
                EXPECT_EQ(out[1 + i * outStride + gap], 0xAB) << #Array << " gap after element " << i;              \
        }                                                                                                           \
        EXPECT_EQ(out[0], 0xAB);                                                                                    \
    }
            // Only families that need nothing from the processor must match their single routine
            // bit for bit. Others get 1e-5 relative.
            const bool exact = family.needs == FamilyNeeds::Nothing;
            CHECK_ARRAY(TransformVector2Array, TransformVector2, Vector2, Vector4, exact)
            CHECK_ARRAY(TransformPoint2Array, TransformPoint2, Vector2, Vector2, exact)
            CHECK_ARRAY(TransformNormal2Array, TransformNormal2, Vector2, Vector2, exact)
            CHECK_ARRAY(TransformVector3Array, TransformVector3, Vector3, Vector4, exact)
            CHECK_ARRAY(TransformPoint3Array, TransformPoint3, Vector3, Vector3, exact)
            CHECK_ARRAY(TransformNormal3Array, TransformNormal3, Vector3, Vector3, exact)
            CHECK_ARRAY(TransformVector4Array, TransformVector4, Vector4, Vector4, exact)
            CHECK_ARRAY(TransformPlaneArray, TransformPlane, Plane, Plane, exact)
#undef CHECK_ARRAY
        }
    }
}

// The other normalisations follow NormalizeVector3's rule of their family with their own component
// counts; a plane measures only its normal and scales all four components.
TEST(VectorRoutines, NormalisationsShareTheirFamilysRule)
{
    // For {3, −4, 12, 84} as a plane, 3 components are measured: l = 9 + 16 + 144 = 169, so the
    // expected result is (3, −4, 12, 84)/13. 0x1p-70f squared is too small for a float's normal
    // range, and 1e20 squared overflows a float, so those rows test each family's own handling.
    const Vector4 cases[] = {{3, -4, 12, 84}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0x1p-30f, 0, 0, 0}, {0x1p-70f, 0, 0, 5},
                             {1e20f, 1e20f, 1e20f, 1e20f}};
    for (const RoutineFamily& family : kRoutineFamilies) {
        if (!Runs(family)) continue;
        const RoutineSet& f = *family.routines;
        // A family without its own NormalizeVector3 is judged by the default set's rule.
        const RoutineSet& rule = f.NormalizeVector3 ? f : DefaultRoutineSet;
        SCOPED_TRACE(family.name);
        for (const Vector4& c : cases) {
            // What NormalizeVector3 does to a vector of the same squared length along x.
            const auto expectLike = [&](const float* got, const float* in, int n, int measured) {
                Real l = 0;
                for (int i = 0; i < measured; ++i) l += Real(in[i]) * in[i];
                // The probe has the input's length along x. Its length fits in a float even when
                // its square does not, so the rule meets the same overflow or underflow.
                const Vector3 probe{static_cast<float>(std::sqrt(l)), 0, 0};
                Vector3 scaled{};
                rule.NormalizeVector3(&scaled, &probe);
                for (int i = 0; i < n; ++i) {
                    // If the rule gives 0, every output component must be 0. If it gives NaN,
                    // every output component must be NaN. Otherwise each output is compared with
                    // in/√l.
                    if (scaled.x == 0) {
                        EXPECT_EQ(got[i], 0) << i;
                    } else if (std::isnan(scaled.x)) {  // an overflowing length in single precision
                        EXPECT_TRUE(std::isnan(got[i])) << i;
                    } else if (std::isfinite(l) && l > 0) {
                        EXPECT_NEAR(got[i], in[i] / std::sqrt(l), 2e-6 * (1 + std::abs(in[i] / std::sqrt(l)))) << i;
                    }
                }
            };
            Vector4 out4{};
            Vector2 out2{};
            const Vector2 v2{c.x, c.y};
            if (f.NormalizeVector4) expectLike(&f.NormalizeVector4(&out4, &c)->x, &c.x, 4, 4);
            if (f.NormalizeQuaternion) expectLike(&f.NormalizeQuaternion(&out4, &c)->x, &c.x, 4, 4);
            if (f.NormalizePlane) expectLike(&f.NormalizePlane(&out4, &c)->x, &c.x, 4, 3);
            if (f.NormalizeVector2) expectLike(&f.NormalizeVector2(&out2, &v2)->x, &v2.x, 2, 2);
        }
    }
}

// The cross product is orthogonal to its three arguments and equals the signed minors.
TEST(VectorRoutines, CrossProductOfFourVectors)
{
    const Vector4 u{1, 2, 3, 4}, v{-2, 0.5f, 7, 1}, w{3, -1, 2, -6};
    const Real rows[3][4] = {{1, 2, 3, 4}, {-2, 0.5, 7, 1}, {3, -1, 2, -6}};
    Real expected[4];
    for (int i = 0; i < 4; ++i) {
        // c lists the three columns other than i. For i = 1 that is {0, 2, 3}.
        int c[3], k = 0;
        for (int j = 0; j < 4; ++j)
            if (j != i) c[k++] = j;
        const auto e = [&](int r, int j) { return rows[r][c[j]]; };
        const Real minor = e(0, 0) * (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) - e(0, 1) * (e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0)) +
                           e(0, 2) * (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0));
        // The alternating signs make the results the cofactors of a 4×4 determinant whose other
        // rows are u, v and w. The dot product with any of those rows is therefore 0.
        expected[i] = (i % 2 ? -1 : 1) * minor;
    }
    for (const RoutineFamily& family : kRoutineFamilies) {
        if (!Runs(family) || !family.routines->CrossVector4) continue;
        Vector4 out = u;
        // The output aliases the first input, so the routine must read all of u before writing.
        family.routines->CrossVector4(&out, &out, &v, &w);  // the output is an input
        for (int i = 0; i < 4; ++i) EXPECT_NEAR((&out.x)[i], expected[i], 1e-4) << family.name << " " << i;
        // Only orthogonality to v is checked, in long double, within 1e-3.
        const Real dot = Real(out.x) * v.x + Real(out.y) * v.y + Real(out.z) * v.z + Real(out.w) * v.w;
        EXPECT_NEAR(dot, 0, 1e-3) << family.name;
    }
}

// The splines at their ends and midway, against their formulas; Hermite with zero tangents and
// Catmull-Rom both pass through their inner points.
TEST(VectorRoutines, SplinesFollowTheirFormulas)
{
    const Vector4 p0{1, 2, 3, 4}, p1{-1, 5, 0.5f, 2}, p2{4, -3, 2, 8}, p3{0, 1, -2, 6};
    for (const RoutineFamily& family : kRoutineFamilies) {
        if (!Runs(family)) continue;
        const RoutineSet& f = *family.routines;
        SCOPED_TRACE(family.name);
        for (float s : {0.0f, 1.0f, 0.25f, 0.5f, 0.8f}) {
            // t is the float s widened to long double, so the reference uses exactly the parameter
            // the routines receive.
            const Real t = s, t2 = t * t, t3 = t2 * t;
            for (int i = 0; i < 4; ++i) {
                const Real a = (&p0.x)[i], b = (&p1.x)[i], c = (&p2.x)[i], d = (&p3.x)[i];
                // Hermite with p0 and p2 as the ends and p1 and p3 as tangents: t = 0 gives a and
                // t = 1 gives c.
                const Real hermite = (2 * t3 - 3 * t2 + 1) * a + (t3 - 2 * t2 + t) * b + (-2 * t3 + 3 * t2) * c + (t3 - t2) * d;
                // Catmull-Rom through its inner points: t = 0 gives 2b/2 = b. At t = 1 the
                // coefficients are 0, 0, 2, 0, giving c.
                const Real catmull = ((-t3 + 2 * t2 - t) * a + (3 * t3 - 5 * t2 + 2) * b + (-3 * t3 + 4 * t2 + t) * c + (t3 - t2) * d) / 2;
                // With g = (1 − t)/2 as passed at 529, s = 0 gives a + (c − a)/2, the midpoint of
                // p0 and p2. s = 0.5 gives a + 0.5(b − a) + 0.25(c − a).
                const Real barycentric = a + t * (b - a) + (1 - t) / 2 * (c - a);
                Vector4 o4{};
                Vector3 o3{};
                Vector2 o2{};
                const float g = (1 - s) / 2;
                if (f.HermiteVector4) {
                    EXPECT_NEAR((&f.HermiteVector4(&o4, &p0, &p1, &p2, &p3, s)->x)[i], hermite, 1e-5);
                }
                if (f.CatmullRomVector4) {
                    EXPECT_NEAR((&f.CatmullRomVector4(&o4, &p0, &p1, &p2, &p3, s)->x)[i], catmull, 1e-5);
                }
                if (f.BarycentricVector4) {
                    EXPECT_NEAR((&f.BarycentricVector4(&o4, &p0, &p1, &p2, s, g)->x)[i], barycentric, 1e-5);
                }
                if (i < 3) {
                    // The leading floats of each Vector4 are read as a Vector3, and only
                    // components below 3 are compared.
                    const auto* q = reinterpret_cast<const Vector3*>(&p0);
                    const auto* r = reinterpret_cast<const Vector3*>(&p1);
                    const auto* u = reinterpret_cast<const Vector3*>(&p2);
                    const auto* w = reinterpret_cast<const Vector3*>(&p3);
                    if (f.HermiteVector3) {
                        EXPECT_NEAR((&f.HermiteVector3(&o3, q, r, u, w, s)->x)[i], hermite, 1e-5);
                    }
                    if (f.CatmullRomVector3) {
                        EXPECT_NEAR((&f.CatmullRomVector3(&o3, q, r, u, w, s)->x)[i], catmull, 1e-5);
                    }
                    if (f.BarycentricVector3) {
                        EXPECT_NEAR((&f.BarycentricVector3(&o3, q, r, u, s, g)->x)[i], barycentric, 1e-5);
                    }
                }
                if (i < 2) {
                    // Likewise the first two floats serve as Vector2 inputs, compared for
                    // components 0 and 1.
                    const auto* q = reinterpret_cast<const Vector2*>(&p0);
                    const auto* r = reinterpret_cast<const Vector2*>(&p1);
                    const auto* u = reinterpret_cast<const Vector2*>(&p2);
                    const auto* w = reinterpret_cast<const Vector2*>(&p3);
                    if (f.HermiteVector2) {
                        EXPECT_NEAR((&f.HermiteVector2(&o2, q, r, u, w, s)->x)[i], hermite, 1e-5);
                    }
                    if (f.CatmullRomVector2) {
                        EXPECT_NEAR((&f.CatmullRomVector2(&o2, q, r, u, w, s)->x)[i], catmull, 1e-5);
                    }
                    if (f.BarycentricVector2) {
                        EXPECT_NEAR((&f.BarycentricVector2(&o2, q, r, u, s, g)->x)[i], barycentric, 1e-5);
                    }
                }
            }
        }
    }
}

}  // namespace
