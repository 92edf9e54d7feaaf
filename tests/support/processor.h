// The processor the tests run on (in the 32-bit build, the one qemu-i386 emulates, which the
// processor matrix of tests/CMakeLists.txt chooses with -cpu): which instruction sets it executes,
// so that a test runs every variant and processor profile that this processor can run and skips
// the others, and the selection the matrix expects of it.
#pragma once

#include <cpuid.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/testing.h"
#include "runtime/math_policy.h"
#include "runtime/routine_sets.h"
#include "runtime/routine_table.h"
#include "runtime/testing.h"

namespace testsupport {

inline constexpr unsigned kCpuidMmx = 1u << 23, kCpuidSse = 1u << 25, kCpuidSse2 = 1u << 26;

// CPUID leaf 1's EDX on this processor, read with the instruction itself (not through the
// platform's profiles, which a test may have pointed at another processor).
inline unsigned ProcessorLeaf1Edx()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return 0;
    return edx;
}

inline bool ProcessorHasMmx() { return (ProcessorLeaf1Edx() & kCpuidMmx) != 0; }
inline bool ProcessorHasSse() { return (ProcessorLeaf1Edx() & kCpuidSse) != 0; }
inline bool ProcessorHasSse2() { return (ProcessorLeaf1Edx() & kCpuidSse2) != 0; }

inline bool ProcessorRuns(runtime::FamilyNeeds needs)
{
    switch (needs) {
    case runtime::FamilyNeeds::Nothing: return true;
    case runtime::FamilyNeeds::Sse: return ProcessorHasSse();
    case runtime::FamilyNeeds::Sse2: return ProcessorHasSse2();
    }
    return false;
}

// What the routines of an arithmetic family need: the SSE ones start from the processor's
// reciprocal estimates; SSE2's are taken to need SSE2, as their routine set does. The 3DNow!
// families are portable code.
template <class M>
inline constexpr runtime::FamilyNeeds kNeedsOf = std::is_same_v<M, runtime::Sse2Math> ? runtime::FamilyNeeds::Sse2
                                                 : M::kFamily == runtime::Family::Sse ? runtime::FamilyNeeds::Sse
                                                                                      : runtime::FamilyNeeds::Nothing;

// The entries of a table of variants whose needs this processor meets.
template <class T>
std::vector<T> RunnableHere(std::initializer_list<std::pair<T, runtime::FamilyNeeds>> entries)
{
    std::vector<T> runnable;
    for (const auto& [entry, needs] : entries)
        if (ProcessorRuns(needs)) runnable.push_back(entry);
    return runnable;
}

// Whether this processor executes what a selection under `profile` installs and calls: its MMX,
// SSE and SSE2 bits must all be this processor's (the 3DNow! routines are portable code).
inline bool ProcessorRunsProfile(const platform::ProcessorProfile& profile)
{
    const unsigned needed = profile.hasCpuid ? profile.leaf1Edx & (kCpuidMmx | kCpuidSse | kCpuidSse2) : 0;
    return (ProcessorLeaf1Edx() & needed) == needed;
}

inline bool ProcessorRunsProfile(std::string_view name)
{
    for (const platform::ProcessorProfile& profile : platform::ProcessorProfiles())
        if (profile.name == name) return ProcessorRunsProfile(profile);
    return false;
}

// The selection the routine table holds now, in the names of RUZERIZ_EXPECTED_LEVEL below: the
// level, and at the 3DNow! level the groups whose routines its slots hold ("" before selection).
inline std::string InstalledSelection()
{
    using namespace runtime;
    switch (CurrentRoutineLevel()) {
    case LevelGeneric: return "generic";
    case LevelSSE: return "sse";
    case LevelSSE2: return "sse2";
    case Level3DNow: break;
    default: return "";
    }
    // Slot 0 is in the 3DNow! group, 16 in the extended one and 60 in the SSE array group; a
    // system that reports 3DNow! while CPUID lacks its bits gets the level alone ("3dnow-level").
    std::string name = runtime::testing::TableRoutine(0) == SetRoutine(ThreeDNowRoutines, 0) ? "3dnow" : "3dnow-level";
    if (runtime::testing::TableRoutine(16) == SetRoutine(ThreeDNowExtRoutines, 16)) name += "+ext";
    if (runtime::testing::TableRoutine(60) == SetRoutine(SseArrayRoutines, 60)) name += "+sse-arrays";
    return name;
}

// ---- What the processor matrix expects ------------------------------------------------------------

// RUZERIZ_EXPECTED_LEVEL names the level the selection must pick on this processor, and for the
// 3DNow! level which of its groups it applies: "generic", "sse", "sse2", or "3dnow" followed by
// any of "+ext" (the extended group) and "+sse-arrays" (the SSE array group), in that order.
// RUZERIZ_EXPECTED_MMX is 1 when IsMmxEnabled must answer 1, else 0.
struct ExpectedSelection {
    std::string name;
    INT level;
    // The sets applied after the default set and the x87 refinements, in order.
    std::vector<const runtime::RoutineSet*> sets;
    DWORD mmx;
};

// False when the variables are absent (outside the matrix), or with `error` set when they name
// nothing known.
inline bool ExpectedSelectionFromEnvironment(ExpectedSelection* expected, std::string* error)
{
    const char* level = std::getenv("RUZERIZ_EXPECTED_LEVEL");
    const char* mmx = std::getenv("RUZERIZ_EXPECTED_MMX");
    if (level == nullptr || *level == '\0') return false;
    using namespace runtime;
    const struct {
        const char* name;
        INT level;
        std::vector<const RoutineSet*> sets;
    } kKnown[] = {
        {"generic", LevelGeneric, {}},
        {"sse", LevelSSE, {&SseRoutines}},
        {"sse2", LevelSSE2, {&Sse2Routines}},
        {"3dnow", Level3DNow, {&ThreeDNowRoutines}},
        {"3dnow+ext", Level3DNow, {&ThreeDNowRoutines, &ThreeDNowExtRoutines}},
        {"3dnow+sse-arrays", Level3DNow, {&ThreeDNowRoutines, &SseArrayRoutines}},
        {"3dnow+ext+sse-arrays", Level3DNow, {&ThreeDNowRoutines, &ThreeDNowExtRoutines, &SseArrayRoutines}},
    };
    for (const auto& known : kKnown) {
        if (std::string_view(level) != known.name) continue;
        if (mmx == nullptr || (std::string_view(mmx) != "0" && std::string_view(mmx) != "1")) {
            *error = "RUZERIZ_EXPECTED_MMX must be 0 or 1 beside RUZERIZ_EXPECTED_LEVEL";
            return false;
        }
        *expected = {known.name, known.level, known.sets, std::string_view(mmx) == "1" ? 1u : 0u};
        return true;
    }
    *error = std::string("RUZERIZ_EXPECTED_LEVEL names no level: ") + level;
    return false;
}

}  // namespace testsupport
