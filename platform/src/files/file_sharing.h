// What every process holds on a regular file: share modes as open-file-description locks on bytes
// far past any data, and whether anything at all has the file open, asked with a write lease.
#pragma once

#include <sys/stat.h>

#include "platform/win32.h"

namespace platform::detail {

// The rights that share modes govern, one bit each.
constexpr unsigned kRightRead = 1;
constexpr unsigned kRightWrite = 2;
constexpr unsigned kRightDelete = 4;
unsigned RightsOf(DWORD access);
unsigned RightsShared(DWORD share);

// What the locks say. `Unknown` where the file system keeps no such locks; the caller then goes by
// the handles of this process alone.
enum class Sharing { Allowed, Refused, Unknown };

// One opener, renamer or deleter at a time decides on the file and takes its locks, whatever
// process it is in: a whole-file lock of its own kind, which byte-range locks do not meet.
// `descriptor` is any open descriptor of the file.
class ShareGate {
public:
    explicit ShareGate(int descriptor);
    ~ShareGate();
    ShareGate(const ShareGate&) = delete;
    ShareGate& operator=(const ShareGate&) = delete;

private:
    int descriptor_;
    bool held_;
};

// A new handle with `rights`, sharing `shared`, on the regular file of `descriptor` (readable):
// Refused when a handle of any process, this one included, denies one of `rights` or has a right
// that `shared` leaves out; otherwise the handle's locks are taken on `descriptor`, held until its
// description closes. An open without rights (attributes only) neither asks nor takes anything.
// Takes the gate itself.
Sharing ClaimSharing(int descriptor, unsigned rights, unsigned shared);

// Whether every handle of every process on the file of `descriptor` (readable) shares `rights`:
// a rename or deletion needs the delete right shared. The caller holds the gate.
Sharing CheckShared(int descriptor, unsigned rights);

// A fresh read-only descriptor of the regular file `path`, which must still be `expected`; -1
// where it cannot be read or is another file now. Opens without waiting on another's lease.
int OpenToAsk(const char* path, const struct stat& expected);

// Whether any descriptor of any process has the regular file at `path` (`expected`) open. While
// the answer is Free, the probe holds a write lease on it until destroyed: an open by anyone waits
// for the release, so nothing opens the file between the answer and a rename over it.
class OpenFileProbe {
public:
    enum Answer { Free, Open, Unknown };
    OpenFileProbe(const char* path, const struct stat& expected);
    ~OpenFileProbe();
    OpenFileProbe(const OpenFileProbe&) = delete;
    OpenFileProbe& operator=(const OpenFileProbe&) = delete;
    Answer answer() const { return answer_; }

private:
    int descriptor_ = -1;
    Answer answer_ = Unknown;
};

}  // namespace platform::detail
