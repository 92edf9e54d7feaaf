// The quaternion routines of the table (slots 20, 24, 30, 36, 37, 44, 45, 46, 56 and 57), written
// once for every family of arithmetic M (math_policy.h). A quaternion is (x, y, z, w), w the scalar
// part; "p·q" below is the Hamilton product, and the product routine takes its factors in the
// order of the rotations, so MultiplyQuaternions(out, q1, q2) is q2·q1.
#pragma once

#include "runtime/geometry_types.h"
#include "runtime/math_policy.h"
#include "runtime/routine_slots.h"

namespace runtime::geometry {
namespace quaternion_detail {

// A quaternion in the family's number type: double for the x87 routines, Single for the others.
template <class M>
struct Wide {
    typename M::Real x, y, z, w;
};

template <class M>
Wide<M> Widen(const Quaternion& q)
{
    using Real = typename M::Real;
    return {Real(q.x), Real(q.y), Real(q.z), Real(q.w)};
}

template <class M>
Quaternion* Store(Quaternion* out, const Wide<M>& q)
{
    *out = {ToFloat(q.x), ToFloat(q.y), ToFloat(q.z), ToFloat(q.w)};
    return out;
}

template <class M>
typename M::Real Dot(const Wide<M>& a, const Wide<M>& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

template <class M>
typename M::Real Sine(typename M::Real angle)
{
    return typename M::Real(M::SinCos(angle).sine);
}

// q, or −q when it lies in the other hemisphere from `neighbour` (negative dot product): the same
// rotation, reached along the shorter arc.
template <class M>
Quaternion NearNeighbour(const Quaternion& q, const Quaternion& neighbour)
{
    if (Dot<M>(Widen<M>(q), Widen<M>(neighbour)) < typename M::Real(0.0f)) return {-q.x, -q.y, -q.z, -q.w};
    return q;
}

}  // namespace quaternion_detail

// q2·q1 into out (rotation q1 followed by q2); returns out, which may be either factor.
template <class M>
Quaternion* MultiplyQuaternions(Quaternion* out, const Quaternion* q1, const Quaternion* q2)
{
    using namespace quaternion_detail;
    const Wide<M> q = Widen<M>(*q1), p = Widen<M>(*q2);
    return Store<M>(out, {p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y,
                          p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
                          p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w,
                          p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z});
}

// q⁻¹ into out: zero when the squared length l is at most 2^-63; the conjugate itself when l is
// NearlyEqual to 1 (so a unit quaternion inverts exactly); else the conjugate divided by l.
template <class M>
Quaternion* InvertQuaternion(Quaternion* out, const Quaternion* q)
{
    using namespace quaternion_detail;
    using Real = typename M::Real;
    Wide<M> v = Widen<M>(*q);
    const Real l = Dot<M>(v, v);
    if (l <= Real(0x1p-63f)) return Store<M>(out, {Real(0.0f), Real(0.0f), Real(0.0f), Real(0.0f)});
    v = {-v.x, -v.y, -v.z, v.w};
    if (M::NearlyEqual(l, Real(1.0f))) return Store<M>(out, v);
    return Store<M>(out, {M::Divide(v.x, l), M::Divide(v.y, l), M::Divide(v.z, l), M::Divide(v.w, l)});
}

// log q into out, a pure quaternion (w = 0): for w < 1, θ = acos w and (x, y, z)·θ/sin θ unless
// sin θ is NearlyEqual to 0; otherwise (w ≥ 1, NaN, or sin θ about 0) (x, y, z) as they are.
template <class M>
Quaternion* QuaternionLogarithm(Quaternion* out, const Quaternion* q)
{
    using namespace quaternion_detail;
    using Real = typename M::Real;
    Wide<M> v = Widen<M>(*q);
    if (v.w < Real(1.0f)) {
        const Real theta = M::Acos(v.w);
        const Real sine = Sine<M>(theta);
        if (!M::NearlyEqual(sine, Real(0.0f))) {
            const Real scale = M::Divide(theta, sine);
            v = {v.x * scale, v.y * scale, v.z * scale, v.w};
        }
    }
    return Store<M>(out, {v.x, v.y, v.z, Real(0.0f)});
}

// exp q into out, reading (x, y, z) only: θ = |(x, y, z)|, w = cos θ, and (x, y, z)·sin θ/θ unless
// sin θ is NearlyEqual to 0, when (x, y, z) stay as they are.
template <class M>
Quaternion* QuaternionExponential(Quaternion* out, const Quaternion* q)
{
    using namespace quaternion_detail;
    using Real = typename M::Real;
    Wide<M> v = Widen<M>(*q);
    const Real theta = M::Sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    const SineAndCosine sc = M::SinCos(theta);
    const Real sine(sc.sine);
    v.w = Real(sc.cosine);
    if (!M::NearlyEqual(sine, Real(0.0f))) {
        const Real scale = M::Divide(sine, theta);
        v = {v.x * scale, v.y * scale, v.z * scale, v.w};
    }
    return Store<M>(out, v);
}

// The spherical interpolation from q1 (t = 0) to q2 (t = 1) along the shorter arc, into out. With
// c = q1·q2 (negated, and q2 with it, when negative): when 1 − c > 2^-23, θ = atan2(√(1 − c²), c)
// and the weights are sin((1 − t)θ)/sin θ and sin(tθ)/sin θ; closer than that, 1 − t and t. Every
// intermediate is in the family's number type (double for the x87 routines).
template <class M>
Quaternion* SlerpQuaternions(Quaternion* out, const Quaternion* q1, const Quaternion* q2, float t)
{
    using namespace quaternion_detail;
    using Real = typename M::Real;
    const Wide<M> a = Widen<M>(*q1), b = Widen<M>(*q2);
    const Real time(t), one(1.0f);
    Real c = Dot<M>(a, b);
    const bool opposite = c < Real(0.0f);
    if (opposite) c = -c;
    Real w1 = one - time, w2 = time;
    if (one - c > Real(0x1p-23f)) {
        const Real theta = M::Atan2(M::Sqrt(one - c * c), c);
        const Real sine = Sine<M>(theta);
        w1 = M::Divide(Sine<M>(w1 * theta), sine);
        w2 = M::Divide(Sine<M>(time * theta), sine);
    }
    if (opposite) w2 = -w2;
    return Store<M>(out, {w1 * a.x + w2 * b.x, w1 * a.y + w2 * b.y, w1 * a.z + w2 * b.z, w1 * a.w + w2 * b.w});
}

// The spherical counterpart of p1 + f(p2 − p1) + g(p3 − p1), into out: q1 when f + g is NearlyEqual
// to 0; else Slerp(Slerp(q1, q2, f + g), Slerp(q1, q3, f + g), g/(f + g)).
template <class M>
Quaternion* BarycentricQuaternion(Quaternion* out, const Quaternion* q1, const Quaternion* q2, const Quaternion* q3,
                                  float f, float g)
{
    using Real = typename M::Real;
    const Real sum = Real(f) + Real(g);
    if (M::NearlyEqual(sum, Real(0.0f))) {
        *out = *q1;
        return out;
    }
    Quaternion towardQ2, towardQ3;
    Siblings<M>::SlerpQuaternions(&towardQ2, q1, q2, ToFloat(sum));
    Siblings<M>::SlerpQuaternions(&towardQ3, q1, q3, ToFloat(sum));
    return Siblings<M>::SlerpQuaternions(out, &towardQ2, &towardQ3, ToFloat(M::Divide(Real(g), sum)));
}

// Spherical quadrangle interpolation from q1 (t = 0) to c (t = 1) with inner control points a and
// b: Slerp(Slerp(q1, c, t), Slerp(a, b, t), 2t(1 − t)), into out.
template <class M>
Quaternion* SquadQuaternions(Quaternion* out, const Quaternion* q1, const Quaternion* a, const Quaternion* b,
                             const Quaternion* c, float t)
{
    using Real = typename M::Real;
    const Real time(t);
    Quaternion outer, inner;
    Siblings<M>::SlerpQuaternions(&outer, q1, c, t);
    Siblings<M>::SlerpQuaternions(&inner, a, b, t);
    return Siblings<M>::SlerpQuaternions(out, &outer, &inner, ToFloat(Real(2.0f) * time * (Real(1.0f) - time)));
}

namespace quaternion_detail {

// Shoemake's inner control point of q between its neighbours on a squad curve:
// q·exp(−¼(log(q⁻¹·next) + log(q⁻¹·previous))). With it the curve through the neighbours has a
// continuous tangent at q.
template <class M>
Quaternion InnerControlPoint(const Quaternion& previous, const Quaternion& q, const Quaternion& next)
{
    using Real = typename M::Real;
    Quaternion inverse, toNext, toPrevious;
    Siblings<M>::InvertQuaternion(&inverse, &q);
    Siblings<M>::MultiplyQuaternions(&toNext, &next, &inverse);  // q⁻¹·next
    Siblings<M>::MultiplyQuaternions(&toPrevious, &previous, &inverse);
    Siblings<M>::QuaternionLogarithm(&toNext, &toNext);
    Siblings<M>::QuaternionLogarithm(&toPrevious, &toPrevious);
    const Wide<M> n = Widen<M>(toNext), p = Widen<M>(toPrevious);
    const Real quarter(-0.25f);
    Quaternion tangent;
    Store<M>(&tangent, {quarter * (n.x + p.x), quarter * (n.y + p.y), quarter * (n.z + p.z), Real(0.0f)});
    Siblings<M>::QuaternionExponential(&tangent, &tangent);
    Quaternion point;
    Siblings<M>::MultiplyQuaternions(&point, &tangent, &q);  // q·exp(…)
    return point;
}

}  // namespace quaternion_detail

// The control points of the squad segment from q1 to q2 within the sequence q0, q1, q2, q3, for
// SquadQuaternions(out, q1, a, b, c, t). First each of q0, q2, q3 is negated when it lies in the
// other hemisphere from its predecessor (q0 from q1, q2 from q1, q3 from the possibly negated q2),
// giving q0', q2', q3'. Then, Hamilton products throughout:
//   a = q1·exp(−¼(log(q1⁻¹·q2') + log(q1⁻¹·q0')))
//   b = q2'·exp(−¼(log(q2'⁻¹·q3') + log(q2'⁻¹·q1)))
//   c = q2'
// Writes a, b and c, which may be any of the inputs; returns a.
template <class M>
Quaternion* SetupSquadControlPoints(Quaternion* a, Quaternion* b, Quaternion* c, const Quaternion* q0,
                                    const Quaternion* q1, const Quaternion* q2, const Quaternion* q3)
{
    using namespace quaternion_detail;
    const Quaternion p1 = *q1;
    const Quaternion p0 = NearNeighbour<M>(*q0, p1);
    const Quaternion p2 = NearNeighbour<M>(*q2, p1);
    const Quaternion p3 = NearNeighbour<M>(*q3, p2);
    const Quaternion inner1 = InnerControlPoint<M>(p0, p1, p2);
    const Quaternion inner2 = InnerControlPoint<M>(p1, p2, p3);
    *a = inner1;
    *b = inner2;
    *c = p2;
    return a;
}

// The rotation axis (x, y, z) as it stands, not normalised, into *axis, and the angle 2·acos w in
// radians into *angle; either pointer may be null.
template <class M>
void AxisAngleFromQuaternion(const Quaternion* q, Vector3* axis, float* angle)
{
    using Real = typename M::Real;
    const Quaternion v = *q;
    if (axis != nullptr) *axis = {v.x, v.y, v.z};
    if (angle != nullptr) *angle = ToFloat(Real(2.0f) * M::Acos(Real(v.w)));
}

// The rotation by `angle` radians about `axis` into out: (n·sin(angle/2), cos(angle/2)), n the axis
// normalised through the family's NormalizeVector3 (so with its edge rules: a zero axis gives the
// pure quaternion (0, 0, 0, cos(angle/2))). Returns out.
template <class M>
Quaternion* QuaternionFromAxisAngle(Quaternion* out, const Vector3* axis, float angle)
{
    using Real = typename M::Real;
    Vector3 n;
    Siblings<M>::NormalizeVector3(&n, axis);
    const SineAndCosine sc = M::SinCos(Real(angle) * Real(0.5f));
    const Real sine(sc.sine);
    *out = {ToFloat(Real(n.x) * sine), ToFloat(Real(n.y) * sine), ToFloat(Real(n.z) * sine), ToFloat(Real(sc.cosine))};
    return out;
}

}  // namespace runtime::geometry
