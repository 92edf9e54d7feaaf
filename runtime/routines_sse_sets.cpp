// TEMPORARY: the SSE families' sets until their array kernels land.
#include "runtime/half_float.h"
#include "runtime/routine_families.h"

namespace runtime {

// Builds the SSE-family routine sets at compile time from the math templates. The 3DNow! level's
// SSE set takes ThreeDNowMath over the SSE array slots. The SSE2 set starts from SseMath and
// overwrites the kSseOwnSlots slots with Sse2Math routines.
constexpr RoutineSet SseArrayRoutines = TemplateSet<ThreeDNowMath, kSseArraySlots>();

constexpr RoutineSet SseRoutines = [] {
    RoutineSet set = TemplateSet<SseMath, kSseSlots>();
    // A plane transforms as a row 4-vector, so both plane slots reuse the vector-4 routines.
    set.TransformPlane = set.TransformVector4;
    set.TransformPlaneArray = set.TransformVector4Array;
    set.HalfToFloatArray = sse::HalfToFloatArray;
    return set;
}();

constexpr RoutineSet Sse2Routines = [] {
    RoutineSet set = TemplateSet<SseMath, kSse2Slots>();
    const RoutineSet own = TemplateSet<Sse2Math, kSseOwnSlots>();
#define RUNTIME_OWN(slot, name, result, parameters, arguments) \
    if (kSseOwnSlots.Has(slot)) set.name = own.name;
    // Expands once per routine slot. Only the slots in kSseOwnSlots take the Sse2Math entry; every
    // other slot keeps its SseMath routine.
    RUNTIME_ROUTINE_SLOTS(RUNTIME_OWN)
#undef RUNTIME_OWN
    set.TransformPlane = set.TransformVector4;
    set.TransformPlaneArray = set.TransformVector4Array;
    set.HalfToFloatArray = sse2::HalfToFloatArray;
    return set;
}();

}  // namespace runtime
