// Win32 stand-in: the types, constants, result codes and system calls that the module and the
// host use, answered on Linux by libplatform and imported from the system's DLLs by the Windows
// module. On the 32-bit builds the layouts are the platform's own.
#pragma once

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define WINAPI __attribute__((stdcall))
#elif defined(__i386__)
// Linux code assumes a stack aligned to 16 bytes at calls; a Windows caller keeps only 4, so every
// function that Windows code may call realigns it.
#define WINAPI __attribute__((stdcall, force_align_arg_pointer))
#else
#define WINAPI
#endif
#define STDMETHODCALLTYPE WINAPI

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using INT = int32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using BOOL = int32_t;
using HRESULT = int32_t;
using WCHAR = char16_t;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPVOID = void*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using UINT_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using DWORD_PTR = uintptr_t;
using LPARAM = LONG_PTR;
using REGSAM = DWORD;

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
using IID = GUID;
using CLSID = GUID;
inline bool operator==(const GUID& a, const GUID& b)
{
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           __builtin_memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}
static_assert(sizeof(GUID) == 16);

// {00000000-0000-0000-C000-000000000046}, the interface every object answers to.
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Handles are opaque pointer-sized words, as on the real platform.
struct HandleTag;
using HANDLE = HandleTag*;
struct HwndTag;
using HWND = HwndTag*;
struct HinstanceTag;
using HINSTANCE = HinstanceTag*;
using HMODULE = HINSTANCE;
struct HbitmapTag;
using HBITMAP = HbitmapTag*;
struct HkeyTag;
using HKEY = HkeyTag*;
struct HdcTag;
using HDC = HdcTag*;
using FARPROC = void (*)();

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
inline const HKEY HKEY_LOCAL_MACHINE =
    reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000002)));

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111);

// System error codes (GetLastError and the registry's results).
constexpr LONG ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;  // a path or name past the platform's limits
constexpr DWORD ERROR_PIPE_BUSY = 231;             // no instance of the pipe to connect to
constexpr DWORD ERROR_NO_DATA = 232;               // the pipe's reader has gone
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_UNABLE_TO_REMOVE_REPLACED = 1175;    // ReplaceFile: the replaced file is held or protected
constexpr DWORD ERROR_UNABLE_TO_MOVE_REPLACEMENT = 1176;   // ReplaceFile: both files keep their names
constexpr DWORD ERROR_CANT_RESOLVE_FILENAME = 1921;        // a loop of symbolic links

// Files.
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD DELETE = 0x00010000;  // the right to mark the file for deletion or rename it by handle
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;  // truncates an existing file and writes it in place
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
constexpr DWORD FILE_TYPE_UNKNOWN = 0;
constexpr DWORD FILE_TYPE_DISK = 1;
constexpr DWORD FILE_TYPE_CHAR = 2;
constexpr DWORD FILE_TYPE_PIPE = 3;
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
// ReplaceFile: a failure to carry the replaced file's attributes or security over does not fail it.
constexpr DWORD REPLACEFILE_IGNORE_MERGE_ERRORS = 0x2;
// The native layer's file services, reached through ntdll.dll's exports looked up at run time.
using NTSTATUS = LONG;
constexpr NTSTATUS STATUS_SUCCESS = 0;
constexpr NTSTATUS STATUS_ACCESS_DENIED = static_cast<NTSTATUS>(0xC0000022);
constexpr NTSTATUS STATUS_INVALID_HANDLE = static_cast<NTSTATUS>(0xC0000008);
constexpr NTSTATUS STATUS_INVALID_PARAMETER = static_cast<NTSTATUS>(0xC000000D);
struct IO_STATUS_BLOCK {
    NTSTATUS Status;
    UINT_PTR Information;
};
// FileDispositionInformation's record is one BOOLEAN: nonzero marks the file delete-pending, so
// that the system deletes it when its last handle closes, a killed process's included.
constexpr DWORD FileDispositionInformation = 13;
using NtSetInformationFileRoutine = NTSTATUS(WINAPI*)(HANDLE file, IO_STATUS_BLOCK* status, void* information,
                                                     ULONG length, DWORD informationClass);

struct SECURITY_ATTRIBUTES;
struct OVERLAPPED;

// Registry.
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

// Graphics.
struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};

// User interface.
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct POINT {
    LONG x;
    LONG y;
};

using LPOFNHOOKPROC = UINT_PTR(WINAPI*)(HWND, UINT, UINT_PTR, LONG_PTR);

// The 76-byte form of the dialog record (without the three fields added by later systems).
struct OPENFILENAMEA {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCSTR lpstrFilter;
    LPSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    LPSTR lpstrFile;
    DWORD nMaxFile;
    LPSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir;
    LPCSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCSTR lpTemplateName;
};
constexpr DWORD OFN_OVERWRITEPROMPT = 0x2;
constexpr DWORD OFN_HIDEREADONLY = 0x4;
constexpr DWORD OFN_PATHMUSTEXIST = 0x800;

constexpr UINT MB_OK = 0x0;
constexpr UINT MB_ICONERROR = 0x10;
constexpr int IDOK = 1;
constexpr DWORD MAX_PATH = 260;

// Processor.
struct SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};
constexpr WORD PROCESSOR_ARCHITECTURE_INTEL = 0;
constexpr WORD PROCESSOR_ARCHITECTURE_AMD64 = 9;
constexpr DWORD PF_MMX_INSTRUCTIONS_AVAILABLE = 3;
constexpr DWORD PF_XMMI_INSTRUCTIONS_AVAILABLE = 6;
constexpr DWORD PF_3DNOW_INSTRUCTIONS_AVAILABLE = 7;
constexpr DWORD PF_XMMI64_INSTRUCTIONS_AVAILABLE = 10;

#if defined(__i386__)
static_assert(sizeof(void*) == 4 && sizeof(HANDLE) == 4 && sizeof(HWND) == 4);
static_assert(sizeof(OPENFILENAMEA) == 76);
static_assert(offsetof(OPENFILENAMEA, Flags) == 52 && offsetof(OPENFILENAMEA, nFileOffset) == 56);
static_assert(offsetof(OPENFILENAMEA, lpstrDefExt) == 60 && offsetof(OPENFILENAMEA, lpTemplateName) == 72);
static_assert(sizeof(SYSTEM_INFO) == 36 && offsetof(SYSTEM_INFO, wProcessorLevel) == 32);
static_assert(sizeof(IO_STATUS_BLOCK) == 8);
#endif
static_assert(sizeof(RECT) == 16 && sizeof(PALETTEENTRY) == 4);

extern "C" {
// Files. Failures return INVALID_HANDLE_VALUE or FALSE and set the last-error code.
HANDLE WINAPI CreateFileA(LPCSTR path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                          DWORD disposition, DWORD attributes, HANDLE templateFile);
HANDLE WINAPI CreateFileW(LPCWSTR path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                          DWORD disposition, DWORD attributes, HANDLE templateFile);
BOOL WINAPI WriteFile(HANDLE file, const void* bytes, DWORD count, DWORD* written, OVERLAPPED* overlapped);
BOOL WINAPI CloseHandle(HANDLE handle);
DWORD WINAPI GetFileType(HANDLE file);
DWORD WINAPI GetFileAttributesA(LPCSTR path);
DWORD WINAPI GetFileAttributesW(LPCWSTR path);
// Renames over an existing file in one step with MOVEFILE_REPLACE_EXISTING, unless anything has
// the file open.
BOOL WINAPI MoveFileExA(LPCSTR existing, LPCSTR replaced, DWORD flags);
BOOL WINAPI MoveFileExW(LPCWSTR existing, LPCWSTR replaced, DWORD flags);
BOOL WINAPI DeleteFileA(LPCSTR path);
BOOL WINAPI DeleteFileW(LPCWSTR path);
// Puts `replacement` in `replaced`'s place, keeping the replaced file's attributes and security;
// fails when `replaced` does not exist, and with ERROR_UNABLE_TO_REMOVE_REPLACED while it is open.
BOOL WINAPI ReplaceFileA(LPCSTR replaced, LPCSTR replacement, LPCSTR backup, DWORD flags, void* exclude,
                         void* reserved);
BOOL WINAPI ReplaceFileW(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags, void* exclude,
                         void* reserved);
DWORD WINAPI GetCurrentProcessId();
// The module does not import this; the host simulator and the tests act as other programs with it.
BOOL WINAPI SetFileAttributesA(LPCSTR path, DWORD attributes);
DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD code);

// Registry (HKEY_LOCAL_MACHINE only).
LONG WINAPI RegOpenKeyA(HKEY root, LPCSTR subKey, HKEY* result);
LONG WINAPI RegQueryValueExA(HKEY key, LPCSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
LONG WINAPI RegCloseKey(HKEY key);

// Diagnostics and modules.
void WINAPI OutputDebugStringA(LPCSTR text);
HMODULE WINAPI GetModuleHandleA(LPCSTR name);
HMODULE WINAPI LoadLibraryA(LPCSTR name);
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);

// User interface.
int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style);
BOOL WINAPI GetSaveFileNameA(OPENFILENAMEA* dialog);
LPSTR WINAPI lstrcpyA(LPSTR destination, LPCSTR source);
HBITMAP WINAPI LoadBitmapA(HINSTANCE instance, LPCSTR name);
BOOL WINAPI DeleteObject(void* object);

// Processor.
BOOL WINAPI IsProcessorFeaturePresent(DWORD feature);
void WINAPI GetSystemInfo(SYSTEM_INFO* info);
}

// The resource-identifier form of a name, as the real platform's MAKEINTRESOURCE builds it.
inline LPCSTR MakeIntResourceA(WORD id) { return reinterpret_cast<LPCSTR>(static_cast<UINT_PTR>(id)); }
