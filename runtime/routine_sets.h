// The registry of routine variants: one set per family, one typed routine per slot, null where a
// family has no routine for the slot. Each filler writes exactly its set's non-null slots; the
// tests and benchmarks find every variant of a slot here. Each set is defined in its family's file
// (routines_generic.cpp, routines_x87.cpp, routines_3dnow.cpp, routines_sse.cpp, routines_sse2.cpp).
#pragma once

#include "runtime/routine_slots.h"

namespace runtime {

struct RoutineSet {
#define RUNTIME_SET_MEMBER(slot, name, result, parameters, arguments) RoutineSignature<slot>::Type name;
    RUNTIME_ROUTINE_SLOTS(RUNTIME_SET_MEMBER)
#undef RUNTIME_SET_MEMBER
};

extern const RoutineSet DefaultRoutineSet;     // every slot: the generic x87 routine
extern const RoutineSet X87Routines;           // ApplyX87Routines: 0-7 and 35
extern const RoutineSet ThreeDNowRoutines;     // Apply3DNowRoutines, 3DNow! group: 0-11, 13-59
extern const RoutineSet ThreeDNowExtRoutines;  // its extended group: 16, 19, 25, 39, 40
extern const RoutineSet SseArrayRoutines;      // its SSE array group: 60-66, 69
extern const RoutineSet Sse2Routines;          // ApplySSE2Routines
extern const RoutineSet SseRoutines;           // ApplySSERoutines: the SSE2 slots and 45

// What a family's routines need of the processor to run here (the 3DNow! ones are portable code).
enum class FamilyNeeds { Nothing, Sse, Sse2 };

struct RoutineFamily {
    const char* name;
    const RoutineSet* routines;
    FamilyNeeds needs;
};

inline constexpr RoutineFamily kRoutineFamilies[] = {
    {"generic", &DefaultRoutineSet, FamilyNeeds::Nothing},
    {"x87", &X87Routines, FamilyNeeds::Nothing},
    {"3DNow!", &ThreeDNowRoutines, FamilyNeeds::Nothing},
    {"extended 3DNow!", &ThreeDNowExtRoutines, FamilyNeeds::Nothing},
    {"SSE arrays at the 3DNow! level", &SseArrayRoutines, FamilyNeeds::Sse},
    {"SSE2", &Sse2Routines, FamilyNeeds::Sse2},
    {"SSE", &SseRoutines, FamilyNeeds::Sse},
};

// The routine a set holds for `slot` as an address, null for none or a slot out of range.
const void* SetRoutine(const RoutineSet& set, unsigned slot);

}  // namespace runtime
