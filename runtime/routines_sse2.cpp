// The SSE2 family (ApplySSE2Routines): the SSE level's routines in most slots, and routines of
// its own in the slots where the two levels differ. Its array transforms are the SSE level's
// algorithm, compiled per function for SSE2 so that the module still loads on any processor.
#include "runtime/half_float.h"
#include "runtime/routine_families.h"
#include "runtime/sse_array_kernel.h"
#include "runtime/sse_arrays.h"

namespace runtime {
namespace sse2 {

#define RUNTIME_SSE2_LEVEL_ROUTINE(name, Out, In)                                                          \
    __attribute__((target("sse2"))) Out* name##Array(Out* out, UINT outStride, const In* in, UINT inStride,      \
                                                     const Matrix* m, UINT count)                                \
    {                                                                                                            \
        return sse_kernel::SseLevelArray<sse_kernel::k##name, Out, In, geometry::name<SseMath>>(out, outStride, in, \
                                                                                              inStride, m, count); \
    }
RUNTIME_VECTOR_ARRAY_TRANSFORMS(RUNTIME_SSE2_LEVEL_ROUTINE)
#undef RUNTIME_SSE2_LEVEL_ROUTINE

}  // namespace sse2

constexpr RoutineSet Sse2Routines = [] {
    RoutineSet set = TemplateSet<SseMath, kSse2Slots.Without(60, 66).Without(69)>();
    constexpr SlotMask kOwnTemplates = kSseOwnSlots.Without(59, 66).Without(69);
    const RoutineSet own = TemplateSet<Sse2Math, kOwnTemplates>();
#define RUNTIME_OWN(slot, name, result, parameters, arguments) \
    if (kOwnTemplates.Has(slot)) set.name = own.name;
    RUNTIME_ROUTINE_SLOTS(RUNTIME_OWN)
#undef RUNTIME_OWN
    set.TransformPlane = set.TransformVector4;  // a plane transforms as a row 4-vector
    sse2::FillArraySlots(set);
    set.HalfToFloatArray = sse2::HalfToFloatArray;
    return set;
}();

}  // namespace runtime
