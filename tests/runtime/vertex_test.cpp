// Skinned-vertex blending and curved-triangle evaluation, for the x87 generic family and a
// single-precision one: hand-computed results, the layouts' ends and rejections, and what passes
// through untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "runtime/geometry_routines.h"
#include "support/generic_routine_level.h"
#include "support/processor.h"
#include "support/sse_estimate_bounds.h"

namespace {

using namespace runtime;

struct Family {
    const char* name;
    RoutineSignature<SlotBlendSkinnedVertices>::Type blend;
    RoutineSignature<SlotEvaluateCurvedTriangle>::Type evaluate;
    // The NormalizeVector3 that the family's routines call, and how far from 1 it may leave the
    // length of a unit vector, or of one a rounding away: the generic level's routine leaves such a
    // vector as it is; SSE's refines the processor's own estimate.
    RoutineSignature<SlotNormalizeVector3>::Type normalize;
    double unitError;
};

// Taking each routine's address as its slot's type checks that the signatures agree.
template <class M>
constexpr Family FamilyOf(const char* name, double unitError)
{
    return {name, geometry::BlendSkinnedVertices<M>, geometry::EvaluateCurvedTriangle<M>,
            geometry::Siblings<M>::NormalizeVector3, unitError};
}

// Those this processor runs.
const std::vector<Family> kFamilies = testsupport::RunnableHere<Family>({
    {FamilyOf<ExtendedMath>("generic", 0), testsupport::kNeedsOf<ExtendedMath>},
    {FamilyOf<SseMath>("SSE", testsupport::kSseNormalizedError), testsupport::kNeedsOf<SseMath>},
});

// The vertex of most cases: a position, a normal, two texture coordinates and a tangent.
struct Vertex {
    Vector3 position;
    Vector3 normal;
    float u, v;
    Vector3 tangent;
};
static_assert(sizeof(Vertex) == 44);

constexpr VertexElement kEnd{0xFFFF, 0};
const VertexElement kLayout[] = {{0, offsetof(Vertex, position)},
                                 {3, offsetof(Vertex, normal)},
                                 {6, offsetof(Vertex, tangent)},
                                 kEnd};

BYTE* Bytes(void* p) { return static_cast<BYTE*>(p); }
const BYTE* Bytes(const void* p) { return static_cast<const BYTE*>(p); }

::testing::AssertionResult Near(const Vector3& got, const Vector3& expected, double tolerance)
{
    const double d = std::fmax(std::fabs(got.x - expected.x),
                               std::fmax(std::fabs(got.y - expected.y), std::fabs(got.z - expected.z)));
    if (d <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << got.x << ", " << got.y << ", " << got.z << ") is not within "
                                         << tolerance << " of (" << expected.x << ", " << expected.y << ", "
                                         << expected.z << ")";
}

::testing::AssertionResult Equal(const Vector3& got, const Vector3& expected) { return Near(got, expected, 0); }

::testing::AssertionResult SameBytes(const void* a, const void* b, size_t size)
{
    if (std::memcmp(a, b, size) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the bytes differ";
}

Matrix Identity()
{
    Matrix m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1;
    return m;
}

Matrix Translation(float x, float y, float z)
{
    Matrix m = Identity();
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// A quarter turn about z, (x, y, z) → (−y, x, z), then a translation.
Matrix QuarterTurnThen(float x, float y, float z)
{
    Matrix m = Translation(x, y, z);
    m.m[0][0] = 0;
    m.m[0][1] = 1;
    m.m[1][0] = -1;
    m.m[1][1] = 0;
    return m;
}

using VertexTest = testsupport::GenericRoutineLevel;

// ---- BlendSkinnedVertices ----------------------------------------------------------------------

TEST_F(VertexTest, BlendSumsTheWeightedBoneTransforms)
{
    // Bones 2 and 5 carry the weights; the others would show if read.
    Matrix bones[6];
    for (Matrix& bone : bones) bone = Translation(100, 100, 100);
    bones[2] = Translation(1, 2, 3);
    bones[5] = QuarterTurnThen(0, 0, 10);
    Matrix projective = Translation(5, 6, 7);  // the last column is not read
    projective.m[0][3] = 3;
    projective.m[3][3] = 2;
    bones[3] = projective;

    const Vertex in[3] = {{{1, 0, 0}, {1, 0, 0}, 0.5f, 0.25f, {0, 1, 0}},
                          {{1, 1, 1}, {0, 0, 1}, 0.125f, 0.75f, {1, 0, 0}},
                          {{4, 4, 4}, {0, 1, 0}, 1, 1, {0, 0, 1}}};
    // Vertex 0: bone 2 with 0.25 and bone 5 with 0.75; vertex 1: bone 3 with weight 1; vertex 2:
    // no bones.
    const float weights[] = {4.25f, 10.75f, -1, 7.0f, -1, -1};
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        Vertex out[3];
        std::memset(out, 0xAB, sizeof out);
        EXPECT_EQ(f.blend(Bytes(out), sizeof(Vertex), Bytes(in), sizeof(Vertex), kLayout, bones, weights, 3),
                  Bytes(out));
        // Position: 0.25·(2, 2, 3) + 0.75·(0, 1, 10). Directions take no translation: the normal
        // 0.25·(1, 0, 0) + 0.75·(0, 1, 0), the tangent 0.25·(0, 1, 0) + 0.75·(−1, 0, 0), neither
        // renormalised.
        EXPECT_TRUE(Equal(out[0].position, {0.5f, 1.25f, 8.25f}));
        EXPECT_TRUE(Equal(out[0].normal, {0.25f, 0.75f, 0}));
        EXPECT_TRUE(Equal(out[0].tangent, {-0.75f, 0.25f, 0}));
        EXPECT_EQ(out[0].u, 0.5f);  // undescribed data is copied
        EXPECT_EQ(out[0].v, 0.25f);

        EXPECT_TRUE(Equal(out[1].position, {6, 7, 8}));
        EXPECT_TRUE(Equal(out[1].normal, {0, 0, 1}));
        EXPECT_TRUE(Equal(out[1].tangent, {1, 0, 0}));
        EXPECT_EQ(out[1].v, 0.75f);

        EXPECT_TRUE(Equal(out[2].position, {0, 0, 0}));
        EXPECT_TRUE(Equal(out[2].normal, {0, 0, 0}));
        EXPECT_EQ(out[2].u, 1);
    }
}

// The generic routine sums in double and rounds once. Two bones move x = 1 + 2^-23 by ±2^20, where
// floats are 2^-3 apart: rounded at every step the 2^-23 are lost and the sum is 2; summed in
// double it is 2 + 2^-22.
TEST_F(VertexTest, GenericBlendSumsInExtendedPrecision)
{
    const Matrix bones[2] = {Translation(0x1p20f, 0, 0), Translation(-0x1p20f, 0, 0)};
    const Vertex in{{1 + 0x1p-23f, 0, 0}, {0, 0, 1}, 0, 0, {1, 0, 0}};
    const float weights[] = {1.0f, 3.0f, -1};  // bones 0 and 1, each with weight 1
    Vertex out;
    geometry::BlendSkinnedVertices<ExtendedMath>(Bytes(&out), sizeof out, Bytes(&in), sizeof in, kLayout, bones,
                                                 weights, 1);
    EXPECT_EQ(out.position.x, 2 + 0x1p-22f);
    geometry::BlendSkinnedVertices<SseMath>(Bytes(&out), sizeof out, Bytes(&in), sizeof in, kLayout, bones, weights,
                                            1);
    EXPECT_EQ(out.position.x, 2);
}

TEST_F(VertexTest, BlendStopsAtTheFirstUnknownUsage)
{
    const Matrix bones[1] = {Translation(1, 1, 1)};
    const Vertex in{{1, 2, 3}, {0, 1, 0}, 0, 0, {4, 5, 6}};
    const float weights[] = {1.0f, -1};
    // Usage 5 (a texture coordinate) ends the list: the tangent listed after it is copied as it is.
    const VertexElement layout[] = {{0, offsetof(Vertex, position)}, {5, offsetof(Vertex, u)},
                                    {0, offsetof(Vertex, tangent)}, kEnd};
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        Vertex out;
        EXPECT_EQ(f.blend(Bytes(&out), sizeof out, Bytes(&in), sizeof in, layout, bones, weights, 1), Bytes(&out));
        EXPECT_TRUE(Equal(out.position, {2, 3, 4}));
        EXPECT_TRUE(Equal(out.tangent, {4, 5, 6}));
    }
}

TEST_F(VertexTest, BlendRejectsNullPointersAndElementsOutsideTheVertex)
{
    const Matrix bones[1] = {Translation(1, 1, 1)};
    const Vertex in{{1, 2, 3}, {0, 1, 0}, 0, 0, {4, 5, 6}};
    const float weights[] = {1.0f, -1};
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        Vertex out;
        std::memset(&out, 0xAB, sizeof out);
        const Vertex untouched = out;
        BYTE* o = Bytes(&out);
        const BYTE* i = Bytes(&in);
        const UINT s = sizeof(Vertex);
        EXPECT_EQ(f.blend(nullptr, s, i, s, kLayout, bones, weights, 1), nullptr);
        EXPECT_EQ(f.blend(o, s, nullptr, s, kLayout, bones, weights, 1), nullptr);
        EXPECT_EQ(f.blend(o, s, i, s, nullptr, bones, weights, 1), nullptr);
        EXPECT_EQ(f.blend(o, s, i, s, kLayout, nullptr, weights, 1), nullptr);
        EXPECT_EQ(f.blend(o, s, i, s, kLayout, bones, nullptr, 1), nullptr);
        // The tangent ends at byte 44: a 40-byte stride on either side leaves it outside.
        EXPECT_EQ(f.blend(o, 40, i, s, kLayout, bones, weights, 1), nullptr);
        EXPECT_EQ(f.blend(o, s, i, 40, kLayout, bones, weights, 1), nullptr);
        EXPECT_TRUE(SameBytes(&out, &untouched, sizeof out));

        // No vertices: nothing written, out returned.
        EXPECT_EQ(f.blend(o, s, i, s, kLayout, bones, weights, 0), o);
        EXPECT_TRUE(SameBytes(&out, &untouched, sizeof out));
    }
}

TEST_F(VertexTest, BlendStopsAtAnInvalidWeightEntry)
{
    const Matrix bones[1] = {Translation(1, 1, 1)};
    const Vertex in[3] = {{{1, 2, 3}, {0, 1, 0}, 0, 0, {1, 0, 0}}, {{4, 5, 6}, {0, 1, 0}, 0, 0, {1, 0, 0}},
                          {{7, 8, 9}, {0, 1, 0}, 0, 0, {1, 0, 0}}};
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0x1p24f}) {
        const float weights[] = {1.0f, -1, 0.5f, bad, -1, 1.0f, -1};
        for (const Family& f : kFamilies) {
            SCOPED_TRACE(f.name);
            Vertex out[3];
            std::memset(out, 0xAB, sizeof out);
            EXPECT_EQ(f.blend(Bytes(out), sizeof(Vertex), Bytes(in), sizeof(Vertex), kLayout, bones, weights, 3),
                      nullptr)
                << bad;
            // Vertex 0 is done; the one with the bad entry and those after it are not written.
            EXPECT_TRUE(Equal(out[0].position, {2, 3, 4}));
            Vertex untouched;
            std::memset(&untouched, 0xAB, sizeof untouched);
            EXPECT_TRUE(SameBytes(&out[1], &untouched, sizeof untouched));
            EXPECT_TRUE(SameBytes(&out[2], &untouched, sizeof untouched));
        }
    }
}

TEST_F(VertexTest, BlendInPlaceAndAcrossStrides)
{
    const Matrix bones[2] = {Translation(1, 2, 3), QuarterTurnThen(0, 0, 10)};
    const Vertex source[2] = {{{1, 0, 0}, {1, 0, 0}, 0.5f, 0.25f, {0, 1, 0}}, {{0, 2, 0}, {0, 1, 0}, 3, 4, {0, 0, 1}}};
    const float weights[] = {0.25f, 2.75f, -1, 0.5f, 2.5f, -1};
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        Vertex expected[2];
        f.blend(Bytes(expected), sizeof(Vertex), Bytes(source), sizeof(Vertex), kLayout, bones, weights, 2);

        // The output is the input.
        Vertex inPlace[2] = {source[0], source[1]};
        EXPECT_EQ(f.blend(Bytes(inPlace), sizeof(Vertex), Bytes(inPlace), sizeof(Vertex), kLayout, bones, weights, 2),
                  Bytes(inPlace));
        EXPECT_TRUE(SameBytes(inPlace, expected, sizeof expected));

        // A wider output stride: each output vertex gets the input's 44 bytes, the rest stays.
        struct Wide {
            Vertex vertex;
            float extra;
        } wide[2];
        std::memset(wide, 0xAB, sizeof wide);
        f.blend(Bytes(wide), sizeof(Wide), Bytes(source), sizeof(Vertex), kLayout, bones, weights, 2);
        for (int k = 0; k < 2; ++k) {
            EXPECT_TRUE(SameBytes(&wide[k].vertex, &expected[k], sizeof(Vertex)));
            EXPECT_TRUE(SameBytes(&wide[k].extra, "\xAB\xAB\xAB\xAB", 4));
        }
    }
}

// ---- EvaluateCurvedTriangle --------------------------------------------------------------------

// One eighth of the unit sphere: the corners on the axes, each normal its own position.
const Vertex kOctant[3] = {{{1, 0, 0}, {1, 0, 0}, 0, 0, {0, 1, 0}},
                           {{0, 1, 0}, {0, 1, 0}, 1, 0, {1, 0, 0}},
                           {{0, 0, 1}, {0, 0, 1}, 0, 1, {1, 0, 0}}};

TEST_F(VertexTest, CurvedTriangleReproducesItsCorners)
{
    // Weights (1 − u − v, u, v): (0, 0) is corner 0, (1, 0) corner 1, (0, 1) corner 2. Every byte is
    // the corner's, the directions as the family's NormalizeVector3 leaves them.
    const Vector2 samples[3] = {{0, 0}, {1, 0}, {0, 1}};
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        Vertex out[3];
        EXPECT_EQ(f.evaluate(Bytes(out), sizeof(Vertex), Bytes(kOctant), sizeof(Vertex), kLayout, samples, 3),
                  Bytes(out));
        for (int k = 0; k < 3; ++k) {
            Vertex expected = kOctant[k];
            f.normalize(&expected.normal, &expected.normal);
            f.normalize(&expected.tangent, &expected.tangent);
            EXPECT_TRUE(SameBytes(&out[k], &expected, sizeof(Vertex))) << k;
        }
    }
}

// The control points by hand: the edge point near corner i toward j is Pi + Pj/3, the centre
// (½, ½, ½). At the middle of the triangle the patch is (4/9, 4/9, 4/9); at the middle of an edge,
// (⅛ + ⅜·4/3)(1, 1, 0) = (0.625, 0.625, 0). The flat triangle's points are at 1/√3 and 1/√2.
TEST_F(VertexTest, CurvedTriangleBulgesTowardTheSphere)
{
    const Vector2 samples[2] = {{1 / 3.0f, 1 / 3.0f}, {0.5f, 0}};
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        Vertex out[2];
        f.evaluate(Bytes(out), sizeof(Vertex), Bytes(kOctant), sizeof(Vertex), kLayout, samples, 2);
        EXPECT_TRUE(Near(out[0].position, {4 / 9.0f, 4 / 9.0f, 4 / 9.0f}, 2e-7));
        EXPECT_TRUE(Near(out[1].position, {0.625f, 0.625f, 0}, 1e-7));

        // Directions are interpolated linearly and normalised (here by ApproxReciprocalSqrt, good
        // to 1.5e-6); texture coordinates are interpolated.
        const float third = static_cast<float>(1 / std::sqrt(3.0)), half = static_cast<float>(std::sqrt(0.5));
        EXPECT_TRUE(Near(out[0].normal, {third, third, third}, 2e-6));
        EXPECT_TRUE(Near(out[1].normal, {half, half, 0}, 2e-6));
        EXPECT_TRUE(Near(out[1].tangent, {half, half, 0}, 2e-6));
        EXPECT_NEAR(out[0].u, 1 / 3.0, 1e-7);
        EXPECT_NEAR(out[0].v, 1 / 3.0, 1e-7);
        EXPECT_EQ(out[1].u, 0.5f);
        EXPECT_EQ(out[1].v, 0);
    }
}

// The corner normals are normalised before the patch is built from them.
TEST_F(VertexTest, CurvedTriangleNormalisesTheCornerNormals)
{
    Vertex longNormals[3] = {kOctant[0], kOctant[1], kOctant[2]};
    for (Vertex& corner : longNormals) corner.normal = {corner.normal.x * 2, corner.normal.y * 2, corner.normal.z * 2};
    const Vector2 samples[2] = {{1 / 3.0f, 1 / 3.0f}, {0.25f, 0.5f}};
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        Vertex expected[2], out[2];
        f.evaluate(Bytes(expected), sizeof(Vertex), Bytes(kOctant), sizeof(Vertex), kLayout, samples, 2);
        f.evaluate(Bytes(out), sizeof(Vertex), Bytes(longNormals), sizeof(Vertex), kLayout, samples, 2);
        for (int k = 0; k < 2; ++k) {
            EXPECT_TRUE(Near(out[k].position, expected[k].position, 1e-6));
            EXPECT_TRUE(Near(out[k].normal, expected[k].normal, 1e-6));
        }
    }
}

// A triangle whose normals are its plane's stays in the plane, at the point of linear
// interpolation; also outside the triangle.
TEST_F(VertexTest, FlatTriangleStaysFlat)
{
    const Vertex corners[3] = {{{0, 0, 2}, {0, 0, 1}, 0, 0, {1, 0, 0}},
                               {{3, 0, 2}, {0, 0, 1}, 1, 0, {1, 0, 0}},
                               {{1, 4, 2}, {0, 0, 1}, 0, 1, {1, 0, 0}}};
    const Vector2 samples[] = {{0.2f, 0.3f}, {0.5f, 0.5f}, {0.1f, 0.8f}, {0.7f, 0.05f}, {1.5f, -0.25f}};
    // And tilted: the plane x + y − z = 0, with normals of length √3.
    const Vertex tilted[3] = {{{0, 0, 0}, {1, 1, -1}, 0, 0, {1, 0, 0}},
                              {{1, 0, 1}, {1, 1, -1}, 0, 0, {1, 0, 0}},
                              {{0, 2, 2}, {1, 1, -1}, 0, 0, {1, 0, 0}}};
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        Vertex out[5];
        f.evaluate(Bytes(out), sizeof(Vertex), Bytes(corners), sizeof(Vertex), kLayout, samples, 5);
        for (int k = 0; k < 5; ++k) {
            const float u = samples[k].x, v = samples[k].y;
            const Vector3 linear{3 * u + v, 4 * v, 2};
            EXPECT_TRUE(Near(out[k].position, linear, 1e-6)) << k;
            EXPECT_TRUE(Near(out[k].normal, {0, 0, 1}, f.unitError)) << k;
            EXPECT_NEAR(out[k].u, u, 1e-7);
        }
        f.evaluate(Bytes(out), sizeof(Vertex), Bytes(tilted), sizeof(Vertex), kLayout, samples, 5);
        for (int k = 0; k < 5; ++k) {
            const Vector3 p = out[k].position;
            EXPECT_NEAR(p.x + p.y - p.z, 0, 1e-6) << k;
            const float u = samples[k].x, v = samples[k].y;
            EXPECT_TRUE(Near(p, {u, 2 * v, u + 2 * v}, 1e-6)) << k;
        }
    }
}

TEST_F(VertexTest, CurvedTriangleRejectsWhatItCannotBuild)
{
    const Vector2 samples[1] = {{0.25f, 0.25f}};
    const VertexElement noNormal[] = {{0, 0}, {6, 32}, kEnd};
    const VertexElement noPosition[] = {{3, 12}, kEnd};
    const VertexElement twoPositions[] = {{0, 0}, {3, 12}, {0, 32}, kEnd};
    const VertexElement twoNormals[] = {{0, 0}, {3, 12}, {3, 32}, kEnd};
    const VertexElement misaligned[] = {{0, 0}, {3, 12}, {6, 30}, kEnd};
    const VertexElement outside[] = {{0, 0}, {3, 36}, kEnd};
    // The normal after usage 5 is not part of the layout.
    const VertexElement endedEarly[] = {{0, 0}, {5, 24}, {3, 12}, kEnd};
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        Vertex out;
        std::memset(&out, 0xAB, sizeof out);
        const Vertex untouched = out;
        BYTE* o = Bytes(&out);
        const BYTE* c = Bytes(kOctant);
        const UINT s = sizeof(Vertex);
        EXPECT_EQ(f.evaluate(nullptr, s, c, s, kLayout, samples, 1), nullptr);
        EXPECT_EQ(f.evaluate(o, s, nullptr, s, kLayout, samples, 1), nullptr);
        EXPECT_EQ(f.evaluate(o, s, c, s, nullptr, samples, 1), nullptr);
        EXPECT_EQ(f.evaluate(o, s, c, s, kLayout, nullptr, 1), nullptr);
        const VertexElement* const layouts[] = {noNormal,   noPosition, twoPositions, twoNormals,
                                                misaligned, outside,    endedEarly};
        for (size_t k = 0; k < std::size(layouts); ++k)
            EXPECT_EQ(f.evaluate(o, s, c, s, layouts[k], samples, 1), nullptr) << "layout " << k;
        // The vertex is min(cornerStride, outStride) bytes: a 40-byte output leaves the tangent out.
        EXPECT_EQ(f.evaluate(o, 40, c, s, kLayout, samples, 1), nullptr);
        EXPECT_TRUE(SameBytes(&out, &untouched, sizeof out));
    }
}

// Every word is interpolated as a float, directions are normalised only when listed, the last
// bytes of a vertex that is not whole words come from corner 0, and bytes beyond the vertex are
// left alone.
TEST_F(VertexTest, CurvedTriangleInterpolatesTheRest)
{
    constexpr UINT kCornerSize = 46;  // a Vertex and two bytes
    constexpr UINT kOutStride = 48;
    BYTE corners[3 * kCornerSize];
    for (int k = 0; k < 3; ++k) {
        std::memcpy(corners + k * kCornerSize, &kOctant[k], sizeof(Vertex));
        corners[k * kCornerSize + 44] = static_cast<BYTE>(10 + k);
        corners[k * kCornerSize + 45] = static_cast<BYTE>(20 + k);
    }
    // The tangent is not listed (usage 5 ends the list before it): interpolated, not normalised.
    const VertexElement layout[] = {{0, 0}, {3, 12}, {5, 0}, {6, 32}, kEnd};
    const Vector2 samples[2] = {{0.5f, 0}, {0.25f, 0.5f}};
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        BYTE out[2 * kOutStride];
        std::memset(out, 0xAB, sizeof out);
        EXPECT_EQ(f.evaluate(out, kOutStride, corners, kCornerSize, layout, samples, 2), out);
        Vertex first;
        std::memcpy(&first, out, sizeof first);
        EXPECT_TRUE(Equal(first.tangent, {0.5f, 0.5f, 0}));
        EXPECT_EQ(first.u, 0.5f);
        for (int k = 0; k < 2; ++k) {
            const BYTE* vertex = out + k * kOutStride;
            EXPECT_EQ(vertex[44], 10);
            EXPECT_EQ(vertex[45], 20);
            EXPECT_EQ(vertex[46], 0xAB);
            EXPECT_EQ(vertex[47], 0xAB);
        }
        Vertex second;
        std::memcpy(&second, out + kOutStride, sizeof second);
        EXPECT_TRUE(Equal(second.tangent, {0.75f, 0.25f, 0}));  // 0.25·(0, 1, 0) + 0.75·(1, 0, 0)
        EXPECT_EQ(second.u, 0.25f);
        EXPECT_EQ(second.v, 0.5f);
    }
}

}  // namespace
