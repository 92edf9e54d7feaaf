// The byte sink a writer writes into: a file behind a 65,536-byte write-behind buffer, or a
// growing ByteBuffer in memory. The file is a FileReplacement, which readers never see half written.
#pragma once

#include "imagesave/byte_buffer.h"
#include "imagesave/file_replacement.h"

namespace imagesave {

enum class TargetKind : DWORD {
    NarrowPath = 0,    // the target is a NUL-terminated narrow path
    WidePath = 1,      // a NUL-terminated UTF-16 path
    MemoryBuffer = 2,  // the address where a new ByteBuffer is stored at the end of a good save
};

// Failed: a file write failed. The file may hold only part of what was sent, so nothing more goes
// to it; Write and Flush answer E_FAIL and Close only closes it.
enum class StreamKind : DWORD { None = 0, File = 1, Memory = 2, Failed = 3 };

inline constexpr DWORD kStagingBytes = 65536;

struct OutputStream {
    FileReplacement file;
    StreamKind kind = StreamKind::None;
    ByteBuffer* memory = nullptr;  // one reference, kind Memory
    BYTE* staging = nullptr;       // kStagingBytes, kind File
    UINT stagingUsed = 0;
    UINT committed = 0;            // File: bytes handed to the file; Memory: bytes stored

    // Creates the memory buffer, or opens the file that will replace the target (FileReplacement::
    // Open). For MemoryBuffer the target is not touched here. D3DERR_INVALIDCALL for a null path,
    // IMGERR_INVALIDDATA when the file cannot be created (an empty path, a missing directory, a
    // directory, a read-only file, a pipe without a reader), E_OUTOFMEMORY, or E_FAIL for another kind.
    HRESULT Open(const void* target, TargetKind targetKind);
    // Takes `count` bytes; `written` (may be null) receives count. The file receives whole
    // 65,536-byte pieces only, until Flush. E_FAIL when a file write fails (the stream is then
    // Failed); a stream that would pass 4 GiB gives E_OUTOFMEMORY (memory) or D3DERR_INVALIDCALL
    // (file) and takes nothing.
    HRESULT Write(const void* bytes, UINT count, UINT* written);
    // Room for a writer to make its bytes in place, so that they are not staged twice: `room`
    // receives where the next bytes go and `size` how many fit there, at least 1. A file stream
    // hands out the rest of its buffer (sending a full buffer to the file first); a memory stream
    // grows, as Write does, to hold at least `wanted` more bytes and hands out all it holds. Nothing
    // is taken until Commit. Failures as Write's (the stream cannot pass 4 GiB, so a room never
    // reaches past it); E_FAIL for a stream that is not open.
    HRESULT Room(UINT wanted, BYTE** room, UINT* size);
    // Takes the first `count` bytes of the last room, at most its size; no other call between.
    void Commit(UINT count);
    HRESULT Flush();
    // Finishes the content: flushes and finishes the file (FileReplacement::Finish), then releases
    // the buffer and the staging memory. E_FAIL when a write, the flush or the close failed, the
    // platform's reason when the target could not be replaced; the target then keeps its previous
    // content (a file written in place keeps what reached it). S_OK otherwise, also for a stream
    // that was never opened.
    HRESULT Close();
    // Abandons the content: closes without flushing and abandons the file, so that the target keeps
    // its previous content. For a save that failed before its content was complete.
    void Discard();

    OutputStream() = default;
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;
    ~OutputStream() { Discard(); }

private:
    HRESULT WriteToFile(const void* bytes, UINT count);
    void Release();
};

}  // namespace imagesave
