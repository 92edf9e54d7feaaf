// Files: CreateFileA/W, WriteFile, CloseHandle, the last-error code, GetVersionExA and
// WideCharToMultiByte. A handle holds its path exclusively, as an open without sharing does on the
// real platform, and writes into a temporary file beside the target that takes the target's place
// atomically at close, so that no reader ever sees half a file. A handle whose write failed
// discards its temporary file, so the previous file survives.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "internal.h"

namespace platform {
namespace {

struct FileHandle {
    std::string target;     // absolute path of the file being replaced
    std::string temporary;  // where the new content is written until close
    int descriptor;
    bool writeFailed;
};

thread_local DWORD lastError = 0;
std::set<FileHandle*> openFiles;
DWORD platformFamily = VER_PLATFORM_WIN32_NT;

DWORD ErrorFromErrno(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_WRITE_FAULT;
    }
}

HANDLE Fail(DWORD code)
{
    lastError = code;
    return INVALID_HANDLE_VALUE;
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

HANDLE OpenForReplacement(const char* path, DWORD access, DWORD disposition)
{
    std::uint32_t injected = 0;
    if (detail::CountCall(Call::CreateFile, &injected)) return Fail(injected != 0 ? injected : ERROR_ACCESS_DENIED);
    if (path == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    // The stand-in only creates files for writing, which is all the product does.
    if (access != GENERIC_WRITE || (disposition != CREATE_ALWAYS && disposition != CREATE_NEW))
        return Fail(ERROR_INVALID_PARAMETER);
    if (*path == '\0') return Fail(ERROR_PATH_NOT_FOUND);

    const std::string given(path);
    const std::size_t slash = given.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : given.substr(0, slash);
    const std::string name = slash == std::string::npos ? given : given.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return Fail(ERROR_ACCESS_DENIED);

    char resolved[PATH_MAX];
    if (realpath(directory.c_str(), resolved) == nullptr) return Fail(ERROR_PATH_NOT_FOUND);
    struct stat info {};
    if (stat(resolved, &info) != 0 || !S_ISDIR(info.st_mode)) return Fail(ERROR_PATH_NOT_FOUND);
    std::string target = std::string(resolved) + (resolved[1] == '\0' ? "" : "/") + name;

    std::lock_guard guard(detail::TableLock());
    for (const FileHandle* open : openFiles)
        if (open->target == target) return Fail(ERROR_SHARING_VIOLATION);
    if (stat(target.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return Fail(ERROR_ACCESS_DENIED);
        if (disposition == CREATE_NEW) return Fail(80);  // ERROR_FILE_EXISTS
        // A read-only file refuses replacement, as it does on the real platform.
        if (::access(target.c_str(), W_OK) != 0) return Fail(ERROR_ACCESS_DENIED);
    }

    std::string temporary = std::string(resolved) + "/." + name + ".XXXXXX";
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) return Fail(ErrorFromErrno(errno));
    fchmod(descriptor, 0644);

    auto* handle = new FileHandle{std::move(target), std::move(temporary), descriptor, false};
    openFiles.insert(handle);
    lastError = 0;
    return reinterpret_cast<HANDLE>(handle);
}

FileHandle* FindFile(HANDLE handle)
{
    auto* file = reinterpret_cast<FileHandle*>(handle);
    return openFiles.count(file) != 0 ? file : nullptr;
}

// Puts the finished temporary file in the target's place: exchanged with the old file, which is
// then removed, or renamed when there is no old file yet.
bool Replace(const FileHandle& file)
{
    if (renameat2(AT_FDCWD, file.temporary.c_str(), AT_FDCWD, file.target.c_str(), RENAME_EXCHANGE) == 0) {
        unlink(file.temporary.c_str());
        return true;
    }
    return rename(file.temporary.c_str(), file.target.c_str()) == 0;
}

}  // namespace

namespace detail {
void ResetFiles() { platformFamily = VER_PLATFORM_WIN32_NT; }
}  // namespace detail

void SetPlatformFamily(DWORD platformId) { platformFamily = platformId; }

unsigned OpenFileHandles()
{
    std::lock_guard guard(detail::TableLock());
    return static_cast<unsigned>(openFiles.size());
}

}  // namespace platform

using namespace platform;

extern "C" {

DWORD WINAPI GetLastError() { return lastError; }
void WINAPI SetLastError(DWORD code) { lastError = code; }

HANDLE WINAPI CreateFileA(LPCSTR path, DWORD access, DWORD, SECURITY_ATTRIBUTES*, DWORD disposition, DWORD, HANDLE)
{
    return OpenForReplacement(path, access, disposition);
}

HANDLE WINAPI CreateFileW(LPCWSTR path, DWORD access, DWORD, SECURITY_ATTRIBUTES*, DWORD disposition, DWORD, HANDLE)
{
    if (path == nullptr) return OpenForReplacement(nullptr, access, disposition);
    std::size_t length = 0;
    while (path[length] != 0) ++length;
    std::string narrow;
    AppendUtf8(narrow, path, length);
    return OpenForReplacement(narrow.c_str(), access, disposition);
}

BOOL WINAPI WriteFile(HANDLE handle, const void* bytes, DWORD count, DWORD* written, OVERLAPPED*)
{
    if (written != nullptr) *written = 0;
    std::lock_guard guard(detail::TableLock());
    FileHandle* file = FindFile(handle);
    if (file == nullptr) {
        lastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    std::uint32_t injected = 0;
    if (detail::CountCall(Call::WriteFile, &injected)) {
        file->writeFailed = true;
        lastError = injected != 0 ? injected : ERROR_DISK_FULL;
        return FALSE;
    }
    if (count != 0 && bytes == nullptr) {
        lastError = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    const auto* next = static_cast<const char*>(bytes);
    DWORD left = count;
    while (left != 0) {
        const ssize_t done = write(file->descriptor, next, left);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            file->writeFailed = true;
            lastError = ErrorFromErrno(done < 0 ? errno : ENOSPC);
            if (written != nullptr) *written = count - left;
            return FALSE;
        }
        next += done;
        left -= static_cast<DWORD>(done);
    }
    if (written != nullptr) *written = count;
    return TRUE;
}

BOOL WINAPI CloseHandle(HANDLE handle)
{
    std::lock_guard guard(detail::TableLock());
    FileHandle* file = FindFile(handle);
    if (file == nullptr) {
        lastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    openFiles.erase(file);
    bool replaced = false;
    if (close(file->descriptor) == 0 && !file->writeFailed) replaced = Replace(*file);
    if (!replaced) {
        lastError = file->writeFailed ? lastError : ErrorFromErrno(errno);
        unlink(file->temporary.c_str());
    }
    delete file;
    return replaced ? TRUE : FALSE;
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
