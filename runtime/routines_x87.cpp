// The x87 refinements of slots 0-7 and 35, installed at every selection: the generic arithmetic
// (slots 0-6 and 35 give the generic routines' results), with 3-vectors normalised through the
// table-driven reciprocal square root.
#include "runtime/routine_families.h"

namespace runtime {

constexpr RoutineSet X87Routines = [] {
    RoutineSet set = TemplateSet<X87Math, kX87Slots>();
    set.TransformPlane = set.TransformVector4;  // a plane transforms as a row 4-vector
    return set;
}();

}  // namespace runtime
