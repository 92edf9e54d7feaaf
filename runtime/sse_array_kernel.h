// The four-wide body of the SSE array transforms and the two ways of walking an array with it,
// shared by routines_sse.cpp and routines_sse2.cpp. Everything here is inlined into a routine that
// carries an SSE or SSE2 target, so no SSE instruction reaches code that generic paths run.
#pragma once

#include <immintrin.h>

#include "runtime/freestanding.h"
#include "runtime/geometry_types.h"
#include "runtime/math_policy.h"
#include "runtime/vector_routines.h"

#define RUNTIME_SSE_INLINE __attribute__((target("sse"), always_inline)) inline

namespace runtime::sse_kernel {

// What one array routine reads, forms and writes, as its single-value template does.
struct Shape {
    int in;       // components read per element
    int rows;     // matrix rows used; a row the input lacks is multiplied by 0 (row 2) or 1 (row 3)
    int columns;  // result components formed
    int out;      // components written
    bool point;   // the written components divided by w', the fourth column
};

// Each array routine's shape, by the name of its single-value routine (RUNTIME_VECTOR_ARRAY_TRANSFORMS).
inline constexpr Shape kTransformVector2{2, 4, 4, 4, false};  // (x, y, 0, 1) × M
inline constexpr Shape kTransformPoint2{2, 4, 4, 2, true};
inline constexpr Shape kTransformNormal2{2, 2, 2, 2, false};
inline constexpr Shape kTransformVector3{3, 4, 4, 4, false};  // (x, y, z, 1) × M
inline constexpr Shape kTransformPoint3{3, 4, 4, 3, true};
inline constexpr Shape kTransformNormal3{3, 3, 3, 3, false};
inline constexpr Shape kTransformVector4{4, 4, 4, 4, false};

template <class Out, class In>
using SingleTransform = Out* (*)(Out*, const In*, const Matrix*);

// m[r][c] in all four lanes. For a row the input lacks, the product of its pad and m[r][c], formed
// once here exactly as the single-value routine forms it for every element.
struct ExpandedMatrix {
    __m128 m[4][4];
};

template <Shape S>
RUNTIME_SSE_INLINE void Expand(ExpandedMatrix& expanded, const Matrix& matrix)
{
    for (int r = 0; r < S.rows; ++r) {
        for (int c = 0; c < S.columns; ++c) {
            const __m128 element = _mm_set1_ps(matrix.m[r][c]);
            expanded.m[r][c] = r < S.in ? element : _mm_mul_ps(element, _mm_set1_ps(r == 3 ? 1.0f : 0.0f));
        }
    }
}

// Lanes (a[i0], a[i1], b[i2], b[i3]).
template <int i0, int i1, int i2, int i3>
RUNTIME_SSE_INLINE __m128 Shuffle(__m128 a, __m128 b)
{
    return _mm_shuffle_ps(a, b, _MM_SHUFFLE(i3, i2, i1, i0));
}

// Byte-addressed loads and stores: elements may sit at any address, and the builtin copies keep
// the sanitizer's alignment checks out of the way of a deliberately unaligned float.
RUNTIME_SSE_INLINE __m128 LoadFour(const BYTE* p) { return _mm_loadu_ps(reinterpret_cast<const float*>(p)); }
RUNTIME_SSE_INLINE __m128 LoadTwoPairs(const BYTE* low, const BYTE* high)
{
    const __m128 pair = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(low));
    return _mm_loadh_pi(pair, reinterpret_cast<const __m64*>(high));
}
RUNTIME_SSE_INLINE float LoadOne(const BYTE* p) { return LoadUnaligned<float>(p); }
RUNTIME_SSE_INLINE void StoreFour(BYTE* p, __m128 v) { _mm_storeu_ps(reinterpret_cast<float*>(p), v); }
RUNTIME_SSE_INLINE void StoreTwoPairs(BYTE* low, BYTE* high, __m128 v)
{
    _mm_storel_pi(reinterpret_cast<__m64*>(low), v);
    _mm_storeh_pi(reinterpret_cast<__m64*>(high), v);
}
RUNTIME_SSE_INLINE void StoreOne(BYTE* p, __m128 v) { StoreUnaligned(p, _mm_cvtss_f32(v)); }

// Four elements at `from`, `stride` bytes apart, as lanes: v[k] holds component k of each. A
// packed array (stride = element size) is read in whole 16-byte loads.
template <int In, bool Packed>
RUNTIME_SSE_INLINE void Gather(__m128 (&v)[4], const BYTE* from, size_t stride)
{
    const BYTE *p0 = from, *p1 = p0 + stride, *p2 = p1 + stride, *p3 = p2 + stride;
    if constexpr (In == 4) {
        __m128 r0 = LoadFour(p0), r1 = LoadFour(p1), r2 = LoadFour(p2), r3 = LoadFour(p3);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        v[0] = r0, v[1] = r1, v[2] = r2, v[3] = r3;
    } else if constexpr (In == 3 && Packed) {
        // x0 y0 z0 x1 | y1 z1 x2 y2 | z2 x3 y3 z3
        const __m128 a = LoadFour(from), b = LoadFour(from + 16), c = LoadFour(from + 32);
        const __m128 xy23 = Shuffle<2, 3, 1, 2>(b, c), yz01 = Shuffle<1, 2, 0, 1>(a, b);
        v[0] = Shuffle<0, 3, 0, 2>(a, xy23);
        v[1] = Shuffle<0, 2, 1, 3>(yz01, xy23);
        v[2] = Shuffle<1, 3, 0, 3>(yz01, c);
    } else {
        const __m128 xy01 = Packed ? LoadFour(from) : LoadTwoPairs(p0, p1);
        const __m128 xy23 = Packed ? LoadFour(from + 16) : LoadTwoPairs(p2, p3);
        v[0] = Shuffle<0, 2, 0, 2>(xy01, xy23);
        v[1] = Shuffle<1, 3, 1, 3>(xy01, xy23);
        if constexpr (In == 3) v[2] = _mm_setr_ps(LoadOne(p0 + 8), LoadOne(p1 + 8), LoadOne(p2 + 8), LoadOne(p3 + 8));
    }
}

// The first Out lanes of v back to four elements at `to`, `stride` bytes apart; nothing else of
// the output is written.
template <int Out, bool Packed>
RUNTIME_SSE_INLINE void Scatter(BYTE* to, size_t stride, const __m128 (&v)[4])
{
    BYTE *p0 = to, *p1 = p0 + stride, *p2 = p1 + stride, *p3 = p2 + stride;
    if constexpr (Out == 4) {
        __m128 r0 = v[0], r1 = v[1], r2 = v[2], r3 = v[3];
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        StoreFour(p0, r0), StoreFour(p1, r1), StoreFour(p2, r2), StoreFour(p3, r3);
    } else if constexpr (Out == 3 && Packed) {
        const __m128 xy02 = Shuffle<0, 2, 0, 2>(v[0], v[1]);  // x0 x2 y0 y2
        const __m128 yz13 = Shuffle<1, 3, 1, 3>(v[1], v[2]);  // y1 y3 z1 z3
        const __m128 zx = Shuffle<0, 2, 1, 3>(v[2], v[0]);    // z0 z2 x1 x3
        StoreFour(to, Shuffle<0, 2, 0, 2>(xy02, zx));
        StoreFour(to + 16, Shuffle<0, 2, 1, 3>(yz13, xy02));
        StoreFour(to + 32, Shuffle<1, 3, 1, 3>(zx, yz13));
    } else {
        const __m128 xy01 = _mm_unpacklo_ps(v[0], v[1]), xy23 = _mm_unpackhi_ps(v[0], v[1]);
        if constexpr (Packed) {
            StoreFour(to, xy01);
            StoreFour(to + 16, xy23);
        } else {
            StoreTwoPairs(p0, p1, xy01);
            StoreTwoPairs(p2, p3, xy23);
        }
        if constexpr (Out == 3) {
            const __m128 z = v[2];
            StoreOne(p0 + 8, z);
            StoreOne(p1 + 8, Shuffle<1, 1, 1, 1>(z, z));
            StoreOne(p2 + 8, _mm_movehl_ps(z, z));
            StoreOne(p3 + 8, Shuffle<3, 3, 3, 3>(z, z));
        }
    }
}

// Each lane forms its element's result in the single-value routine's order,
// ((x·m0c + y·m1c) + z·m2c) + w·m3c, so that it gets the same bits. A point's 1/w' is the
// reciprocal estimate with one Newton step, r' = (r + r) − w'·(r·r), whatever w' is.
template <Shape S>
RUNTIME_SSE_INLINE void TransformFour(__m128 (&result)[4], const __m128 (&v)[4], const ExpandedMatrix& e)
{
    for (int c = 0; c < S.columns; ++c) {
        __m128 sum = _mm_mul_ps(v[0], e.m[0][c]);
        for (int r = 1; r < S.rows; ++r) sum = _mm_add_ps(sum, r < S.in ? _mm_mul_ps(v[r], e.m[r][c]) : e.m[r][c]);
        result[c] = sum;
    }
    if constexpr (S.point) {
        const __m128 w = result[3], r = _mm_rcp_ps(w);
        const __m128 refined = _mm_sub_ps(_mm_add_ps(r, r), _mm_mul_ps(w, _mm_mul_ps(r, r)));
        for (int c = 0; c < S.out; ++c) result[c] = _mm_mul_ps(result[c], refined);
    }
}

template <Shape S, bool Packed>
RUNTIME_SSE_INLINE void TransformGroup(BYTE* to, size_t outStride, const BYTE* from, size_t inStride,
                                       const ExpandedMatrix& e)
{
    __m128 v[4] = {}, result[4] = {};
    Gather<S.in, Packed>(v, from, inStride);
    TransformFour<S>(result, v, e);
    Scatter<S.out, Packed>(to, outStride, result);
}

// Whether both arrays are packed, when that changes how a group is read or written.
template <Shape S>
RUNTIME_SSE_INLINE bool IsPacked(UINT outStride, UINT inStride)
{
    return (S.in < 4 || S.out < 4) && inStride == S.in * sizeof(float) && outStride == S.out * sizeof(float);
}

// Elements in order, one at a time, by the single-value routine.
template <class Out, class In, SingleTransform<Out, In> Transform>
inline void OneAtATime(BYTE* to, UINT outStride, const BYTE* from, UINT inStride, const Matrix& matrix, UINT count)
{
    geometry::EachElement<Out, In, Transform>(reinterpret_cast<Out*>(to), outStride, reinterpret_cast<const In*>(from),
                                              inStride, &matrix, count);
}

// The groups of four starting at element 0, 4, …, `groups` of them.
template <Shape S, bool Packed>
RUNTIME_SSE_INLINE void Groups(BYTE* to, UINT outStride, const BYTE* from, UINT inStride, const ExpandedMatrix& e,
                               UINT groups)
{
    const size_t outStep = size_t{outStride} * 4, inStep = size_t{inStride} * 4;
    for (UINT g = 0; g < groups; ++g, to += outStep, from += inStep)
        TransformGroup<S, Packed>(to, outStride, from, inStride, e);
}

// The SSE and SSE2 levels: above 12 elements, whole groups of four from the start, then the rest
// (at most three) one at a time; up to 12, all one at a time.
template <Shape S, class Out, class In, SingleTransform<Out, In> Single>
RUNTIME_SSE_INLINE Out* SseLevelArray(Out* out, UINT outStride, const In* in, UINT inStride, const Matrix* m,
                                      UINT count)
{
    // The matrix may be unaligned, and is read once.
    Matrix matrix;
    __builtin_memcpy(&matrix, m, sizeof matrix);
    BYTE* to = reinterpret_cast<BYTE*>(out);
    const BYTE* from = reinterpret_cast<const BYTE*>(in);
    const UINT groups = count > 12 ? count / 4 : 0;
    if (groups != 0) {
        ExpandedMatrix e;
        Expand<S>(e, matrix);
        if (IsPacked<S>(outStride, inStride))
            Groups<S, true>(to, outStride, from, inStride, e, groups);
        else
            Groups<S, false>(to, outStride, from, inStride, e, groups);
        to += size_t{outStride} * groups * 4;
        from += size_t{inStride} * groups * 4;
    }
    OneAtATime<Out, In, Single>(to, outStride, from, inStride, matrix, count - groups * 4);
    return out;
}

// Groups of four from the start; when count is not a multiple of four, the last group is the last
// four elements, which transforms up to three of them a second time.
template <Shape S, bool Packed>
RUNTIME_SSE_INLINE void OverlappingGroups(BYTE* to, UINT outStride, const BYTE* from, UINT inStride,
                                          const ExpandedMatrix& e, UINT count)
{
    for (UINT first = 0;; first = Min(first + 4, count - 4)) {
        TransformGroup<S, Packed>(to + size_t{outStride} * first, outStride, from + size_t{inStride} * first, inStride,
                                  e);
        if (first + 4 == count) break;
    }
}

// The SSE group of the 3DNow! level: below four elements, one at a time by the 3DNow! single-value
// routine; otherwise only groups of four.
template <Shape S, class Out, class In, SingleTransform<Out, In> Single>
RUNTIME_SSE_INLINE Out* ThreeDNowLevelArray(Out* out, UINT outStride, const In* in, UINT inStride, const Matrix* m,
                                            UINT count)
{
    Matrix matrix;
    __builtin_memcpy(&matrix, m, sizeof matrix);
    BYTE* to = reinterpret_cast<BYTE*>(out);
    const BYTE* from = reinterpret_cast<const BYTE*>(in);
    if (count < 4) {
        OneAtATime<Out, In, Single>(to, outStride, from, inStride, matrix, count);
        return out;
    }
    ExpandedMatrix e;
    Expand<S>(e, matrix);
    if (IsPacked<S>(outStride, inStride))
        OverlappingGroups<S, true>(to, outStride, from, inStride, e, count);
    else
        OverlappingGroups<S, false>(to, outStride, from, inStride, e, count);
    return out;
}

}  // namespace runtime::sse_kernel
