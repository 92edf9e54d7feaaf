// Delete-pending marks and their watcher. At a process's first mark a watcher process starts, joined
// to it by a pipe whose write end only the marking process holds; the watcher learns each mark and
// unmark as a record, and when the pipe reports end of file (the process has died, however) it
// deletes each marked file that is still the same file under its name. It holds nothing else
// (no file, lock or lease of the process) and allocates nothing, as a process forked from a
// multithreaded one must not.
#include "delete_pending.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace platform::detail {
namespace {

// The platform's paths stay below 260 characters; 1 KiB also holds a file's real name reached
// through links, and a file with a longer one is not marked. A record stays below PIPE_BUF, so
// that each write of one arrives whole.
constexpr std::size_t kPathBytes = 1024;
constexpr std::size_t kMarks = 64;

struct Mark {
    std::uint64_t device;
    std::uint64_t inode;
    char path[kPathBytes];
};

struct Record {
    std::uint32_t marked;  // 1: mark, 0: unmark
    std::uint32_t unused;
    Mark mark;
};
static_assert(sizeof(Record) <= PIPE_BUF);

// Both the marking process's table and the watcher's copy: fixed, so the watcher never allocates.
struct MarkTable {
    Mark marks[kMarks];
    std::size_t count;

    Mark* Find(std::uint64_t device, std::uint64_t inode)
    {
        for (std::size_t i = 0; i < count; ++i)
            if (marks[i].device == device && marks[i].inode == inode) return &marks[i];
        return nullptr;
    }
    bool Put(const Mark& mark)
    {
        Mark* slot = Find(mark.device, mark.inode);
        if (slot == nullptr) {
            if (count == kMarks) return false;
            slot = &marks[count++];
        }
        *slot = mark;
        return true;
    }
    void Remove(std::uint64_t device, std::uint64_t inode)
    {
        if (Mark* slot = Find(device, inode)) *slot = marks[--count];
    }
};

MarkTable table;
int watcherPipe = -1;  // the write end
pid_t watcherOwner = 0;  // the process that started the watcher: a forked child starts its own

// A forked child is another process: it neither holds the parent's watcher open nor has its marks.
void ForgetInChild()
{
    if (watcherPipe >= 0) close(watcherPipe);
    watcherPipe = -1;
    watcherOwner = 0;
    table.count = 0;
}

void CloseAllBut(int kept)
{
    const bool closed = (kept == 0 || close_range(0, static_cast<unsigned>(kept) - 1, 0) == 0) &&
                        close_range(static_cast<unsigned>(kept) + 1, ~0u, 0) == 0;
    if (closed) return;
    struct rlimit limit {};
    const int last = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536 ? static_cast<int>(limit.rlim_cur) : 65536;
    for (int descriptor = 0; descriptor < last; ++descriptor)
        if (descriptor != kept) close(descriptor);
}

bool ReadRecord(int pipe, Record* record)
{
    auto* bytes = reinterpret_cast<char*>(record);
    std::size_t got = 0;
    while (got < sizeof *record) {
        const ssize_t done = read(pipe, bytes + got, sizeof *record - got);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        got += static_cast<std::size_t>(done);
    }
    return true;
}

[[noreturn]] void Watch(int pipe)
{
    // Out of the host's session and deaf to the signals that end it, so that it outlives the host
    // whatever ends it.
    setsid();
    const int ignored[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
    for (int signal : ignored) ::signal(signal, SIG_IGN);
    // The table as the marking process sends it, from empty: the copy forked with it may be stale.
    table.count = 0;
    Record record;
    while (ReadRecord(pipe, &record)) {
        record.mark.path[kPathBytes - 1] = '\0';
        if (record.marked != 0)
            table.Put(record.mark);
        else
            table.Remove(record.mark.device, record.mark.inode);
    }
    for (std::size_t i = 0; i < table.count; ++i) {
        const Mark& mark = table.marks[i];
        struct stat info {};
        if (lstat(mark.path, &info) == 0 && info.st_dev == mark.device && info.st_ino == mark.inode &&
            S_ISREG(info.st_mode))
            unlink(mark.path);
    }
    _exit(0);
}

// The watcher is a grandchild: the host never has it to wait for, and it lives on after the host.
bool StartWatcher()
{
    static pthread_once_t registered = PTHREAD_ONCE_INIT;
    pthread_once(&registered, [] { pthread_atfork(nullptr, nullptr, &ForgetInChild); });
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    const pid_t middle = fork();
    if (middle == 0) {
        // Every other descriptor goes at once: the watcher must hold no file, lock or lease.
        CloseAllBut(ends[0]);
        if (fork() == 0) Watch(ends[0]);
        _exit(0);
    }
    close(ends[0]);
    if (middle < 0) {
        close(ends[1]);
        return false;
    }
    while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    watcherPipe = ends[1];
    watcherOwner = getpid();
    return true;
}

bool Send(const Record& record)
{
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    ssize_t done;
    while ((done = write(watcherPipe, &record, sizeof record)) < 0 && errno == EINTR) {
    }
    if (done < 0 && errno == EPIPE) {
        const timespec now{};
        sigtimedwait(&pipeSignal, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return done == static_cast<ssize_t>(sizeof record);
}

// Tells the watcher of every mark, starting one where this process has none or it has gone.
bool SendAllMarks()
{
    if (watcherPipe >= 0) close(watcherPipe);
    watcherPipe = -1;
    if (!StartWatcher()) return false;
    for (std::size_t i = 0; i < table.count; ++i)
        if (!Send(Record{1, 0, table.marks[i]})) return false;
    return true;
}

}  // namespace

bool MarkDeletePending(dev_t device, ino_t inode, const char* path)
{
    if (std::strlen(path) >= kPathBytes) return false;
    Record record{1, 0, Mark{device, inode, {}}};
    std::strcpy(record.mark.path, path);
    const bool known = table.Find(device, inode) != nullptr;
    if (!table.Put(record.mark)) return false;
    if (watcherOwner == getpid() && watcherPipe >= 0 && Send(record)) return true;
    if (SendAllMarks()) return true;
    if (!known) table.Remove(device, inode);
    return false;
}

void UnmarkDeletePending(dev_t device, ino_t inode)
{
    if (table.Find(device, inode) == nullptr) return;
    table.Remove(device, inode);
    if (watcherOwner == getpid() && watcherPipe >= 0 && !Send(Record{0, 0, Mark{device, inode, {}}})) SendAllMarks();
}

const char* DeletePendingPath(dev_t device, ino_t inode)
{
    const Mark* mark = table.Find(device, inode);
    return mark != nullptr ? mark->path : nullptr;
}

}  // namespace platform::detail
