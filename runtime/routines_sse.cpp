// The array transforms of slots 60-66 and 69 for the SSE level, and the SSE group that the 3DNow!
// level installs; compiled per function for SSE so that the module still loads on any processor.
#include "runtime/sse_array_kernel.h"
#include "runtime/sse_arrays.h"

namespace runtime {

namespace sse {
#define RUNTIME_SSE_LEVEL_ROUTINE(name, Out, In, shape)                                                          \
    __attribute__((target("sse"))) Out* name##Array(Out* out, UINT outStride, const In* in, UINT inStride,      \
                                                    const Matrix* m, UINT count)                                \
    {                                                                                                           \
        return sse_kernel::SseLevelArray<sse_kernel::shape, Out, In, geometry::name<SseMath>>(out, outStride, in, \
                                                                                              inStride, m, count); \
    }
RUNTIME_SSE_ARRAY_ROUTINES(RUNTIME_SSE_LEVEL_ROUTINE)
#undef RUNTIME_SSE_LEVEL_ROUTINE
}  // namespace sse

namespace sse3dnow {
#define RUNTIME_3DNOW_LEVEL_ROUTINE(name, Out, In, shape)                                                         \
    __attribute__((target("sse"))) Out* name##Array(Out* out, UINT outStride, const In* in, UINT inStride,       \
                                                    const Matrix* m, UINT count)                                 \
    {                                                                                                            \
        return sse_kernel::ThreeDNowLevelArray<sse_kernel::shape, Out, In, geometry::name<ThreeDNowMath>>(         \
            out, outStride, in, inStride, m, count);                                                             \
    }
RUNTIME_SSE_ARRAY_ROUTINES(RUNTIME_3DNOW_LEVEL_ROUTINE)
#undef RUNTIME_3DNOW_LEVEL_ROUTINE
}  // namespace sse3dnow

}  // namespace runtime
