// The switch reader, the debug-output mute and the new/delete conformance check, with their
// process-wide state. The state is words written with plain aligned stores and no lock; concurrent
// first calls store the same results. Relaxed loads and stores say so to the compiler without
// adding any locked instruction.
#include "runtime/switches.h"

#include "runtime/freestanding.h"
#include "runtime/testing.h"

// The global allocation operators that the conformance check calls, as the C++ library declares
// them; the Linux builds take them from it, the Windows module defines its own.
namespace std {
struct nothrow_t;
extern const nothrow_t nothrow;
}  // namespace std
void* operator new(size_t bytes, const std::nothrow_t&) noexcept;
void operator delete(void* block) noexcept;

namespace runtime {
namespace {

// "DebugSetMute" is exported undecorated and documented without arguments, so the runtime's own
// form removes nothing from the stack, while other forms remove the one argument passed here. The
// pointer's type says neither: CallMuteFunction makes the call.
using MuteFunction = void (*)(DWORD mute);

MuteFunction releaseMuteFunction = nullptr;  // "DebugSetMute" of "d3d9.dll"
MuteFunction debugMuteFunction = nullptr;    // "DebugSetMute" of "d3d9d.dll"
INT doNotMuteState = -1;
UINT newDeleteTestDone = 0;

// The module's export, only when the module is already loaded; the reference taken on it is kept
// for the life of the process so that the function stays valid.
MuteFunction FindMuteFunction(const char* module)
{
    if (GetModuleHandleA(module) == nullptr) return nullptr;
    HMODULE loaded = LoadLibraryA(module);
    if (loaded == nullptr) return nullptr;
    return reinterpret_cast<MuteFunction>(GetProcAddress(loaded, "DebugSetMute"));
}

// Calls `function` with `mute` and puts the stack pointer back from a register, so that the stack
// is right whatever the callee removes. The stack is also aligned to 16 bytes at the call, which
// costs nothing and suits a callee compiled for either 32-bit ABI. Never inlined nor analysed
// across calls, so that no caller keeps a value in a register the callee may change.
#if defined(__clang__)
[[gnu::noinline]]
#else
[[gnu::noipa]]
#endif
void CallMuteFunction(MuteFunction function, DWORD mute)
{
#if defined(__i386__)
    asm volatile(
        "movl %%esp, %%esi\n\t"
        "andl $-16, %%esp\n\t"
        "subl $12, %%esp\n\t"
        "pushl %[mute]\n\t"
        "calll *%[function]\n\t"
        "movl %%esi, %%esp"
        :
        : [function] "r"(function), [mute] "r"(mute)
        : "eax", "ecx", "edx", "esi", "memory", "cc");
#else
    function(mute);
#endif
}

}  // namespace

int QueryDirect3DSwitch(DWORD expectedType, const char* valueName, void* buffer, DWORD bufferSize)
{
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, kDirect3DKey, &key) != ERROR_SUCCESS) return 0;
    DWORD type = 0;
    DWORD size = bufferSize;
    const LONG queried = RegQueryValueExA(key, valueName, nullptr, &type, static_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    return queried == ERROR_SUCCESS && type == expectedType ? 1 : 0;
}

void SetDebugOutputMute(INT mute)
{
    // Looked for again on every call while neither is found; never again once one is.
    if (LoadRelaxed(releaseMuteFunction) == nullptr && LoadRelaxed(debugMuteFunction) == nullptr) {
        StoreRelaxed(releaseMuteFunction, FindMuteFunction("d3d9.dll"));
        StoreRelaxed(debugMuteFunction, FindMuteFunction("d3d9d.dll"));
    }
    if (LoadRelaxed(doNotMuteState) == -1) {
        INT value = -1;
        if (QueryDirect3DSwitch(REG_DWORD, "D3ADDoNotMute", &value, sizeof value) == 0)
            value = 0;
        else if (value != 0)
            value = 1;
        StoreRelaxed(doNotMuteState, value);
    }
    if (LoadRelaxed(doNotMuteState) != 0) return;
    if (MuteFunction release = LoadRelaxed(releaseMuteFunction)) CallMuteFunction(release, static_cast<DWORD>(mute));
    if (MuteFunction debug = LoadRelaxed(debugMuteFunction)) CallMuteFunction(debug, static_cast<DWORD>(mute));
}

void CheckNewDeleteConformance()
{
    if (LoadRelaxed(newDeleteTestDone) != 0) return;
    StoreRelaxed(newDeleteTestDone, 1);  // before the test, so that it runs at most once

    void* first = ::operator new(0, std::nothrow);
    void* second = ::operator new(0, std::nothrow);
    const bool conforms = first != nullptr && second != nullptr && first != second;
    if (first != nullptr) ::operator delete(first);
    if (second != nullptr && second != first) ::operator delete(second);
    ::operator delete(static_cast<void*>(nullptr));

    if (conforms) return;
    OutputDebugStringA("D3AD: (WARN) Overloaded ::new and ::delete operators do not conform to C++ standards:\r\n");
    OutputDebugStringA("D3AD: (WARN) An allocation of zero bytes should return a unique non-null pointer to at\r\n");
    OutputDebugStringA("D3AD: (WARN) least zero bytes. Deletion of a null pointer should quietly do nothing.\r\n");
    OutputDebugStringA("D3AD: (WARN) D3AD relies upon this behavior.\r\n");
}

#if RUNTIME_TEST_HOOKS
namespace testing {

void ResetSwitchState()
{
    StoreRelaxed(releaseMuteFunction, nullptr);
    StoreRelaxed(debugMuteFunction, nullptr);
    StoreRelaxed(doNotMuteState, -1);
    StoreRelaxed(newDeleteTestDone, 0);
}

INT DoNotMuteState() { return LoadRelaxed(doNotMuteState); }

}  // namespace testing
#endif
}  // namespace runtime
