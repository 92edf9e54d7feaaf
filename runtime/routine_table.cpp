// The routine table: its lazy stubs, the dispatch entries, the selection under the registry
// switches that applies the families' sets (routine_sets.h), and the processor probes. Process-wide words are written with plain aligned stores and no lock; concurrent first
// calls reach the same state. Relaxed loads and stores say so to the compiler without a locked
// instruction.
#include "runtime/routine_table.h"

#include "platform/cpu.h"
#include "runtime/float_environment.h"
#include "runtime/freestanding.h"
#include "runtime/routine_sets.h"
#include "runtime/switches.h"
#include "runtime/testing.h"

namespace runtime {
namespace {

// ---- The table ----------------------------------------------------------------------------------

struct RoutineTable {
#define RUNTIME_TABLE_MEMBER(slot, name, result, parameters, arguments) RoutineSignature<slot>::Type name;
    RUNTIME_ROUTINE_SLOTS(RUNTIME_TABLE_MEMBER)
#undef RUNTIME_TABLE_MEMBER
};

template <unsigned Slot>
auto& TableEntry();

// Calls SelectRoutines, then whatever the slot now holds: never its own routine directly.
template <unsigned Slot, typename Signature = typename RoutineSignature<Slot>::Type>
struct LazyStub;
template <unsigned Slot, typename Result, typename... Arguments>
struct LazyStub<Slot, Result (*)(Arguments...)> {
    static Result Routine(Arguments... arguments)
    {
        SelectRoutines();
        return LoadRelaxed(TableEntry<Slot>())(arguments...);
    }
};

constinit RoutineTable routineTable = {
#define RUNTIME_TABLE_STUB(slot, name, result, parameters, arguments) &LazyStub<slot>::Routine,
    RUNTIME_ROUTINE_SLOTS(RUNTIME_TABLE_STUB)
#undef RUNTIME_TABLE_STUB
};

#define RUNTIME_TABLE_ENTRY(slot, name, result, parameters, arguments) \
    template <>                                                        \
    auto& TableEntry<slot>()                                           \
    {                                                                  \
        return routineTable.name;                                      \
    }
RUNTIME_ROUTINE_SLOTS(RUNTIME_TABLE_ENTRY)
#undef RUNTIME_TABLE_ENTRY

INT routineLevel = LevelUnselected;
INT mmxState = -1;
// Set before any set whose routines use SSE instructions is applied; never cleared but by tests.
INT sseInUse = 0;

// Stores every non-null routine of the set in its slot: a straight list of stores.
void ApplyRoutineSet(const RoutineSet& set)
{
#define RUNTIME_APPLY(slot, name, result, parameters, arguments) \
    if (set.name != nullptr) StoreRelaxed(routineTable.name, set.name);
    RUNTIME_ROUTINE_SLOTS(RUNTIME_APPLY)
#undef RUNTIME_APPLY
}

void ApplyX87Routines() { ApplyRoutineSet(X87Routines); }

void Apply3DNowRoutines()
{
    const DWORD features = ProbeExtendedFeatures();
    if ((features & FeatureMmx) && (features & Feature3DNow)) {
        ApplyRoutineSet(ThreeDNowRoutines);
        if ((features & Feature3DNowExt) && (features & FeatureMmxExt)) ApplyRoutineSet(ThreeDNowExtRoutines);
    }
    if (features & FeatureSse) {
        StoreRelaxed(sseInUse, 1);
        ApplyRoutineSet(SseArrayRoutines);
    }
}

void ApplySSE2Routines()
{
    StoreRelaxed(sseInUse, 1);
    ApplyRoutineSet(Sse2Routines);
}

void ApplySSERoutines()
{
    StoreRelaxed(sseInUse, 1);
    ApplyRoutineSet(SseRoutines);
}

// The selection switch: "DisableD3ADPSGP", when present as a REG_DWORD, replaces "DisablePSGP".
DWORD SelectionSwitch()
{
    DWORD value = 0;
    if (QueryDirect3DSwitch(REG_DWORD, "DisablePSGP", &value, sizeof value) == 0) value = 0;
    DWORD replacement = 0;
    if (QueryDirect3DSwitch(REG_DWORD, "DisableD3ADPSGP", &replacement, sizeof replacement) != 0) value = replacement;
    return value;
}

constexpr DWORD kMmxBit = 1u << 23;

}  // namespace

const void* SetRoutine(const RoutineSet& set, unsigned slot)
{
    switch (slot) {
#define RUNTIME_SET_CASE(slot, name, result, parameters, arguments) \
    case slot:                                                      \
        return reinterpret_cast<const void*>(set.name);
        RUNTIME_ROUTINE_SLOTS(RUNTIME_SET_CASE)
#undef RUNTIME_SET_CASE
    }
    return nullptr;
}

// ---- Dispatch entries ---------------------------------------------------------------------------

// Every routine runs in the library's own floating-point state, whatever its caller's.
#define RUNTIME_DISPATCH(slot, name, result, parameters, arguments) \
    result name parameters                                          \
    {                                                               \
        FloatEnvironmentGuard guard;                                \
        return LoadRelaxed(routineTable.name) arguments;            \
    }
RUNTIME_ROUTINE_SLOTS(RUNTIME_DISPATCH)
#undef RUNTIME_DISPATCH

// ---- Selection ----------------------------------------------------------------------------------

INT SelectRoutines()
{
    CheckNewDeleteConformance();
    const INT level = LoadRelaxed(routineLevel);
    if (level != LevelUnselected) return level;
    // The level is set before the table is filled: a stub reached meanwhile on another thread finds
    // it set, returns at once and re-dispatches through a slot that holds a complete routine.
    StoreRelaxed(routineLevel, LevelGeneric);
#define RUNTIME_COPY_DEFAULT(slot, name, result, parameters, arguments) \
    StoreRelaxed(routineTable.name, DefaultRoutineSet.name);
    RUNTIME_ROUTINE_SLOTS(RUNTIME_COPY_DEFAULT)
#undef RUNTIME_COPY_DEFAULT
    ApplyX87Routines();

    const DWORD disable = SelectionSwitch();
    if (disable == 1) return LevelGeneric;
    if (disable != 2 && IsProcessorFeaturePresent(PF_3DNOW_INSTRUCTIONS_AVAILABLE)) {
        Apply3DNowRoutines();
        StoreRelaxed(routineLevel, Level3DNow);
        return Level3DNow;
    }
    // SSE2 is taken from CPUID alone, without asking the operating system.
    if (ProbeSseFeatures() & 8) {
        ApplySSE2Routines();
        StoreRelaxed(routineLevel, LevelSSE2);
        return LevelSSE2;
    }
    if (IsProcessorFeaturePresent(PF_XMMI_INSTRUCTIONS_AVAILABLE)) {
        ApplySSERoutines();
        StoreRelaxed(routineLevel, LevelSSE);
        return LevelSSE;
    }
    return LevelGeneric;
}

INT CurrentRoutineLevel() { return LoadRelaxed(routineLevel); }

bool RoutinesUseSse() { return LoadRelaxed(sseInUse) != 0; }

DWORD ProbeExtendedFeatures()
{
    DWORD features = FeatureCpuid;
    DWORD r[4] = {};  // eax, ebx, ecx, edx
    QueryCpuid(0, r);
    if (r[0] == 0) return features;
    features |= FeatureLeaf1;
    QueryCpuid(1, r);
    if (r[3] & (1u << 23)) features |= FeatureMmx;
    if (r[3] & (1u << 25)) features |= FeatureSse;
    QueryCpuid(0x80000000, r);
    if (r[0] <= 0x80000000) return features;
    features |= FeatureExtLeaves;
    QueryCpuid(0x80000001, r);
    if (r[3] & (1u << 31)) features |= Feature3DNow;
    if (r[3] & (1u << 30)) features |= Feature3DNowExt;
    if (r[3] & (1u << 22)) features |= FeatureMmxExt;
    return features;
}

DWORD ProbeSseFeatures()
{
    DWORD r[4] = {};
    // A processor without CPUID faults on it; the query reports that as a failure.
    if (QueryCpuid(0, r) != TRUE || r[0] == 0) return 0;
    QueryCpuid(1, r);
    return ((r[3] >> 25) & 1 ? 4 : 0) | ((r[3] >> 26) & 1 ? 8 : 0);
}

DWORD CpuReportsMmx()
{
    DWORD r[4] = {};
    if (QueryCpuid(0, r) != TRUE || r[0] == 0) return 0;
    QueryCpuid(1, r);
    return (r[3] & kMmxBit) ? 1 : 0;
}

DWORD IsMmxEnabled()
{
    // Read directly, on every call: any non-zero number turns the paths off for good.
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, kDirect3DKey, &key) == ERROR_SUCCESS) {
        DWORD value = 0, type = 0, size = sizeof value;
        const LONG queried = RegQueryValueExA(key, "DisableMMX", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
        RegCloseKey(key);
        if (queried == ERROR_SUCCESS && type == REG_DWORD && value != 0) {
            StoreRelaxed(mmxState, 0);
            return 0;
        }
    }
    if (LoadRelaxed(mmxState) < 0) {
        // The answer is stored once, when it is known: a 0 stored first would be what a second
        // thread's first call returns while this one still detects.
        INT detected = 0;
        SYSTEM_INFO info{};
        GetSystemInfo(&info);
        if (info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_INTEL && info.wProcessorLevel >= 5 &&
            CpuReportsMmx() == 1) {
            __asm__ volatile("emms");
            detected = 1;
        }
        StoreRelaxed(mmxState, detected);
    }
    return static_cast<DWORD>(LoadRelaxed(mmxState));
}

// ---- Test-only entries ----------------------------------------------------------------------------

#if RUNTIME_TEST_HOOKS
namespace testing {

void ResetRoutineTable()
{
#define RUNTIME_RESET_STUB(slot, name, result, parameters, arguments) \
    StoreRelaxed(routineTable.name, &LazyStub<slot>::Routine);
    RUNTIME_ROUTINE_SLOTS(RUNTIME_RESET_STUB)
#undef RUNTIME_RESET_STUB
    StoreRelaxed(routineLevel, LevelUnselected);
    StoreRelaxed(mmxState, -1);
    StoreRelaxed(sseInUse, 0);
}

const void* TableRoutine(unsigned slot)
{
    switch (slot) {
#define RUNTIME_TABLE_CASE(slot, name, result, parameters, arguments) \
    case slot:                                                        \
        return reinterpret_cast<const void*>(LoadRelaxed(routineTable.name));
        RUNTIME_ROUTINE_SLOTS(RUNTIME_TABLE_CASE)
#undef RUNTIME_TABLE_CASE
    }
    return nullptr;
}

const void* StubRoutine(unsigned slot)
{
    switch (slot) {
#define RUNTIME_STUB_CASE(slot, name, result, parameters, arguments) \
    case slot:                                                       \
        return reinterpret_cast<const void*>(&LazyStub<slot>::Routine);
        RUNTIME_ROUTINE_SLOTS(RUNTIME_STUB_CASE)
#undef RUNTIME_STUB_CASE
    }
    return nullptr;
}

INT MmxState() { return LoadRelaxed(mmxState); }

}  // namespace testing
#endif
}  // namespace runtime
