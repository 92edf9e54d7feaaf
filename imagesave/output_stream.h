// The byte sink a writer writes into: a file behind a 65,536-byte write-behind buffer, or a
// growing ByteBuffer in memory. A disk file is written under a temporary name beside the target and
// takes the target's place in one step when complete, so that readers never see part of a file.
#pragma once

#include "imagesave/byte_buffer.h"

namespace imagesave {

enum class TargetKind : DWORD {
    NarrowPath = 0,    // the target is a NUL-terminated narrow path
    WidePath = 1,      // a NUL-terminated UTF-16 path
    MemoryBuffer = 2,  // the address where a new ByteBuffer is stored at the end of a good save
};

// Failed: a file write failed. The file may hold only part of what was sent, so nothing more goes
// to it; Write and Flush answer E_FAIL and Close only closes it.
enum class StreamKind : DWORD { None = 0, File = 1, Memory = 2, Failed = 3 };

inline constexpr HRESULT IMGERR_INVALIDDATA = static_cast<HRESULT>(0x88760B59);  // the file cannot be created
inline constexpr DWORD kStagingBytes = 65536;
// Appended to the target's name for the file that replaces it. One name per target, so that a
// failure or a killed host leaves at most one such file, which the next save to the target reuses.
inline constexpr char kTemporarySuffix[] = ".partial";

struct OutputStream {
    HANDLE file = INVALID_HANDLE_VALUE;
    StreamKind kind = StreamKind::None;
    ByteBuffer* memory = nullptr;  // one reference, kind Memory
    BYTE* staging = nullptr;       // kStagingBytes, kind File
    UINT stagingUsed = 0;
    UINT committed = 0;            // File: bytes handed to the file; Memory: bytes stored
    // A file written under a temporary name: the target's path and then the temporary one, each
    // NUL-terminated, in characters of `pathKind`. Null for a file written in place.
    void* replacement = nullptr;
    TargetKind pathKind = TargetKind::NarrowPath;

    // Creates the memory buffer, or the file that will replace the target. On the NT family a disk
    // file (existing or not) is written under the target's name with kTemporarySuffix, left over
    // from an earlier failure or reused; a pipe, a device, a link or other reparse point, a path
    // with no room for the suffix within the platform's limits, and every target on other systems
    // are written in place. For MemoryBuffer the target is not touched here. D3DERR_INVALIDCALL for
    // a null path, IMGERR_INVALIDDATA when the file cannot be created (an empty path, a missing
    // directory, a directory, a read-only file, a pipe without a reader), E_OUTOFMEMORY, or E_FAIL
    // for another kind.
    HRESULT Open(const void* target, TargetKind targetKind);
    // Takes `count` bytes; `written` (may be null) receives count. The file receives whole
    // 65,536-byte pieces only, until Flush. E_FAIL when a file write fails (the stream is then
    // Failed); a stream that would pass 4 GiB gives E_OUTOFMEMORY (memory) or D3DERR_INVALIDCALL
    // (file) and takes nothing.
    HRESULT Write(const void* bytes, UINT count, UINT* written);
    HRESULT Flush();
    // Finishes the content: flushes, closes the file and puts a temporarily named one in the
    // target's place, then releases the buffer and the staging memory. E_FAIL when a write, the
    // flush, the close or the replacement failed: the temporary file is then deleted and the
    // target keeps its previous content (a file written in place keeps what reached it). S_OK
    // otherwise, also for a stream that was never opened.
    HRESULT Close();
    // Abandons the content: closes without flushing and deletes a temporarily named file, so that
    // the target keeps its previous content. For a save that failed before its content was complete.
    void Discard();

    OutputStream() = default;
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;
    ~OutputStream() { Discard(); }

private:
    HRESULT WriteToFile(const void* bytes, UINT count);
    template <typename Char>
    HRESULT OpenReplaceable(const Char* path);
    HRESULT CloseFile(bool keepContent);
    void Release();
};

}  // namespace imagesave
