// A capture's file: written under a name of its own beside the target and put in the target's place
// in one step when complete, or written in place where the platform offers no such replacement.
#pragma once

#include "platform/win32.h"

namespace imagesave {

inline constexpr HRESULT IMGERR_INVALIDDATA = static_cast<HRESULT>(0x88760B59);  // the file cannot be created

// A failure of the platform's file calls, as HRESULT_FROM_WIN32 forms it.
constexpr HRESULT HResultFromWin32(DWORD code)
{
    return code == 0 ? E_FAIL : static_cast<HRESULT>((code & 0xFFFF) | 0x80070000u);
}

// The temporary file is named "<target>.ruzeriz-<process id>-<n>.partial": the process id and a
// count of the process's saves make it a name no other save uses at the same time, and it is
// created only where nothing has that name yet, so that no file this save did not create is ever
// written, renamed or deleted.
inline constexpr char kTemporaryTag[] = ".ruzeriz-";
inline constexpr char kTemporaryEnding[] = ".partial";

struct FileReplacement {
    HANDLE file = INVALID_HANDLE_VALUE;  // where the bytes go while the replacement is open

    // Opens `path` (not null; narrow, or UTF-16 when `wide`) for writing. A disk file, existing or not, is
    // written to a temporary file created beside it, marked delete-pending where the system has the
    // mark (so that a killed process leaves nothing); a link or other reparse point, a pipe, a
    // device, a path with no room for the temporary name within the platform's limits, and a
    // target in a directory that refuses new files are written in place, as CREATE_ALWAYS writes
    // them, keeping the target's hidden and system attributes. IMGERR_INVALIDDATA when nothing can
    // be opened (an empty path, a missing directory, a directory, a read-only file, a pipe without
    // a reader); E_OUTOFMEMORY.
    HRESULT Open(const void* path, bool wide);
    // Closes the file and puts a temporary file in the target's place, keeping the target's
    // attributes and security where the target exists. On failure the temporary file is deleted and
    // the target keeps its previous content: E_FAIL when the file cannot be closed, and the
    // platform's reason (HResultFromWin32) when the target cannot be replaced, for example while
    // another program has it open. A file written in place only closes. S_OK when nothing is open.
    HRESULT Finish();
    // Closes the file without keeping its content: a temporary file is deleted and the target keeps
    // its previous content; a file written in place keeps what reached it.
    void Abandon();

    FileReplacement() = default;
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    ~FileReplacement() { Abandon(); }

private:
    template <typename Char>
    HRESULT OpenPath(const Char* path);
    template <typename Char>
    HRESULT FinishPath();
    template <typename Char>
    void DeleteTemporary();
    bool MarkForDeletion(bool marked);
    void ForgetPaths();

    // The target's path and then the temporary one, each NUL-terminated, in characters of the
    // path's kind. Null for a file written in place.
    void* paths_ = nullptr;
    bool wide_ = false;
    bool targetExisted_ = false;
    bool marked_ = false;  // delete-pending: the system deletes the file when its handle closes
};

}  // namespace imagesave
