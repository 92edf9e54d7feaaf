// Files: CreateFileA/W, WriteFile, CloseHandle, GetFileType, GetFileAttributesA/W, MoveFileExA/W,
// DeleteFileA/W, the last-error code and the process id, GetVersionExA and WideCharToMultiByte, as
// the platform has them: CREATE_ALWAYS truncates an existing file and writes it in place, every open
// handle's share mode is honoured, and a read-only file refuses writing, replacement and deletion,
// to the superuser too. Paths take '\\' as a separator and are held to the platform's 260-character
// limit in their full form. A FIFO stands for a pipe: opening one that has no reader fails at once,
// as a pipe without a server instance does, and a write after its reader has gone fails.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "internal.h"

namespace platform {
namespace {

struct FileHandle {
    int descriptor;
    dev_t device;  // the file's identity, for the share modes
    ino_t inode;
    DWORD access;
    DWORD share;
};

thread_local DWORD lastError = 0;
thread_local std::optional<FailedCall> lastFailedCall;
thread_local std::optional<FailedCall> firstFailedCall;
std::set<FileHandle*> openFiles;
DWORD platformFamily = VER_PLATFORM_WIN32_NT;

DWORD ErrorFromErrno(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case ELOOP:
        return ERROR_CANT_RESOLVE_FILENAME;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EBUSY:
    case ENOTEMPTY:
    case EEXIST:
        return ERROR_ACCESS_DENIED;
    case ENXIO:
        return ERROR_PIPE_BUSY;
    case EPIPE:
        return ERROR_NO_DATA;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_WRITE_FAULT;
    }
}

// Sets the last-error code of a failed call and remembers which call it was.
void Fail(const char* call, DWORD code)
{
    lastError = code;
    lastFailedCall = FailedCall{call, code};
    if (!firstFailedCall) firstFailedCall = lastFailedCall;
}

HANDLE FailOpen(const char* call, DWORD code)
{
    Fail(call, code);
    return INVALID_HANDLE_VALUE;
}

BOOL FailCall(const char* call, DWORD code)
{
    Fail(call, code);
    return FALSE;
}

// Appends the UTF-8 form of a UTF-16 string; unpaired surrogates become U+FFFD.
void AppendUtf8(std::string& out, const WCHAR* wide, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t c = wide[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
}

// The UTF-8 path of a wide one; false for null.
bool NarrowPath(LPCWSTR wide, std::string* narrow)
{
    if (wide == nullptr) return false;
    std::size_t length = 0;
    while (wide[length] != 0) ++length;
    AppendUtf8(*narrow, wide, length);
    return true;
}

constexpr std::size_t kMaxPath = 260;  // the platform's limit, terminator included

// The stand-in's form of a caller's path, '\\' taken as the platform's separator. `error` is 0
// when it can be used: ERROR_INVALID_PARAMETER for no path, ERROR_FILENAME_EXCED_RANGE for one
// whose full form passes the platform's limit.
struct HostPath {
    std::string path;
    DWORD error = 0;
};

HostPath ToHostPath(const char* given)
{
    HostPath converted;
    if (given == nullptr) {
        converted.error = ERROR_INVALID_PARAMETER;
        return converted;
    }
    converted.path = given;
    for (char& c : converted.path)
        if (c == '\\') c = '/';
    std::size_t full = converted.path.size();
    char directory[PATH_MAX];
    if (!converted.path.empty() && converted.path[0] != '/' && getcwd(directory, sizeof directory) != nullptr)
        full += std::strlen(directory) + 1;
    if (full >= kMaxPath) converted.error = ERROR_FILENAME_EXCED_RANGE;
    return converted;
}

// The code for a name that does not exist: the file is missing, or already a directory on its way.
DWORD MissingCode(const char* path)
{
    std::string directory(path);
    const std::size_t slash = directory.find_last_of('/');
    directory = slash == std::string::npos ? "." : slash == 0 ? "/" : directory.substr(0, slash);
    struct stat info {};
    return stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? ERROR_FILE_NOT_FOUND
                                                                          : ERROR_PATH_NOT_FOUND;
}

// A regular file without any write permission is what the platform calls read-only.
bool ReadOnly(const struct stat& info) { return S_ISREG(info.st_mode) && (info.st_mode & 0222) == 0; }

// Whether an open handle lets another open of the same file with `access` and `share` go ahead.
bool SharingAllows(const FileHandle& open, DWORD access, DWORD share)
{
    const auto both = [](DWORD wanted, DWORD granted, DWORD right, DWORD sharing) {
        return (wanted & right) == 0 || (granted & sharing) != 0;
    };
    return both(access, open.share, GENERIC_READ, FILE_SHARE_READ) &&
           both(access, open.share, GENERIC_WRITE, FILE_SHARE_WRITE) &&
           both(open.access, share, GENERIC_READ, FILE_SHARE_READ) &&
           both(open.access, share, GENERIC_WRITE, FILE_SHARE_WRITE);
}

bool OpenWithoutSharing(const struct stat& info, DWORD access, DWORD share)
{
    for (const FileHandle* open : openFiles)
        if (open->device == info.st_dev && open->inode == info.st_ino && !SharingAllows(*open, access, share))
            return true;
    return false;
}

// A name cannot be renamed over or deleted while a handle that does not share deletion holds it.
bool HeldAgainstDeletion(const struct stat& info)
{
    for (const FileHandle* open : openFiles)
        if (open->device == info.st_dev && open->inode == info.st_ino && (open->share & FILE_SHARE_DELETE) == 0)
            return true;
    return false;
}

int OpenFlags(DWORD access, DWORD disposition)
{
    int flags = O_CLOEXEC;
    if ((access & GENERIC_READ) != 0 && (access & GENERIC_WRITE) != 0)
        flags |= O_RDWR;
    else if ((access & GENERIC_WRITE) != 0)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    switch (disposition) {
    case CREATE_NEW:
        return flags | O_CREAT | O_EXCL;
    case CREATE_ALWAYS:
        return flags | O_CREAT | O_TRUNC;
    case OPEN_ALWAYS:
        return flags | O_CREAT;
    case TRUNCATE_EXISTING:
        return flags | O_TRUNC;
    default:
        return flags;
    }
}

HANDLE Open(const char* call, const char* given, DWORD access, DWORD share, DWORD disposition)
{
    std::uint32_t injected = 0;
    if (detail::CountCall(Call::CreateFile, &injected)) return FailOpen(call, injected != 0 ? injected : ERROR_ACCESS_DENIED);
    if (given == nullptr || disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
        (disposition == TRUNCATE_EXISTING && (access & GENERIC_WRITE) == 0))
        return FailOpen(call, ERROR_INVALID_PARAMETER);
    if (*given == '\0') return FailOpen(call, ERROR_PATH_NOT_FOUND);
    const HostPath converted = ToHostPath(given);
    if (converted.error != 0) return FailOpen(call, converted.error);
    const char* path = converted.path.c_str();

    std::lock_guard guard(detail::TableLock());
    struct stat info {};
    const bool exists = stat(path, &info) == 0;
    if (!exists && errno != ENOENT) return FailOpen(call, ErrorFromErrno(errno));
    if (exists) {
        if (S_ISDIR(info.st_mode)) return FailOpen(call, ERROR_ACCESS_DENIED);
        if (disposition == CREATE_NEW) return FailOpen(call, ERROR_FILE_EXISTS);
        if ((access & GENERIC_WRITE) != 0 && ReadOnly(info)) return FailOpen(call, ERROR_ACCESS_DENIED);
        if (OpenWithoutSharing(info, access, share)) return FailOpen(call, ERROR_SHARING_VIOLATION);
    } else if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) {
        // Asking whether a file is there is how a caller learns that it is not: the code is set,
        // but the call is not kept as the last failure unless its directory is missing too.
        const DWORD missing = MissingCode(path);
        if (missing != ERROR_FILE_NOT_FOUND) return FailOpen(call, missing);
        lastError = missing;
        return INVALID_HANDLE_VALUE;
    }

    // A FIFO is opened without waiting for its reader, which may never come; once open, writes
    // wait for the reader as a pipe's do.
    const bool fifo = exists && S_ISFIFO(info.st_mode);
    const int descriptor = open(path, OpenFlags(access, disposition) | (fifo ? O_NONBLOCK : 0), 0666);
    if (descriptor < 0) return FailOpen(call, errno == ENOENT ? MissingCode(path) : ErrorFromErrno(errno));
    if (fifo) fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    fstat(descriptor, &info);
    auto* handle = new FileHandle{descriptor, info.st_dev, info.st_ino, access, share};
    openFiles.insert(handle);
    lastError = exists && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS : 0;
    return reinterpret_cast<HANDLE>(handle);
}

FileHandle* FindFile(HANDLE handle)
{
    auto* file = reinterpret_cast<FileHandle*>(handle);
    return openFiles.count(file) != 0 ? file : nullptr;
}

// write() without the signal a pipe with no reader raises: the platform reports that as a failed
// write, and so does the stand-in.
ssize_t WriteOnce(int descriptor, const void* bytes, std::size_t count)
{
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const ssize_t done = write(descriptor, bytes, count);
    if (done < 0 && errno == EPIPE) {
        const int error = errno;
        const timespec now{};
        sigtimedwait(&pipeSignal, nullptr, &now);
        errno = error;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return done;
}

DWORD Attributes(const char* given)
{
    const HostPath converted = ToHostPath(given);
    if (converted.error != 0) {
        lastError = converted.error;
        return INVALID_FILE_ATTRIBUTES;
    }
    const char* path = converted.path.c_str();
    struct stat info {};
    if (*path == '\0' || lstat(path, &info) != 0) {
        lastError = *path == '\0' || errno == ENOENT ? MissingCode(path) : ErrorFromErrno(errno);
        return INVALID_FILE_ATTRIBUTES;
    }
    if (S_ISLNK(info.st_mode)) {
        struct stat target {};
        const bool directory = stat(path, &target) == 0 && S_ISDIR(target.st_mode);
        return FILE_ATTRIBUTE_REPARSE_POINT | (directory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE);
    }
    if (S_ISDIR(info.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    return FILE_ATTRIBUTE_ARCHIVE | (ReadOnly(info) ? FILE_ATTRIBUTE_READONLY : 0);
}

// Renames over a regular file by exchanging the two and removing the old one under the name the
// new one had: a rename over a file makes some filesystems write the new one out first, which
// doubles the time of a capture. Other targets, and filesystems without the exchange, rename.
bool RenameOver(const char* existing, const char* replaced, const struct stat* target)
{
    if (target != nullptr && S_ISREG(target->st_mode) &&
        renameat2(AT_FDCWD, existing, AT_FDCWD, replaced, RENAME_EXCHANGE) == 0) {
        unlink(existing);
        return true;
    }
    return rename(existing, replaced) == 0;
}

BOOL Move(const char* call, const char* givenExisting, const char* givenReplaced, DWORD flags)
{
    std::uint32_t injected = 0;
    if (detail::CountCall(Call::MoveFile, &injected)) return FailCall(call, injected != 0 ? injected : ERROR_ACCESS_DENIED);
    const HostPath from = ToHostPath(givenExisting), to = ToHostPath(givenReplaced);
    if (from.error != 0 || to.error != 0) return FailCall(call, from.error != 0 ? from.error : to.error);
    const char* existing = from.path.c_str();
    const char* replaced = to.path.c_str();
    std::lock_guard guard(detail::TableLock());
    struct stat source {};
    if (*existing == '\0' || lstat(existing, &source) != 0) return FailCall(call, MissingCode(existing));
    if (HeldAgainstDeletion(source)) return FailCall(call, ERROR_SHARING_VIOLATION);
    struct stat target {};
    const bool replacing = *replaced != '\0' && lstat(replaced, &target) == 0;
    if (replacing) {
        if ((flags & MOVEFILE_REPLACE_EXISTING) == 0) return FailCall(call, ERROR_ALREADY_EXISTS);
        if (S_ISDIR(target.st_mode) || ReadOnly(target)) return FailCall(call, ERROR_ACCESS_DENIED);
        if (HeldAgainstDeletion(target)) return FailCall(call, ERROR_SHARING_VIOLATION);
    } else if (renameat2(AT_FDCWD, existing, AT_FDCWD, replaced, RENAME_NOREPLACE) == 0) {
        lastError = 0;
        return TRUE;
    } else if (errno != EINVAL) {
        return FailCall(call, errno == ENOENT ? MissingCode(replaced) : ErrorFromErrno(errno));
    }
    if (!RenameOver(existing, replaced, replacing ? &target : nullptr))
        return FailCall(call, errno == ENOENT ? MissingCode(replaced) : ErrorFromErrno(errno));
    lastError = 0;
    return TRUE;
}

BOOL Delete(const char* call, const char* given)
{
    std::uint32_t injected = 0;
    if (detail::CountCall(Call::DeleteFile, &injected)) return FailCall(call, injected != 0 ? injected : ERROR_ACCESS_DENIED);
    const HostPath converted = ToHostPath(given);
    if (converted.error != 0) return FailCall(call, converted.error);
    const char* path = converted.path.c_str();
    std::lock_guard guard(detail::TableLock());
    struct stat info {};
    if (*path == '\0' || lstat(path, &info) != 0) return FailCall(call, MissingCode(path));
    if (S_ISDIR(info.st_mode) || ReadOnly(info)) return FailCall(call, ERROR_ACCESS_DENIED);
    if (HeldAgainstDeletion(info)) return FailCall(call, ERROR_SHARING_VIOLATION);
    if (unlink(path) != 0) return FailCall(call, ErrorFromErrno(errno));
    lastError = 0;
    return TRUE;
}

}  // namespace

namespace detail {
void ResetFiles()
{
    platformFamily = VER_PLATFORM_WIN32_NT;
    lastFailedCall.reset();
    firstFailedCall.reset();
}
}  // namespace detail

void SetPlatformFamily(DWORD platformId) { platformFamily = platformId; }

unsigned OpenFileHandles()
{
    std::lock_guard guard(detail::TableLock());
    return static_cast<unsigned>(openFiles.size());
}

std::optional<FailedCall> LastFailedCall() { return lastFailedCall; }
std::optional<FailedCall> FirstFailedCall() { return firstFailedCall; }

void ForgetFailedCall()
{
    lastFailedCall.reset();
    firstFailedCall.reset();
}

}  // namespace platform

using namespace platform;

extern "C" {

DWORD WINAPI GetLastError() { return lastError; }
void WINAPI SetLastError(DWORD code) { lastError = code; }
DWORD WINAPI GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

HANDLE WINAPI CreateFileA(LPCSTR path, DWORD access, DWORD share, SECURITY_ATTRIBUTES*, DWORD disposition, DWORD, HANDLE)
{
    std::uint32_t unused = 0;
    detail::CountCall(Call::CreateFileNarrow, &unused);
    return Open("CreateFileA", path, access, share, disposition);
}

HANDLE WINAPI CreateFileW(LPCWSTR path, DWORD access, DWORD share, SECURITY_ATTRIBUTES*, DWORD disposition, DWORD, HANDLE)
{
    std::uint32_t unused = 0;
    detail::CountCall(Call::CreateFileWide, &unused);
    std::string narrow;
    return Open("CreateFileW", NarrowPath(path, &narrow) ? narrow.c_str() : nullptr, access, share, disposition);
}

BOOL WINAPI WriteFile(HANDLE handle, const void* bytes, DWORD count, DWORD* written, OVERLAPPED*)
{
    if (written != nullptr) *written = 0;
    int descriptor = -1;
    {
        std::lock_guard guard(detail::TableLock());
        FileHandle* file = FindFile(handle);
        if (file == nullptr) return FailCall("WriteFile", ERROR_INVALID_HANDLE);
        if ((file->access & GENERIC_WRITE) == 0) return FailCall("WriteFile", ERROR_ACCESS_DENIED);
        // A copy of its own, so that a CloseHandle on another thread meanwhile cannot send these
        // bytes to a file that reuses the number; the lock is not held while a pipe may block.
        descriptor = dup(file->descriptor);
        if (descriptor < 0) return FailCall("WriteFile", ErrorFromErrno(errno));
    }
    struct DescriptorCopy {
        int descriptor;
        ~DescriptorCopy() { close(descriptor); }
    } copy{descriptor};
    std::uint32_t injected = 0;
    const bool partly = detail::CountCall(Call::WriteFilePartly, &injected);
    if (detail::CountCall(Call::WriteFile, &injected)) return FailCall("WriteFile", injected != 0 ? injected : ERROR_DISK_FULL);
    if (count != 0 && bytes == nullptr) return FailCall("WriteFile", ERROR_INVALID_PARAMETER);
    // A write that takes only part of the bytes and still reports success, as a full disk can make
    // the platform's do.
    const DWORD wanted = partly ? count / 2 : count;
    const auto* next = static_cast<const char*>(bytes);
    DWORD left = wanted;
    while (left != 0) {
        const ssize_t done = WriteOnce(descriptor, next, left);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            if (written != nullptr) *written = wanted - left;
            return FailCall("WriteFile", ErrorFromErrno(done < 0 ? errno : ENOSPC));
        }
        next += done;
        left -= static_cast<DWORD>(done);
    }
    if (written != nullptr) *written = wanted;
    return TRUE;
}

BOOL WINAPI CloseHandle(HANDLE handle)
{
    std::lock_guard guard(detail::TableLock());
    FileHandle* file = FindFile(handle);
    if (file == nullptr) return FailCall("CloseHandle", ERROR_INVALID_HANDLE);
    openFiles.erase(file);
    const bool closed = close(file->descriptor) == 0;
    const int error = errno;
    delete file;
    return closed ? TRUE : FailCall("CloseHandle", ErrorFromErrno(error));
}

DWORD WINAPI GetFileType(HANDLE handle)
{
    std::lock_guard guard(detail::TableLock());
    FileHandle* file = FindFile(handle);
    struct stat info {};
    if (file == nullptr || fstat(file->descriptor, &info) != 0) {
        lastError = ERROR_INVALID_HANDLE;
        return FILE_TYPE_UNKNOWN;
    }
    lastError = 0;
    if (S_ISREG(info.st_mode)) return FILE_TYPE_DISK;
    if (S_ISCHR(info.st_mode)) return FILE_TYPE_CHAR;
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) return FILE_TYPE_PIPE;
    return FILE_TYPE_UNKNOWN;
}

DWORD WINAPI GetFileAttributesA(LPCSTR path) { return Attributes(path); }

DWORD WINAPI GetFileAttributesW(LPCWSTR path)
{
    std::string narrow;
    return Attributes(NarrowPath(path, &narrow) ? narrow.c_str() : nullptr);
}

BOOL WINAPI MoveFileExA(LPCSTR existing, LPCSTR replaced, DWORD flags)
{
    if (platformFamily != VER_PLATFORM_WIN32_NT) return FailCall("MoveFileExA", 120);  // ERROR_CALL_NOT_IMPLEMENTED
    return Move("MoveFileExA", existing, replaced, flags);
}

BOOL WINAPI MoveFileExW(LPCWSTR existing, LPCWSTR replaced, DWORD flags)
{
    if (platformFamily != VER_PLATFORM_WIN32_NT) return FailCall("MoveFileExW", 120);
    std::string from, to;
    const bool named = NarrowPath(existing, &from) && NarrowPath(replaced, &to);
    return Move("MoveFileExW", named ? from.c_str() : nullptr, named ? to.c_str() : nullptr, flags);
}

BOOL WINAPI DeleteFileA(LPCSTR path) { return Delete("DeleteFileA", path); }

BOOL WINAPI DeleteFileW(LPCWSTR path)
{
    std::string narrow;
    return Delete("DeleteFileW", NarrowPath(path, &narrow) ? narrow.c_str() : nullptr);
}

BOOL WINAPI GetVersionExA(OSVERSIONINFOA* info)
{
    if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
        lastError = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    const bool nt = platformFamily == VER_PLATFORM_WIN32_NT;
    info->dwMajorVersion = nt ? 5 : 4;
    info->dwMinorVersion = nt ? 1 : 10;
    info->dwBuildNumber = nt ? 2600 : 2222;
    info->dwPlatformId = platformFamily;
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    return TRUE;
}

// The system's ANSI code page here is UTF-8, so CP_ACP and CP_UTF8 convert alike.
int WINAPI WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR wide, int wideCount, LPSTR narrow, int narrowSize,
                               LPCSTR, BOOL* usedDefault)
{
    if ((codePage != CP_ACP && codePage != CP_UTF8) || wide == nullptr || wideCount == 0 || narrowSize < 0 ||
        (narrowSize > 0 && narrow == nullptr)) {
        lastError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    std::size_t count = 0;
    if (wideCount < 0) {
        while (wide[count] != 0) ++count;
        ++count;  // the terminating NUL is converted too
    } else {
        count = static_cast<std::size_t>(wideCount);
    }
    std::string converted;
    AppendUtf8(converted, wide, count);
    if (usedDefault != nullptr) *usedDefault = FALSE;
    if (converted.size() > static_cast<std::size_t>(INT_MAX)) {
        lastError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    const int needed = static_cast<int>(converted.size());
    if (narrowSize == 0) return needed;
    if (needed > narrowSize) {
        lastError = ERROR_INSUFFICIENT_BUFFER;
        return 0;
    }
    std::memcpy(narrow, converted.data(), converted.size());
    return needed;
}

}  // extern "C"
