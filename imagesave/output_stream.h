// The byte sink a writer writes into: a file behind a 65,536-byte write-behind buffer, or a
// growing ByteBuffer in memory.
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

struct OutputStream {
    HANDLE file = INVALID_HANDLE_VALUE;
    StreamKind kind = StreamKind::None;
    ByteBuffer* memory = nullptr;  // one reference, kind Memory
    BYTE* staging = nullptr;       // kStagingBytes, kind File
    UINT stagingUsed = 0;
    UINT committed = 0;            // File: bytes handed to the file; Memory: bytes stored

    // Creates the file (replacing an existing one) or the memory buffer. For MemoryBuffer the
    // target is not touched here. D3DERR_INVALIDCALL for a null path, IMGERR_INVALIDDATA when the
    // file cannot be created, E_OUTOFMEMORY, or E_FAIL for another kind.
    HRESULT Open(const void* target, TargetKind targetKind);
    // Takes `count` bytes; `written` (may be null) receives count. The file receives whole
    // 65,536-byte pieces only, until Flush. E_FAIL when a file write fails (the stream is then
    // Failed); a stream that would pass 4 GiB gives E_OUTOFMEMORY (memory) or D3DERR_INVALIDCALL
    // (file) and takes nothing.
    HRESULT Write(const void* bytes, UINT count, UINT* written);
    HRESULT Flush();
    // Flushes, then releases the buffer, the staging memory and the file. E_FAIL when the flush
    // fails or the system cannot close the file (for the platform's atomically replaced files, the
    // moment the new file takes the old one's place): the caller must not report such a save as
    // done. S_OK otherwise, also for a stream that was never opened.
    HRESULT Close();

    OutputStream() = default;
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;
    ~OutputStream() { Close(); }

private:
    HRESULT WriteToFile(const void* bytes, UINT count);
};

}  // namespace imagesave
