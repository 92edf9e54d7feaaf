// The replacement of a capture's file: a temporary file of this save's own, created exclusively
// beside the target, delete-pending while it is written, and put in the target's place when complete.
#include "imagesave/file_replacement.h"

#include "imagesave/number_text.h"
#include "platform/memory.h"

namespace imagesave {
namespace {

// The platform's limits: a path of kMaxPath characters with its terminator, unless a wide path
// has the long-path prefix, and names of kMaxName characters; ERROR_FILENAME_EXCED_RANGE past them.
constexpr size_t kMaxPath = 260;
constexpr size_t kMaxName = 255;
constexpr size_t kMaxTemporarySuffix =
    sizeof kTemporaryTag - 1 + kMaxDecimalDigits + 1 + kMaxDecimalDigits + sizeof kTemporaryEnding - 1;
// Names another save or program took first are passed over; this many in a row mean something
// else is wrong.
constexpr unsigned kNameAttempts = 16;
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Counts this process's temporary names; two threads taking the same number find the name taken.
UINT temporaryNumber = 0;

template <typename Char>
struct PathCalls;

template <>
struct PathCalls<char> {
    static DWORD Attributes(const char* path) { return GetFileAttributesA(path); }
    static HANDLE Create(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD attributes)
    {
        return CreateFileA(path, access, share, nullptr, disposition, attributes, nullptr);
    }
    static BOOL Replace(const char* replaced, const char* replacement)
    {
        return ReplaceFileA(replaced, replacement, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
    }
    static BOOL Move(const char* from, const char* to) { return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING); }
    static BOOL Delete(const char* path) { return DeleteFileA(path); }
};

template <>
struct PathCalls<WCHAR> {
    static DWORD Attributes(const WCHAR* path) { return GetFileAttributesW(path); }
    static HANDLE Create(const WCHAR* path, DWORD access, DWORD share, DWORD disposition, DWORD attributes)
    {
        return CreateFileW(path, access, share, nullptr, disposition, attributes, nullptr);
    }
    static BOOL Replace(const WCHAR* replaced, const WCHAR* replacement)
    {
        return ReplaceFileW(replaced, replacement, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
    }
    static BOOL Move(const WCHAR* from, const WCHAR* to) { return MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING); }
    static BOOL Delete(const WCHAR* path) { return DeleteFileW(path); }
};

template <typename Char>
size_t PathLength(const Char* path)
{
    size_t length = 0;
    while (path[length] != 0) ++length;
    return length;
}

// Whether a name `suffixLength` characters longer than the target's stays within the platform's limits.
template <typename Char>
bool RoomForSuffix(const Char* path, size_t length, size_t suffixLength)
{
    size_t nameStart = length;
    while (nameStart > 0 && path[nameStart - 1] != '\\' && path[nameStart - 1] != '/') --nameStart;
    if (length - nameStart + suffixLength > kMaxName) return false;
    const bool longPathPrefix =
        sizeof(Char) == 2 && path[0] == '\\' && path[1] == '\\' && path[2] == '?' && path[3] == '\\';
    return longPathPrefix || length + suffixLength < kMaxPath;
}

// Writes ".ruzeriz-<process>-<number>.partial" and its terminator after the target's path; the
// suffix's length.
template <typename Char>
size_t AppendTemporarySuffix(Char* end, DWORD process, UINT number)
{
    char suffix[kMaxTemporarySuffix];
    size_t length = 0;
    for (const char* c = kTemporaryTag; *c != 0; ++c) suffix[length++] = *c;
    length += FormatDecimal(process, suffix + length);
    suffix[length++] = '-';
    length += FormatDecimal(number, suffix + length);
    for (const char* c = kTemporaryEnding; *c != 0; ++c) suffix[length++] = *c;
    for (size_t i = 0; i < length; ++i) end[i] = static_cast<Char>(suffix[i]);
    end[length] = 0;
    return length;
}

template <typename Char>
const Char* TemporaryPath(const void* paths)
{
    const auto* target = static_cast<const Char*>(paths);
    return target + PathLength(target) + 1;
}

// Marks or unmarks the handle's file delete-pending; false where the system has no such mark or
// refuses it.
bool SetDeletePending(HANDLE file, bool pending)
{
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (ntdll == nullptr) return false;
    const auto setInformation =
        reinterpret_cast<NtSetInformationFileRoutine>(GetProcAddress(ntdll, "NtSetInformationFile"));
    if (setInformation == nullptr) return false;
    BYTE deletePending = pending ? 1 : 0;
    IO_STATUS_BLOCK status{};
    return setInformation(file, &status, &deletePending, sizeof deletePending, FileDispositionInformation) ==
           STATUS_SUCCESS;
}

}  // namespace

bool FileReplacement::MarkForDeletion(bool marked)
{
    if (!SetDeletePending(file, marked)) return false;
    marked_ = marked;
    return true;
}

template <typename Char>
HRESULT FileReplacement::OpenPath(const Char* path)
{
    using Calls = PathCalls<Char>;
    const DWORD attributes = Calls::Attributes(path);
    targetExisted_ = attributes != INVALID_FILE_ATTRIBUTES;
    const DWORD kept = targetExisted_ ? attributes & kKeptAttributes : 0;
    const auto inPlace = [&] {
        file = Calls::Create(path, GENERIC_WRITE, 0, CREATE_ALWAYS, kept);
        return file != INVALID_HANDLE_VALUE ? S_OK : IMGERR_INVALIDDATA;
    };
    if (targetExisted_) {
        // A link stays a link: the file it names, even one not there yet, receives the frame in place.
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return inPlace();
        // Nothing a file may replace, and nothing the platform lets CREATE_ALWAYS truncate either:
        // asking it gives the platform's reason.
        if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) return inPlace();
        // Asking with access 0 tells a pipe or a device from a disk file without opening it for
        // anything, so that no share mode of another program's handle refuses the question.
        const HANDLE probe = Calls::Create(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           OPEN_EXISTING, 0);
        if (probe != INVALID_HANDLE_VALUE) {
            const DWORD type = GetFileType(probe);
            CloseHandle(probe);
            if (type != FILE_TYPE_DISK) return inPlace();
        }
    }
    const size_t length = PathLength(path);
    if (!RoomForSuffix(path, length, kMaxTemporarySuffix)) return inPlace();
    auto* paths = static_cast<Char*>(AllocateMemory((2 * length + kMaxTemporarySuffix + 2) * sizeof(Char)));
    if (paths == nullptr) return E_OUTOFMEMORY;
    Char* temporary = paths + length + 1;
    for (size_t i = 0; i <= length; ++i) paths[i] = temporary[i] = path[i];
    const DWORD process = GetCurrentProcessId();
    DWORD error = ERROR_FILE_EXISTS;
    for (unsigned attempt = 0; attempt < kNameAttempts && error == ERROR_FILE_EXISTS; ++attempt) {
        AppendTemporarySuffix(temporary + length, process, __atomic_add_fetch(&temporaryNumber, 1, __ATOMIC_RELAXED));
        // Not shared: nothing else writes, renames or deletes this file while it is being written.
        file = Calls::Create(temporary, GENERIC_WRITE | DELETE, 0, CREATE_NEW, kept);
        error = file == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    }
    if (file == INVALID_HANDLE_VALUE) {
        FreeMemory(paths);
        // A directory that refuses new files may still let its files be rewritten, and a relative
        // path whose full form has no room for the temporary name is only known to the system.
        if (error == ERROR_ACCESS_DENIED || error == ERROR_FILENAME_EXCED_RANGE) return inPlace();
        return IMGERR_INVALIDDATA;
    }
    paths_ = paths;
    // Where the system has no such mark, a killed process leaves this one file behind, under a
    // name that no later save takes again.
    MarkForDeletion(true);
    return S_OK;
}

HRESULT FileReplacement::Open(const void* path, bool wide)
{
    Abandon();
    wide_ = wide;
    const bool empty = wide ? *static_cast<const WCHAR*>(path) == 0 : *static_cast<const char*>(path) == 0;
    // No name: nothing to create, not even a temporary file beside it.
    if (empty) return IMGERR_INVALIDDATA;
    return wide ? OpenPath(static_cast<const WCHAR*>(path)) : OpenPath(static_cast<const char*>(path));
}

// Deletes this save's temporary file after its handle has closed: through a handle of its own
// marked delete-pending where the system has the mark, by name otherwise.
template <typename Char>
void FileReplacement::DeleteTemporary()
{
    const Char* temporary = TemporaryPath<Char>(paths_);
    const HANDLE again = PathCalls<Char>::Create(temporary, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                 OPEN_EXISTING, 0);
    const bool marked = again != INVALID_HANDLE_VALUE && SetDeletePending(again, true);
    if (again != INVALID_HANDLE_VALUE) CloseHandle(again);
    if (!marked) PathCalls<Char>::Delete(temporary);
}

template <typename Char>
HRESULT FileReplacement::FinishPath()
{
    using Calls = PathCalls<Char>;
    // A marked file cannot be renamed, and a file that stays marked is gone when its handle closes.
    if (marked_ && !MarkForDeletion(false)) {
        Abandon();
        return E_FAIL;
    }
    const bool closed = CloseHandle(file) != 0;
    file = INVALID_HANDLE_VALUE;
    HRESULT result = E_FAIL;
    if (closed) {
        const Char* target = static_cast<const Char*>(paths_);
        const Char* temporary = TemporaryPath<Char>(paths_);
        BOOL replaced = FALSE;
        DWORD error = 0;
        if (targetExisted_) {
            replaced = Calls::Replace(target, temporary);
            error = replaced != 0 ? 0 : GetLastError();
        }
        // A target that is not there (or went meanwhile), or that the replacement removed without
        // taking its place, gets the new file by a rename.
        if (!targetExisted_ || error == ERROR_FILE_NOT_FOUND || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
            replaced = Calls::Move(temporary, target);
            if (replaced == 0) error = GetLastError();
        }
        result = replaced != 0 ? S_OK : HResultFromWin32(error);
    }
    if (FAILED(result)) DeleteTemporary<Char>();
    ForgetPaths();
    return result;
}

HRESULT FileReplacement::Finish()
{
    if (file == INVALID_HANDLE_VALUE) {
        ForgetPaths();
        return S_OK;
    }
    if (paths_ == nullptr) {
        const bool closed = CloseHandle(file) != 0;
        file = INVALID_HANDLE_VALUE;
        return closed ? S_OK : E_FAIL;
    }
    return wide_ ? FinishPath<WCHAR>() : FinishPath<char>();
}

void FileReplacement::Abandon()
{
    if (file != INVALID_HANDLE_VALUE) {
        if (paths_ != nullptr && !marked_) MarkForDeletion(true);
        CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
        if (paths_ != nullptr && !marked_) {
            if (wide_)
                PathCalls<WCHAR>::Delete(TemporaryPath<WCHAR>(paths_));
            else
                PathCalls<char>::Delete(TemporaryPath<char>(paths_));
        }
    }
    ForgetPaths();
}

void FileReplacement::ForgetPaths()
{
    FreeMemory(paths_);
    paths_ = nullptr;
    marked_ = false;
    targetExisted_ = false;
}

}  // namespace imagesave
