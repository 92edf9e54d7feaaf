// The vector routines of the table as templates over a family's arithmetic M (math_policy.h):
// single and strided-array transforms by a matrix, normalisation, the four-dimensional cross
// product and the Hermite, Catmull-Rom and barycentric splines. Inputs are read before the output
// is written, so the output may be any input.
#pragma once

#include "runtime/geometry_types.h"
#include "runtime/math_policy.h"

namespace runtime::geometry {

// A row vector (v0, …, v[N-1]) padded with `pad` for the remaining rows, times the matrix's first
// `Columns` columns.
template <class M, int N, int Columns>
void RowTimesMatrix(typename M::Real (&out)[Columns], const float* v, const Matrix& m, float pad, int rows = 4)
{
    using Real = typename M::Real;
    for (int c = 0; c < Columns; ++c) {
        Real sum = Real(v[0]) * Real(m.m[0][c]);
        for (int r = 1; r < rows; ++r) sum = sum + Real(r < N ? v[r] : pad) * Real(m.m[r][c]);
        out[c] = sum;
    }
}

template <class Real, int N>
void StoreFloats(float* out, const Real (&values)[N])
{
    for (int i = 0; i < N; ++i) out[i] = ToFloat(values[i]);
}

// (v, 0, 1) for a 2-vector, (v, 1) for a 3-vector, v for a 4-vector, times M.
template <class M, int N, class In>
Vector4* TransformVectorN(Vector4* out, const In* v, const Matrix* m)
{
    typename M::Real r[4];
    float in[4] = {};
    __builtin_memcpy(in, v, sizeof(In));
    if constexpr (N == 2) {
        in[3] = 1;  // z is 0
        RowTimesMatrix<M, 4, 4>(r, in, *m, 0);
    } else {
        RowTimesMatrix<M, N, 4>(r, in, *m, 1);
    }
    StoreFloats(&out->x, r);
    return out;
}

template <class M>
Vector4* TransformVector2(Vector4* out, const Vector2* v, const Matrix* m) { return TransformVectorN<M, 2>(out, v, m); }
template <class M>
Vector4* TransformVector3(Vector4* out, const Vector3* v, const Matrix* m) { return TransformVectorN<M, 3>(out, v, m); }
template <class M>
Vector4* TransformVector4(Vector4* out, const Vector4* v, const Matrix* m) { return TransformVectorN<M, 4>(out, v, m); }
// A plane transforms as a row 4-vector; callers pass the inverse transpose.
template <class M>
Plane* TransformPlane(Plane* out, const Plane* p, const Matrix* m) { return TransformVectorN<M, 4>(out, p, m); }

// A direction through the upper-left N×N block: no translation.
template <class M, int N, class V>
V* TransformNormalN(V* out, const V* v, const Matrix* m)
{
    typename M::Real r[N];
    float in[N];
    __builtin_memcpy(in, v, sizeof(V));
    RowTimesMatrix<M, N, N>(r, in, *m, 0, N);
    StoreFloats(reinterpret_cast<float*>(out), r);
    return out;
}

template <class M>
Vector2* TransformNormal2(Vector2* out, const Vector2* v, const Matrix* m) { return TransformNormalN<M, 2>(out, v, m); }
template <class M>
Vector3* TransformNormal3(Vector3* out, const Vector3* v, const Matrix* m) { return TransformNormalN<M, 3>(out, v, m); }

// (v, 1) × M with x, y (, z) divided by w, unless w is NearlyEqual to 1. w = 0 is not tested.
template <class M, int N, class V>
V* TransformPointN(V* out, const V* v, const Matrix* m)
{
    using Real = typename M::Real;
    float in[4] = {};
    __builtin_memcpy(in, v, sizeof(V));
    if constexpr (N == 2) in[2] = 0;
    in[3] = 1;
    Real r[4];
    RowTimesMatrix<M, 4, 4>(r, in, *m, 0);
    Real result[N];
    const bool unit = M::NearlyEqual(r[3], Real(1.0f));
    for (int i = 0; i < N; ++i) result[i] = unit ? r[i] : M::Divide(r[i], r[3]);
    StoreFloats(reinterpret_cast<float*>(out), result);
    return out;
}

template <class M>
Vector2* TransformPoint2(Vector2* out, const Vector2* v, const Matrix* m) { return TransformPointN<M, 2>(out, v, m); }
template <class M>
Vector3* TransformPoint3(Vector3* out, const Vector3* v, const Matrix* m) { return TransformPointN<M, 3>(out, v, m); }

// ---- Strided arrays: the single-value rule for each element, in ascending order -------------------

template <class Out, class In, Out* (*Transform)(Out*, const In*, const Matrix*)>
Out* EachElement(Out* out, UINT outStride, const In* in, UINT inStride, const Matrix* m, UINT count)
{
    BYTE* to = reinterpret_cast<BYTE*>(out);
    const BYTE* from = reinterpret_cast<const BYTE*>(in);
    // The matrix is read once: an element written may not overlap it, but reading it first costs
    // nothing and keeps every element's rule the same.
    const Matrix matrix = *m;
    for (UINT i = 0; i < count; ++i, to += outStride, from += inStride) {
        const In value = LoadUnaligned<In>(from);
        Out result;
        Transform(&result, &value, &matrix);
        StoreUnaligned(to, result);
    }
    return out;
}

// The array forms of the vector transforms: single-value routine, result element, input element.
// TransformPlaneArray follows them (the SSE levels serve it with TransformVector4Array).
#define RUNTIME_VECTOR_ARRAY_TRANSFORMS(ROUTINE) \
    ROUTINE(TransformVector2, Vector4, Vector2)  \
    ROUTINE(TransformPoint2, Vector2, Vector2)   \
    ROUTINE(TransformNormal2, Vector2, Vector2)  \
    ROUTINE(TransformVector3, Vector4, Vector3)  \
    ROUTINE(TransformPoint3, Vector3, Vector3)   \
    ROUTINE(TransformNormal3, Vector3, Vector3)  \
    ROUTINE(TransformVector4, Vector4, Vector4)

#define RUNTIME_EACH_ELEMENT(name, Out, In)                                                                    \
    template <class M>                                                                                         \
    Out* name##Array(Out* out, UINT outStride, const In* in, UINT inStride, const Matrix* m, UINT count)       \
    {                                                                                                          \
        return EachElement<Out, In, name<M>>(out, outStride, in, inStride, m, count);                          \
    }
RUNTIME_VECTOR_ARRAY_TRANSFORMS(RUNTIME_EACH_ELEMENT)
RUNTIME_EACH_ELEMENT(TransformPlane, Plane, Plane)
#undef RUNTIME_EACH_ELEMENT

// ---- Normalisation --------------------------------------------------------------------------------

// The squared length of the first `Measured` components decides, by the family's rule, whether all
// N components are copied, zeroed or scaled: 2-, 3- and 4-vectors and quaternions measure all
// their components, a plane only its normal (a, b, c).
template <class M, int N, int Measured = N>
float* NormalizeN(float* out, const float* in)
{
    using Real = typename M::Real;
    float v[N];
    __builtin_memcpy(v, in, sizeof v);
    Real l = Real(v[0]) * Real(v[0]);
    for (int i = 1; i < Measured; ++i) l = l + Real(v[i]) * Real(v[i]);
    const Normalization<Real> rule = M::Normalize(l);
    for (int i = 0; i < N; ++i) {
        switch (rule.action) {
        case Normalization<Real>::Copy: out[i] = v[i]; break;
        case Normalization<Real>::Zero: out[i] = 0; break;
        case Normalization<Real>::Scale: out[i] = ToFloat(Real(v[i]) * rule.factor); break;
        }
    }
    return out;
}

template <class M>
Vector2* NormalizeVector2(Vector2* out, const Vector2* v) { NormalizeN<M, 2>(&out->x, &v->x); return out; }
template <class M>
Vector3* NormalizeVector3(Vector3* out, const Vector3* v) { NormalizeN<M, 3>(&out->x, &v->x); return out; }
template <class M>
Vector4* NormalizeVector4(Vector4* out, const Vector4* v) { NormalizeN<M, 4>(&out->x, &v->x); return out; }
template <class M>
Quaternion* NormalizeQuaternion(Quaternion* out, const Quaternion* q) { return NormalizeVector4<M>(out, q); }

// ---- Cross product and splines --------------------------------------------------------------------

// The vector orthogonal to u, v and w: component i is the signed 3×3 minor of the rows u, v, w
// without column i.
template <class M>
Vector4* CrossVector4(Vector4* out, const Vector4* u, const Vector4* v, const Vector4* w)
{
    using Real = typename M::Real;
    const Real a[4] = {u->x, u->y, u->z, u->w}, b[4] = {v->x, v->y, v->z, v->w}, c[4] = {w->x, w->y, w->z, w->w};
    // The 2×2 minors of rows v and w, by column pair.
    const auto minor = [&](int i, int j) { return b[i] * c[j] - b[j] * c[i]; };
    const Real m01 = minor(0, 1), m02 = minor(0, 2), m03 = minor(0, 3), m12 = minor(1, 2), m13 = minor(1, 3),
               m23 = minor(2, 3);
    const Real result[4] = {
        a[1] * m23 - a[2] * m13 + a[3] * m12,
        -(a[0] * m23 - a[2] * m03 + a[3] * m02),
        a[0] * m13 - a[1] * m03 + a[3] * m01,
        -(a[0] * m12 - a[1] * m02 + a[2] * m01),
    };
    StoreFloats(&out->x, result);
    return out;
}

// Σ weight[k] · point[k], component by component, for N-component points.
template <class M, int N, int Points>
void WeightedSum(float* out, const float* const (&points)[Points], const typename M::Real (&weights)[Points])
{
    using Real = typename M::Real;
    Real result[N];
    for (int i = 0; i < N; ++i) {
        Real sum = weights[0] * Real(points[0][i]);
        for (int k = 1; k < Points; ++k) sum = sum + weights[k] * Real(points[k][i]);
        result[i] = sum;
    }
    StoreFloats(out, result);
}

// (2s³ − 3s² + 1)p1 + (s³ − 2s² + s)t1 + (−2s³ + 3s²)p2 + (s³ − s²)t2
template <class M, class V>
V* HermiteN(V* out, const V* p1, const V* t1, const V* p2, const V* t2, float s)
{
    using Real = typename M::Real;
    const Real s1 = s, s2 = s1 * s1, s3 = s2 * s1;
    const Real two = Real(2.0f), three = Real(3.0f);
    const Real weights[4] = {two * s3 - three * s2 + Real(1.0f), s3 - two * s2 + s1, three * s2 - two * s3, s3 - s2};
    const float* const points[4] = {&p1->x, &t1->x, &p2->x, &t2->x};
    WeightedSum<M, sizeof(V) / sizeof(float)>(&out->x, points, weights);
    return out;
}

// ½[(−s³ + 2s² − s)p0 + (3s³ − 5s² + 2)p1 + (−3s³ + 4s² + s)p2 + (s³ − s²)p3]
template <class M, class V>
V* CatmullRomN(V* out, const V* p0, const V* p1, const V* p2, const V* p3, float s)
{
    using Real = typename M::Real;
    const Real s1 = s, s2 = s1 * s1, s3 = s2 * s1, half = Real(0.5f);
    const Real weights[4] = {
        half * (Real(2.0f) * s2 - s3 - s1),
        half * (Real(3.0f) * s3 - Real(5.0f) * s2 + Real(2.0f)),
        half * (Real(4.0f) * s2 - Real(3.0f) * s3 + s1),
        half * (s3 - s2),
    };
    const float* const points[4] = {&p0->x, &p1->x, &p2->x, &p3->x};
    WeightedSum<M, sizeof(V) / sizeof(float)>(&out->x, points, weights);
    return out;
}

// p1 + f(p2 − p1) + g(p3 − p1)
template <class M, class V>
V* BarycentricN(V* out, const V* p1, const V* p2, const V* p3, float f, float g)
{
    using Real = typename M::Real;
    constexpr int N = sizeof(V) / sizeof(float);
    const float *a = &p1->x, *b = &p2->x, *c = &p3->x;
    Real result[N];
    for (int i = 0; i < N; ++i) {
        const Real first = a[i];
        result[i] = first + Real(f) * (Real(b[i]) - first) + Real(g) * (Real(c[i]) - first);
    }
    StoreFloats(&out->x, result);
    return out;
}

#define RUNTIME_SPLINES(N)                                                                                          \
    template <class M>                                                                                              \
    Vector##N* HermiteVector##N(Vector##N* out, const Vector##N* p1, const Vector##N* t1, const Vector##N* p2,      \
                                const Vector##N* t2, float s)                                                       \
    {                                                                                                               \
        return HermiteN<M>(out, p1, t1, p2, t2, s);                                                                 \
    }                                                                                                               \
    template <class M>                                                                                              \
    Vector##N* CatmullRomVector##N(Vector##N* out, const Vector##N* p0, const Vector##N* p1, const Vector##N* p2,   \
                                   const Vector##N* p3, float s)                                                    \
    {                                                                                                               \
        return CatmullRomN<M>(out, p0, p1, p2, p3, s);                                                              \
    }                                                                                                               \
    template <class M>                                                                                              \
    Vector##N* BarycentricVector##N(Vector##N* out, const Vector##N* p1, const Vector##N* p2, const Vector##N* p3,  \
                                    float f, float g)                                                               \
    {                                                                                                               \
        return BarycentricN<M>(out, p1, p2, p3, f, g);                                                              \
    }
RUNTIME_SPLINES(2)
RUNTIME_SPLINES(3)
RUNTIME_SPLINES(4)
#undef RUNTIME_SPLINES

}  // namespace runtime::geometry
