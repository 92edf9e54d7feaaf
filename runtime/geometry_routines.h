// Every routine template of the table, by group. Each slot's template is named as its slot and
// takes the family's arithmetic M (math_policy.h).
#pragma once

#include "runtime/matrix_routines.h"
#include "runtime/projection_routines.h"
#include "runtime/quaternion_routines.h"
#include "runtime/vector_routines.h"
#include "runtime/vertex_routines.h"

namespace runtime::geometry {

// The half conversions are not templates; each family file names its own.
template <class M>
WORD* FloatToHalfArray(WORD* out, const float* in, UINT count);
template <class M>
float* HalfToFloatArray(float* out, const WORD* in, UINT count);

template <class M>
struct Siblings {
#define RUNTIME_SIBLING(slot, name, result, parameters, arguments) \
    static result name parameters                                  \
    {                                                              \
        if constexpr (M::kFamily == Family::Generic)               \
            return runtime::name arguments;                        \
        else                                                       \
            return geometry::name<M> arguments;                    \
    }
    RUNTIME_ROUTINE_SLOTS(RUNTIME_SIBLING)
#undef RUNTIME_SIBLING
};

}  // namespace runtime::geometry
