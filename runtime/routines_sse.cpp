// The SSE family: the SSE level's set (ApplySSERoutines) and the SSE array group that the 3DNow!
// level installs. The array transforms are compiled per function for SSE so that the module still
// loads on any processor; the other routines are the templates in single precision.
#include "runtime/half_float.h"
#include "runtime/routine_families.h"
#include "runtime/sse_array_kernel.h"
#include "runtime/sse_arrays.h"

namespace runtime {

namespace sse {
#define RUNTIME_SSE_LEVEL_ROUTINE(name, Out, In)                                                          \
    __attribute__((target("sse"))) Out* name##Array(Out* out, UINT outStride, const In* in, UINT inStride,      \
                                                    const Matrix* m, UINT count)                                \
    {                                                                                                           \
        return sse_kernel::SseLevelArray<sse_kernel::k##name, Out, In, geometry::name<SseMath>>(out, outStride, in, \
                                                                                              inStride, m, count); \
    }
RUNTIME_VECTOR_ARRAY_TRANSFORMS(RUNTIME_SSE_LEVEL_ROUTINE)
#undef RUNTIME_SSE_LEVEL_ROUTINE
}  // namespace sse

namespace sse3dnow {
#define RUNTIME_3DNOW_LEVEL_ROUTINE(name, Out, In)                                                         \
    __attribute__((target("sse"))) Out* name##Array(Out* out, UINT outStride, const In* in, UINT inStride,       \
                                                    const Matrix* m, UINT count)                                 \
    {                                                                                                            \
        return sse_kernel::ThreeDNowLevelArray<sse_kernel::k##name, Out, In, geometry::name<ThreeDNowMath>>(         \
            out, outStride, in, inStride, m, count);                                                             \
    }
RUNTIME_VECTOR_ARRAY_TRANSFORMS(RUNTIME_3DNOW_LEVEL_ROUTINE)
#undef RUNTIME_3DNOW_LEVEL_ROUTINE
}  // namespace sse3dnow

constexpr RoutineSet SseArrayRoutines = [] {
    RoutineSet set{};
    sse3dnow::FillArraySlots(set);
    return set;
}();

constexpr RoutineSet SseRoutines = [] {
    RoutineSet set = TemplateSet<SseMath, kSseSlots.Without(60, 66).Without(69)>();
    set.TransformPlane = set.TransformVector4;  // a plane transforms as a row 4-vector
    sse::FillArraySlots(set);
    set.HalfToFloatArray = sse::HalfToFloatArray;
    return set;
}();

}  // namespace runtime
