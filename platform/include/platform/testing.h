// Controls of the platform stand-in for the host simulator and the tests: fault injection, the
// registry store, the module table, dialog answers, debug output, processor profiles, the software
// Direct3D device and its accounting. None of this is part of the module's interface.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/d3d9.h"

namespace platform {

// ---- Calls that can be counted and made to fail ----------------------------------------------
enum class Call : unsigned {
    CreateFile,        // CreateFileA and CreateFileW; fails with INVALID_HANDLE_VALUE and the error code
    CreateFileNarrow,  // CreateFileA alone, counted only
    CreateFileWide,    // CreateFileW alone, counted only
    WriteFile,         // fails with FALSE and the error code (ERROR_DISK_FULL by default)
    WriteFilePartly,   // writes half the bytes and reports that count with TRUE
    MoveFile,          // MoveFileExA and MoveFileExW: FALSE, nothing moved (ERROR_ACCESS_DENIED by default,
                       // as a mount point or an append-only directory refuses)
    DeleteFile,        // DeleteFileA and DeleteFileW: FALSE, nothing deleted (ERROR_ACCESS_DENIED by default)
    ReplaceFile,       // ReplaceFileA and ReplaceFileW: FALSE, nothing moved (ERROR_UNABLE_TO_REMOVE_REPLACED by default)
    SetInformationFile,  // ntdll's NtSetInformationFile: the code as the status (STATUS_ACCESS_DENIED by default)
    Allocate,    // AllocateMemory returns null
    CreateTexture,
    CreateRenderTarget,
    GetSurfaceLevel,
    CreateCubeTexture,
    GetCubeMapSurface,
    LockRect,
    StretchRect,
    Clear,                 // counted only
    TestCooperativeLevel,  // counted only
    Cpuid,                 // counted only
    Count
};

// Makes calls number nth .. nth + times - 1 of `call`, counted from now (1-based), fail. `code` is
// the last-error code (files), or the result (Direct3D); 0 picks the usual one.
void FailAt(Call call, unsigned nth, unsigned times = 1, std::uint32_t code = 0);
// Drops every fault planned with FailAt or KillAt; the counts go on.
void ClearFaults();
// Calls of `call` since the last ResetPlatform.
unsigned CallCount(Call call);
// Blocks of AllocateMemory not yet given to FreeMemory, whoever called it (a Windows module's
// malloc included): a leak shows as a difference across a call. Never reset.
long LiveAllocations();
// Kills the process (SIGKILL, so that nothing of it runs on) at call number nth of `call`, counted
// from now, before that call does anything: a host killed mid-frame. For a test's child process.
void KillAt(Call call, unsigned nth);

// Returns the stand-in to its initial state: no faults or kills, counters at 0, empty registry,
// the Direct3D runtime modules absent and ntdll.dll loaded, no responders, debug output to standard
// error, the native processor. Direct3D objects that are still alive stay alive, and mapped
// Windows images stay registered.
void ResetPlatform();

// ---- Registry (HKEY_LOCAL_MACHINE) -----------------------------------------------------------
void RegistrySetDword(std::string_view key, std::string_view name, std::uint32_t value);
void RegistrySetString(std::string_view key, std::string_view name, std::string_view value);
void RegistrySetBinary(std::string_view key, std::string_view name, std::vector<std::uint8_t> bytes);
void RegistryDeleteValue(std::string_view key, std::string_view name);
unsigned RegistryOpenKeys();  // keys opened and not yet closed

// ---- Modules ---------------------------------------------------------------------------------
enum class ModuleState { Absent, Installed, Loaded };  // Installed: LoadLibraryA can load it
// Only "d3d9.dll" and "d3d9d.dll", absent until set, and "ntdll.dll" ("NtSetInformationFile"),
// loaded until set, are known; `exportsMute` says whether a Direct3D runtime has "DebugSetMute".
void SetModuleState(std::string_view name, ModuleState state, bool exportsMute = true);
ModuleState GetModuleState(std::string_view name);
unsigned ModuleReferences(std::string_view name);
struct MuteCall {
    std::string module;
    std::uint32_t value;
    bool operator==(const MuteCall&) const = default;
};
// The first 64 "DebugSetMute" calls since the last reset, in order, and the number of them all.
std::vector<MuteCall> MuteCalls();
unsigned MuteCallCount();
// Who removes the argument of the "DebugSetMute" that GetProcAddress hands out from now on: the
// caller, as with the platform's own export (the default), or the callee, as a stdcall form would.
// The two differ only on 32-bit x86.
enum class MuteExport { CallerRemovesArgument, CalleeRemovesArgument };
void SetMuteExport(MuteExport form);
// A 32-bit Windows image that the host's loader mapped at `base` (`size` bytes, as its headers
// say): LoadBitmapA reads its resources and ModuleInstanceOf knows its addresses until it is
// unregistered, before it is unmapped.
void RegisterMappedImage(HINSTANCE base, std::size_t size);
void UnregisterMappedImage(HINSTANCE base);

// ---- Diagnostics -----------------------------------------------------------------------------
using DebugSink = std::function<void(std::string_view text)>;
void SetDebugSink(DebugSink sink);  // an empty sink restores standard error

// ---- User interface --------------------------------------------------------------------------
struct MessageBoxCall {
    HWND owner;
    std::string text;
    std::string caption;
    UINT style;
};
// The dialog record as the responder received it, with the texts it pointed to copied out.
struct SaveDialogCall {
    OPENFILENAMEA record;
    std::vector<std::string> filter;  // the double-NUL-terminated list, one string a piece
    std::string initialDir;
    std::string title;
    std::string defaultExtension;
    std::vector<char> fileBufferOnEntry;  // nMaxFile bytes of lpstrFile when the dialog opened
};
using MessageBoxResponder = std::function<int(const MessageBoxCall&)>;
using SaveDialogResponder = std::function<BOOL(OPENFILENAMEA&)>;
// Without a responder the message box answers IDOK and the dialog is cancelled (FALSE).
void SetMessageBoxResponder(MessageBoxResponder responder);
void SetSaveDialogResponder(SaveDialogResponder responder);
std::vector<MessageBoxCall> MessageBoxCalls();
std::vector<SaveDialogCall> SaveDialogCalls();

struct BitmapPixels {
    int width;
    int height;         // positive: rows stored bottom-up, as in the resource
    int bitsPerPixel;
    std::vector<std::uint8_t> rows;  // height rows of the 4-byte-aligned stride
};
// False for a handle that LoadBitmapA did not return or that was deleted.
bool ReadBitmap(HBITMAP bitmap, BitmapPixels* pixels);
unsigned LiveBitmaps();
// The bytes of resource (type, id) in the module file at `path`, a shared object or a 32-bit Windows
// DLL; false when it has none.
bool ReadModuleResource(const char* path, std::uint32_t type, std::uint32_t id, std::vector<std::uint8_t>* bytes);
// The instance handle of the loaded module that contains `address` (its load base), or null.
HINSTANCE ModuleInstanceOf(const void* address);

// ---- Files -----------------------------------------------------------------------------------
unsigned OpenFileHandles();
// The last file call of this thread that failed, with its last-error code, as a host would name
// it to its user; empty when none has failed since the last ForgetFailedCall or reset. A
// GetFileAttributes that finds nothing, or an OPEN_EXISTING that finds no file in an existing
// directory, is an answer, not a failure, and is not recorded.
struct FailedCall {
    std::string call;  // "CreateFileA", "MoveFileExW", ...
    std::uint32_t error;
};
std::optional<FailedCall> LastFailedCall();
// The first file call of this thread that failed since the last ForgetFailedCall or reset: the one
// that made a frame fail, where later calls that clean up after it fail too.
std::optional<FailedCall> FirstFailedCall();
void ForgetFailedCall();

// ---- Processor -------------------------------------------------------------------------------
struct ProcessorProfile {
    std::string name;
    bool hasCpuid;
    WORD architecture;  // SYSTEM_INFO::wProcessorArchitecture
    WORD level;         // SYSTEM_INFO::wProcessorLevel
    DWORD maxLeaf;      // leaf 0 eax
    DWORD leaf1Edx;
    DWORD maxExtendedLeaf;  // leaf 0x80000000 eax
    DWORD extendedLeaf1Edx;
    std::vector<DWORD> osFeatures;  // what IsProcessorFeaturePresent reports
};
// "native" (this machine), "no-cpuid" (a 486), "pentium-mmx", "sse", "sse2", "athlon" (3DNow!,
// extended 3DNow!, MMX extensions, SSE), "3dnow-no-mmx-bit" (the system reports 3DNow! while
// CPUID lacks the MMX and 3DNow! bits), "k6-2" (MMX and 3DNow! alone), "athlon-thunderbird" (as
// "athlon" without SSE).
const std::vector<ProcessorProfile>& ProcessorProfiles();
bool SelectProcessorProfile(std::string_view name);
void SetProcessorProfile(const ProcessorProfile& profile);

// ---- Direct3D 9 software device ---------------------------------------------------------------
struct DeviceSettings {
    UINT backBufferWidth = 640;
    UINT backBufferHeight = 480;
    D3DFORMAT backBufferFormat = D3DFMT_X8R8G8B8;
};
// A device with one reference; its back buffer is the current render target.
HRESULT CreateSoftwareDevice(const DeviceSettings& settings, IDirect3DDevice9** device);
void SetDeviceLost(IDirect3DDevice9* device, bool lost);
// On (the default, and after ResetPlatform): a read-only lock write-protects the surface's memory
// and a released surface's memory is inaccessible until reused, so that stray writes and late
// reads fault. Off where speed is measured: a driver does neither, and each guarded page costs a
// fault per frame.
void SetMemoryGuards(bool on);
// The memory behind any surface, lockable or not, as the device itself writes it; rows are
// `pitch` bytes apart (rows of blocks for the block formats).
BYTE* SurfaceStorage(IDirect3DSurface9* surface, INT* pitch);
bool SurfaceIsLocked(IDirect3DSurface9* surface);
// Packs an A8R8G8B8 colour into `format` the way Clear writes it; false for a format it cannot write.
bool PackClearColor(D3DFORMAT format, D3DCOLOR color, BYTE* pixel);

struct D3DCensus {
    unsigned liveObjects = 0;    // devices, textures and surfaces not yet destroyed
    unsigned references = 0;     // the sum of their reference counts
    unsigned lockedSurfaces = 0;
    unsigned strayUnlocks = 0;   // UnlockRect calls on a surface that was not locked, ever
    bool operator==(const D3DCensus&) const = default;
};
D3DCensus TakeD3DCensus();

}  // namespace platform
