// The binding table of the host's loader, one row per import, and the shims of the C runtime: every
// function a Windows module calls gets the stack realigned (a Windows caller keeps it at 4 bytes,
// Linux code assumes 16), the stand-in's allocator takes malloc and free so that tests can still
// make allocations fail, and setlocale takes the Windows category numbers.
#include "host/windows_imports.h"

#include <strings.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <iterator>

#include "platform/memory.h"
#include "platform/win32.h"

namespace host {
namespace {

// The C library's declarations carry attributes (nonnull, pure) that a template argument drops;
// the entries below need only the signature.
#pragma GCC diagnostic ignored "-Wignored-attributes"

// A cdecl entry for a Windows caller that forwards to `Function`.
template <auto Function, typename Signature = decltype(Function)>
struct WindowsCdecl;

template <auto Function, typename Result, typename... Arguments>
struct WindowsCdecl<Function, Result (*)(Arguments...)> {
    [[gnu::force_align_arg_pointer]] static Result Call(Arguments... arguments) { return Function(arguments...); }
};

template <auto Function, typename Result, typename... Arguments>
struct WindowsCdecl<Function, Result (*)(Arguments...) noexcept> : WindowsCdecl<Function, Result (*)(Arguments...)> {};

template <auto Function>
void* Cdecl()
{
    return reinterpret_cast<void*>(&WindowsCdecl<Function>::Call);
}

// The Windows runtime's category numbers, LC_ALL 0 to LC_TIME 5, as this system numbers them.
constexpr int kLocaleCategories[] = {LC_ALL, LC_COLLATE, LC_CTYPE, LC_MONETARY, LC_NUMERIC, LC_TIME};

char* WindowsSetLocale(int category, const char* name)
{
    if (category < 0 || category >= static_cast<int>(std::size(kLocaleCategories))) return nullptr;
    return std::setlocale(kLocaleCategories[category], name);
}

// The double forms of the overloaded maths functions.
constexpr double (*kSqrt)(double) = std::sqrt;
constexpr double (*kFloor)(double) = std::floor;
constexpr double (*kPow)(double, double) = std::pow;

struct WindowsImport {
    const char* dll;
    const char* name;
    void* address;
};

// The stand-in's system functions are stdcall and realign the stack themselves (WINAPI).
#define HOST_SYSTEM_IMPORT(dll, function) {dll, #function, reinterpret_cast<void*>(&function)}

const WindowsImport kImports[] = {
    HOST_SYSTEM_IMPORT("kernel32.dll", CreateFileA),
    HOST_SYSTEM_IMPORT("kernel32.dll", CreateFileW),
    HOST_SYSTEM_IMPORT("kernel32.dll", WriteFile),
    HOST_SYSTEM_IMPORT("kernel32.dll", CloseHandle),
    HOST_SYSTEM_IMPORT("kernel32.dll", GetFileType),
    HOST_SYSTEM_IMPORT("kernel32.dll", GetFileAttributesA),
    HOST_SYSTEM_IMPORT("kernel32.dll", GetFileAttributesW),
    HOST_SYSTEM_IMPORT("kernel32.dll", MoveFileExA),
    HOST_SYSTEM_IMPORT("kernel32.dll", MoveFileExW),
    HOST_SYSTEM_IMPORT("kernel32.dll", DeleteFileA),
    HOST_SYSTEM_IMPORT("kernel32.dll", DeleteFileW),
    HOST_SYSTEM_IMPORT("kernel32.dll", ReplaceFileA),
    HOST_SYSTEM_IMPORT("kernel32.dll", ReplaceFileW),
    HOST_SYSTEM_IMPORT("kernel32.dll", GetCurrentProcessId),
    HOST_SYSTEM_IMPORT("kernel32.dll", GetLastError),
    HOST_SYSTEM_IMPORT("kernel32.dll", lstrcpyA),
    HOST_SYSTEM_IMPORT("kernel32.dll", GetModuleHandleA),
    HOST_SYSTEM_IMPORT("kernel32.dll", LoadLibraryA),
    HOST_SYSTEM_IMPORT("kernel32.dll", GetProcAddress),
    HOST_SYSTEM_IMPORT("kernel32.dll", OutputDebugStringA),
    HOST_SYSTEM_IMPORT("kernel32.dll", IsProcessorFeaturePresent),
    HOST_SYSTEM_IMPORT("kernel32.dll", GetSystemInfo),
    HOST_SYSTEM_IMPORT("user32.dll", MessageBoxA),
    HOST_SYSTEM_IMPORT("user32.dll", LoadBitmapA),
    HOST_SYSTEM_IMPORT("comdlg32.dll", GetSaveFileNameA),
    HOST_SYSTEM_IMPORT("advapi32.dll", RegOpenKeyA),
    HOST_SYSTEM_IMPORT("advapi32.dll", RegQueryValueExA),
    HOST_SYSTEM_IMPORT("advapi32.dll", RegCloseKey),
    {"msvcrt.dll", "malloc", Cdecl<&AllocateMemory>()},
    {"msvcrt.dll", "free", Cdecl<&FreeMemory>()},
    {"msvcrt.dll", "memcpy", Cdecl<&std::memcpy>()},
    {"msvcrt.dll", "memmove", Cdecl<&std::memmove>()},
    {"msvcrt.dll", "memset", Cdecl<&std::memset>()},
    {"msvcrt.dll", "memcmp", Cdecl<&std::memcmp>()},
    {"msvcrt.dll", "strlen", Cdecl<&std::strlen>()},
    {"msvcrt.dll", "strcmp", Cdecl<&std::strcmp>()},
    {"msvcrt.dll", "setlocale", Cdecl<&WindowsSetLocale>()},
    {"msvcrt.dll", "sqrt", Cdecl<kSqrt>()},
    {"msvcrt.dll", "floor", Cdecl<kFloor>()},
    {"msvcrt.dll", "pow", Cdecl<kPow>()},
};

#undef HOST_SYSTEM_IMPORT

}  // namespace

void* FindWindowsImport(const char* dll, const char* name)
{
    for (const WindowsImport& import : kImports)
        if (strcasecmp(import.dll, dll) == 0 && std::strcmp(import.name, name) == 0) return import.address;
    return nullptr;
}

}  // namespace host
