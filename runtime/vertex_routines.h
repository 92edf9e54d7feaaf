// The vertex routines of the table: blending of skinned vertices (slot 70) and evaluation of a
// curved triangle patch (slot 71), written once for every family of arithmetic M (math_policy.h).
// Neither has a caller in the module; their argument layouts are this library's own and are set out
// beside each routine.
#pragma once

#include "platform/crt.h"
#include "runtime/geometry_types.h"
#include "runtime/math_policy.h"
#include "runtime/routine_slots.h"

namespace runtime::geometry {
namespace vertex_detail {

enum Usage : WORD { UsagePosition = 0, UsageNormal = 3, UsageTangent = 6, UsageBinormal = 7 };

inline bool IsKnownUsage(WORD usage)
{
    return usage == UsagePosition || usage == UsageNormal || usage == UsageTangent || usage == UsageBinormal;
}

// Every listed element is a Vector3 starting `offset` bytes into the vertex; this one ends there.
inline UINT ElementEnd(const VertexElement& element) { return element.offset + UINT{sizeof(Vector3)}; }

// A 3-vector in the family's number type: double for the x87 routines, Single for the others.
template <class M>
struct Wide3 {
    typename M::Real x, y, z;
};

template <class M>
Wide3<M> operator+(const Wide3<M>& a, const Wide3<M>& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

template <class M>
Wide3<M> operator-(const Wide3<M>& a, const Wide3<M>& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

template <class M>
Wide3<M> operator*(typename TypeIdentity<typename M::Real>::Type s, const Wide3<M>& v)
{
    return {s * v.x, s * v.y, s * v.z};
}

template <class M>
typename M::Real Dot(const Wide3<M>& a, const Wide3<M>& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Vertex data need not be aligned: elements are copied in and out bytewise.
inline Vector3 ReadVector3(const BYTE* at)
{
    Vector3 v;
    memcpy(&v, at, sizeof v);
    return v;
}

inline void WriteVector3(BYTE* at, const Vector3& v) { memcpy(at, &v, sizeof v); }

template <class M>
Wide3<M> Widen(const Vector3& v)
{
    using Real = typename M::Real;
    return {Real(v.x), Real(v.y), Real(v.z)};
}

template <class M>
Vector3 Narrow(const Wide3<M>& v)
{
    return {ToFloat(v.x), ToFloat(v.y), ToFloat(v.z)};
}

// (x, y, z, 1) × bone, x, y and z kept (bones are affine: their last column is not read); or, for
// a direction, (x, y, z) × the bone's upper 3×3 block.
template <class M>
Wide3<M> TransformByBone(const Wide3<M>& v, const Matrix& bone, bool isPoint)
{
    using Real = typename M::Real;
    const auto& m = bone.m;
    Wide3<M> r = {v.x * Real(m[0][0]) + v.y * Real(m[1][0]) + v.z * Real(m[2][0]),
                  v.x * Real(m[0][1]) + v.y * Real(m[1][1]) + v.z * Real(m[2][1]),
                  v.x * Real(m[0][2]) + v.y * Real(m[1][2]) + v.z * Real(m[2][2])};
    if (isPoint) r = r + Wide3<M>{Real(m[3][0]), Real(m[3][1]), Real(m[3][2])};
    return r;
}

// Walks an element list up to its first unknown usage code. False when an element does not fit
// within `vertexSize` bytes, or (with `wordAligned`) does not start on a 4-byte boundary.
inline bool ElementsFit(const VertexElement* elements, UINT vertexSize, bool wordAligned)
{
    for (const VertexElement* e = elements; IsKnownUsage(e->usage); ++e) {
        if (ElementEnd(*e) > vertexSize) return false;
        if (wordAligned && e->offset % 4 != 0) return false;
    }
    return true;
}

// An entry of a weight list: bone index × 2 + weight, the weight in [0, 2). From 2^24 on, floats
// are 2 or more apart and hold no weight but 0: such entries, infinity included, are invalid, as
// is NaN.
inline constexpr float kWeightEntryLimit = 0x1p24f;

}  // namespace vertex_detail

// Skinning: every listed element of every vertex is replaced by the weighted sum of its transforms
// by the vertex's bones. Layout:
// - in, inStride: `count` input vertices, vertex i at in + i·inStride; out, outStride likewise for
//   the output. Vertex i's output starts as a copy of the first min(inStride, outStride) bytes of
//   its input, so undescribed data (texture coordinates, colours) passes through unchanged; the
//   listed elements are then overwritten. out may be in when the strides are equal; otherwise input
//   and output vertices must not overlap, nor may listed elements overlap each other.
// - elements: the vertex layout, ended by the first entry whose usage is not 0, 3, 6 or 7 (for
//   example {0xFFFF, 0}). Each listed element is a Vector3 (three floats, no alignment required)
//   at byte `offset` of both the input and the output vertex, and is transformed by each bone:
//     0 (position) as a point, (x, y, z, 1) × B with x, y, z kept: bones are affine, and their
//       last column is not read;
//     3 (normal) as a direction, (x, y, z) × the upper 3×3 block of B. That block is the bone's
//       normal matrix when the bone is rigid (rotation and translation, up to a uniform scale that
//       only changes the normal's length): the inverse transpose of a rotation is the rotation;
//     6 and 7 (tangent-like) as directions, the same way.
//   Blended directions are not renormalised.
// - bones: the bone matrices, indexed by the bone numbers in `weights`, which must lie inside it.
// - weights: one stream of floats for all the vertices in order: vertex i's entries, then a negative
//   value that ends its list, then vertex i + 1's. An entry e holds bone index × 2 + weight,
//   weight in [0, 2): bone b = ⌊e/2⌋ with weight e − 2b (so 4.25 is bone 2 with weight 0.25). The
//   weights are used as given, not normalised to sum 1; a vertex whose list is empty gets zero for
//   every listed element.
// - count: the number of vertices; 0 writes nothing.
// Sums are formed in the family's number type: the x87 routine sums in double and rounds once.
// Returns out; returns null with nothing written when a pointer is null or a listed element does not
// fit within min(inStride, outStride). An entry of weights that is NaN or 2^24 or more stops the
// walk: vertices before its vertex are written, that one and the rest are not, and null is returned.
template <class M>
BYTE* BlendSkinnedVertices(BYTE* out, UINT outStride, const BYTE* in, UINT inStride, const VertexElement* elements,
                           const Matrix* bones, const float* weights, UINT count)
{
    using namespace vertex_detail;
    using Real = typename M::Real;
    if (out == nullptr || in == nullptr || elements == nullptr || bones == nullptr || weights == nullptr)
        return nullptr;
    const UINT vertexSize = Min(inStride, outStride);
    if (!ElementsFit(elements, vertexSize, false)) return nullptr;

    BYTE* target = out;
    for (UINT i = 0; i < count; ++i, in += inStride, target += outStride) {
        // The vertex's list is checked before any of its output is written.
        const float* list = weights;
        for (; !(*weights < 0); ++weights)
            if (!(*weights < kWeightEntryLimit)) return nullptr;
        const float* listEnd = weights++;

        if (target != in) memcpy(target, in, vertexSize);
        for (const VertexElement* e = elements; IsKnownUsage(e->usage); ++e) {
            const Wide3<M> v = Widen<M>(ReadVector3(in + e->offset));
            Wide3<M> sum = {Real(0.0f), Real(0.0f), Real(0.0f)};
            for (const float* entry = list; entry != listEnd; ++entry) {
                const auto bone = static_cast<UINT>(*entry * 0.5f);  // exact halving, then truncation: ⌊e/2⌋
                const Real weight = Real(*entry) - Real(static_cast<float>(2 * bone));
                sum = sum + weight * TransformByBone<M>(v, bones[bone], e->usage == UsagePosition);
            }
            WriteVector3(target + e->offset, Narrow<M>(sum));
        }
    }
    return out;
}

namespace vertex_detail {

// The cubic triangle patch over three corners with unit normals (the "PN triangle" of Vlachos,
// Peters, Boyd and Mitchell, 2001), as its ten Bézier control points: the corners Pi, the edge point
// near corner i on the edge to corner j, Eij = (2Pi + Pj − ((Pj − Pi)·Ni)Ni)/3 (the point a third of
// the way along the edge, pulled onto the tangent plane at Pi), and the centre ¼·ΣEij − ⅙·ΣPi,
// which is E + (E − V)/2 for the means E of the edge points and V of the corners.
template <class M>
struct CubicTriangle {
    Wide3<M> corner[3];
    Wide3<M> edge[3][3];  // edge[i][j], i ≠ j
    Wide3<M> centre;

    CubicTriangle(const Wide3<M> (&p)[3], const Wide3<M> (&n)[3])
    {
        using Real = typename M::Real;
        Wide3<M> edgeSum = {Real(0.0f), Real(0.0f), Real(0.0f)};
        for (int i = 0; i < 3; ++i) {
            corner[i] = p[i];
            for (int j = 0; j < 3; ++j) {
                if (j == i) continue;
                const Wide3<M> e = Real(2.0f) * p[i] + p[j] - Dot<M>(p[j] - p[i], n[i]) * n[i];
                edge[i][j] = {M::Divide(e.x, Real(3.0f)), M::Divide(e.y, Real(3.0f)), M::Divide(e.z, Real(3.0f))};
                edgeSum = edgeSum + edge[i][j];
            }
        }
        const Wide3<M> cornerSum = p[0] + p[1] + p[2];
        centre = Real(0.25f) * edgeSum -
                 Wide3<M>{M::Divide(cornerSum.x, Real(6.0f)), M::Divide(cornerSum.y, Real(6.0f)),
                          M::Divide(cornerSum.z, Real(6.0f))};
    }

    // The point with barycentric weights b (summing to 1): the Bernstein sum
    // Σ bi³·Pi + Σ(i ≠ j) 3·bi²·bj·Eij + 6·b0·b1·b2·centre.
    Wide3<M> At(const typename M::Real (&b)[3]) const
    {
        using Real = typename M::Real;
        Wide3<M> sum = Real(6.0f) * b[0] * b[1] * b[2] * centre;
        for (int i = 0; i < 3; ++i) {
            sum = sum + b[i] * b[i] * b[i] * corner[i];
            for (int j = 0; j < 3; ++j)
                if (j != i) sum = sum + Real(3.0f) * b[i] * b[i] * b[j] * edge[i][j];
        }
        return sum;
    }
};

}  // namespace vertex_detail

// A curved triangle: the cubic patch through three corners that meets each corner's tangent plane
// (see CubicTriangle), evaluated at sample points. Layout:
// - corners, cornerStride: the three corner vertices, corner k at corners + k·cornerStride.
// - elements: the vertex layout, ended as for BlendSkinnedVertices by the first usage that is not
//   0, 3, 6 or 7; each listed element is a Vector3 at a 4-byte-aligned `offset`. It lists exactly
//   one position (0) and one normal (3), and any number of tangent-like elements (6, 7).
// - samples: `count` points (u, v) in the barycentric convention of BarycentricVector3, which
//   weights the corners 0, 1, 2 by (1 − u − v, u, v): (0, 0) is corner 0, (1, 0) corner 1,
//   (0, 1) corner 2. Points outside the triangle extrapolate the patch.
// - out, outStride: `count` output vertices, vertex i at out + i·outStride, for sample i. Its size
//   is min(cornerStride, outStride) bytes; bytes of a longer output stride are left alone. It holds:
//     every whole 32-bit word, read from the corners as a float and interpolated linearly with the
//       sample's weights (texture coordinates, for example: the vertex is expected to hold floats);
//     over that, the position: the patch at the sample;
//     and each direction element (normal, tangent-like): its interpolated value normalised through
//       the family's NormalizeVector3;
//     the last 1 to 3 bytes of a vertex whose size is not a multiple of 4, copied from corner 0.
//   The corner normals are normalised the same way before the patch is built from them. out must
//   not overlap the corners, nor listed elements each other.
// Returns out; returns null with nothing written when a pointer is null, or the elements have no
// position, no normal, a second position or normal, or one misaligned or not within the vertex.
template <class M>
BYTE* EvaluateCurvedTriangle(BYTE* out, UINT outStride, const BYTE* corners, UINT cornerStride,
                             const VertexElement* elements, const Vector2* samples, UINT count)
{
    using namespace vertex_detail;
    using Real = typename M::Real;
    if (out == nullptr || corners == nullptr || elements == nullptr || samples == nullptr) return nullptr;
    const UINT vertexSize = Min(cornerStride, outStride);
    if (!ElementsFit(elements, vertexSize, true)) return nullptr;
    const VertexElement* position = nullptr;
    const VertexElement* normal = nullptr;
    for (const VertexElement* e = elements; IsKnownUsage(e->usage); ++e) {
        if (e->usage == UsagePosition) {
            if (position != nullptr) return nullptr;
            position = e;
        } else if (e->usage == UsageNormal) {
            if (normal != nullptr) return nullptr;
            normal = e;
        }
    }
    if (position == nullptr || normal == nullptr) return nullptr;

    const BYTE* corner[3] = {corners, corners + cornerStride, corners + 2 * static_cast<size_t>(cornerStride)};
    Wide3<M> p[3], n[3];
    for (int k = 0; k < 3; ++k) {
        p[k] = Widen<M>(ReadVector3(corner[k] + position->offset));
        Vector3 unit = ReadVector3(corner[k] + normal->offset);
        Siblings<M>::NormalizeVector3(&unit, &unit);
        n[k] = Widen<M>(unit);
    }
    const CubicTriangle<M> patch(p, n);
    const UINT words = vertexSize / 4;

    BYTE* target = out;
    for (UINT i = 0; i < count; ++i, target += outStride) {
        const Real u(samples[i].x), v(samples[i].y);
        const Real b[3] = {Real(1.0f) - u - v, u, v};
        for (UINT w = 0; w < words; ++w) {
            float c[3];
            for (int k = 0; k < 3; ++k) memcpy(&c[k], corner[k] + 4 * w, 4);
            const float value = ToFloat(b[0] * Real(c[0]) + b[1] * Real(c[1]) + b[2] * Real(c[2]));
            memcpy(target + 4 * w, &value, 4);
        }
        memcpy(target + 4 * words, corner[0] + 4 * words, vertexSize % 4);
        WriteVector3(target + position->offset, Narrow<M>(patch.At(b)));
        for (const VertexElement* e = elements; IsKnownUsage(e->usage); ++e) {
            if (e->usage == UsagePosition) continue;
            Vector3 direction = ReadVector3(target + e->offset);
            Siblings<M>::NormalizeVector3(&direction, &direction);
            WriteVector3(target + e->offset, direction);
        }
    }
    return out;
}

}  // namespace runtime::geometry
