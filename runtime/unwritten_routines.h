// NOT YET WRITTEN: the vector, matrix, quaternion and plane routines of the table (every slot but
// 7, 58 and 59) arrive with their own work. Until then each of those slots holds, at every processor
// level, a stand-in of its own that returns its output unchanged (a null-result routine returns
// nothing, MatrixDeterminant 0, DecomposeMatrix E_NOTIMPL), so that the table, its levels and its
// slot map are complete and can be tested now. This header is the one place they live.
#pragma once

#include "runtime/freestanding.h"
#include "runtime/routine_slots.h"

namespace runtime {

template <unsigned Variant, unsigned Slot, typename Signature = typename RoutineSignature<Slot>::Type>
struct NotYetWritten;

template <unsigned Variant, unsigned Slot, typename Result, typename First, typename... Rest>
struct NotYetWritten<Variant, Slot, Result (*)(First, Rest...)> {
    static Result Routine([[maybe_unused]] First first, Rest...)
    {
        if constexpr (kIsSame<Result, First>)
            return first;
        else if constexpr (kIsSame<Result, HRESULT>)
            return E_NOTIMPL;
        else if constexpr (!kIsSame<Result, void>)
            return Result{};
    }
};

}  // namespace runtime
