// Files: CreateFileA/W, WriteFile, CloseHandle, GetFileType, GetFileAttributesA/W,
// SetFileAttributesA, MoveFileExA/W, ReplaceFileA/W, DeleteFileA/W, ntdll's NtSetInformationFile
// (the delete-pending mark), the last-error code and the process id, as the platform (the NT
// family) has them: CREATE_ALWAYS truncates an existing file and writes it in place; share modes
// hold between handles of every process; a file that anything has open cannot be renamed over; a
// read-only file refuses writing, replacement and deletion, to the superuser too; hidden and system
// attributes live in an extended attribute of the file. Paths take '\\' as a separator and are held
// to the platform's 260-character limit in their full form. A FIFO stands for a pipe: opening one
// that has no reader fails at once, as a pipe without a server instance does, and a write after its
// reader has gone fails.
#include <fcntl.h>
#include <linux/fs.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>

#include "delete_pending.h"
#include "file_sharing.h"
#include "internal.h"

namespace platform {
namespace {

using detail::kRightDelete;
using detail::Sharing;

struct FileHandle {
    int descriptor;      // O_PATH for a handle without read or write access
    int lockDescriptor;  // holds the share-mode locks: `descriptor` when readable, a reading copy, or -1
    dev_t device;        // the file's identity
    ino_t inode;
    DWORD access;
    DWORD share;
    bool regular;  // a regular file: its writes never block for long nor raise SIGPIPE
};

thread_local DWORD lastError = 0;
thread_local std::optional<FailedCall> lastFailedCall;
thread_local std::optional<FailedCall> firstFailedCall;
std::set<FileHandle*> openFiles;

// Status codes of the native layer that only the stand-in's side of it uses.
constexpr NTSTATUS kStatusAccessViolation = static_cast<NTSTATUS>(0xC0000005);
constexpr NTSTATUS kStatusInsufficientResources = static_cast<NTSTATUS>(0xC000009A);
constexpr NTSTATUS kStatusCannotDelete = static_cast<NTSTATUS>(0xC0000121);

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
    case EOPNOTSUPP:
        return ERROR_NOT_SUPPORTED;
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

std::string DirectoryOf(const char* path)
{
    std::string directory(path);
    const std::size_t slash = directory.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : directory.substr(0, slash);
}

// Whether the directory that holds `path` refuses a new name in it (`removal` false) or letting one
// go (true): a directory without any write permission refuses both, to the superuser too, as the
// platform's access rules bind every user; an append-only one refuses removal, renaming included.
bool DirectoryRefuses(const char* path, bool removal)
{
    const std::string directory = DirectoryOf(path);
    struct stat info {};
    if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    if ((info.st_mode & 0222) == 0) return true;
    if (!removal) return false;
    const int opened = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    const bool appendOnly = opened >= 0 && ioctl(opened, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
    if (opened >= 0) close(opened);
    return appendOnly;
}

// The code for a name that does not exist: the file is missing, or already a directory on its way.
DWORD MissingCode(const char* path)
{
    const std::string directory = DirectoryOf(path);
    struct stat info {};
    return stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? ERROR_FILE_NOT_FOUND
                                                                          : ERROR_PATH_NOT_FOUND;
}

// The code for a name that could not be looked up.
DWORD LookupCode(const char* path, int error)
{
    return *path == '\0' || error == ENOENT ? MissingCode(path) : ErrorFromErrno(error);
}

// A regular file without any write permission is what the platform calls read-only.
bool ReadOnly(const struct stat& info) { return S_ISREG(info.st_mode) && (info.st_mode & 0222) == 0; }

// "/proc/self/fd/N": the file a descriptor has open, for the calls that take a path, whatever its
// name is now; an O_PATH descriptor serves no other way.
std::string ProcPath(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

int Reopen(int descriptor, int flags) { return open(ProcPath(descriptor).c_str(), flags | O_NOCTTY | O_CLOEXEC); }

// The name the file of `descriptor` has now, wherever it was opened from (through a link, before a
// rename): the name its deletion removes. Empty when it has none left.
std::string CurrentName(int descriptor)
{
    char name[PATH_MAX];
    const ssize_t length = readlink(ProcPath(descriptor).c_str(), name, sizeof name - 1);
    if (length <= 0 || name[0] != '/') return {};
    std::string current(name, static_cast<std::size_t>(length));
    struct stat byName {}, byDescriptor {};
    if (lstat(current.c_str(), &byName) != 0 || fstat(descriptor, &byDescriptor) != 0 ||
        byName.st_dev != byDescriptor.st_dev || byName.st_ino != byDescriptor.st_ino)
        return {};  // gone: the kernel appends " (deleted)" to the name it last had
    return current;
}

// ---- Hidden and system attributes ----------------------------------------------------------------

// Linux has no such attributes: they are kept as one byte in an extended attribute of the file.
constexpr char kAttributeName[] = "user.ruzeriz.attributes";
constexpr DWORD kStoredAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

DWORD StoredAttributes(const char* path)
{
    unsigned char value = 0;
    return getxattr(path, kAttributeName, &value, 1) == 1 ? value & kStoredAttributes : 0;
}

// Stores the hidden and system bits of `attributes` on the file at `path`; errno on failure.
bool StoreAttributes(const char* path, DWORD attributes)
{
    const auto value = static_cast<unsigned char>(attributes & kStoredAttributes);
    if (value != 0) return setxattr(path, kAttributeName, &value, 1, 0) == 0;
    return removexattr(path, kAttributeName) == 0 || errno == ENODATA || errno == EOPNOTSUPP;
}

// ---- The handles of this process -----------------------------------------------------------------

bool OnFile(const FileHandle& handle, const struct stat& info)
{
    return handle.device == info.st_dev && handle.inode == info.st_ino;
}

// Whether an open handle lets another open of the same file with `access` and `share` go ahead. An
// open without rights (attributes only) neither is refused nor refuses.
bool SharingAllows(const FileHandle& open, DWORD access, DWORD share)
{
    const unsigned wanted = detail::RightsOf(access), held = detail::RightsOf(open.access);
    if (wanted == 0 || held == 0) return true;
    return (wanted & ~detail::RightsShared(open.share)) == 0 && (held & ~detail::RightsShared(share)) == 0;
}

bool OpenWithoutSharing(const struct stat& info, DWORD access, DWORD share)
{
    for (const FileHandle* open : openFiles)
        if (OnFile(*open, info) && !SharingAllows(*open, access, share)) return true;
    return false;
}

bool OpenHere(const struct stat& info)
{
    for (const FileHandle* open : openFiles)
        if (OnFile(*open, info)) return true;
    return false;
}

bool IsDeletePending(const struct stat& info) { return detail::DeletePendingPath(info.st_dev, info.st_ino) != nullptr; }

// A name cannot be renamed or deleted while a handle of any process that does not share deletion
// holds its file. The check holds the file's gate until it is destroyed, so that no such handle is
// opened between the answer and the rename or deletion.
class DeletionCheck {
public:
    DeletionCheck(const char* path, const struct stat& info)
        : descriptor_(S_ISREG(info.st_mode) ? detail::OpenToAsk(path, info) : -1)
    {
        if (descriptor_ >= 0) gate_.emplace(descriptor_);
        refused_ = (descriptor_ >= 0 && detail::CheckShared(descriptor_, kRightDelete) == Sharing::Refused);
        for (const FileHandle* open : openFiles)
            if (OnFile(*open, info) && detail::RightsOf(open->access) != 0 && (open->share & FILE_SHARE_DELETE) == 0)
                refused_ = true;
    }
    ~DeletionCheck()
    {
        gate_.reset();
        if (descriptor_ >= 0) close(descriptor_);
    }
    DeletionCheck(const DeletionCheck&) = delete;
    DeletionCheck& operator=(const DeletionCheck&) = delete;
    bool Refused() const { return refused_; }

private:
    int descriptor_;
    std::optional<detail::ShareGate> gate_;
    bool refused_ = false;
};

// Whether anything has the file at `path` open, in this process (handles without access included,
// which the lease cannot see) or any other. `probe` keeps new opens waiting until it is destroyed.
bool OpenAnywhere(const char* path, const struct stat& info, std::optional<detail::OpenFileProbe>* probe)
{
    if (S_ISREG(info.st_mode)) probe->emplace(path, info);
    return OpenHere(info) || (probe->has_value() && (*probe)->answer() == detail::OpenFileProbe::Open);
}

// ---- Opening -------------------------------------------------------------------------------------

int DataFlags(DWORD access)
{
    if ((access & GENERIC_READ) != 0 && (access & GENERIC_WRITE) != 0) return O_RDWR;
    if ((access & GENERIC_WRITE) != 0) return O_WRONLY;
    return O_RDONLY;
}

HANDLE Open(const char* call, const char* given, DWORD access, DWORD share, DWORD disposition, DWORD attributes)
{
    if (const DWORD injected = detail::InjectedFailure<DWORD>(Call::CreateFile, ERROR_ACCESS_DENIED))
        return FailOpen(call, injected);
    if (given == nullptr || disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
        (disposition == TRUNCATE_EXISTING && (access & GENERIC_WRITE) == 0))
        return FailOpen(call, ERROR_INVALID_PARAMETER);
    if (*given == '\0') return FailOpen(call, ERROR_PATH_NOT_FOUND);
    const HostPath converted = ToHostPath(given);
    if (converted.error != 0) return FailOpen(call, converted.error);
    const char* path = converted.path.c_str();

    std::lock_guard guard(detail::TableLock());
    struct stat info {};
    // CREATE_NEW fails on anything that has the name, a link to nothing included: it never follows one.
    if (disposition == CREATE_NEW && lstat(path, &info) == 0) return FailOpen(call, ERROR_FILE_EXISTS);
    const bool exists = stat(path, &info) == 0;
    if (!exists && errno != ENOENT) return FailOpen(call, ErrorFromErrno(errno));
    // The right to delete is the right to let the name go, which the directory may refuse; a new
    // name needs a directory that takes one.
    if ((access & DELETE) != 0 && DirectoryRefuses(path, true)) return FailOpen(call, ERROR_ACCESS_DENIED);
    if (!exists && disposition != OPEN_EXISTING && disposition != TRUNCATE_EXISTING && DirectoryRefuses(path, false))
        return FailOpen(call, ERROR_ACCESS_DENIED);
    if (exists) {
        if (S_ISDIR(info.st_mode) || IsDeletePending(info)) return FailOpen(call, ERROR_ACCESS_DENIED);
        if (disposition == CREATE_NEW) return FailOpen(call, ERROR_FILE_EXISTS);
        if ((access & GENERIC_WRITE) != 0 && ReadOnly(info)) return FailOpen(call, ERROR_ACCESS_DENIED);
        // Overwriting a hidden or system file takes the caller's word that it knows what it overwrites.
        if (disposition == CREATE_ALWAYS && S_ISREG(info.st_mode) &&
            (StoredAttributes(path) & ~attributes & kStoredAttributes) != 0)
            return FailOpen(call, ERROR_ACCESS_DENIED);
        if (OpenWithoutSharing(info, access, share)) return FailOpen(call, ERROR_SHARING_VIOLATION);
    } else if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) {
        // Asking whether a file is there is how a caller learns that it is not: the code is set,
        // but the call is not kept as the last failure unless its directory is missing too.
        const DWORD missing = MissingCode(path);
        if (missing != ERROR_FILE_NOT_FOUND) return FailOpen(call, missing);
        lastError = missing;
        return INVALID_HANDLE_VALUE;
    }
    const bool creating = !exists;
    const int creation = creating ? O_CREAT | (disposition == CREATE_NEW ? O_EXCL : 0) : 0;

    // A handle without read or write access is an O_PATH descriptor, which is no pipe's reader or
    // writer and creates nothing: a new file is made first.
    const bool pathOnly = (access & (GENERIC_READ | GENERIC_WRITE)) == 0;
    if (pathOnly && creating) {
        const int made = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC | creation, 0666);
        if (made < 0 && errno == EEXIST) return FailOpen(call, ERROR_FILE_EXISTS);
        if (made < 0) return FailOpen(call, errno == ENOENT ? MissingCode(path) : ErrorFromErrno(errno));
        close(made);
    }
    // A FIFO is opened without waiting for its reader, which may never come; once open, writes
    // wait for the reader as a pipe's do.
    const bool fifo = exists && S_ISFIFO(info.st_mode);
    const int flags = pathOnly ? O_PATH | O_CLOEXEC
                               : DataFlags(access) | O_NOCTTY | O_CLOEXEC | creation | (fifo ? O_NONBLOCK : 0);
    const int descriptor = open(path, flags, 0666);
    if (descriptor < 0 && errno == EEXIST && disposition == CREATE_NEW) return FailOpen(call, ERROR_FILE_EXISTS);  // a dangling link
    if (descriptor < 0) return FailOpen(call, errno == ENOENT ? MissingCode(path) : ErrorFromErrno(errno));
    if (fifo && !pathOnly) fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    fstat(descriptor, &info);
    const bool regular = S_ISREG(info.st_mode);

    // Share modes across processes hold for regular files; the others (pipes, devices) are shared
    // as this process's handles say.
    int lockDescriptor = -1;
    const unsigned rights = detail::RightsOf(access);
    if (regular && rights != 0) {
        lockDescriptor = (access & GENERIC_READ) != 0 ? descriptor : Reopen(descriptor, O_RDONLY);
        const Sharing sharing =
            lockDescriptor >= 0 ? detail::ClaimSharing(lockDescriptor, rights, detail::RightsShared(share)) : Sharing::Unknown;
        if (sharing != Sharing::Allowed && lockDescriptor >= 0 && lockDescriptor != descriptor) close(lockDescriptor);
        if (sharing != Sharing::Allowed) lockDescriptor = -1;
        if (sharing == Sharing::Refused) {
            close(descriptor);
            return FailOpen(call, ERROR_SHARING_VIOLATION);
        }
    }
    const auto closeAll = [&] {
        if (lockDescriptor >= 0 && lockDescriptor != descriptor) close(lockDescriptor);
        close(descriptor);
    };

    // Truncation waits for the share modes, which may refuse the open.
    if (regular && exists && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING)) {
        bool truncated = false;
        if ((access & GENERIC_WRITE) != 0) {
            truncated = ftruncate(descriptor, 0) == 0;
        } else {
            const int writer = Reopen(descriptor, O_WRONLY | O_TRUNC);
            truncated = writer >= 0;
            if (truncated) close(writer);
        }
        if (!truncated) {
            const int error = errno;
            closeAll();
            return FailOpen(call, ErrorFromErrno(error));
        }
    }
    // A new or overwritten file takes the caller's hidden and system attributes (a file system
    // without extended attributes keeps none); a new one its read-only attribute too, which binds
    // later opens and not this handle.
    if (regular && (creating || disposition == CREATE_ALWAYS)) {
        StoreAttributes(ProcPath(descriptor).c_str(), attributes);
        if (creating && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
            chmod(ProcPath(descriptor).c_str(), info.st_mode & 07555);
    }

    auto* handle = new FileHandle{descriptor, lockDescriptor, info.st_dev, info.st_ino, access, share, regular};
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
ssize_t WriteOnce(int descriptor, const void* bytes, std::size_t count, bool regular)
{
    if (regular) return write(descriptor, bytes, count);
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

// ---- Attributes ----------------------------------------------------------------------------------

DWORD Attributes(const char* given)
{
    const HostPath converted = ToHostPath(given);
    if (converted.error != 0) {
        lastError = converted.error;
        return INVALID_FILE_ATTRIBUTES;
    }
    const char* path = converted.path.c_str();
    std::lock_guard guard(detail::TableLock());
    struct stat info {};
    if (*path == '\0' || lstat(path, &info) != 0) {
        lastError = LookupCode(path, errno);
        return INVALID_FILE_ATTRIBUTES;
    }
    if (S_ISLNK(info.st_mode)) {
        struct stat target {};
        const bool directory = stat(path, &target) == 0 && S_ISDIR(target.st_mode);
        return FILE_ATTRIBUTE_REPARSE_POINT | (directory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE);
    }
    // A file marked for deletion can no longer be opened, not even for its attributes.
    if (IsDeletePending(info)) {
        lastError = ERROR_ACCESS_DENIED;
        return INVALID_FILE_ATTRIBUTES;
    }
    const DWORD stored = S_ISREG(info.st_mode) || S_ISDIR(info.st_mode) ? StoredAttributes(path) : 0;
    if (S_ISDIR(info.st_mode)) return FILE_ATTRIBUTE_DIRECTORY | stored;
    return FILE_ATTRIBUTE_ARCHIVE | stored | (ReadOnly(info) ? FILE_ATTRIBUTE_READONLY : 0);
}

BOOL SetAttributes(const char* call, const char* given, DWORD attributes)
{
    const HostPath converted = ToHostPath(given);
    if (converted.error != 0) return FailCall(call, converted.error);
    const char* path = converted.path.c_str();
    std::lock_guard guard(detail::TableLock());
    struct stat info {};
    if (*path == '\0' || lstat(path, &info) != 0) return FailCall(call, LookupCode(path, errno));
    if (IsDeletePending(info)) return FailCall(call, ERROR_ACCESS_DENIED);
    const DWORD kept = attributes & (kStoredAttributes | FILE_ATTRIBUTE_READONLY);
    if (S_ISLNK(info.st_mode)) return kept == 0 ? TRUE : FailCall(call, ERROR_ACCESS_DENIED);
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return TRUE;
    // The extended attribute takes write permission, which a read-only file gets from its owner for
    // that moment: the platform lets the owner change the attributes of a read-only file.
    const mode_t current = info.st_mode | (ReadOnly(info) ? 0200 : 0);
    if (current != info.st_mode && chmod(path, current & 07777) != 0) return FailCall(call, ErrorFromErrno(errno));
    const bool stored = StoreAttributes(path, kept);
    const int error = errno;
    const mode_t wanted = S_ISREG(info.st_mode) && (kept & FILE_ATTRIBUTE_READONLY) != 0 ? current & ~0222 : current;
    if (wanted != current && chmod(path, wanted & 07777) != 0) return FailCall(call, ErrorFromErrno(errno));
    if (!stored) return FailCall(call, ErrorFromErrno(error));
    lastError = 0;
    return TRUE;
}

// ---- Renaming and deleting -----------------------------------------------------------------------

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
    if (const DWORD injected = detail::InjectedFailure<DWORD>(Call::MoveFile, ERROR_ACCESS_DENIED))
        return FailCall(call, injected);
    const HostPath from = ToHostPath(givenExisting), to = ToHostPath(givenReplaced);
    if (from.error != 0 || to.error != 0) return FailCall(call, from.error != 0 ? from.error : to.error);
    const char* existing = from.path.c_str();
    const char* replaced = to.path.c_str();
    std::lock_guard guard(detail::TableLock());
    struct stat source {};
    if (*existing == '\0' || lstat(existing, &source) != 0) return FailCall(call, LookupCode(existing, errno));
    if (IsDeletePending(source)) return FailCall(call, ERROR_ACCESS_DENIED);
    const DeletionCheck movable(existing, source);
    if (movable.Refused()) return FailCall(call, ERROR_SHARING_VIOLATION);
    struct stat target {};
    const bool replacing = *replaced != '\0' && lstat(replaced, &target) == 0;
    if (DirectoryRefuses(existing, true) || DirectoryRefuses(replaced, replacing)) return FailCall(call, ERROR_ACCESS_DENIED);
    std::optional<detail::OpenFileProbe> probe;
    if (replacing) {
        if ((flags & MOVEFILE_REPLACE_EXISTING) == 0) return FailCall(call, ERROR_ALREADY_EXISTS);
        if (S_ISDIR(target.st_mode) || ReadOnly(target)) return FailCall(call, ERROR_ACCESS_DENIED);
        // The platform renames over a file only when nothing has it open, whatever it shares.
        if (OpenAnywhere(replaced, target, &probe)) return FailCall(call, ERROR_ACCESS_DENIED);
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

// Gives the replacement the replaced file's owner, group, permissions and hidden and system
// attributes, as the platform keeps the replaced file's attributes and security.
bool TakeOver(const char* replacement, const char* replaced, const struct stat& old)
{
    // The owner first: a change of owner clears the set-user-ID bits that the mode then restores.
    // Only the superuser may give a file away; anyone else keeps the replacement's owner.
    if (lchown(replacement, old.st_uid, old.st_gid) != 0 && errno != EPERM) return false;
    if (!StoreAttributes(replacement, StoredAttributes(replaced))) return false;
    return chmod(replacement, old.st_mode & 07777) == 0;
}

BOOL Replace(const char* call, const char* givenReplaced, const char* givenReplacement, bool backup, const void* exclude,
             const void* reserved)
{
    if (const DWORD injected = detail::InjectedFailure<DWORD>(Call::ReplaceFile, ERROR_UNABLE_TO_REMOVE_REPLACED))
        return FailCall(call, injected);
    if (backup || exclude != nullptr || reserved != nullptr) return FailCall(call, ERROR_INVALID_PARAMETER);
    const HostPath to = ToHostPath(givenReplaced), from = ToHostPath(givenReplacement);
    if (to.error != 0 || from.error != 0) return FailCall(call, to.error != 0 ? to.error : from.error);
    const char* replaced = to.path.c_str();
    const char* replacement = from.path.c_str();
    std::lock_guard guard(detail::TableLock());
    struct stat old {}, now {};
    if (*replaced == '\0' || lstat(replaced, &old) != 0) return FailCall(call, LookupCode(replaced, errno));
    if (*replacement == '\0' || lstat(replacement, &now) != 0) return FailCall(call, LookupCode(replacement, errno));
    if (!S_ISREG(old.st_mode) || ReadOnly(old) || !S_ISREG(now.st_mode) || IsDeletePending(now))
        return FailCall(call, ERROR_ACCESS_DENIED);
    if (old.st_dev != now.st_dev) return FailCall(call, ERROR_UNABLE_TO_MOVE_REPLACEMENT);
    if (DirectoryRefuses(replaced, true)) return FailCall(call, ERROR_UNABLE_TO_REMOVE_REPLACED);
    if (DirectoryRefuses(replacement, true)) return FailCall(call, ERROR_UNABLE_TO_MOVE_REPLACEMENT);
    const DeletionCheck movable(replacement, now);
    if (movable.Refused()) return FailCall(call, ERROR_SHARING_VIOLATION);
    std::optional<detail::OpenFileProbe> probe;
    if (OpenAnywhere(replaced, old, &probe)) return FailCall(call, ERROR_UNABLE_TO_REMOVE_REPLACED);
    if (!TakeOver(replacement, replaced, old)) return FailCall(call, ERROR_UNABLE_TO_MOVE_REPLACEMENT);
    if (!RenameOver(replacement, replaced, &old))
        return FailCall(call, errno == EACCES || errno == EPERM ? ERROR_UNABLE_TO_REMOVE_REPLACED : ERROR_UNABLE_TO_MOVE_REPLACEMENT);
    lastError = 0;
    return TRUE;
}

BOOL Delete(const char* call, const char* given)
{
    if (const DWORD injected = detail::InjectedFailure<DWORD>(Call::DeleteFile, ERROR_ACCESS_DENIED))
        return FailCall(call, injected);
    const HostPath converted = ToHostPath(given);
    if (converted.error != 0) return FailCall(call, converted.error);
    const char* path = converted.path.c_str();
    std::lock_guard guard(detail::TableLock());
    struct stat info {};
    if (*path == '\0' || lstat(path, &info) != 0) return FailCall(call, LookupCode(path, errno));
    if (S_ISDIR(info.st_mode) || ReadOnly(info) || IsDeletePending(info) || DirectoryRefuses(path, true))
        return FailCall(call, ERROR_ACCESS_DENIED);
    const DeletionCheck deletable(path, info);
    if (deletable.Refused()) return FailCall(call, ERROR_SHARING_VIOLATION);
    if (unlink(path) != 0) return FailCall(call, ErrorFromErrno(errno));
    lastError = 0;
    return TRUE;
}

// Deletes a marked file whose last handle in this process is `closed`, under the name it has now.
void DeleteIfMarked(const FileHandle& closed)
{
    if (detail::DeletePendingPath(closed.device, closed.inode) == nullptr) return;
    for (const FileHandle* open : openFiles)
        if (open->device == closed.device && open->inode == closed.inode) return;
    const std::string name = CurrentName(closed.descriptor);
    if (!name.empty()) unlink(name.c_str());
    detail::UnmarkDeletePending(closed.device, closed.inode);
}

}  // namespace

namespace detail {
void ResetFiles()
{
    lastFailedCall.reset();
    firstFailedCall.reset();
}

NTSTATUS WINAPI NtSetInformationFile(HANDLE handle, IO_STATUS_BLOCK* status, void* information, ULONG length,
                                     DWORD informationClass)
{
    if (const NTSTATUS injected = InjectedFailure<NTSTATUS>(Call::SetInformationFile, STATUS_ACCESS_DENIED))
        return injected;
    if (informationClass != FileDispositionInformation || length < 1) return STATUS_INVALID_PARAMETER;
    if (status == nullptr || information == nullptr) return kStatusAccessViolation;
    std::lock_guard guard(TableLock());
    FileHandle* file = FindFile(handle);
    if (file == nullptr) return STATUS_INVALID_HANDLE;
    if ((file->access & DELETE) == 0) return STATUS_ACCESS_DENIED;
    if (*static_cast<const BYTE*>(information) != 0) {
        struct stat info {};
        if (fstat(file->descriptor, &info) != 0 || !S_ISREG(info.st_mode) || ReadOnly(info)) return kStatusCannotDelete;
        if (!MarkDeletePending(file->device, file->inode, CurrentName(file->descriptor).c_str()))
            return kStatusInsufficientResources;
    } else {
        UnmarkDeletePending(file->device, file->inode);
    }
    status->Status = STATUS_SUCCESS;
    status->Information = 0;
    return STATUS_SUCCESS;
}
}  // namespace detail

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

HANDLE WINAPI CreateFileA(LPCSTR path, DWORD access, DWORD share, SECURITY_ATTRIBUTES*, DWORD disposition,
                          DWORD attributes, HANDLE)
{
    detail::CountCall(Call::CreateFileNarrow);
    return Open("CreateFileA", path, access, share, disposition, attributes);
}

HANDLE WINAPI CreateFileW(LPCWSTR path, DWORD access, DWORD share, SECURITY_ATTRIBUTES*, DWORD disposition,
                          DWORD attributes, HANDLE)
{
    detail::CountCall(Call::CreateFileWide);
    std::string narrow;
    return Open("CreateFileW", NarrowPath(path, &narrow) ? narrow.c_str() : nullptr, access, share, disposition,
                attributes);
}

BOOL WINAPI WriteFile(HANDLE handle, const void* bytes, DWORD count, DWORD* written, OVERLAPPED*)
{
    if (written != nullptr) *written = 0;
    std::unique_lock guard(detail::TableLock());
    FileHandle* file = FindFile(handle);
    if (file == nullptr) return FailCall("WriteFile", ERROR_INVALID_HANDLE);
    if ((file->access & GENERIC_WRITE) == 0) return FailCall("WriteFile", ERROR_ACCESS_DENIED);
    const bool regular = file->regular;
    int descriptor = file->descriptor;
    struct DescriptorCopy {
        int descriptor = -1;
        ~DescriptorCopy()
        {
            if (descriptor >= 0) close(descriptor);
        }
    } copy;
    // A regular file is written under the lock, so that a CloseHandle on another thread waits for
    // the write. A pipe may block, so the lock is not held: it writes through a copy of its own,
    // which a CloseHandle meanwhile cannot hand on to a file that reuses the number.
    if (!regular) {
        descriptor = copy.descriptor = dup(file->descriptor);
        if (descriptor < 0) return FailCall("WriteFile", ErrorFromErrno(errno));
        guard.unlock();
    }
    const bool partly = detail::InjectedFailure(Call::WriteFilePartly, true);
    if (const DWORD injected = detail::InjectedFailure<DWORD>(Call::WriteFile, ERROR_DISK_FULL))
        return FailCall("WriteFile", injected);
    if (count != 0 && bytes == nullptr) return FailCall("WriteFile", ERROR_INVALID_PARAMETER);
    // A write that takes only part of the bytes and still reports success, as a full disk can make
    // the platform's do.
    const DWORD wanted = partly ? count / 2 : count;
    const auto* next = static_cast<const char*>(bytes);
    DWORD left = wanted;
    while (left != 0) {
        const ssize_t done = WriteOnce(descriptor, next, left, regular);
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
    DeleteIfMarked(*file);
    if (file->lockDescriptor >= 0 && file->lockDescriptor != file->descriptor) close(file->lockDescriptor);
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

BOOL WINAPI SetFileAttributesA(LPCSTR path, DWORD attributes)
{
    return SetAttributes("SetFileAttributesA", path, attributes);
}

BOOL WINAPI MoveFileExA(LPCSTR existing, LPCSTR replaced, DWORD flags)
{
    return Move("MoveFileExA", existing, replaced, flags);
}

BOOL WINAPI MoveFileExW(LPCWSTR existing, LPCWSTR replaced, DWORD flags)
{
    std::string from, to;
    const bool named = NarrowPath(existing, &from) && NarrowPath(replaced, &to);
    return Move("MoveFileExW", named ? from.c_str() : nullptr, named ? to.c_str() : nullptr, flags);
}

BOOL WINAPI ReplaceFileA(LPCSTR replaced, LPCSTR replacement, LPCSTR backup, DWORD, void* exclude, void* reserved)
{
    return Replace("ReplaceFileA", replaced, replacement, backup != nullptr, exclude, reserved);
}

BOOL WINAPI ReplaceFileW(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD, void* exclude, void* reserved)
{
    std::string to, from;
    const bool named = NarrowPath(replaced, &to) && NarrowPath(replacement, &from);
    return Replace("ReplaceFileW", named ? to.c_str() : nullptr, named ? from.c_str() : nullptr, backup != nullptr,
                   exclude, reserved);
}

BOOL WINAPI DeleteFileA(LPCSTR path) { return Delete("DeleteFileA", path); }

BOOL WINAPI DeleteFileW(LPCWSTR path)
{
    std::string narrow;
    return Delete("DeleteFileW", NarrowPath(path, &narrow) ? narrow.c_str() : nullptr);
}

}  // extern "C"
