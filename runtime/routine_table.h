// The process-wide routine table: 74 slots, each holding the routine chosen for this processor,
// filled once, lazily, at the first call of any table routine (the dispatch entries of
// routine_slots.h). Also the processor probes and the MMX check of the pixel conversion.
#pragma once

#include "runtime/routine_slots.h"

namespace runtime {

// The outcome of the selection. Not in order of capability: SSE2 is 2, SSE is 3.
enum RoutineLevel : INT {
    LevelUnselected = 0xFFFF,
    LevelGeneric = 0,
    Level3DNow = 1,
    LevelSSE2 = 2,
    LevelSSE = 3,
};

// ProbeExtendedFeatures's flags.
enum FeatureFlag : DWORD {
    FeatureCpuid = 0x001,
    FeatureLeaf1 = 0x002,
    FeatureExtLeaves = 0x004,
    FeatureMmx = 0x020,
    FeatureSse = 0x040,
    Feature3DNow = 0x080,
    Feature3DNowExt = 0x100,
    FeatureMmxExt = 0x200,
};

// Fills the table once per process (after the new/delete check, which runs first on every call)
// and returns the level in force. Registry switches "DisablePSGP" and "DisableD3ADPSGP": 1 keeps the
// generic routines, 2 skips 3DNow!.
INT SelectRoutines();
INT CurrentRoutineLevel();
// True once the table holds a routine that uses SSE instructions: the SSE and SSE2 levels, and the
// 3DNow! level's SSE array group.
bool RoutinesUseSse();

// CPUID's standard and extended leaves as FeatureFlag bits. Only called once the system has
// reported 3DNow!, so it does not guard CPUID.
DWORD ProbeExtendedFeatures();
// 4 for SSE and 8 for SSE2, or-ed; 0 when neither or when the processor has no CPUID.
DWORD ProbeSseFeatures();
// 1 when CPUID leaf 1 reports MMX.
DWORD CpuReportsMmx();
// 1 when the MMX conversion paths may be used: an Intel-architecture processor of level 5 or more
// that reports MMX, and no non-zero "DisableMMX" seen. The registry is read on every call;
// detection runs once.
DWORD IsMmxEnabled();

}  // namespace runtime
