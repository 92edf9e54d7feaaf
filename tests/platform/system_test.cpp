// The stand-in's system services answer as the real platform does where the product depends on
// it: registry results, modules, dialogs, processor profiles,
// allocation faults and the records the system fills at the 32-bit host's offsets.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

#include "platform/cpu.h"
#include "platform/memory.h"
#include "platform/testing.h"

namespace {

using platform::Call;

// Each test starts from a fresh platform, and TearDown fails the test if any registry handle it
// opened is still open, so every successful RegOpenKeyA needs a matching RegCloseKey before the
// test ends.
class Platform : public ::testing::Test {
protected:
    void SetUp() override { platform::ResetPlatform(); }
    void TearDown() override { EXPECT_EQ(platform::RegistryOpenKeys(), 0u); }
};

// ---- Registry ----------------------------------------------------------------------------------

constexpr char kKey[] = "Software\\Vuvedevur\\Direct3D";

TEST_F(Platform, RegistryResults)
{
    HKEY key = nullptr;
    // The key does not exist until a value is set under it, so opening it fails with
    // ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, kKey, &key), static_cast<LONG>(ERROR_FILE_NOT_FOUND));

    platform::RegistrySetDword(kKey, "DisablePSGP", 2);
    platform::RegistrySetString(kKey, "Name", "text");
    platform::RegistrySetBinary(kKey, "Blob", {1, 2, 3, 4});
    // Key paths match regardless of case: this spelling differs from kKey only in case and still
    // opens the key the setters created.
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\vuvedevur\\direct3d", &key), ERROR_SUCCESS);

    DWORD type = 0, value = 0, size = 4;
    // Value names also match regardless of case.
    EXPECT_EQ(RegQueryValueExA(key, "disablepsgp", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(value, 2u);

    size = 4;
    EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
              static_cast<LONG>(ERROR_FILE_NOT_FOUND));

    // "text" needs 5 bytes with its terminator, so a 4-byte buffer gets ERROR_MORE_DATA, while the
    // type and the required size (5) are still reported.
    size = 4;
    EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
              static_cast<LONG>(ERROR_MORE_DATA));
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 5u);

    size = 4;
    // The four blob bytes 1, 2, 3, 4 exactly fill the 4-byte buffer, and read as a little-endian
    // DWORD they give 0x04030201.
    EXPECT_EQ(RegQueryValueExA(key, "Blob", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(value, 0x04030201u);

    // A value deleted through the platform helper disappears even for a handle that was opened
    // before the deletion.
    platform::RegistryDeleteValue(kKey, "DisablePSGP");
    size = 4;
    EXPECT_EQ(RegQueryValueExA(key, "DisablePSGP", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
              static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(platform::RegistryOpenKeys(), 1u);
    // Closing succeeds once; closing the same handle a second time returns ERROR_INVALID_HANDLE.
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), static_cast<LONG>(ERROR_INVALID_HANDLE));

    HKEY parent = nullptr;
    // The parent key can be opened although no value was set on it directly; it is closed straight
    // away so that TearDown finds no open keys.
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Vuvedevur", &parent), ERROR_SUCCESS);
    RegCloseKey(parent);
}

// ---- Modules and diagnostics -----------------------------------------------------------------

TEST_F(Platform, ModulesAreFoundOnlyWhenLoaded)
{
    // After a reset d3d9.dll is absent, and LoadLibraryA does not make an absent module appear.
    EXPECT_EQ(GetModuleHandleA("d3d9.dll"), nullptr);
    EXPECT_EQ(LoadLibraryA("d3d9.dll"), nullptr) << "absent modules cannot be loaded";

    platform::SetModuleState("d3d9d.dll", platform::ModuleState::Loaded);
    platform::SetModuleState("d3d9.dll", platform::ModuleState::Installed);
    EXPECT_EQ(GetModuleHandleA("d3d9.dll"), nullptr) << "installed is not loaded";
    // Module names match regardless of case.
    HMODULE debug = GetModuleHandleA("D3D9D.DLL");
    ASSERT_NE(debug, nullptr);
    // LoadLibraryA on a module already marked loaded returns the same handle, and the reference
    // count then reads 2.
    EXPECT_EQ(LoadLibraryA("d3d9d.dll"), debug);
    EXPECT_EQ(platform::ModuleReferences("d3d9d.dll"), 2u);

    using Mute = void(WINAPI*)(DWORD);
    auto mute = reinterpret_cast<Mute>(GetProcAddress(debug, "DebugSetMute"));
    ASSERT_NE(mute, nullptr);
    EXPECT_EQ(GetProcAddress(debug, "Other"), nullptr);
    mute(1);
    mute(0);
    // Each call through DebugSetMute is recorded with the module's name and its argument, in call
    // order.
    const std::vector<platform::MuteCall> expected{{"d3d9d.dll", 1}, {"d3d9d.dll", 0}};
    EXPECT_EQ(platform::MuteCalls(), expected);

    // The false argument loads d3d9.dll without the DebugSetMute export, as the next line checks.
    platform::SetModuleState("d3d9.dll", platform::ModuleState::Loaded, false);
    EXPECT_EQ(GetProcAddress(GetModuleHandleA("d3d9.dll"), "DebugSetMute"), nullptr);
    // A null name gives the program's own module.
    EXPECT_NE(GetModuleHandleA(nullptr), nullptr);
}

// A host's every frame mutes the runtime twice; the record keeps the first calls and counts them all.
TEST_F(Platform, TheMuteRecordKeepsTheFirstCallsAndCountsThemAll)
{
    // The record stops at the first 64 calls (arguments 0 to 63), while the counter reaches 1000;
    // ResetPlatform clears both.
    platform::SetModuleState("d3d9.dll", platform::ModuleState::Loaded);
    using Mute = void(WINAPI*)(DWORD);
    auto mute = reinterpret_cast<Mute>(GetProcAddress(GetModuleHandleA("d3d9.dll"), "DebugSetMute"));
    ASSERT_NE(mute, nullptr);
    for (DWORD i = 0; i < 1000; ++i) mute(i);
    const std::vector<platform::MuteCall> kept = platform::MuteCalls();
    ASSERT_EQ(kept.size(), 64u);
    for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i], (platform::MuteCall{"d3d9.dll", static_cast<DWORD>(i)}));
    EXPECT_EQ(platform::MuteCallCount(), 1000u);
    platform::ResetPlatform();
    EXPECT_TRUE(platform::MuteCalls().empty());
    EXPECT_EQ(platform::MuteCallCount(), 0u);
}

// The native layer is loaded in every process, and hands out the delete-pending mark by name; a
// test can take it away to see a module do without.
TEST_F(Platform, NtdllIsLoadedWithItsFileRoutine)
{
    // ntdll.dll is loaded after every reset, with a single reference, and of the names asked for
    // here it resolves only NtSetInformationFile.
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    ASSERT_NE(ntdll, nullptr);
    EXPECT_NE(GetProcAddress(ntdll, "NtSetInformationFile"), nullptr);
    EXPECT_EQ(GetProcAddress(ntdll, "DebugSetMute"), nullptr);
    EXPECT_EQ(GetProcAddress(ntdll, "NtSetInformationThread"), nullptr);
    // Each failed GetProcAddress sets the last error to ERROR_PROC_NOT_FOUND.
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    // d3d9.dll is not loaded in this test, so the handle is null and no routine is found through
    // it.
    EXPECT_EQ(GetProcAddress(GetModuleHandleA("d3d9.dll"), "NtSetInformationFile"), nullptr);

    // Marking the module absent makes both the lookup and the load fail, including a load by the
    // bare name without its extension.
    platform::SetModuleState("ntdll.dll", platform::ModuleState::Absent);
    EXPECT_EQ(GetModuleHandleA("ntdll.dll"), nullptr);
    EXPECT_EQ(LoadLibraryA("ntdll"), nullptr);
    platform::ResetPlatform();
    // After the reset the same handle value comes back.
    EXPECT_EQ(GetModuleHandleA("NTDLL.DLL"), ntdll);
    EXPECT_EQ(platform::ModuleReferences("ntdll.dll"), 1u);
}

TEST_F(Platform, TheProcessIdIsThisProcesssOwn)
{
    // The process id is the one POSIX getpid reports.
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
}

TEST_F(Platform, DebugOutputGoesToTheSink)
{
    std::vector<std::string> lines;
    // The sink receives each string as given, line endings included; a null string produces no
    // call at all.
    platform::SetDebugSink([&](std::string_view text) { lines.emplace_back(text); });
    OutputDebugStringA("one\r\n");
    OutputDebugStringA(nullptr);
    OutputDebugStringA("two\r\n");
    EXPECT_EQ(lines, (std::vector<std::string>{"one\r\n", "two\r\n"}));
}

// ---- User interface ----------------------------------------------------------------------------

TEST_F(Platform, DialogsAreAnsweredAndRecorded)
{
    // With no responder MessageBoxA answers IDOK; once a responder is installed, its return value
    // is what the call returns. Both calls are recorded.
    EXPECT_EQ(MessageBoxA(nullptr, "text", "title", MB_ICONERROR), IDOK);
    platform::SetMessageBoxResponder([](const platform::MessageBoxCall&) { return 2; });
    EXPECT_EQ(MessageBoxA(reinterpret_cast<HWND>(7), "again", nullptr, 0), 2);
    const auto boxes = platform::MessageBoxCalls();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "text");
    EXPECT_EQ(boxes[0].caption, "title");
    EXPECT_EQ(boxes[0].style, MB_ICONERROR);
    EXPECT_EQ(boxes[1].owner, reinterpret_cast<HWND>(7));

    char file[16] = {};
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.lpstrFilter = "Bitmap Files\0*.bmp\0";
    dialog.lpstrFile = file;
    dialog.nMaxFile = sizeof file;
    dialog.lpstrTitle = "Save As...";
    // Without a responder the dialog counts as cancelled and returns FALSE, but it is still
    // recorded, which is why two records exist below.
    EXPECT_EQ(GetSaveFileNameA(&dialog), FALSE) << "cancelled without a responder";
    platform::SetSaveDialogResponder([](OPENFILENAMEA& d) {
        std::strcpy(d.lpstrFile, "/tmp/x.bmp");
        return TRUE;
    });
    EXPECT_EQ(GetSaveFileNameA(&dialog), TRUE);
    EXPECT_STREQ(file, "/tmp/x.bmp");
    const auto dialogs = platform::SaveDialogCalls();
    ASSERT_EQ(dialogs.size(), 2u);
    // The double-null-terminated filter is split into its separate strings, and the file buffer is
    // captured before the responder writes into it.
    EXPECT_EQ(dialogs[1].filter, (std::vector<std::string>{"Bitmap Files", "*.bmp"}));
    EXPECT_EQ(dialogs[1].title, "Save As...");
    EXPECT_EQ(dialogs[1].fileBufferOnEntry, std::vector<char>(16, 0));

    // A record whose lStructSize is not the expected size is refused before any responder runs or
    // any record is made.
    dialog.lStructSize = 70;
    EXPECT_EQ(GetSaveFileNameA(&dialog), FALSE);
    EXPECT_EQ(platform::SaveDialogCalls().size(), 2u) << "a record of the wrong size never reaches the user";

    char copy[8];
    // lstrcpyA returns its destination pointer.
    EXPECT_EQ(lstrcpyA(copy, "abc"), copy);
    EXPECT_STREQ(copy, "abc");
}

TEST_F(Platform, LoadBitmapWithoutAResourceFails)
{
    // This test program has no resource section.
    EXPECT_EQ(LoadBitmapA(GetModuleHandleA(nullptr), MakeIntResourceA(100)), nullptr);
    // A null module fails as well, and no bitmap object is left alive afterwards.
    EXPECT_EQ(LoadBitmapA(nullptr, MakeIntResourceA(100)), nullptr);
    EXPECT_EQ(platform::LiveBitmaps(), 0u);
}

// ---- Processor ---------------------------------------------------------------------------------

TEST_F(Platform, ProcessorProfilesAnswerCpuidAndTheSystem)
{
    // The athlon profile sets extended leaf EDX bits 31 and 30 (so the value shifted right by 30
    // is 3) and bit 22, and reports 3DNow! and SSE as present but not SSE2.
    ASSERT_TRUE(platform::SelectProcessorProfile("athlon"));
    DWORD r[4];
    ASSERT_EQ(QueryCpuid(0x80000001, r), TRUE);
    EXPECT_EQ(r[3] >> 30, 3u) << "3DNow! and extended 3DNow!";
    EXPECT_TRUE(r[3] & (1u << 22));
    EXPECT_TRUE(IsProcessorFeaturePresent(PF_3DNOW_INSTRUCTIONS_AVAILABLE));
    EXPECT_TRUE(IsProcessorFeaturePresent(PF_XMMI_INSTRUCTIONS_AVAILABLE));
    EXPECT_FALSE(IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE));

    // The no-cpuid profile makes QueryCpuid fail, while GetSystemInfo still reports an Intel
    // architecture at processor level 4.
    ASSERT_TRUE(platform::SelectProcessorProfile("no-cpuid"));
    EXPECT_EQ(QueryCpuid(0, r), FALSE);
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_INTEL);
    EXPECT_EQ(info.wProcessorLevel, 4);

    ASSERT_TRUE(platform::SelectProcessorProfile("sse2"));
    ASSERT_EQ(QueryCpuid(1, r), TRUE);
    // Under sse2, leaf 1 EDX has bits 25 and 26 both set, and the extended leaves exist but
    // 0x80000001 reports an EDX of zero.
    EXPECT_EQ(r[3] >> 25 & 3, 3u);
    ASSERT_EQ(QueryCpuid(0x80000000, r), TRUE);
    EXPECT_GT(r[0], 0x80000000u);
    ASSERT_EQ(QueryCpuid(0x80000001, r), TRUE);
    EXPECT_EQ(r[3], 0u);

    // The native profile answers from this processor, whose highest basic leaf is at least 1; an
    // unknown profile name returns false.
    ASSERT_TRUE(platform::SelectProcessorProfile("native"));
    ASSERT_EQ(QueryCpuid(0, r), TRUE);
    EXPECT_GE(r[0], 1u);
    EXPECT_FALSE(platform::SelectProcessorProfile("no such processor"));
}

// ---- Allocation ------------------------------------------------------------------------------

TEST_F(Platform, AllocationFailsOnDemandAndOnExhaustion)
{
    // Only the second allocation is made to fail: the first succeeds, the second returns null, and
    // the third succeeds even with a size of zero.
    platform::FailAt(Call::Allocate, 2);
    void* first = AllocateMemory(16);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(AllocateMemory(16), nullptr);
    void* third = AllocateMemory(0);
    EXPECT_NE(third, nullptr);
    // A request near SIZE_MAX fails by exhaustion, with no injected fault involved.
    EXPECT_EQ(AllocateMemory(~std::size_t{0} - 4096), nullptr);
    FreeMemory(first);
    FreeMemory(third);
    // FreeMemory accepts null.
    FreeMemory(nullptr);
}

// ---- Records the system fills, at the host's byte offsets -----------------------------------------

#if defined(__i386__)
std::uint32_t Word(const BYTE* bytes, std::size_t offset, unsigned width)
{
    std::uint32_t value = 0;
    // Assembles width bytes little-endian starting at offset; for example, bytes 05 00 at offset
    // 32 with width 2 give 5.
    for (unsigned i = 0; i < width; ++i) value |= std::uint32_t{bytes[offset + i]} << (8 * i);
    return value;
}

// Written into raw bytes and read back at fixed offsets, so that a record declared with a field out
// of place shows, and guard bytes after the record show a write past its end.
TEST_F(Platform, GetSystemInfoFillsTheRecordAtItsOffsets)
{
    ASSERT_TRUE(platform::SelectProcessorProfile("pentium-mmx"));
    // The 36-byte record is followed by 4 guard bytes, all set to 0xCC, so any byte the call
    // leaves unwritten keeps that pattern.
    BYTE raw[36 + 4];
    std::memset(raw, 0xCC, sizeof raw);
    GetSystemInfo(reinterpret_cast<SYSTEM_INFO*>(raw));
    EXPECT_EQ(Word(raw, 0, 2), PROCESSOR_ARCHITECTURE_INTEL) << "architecture at 0";
    EXPECT_EQ(Word(raw, 32, 2), 5u) << "processor level at 32";
    EXPECT_EQ(Word(raw, 36, 4), 0xCCCCCCCCu) << "nothing written past 36 bytes";
}
#endif

}  // namespace
