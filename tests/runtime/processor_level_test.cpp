// The selection on the processor that runs the tests, with no profile standing in for it: the level,
// the slot map and the MMX answer follow the rules of the selection applied to this processor's
// CPUID, and under the processor matrix (tests/CMakeLists.txt, which runs the 32-bit tests under
// qemu-i386 -cpu MODEL) they are the ones named for the model.
#include <gtest/gtest.h>

#include <cpuid.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "runtime/routine_sets.h"
#include "runtime/routine_table.h"
#include "runtime/switches.h"
#include "runtime/testing.h"
#include "support/processor.h"

namespace {

using namespace runtime;

class ProcessorLevel : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::ResetPlatform();  // the native profile: this processor's own CPUID
        runtime::testing::ResetSwitchState();
        runtime::testing::ResetRoutineTable();
    }
    void TearDown() override
    {
        runtime::testing::ResetRoutineTable();
        platform::ResetPlatform();
    }

    // Every slot holds the routine of the last of the default set, the x87 refinements and `sets`
    // that writes it.
    static void ExpectSlotMap(const std::vector<const RoutineSet*>& sets)
    {
        std::vector<const RoutineSet*> applied = {&DefaultRoutineSet, &X87Routines};
        applied.insert(applied.end(), sets.begin(), sets.end());
        for (unsigned slot = 0; slot < kRoutineSlots; ++slot) {
            const void* expected = nullptr;
            for (const RoutineSet* set : applied)
                if (SetRoutine(*set, slot) != nullptr) expected = SetRoutine(*set, slot);
            EXPECT_EQ(runtime::testing::TableRoutine(slot), expected) << "slot " << slot;
        }
    }
};

// The rules written out again from the processor's CPUID, without the library's probes: the stand-in
// system reports 3DNow! and SSE as CPUID does, so 3DNow! wins, then SSE2, then SSE.
TEST_F(ProcessorLevel, TheSelectionFollowsTheRulesOnThisProcessor)
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    const unsigned leaf1 = testsupport::ProcessorLeaf1Edx();
    unsigned extended = 0;
    if (__get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) != 0) extended = edx;
    const bool mmx = leaf1 & testsupport::kCpuidMmx, sse = leaf1 & testsupport::kCpuidSse, sse2 = leaf1 & testsupport::kCpuidSse2;
    const bool threeDNow = extended & (1u << 31), threeDNowExt = extended & (1u << 30), mmxExt = extended & (1u << 22);

    INT level = LevelGeneric;
    std::vector<const RoutineSet*> sets;
    if (threeDNow) {
        level = Level3DNow;
        if (mmx) sets.push_back(&ThreeDNowRoutines);
        if (mmx && threeDNowExt && mmxExt) sets.push_back(&ThreeDNowExtRoutines);
        if (sse) sets.push_back(&SseArrayRoutines);
    } else if (sse2) {
        level = LevelSSE2, sets = {&Sse2Routines};
    } else if (sse) {
        level = LevelSSE, sets = {&SseRoutines};
    }
    EXPECT_EQ(SelectRoutines(), level);
    ExpectSlotMap(sets);
    EXPECT_EQ(RoutinesUseSse(), std::any_of(sets.begin(), sets.end(), [](const RoutineSet* set) {
                  return set == &SseArrayRoutines || set == &SseRoutines || set == &Sse2Routines;
              }));
    // The stand-in reports a processor level of 6 or more on every processor that runs the build.
    EXPECT_EQ(IsMmxEnabled(), mmx ? 1u : 0u);
    std::printf("this processor: selection %s, MMX paths %s\n", testsupport::InstalledSelection().c_str(),
                mmx ? "on" : "off");
}

TEST_F(ProcessorLevel, TheSelectionIsTheOneTheMatrixNamesForThisProcessor)
{
    testsupport::ExpectedSelection expected;
    std::string error;
    if (!testsupport::ExpectedSelectionFromEnvironment(&expected, &error)) {
        ASSERT_EQ(error, "");
        GTEST_SKIP() << "outside the processor matrix: RUZERIZ_EXPECTED_LEVEL is not set";
    }
    EXPECT_EQ(SelectRoutines(), expected.level);
    EXPECT_EQ(testsupport::InstalledSelection(), expected.name);
    ExpectSlotMap(expected.sets);
    EXPECT_EQ(IsMmxEnabled(), expected.mmx);
}

// Under the switches the selection takes a lower level on this processor too: 1 keeps the generic
// routines; 2 skips 3DNow! and takes SSE2 or SSE as CPUID and the system report them.
TEST_F(ProcessorLevel, TheSwitchesLowerTheLevelOnThisProcessor)
{
    platform::RegistrySetDword(kDirect3DKey, "DisablePSGP", 1);
    EXPECT_EQ(SelectRoutines(), LevelGeneric);
    ExpectSlotMap({});

    runtime::testing::ResetSwitchState();
    runtime::testing::ResetRoutineTable();
    platform::RegistrySetDword(kDirect3DKey, "DisablePSGP", 2);
    const INT level = testsupport::ProcessorHasSse2() ? LevelSSE2 : testsupport::ProcessorHasSse() ? LevelSSE : LevelGeneric;
    EXPECT_EQ(SelectRoutines(), level);
    ExpectSlotMap(level == LevelSSE2  ? std::vector<const RoutineSet*>{&Sse2Routines}
                  : level == LevelSSE ? std::vector<const RoutineSet*>{&SseRoutines}
                                      : std::vector<const RoutineSet*>{});
}

}  // namespace
