// The generic family: every slot's routine in the x87 unit's extended precision (DefaultRoutineSet,
// which the selection copies into the table first).
#include "runtime/half_float.h"
#include "runtime/routine_families.h"

namespace runtime {

constexpr RoutineSet DefaultRoutineSet = [] {
    RoutineSet set = TemplateSet<ExtendedMath, kAllSlots>();
    set.NormalizeQuaternion = set.NormalizeVector4;  // normalising a 4-vector serves both
    set.FloatToHalfArray = generic::FloatToHalfArray;
    set.HalfToFloatArray = generic::HalfToFloatArray;
    return set;
}();

}  // namespace runtime
