// Files: CreateFileA/W, WriteFile, CloseHandle, the last-error code, GetVersionExA and
// WideCharToMultiByte. A handle holds its path exclusively, as an open without sharing does on the
// real platform. A regular file is replaced, never rewritten in place: the new content goes to an
// unnamed file in the target's directory, which takes the target's name at close only when every
// write succeeded, so a reader never sees half a file, the previous file survives any failure, and
// a process killed mid-write leaves nothing behind. Anything else that is not a directory (a FIFO, a
// device) is opened and written in place, as the system would.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>

#include "internal.h"

namespace platform {
namespace {

struct FileHandle {
    std::string target;  // the resolved path, for the sharing check
    int directory;       // the target's directory, open; -1 for a file written in place
    std::string name;    // the target's name in it
    int descriptor;
    bool named;          // the new content has a temporary name (the filesystem refused unnamed files)
    std::string temporaryName;
    bool writeFailed;
};

thread_local DWORD lastError = 0;
std::set<FileHandle*> openFiles;
DWORD platformFamily = VER_PLATFORM_WIN32_NT;
bool unnamedFilesAllowed = true;

DWORD ErrorFromErrno(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EBUSY:
    case ENXIO:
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

std::string DirectoryOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links at the end of `path`, so that the file replaced is the one a link names
// and the link itself stays. False (with errno) for a loop or an unreadable link.
bool FollowLinks(std::string* path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (lstat(path->c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
        char link[PATH_MAX];
        const ssize_t length = readlink(path->c_str(), link, sizeof link - 1);
        if (length < 0) return false;
        link[length] = '\0';
        *path = link[0] == '/' ? std::string(link) : DirectoryOf(*path) + "/" + link;
    }
    errno = ELOOP;
    return false;
}

// A name of the same short length whatever the target's, so that a target name of the longest
// legal length still has a temporary one.
std::string TemporaryName()
{
    static std::mt19937 random{std::random_device{}()};
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = ".rz-";
    for (int i = 0; i < 8; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    return name;
}

// The new content's file: unnamed where the filesystem allows it, else under a temporary name.
bool CreateReplacement(FileHandle& file, mode_t mode)
{
    if (unnamedFilesAllowed) {
        file.descriptor = openat(file.directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (file.descriptor >= 0) return true;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        file.temporaryName = TemporaryName();
        file.descriptor =
            openat(file.directory, file.temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (file.descriptor >= 0) {
            file.named = true;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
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

    std::string given(path);
    const std::string givenName = NameOf(given);
    if (givenName.empty() || givenName == "." || givenName == "..") return Fail(ERROR_ACCESS_DENIED);
    if (!FollowLinks(&given)) return Fail(ErrorFromErrno(errno));
    const std::string name = NameOf(given);

    char resolved[PATH_MAX];
    if (realpath(DirectoryOf(given).c_str(), resolved) == nullptr) return Fail(ERROR_PATH_NOT_FOUND);
    struct stat info {};
    if (stat(resolved, &info) != 0 || !S_ISDIR(info.st_mode)) return Fail(ERROR_PATH_NOT_FOUND);
    std::string target = std::string(resolved) + (resolved[1] == '\0' ? "" : "/") + name;

    std::lock_guard guard(detail::TableLock());
    for (const FileHandle* open : openFiles)
        if (open->target == target) return Fail(ERROR_SHARING_VIOLATION);

    const bool exists = stat(target.c_str(), &info) == 0;
    if (!exists && errno != ENOENT) return Fail(ErrorFromErrno(errno));  // a name too long, for one
    auto* handle = new FileHandle{target, -1, name, -1, false, {}, false};
    if (exists && disposition == CREATE_NEW) {
        delete handle;
        return Fail(80);  // ERROR_FILE_EXISTS
    }
    if (exists && S_ISDIR(info.st_mode)) {
        delete handle;
        return Fail(ERROR_ACCESS_DENIED);
    }
    if (exists && !S_ISREG(info.st_mode)) {
        // A FIFO or a device is the user's channel, not a file to replace.
        handle->descriptor = open(target.c_str(), O_WRONLY | O_CLOEXEC);
    } else {
        // A read-only file is refused to every user, the superuser too, as the real platform does.
        if (exists && ((info.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)) {
            delete handle;
            return Fail(ERROR_ACCESS_DENIED);
        }
        handle->directory = open(resolved, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (handle->directory >= 0 && CreateReplacement(*handle, exists ? info.st_mode & 07777 : 0666) && exists) {
            // The replacement keeps what the user gave the old file; only the superuser may give it away.
            fchmod(handle->descriptor, info.st_mode & 07777);
            if (fchown(handle->descriptor, info.st_uid, info.st_gid) != 0 && errno != EPERM) {
                close(handle->descriptor);
                handle->descriptor = -1;
            }
        }
    }
    if (handle->descriptor < 0) {
        const DWORD error = ErrorFromErrno(errno);
        if (handle->named) unlinkat(handle->directory, handle->temporaryName.c_str(), 0);
        if (handle->directory >= 0) close(handle->directory);
        delete handle;
        return Fail(error);
    }
    openFiles.insert(handle);
    lastError = 0;
    return reinterpret_cast<HANDLE>(handle);
}

FileHandle* FindFile(HANDLE handle)
{
    auto* file = reinterpret_cast<FileHandle*>(handle);
    return openFiles.count(file) != 0 ? file : nullptr;
}

// Gives the finished content the target's name: linked in directly when there is no file there,
// else under a temporary name that then takes the old file's place in one step. An exchange, with
// the old file removed after it, is that step where the filesystem has it: a rename over a file
// makes some filesystems write the new one out first, which doubles the time of a capture. False
// (with errno) when the name cannot be given; the content then goes with its descriptor.
bool GiveTargetName(FileHandle& file)
{
    if (!file.named) {
        const std::string self = "/proc/self/fd/" + std::to_string(file.descriptor);
        if (linkat(AT_FDCWD, self.c_str(), file.directory, file.name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
        if (errno != EEXIST) return false;
        for (int attempt = 0;; ++attempt) {
            file.temporaryName = TemporaryName();
            if (linkat(AT_FDCWD, self.c_str(), file.directory, file.temporaryName.c_str(), AT_SYMLINK_FOLLOW) == 0)
                break;
            if (errno != EEXIST || attempt == 100) return false;
        }
        file.named = true;
    }
    const char* temporary = file.temporaryName.c_str();
    // Only a file is exchanged for a file; anything else is left to the rename to refuse or replace.
    struct stat target {};
    if (fstatat(file.directory, file.name.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(target.st_mode) &&
        renameat2(file.directory, temporary, file.directory, file.name.c_str(), RENAME_EXCHANGE) == 0) {
        unlinkat(file.directory, temporary, 0);  // the old file, now under the temporary name
        return true;
    }
    return renameat(file.directory, temporary, file.directory, file.name.c_str()) == 0;
}

// write() without the signal a pipe with no reader raises: the real platform reports that as a
// failed write, and so does the stand-in. Only a file written in place can be a pipe; a replacement
// is a regular file, which needs none of this on every write.
ssize_t WriteOnce(const FileHandle& file, const void* bytes, std::size_t count)
{
    if (file.directory >= 0) return write(file.descriptor, bytes, count);
    const int descriptor = file.descriptor;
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

}  // namespace

namespace detail {
void ResetFiles()
{
    platformFamily = VER_PLATFORM_WIN32_NT;
    unnamedFilesAllowed = true;
}
}  // namespace detail

void SetPlatformFamily(DWORD platformId) { platformFamily = platformId; }
void SetUnnamedFiles(bool allowed) { unnamedFilesAllowed = allowed; }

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
    std::uint32_t unused = 0;
    detail::CountCall(Call::CreateFileNarrow, &unused);
    return OpenForReplacement(path, access, disposition);
}

HANDLE WINAPI CreateFileW(LPCWSTR path, DWORD access, DWORD, SECURITY_ATTRIBUTES*, DWORD disposition, DWORD, HANDLE)
{
    std::uint32_t unused = 0;
    detail::CountCall(Call::CreateFileWide, &unused);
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
    const bool partly = detail::CountCall(Call::WriteFilePartly, &injected);
    if (detail::CountCall(Call::WriteFile, &injected)) {
        file->writeFailed = true;
        lastError = injected != 0 ? injected : ERROR_DISK_FULL;
        return FALSE;
    }
    if (count != 0 && bytes == nullptr) {
        lastError = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    // A write that takes only part of the bytes and still reports success, as a full disk can make
    // the real one do; the handle's content is then incomplete.
    const DWORD wanted = partly ? count / 2 : count;
    const auto* next = static_cast<const char*>(bytes);
    DWORD left = wanted;
    while (left != 0) {
        const ssize_t done = WriteOnce(*file, next, left);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            file->writeFailed = true;
            lastError = ErrorFromErrno(done < 0 ? errno : ENOSPC);
            if (written != nullptr) *written = wanted - left;
            return FALSE;
        }
        next += done;
        left -= static_cast<DWORD>(done);
    }
    file->writeFailed = file->writeFailed || partly;
    if (written != nullptr) *written = wanted;
    return TRUE;
}

// For a replaced file: the new content takes the target's name only if every write succeeded;
// otherwise, or when the name cannot be given, it is discarded and FALSE keeps the previous file.
BOOL WINAPI CloseHandle(HANDLE handle)
{
    std::lock_guard guard(detail::TableLock());
    FileHandle* file = FindFile(handle);
    if (file == nullptr) {
        lastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    openFiles.erase(file);
    bool done = !file->writeFailed;
    int error = 0;
    std::uint32_t injected = 0;
    if (done && file->directory >= 0 && detail::CountCall(Call::FileReplacement, &injected)) {
        done = false;
        error = EPERM;
    } else if (done && file->directory >= 0 && !GiveTargetName(*file)) {
        done = false;
        error = errno;
    }
    if (close(file->descriptor) != 0 && done) {
        done = false;
        error = errno;
    }
    if (file->directory >= 0) {
        // A temporary name left by a failure goes; after a good rename there is none.
        if (!done && file->named) unlinkat(file->directory, file->temporaryName.c_str(), 0);
        close(file->directory);
    }
    if (!done && !file->writeFailed) lastError = ErrorFromErrno(error);
    delete file;
    return done ? TRUE : FALSE;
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
