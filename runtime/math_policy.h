// The arithmetic of each family of table routines, which the routine templates take as their
// parameter M: the number type the family computes in, its division and reciprocals, its
// transcendental functions and its rule for normalising a vector. The rules themselves are written
// once, in the routine templates; a family changes only what its processor computes differently.
#pragma once

#include "platform/crt.h"
#include "runtime/float_environment.h"
#include "runtime/freestanding.h"
#include "runtime/normalize.h"
#include "runtime/single.h"
#include "runtime/trigonometry.h"

namespace runtime {

enum class Family { Generic, ThreeDNow, Sse };

// How a vector with squared length l (rounded to float) is normalised.
template <class Real>
struct Normalization {
    enum Action { Copy, Zero, Scale } action;
    Real factor;  // for Scale: about 1/√l
};

// The processor's reciprocal estimates. SSE's are RCPSS and RSQRTSS (12 bits, processor-defined);
// 3DNow!'s are modelled as the exact reciprocal cut to 14 bits (PFRCP) and the exact reciprocal
// square root cut to 15 bits (PFRSQRT), their documented accuracy.
float SseReciprocalEstimate(float x);
float SseReciprocalSqrtEstimate(float x);
float ThreeDNowReciprocalEstimate(float x);
float ThreeDNowReciprocalSqrtEstimate(float x);

// x87 generic routines: extended precision (a double's 53 bits on every build), rounded to float
// where a result is stored.
struct ExtendedMath {
    static constexpr Family kFamily = Family::Generic;
    using Real = double;

    static Real Divide(Real a, Real b) { return a / b; }
    static Real Reciprocal(Real x) { return 1 / x; }
    static Real Sqrt(Real x) { return sqrt(x); }
    static SineAndCosine SinCos(Real x) { return runtime::SinCos(x); }
    static Real Acos(Real x) { return ArcCosine(x); }
    static Real Atan2(Real y, Real x) { return ArcTangent2(y, x); }
    // −2^-23 ≤ a − b ≤ 2^-23, formed in extended precision; false for NaN.
    static bool NearlyEqual(Real a, Real b) { return a - b >= -0x1p-23 && a - b <= 0x1p-23; }

    // Copy when l is within 2^-23 of 1; zero at 2^-126 and below, and for NaN; else 1/√l.
    static Normalization<Real> Normalize(Real squaredLength)
    {
        const float l = ToFloat(squaredLength);
        if (NearlyEqual(l, 1)) return {Normalization<Real>::Copy, 1};
        if (!(l > 0x1p-126f)) return {Normalization<Real>::Zero, 0};
        return {Normalization<Real>::Scale, 1 / sqrt(static_cast<double>(l))};
    }
};

// The x87 refinements: the generic arithmetic, with normalisation through the table-driven
// ApproxReciprocalSqrt. Copy when |l − 1| ≤ 1e-5 (compared as the bit patterns of non-negative
// floats against 0x3727C5AC); zero only when l is exactly 0.
struct X87Math : ExtendedMath {
    static Normalization<Real> Normalize(Real squaredLength)
    {
        const float l = ToFloat(squaredLength);
        const double difference = static_cast<double>(l) - 1;  // exact near 1
        const float distance = ToFloat(difference < 0 ? -difference : difference);
        if (BitCast<uint32_t>(distance) <= 0x3727C5ACu) return {Normalization<Real>::Copy, 1};
        if (l == 0) return {Normalization<Real>::Zero, 0};
        return {Normalization<Real>::Scale, ToFloat(ApproxReciprocalSqrt(l))};
    }
};

// What the single-precision families share: every operation rounded to float once; transcendental
// functions are the x87 unit's (here the double routines), rounded to float.
struct SingleMath {
    using Real = Single;

    static Real Sqrt(Real x) { return SquareRoot(x); }
    static SineAndCosine SinCos(Real x) { return runtime::SinCos(x.value); }
    static Real Acos(Real x) { return Single(ArcCosine(x.value)); }
    static Real Atan2(Real y, Real x) { return Single(ArcTangent2(y.value, x.value)); }
    static bool NearlyEqual(Real a, Real b) { return ExtendedMath::NearlyEqual(a.value, b.value); }
};

// 3DNow!: no division instruction; a reciprocal is PFRCP's estimate refined by PFRCPIT1 and
// PFRCPIT2 (one Newton step), a reciprocal square root PFRSQRT's by PFRSQIT1 and PFRCPIT2. The
// 3DNow! unit has no rounding modes: it rounds to nearest.
struct ThreeDNowMath : SingleMath {
    static constexpr Family kFamily = Family::ThreeDNow;

    static Real Reciprocal(Real x)
    {
        const Real estimate = ThreeDNowReciprocalEstimate(x.value);
        return estimate + estimate * (Real(1.0f) - x * estimate);
    }
    static Real ReciprocalSqrt(Real x)
    {
        const Real estimate = ThreeDNowReciprocalSqrtEstimate(x.value);
        const Real step = x * (estimate * estimate);
        return estimate + estimate * (Real(1.0f) - step) * Real(0.5f);
    }
    static Real Divide(Real a, Real b) { return a * Reciprocal(b); }

    // Never a copy; zero at 2^-126 and below (a NaN length propagates).
    static Normalization<Real> Normalize(Real l)
    {
        if (l <= Real(0x1p-126f)) return {Normalization<Real>::Zero, 0.0f};
        return {Normalization<Real>::Scale, ReciprocalSqrt(l)};
    }
};

// The extended 3DNow! routines compute as the others; their type tells their routines apart.
struct ThreeDNowExtMath : ThreeDNowMath {};

// SSE and SSE2: DIVSS and SQRTSS are exact; normalisation, InvertMatrix and the array transforms
// use the estimates refined by one Newton step.
struct SseMath : SingleMath {
    static constexpr Family kFamily = Family::Sse;

    static Real Divide(Real a, Real b) { return a / b; }
    // r' = 2r − x·r²
    static Real ReciprocalEstimateRefined(Real x)
    {
        const Real r = SseReciprocalEstimate(x.value);
        return (r + r) - x * (r * r);
    }
    // r' = ½·r·(3 − l·r²)
    static Real ReciprocalSqrtEstimateRefined(Real l)
    {
        const Real r = SseReciprocalSqrtEstimate(l.value);
        return Real(0.5f) * r * (Real(3.0f) - l * (r * r));
    }

    // Never a copy; zero below 2^-46 (a NaN length propagates).
    static Normalization<Real> Normalize(Real l)
    {
        if (l < Real(0x1p-46f)) return {Normalization<Real>::Zero, 0.0f};
        return {Normalization<Real>::Scale, ReciprocalSqrtEstimateRefined(l)};
    }
};

struct Sse2Math : SseMath {};

}  // namespace runtime

namespace runtime::geometry {

// The table routines that a routine of family M calls (defined in geometry_routines.h): a generic
// routine calls through the dispatch entries, whatever the selection installed; a variant calls its
// own family's routines directly.
template <class M>
struct Siblings;

}  // namespace runtime::geometry
