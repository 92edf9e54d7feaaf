// Modules and diagnostics: a module table in which the Direct3D 9 runtime can be present as
// "d3d9.dll" and "d3d9d.dll", each with a recording "DebugSetMute" export, and "ntdll.dll", loaded
// in every process, with "NtSetInformationFile"; debug output to a sink. The mute export has the
// platform's form: undecorated, so the caller removes the argument (cdecl).
#include <cstdio>
#include <vector>

#include "internal.h"

namespace platform {
namespace {

struct ModuleEntry {
    const char* name;
    ModuleState state;
    bool exportsMute;
    unsigned references;
};

// The Direct3D runtimes first, at the indexes their mute exports are made for.
ModuleEntry modules[] = {
    {"d3d9.dll", ModuleState::Absent, true, 0},
    {"d3d9d.dll", ModuleState::Absent, true, 0},
    {"ntdll.dll", ModuleState::Loaded, false, 1},
};
ModuleEntry& ntdll = modules[2];
MuteExport muteExport = MuteExport::CallerRemovesArgument;

// A host calls DebugSetMute around every frame's read-back: the first calls are kept for the tests
// and the rest only counted, so that a long run does not grow the record.
constexpr std::size_t kKeptMuteCalls = 64;
std::vector<MuteCall> muteCalls;
unsigned muteCallCount = 0;
DebugSink debugSink;
std::vector<detail::MappedImage> mappedImages;

void RecordMute(const char* module, DWORD value)
{
    std::lock_guard guard(detail::TableLock());
    ++muteCallCount;
    if (muteCalls.size() < kKeptMuteCalls) muteCalls.push_back({module, value});
}

// A Windows caller keeps the stack aligned to 4 bytes only; Linux code assumes 16.
#if defined(__i386__)
#define MUTE_CALLER_REMOVES __attribute__((cdecl, force_align_arg_pointer))
#define MUTE_CALLEE_REMOVES __attribute__((stdcall, force_align_arg_pointer))
#else
#define MUTE_CALLER_REMOVES
#define MUTE_CALLEE_REMOVES
#endif

template <std::size_t Module>
MUTE_CALLER_REMOVES void MuteCallerRemoves(DWORD value)
{
    RecordMute(modules[Module].name, value);
}

template <std::size_t Module>
MUTE_CALLEE_REMOVES void MuteCalleeRemoves(DWORD value)
{
    RecordMute(modules[Module].name, value);
}

template <std::size_t Module>
FARPROC MuteExportOf()
{
    return muteExport == MuteExport::CallerRemovesArgument ? reinterpret_cast<FARPROC>(&MuteCallerRemoves<Module>)
                                                            : reinterpret_cast<FARPROC>(&MuteCalleeRemoves<Module>);
}

// Names match without regard to case, and with or without the ".dll" ending.
ModuleEntry* FindModule(std::string_view name)
{
    std::string wanted = detail::Lowercase(name);
    if (wanted.find('.') == std::string::npos) wanted += ".dll";
    for (ModuleEntry& entry : modules)
        if (wanted == entry.name) return &entry;
    return nullptr;
}

ModuleEntry* FromHandle(HMODULE handle)
{
    for (ModuleEntry& entry : modules)
        if (reinterpret_cast<HMODULE>(&entry) == handle) return &entry;
    return nullptr;
}

}  // namespace

namespace detail {
void ResetModules()
{
    for (ModuleEntry& entry : modules) entry = {entry.name, ModuleState::Absent, true, 0};
    // Every process has the native layer loaded; a test removes it to see a module do without.
    ntdll = {ntdll.name, ModuleState::Loaded, false, 1};
    muteCalls.clear();
    muteCallCount = 0;
    muteExport = MuteExport::CallerRemovesArgument;
    debugSink = nullptr;
}
}  // namespace detail

void SetModuleState(std::string_view name, ModuleState state, bool exportsMute)
{
    std::lock_guard guard(detail::TableLock());
    if (ModuleEntry* entry = FindModule(name)) {
        entry->state = state;
        entry->exportsMute = exportsMute && entry != &ntdll;
        entry->references = state == ModuleState::Loaded ? 1 : 0;
    }
}

void SetMuteExport(MuteExport form)
{
    std::lock_guard guard(detail::TableLock());
    muteExport = form;
}

ModuleState GetModuleState(std::string_view name)
{
    std::lock_guard guard(detail::TableLock());
    ModuleEntry* entry = FindModule(name);
    return entry != nullptr ? entry->state : ModuleState::Absent;
}

unsigned ModuleReferences(std::string_view name)
{
    std::lock_guard guard(detail::TableLock());
    ModuleEntry* entry = FindModule(name);
    return entry != nullptr ? entry->references : 0;
}

std::vector<MuteCall> MuteCalls()
{
    std::lock_guard guard(detail::TableLock());
    return muteCalls;
}

unsigned MuteCallCount()
{
    std::lock_guard guard(detail::TableLock());
    return muteCallCount;
}

void RegisterMappedImage(HINSTANCE base, std::size_t size)
{
    std::lock_guard guard(detail::TableLock());
    mappedImages.push_back({reinterpret_cast<const std::uint8_t*>(base), size});
}

void UnregisterMappedImage(HINSTANCE base)
{
    std::lock_guard guard(detail::TableLock());
    std::erase_if(mappedImages, [&](const detail::MappedImage& image) {
        return image.base == reinterpret_cast<const std::uint8_t*>(base);
    });
}

bool detail::FindMappedImage(const void* address, MappedImage* image)
{
    std::lock_guard guard(detail::TableLock());
    const auto* byte = static_cast<const std::uint8_t*>(address);
    for (const MappedImage& mapped : mappedImages) {
        if (byte >= mapped.base && byte < mapped.base + mapped.size) {
            *image = mapped;
            return true;
        }
    }
    return false;
}

void SetDebugSink(DebugSink sink)
{
    std::lock_guard guard(detail::TableLock());
    debugSink = std::move(sink);
}

}  // namespace platform

using namespace platform;

extern "C" {

void WINAPI OutputDebugStringA(LPCSTR text)
{
    if (text == nullptr) return;
    std::lock_guard guard(detail::TableLock());
    if (debugSink)
        debugSink(text);
    else
        std::fputs(text, stderr);
}

HMODULE WINAPI GetModuleHandleA(LPCSTR name)
{
    if (name == nullptr) return detail::MainProgramInstance();
    std::lock_guard guard(detail::TableLock());
    ModuleEntry* entry = FindModule(name);
    if (entry == nullptr || entry->state != ModuleState::Loaded) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HMODULE>(entry);
}

HMODULE WINAPI LoadLibraryA(LPCSTR name)
{
    std::lock_guard guard(detail::TableLock());
    ModuleEntry* entry = name != nullptr ? FindModule(name) : nullptr;
    if (entry == nullptr || entry->state == ModuleState::Absent) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    entry->state = ModuleState::Loaded;
    ++entry->references;
    return reinterpret_cast<HMODULE>(entry);
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name)
{
    std::lock_guard guard(detail::TableLock());
    ModuleEntry* entry = FromHandle(module);
    if (entry == nullptr || entry->state != ModuleState::Loaded) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Names below 65536 are ordinals, which these modules do not export.
    const bool named = reinterpret_cast<UINT_PTR>(name) >= 0x10000;
    if (named && entry == &ntdll && std::string_view(name) == "NtSetInformationFile") {
        // Converted without a cast, so that a calling convention apart from the module's fails to build.
        const NtSetInformationFileRoutine routine = &detail::NtSetInformationFile;
        return reinterpret_cast<FARPROC>(routine);
    }
    if (!named || std::string_view(name) != "DebugSetMute" || !entry->exportsMute) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return entry == &modules[0] ? MuteExportOf<0>() : MuteExportOf<1>();
}

}  // extern "C"
