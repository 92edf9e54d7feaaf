// Projection to a viewport and back, single and strided, in every family that has them: against a
// long double reference of world × view × projection, the division by w and the viewport mapping.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "runtime/routine_sets.h"
#include "support/processor.h"

namespace {

using namespace runtime;
using Real = long double;

// Matrices are applied row-vector style, as p·M in Reference, so translation sits in the fourth
// row: this one doubles x, halves z, then moves the point by (1, −2, 3).
const Matrix kWorld = {{{2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0.5f, 0}, {1, -2, 3, 1}}};
// Sends (x, y, z) to (z + 0.5, y + 0.25, 4 − x); the −1 in the first row makes the third column
// −x.
const Matrix kView = {{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0.5f, 0.25f, 4, 1}}};
// A perspective projection: w' = z.
const Matrix kProjection = {{{1.5f, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 1.01f, 1}, {0, 0, -0.101f, 0}}};
// The fields are read as x, y, width, height, minZ and maxZ; the width 640 is also the tolerance
// scale both tests use whenever a viewport is given.
const Viewport kViewport = {10, 20, 640, 480, 0.25f, 0.75f};

// (x, y, z) through the matrices present, divided by w, then mapped to the viewport if given.
void Reference(Real (&out)[3], const Vector3& v, const Viewport* viewport, const Matrix* projection,
               const Matrix* view, const Matrix* world)
{
    // w starts at 1 so the fourth row of each matrix adds its translation.
    Real p[4] = {v.x, v.y, v.z, 1};
    // The order is world, then view, then projection, and absent matrices are skipped; with all
    // three null the point is divided by w = 1 and comes back unchanged.
    for (const Matrix* m : {world, view, projection}) {
        if (m == nullptr) continue;
        Real next[4] = {};
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) next[c] += p[r] * m->m[r][c];
        // Copied back only after the whole product, because every column of next reads all of the
        // old p.
        std::memcpy(p, next, sizeof p);
    }
    // The division by w; after kProjection, w is the view-space z, so a point with view z = 2 has
    // x, y and z halved.
    for (int i = 0; i < 3; ++i) out[i] = p[i] / p[3];
    if (viewport != nullptr) {
        // Device x of −1 lands on viewport x and +1 on x + width; 0 gives 10 + 320 = 330.
        out[0] = viewport->x + (1 + out[0]) * viewport->width / 2;
        // y is flipped: device y = 1 maps to the top edge at 20, and −1 maps to 500.
        out[1] = viewport->y + (1 - out[1]) * viewport->height / 2;
        // Depth 0 maps to minZ 0.25 and 1 maps to maxZ 0.75.
        out[2] = viewport->minZ + out[2] * (viewport->maxZ - viewport->minZ);
    }
}

struct Case {
    const char* what;
    const Viewport* viewport;
    const Matrix *projection, *view, *world;
};

// Each case is run on every point, with and without a viewport and with partial chains of
// matrices.
const Case kCases[] = {
    {"everything", &kViewport, &kProjection, &kView, &kWorld},
    {"no viewport", nullptr, &kProjection, &kView, &kWorld},
    {"projection only", &kViewport, &kProjection, nullptr, nullptr},
    {"world only", &kViewport, nullptr, nullptr, &kWorld},
    {"nothing", nullptr, nullptr, nullptr, nullptr},
};

const Vector3 kPoints[] = {{0.1f, 0.2f, 0.3f}, {-1, 0.5f, 2}, {0.25f, -0.75f, -0.5f}, {3, 1, -2}, {0, 0, 0.9f}};

TEST(Projection, ProjectsAndUnprojectsInEveryFamily)
{
    for (const RoutineFamily& family : kRoutineFamilies) {
        const RoutineSet& f = *family.routines;
        // A family is skipped unless it has both routines and this processor has the features it
        // needs.
        if (!f.ProjectVector3 || !f.UnprojectVector3 || !testsupport::ProcessorRuns(family.needs)) continue;
        SCOPED_TRACE(family.name);
        // The default set gets a tolerance ten times tighter than the other families.
        const Real tolerance = family.routines == &DefaultRoutineSet ? 2e-5 : 2e-4;
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.what);
            for (const Vector3& v : kPoints) {
                Real expected[3];
                Reference(expected, v, c.viewport, c.projection, c.view, c.world);
                Vector3 out{};
                ASSERT_EQ(f.ProjectVector3(&out, &v, c.viewport, c.projection, c.view, c.world), &out);
                // With a viewport, x and y are in pixels, so the allowance scales by 640; at
                // expected x = 330 and tolerance 2e-5 it is 2e-5·640·(1 + 330/640) ≈ 0.019.
                const Real scale = c.viewport ? 640 : 1;
                EXPECT_NEAR(out.x, expected[0], tolerance * scale * (1 + std::abs(expected[0] / scale)));
                EXPECT_NEAR(out.y, expected[1], tolerance * scale * (1 + std::abs(expected[1] / scale)));
                EXPECT_NEAR(out.z, expected[2], tolerance * (1 + std::abs(expected[2])));
                // Back again, in place.
                ASSERT_EQ(f.UnprojectVector3(&out, &out, c.viewport, c.projection, c.view, c.world), &out);
                EXPECT_NEAR(out.x, v.x, 1e-3 * (1 + std::abs(v.x)));
                EXPECT_NEAR(out.y, v.y, 1e-3 * (1 + std::abs(v.y)));
                EXPECT_NEAR(out.z, v.z, 1e-3 * (1 + std::abs(v.z)));
            }
        }
    }
}

// The array forms give what the single ones give, element by element, and leave the gaps alone.
TEST(Projection, ArraysAgreeWithTheSingleRoutines)
{
    const RoutineSet& f = DefaultRoutineSet;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Zero checks the empty array; 13 wraps around the five points twice through i % 5.
        for (UINT count : {0u, 1u, 5u, 13u}) {
            // Both strides are wider than a Vector3, and they differ, so the element addressing on
            // each side is exercised.
            const UINT inStride = 16, outStride = 20;
            // The output buffers are filled with 0xAB so that any write outside an element's own
            // bytes shows up.
            std::vector<unsigned char> in(count * inStride), projected(count * outStride, 0xAB),
                back(count * outStride, 0xAB);
            for (UINT i = 0; i < count; ++i) std::memcpy(&in[i * inStride], &kPoints[i % 5], sizeof(Vector3));
            auto* out = reinterpret_cast<Vector3*>(projected.data());
            EXPECT_EQ(f.ProjectVector3Array(out, outStride, reinterpret_cast<const Vector3*>(in.data()), inStride,
                                            c.viewport, c.projection, c.view, c.world, count),
                      out);
            auto* unprojected = reinterpret_cast<Vector3*>(back.data());
            // The unprojection reads the projected buffer at the output stride, not the input
            // stride.
            EXPECT_EQ(f.UnprojectVector3Array(unprojected, outStride, out, outStride, c.viewport, c.projection, c.view,
                                              c.world, count),
                      unprojected);
            for (UINT i = 0; i < count; ++i) {
                Vector3 single{}, got{}, returned{};
                f.ProjectVector3(&single, &kPoints[i % 5], c.viewport, c.projection, c.view, c.world);
                std::memcpy(&got, &projected[i * outStride], sizeof got);
                const Real scale = c.viewport ? 640 : 1;
                EXPECT_NEAR(got.x, single.x, 1e-5 * scale * (1 + std::abs(single.x / scale))) << i;
                EXPECT_NEAR(got.y, single.y, 1e-5 * scale * (1 + std::abs(single.y / scale))) << i;
                EXPECT_NEAR(got.z, single.z, 1e-5 * (1 + std::abs(single.z))) << i;
                std::memcpy(&returned, &back[i * outStride], sizeof returned);
                EXPECT_NEAR(returned.x, kPoints[i % 5].x, 1e-3) << i;
                EXPECT_NEAR(returned.z, kPoints[i % 5].z, 1e-3) << i;
                // Every byte from the end of the Vector3 up to the stride must still hold the fill
                // value.
                for (UINT gap = sizeof(Vector3); gap < outStride; ++gap) EXPECT_EQ(projected[i * outStride + gap], 0xAB);
            }
        }
    }
}

// A transform without an inverse cannot be undone: null, and nothing written.
TEST(Projection, UnprojectingThroughASingularTransformFails)
{
    // The z column is all zeros, so the matrix has no inverse.
    const Matrix flat = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}}};
    for (const RoutineFamily& family : kRoutineFamilies) {
        const RoutineSet& f = *family.routines;
        if (!f.UnprojectVector3 || !testsupport::ProcessorRuns(family.needs)) continue;
        // The sentinel 7s show whether a failing call wrote anything.
        Vector3 out{7, 7, 7};
        EXPECT_EQ(f.UnprojectVector3(&out, &kPoints[0], &kViewport, &flat, nullptr, nullptr), nullptr) << family.name;
        EXPECT_EQ(out.x, 7) << family.name;
    }
    // The array form is called with a tight stride of sizeof(Vector3); the second element's z
    // staying 7 shows that the failed call wrote nothing to later elements either.
    Vector3 out[2] = {{7, 7, 7}, {7, 7, 7}};
    EXPECT_EQ(DefaultRoutineSet.UnprojectVector3Array(out, sizeof(Vector3), kPoints, sizeof(Vector3), &kViewport, &flat,
                                                      nullptr, nullptr, 2),
              nullptr);
    EXPECT_EQ(out[1].z, 7);
}

}  // namespace
