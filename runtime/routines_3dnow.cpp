// The 3DNow! family: the 3DNow! group (slots 0-11 and 13-59) and the extended group (16, 19, 25,
// 39, 40), computed in single precision with the processor's refined reciprocal estimates.
#include "runtime/half_float.h"
#include "runtime/routine_families.h"

namespace runtime {

constexpr RoutineSet ThreeDNowRoutines = [] {
    RoutineSet set = TemplateSet<ThreeDNowMath, k3DNowSlots>();
    set.FloatToHalfArray = threednow::FloatToHalfArray;
    set.HalfToFloatArray = threednow::HalfToFloatArray;
    return set;
}();

constexpr RoutineSet ThreeDNowExtRoutines = TemplateSet<ThreeDNowExtMath, k3DNowExtSlots>();

}  // namespace runtime
