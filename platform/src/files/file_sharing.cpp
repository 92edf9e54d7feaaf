// Share modes across processes and the question whether a file is open anywhere. Each handle with
// rights holds a read lock on one reserved byte per right it has and one per right it does not
// share; read locks of different handles never meet, so an opener learns who is there by asking
// whether a write lock on those bytes would meet one. The locks belong to the open file description,
// not to the process (F_OFD_*), so handles of one process see each other as those of two do.
#include "file_sharing.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform::detail {
namespace {

// Far past any data a program locks, and the same on the 32-bit builds (64-bit lock offsets).
constexpr std::int64_t kReservedBytes = 0x7FFFFFFF00000000;
constexpr int kRights = 3;

std::int64_t HasByte(int right) { return kReservedBytes + 1 + right; }
std::int64_t DeniesByte(int right) { return kReservedBytes + 1 + kRights + right; }

struct flock64 ByteLock(short type, std::int64_t offset)
{
    struct flock64 lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = 1;
    return lock;
}

// Whether another open file description holds a lock on the byte at `offset`.
Sharing Taken(int descriptor, std::int64_t offset)
{
    struct flock64 lock = ByteLock(F_WRLCK, offset);
    if (fcntl64(descriptor, F_OFD_GETLK, &lock) != 0) return Sharing::Unknown;
    return lock.l_type == F_UNLCK ? Sharing::Allowed : Sharing::Refused;
}

bool Take(int descriptor, std::int64_t offset)
{
    struct flock64 lock = ByteLock(F_RDLCK, offset);
    return fcntl64(descriptor, F_OFD_SETLK, &lock) == 0;
}

void Drop(int descriptor, std::int64_t offset)
{
    struct flock64 lock = ByteLock(F_UNLCK, offset);
    fcntl64(descriptor, F_OFD_SETLK, &lock);
}

}  // namespace

unsigned RightsOf(DWORD access)
{
    return ((access & GENERIC_READ) != 0 ? kRightRead : 0) | ((access & GENERIC_WRITE) != 0 ? kRightWrite : 0) |
           ((access & DELETE) != 0 ? kRightDelete : 0);
}

unsigned RightsShared(DWORD share)
{
    return ((share & FILE_SHARE_READ) != 0 ? kRightRead : 0) | ((share & FILE_SHARE_WRITE) != 0 ? kRightWrite : 0) |
           ((share & FILE_SHARE_DELETE) != 0 ? kRightDelete : 0);
}

// flock() locks are apart from the byte-range ones, so the gate never meets a handle's locks; it is
// held for a few system calls, and the kernel drops it if its holder dies.
ShareGate::ShareGate(int descriptor) : descriptor_(descriptor)
{
    int result;
    while ((result = flock(descriptor, LOCK_EX)) != 0 && errno == EINTR) {
    }
    held_ = result == 0;
}

ShareGate::~ShareGate()
{
    if (held_) flock(descriptor_, LOCK_UN);
}

Sharing ClaimSharing(int descriptor, unsigned rights, unsigned shared)
{
    if (rights == 0) return Sharing::Allowed;
    ShareGate gate(descriptor);
    for (int right = 0; right < kRights; ++right) {
        const unsigned bit = 1u << right;
        const Sharing denied = (rights & bit) != 0 ? Taken(descriptor, DeniesByte(right)) : Sharing::Allowed;
        const Sharing held = (shared & bit) == 0 ? Taken(descriptor, HasByte(right)) : Sharing::Allowed;
        if (denied == Sharing::Unknown || held == Sharing::Unknown) return Sharing::Unknown;
        if (denied == Sharing::Refused || held == Sharing::Refused) return Sharing::Refused;
    }
    for (int right = 0; right < kRights; ++right) {
        const unsigned bit = 1u << right;
        const bool taken = ((rights & bit) == 0 || Take(descriptor, HasByte(right))) &&
                           ((shared & bit) != 0 || Take(descriptor, DeniesByte(right)));
        if (!taken) {
            for (int other = 0; other <= right; ++other) {
                Drop(descriptor, HasByte(other));
                Drop(descriptor, DeniesByte(other));
            }
            return Sharing::Unknown;
        }
    }
    return Sharing::Allowed;
}

Sharing CheckShared(int descriptor, unsigned rights)
{
    for (int right = 0; right < kRights; ++right) {
        if ((rights & (1u << right)) == 0) continue;
        const Sharing denied = Taken(descriptor, DeniesByte(right));
        if (denied != Sharing::Allowed) return denied;
    }
    return Sharing::Allowed;
}

int OpenToAsk(const char* path, const struct stat& expected)
{
    // O_NONBLOCK: a file that another process is renaming over answers at once instead of waiting.
    const int descriptor = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) return -1;
    struct stat info {};
    if (fstat(descriptor, &info) != 0 || info.st_dev != expected.st_dev || info.st_ino != expected.st_ino ||
        !S_ISREG(info.st_mode)) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

// A write lease is granted only to the one open file description of the file, so it answers for
// every descriptor of every process. Its break, when someone opens the file meanwhile, is signalled
// to its holder: SIGURG, which nothing heeds, instead of SIGIO, which would end the process.
OpenFileProbe::OpenFileProbe(const char* path, const struct stat& expected)
{
    descriptor_ = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor_ < 0) {
        // Another's lease: someone is renaming over the file, or asking the same question.
        answer_ = errno == EWOULDBLOCK ? Open : Unknown;
        return;
    }
    struct stat info {};
    if (fstat(descriptor_, &info) != 0 || info.st_dev != expected.st_dev || info.st_ino != expected.st_ino ||
        !S_ISREG(info.st_mode) || fcntl(descriptor_, F_SETSIG, SIGURG) != 0)
        return;
    if (fcntl(descriptor_, F_SETLEASE, F_WRLCK) == 0)
        answer_ = Free;
    else if (errno == EAGAIN)
        answer_ = Open;
    // Otherwise (not the owner, leases off, a file system without them) the answer stays Unknown.
}

OpenFileProbe::~OpenFileProbe()
{
    if (descriptor_ < 0) return;
    if (answer_ == Free) fcntl(descriptor_, F_SETLEASE, F_UNLCK);
    close(descriptor_);
}

}  // namespace platform::detail
