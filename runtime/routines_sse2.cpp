// The array transforms of slots 60-66 and 69 for the SSE2 level: the SSE level's algorithm,
// compiled per function for SSE2 so that the module still loads on any processor.
#include "runtime/sse_array_kernel.h"
#include "runtime/sse_arrays.h"

namespace runtime::sse2 {

#define RUNTIME_SSE2_LEVEL_ROUTINE(name, Out, In, shape)                                                          \
    __attribute__((target("sse2"))) Out* name##Array(Out* out, UINT outStride, const In* in, UINT inStride,      \
                                                     const Matrix* m, UINT count)                                \
    {                                                                                                            \
        return sse_kernel::SseLevelArray<sse_kernel::shape, Out, In, geometry::name<SseMath>>(out, outStride, in, \
                                                                                              inStride, m, count); \
    }
RUNTIME_SSE_ARRAY_ROUTINES(RUNTIME_SSE2_LEVEL_ROUTINE)
#undef RUNTIME_SSE2_LEVEL_ROUTINE

}  // namespace runtime::sse2
