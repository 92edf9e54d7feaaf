// Projection to a viewport and back, for one point and for strided arrays, as templates over a
// family's arithmetic. The transforms present combine as world × view × projection (identity when
// none); the viewport maps x and y from [−1, 1] to pixels (y downwards) and z to [MinZ, MaxZ].
#pragma once

#include "runtime/matrix_routines.h"
#include "runtime/routine_slots.h"
#include "runtime/vector_routines.h"

namespace runtime::geometry {

template <class M>
Matrix CombinedTransform(const Matrix* projection, const Matrix* view, const Matrix* world)
{
    Matrix combined = matrix_detail::kIdentity;
    const Matrix* const order[] = {world, view, projection};
    for (const Matrix* next : order)
        if (next != nullptr) Siblings<M>::MultiplyMatrices(&combined, &combined, next);
    return combined;
}

// The viewport mapping as a matrix: x' = X + (1 + x)·Width/2, y' = Y + (1 − y)·Height/2,
// z' = MinZ + z·(MaxZ − MinZ).
template <class M>
Matrix ViewportMatrix(const Viewport& viewport)
{
    using Real = typename M::Real;
    const Real halfWidth = Real(static_cast<double>(viewport.width)) * Real(0.5f);
    const Real halfHeight = Real(static_cast<double>(viewport.height)) * Real(0.5f);
    const Real depth = Real(viewport.maxZ) - Real(viewport.minZ);
    Matrix mapping = matrix_detail::kIdentity;
    mapping.m[0][0] = ToFloat(halfWidth);
    mapping.m[1][1] = ToFloat(-halfHeight);
    mapping.m[2][2] = ToFloat(depth);
    mapping.m[3][0] = ToFloat(Real(static_cast<double>(viewport.x)) + halfWidth);
    mapping.m[3][1] = ToFloat(Real(static_cast<double>(viewport.y)) + halfHeight);
    mapping.m[3][2] = viewport.minZ;
    return mapping;
}

template <class M>
Vector3* ProjectVector3(Vector3* out, const Vector3* v, const Viewport* viewport, const Matrix* projection,
                        const Matrix* view, const Matrix* world)
{
    using Real = typename M::Real;
    const Matrix combined = CombinedTransform<M>(projection, view, world);
    Vector3 p;
    Siblings<M>::TransformPoint3(&p, v, &combined);
    if (viewport != nullptr) {
        const Real half = Real(0.5f), one = Real(1.0f);
        const Viewport& port = *viewport;
        p = {ToFloat(Real(static_cast<double>(port.x)) + (one + Real(p.x)) * Real(static_cast<double>(port.width)) * half),
             ToFloat(Real(static_cast<double>(port.y)) + (one - Real(p.y)) * Real(static_cast<double>(port.height)) * half),
             ToFloat(Real(port.minZ) + Real(p.z) * (Real(port.maxZ) - Real(port.minZ)))};
    }
    *out = p;
    return out;
}

// Null, with the output untouched, when the combined transform has no inverse.
template <class M>
Vector3* UnprojectVector3(Vector3* out, const Vector3* v, const Viewport* viewport, const Matrix* projection,
                          const Matrix* view, const Matrix* world)
{
    using Real = typename M::Real;
    Matrix inverse = CombinedTransform<M>(projection, view, world);
    if (Siblings<M>::InvertMatrix(&inverse, nullptr, &inverse) == nullptr) return nullptr;
    Vector3 p = *v;
    if (viewport != nullptr) {
        const Real two = Real(2.0f), one = Real(1.0f);
        const Viewport& port = *viewport;
        p = {ToFloat(M::Divide(two * (Real(p.x) - Real(static_cast<double>(port.x))), Real(static_cast<double>(port.width))) - one),
             ToFloat(-(M::Divide(two * (Real(p.y) - Real(static_cast<double>(port.y))), Real(static_cast<double>(port.height))) - one)),
             ToFloat(M::Divide(Real(p.z) - Real(port.minZ), Real(port.maxZ) - Real(port.minZ)))};
    }
    return Siblings<M>::TransformPoint3(out, &p, &inverse);
}

// The arrays fold the viewport mapping into the combined matrix and apply it with the family's
// TransformPoint3Array; unprojection inverts that product. Null, with nothing written, when it has
// no inverse.
template <class M>
Matrix ProjectionWithViewport(const Viewport* viewport, const Matrix* projection, const Matrix* view, const Matrix* world)
{
    Matrix combined = CombinedTransform<M>(projection, view, world);
    if (viewport != nullptr) {
        const Matrix mapping = ViewportMatrix<M>(*viewport);
        Siblings<M>::MultiplyMatrices(&combined, &combined, &mapping);
    }
    return combined;
}

template <class M>
Vector3* ProjectVector3Array(Vector3* out, UINT outStride, const Vector3* in, UINT inStride, const Viewport* viewport,
                             const Matrix* projection, const Matrix* view, const Matrix* world, UINT count)
{
    const Matrix combined = ProjectionWithViewport<M>(viewport, projection, view, world);
    return Siblings<M>::TransformPoint3Array(out, outStride, in, inStride, &combined, count);
}

template <class M>
Vector3* UnprojectVector3Array(Vector3* out, UINT outStride, const Vector3* in, UINT inStride, const Viewport* viewport,
                               const Matrix* projection, const Matrix* view, const Matrix* world, UINT count)
{
    Matrix inverse = ProjectionWithViewport<M>(viewport, projection, view, world);
    if (Siblings<M>::InvertMatrix(&inverse, nullptr, &inverse) == nullptr) return nullptr;
    return Siblings<M>::TransformPoint3Array(out, outStride, in, inStride, &inverse, count);
}

}  // namespace runtime::geometry
