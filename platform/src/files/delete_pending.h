// The files this process has marked delete-pending by handle, and the watcher process that deletes
// them if this process dies with them marked, as the platform deletes a killed process's marked files.
#pragma once

#include <sys/types.h>

namespace platform::detail {

// Marks the file (`device`, `inode`), to be deleted under `path` (absolute; empty for a file that
// has no name left). False when it cannot be watched: the table is full, or no watcher could be
// started.
bool MarkDeletePending(dev_t device, ino_t inode, const char* path);
void UnmarkDeletePending(dev_t device, ino_t inode);
// The path a marked file is deleted under if this process dies; null when the file is not marked.
const char* DeletePendingPath(dev_t device, ino_t inode);

}  // namespace platform::detail
