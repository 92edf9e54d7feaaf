// The matrix group of the routine table: matrix algebra, the matrix constructors, quaternions from
// matrices and angles, the decomposition of a matrix, and planes. Each routine is written once over
// a family's arithmetic M (math_policy.h): it computes in M::Real (extended precision for the
// generic routines, every operation rounded to single precision for the others) and rounds to float
// where a result is stored. Where a family does more than change the arithmetic, the routine says so.
#pragma once

#include "platform/d3d9.h"
#include "runtime/geometry_types.h"
#include "runtime/math_policy.h"
#include "runtime/routine_slots.h"

namespace runtime::geometry {
namespace matrix_detail {

inline constexpr Matrix kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

template <class Real>
bool IsFinite(Real x)
{
    return __builtin_isfinite(static_cast<double>(x));
}

template <class M>
struct SineCosine {
    typename M::Real sine, cosine;
};

// Sine and cosine of an angle in radians, each rounded to M::Real once.
template <class M>
SineCosine<M> SinCosOf(typename M::Real angle)
{
    using Real = typename M::Real;
    const SineAndCosine both = M::SinCos(angle);
    return {Real(both.sine), Real(both.cosine)};
}

template <class M>
using Row = typename M::Real[4];

template <class M>
void LoadRow(Row<M>& row, const float (&source)[4])
{
    for (int c = 0; c < 4; ++c) row[c] = source[c];
}

// The 2×2 determinants of two rows u, v over the column pairs 01, 02, 03, 12, 13, 23.
template <class M>
struct PairMinors {
    typename M::Real p01, p02, p03, p12, p13, p23;
};

template <class M>
PairMinors<M> MinorsOf(const Row<M>& u, const Row<M>& v)
{
    return {u[0] * v[1] - u[1] * v[0], u[0] * v[2] - u[2] * v[0], u[0] * v[3] - u[3] * v[0],
            u[1] * v[2] - u[2] * v[1], u[1] * v[3] - u[3] * v[1], u[2] * v[3] - u[3] * v[2]};
}

// The cofactors of one row of a matrix, up to a sign the caller applies: expanding each 3×3 minor
// along the remaining row `e`, whose two partners are summed up in `p`. Of rows (0, 1 | 2, 3), row 0
// takes (e = row 1, p = rows 2, 3) as it is and row 1 takes (e = row 0, same p) negated; rows 2 and 3
// likewise with p = rows 0, 1 and e = row 3 as it is, e = row 2 negated.
template <class M>
void ExpandRow(Row<M>& cofactors, const Row<M>& e, const PairMinors<M>& p, bool negate)
{
    using Real = typename M::Real;
    const Real c0 = e[1] * p.p23 - e[2] * p.p13 + e[3] * p.p12;
    const Real c1 = e[0] * p.p23 - e[2] * p.p03 + e[3] * p.p02;
    const Real c2 = e[0] * p.p13 - e[1] * p.p03 + e[3] * p.p01;
    const Real c3 = e[0] * p.p12 - e[1] * p.p02 + e[2] * p.p01;
    // The cofactor signs alternate along the row; a negation is exact.
    cofactors[0] = negate ? -c0 : c0;
    cofactors[1] = negate ? c1 : -c1;
    cofactors[2] = negate ? -c2 : c2;
    cofactors[3] = negate ? c3 : -c3;
}

template <class M>
typename M::Real Dot4(const Row<M>& a, const Row<M>& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}

// a × b with every element formed in M's precision and rounded to float; reads both factors
// before it returns, so either may be the caller's output.
template <class M>
Matrix Product(const Matrix& a, const Matrix& b)
{
    using Real = typename M::Real;
    Matrix product;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            Real sum = Real(a.m[r][0]) * Real(b.m[0][c]);
            for (int k = 1; k < 4; ++k) sum += Real(a.m[r][k]) * Real(b.m[k][c]);
            product.m[r][c] = ToFloat(sum);
        }
    }
    return product;
}

inline Matrix Transposed(const Matrix& m)
{
    Matrix t;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) t.m[r][c] = m.m[c][r];
    return t;
}

template <class M>
Vector3 Cross(const Vector3& u, const Vector3& v)
{
    using Real = typename M::Real;
    const Real ux = u.x, uy = u.y, uz = u.z, vx = v.x, vy = v.y, vz = v.z;
    return {ToFloat(uy * vz - uz * vy), ToFloat(uz * vx - ux * vz), ToFloat(ux * vy - uy * vx)};
}

}  // namespace matrix_detail

// ---- Matrix algebra -----------------------------------------------------------------------------

// Slot 3: out = a × b; out may be either factor.
template <class M>
Matrix* MultiplyMatrices(Matrix* out, const Matrix* a, const Matrix* b)
{
    *out = matrix_detail::Product<M>(*a, *b);
    return out;
}

// Slot 4: out = (a × b)ᵀ; out may be either factor.
template <class M>
Matrix* MultiplyMatricesTransposed(Matrix* out, const Matrix* a, const Matrix* b)
{
    *out = matrix_detail::Transposed(matrix_detail::Product<M>(*a, *b));
    return out;
}

// Slot 38: out = mᵀ; out may be m.
template <class M>
Matrix* TransposeMatrix(Matrix* out, const Matrix* m)
{
    *out = matrix_detail::Transposed(*m);
    return out;
}

// Slot 11: the determinant, by cofactor expansion along row 0, rounded to float.
template <class M>
float MatrixDeterminant(const Matrix* m)
{
    using namespace matrix_detail;
    Row<M> rows[4], cofactors;
    for (int r = 0; r < 4; ++r) LoadRow<M>(rows[r], m->m[r]);
    ExpandRow<M>(cofactors, rows[1], MinorsOf<M>(rows[2], rows[3]), false);
    return ToFloat(Dot4<M>(rows[0], cofactors));
}

// Slot 19: the inverse of m into out (which may be m), the determinant D into *determinant unless
// that is null; null, with out unwritten, when there is no inverse. All families fail when D is 0.
//   generic: D stored first; r = 1/D rounded to float, and fails unless r is finite.
//   3DNow!:  D stored first; r = M::Reciprocal(D), not tested.
//   SSE:     fails when D is NaN too, before storing D; r = the estimate with one Newton step.
template <class M>
Matrix* InvertMatrix(Matrix* out, float* determinant, const Matrix* m)
{
    using namespace matrix_detail;
    using Real = typename M::Real;
    Row<M> rows[4], cofactors[4];
    for (int r = 0; r < 4; ++r) LoadRow<M>(rows[r], m->m[r]);
    const PairMinors<M> low = MinorsOf<M>(rows[2], rows[3]), high = MinorsOf<M>(rows[0], rows[1]);
    ExpandRow<M>(cofactors[0], rows[1], low, false);
    ExpandRow<M>(cofactors[1], rows[0], low, true);
    ExpandRow<M>(cofactors[2], rows[3], high, false);
    ExpandRow<M>(cofactors[3], rows[2], high, true);
    const Real d = Dot4<M>(rows[0], cofactors[0]);

    Real reciprocal;
    if constexpr (M::kFamily == Family::Sse) {
        if (d == Real(0.0f) || d != d) return nullptr;
        if (determinant != nullptr) *determinant = ToFloat(d);
        reciprocal = M::ReciprocalEstimateRefined(d);
    } else {
        if (determinant != nullptr) *determinant = ToFloat(d);
        if (d == Real(0.0f)) return nullptr;
        reciprocal = Real(ToFloat(M::Reciprocal(d)));
        if (M::kFamily == Family::Generic && !IsFinite(reciprocal)) return nullptr;
    }
    // The inverse is the adjugate (the transposed cofactors) times 1/D.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out->m[r][c] = ToFloat(cofactors[c][r] * reciprocal);
    return out;
}

// ---- Constructors -------------------------------------------------------------------------------

// Slot 27: the identity with row 3 = (x, y, z, 1).
template <class M>
Matrix* MakeTranslationMatrix(Matrix* out, float x, float y, float z)
{
    *out = matrix_detail::kIdentity;
    out->m[3][0] = x, out->m[3][1] = y, out->m[3][2] = z;
    return out;
}

// Slot 34: the diagonal (x, y, z, 1).
template <class M>
Matrix* MakeScalingMatrix(Matrix* out, float x, float y, float z)
{
    *out = matrix_detail::kIdentity;
    out->m[0][0] = x, out->m[1][1] = y, out->m[2][2] = z;
    return out;
}

namespace matrix_detail {

// The rotation by `angle` radians that turns axis i towards axis j: the identity with
// m[i][i] = m[j][j] = cos, m[i][j] = sin, m[j][i] = −sin.
template <class M>
Matrix* PlaneRotation(Matrix* out, float angle, int i, int j)
{
    const auto turn = SinCosOf<M>(angle);
    const float s = ToFloat(turn.sine), c = ToFloat(turn.cosine);
    *out = kIdentity;
    out->m[i][i] = c, out->m[i][j] = s;
    out->m[j][i] = -s, out->m[j][j] = c;
    return out;
}

}  // namespace matrix_detail

// Slots 31, 32, 33: rotations about x, y and z by `angle` radians, counterclockwise looking down the
// axis towards the origin (for row vectors: y to z, z to x, x to y).
template <class M>
Matrix* MakeRotationXMatrix(Matrix* out, float angle)
{
    return matrix_detail::PlaneRotation<M>(out, angle, 1, 2);
}

template <class M>
Matrix* MakeRotationYMatrix(Matrix* out, float angle)
{
    return matrix_detail::PlaneRotation<M>(out, angle, 2, 0);
}

template <class M>
Matrix* MakeRotationZMatrix(Matrix* out, float angle)
{
    return matrix_detail::PlaneRotation<M>(out, angle, 0, 1);
}

// Slot 43: the rotation by `angle` radians about `axis`, which is normalised first through the
// NormalizeVector3 entry; about (1, 0, 0) it is MakeRotationXMatrix.
template <class M>
Matrix* MakeAxisRotationMatrix(Matrix* out, const Vector3* axis, float angle)
{
    using Real = typename M::Real;
    Vector3 unit;
    Siblings<M>::NormalizeVector3(&unit, axis);
    const auto [s, c] = matrix_detail::SinCosOf<M>(angle);
    const Real x = unit.x, y = unit.y, z = unit.z;
    const Real t = Real(1.0f) - c;
    const Real tx = t * x, ty = t * y, tz = t * z;
    const Real txy = tx * y, txz = tx * z, tyz = ty * z;
    const Real xs = x * s, ys = y * s, zs = z * s;
    *out = matrix_detail::kIdentity;
    out->m[0][0] = ToFloat(tx * x + c), out->m[0][1] = ToFloat(txy + zs), out->m[0][2] = ToFloat(txz - ys);
    out->m[1][0] = ToFloat(txy - zs), out->m[1][1] = ToFloat(ty * y + c), out->m[1][2] = ToFloat(tyz + xs);
    out->m[2][0] = ToFloat(txz + ys), out->m[2][1] = ToFloat(tyz - xs), out->m[2][2] = ToFloat(tz * z + c);
    return out;
}

// Slot 39: the rotation matrix of q, which is not normalised; row 3 and column 3 as the identity.
// For a unit q = (sin(θ/2)·n, cos(θ/2)) it turns row vectors by θ about n as MakeAxisRotationMatrix does.
template <class M>
Matrix* MakeRotationFromQuaternion(Matrix* out, const Quaternion* q)
{
    using Real = typename M::Real;
    const Real x = q->x, y = q->y, z = q->z, w = q->w;
    const Real xx = x * x, yy = y * y, zz = z * z, xy = x * y, xz = x * z, yz = y * z;
    const Real xw = x * w, yw = y * w, zw = z * w;
    const Real one = Real(1.0f), two = Real(2.0f);
    *out = matrix_detail::kIdentity;
    out->m[0][0] = ToFloat(one - two * (yy + zz)), out->m[0][1] = ToFloat(two * (xy + zw)),
    out->m[0][2] = ToFloat(two * (xz - yw));
    out->m[1][0] = ToFloat(two * (xy - zw)), out->m[1][1] = ToFloat(one - two * (xx + zz)),
    out->m[1][2] = ToFloat(two * (yz + xw));
    out->m[2][0] = ToFloat(two * (xz + yw)), out->m[2][1] = ToFloat(two * (yz - xw)),
    out->m[2][2] = ToFloat(one - two * (xx + yy));
    return out;
}

// ---- Quaternions from matrices and angles -------------------------------------------------------

// Slot 25: the quaternion of the rotation in the upper 3×3 block of m, the inverse of
// MakeRotationFromQuaternion: from the trace when it is positive (w = ½√(trace + 1), the others from
// the differences of opposite elements × 0.25/w), else from the largest diagonal element.
template <class M>
Quaternion* QuaternionFromMatrix(Quaternion* out, const Matrix* m)
{
    using Real = typename M::Real;
    Real e[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) e[r][c] = m->m[r][c];
    const Real one = Real(1.0f), half = Real(0.5f), quarter = Real(0.25f);
    Real x, y, z, w;
    const Real trace = e[0][0] + e[1][1] + e[2][2];
    if (trace > Real(0.0f)) {
        w = half * M::Sqrt(trace + one);
        const Real f = M::Divide(quarter, w);
        x = (e[1][2] - e[2][1]) * f, y = (e[2][0] - e[0][2]) * f, z = (e[0][1] - e[1][0]) * f;
    } else if (e[0][0] >= e[1][1] && e[0][0] >= e[2][2]) {
        x = half * M::Sqrt(e[0][0] - e[1][1] - e[2][2] + one);
        const Real f = M::Divide(quarter, x);
        w = (e[1][2] - e[2][1]) * f, y = (e[0][1] + e[1][0]) * f, z = (e[0][2] + e[2][0]) * f;
    } else if (e[1][1] >= e[2][2]) {
        y = half * M::Sqrt(e[1][1] - e[0][0] - e[2][2] + one);
        const Real f = M::Divide(quarter, y);
        w = (e[2][0] - e[0][2]) * f, x = (e[0][1] + e[1][0]) * f, z = (e[1][2] + e[2][1]) * f;
    } else {
        z = half * M::Sqrt(e[2][2] - e[0][0] - e[1][1] + one);
        const Real f = M::Divide(quarter, z);
        w = (e[0][1] - e[1][0]) * f, x = (e[0][2] + e[2][0]) * f, y = (e[1][2] + e[2][1]) * f;
    }
    *out = {ToFloat(x), ToFloat(y), ToFloat(z), ToFloat(w)};
    return out;
}

// Slot 26: the quaternion of roll (about z), then pitch (about x), then yaw (about y), angles in
// radians: the Hamilton product q(yaw)·q(pitch)·q(roll) of the half-angle rotations, whose matrix is
// MakeRotationZMatrix(roll) × MakeRotationXMatrix(pitch) × MakeRotationYMatrix(yaw).
template <class M>
Quaternion* QuaternionFromYawPitchRoll(Quaternion* out, float yaw, float pitch, float roll)
{
    using Real = typename M::Real;
    const Real half = Real(0.5f);  // halving is exact
    const auto [sy, cy] = matrix_detail::SinCosOf<M>(Real(yaw) * half);
    const auto [sp, cp] = matrix_detail::SinCosOf<M>(Real(pitch) * half);
    const auto [sr, cr] = matrix_detail::SinCosOf<M>(Real(roll) * half);
    const Real cpcr = cp * cr, spsr = sp * sr, cpsr = cp * sr, spcr = sp * cr;
    *out = {ToFloat(cy * spcr + sy * cpsr), ToFloat(sy * cpcr - cy * spsr), ToFloat(cy * cpsr - sy * spcr),
            ToFloat(cy * cpcr + sy * spsr)};
    return out;
}

// Slot 41: QuaternionFromYawPitchRoll, then MakeRotationFromQuaternion (the quaternion rounded to
// float between them).
template <class M>
Matrix* MakeYawPitchRollMatrix(Matrix* out, float yaw, float pitch, float roll)
{
    Quaternion q;
    Siblings<M>::QuaternionFromYawPitchRoll(&q, yaw, pitch, roll);
    return Siblings<M>::MakeRotationFromQuaternion(out, &q);
}

// ---- Planes -------------------------------------------------------------------------------------

// Slot 13: the plane through `point` with `normal` as (a, b, c), unnormalised: d = −normal·point.
template <class M>
Plane* PlaneFromPointNormal(Plane* out, const Vector3* point, const Vector3* normal)
{
    using Real = typename M::Real;
    const Vector3 n = *normal;
    const Real d = -(Real(n.x) * Real(point->x) + Real(n.y) * Real(point->y) + Real(n.z) * Real(point->z));
    *out = {n.x, n.y, n.z, ToFloat(d)};
    return out;
}

// Slot 14: the plane through three points, its normal (p2 − p1) × (p3 − p1) normalised through the
// NormalizeVector3 entry (so a degenerate triangle gives the zero normal and d = 0).
template <class M>
Plane* PlaneFromPoints(Plane* out, const Vector3* p1, const Vector3* p2, const Vector3* p3)
{
    using Real = typename M::Real;
    const Vector3 a = *p1;
    const auto from1 = [&](const Vector3& p) {
        return Vector3{ToFloat(Real(p.x) - Real(a.x)), ToFloat(Real(p.y) - Real(a.y)), ToFloat(Real(p.z) - Real(a.z))};
    };
    const Vector3 e1 = from1(*p2), e2 = from1(*p3);
    Vector3 n = matrix_detail::Cross<M>(e1, e2);
    Siblings<M>::NormalizeVector3(&n, &n);
    const Real d = -(Real(n.x) * Real(a.x) + Real(n.y) * Real(a.y) + Real(n.z) * Real(a.z));
    *out = {n.x, n.y, n.z, ToFloat(d)};
    return out;
}

// Slot 22: the plane scaled by 1/length of (a, b, c), all four components, under the family's
// normalisation rule for the squared length: copied unchanged, zeroed, or scaled.
template <class M>
Plane* NormalizePlane(Plane* out, const Plane* p)
{
    using Real = typename M::Real;
    const Plane plane = *p;
    const Real a = plane.x, b = plane.y, c = plane.z, d = plane.w;
    const Normalization<Real> rule = M::Normalize(a * a + b * b + c * c);
    switch (rule.action) {
    case Normalization<Real>::Copy:
        *out = plane;
        break;
    case Normalization<Real>::Zero:
        *out = {0, 0, 0, 0};
        break;
    case Normalization<Real>::Scale:
        *out = {ToFloat(a * rule.factor), ToFloat(b * rule.factor), ToFloat(c * rule.factor), ToFloat(d * rule.factor)};
        break;
    }
    return out;
}

// Slot 23: where the line through p1 and p2 meets the plane, p1 + t(p2 − p1) with
// t = (n·p1 + d)/(n·(p1 − p2)); null when n·(p1 − p2) is 0 (the line is parallel) or, except in the
// 3DNow! family, when t is not finite.
template <class M>
Vector3* IntersectPlaneLine(Vector3* out, const Plane* plane, const Vector3* p1, const Vector3* p2)
{
    using Real = typename M::Real;
    const Real a = plane->x, b = plane->y, c = plane->z, d = plane->w;
    const Real x1 = p1->x, y1 = p1->y, z1 = p1->z;
    const Real dx = x1 - Real(p2->x), dy = y1 - Real(p2->y), dz = z1 - Real(p2->z);
    const Real denominator = a * dx + b * dy + c * dz;
    if (denominator == Real(0.0f)) return nullptr;
    const Real t = M::Divide(a * x1 + b * y1 + c * z1 + d, denominator);
    if (M::kFamily != Family::ThreeDNow && !matrix_detail::IsFinite(t)) return nullptr;
    // p2 − p1 is exactly −(p1 − p2), so p1 + t(p2 − p1) is p1 − t(p1 − p2) to the bit.
    *out = {ToFloat(x1 - t * dx), ToFloat(y1 - t * dy), ToFloat(z1 - t * dz)};
    return out;
}

// Slot 28: the matrix that flattens geometry onto the plane along rays from `light` (w = 0: a
// direction, else a point): with P the plane normalised by NormalizePlane and L the light,
// m[r][c] = (r = c ? P·L : 0) − P[r]·L[c].
template <class M>
Matrix* MakeShadowMatrix(Matrix* out, const Vector4* light, const Plane* plane)
{
    using Real = typename M::Real;
    Plane normalised;
    Siblings<M>::NormalizePlane(&normalised, plane);
    const Real p[4] = {normalised.x, normalised.y, normalised.z, normalised.w};
    const Real l[4] = {light->x, light->y, light->z, light->w};
    const Real dot = p[0] * l[0] + p[1] * l[1] + p[2] * l[2] + p[3] * l[3];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out->m[r][c] = ToFloat((r == c ? dot : Real(0.0f)) - p[r] * l[c]);
    return out;
}

// Slot 29: the reflection in the plane, normalised by NormalizePlane to n = (a, b, c) and d: upper
// 3×3 = I − 2·n nᵀ, row 3 = −2d·n, last column (0, 0, 0, 1).
template <class M>
Matrix* MakeReflectionMatrix(Matrix* out, const Plane* plane)
{
    using Real = typename M::Real;
    Plane normalised;
    Siblings<M>::NormalizePlane(&normalised, plane);
    const Real n[3] = {normalised.x, normalised.y, normalised.z};
    const Real minusTwoD = Real(-2.0f) * Real(normalised.w);
    *out = matrix_detail::kIdentity;
    for (int r = 0; r < 3; ++r) {
        const Real twoN = Real(2.0f) * n[r];  // exact, so the 3×3 block is symmetric to the bit
        for (int c = 0; c < 3; ++c) out->m[r][c] = ToFloat((r == c ? Real(1.0f) : Real(0.0f)) - twoN * n[c]);
        out->m[3][r] = ToFloat(minusTwoD * n[r]);
    }
    return out;
}

// ---- Compositions -------------------------------------------------------------------------------
// A null pointer is an absent part, the identity.

namespace matrix_detail {

// A product of translation, scaling and rotation matrices, built left to right with
// MultiplyMatrices: each product is formed in M's precision (extended for the generic family) and
// rounded to float as it is stored, so the running product is rounded after every step.
template <class M>
struct Composition {
    Matrix product = kIdentity;

    void Then(const Matrix& next) { Siblings<M>::MultiplyMatrices(&product, &product, &next); }
    void Translate(float x, float y, float z)
    {
        Matrix t;
        Then(*Siblings<M>::MakeTranslationMatrix(&t, x, y, z));
    }
    void Scale(float x, float y, float z)
    {
        Matrix s;
        Then(*Siblings<M>::MakeScalingMatrix(&s, x, y, z));
    }
};

}  // namespace matrix_detail

// Slot 40: T(−scaling centre) · Q(scaling rotation)ᵀ · S(scaling) · Q(scaling rotation) ·
// T(scaling centre) · T(−rotation centre) · Q(rotation) · T(rotation centre) · T(translation), with Q
// the matrix of MakeRotationFromQuaternion.
template <class M>
Matrix* MakeTransformationMatrix(Matrix* out, const Vector3* scalingCentre, const Quaternion* scalingRotation,
                                 const Vector3* scaling, const Vector3* rotationCentre, const Quaternion* rotation,
                                 const Vector3* translation)
{
    matrix_detail::Composition<M> transform;
    Matrix q;
    if (scalingCentre != nullptr) transform.Translate(-scalingCentre->x, -scalingCentre->y, -scalingCentre->z);
    if (scalingRotation != nullptr) {
        Siblings<M>::MakeRotationFromQuaternion(&q, scalingRotation);
        transform.Then(matrix_detail::Transposed(q));
    }
    if (scaling != nullptr) transform.Scale(scaling->x, scaling->y, scaling->z);
    if (scalingRotation != nullptr) transform.Then(q);
    if (scalingCentre != nullptr) transform.Translate(scalingCentre->x, scalingCentre->y, scalingCentre->z);
    if (rotationCentre != nullptr) transform.Translate(-rotationCentre->x, -rotationCentre->y, -rotationCentre->z);
    if (rotation != nullptr) transform.Then(*Siblings<M>::MakeRotationFromQuaternion(&q, rotation));
    if (rotationCentre != nullptr) transform.Translate(rotationCentre->x, rotationCentre->y, rotationCentre->z);
    if (translation != nullptr) transform.Translate(translation->x, translation->y, translation->z);
    *out = transform.product;
    return out;
}

// Slot 42: S(scale) · T(−rotation centre) · Q(rotation) · T(rotation centre) · T(translation).
template <class M>
Matrix* MakeAffineTransformationMatrix(Matrix* out, float scale, const Vector3* rotationCentre,
                                       const Quaternion* rotation, const Vector3* translation)
{
    matrix_detail::Composition<M> transform;
    transform.Scale(scale, scale, scale);
    if (rotationCentre != nullptr) transform.Translate(-rotationCentre->x, -rotationCentre->y, -rotationCentre->z);
    if (rotation != nullptr) {
        Matrix q;
        transform.Then(*Siblings<M>::MakeRotationFromQuaternion(&q, rotation));
    }
    if (rotationCentre != nullptr) transform.Translate(rotationCentre->x, rotationCentre->y, rotationCentre->z);
    if (translation != nullptr) transform.Translate(translation->x, translation->y, translation->z);
    *out = transform.product;
    return out;
}

// Slot 72: slot 40 in the xy plane, the rotations MakeRotationZMatrix of angles in radians and the
// scaling (x, y, 1).
template <class M>
Matrix* MakeTransformationMatrix2D(Matrix* out, const Vector2* scalingCentre, float scalingRotation,
                                   const Vector2* scaling, const Vector2* rotationCentre, float rotation,
                                   const Vector2* translation)
{
    matrix_detail::Composition<M> transform;
    Matrix turn;
    Siblings<M>::MakeRotationZMatrix(&turn, scalingRotation);
    if (scalingCentre != nullptr) transform.Translate(-scalingCentre->x, -scalingCentre->y, 0);
    transform.Then(matrix_detail::Transposed(turn));
    if (scaling != nullptr) transform.Scale(scaling->x, scaling->y, 1);
    transform.Then(turn);
    if (scalingCentre != nullptr) transform.Translate(scalingCentre->x, scalingCentre->y, 0);
    if (rotationCentre != nullptr) transform.Translate(-rotationCentre->x, -rotationCentre->y, 0);
    transform.Then(*Siblings<M>::MakeRotationZMatrix(&turn, rotation));
    if (rotationCentre != nullptr) transform.Translate(rotationCentre->x, rotationCentre->y, 0);
    if (translation != nullptr) transform.Translate(translation->x, translation->y, 0);
    *out = transform.product;
    return out;
}

// Slot 73: slot 42 in the xy plane: S(scale, scale, 1) · T(−rotation centre) · Z(rotation) ·
// T(rotation centre) · T(translation).
template <class M>
Matrix* MakeAffineTransformationMatrix2D(Matrix* out, float scale, const Vector2* rotationCentre, float rotation,
                                         const Vector2* translation)
{
    matrix_detail::Composition<M> transform;
    transform.Scale(scale, scale, 1);
    if (rotationCentre != nullptr) transform.Translate(-rotationCentre->x, -rotationCentre->y, 0);
    Matrix turn;
    transform.Then(*Siblings<M>::MakeRotationZMatrix(&turn, rotation));
    if (rotationCentre != nullptr) transform.Translate(rotationCentre->x, rotationCentre->y, 0);
    if (translation != nullptr) transform.Translate(translation->x, translation->y, 0);
    *out = transform.product;
    return out;
}

// ---- Decomposition ------------------------------------------------------------------------------

// Slot 12: m as S(scale) · Q(rotation) · T(translation), the rows of Q orthonormal. Writes
// `translation` (row 3) and `scale` (the lengths of rows 0-2, the largest negated when the rows are
// left-handed) in every case. Each row is normalised through the NormalizeVector3 entry, one whose
// scale is below 0.0001 first replaced by a unit vector orthogonal to the longer ones. Returns
// D3DERR_INVALIDCALL, `rotation` unwritten, when the rows are then not orthonormal:
// (determinant − 1)² > 0.0001. Else S_OK, and `rotation` is QuaternionFromMatrix of the transposed
// rows, the conjugate of theirs, with w negated: the negated quaternion of the rows, (0, 0, 0, −1)
// for the identity, which MakeRotationFromQuaternion turns back into the rows.
template <class M>
HRESULT DecomposeMatrix(Vector3* scale, Quaternion* rotation, Vector3* translation, const Matrix* m)
{
    using namespace matrix_detail;
    using Real = typename M::Real;
    constexpr float kTooShort = 0.0001f;
    constexpr Vector3 kBasis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const Matrix source = *m;
    Vector3 rows[3];
    float scales[3];
    for (int r = 0; r < 3; ++r) {
        rows[r] = {source.m[r][0], source.m[r][1], source.m[r][2]};
        const Real x = rows[r].x, y = rows[r].y, z = rows[r].z;
        scales[r] = ToFloat(M::Sqrt(x * x + y * y + z * z));
    }
    *translation = {source.m[3][0], source.m[3][1], source.m[3][2]};

    // The axes from the largest scale to the smallest, the earlier axis first among equals.
    int order[3] = {0, 1, 2};
    const auto sortPair = [&](int i, int j) {
        if (scales[order[j]] > scales[order[i]]) {
            const int swapped = order[i];
            order[i] = order[j], order[j] = swapped;
        }
    };
    sortPair(0, 1), sortPair(1, 2), sortPair(0, 1);
    const int largest = order[0], middle = order[1], smallest = order[2];

    if (scales[largest] < kTooShort) rows[largest] = kBasis[largest];
    Siblings<M>::NormalizeVector3(&rows[largest], &rows[largest]);
    if (scales[middle] < kTooShort) {
        // Crossed with the basis axis it has least of, the largest row gives a vector far from zero.
        const Vector3& l = rows[largest];
        const float ax = __builtin_fabsf(l.x), ay = __builtin_fabsf(l.y), az = __builtin_fabsf(l.z);
        rows[middle] = Cross<M>(l, kBasis[ax <= ay && ax <= az ? 0 : ay <= az ? 1 : 2]);
    }
    Siblings<M>::NormalizeVector3(&rows[middle], &rows[middle]);
    // In cyclic order (row 0 × row 1 for row 2, and so on), so that the rows come out right-handed.
    if (scales[smallest] < kTooShort) rows[smallest] = Cross<M>(rows[(smallest + 1) % 3], rows[(smallest + 2) % 3]);
    Siblings<M>::NormalizeVector3(&rows[smallest], &rows[smallest]);

    Matrix unit = kIdentity;  // the normalised rows, right-handed after the test below
    for (int r = 0; r < 3; ++r) unit.m[r][0] = rows[r].x, unit.m[r][1] = rows[r].y, unit.m[r][2] = rows[r].z;
    Real determinant = Siblings<M>::MatrixDeterminant(&unit);
    if (determinant < Real(0.0f)) {
        scales[largest] = -scales[largest];
        for (int c = 0; c < 3; ++c) unit.m[largest][c] = -unit.m[largest][c];
        determinant = -determinant;
    }
    *scale = {scales[0], scales[1], scales[2]};
    const Real error = determinant - Real(1.0f);
    if (!(error * error <= Real(kTooShort))) return D3DERR_INVALIDCALL;  // a NaN determinant too

    // The transpose's quaternion is the conjugate of the rows' one.
    const Matrix columns = Transposed(unit);
    Siblings<M>::QuaternionFromMatrix(rotation, &columns);
    rotation->w = -rotation->w;
    return S_OK;
}

}  // namespace runtime::geometry
