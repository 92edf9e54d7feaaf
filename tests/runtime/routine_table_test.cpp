// The routine table: lazy stubs until the first call, the level and the slot map chosen for each
// processor profile under the registry switches, the sets' slot lists, racing first calls, and the
// MMX check with its caching and its switch.
#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <thread>
#include <vector>

#include "platform/testing.h"
#include "runtime/half_float.h"
#include "runtime/normalize.h"
#include "runtime/geometry_routines.h"
#include "runtime/sse_arrays.h"
#include "runtime/routine_sets.h"
#include "runtime/routine_table.h"
#include "runtime/switches.h"
#include "runtime/testing.h"
#include "support/processor.h"

namespace {

using namespace runtime;
using platform::Call;

// Slot lists as ranges, written out here independently of the library's own masks.
std::set<unsigned> Slots(std::initializer_list<std::pair<unsigned, unsigned>> ranges)
{
    // Ranges are inclusive at both ends, so {0, 7} adds the eight slots 0 to 7 and {35, 35} adds
    // slot 35 alone.
    std::set<unsigned> slots;
    for (auto [first, last] : ranges)
        for (unsigned slot = first; slot <= last; ++slot) slots.insert(slot);
    return slots;
}

// Nine slots: 0 to 7, then 35.
const std::set<unsigned> kX87 = Slots({{0, 7}, {35, 35}});
// Fifty-nine slots: everything from 0 to 59 except slot 12.
const std::set<unsigned> k3DNow = Slots({{0, 11}, {13, 59}});
const std::set<unsigned> k3DNowExt = Slots({{16, 16}, {19, 19}, {25, 25}, {39, 39}, {40, 40}});
// Eight slots, the same ones that ARRAY_ROUTINES names: 60 to 66 and 69.
const std::set<unsigned> kSseArray = Slots({{60, 66}, {69, 69}});
const std::set<unsigned> kSse2 = Slots({{0, 11}, {14, 14}, {17, 23}, {25, 26}, {28, 29}, {35, 35}, {48, 55}, {59, 66},
                                        {69, 69}, {71, 71}});
// A subset of kSse2. It holds the slots where the SSE2 set has a routine of its own; in every
// other kSse2 slot, SSE and SSE2 hold the same routine.
const std::set<unsigned> kSseOwn = Slots({{7, 7}, {14, 14}, {17, 17}, {22, 22}, {25, 26}, {28, 29}, {59, 66}, {69, 69}});

// A set counts as writing a slot when SetRoutine gives a non-null routine for it. Every slot from
// 0 to kRoutineSlots - 1 is scanned.
std::set<unsigned> SlotsOf(const RoutineSet& set)
{
    std::set<unsigned> slots;
    for (unsigned slot = 0; slot < kRoutineSlots; ++slot)
        if (SetRoutine(set, slot) != nullptr) slots.insert(slot);
    return slots;
}

class RoutineTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset covers platform state, switch state and the routine table, so each test starts
        // with stubs in every slot and no registry values.
        platform::ResetPlatform();
        runtime::testing::ResetSwitchState();
        runtime::testing::ResetRoutineTable();
    }
    void TearDown() override
    {
        // After resetting, no registry key may still be reported open once the test's selections
        // and probes are done.
        runtime::testing::ResetRoutineTable();
        platform::ResetPlatform();
        EXPECT_EQ(platform::RegistryOpenKeys(), 0u);
    }
};

TEST_F(RoutineTableTest, EachSetWritesExactlyItsSlots)
{
    // The default set is the only one that fills every slot.
    EXPECT_EQ(SlotsOf(DefaultRoutineSet).size(), kRoutineSlots);
    EXPECT_EQ(SlotsOf(X87Routines), kX87);
    EXPECT_EQ(SlotsOf(ThreeDNowRoutines), k3DNow);
    EXPECT_EQ(SlotsOf(ThreeDNowExtRoutines), k3DNowExt);
    EXPECT_EQ(SlotsOf(SseArrayRoutines), kSseArray);
    EXPECT_EQ(SlotsOf(Sse2Routines), kSse2);
    // The SSE set writes the SSE2 slots plus slot 45, which the SSE2 set leaves alone.
    std::set<unsigned> sse = kSse2;
    sse.insert(45);
    EXPECT_EQ(SlotsOf(SseRoutines), sse);

    // The routines that are one and the same.
    EXPECT_EQ(SetRoutine(DefaultRoutineSet, 8), SetRoutine(DefaultRoutineSet, 21));
    // In the default set, slots 2 and 35 differ. In the x87, SSE and SSE2 sets, slot 35 holds the
    // same routine as slot 2.
    EXPECT_NE(SetRoutine(DefaultRoutineSet, 2), SetRoutine(DefaultRoutineSet, 35));
    for (const RoutineSet* set : {&X87Routines, &SseRoutines, &Sse2Routines})
        EXPECT_EQ(SetRoutine(*set, 35), SetRoutine(*set, 2));
    // Slot 69 shares slot 66's routine, just as the plane array transform equals the four-vector
    // one.
    for (const RoutineSet* set : {&SseRoutines, &Sse2Routines}) EXPECT_EQ(SetRoutine(*set, 69), SetRoutine(*set, 66));
    // The routine is shared exactly where the slot is outside kSseOwn. For example, slot 0 is
    // shared, while slot 7 holds a separate SSE2 routine.
    for (unsigned slot : kSse2)
        EXPECT_EQ(SetRoutine(SseRoutines, slot) == SetRoutine(Sse2Routines, slot), kSseOwn.count(slot) == 0) << slot;
    // Every variant is a routine of its own, never the generic one.
    for (const RoutineSet* set : {&X87Routines, &ThreeDNowRoutines, &ThreeDNowExtRoutines, &SseArrayRoutines,
                                  &Sse2Routines, &SseRoutines})
        for (unsigned slot : SlotsOf(*set))
            EXPECT_NE(SetRoutine(*set, slot), SetRoutine(DefaultRoutineSet, slot)) << slot;
    // The extension set replaces the plain 3DNow! routine in each of its five slots, rather than
    // repeating it.
    for (unsigned slot : k3DNowExt) EXPECT_NE(SetRoutine(ThreeDNowExtRoutines, slot), SetRoutine(ThreeDNowRoutines, slot));
}

template <class Routine>
const void* Address(Routine routine)
{
    // The cast turns routines of any signature into plain addresses, so they compare with each
    // other and with SetRoutine's results.
    return reinterpret_cast<const void*>(routine);
}

// The slots whose variants are written, by identity: which variant each set holds, and which each
// processor level's table ends up with. A variant in another variant's place computes other edges.
TEST_F(RoutineTableTest, EachLevelHoldsItsOwnVariantsOfTheWrittenRoutines)
{
    // For each set, the expected identity of slots 7, 58 and 59. A null entry means the set does
    // not write that slot.
    struct SetCase {
        const char* what;
        const RoutineSet* set;
        const void* normalize;    // slot 7; null where the set leaves the slot alone
        const void* floatToHalf;  // slot 58
        const void* halfToFloat;  // slot 59
    } sets[] = {
        {"default", &DefaultRoutineSet, Address(geometry::NormalizeVector3<ExtendedMath>), Address(generic::FloatToHalfArray),
         Address(generic::HalfToFloatArray)},
        {"x87", &X87Routines, Address(geometry::NormalizeVector3<X87Math>), nullptr, nullptr},
        {"3DNow!", &ThreeDNowRoutines, Address(geometry::NormalizeVector3<ThreeDNowMath>), Address(threednow::FloatToHalfArray),
         Address(threednow::HalfToFloatArray)},
        {"3DNow! extensions", &ThreeDNowExtRoutines, nullptr, nullptr, nullptr},
        {"SSE arrays", &SseArrayRoutines, nullptr, nullptr, nullptr},
        {"SSE2", &Sse2Routines, Address(geometry::NormalizeVector3<Sse2Math>), nullptr, Address(sse2::HalfToFloatArray)},
        {"SSE", &SseRoutines, Address(geometry::NormalizeVector3<SseMath>), nullptr, Address(sse::HalfToFloatArray)},
    };
    // Checked first against the sets themselves, then against the tables that selection builds
    // from them.
    for (const SetCase& c : sets) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SetRoutine(*c.set, SlotNormalizeVector3), c.normalize);
        EXPECT_EQ(SetRoutine(*c.set, SlotFloatToHalfArray), c.floatToHalf);
        EXPECT_EQ(SetRoutine(*c.set, SlotHalfToFloatArray), c.halfToFloat);
    }

    // Each table is the default set, then the x87 set over it, then the level's own sets. For
    // "no-cpuid", slot 7 therefore ends as the x87 normalize, and slots 58 and 59 stay generic.
    struct LevelCase {
        const char* profile;
        INT level;
        const void* normalize;
        const void* floatToHalf;
        const void* halfToFloat;
    } levels[] = {
        {"no-cpuid", LevelGeneric, Address(geometry::NormalizeVector3<X87Math>), Address(generic::FloatToHalfArray), Address(generic::HalfToFloatArray)},
        {"athlon", Level3DNow, Address(geometry::NormalizeVector3<ThreeDNowMath>), Address(threednow::FloatToHalfArray), Address(threednow::HalfToFloatArray)},
        {"sse2", LevelSSE2, Address(geometry::NormalizeVector3<Sse2Math>), Address(generic::FloatToHalfArray), Address(sse2::HalfToFloatArray)},
        {"sse", LevelSSE, Address(geometry::NormalizeVector3<SseMath>), Address(generic::FloatToHalfArray), Address(sse::HalfToFloatArray)},
    };
    // For "sse2", slot 58 stays generic because the SSE2 set leaves it null, while slot 59 takes
    // the SSE2 half-to-float routine.
    for (const LevelCase& c : levels) {
        SCOPED_TRACE(c.profile);
        // The table is reset on each pass because a table that has selected once keeps its choice.
        runtime::testing::ResetRoutineTable();
        ASSERT_TRUE(platform::SelectProcessorProfile(c.profile));
        ASSERT_EQ(SelectRoutines(), c.level);
        EXPECT_EQ(runtime::testing::TableRoutine(SlotNormalizeVector3), c.normalize);
        EXPECT_EQ(runtime::testing::TableRoutine(SlotFloatToHalfArray), c.floatToHalf);
        EXPECT_EQ(runtime::testing::TableRoutine(SlotHalfToFloatArray), c.halfToFloat);
    }
}

// Every slot's template instantiated for one family's arithmetic; null for the half conversions.
template <class M>
std::vector<const void*> TemplateRoutines()
{
    // Unwritten entries stay null, which leaves the two half-conversion slots empty.
    std::vector<const void*> routines(kRoutineSlots);
// RUNTIME_ROUTINE_SLOTS expands TEMPLATE_ROUTINE once per slot, giving its number and template
// name. The if constexpr leaves out the two half-conversion slots.
#define TEMPLATE_ROUTINE(slot, name, result, parameters, arguments) \
    if constexpr (slot != SlotFloatToHalfArray && slot != SlotHalfToFloatArray) routines[slot] = reinterpret_cast<const void*>(&geometry::name<M>);
    RUNTIME_ROUTINE_SLOTS(TEMPLATE_ROUTINE)
#undef TEMPLATE_ROUTINE
    return routines;
}

// The SSE array kernels of one family, keyed by slot. They are the same eight slots as kSseArray;
// slot 69 is the plane transform.
#define ARRAY_ROUTINES(family)                                                                                      \
    std::vector<std::pair<unsigned, const void*>>                                                                   \
    {                                                                                                               \
        {60, Address(family::TransformVector2Array)}, {61, Address(family::TransformPoint2Array)},                  \
            {62, Address(family::TransformNormal2Array)}, {63, Address(family::TransformVector3Array)},             \
            {64, Address(family::TransformPoint3Array)}, {65, Address(family::TransformNormal3Array)},              \
            {66, Address(family::TransformVector4Array)}, {69, Address(family::TransformPlaneArray)},               \
    }

// Which variant each set holds in every slot: its family's instantiation of the slot's template,
// but for the shared routines, the half conversions and the SSE array kernels.
TEST_F(RoutineTableTest, EverySetHoldsItsFamilysVariantInEverySlot)
{
    // One table of instantiations per arithmetic family, indexed by slot.
    const auto generic = TemplateRoutines<ExtendedMath>(), x87 = TemplateRoutines<X87Math>(),
               threeDNow = TemplateRoutines<ThreeDNowMath>(), threeDNowExt = TemplateRoutines<ThreeDNowExtMath>(),
               sse = TemplateRoutines<SseMath>(), sse2 = TemplateRoutines<Sse2Math>();
    struct Expected {
        const char* what;
        const RoutineSet* set;
        std::vector<const void*> routines;
    };
    std::vector<Expected> expected;
    // Seven sets are added, so a capacity of eight keeps every push_back from reallocating.
    expected.reserve(8);  // `add` hands out a pointer into the last element
    // Slots outside `slots` stay null, so an unwritten slot is expected to read as null from
    // SetRoutine.
    const auto add = [&](const char* what, const RoutineSet& set, const std::set<unsigned>& slots, const auto& routines) {
        std::vector<const void*> v(kRoutineSlots);
        for (unsigned slot : slots) v[slot] = routines[slot];
        expected.push_back({what, &set, v});
        return &expected.back().routines;
    };
    // Slot 21 shares slot 8's routine, and the half conversions have no template entry, so these
    // three slots are patched by hand.
    auto* e = add("default", DefaultRoutineSet, Slots({{0, kRoutineSlots - 1}}), generic);
    (*e)[21] = generic[8];
    (*e)[58] = Address(generic::FloatToHalfArray);
    (*e)[59] = Address(generic::HalfToFloatArray);
    e = add("x87", X87Routines, kX87, x87);
    (*e)[35] = x87[2];
    e = add("3DNow!", ThreeDNowRoutines, k3DNow, threeDNow);
    (*e)[58] = Address(threednow::FloatToHalfArray);
    (*e)[59] = Address(threednow::HalfToFloatArray);
    add("extended 3DNow!", ThreeDNowExtRoutines, k3DNowExt, threeDNowExt);
    // The SSE array set has no template slots at all, only the sse3dnow family's array kernels.
    e = add("SSE arrays", SseArrayRoutines, {}, sse);
    for (auto [slot, routine] : ARRAY_ROUTINES(sse3dnow)) (*e)[slot] = routine;
    // The SSE set starts from SseMath instantiations, plus slot 45. Slot 58 stays null because
    // kSse2 lacks it.
    std::set<unsigned> sseSlots = kSse2;
    sseSlots.insert(45);
    e = add("SSE", SseRoutines, sseSlots, sse);
    (*e)[35] = sse[2];
    for (auto [slot, routine] : ARRAY_ROUTINES(sse)) (*e)[slot] = routine;
    (*e)[59] = Address(sse::HalfToFloatArray);
    e = add("SSE2", Sse2Routines, kSse2, sse);
    for (unsigned slot : kSseOwn) (*e)[slot] = sse2[slot];
    (*e)[35] = sse[2];
    for (auto [slot, routine] : ARRAY_ROUTINES(sse2)) (*e)[slot] = routine;
    (*e)[59] = Address(sse2::HalfToFloatArray);

    // Every slot is compared, so a null in the expected table also checks that the set leaves that
    // slot alone.
    for (const Expected& x : expected) {
        SCOPED_TRACE(x.what);
        for (unsigned slot = 0; slot < kRoutineSlots; ++slot) EXPECT_EQ(SetRoutine(*x.set, slot), x.routines[slot]) << "slot " << slot;
    }
}

// The first call goes through the stub, at the first of the SSE2, SSE and generic levels whose
// routines this processor runs.
TEST_F(RoutineTableTest, SlotsHoldTheirStubsUntilTheFirstCall)
{
    // Ordered from best to plainest, with slot 59's holder at each level.
    const struct {
        const char* profile;
        INT level;
        const RoutineSet* holder;  // of slot 59
    } kLevels[] = {{"sse2", LevelSSE2, &Sse2Routines}, {"sse", LevelSSE, &SseRoutines}, {"no-cpuid", LevelGeneric, &DefaultRoutineSet}};
    // Walks to the first profile this machine can execute, so the calls below land in routines it
    // can run.
    const auto* chosen = std::begin(kLevels);
    while (!testsupport::ProcessorRunsProfile(chosen->profile)) ++chosen;
    SCOPED_TRACE(chosen->profile);
    // Before any call, every slot holds its stub, no level is chosen and CPUID has not been asked.
    // Selection waits for the first call.
    platform::SelectProcessorProfile(chosen->profile);
    for (unsigned slot = 0; slot < kRoutineSlots; ++slot)
        ASSERT_EQ(runtime::testing::TableRoutine(slot), runtime::testing::StubRoutine(slot)) << slot;
    EXPECT_EQ(CurrentRoutineLevel(), LevelUnselected);
    EXPECT_EQ(platform::CallCount(Call::Cpuid), 0u);

    // 0x3C00 has exponent 15 and mantissa 0, which gives 1.0. 0xC000 has the sign bit and exponent
    // 16, which gives -2.0. 0x7FFF has exponent 31 and every mantissa bit set; it comes out as
    // 2047/1024 × 2^16 = 131008, a finite number.
    const WORD halves[3] = {0x3C00, 0xC000, 0x7FFF};
    float floats[3] = {};
    // The routine returns the output pointer it was given.
    EXPECT_EQ(HalfToFloatArray(floats, halves, 3), floats);  // through the stub
    EXPECT_EQ(floats[0], 1.0f);
    EXPECT_EQ(floats[1], -2.0f);
    EXPECT_EQ(floats[2], 131008.0f);
    // One call through one stub chose the level and replaced every slot's stub, not just slot 59.
    EXPECT_EQ(CurrentRoutineLevel(), chosen->level);
    for (unsigned slot = 0; slot < kRoutineSlots; ++slot)
        EXPECT_NE(runtime::testing::TableRoutine(slot), runtime::testing::StubRoutine(slot)) << slot;

    // Chosen once: later switches and another processor change nothing.
    platform::RegistrySetDword(kDirect3DKey, "DisablePSGP", 1);
    // Switches to a profile whose level differs from the chosen one.
    platform::SelectProcessorProfile(chosen->level == LevelGeneric ? "athlon" : "no-cpuid");
    // With the switch set and another processor profile, a second selection still reports the
    // first level and keeps its routines.
    EXPECT_EQ(SelectRoutines(), chosen->level);
    EXPECT_EQ(runtime::testing::TableRoutine(59), SetRoutine(*chosen->holder, 59));
}

// One selection scenario: a processor profile, registry DWORDs written in order, an optional
// string switch, and the expected level and sets.
struct SelectionCase {
    const char* what;
    const char* profile;
    std::vector<std::pair<const char*, DWORD>> dwords;
    const char* stringSwitch;  // "DisablePSGP" stored as the string "1"
    INT level;
    // The sets applied after the default set and the x87 refinements, in order.
    std::vector<const RoutineSet*> sets;
};

TEST_F(RoutineTableTest, TheLevelAndTheSlotMapFollowTheProcessorAndTheSwitches)
{
    // Worked case: on "athlon", DisablePSGP = 2 skips 3DNow! and lands on SSE. DisablePSGP = 1
    // keeps only the generic and x87 routines. When DisableD3ADPSGP = 0 follows it, selection is
    // full again. A string value and the value 3 act as no switch.
    const SelectionCase cases[] = {
        {"Athlon: 3DNow!, its extensions and the SSE array group", "athlon", {}, nullptr, Level3DNow,
         {&ThreeDNowRoutines, &ThreeDNowExtRoutines, &SseArrayRoutines}},
        {"Athlon without 3DNow!: SSE from the system", "athlon", {{"DisablePSGP", 2}}, nullptr, LevelSSE, {&SseRoutines}},
        {"the second switch replaces the first", "athlon", {{"DisablePSGP", 1}, {"DisableD3ADPSGP", 0}}, nullptr,
         Level3DNow, {&ThreeDNowRoutines, &ThreeDNowExtRoutines, &SseArrayRoutines}},
        {"the second switch alone", "sse2", {{"DisableD3ADPSGP", 1}}, nullptr, LevelGeneric, {}},
        {"a string switch is no switch", "athlon", {}, "DisablePSGP", Level3DNow,
         {&ThreeDNowRoutines, &ThreeDNowExtRoutines, &SseArrayRoutines}},
        {"generic only, with the x87 refinements", "athlon", {{"DisablePSGP", 1}}, nullptr, LevelGeneric, {}},
        {"other switch values select fully", "sse2", {{"DisablePSGP", 3}}, nullptr, LevelSSE2, {&Sse2Routines}},
        {"SSE2 from CPUID", "sse2", {}, nullptr, LevelSSE2, {&Sse2Routines}},
        {"SSE2 with 3DNow! skipped", "sse2", {{"DisablePSGP", 2}}, nullptr, LevelSSE2, {&Sse2Routines}},
        {"SSE from the system", "sse", {}, nullptr, LevelSSE, {&SseRoutines}},
        {"MMX only", "pentium-mmx", {}, nullptr, LevelGeneric, {}},
        {"no CPUID", "no-cpuid", {}, nullptr, LevelGeneric, {}},
        {"3DNow! reported without the CPUID bits", "3dnow-no-mmx-bit", {}, nullptr, Level3DNow, {}},
        {"K6-2: the 3DNow! group alone", "k6-2", {}, nullptr, Level3DNow, {&ThreeDNowRoutines}},
        {"Athlon without SSE: no SSE array group", "athlon-thunderbird", {}, nullptr, Level3DNow,
         {&ThreeDNowRoutines, &ThreeDNowExtRoutines}},
        {"Athlon without SSE, 3DNow! skipped", "athlon-thunderbird", {{"DisablePSGP", 2}}, nullptr, LevelGeneric, {}},
    };
    // The platform is reset for each case, so registry values from the previous case do not carry
    // over.
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ResetPlatform();
        runtime::testing::ResetRoutineTable();
        ASSERT_TRUE(platform::SelectProcessorProfile(c.profile));
        // Written in the listed order, which the "second switch replaces the first" case depends
        // on.
        for (const auto& [name, value] : c.dwords) platform::RegistrySetDword(kDirect3DKey, name, value);
        if (c.stringSwitch != nullptr) platform::RegistrySetString(kDirect3DKey, c.stringSwitch, "1");

        EXPECT_EQ(SelectRoutines(), c.level);
        // The expected map is built in this order: default set, then x87, then the case's sets in
        // the listed order. A later set overwrites an earlier one wherever both write. For
        // example, on "athlon", slot 16 ends with the extension set's routine.
        std::vector<const void*> expected(kRoutineSlots);
        for (unsigned slot = 0; slot < kRoutineSlots; ++slot) expected[slot] = SetRoutine(DefaultRoutineSet, slot);
        std::vector<const RoutineSet*> applied = {&X87Routines};
        applied.insert(applied.end(), c.sets.begin(), c.sets.end());
        for (const RoutineSet* set : applied)
            for (unsigned slot : SlotsOf(*set)) expected[slot] = SetRoutine(*set, slot);
        for (unsigned slot = 0; slot < kRoutineSlots; ++slot)
            EXPECT_EQ(runtime::testing::TableRoutine(slot), expected[slot]) << "slot " << slot;
    }
}

// The system reports 3DNow!, CPUID lacks its bits but has SSE: level 1 with the SSE array group only.
TEST_F(RoutineTableTest, TheSseArrayGroupNeedsNoThreeDNowBits)
{
    // Index 6 is asserted to be "3dnow-no-mmx-bit" before being edited.
    platform::ProcessorProfile profile = platform::ProcessorProfiles()[6];
    ASSERT_EQ(profile.name, "3dnow-no-mmx-bit");
    // Only CPUID leaf 1 EDX bit 25, the SSE bit, is kept. The MMX bit and every other bit are
    // cleared.
    profile.leaf1Edx = 1u << 25;
    platform::SetProcessorProfile(profile);
    // The level is still 3DNow!, but no 3DNow! set is applied. Each slot comes from the SSE array
    // set, else the x87 set, else the default set.
    ASSERT_EQ(SelectRoutines(), Level3DNow);
    for (unsigned slot = 0; slot < kRoutineSlots; ++slot) {
        const RoutineSet& holder = kSseArray.count(slot) ? SseArrayRoutines : kX87.count(slot) ? X87Routines : DefaultRoutineSet;
        EXPECT_EQ(runtime::testing::TableRoutine(slot), SetRoutine(holder, slot)) << slot;
    }
}

// Slot 45 keeps its default routine at the SSE2 level and takes the SSE routine at the SSE level.
TEST_F(RoutineTableTest, InvertQuaternionHasAnSseVariantOnly)
{
    // Slot 45 is written by the SSE set only, so the SSE2 level keeps the default routine there.
    platform::SelectProcessorProfile("sse2");
    ASSERT_EQ(SelectRoutines(), LevelSSE2);
    EXPECT_EQ(runtime::testing::TableRoutine(45), SetRoutine(DefaultRoutineSet, 45));
    runtime::testing::ResetRoutineTable();
    platform::SelectProcessorProfile("sse");
    ASSERT_EQ(SelectRoutines(), LevelSSE);
    EXPECT_EQ(runtime::testing::TableRoutine(45), SetRoutine(SseRoutines, 45));
}

TEST_F(RoutineTableTest, ProbesReadTheProcessor)
{
    // Expected results of the three probes for each profile: the extended feature mask, the SSE
    // probe's value and the MMX answer.
    struct Case {
        const char* profile;
        DWORD extended, sse, mmx;
    } cases[] = {
        {"athlon", FeatureCpuid | FeatureLeaf1 | FeatureExtLeaves | FeatureMmx | FeatureSse | Feature3DNow |
                       Feature3DNowExt | FeatureMmxExt, 4, 1},
        {"sse2", FeatureCpuid | FeatureLeaf1 | FeatureExtLeaves | FeatureMmx | FeatureSse, 12, 1},
        {"pentium-mmx", FeatureCpuid | FeatureLeaf1 | FeatureMmx, 0, 1},
        {"3dnow-no-mmx-bit", FeatureCpuid | FeatureLeaf1 | FeatureExtLeaves, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        ASSERT_TRUE(platform::SelectProcessorProfile(c.profile));
        EXPECT_EQ(ProbeExtendedFeatures(), c.extended);
        EXPECT_EQ(ProbeSseFeatures(), c.sse);
        EXPECT_EQ(CpuReportsMmx(), c.mmx);
    }
    // With no CPUID, both the SSE probe and the MMX check report 0.
    platform::SelectProcessorProfile("no-cpuid");
    EXPECT_EQ(ProbeSseFeatures(), 0u);
    EXPECT_EQ(CpuReportsMmx(), 0u);
}

// Two threads making their first table calls at once both get correct results; the table ends
// as one selection leaves it.
TEST_F(RoutineTableTest, RacingFirstCallsAgree)
{
    // 4096 inputs from -700 upward in steps of 0.37, ending near 815. The expected halves come
    // straight from the generic routine, outside the table.
    std::vector<float> floats(4096);
    for (std::size_t i = 0; i < floats.size(); ++i) floats[i] = static_cast<float>(i) * 0.37f - 700.0f;
    std::vector<WORD> expected(floats.size());
    generic::FloatToHalfArray(expected.data(), floats.data(), static_cast<UINT>(floats.size()));
    // Each round resets the table, so both threads enter through stubs.
    for (int round = 0; round < 50; ++round) {
        runtime::testing::ResetRoutineTable();
        // The two-count latch releases both threads together, so their first calls overlap as
        // closely as the scheduler allows.
        std::latch start(2);
        std::vector<WORD> first(floats.size());
        std::vector<float> back(floats.size());
        auto convert = [&](std::vector<WORD>* out) {
            start.arrive_and_wait();
            FloatToHalfArray(out->data(), floats.data(), static_cast<UINT>(floats.size()));
        };
        // One thread goes through slot 58 and the other through slot 59, so two different stubs
        // race to select.
        std::thread a(convert, &first);
        std::thread b([&] {
            start.arrive_and_wait();
            HalfToFloatArray(back.data(), expected.data(), static_cast<UINT>(expected.size()));
        });
        a.join();
        b.join();
        // Whichever thread selected, both conversions must give the generic routines' results bit
        // for bit.
        ASSERT_EQ(first, expected) << "round " << round;
        for (std::size_t i = 0; i < back.size(); ++i) {
            float single = 0;
            generic::HalfToFloatArray(&single, &expected[i], 1);
            ASSERT_EQ(back[i], single) << "round " << round << ", element " << i;
        }
        // After the race, one level is set and no slot still holds its stub.
        const INT level = CurrentRoutineLevel();
        ASSERT_NE(level, LevelUnselected);
        for (unsigned slot = 0; slot < kRoutineSlots; ++slot)
            ASSERT_NE(runtime::testing::TableRoutine(slot), runtime::testing::StubRoutine(slot)) << slot;
    }
}

// ---- IsMmxEnabled -------------------------------------------------------------------------------

TEST_F(RoutineTableTest, MmxIsDetectedOnceOnIntelLevel5AndAbove)
{
    // With "no-cpuid", detection answers 0 without calling CPUID, and MmxState stays 0.
    platform::SelectProcessorProfile("no-cpuid");  // an Intel-architecture processor of level 4
    EXPECT_EQ(IsMmxEnabled(), 0u);
    EXPECT_EQ(platform::CallCount(Call::Cpuid), 0u) << "level 4 never asks CPUID";
    EXPECT_EQ(runtime::testing::MmxState(), 0);

    // Detection on a processor with MMX executes EMMS.
    if (!testsupport::ProcessorRunsProfile("pentium-mmx")) GTEST_SKIP() << "this processor has no MMX";
    // The MMX answer is reset along with the table, so detection runs again here.
    runtime::testing::ResetRoutineTable();
    platform::SelectProcessorProfile("pentium-mmx");
    EXPECT_EQ(IsMmxEnabled(), 1u);
    // After a switch to a processor without MMX, the cached 1 is still returned and no further
    // CPUID call is made.
    platform::SelectProcessorProfile("no-cpuid");
    const unsigned cpuid = platform::CallCount(Call::Cpuid);
    EXPECT_EQ(IsMmxEnabled(), 1u) << "the answer is cached";
    EXPECT_EQ(platform::CallCount(Call::Cpuid), cpuid);

    runtime::testing::ResetRoutineTable();
    // Index 2 is asserted to be "pentium-mmx". Only its architecture changes, and that alone makes
    // the answer 0.
    platform::ProcessorProfile other = platform::ProcessorProfiles()[2];  // pentium-mmx on another architecture
    ASSERT_EQ(other.name, "pentium-mmx");
    other.architecture = PROCESSOR_ARCHITECTURE_AMD64;
    platform::SetProcessorProfile(other);
    EXPECT_EQ(IsMmxEnabled(), 0u);
}

TEST_F(RoutineTableTest, DisableMmxTurnsThePathsOffForGood)
{
    if (!testsupport::ProcessorRunsProfile("pentium-mmx")) GTEST_SKIP() << "this processor has no MMX";
    platform::SelectProcessorProfile("pentium-mmx");
    // The value must be a non-zero DWORD to switch MMX off. Strings and 0 leave it on.
    platform::RegistrySetString(kDirect3DKey, "DisableMMX", "1");
    EXPECT_EQ(IsMmxEnabled(), 1u) << "a string is no switch";
    platform::RegistrySetDword(kDirect3DKey, "DisableMMX", 0);
    EXPECT_EQ(IsMmxEnabled(), 1u) << "zero is no switch";
    platform::RegistrySetDword(kDirect3DKey, "DisableMMX", 7);
    EXPECT_EQ(IsMmxEnabled(), 0u) << "any non-zero number";
    // Deleting the value does not bring MMX back, because the off state sticks until the table is
    // reset.
    platform::RegistryDeleteValue(kDirect3DKey, "DisableMMX");
    EXPECT_EQ(IsMmxEnabled(), 0u) << "seen once, off for the rest of the process";

    // With the switch present before the first check, the answer is 0 and the CPUID count does not
    // move: the switch is read before any detection.
    runtime::testing::ResetRoutineTable();
    platform::RegistrySetDword(kDirect3DKey, "DisableMMX", 1);
    const unsigned cpuid = platform::CallCount(Call::Cpuid);
    EXPECT_EQ(IsMmxEnabled(), 0u);
    EXPECT_EQ(platform::CallCount(Call::Cpuid), cpuid) << "switched off before any detection";
}

}  // namespace
