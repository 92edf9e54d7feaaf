// The registry switch reader and the debug-output mute: their results, their look-up rules and
// their one-time reads.
#include <gtest/gtest.h>

#include "platform/testing.h"
#include "runtime/switches.h"
#include "runtime/testing.h"

namespace {

using platform::ModuleState;
using platform::MuteCall;
using runtime::kDirect3DKey;

// Each test starts from a reset platform fake and a reset switch state, so the one-time reads and
// the cached runtime finds of one test do not leak into the next.
class RuntimeSwitches : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::ResetPlatform();
        runtime::testing::ResetSwitchState();
    }
    // Every registry key that the code under test opened must be closed again. A handle left open
    // on any path, including missing key, missing value, wrong type or too much data, fails the
    // test here.
    void TearDown() override { EXPECT_EQ(platform::RegistryOpenKeys(), 0u) << "every key is closed"; }
};

// The query returns 1 only when the value exists, has the requested type and fits the buffer.
// Every other case returns 0.
TEST_F(RuntimeSwitches, QueryReadsOnlyValuesOfTheExpectedType)
{
    DWORD value = 0xDEAD;
    // ResetPlatform left the registry empty, so the key itself is missing.
    EXPECT_EQ(runtime::QueryDirect3DSwitch(REG_DWORD, "DisablePSGP", &value, 4), 0) << "no key";

    // The key now exists, but it holds only a value of another name.
    platform::RegistrySetDword(kDirect3DKey, "Other", 9);
    EXPECT_EQ(runtime::QueryDirect3DSwitch(REG_DWORD, "DisablePSGP", &value, 4), 0) << "no value";

    platform::RegistrySetDword(kDirect3DKey, "DisablePSGP", 2);
    EXPECT_EQ(runtime::QueryDirect3DSwitch(REG_DWORD, "DisablePSGP", &value, 4), 1);
    EXPECT_EQ(value, 2u);

    // The same name is rewritten as a string. The type differs from REG_DWORD, so the result is 0
    // even though the text is short.
    platform::RegistrySetString(kDirect3DKey, "DisablePSGP", "1");
    EXPECT_EQ(runtime::QueryDirect3DSwitch(REG_DWORD, "DisablePSGP", &value, 4), 0) << "a string";

    // This string fails on type and also needs more than the 4-byte buffer. Either way the result
    // is 0.
    platform::RegistrySetString(kDirect3DKey, "DisablePSGP", "too long for four bytes");
    EXPECT_EQ(runtime::QueryDirect3DSwitch(REG_DWORD, "DisablePSGP", &value, 4), 0) << "more data than the buffer";

    // Clearing the buffer lets the next check show that bytes were copied even though the call
    // reports failure.
    value = 0;
    platform::RegistrySetBinary(kDirect3DKey, "DisablePSGP", {1, 0, 0, 0});
    // The 4 bytes fit, so they are read into the buffer, but the type does not match. Callers must
    // trust the return value, not the buffer.
    EXPECT_EQ(runtime::QueryDirect3DSwitch(REG_DWORD, "DisablePSGP", &value, 4), 0) << "REG_BINARY of 4 bytes";
    EXPECT_EQ(value, 1u) << "the buffer holds the bytes all the same";
    // The same value, asked for with its own type, is accepted.
    EXPECT_EQ(runtime::QueryDirect3DSwitch(REG_BINARY, "DisablePSGP", &value, 4), 1);
}

// One row per pair of module states. calls is the sequence of (module, argument) that the fake
// records, in order.
struct MuteCase {
    const char* what;
    ModuleState release;  // "d3d9.dll"
    ModuleState debug;    // "d3d9d.dll"
    std::vector<MuteCall> calls;
};

TEST_F(RuntimeSwitches, MuteCallsTheLoadedRuntimesOnly)
{
    // Installed means present but not loaded. Rows with no calls, plus the state checks below,
    // show that only already loaded runtimes are used and none is loaded on demand. When both are
    // loaded, each call goes to the release runtime first, then the debug one.
    const MuteCase cases[] = {
        {"no runtime loaded", ModuleState::Absent, ModuleState::Absent, {}},
        {"runtimes installed but not loaded are never loaded", ModuleState::Installed, ModuleState::Installed, {}},
        {"only the debug runtime", ModuleState::Absent, ModuleState::Loaded, {{"d3d9d.dll", 1}, {"d3d9d.dll", 0}}},
        {"both, release first",
         ModuleState::Loaded,
         ModuleState::Loaded,
         {{"d3d9.dll", 1}, {"d3d9d.dll", 1}, {"d3d9.dll", 0}, {"d3d9d.dll", 0}}},
    };
    for (const MuteCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The reset is repeated per case because a successful find is kept between calls.
        platform::ResetPlatform();
        runtime::testing::ResetSwitchState();
        platform::SetModuleState("d3d9.dll", c.release);
        platform::SetModuleState("d3d9d.dll", c.debug);
        runtime::SetDebugOutputMute(1);
        runtime::SetDebugOutputMute(0);
        // Mute then unmute: each call forwards its argument to every runtime found.
        EXPECT_EQ(platform::MuteCalls(), c.calls);
        EXPECT_EQ(platform::GetModuleState("d3d9.dll"), c.release);
        EXPECT_EQ(platform::GetModuleState("d3d9d.dll"), c.debug);
    }
}

TEST_F(RuntimeSwitches, MuteKeepsAReferenceOnTheRuntimeItFound)
{
    platform::SetModuleState("d3d9d.dll", ModuleState::Loaded);
    runtime::SetDebugOutputMute(1);
    runtime::SetDebugOutputMute(0);
    // Loaded counts one reference. The mute adds just one more over its two calls, so the second
    // call reuses the first call's find rather than taking another.
    EXPECT_EQ(platform::ModuleReferences("d3d9d.dll"), 2u) << "one lasting reference, taken once";
}

// The first call found the release runtime. That find is kept, so the debug runtime loaded
// afterwards never receives the unmute.
TEST_F(RuntimeSwitches, ARuntimeLoadedAfterTheFirstFindIsNotPickedUp)
{
    platform::SetModuleState("d3d9.dll", ModuleState::Loaded);
    runtime::SetDebugOutputMute(1);
    platform::SetModuleState("d3d9d.dll", ModuleState::Loaded);
    runtime::SetDebugOutputMute(0);
    const std::vector<MuteCall> expected{{"d3d9.dll", 1}, {"d3d9.dll", 0}};
    EXPECT_EQ(platform::MuteCalls(), expected);
}

// The first call finds nothing and records nothing. Because nothing was kept, the second call
// searches again and reaches the debug runtime.
TEST_F(RuntimeSwitches, TheLookUpIsRepeatedWhileNothingIsFound)
{
    runtime::SetDebugOutputMute(1);
    platform::SetModuleState("d3d9d.dll", ModuleState::Loaded);
    runtime::SetDebugOutputMute(0);
    const std::vector<MuteCall> expected{{"d3d9d.dll", 0}};
    EXPECT_EQ(platform::MuteCalls(), expected);
}

#if defined(__i386__)
// Calls SetDebugOutputMute(mute) as cdecl and answers how far the stack pointer moved across it: 0
// for a callee that leaves the stack as the convention says.
std::intptr_t StackShiftAcrossMute(INT mute)
{
    std::intptr_t shift = 0;
    // ESP is saved in EDI, then aligned to 16 and lowered by 12, so that after the 4-byte push the
    // stack is 16-aligned at the call. ESI holds ESP just before the call, and afterwards EAX =
    // ESP − ESI: 0 if the callee removed nothing, 4 if it removed the argument. Restoring ESP from
    // EDI keeps the test's frame intact whichever happened.
    asm volatile(
        "movl %%esp, %%edi\n\t"
        "andl $-16, %%esp\n\t"
        "subl $12, %%esp\n\t"
        "pushl %[mute]\n\t"
        "movl %%esp, %%esi\n\t"
        "calll *%[function]\n\t"
        "movl %%esp, %%eax\n\t"
        "subl %%esi, %%eax\n\t"
        "movl %%edi, %%esp"
        : "=a"(shift)
        : [function] "r"(&runtime::SetDebugOutputMute), [mute] "r"(mute)
        : "ecx", "edx", "esi", "edi", "memory", "cc");
    return shift;
}
#endif

// The platform's export removes nothing from the stack; another form of it removes the argument.
// Either way the mute returns with the stack as it found it, or the host would crash.
TEST_F(RuntimeSwitches, MuteLeavesTheStackAsItFoundItWhateverTheExportRemoves)
{
    for (const platform::MuteExport form :
         {platform::MuteExport::CallerRemovesArgument, platform::MuteExport::CalleeRemovesArgument}) {
        SCOPED_TRACE(form == platform::MuteExport::CallerRemovesArgument ? "caller removes" : "callee removes");
        platform::ResetPlatform();
        runtime::testing::ResetSwitchState();
        platform::SetMuteExport(form);
        platform::SetModuleState("d3d9.dll", ModuleState::Loaded);
        platform::SetModuleState("d3d9d.dll", ModuleState::Loaded);
#if defined(__i386__)
        // Both calls must return a shift of 0 with either export form installed.
        EXPECT_EQ(StackShiftAcrossMute(1), 0);
        EXPECT_EQ(StackShiftAcrossMute(0), 0);
#else
        runtime::SetDebugOutputMute(1);
        runtime::SetDebugOutputMute(0);
#endif
        // The recorded calls are identical for both forms; only the stack handling differs.
        const std::vector<MuteCall> expected{{"d3d9.dll", 1}, {"d3d9d.dll", 1}, {"d3d9.dll", 0}, {"d3d9d.dll", 0}};
        EXPECT_EQ(platform::MuteCalls(), expected);
    }
}

TEST_F(RuntimeSwitches, DoNotMuteIsReadOnceAtTheFirstCall)
{
    // store writes the switch before the first call. state is what DoNotMuteState must then read.
    // mutes says whether the single loaded runtime receives a call.
    const struct {
        const char* what;
        void (*store)();
        INT state;
        bool mutes;
    } cases[] = {
        {"absent", [] {}, 0, true},
        {"5 as a number", [] { platform::RegistrySetDword(kDirect3DKey, "D3ADDoNotMute", 5); }, 1, false},
        {"0 as a number", [] { platform::RegistrySetDword(kDirect3DKey, "D3ADDoNotMute", 0); }, 0, true},
        {"1 as a string", [] { platform::RegistrySetString(kDirect3DKey, "D3ADDoNotMute", "1"); }, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ResetPlatform();
        runtime::testing::ResetSwitchState();
        platform::SetModuleState("d3d9.dll", ModuleState::Loaded);
        c.store();
        runtime::SetDebugOutputMute(1);
        EXPECT_EQ(runtime::testing::DoNotMuteState(), c.state);
        // With one runtime loaded, a mute that goes ahead records exactly one call.
        EXPECT_EQ(platform::MuteCalls().size(), c.mutes ? 1u : 0u);
    }
    // Changing the switch after the first call changes nothing.
    platform::ResetPlatform();
    runtime::testing::ResetSwitchState();
    platform::SetModuleState("d3d9.dll", ModuleState::Loaded);
    // The value 5 read at the first call suppresses both calls. Rewriting it to 0 before the
    // second call is never seen, because the switch is not read again.
    platform::RegistrySetDword(kDirect3DKey, "D3ADDoNotMute", 5);
    runtime::SetDebugOutputMute(1);
    platform::RegistrySetDword(kDirect3DKey, "D3ADDoNotMute", 0);
    runtime::SetDebugOutputMute(0);
    EXPECT_TRUE(platform::MuteCalls().empty());
}

}  // namespace
