// The strided array transforms of slots 60-66 and 69 written with SSE instructions, in three
// families: the SSE level's (sse), the SSE2 level's (sse2) and the SSE group that the 3DNow! level
// installs on processors that also have SSE (sse3dnow).
#pragma once

#include "runtime/geometry_types.h"
#include "runtime/routine_sets.h"
#include "runtime/vector_routines.h"

// Every family has the same routines, with the table's signatures: (out, outStride, in, inStride,
// matrix, count), strides in bytes, returning out. Elements, matrix and strides need no alignment;
// output elements must not overlap input elements. Per family:
//   sse, sse2: with more than 12 elements, the first count/4·4 four at a time (point transforms
//     divide by w' through the reciprocal estimate refined by one Newton step, always), the rest
//     one at a time by the single-value SSE routine; with 12 or fewer, all one at a time.
//   sse3dnow: with fewer than 4 elements, one at a time by the single-value 3DNow! routine;
//     otherwise four at a time as above, the last group being the last four elements, so that up
//     to three are transformed twice.
// A plane transforms as a row 4-vector, so TransformPlaneArray is TransformVector4Array itself.
#define RUNTIME_SSE_ARRAY_DECLARATION(name, Out, In) \
    Out* name##Array(Out* out, UINT outStride, const In* in, UINT inStride, const Matrix* m, UINT count);
#define RUNTIME_SSE_ARRAY_SLOT(name, Out, In) set.name##Array = name##Array;
#define RUNTIME_SSE_ARRAY_DECLARATIONS                                                                       \
    RUNTIME_VECTOR_ARRAY_TRANSFORMS(RUNTIME_SSE_ARRAY_DECLARATION)                                           \
    inline constexpr Plane* (*TransformPlaneArray)(Plane*, UINT, const Plane*, UINT, const Matrix*, UINT) = \
        TransformVector4Array;                                                                               \
    /* Fills the array slots of a routine set with the family's array routines. */                          \
    constexpr void FillArraySlots(RoutineSet& set)                                                           \
    {                                                                                                        \
        RUNTIME_VECTOR_ARRAY_TRANSFORMS(RUNTIME_SSE_ARRAY_SLOT)                                              \
        set.TransformPlaneArray = TransformPlaneArray;                                                       \
    }

namespace runtime::sse {
RUNTIME_SSE_ARRAY_DECLARATIONS
}  // namespace runtime::sse

namespace runtime::sse2 {
RUNTIME_SSE_ARRAY_DECLARATIONS
}  // namespace runtime::sse2

namespace runtime::sse3dnow {
RUNTIME_SSE_ARRAY_DECLARATIONS
}  // namespace runtime::sse3dnow

#undef RUNTIME_SSE_ARRAY_DECLARATIONS
#undef RUNTIME_SSE_ARRAY_DECLARATION
#undef RUNTIME_SSE_ARRAY_SLOT
