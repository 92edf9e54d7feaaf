// The output stream over a file or memory.
#include "imagesave/output_stream.h"

#include "platform/crt.h"
#include "platform/memory.h"
#include "runtime/freestanding.h"

namespace imagesave {
namespace {

// A 4 GiB stream cannot be counted in 32 bits, nor described by any writer's headers.
bool WouldOverflow(UINT committed, UINT count) { return count > 0xFFFFFFFFu - committed; }

bool WriteAll(HANDLE file, const void* bytes, UINT count)
{
    DWORD written = 0;
    // A write the system reports as successful but shorter than `count` also counts as failure, so
    // WriteToFile then marks the stream Failed.
    return WriteFile(file, bytes, count, &written, nullptr) != 0 && written == count;
}

}  // namespace

// A failed or short write leaves the file with an unknown part of the piece, so the stream stops
// there: sending the staged bytes again would put them in the file twice.
HRESULT OutputStream::WriteToFile(const void* bytes, UINT count)
{
    if (WriteAll(file.file, bytes, count)) return S_OK;
    kind = StreamKind::Failed;
    stagingUsed = 0;
    return E_FAIL;
}

HRESULT OutputStream::Open(const void* target, TargetKind targetKind)
{
    if (targetKind == TargetKind::MemoryBuffer) {
        // The buffer starts at 1024 bytes and grows by doubling in Write and Room.
        const HRESULT created = CreateByteBuffer(1024, &memory);
        if (FAILED(created)) return created;
        kind = StreamKind::Memory;
        return S_OK;
    }
    if (targetKind != TargetKind::NarrowPath && targetKind != TargetKind::WidePath) return E_FAIL;
    // From here on, Release frees the staging memory whatever Open returns, through Discard or the
    // destructor.
    staging = static_cast<BYTE*>(AllocateMemory(kStagingBytes));
    if (staging == nullptr) return E_OUTOFMEMORY;
    if (target == nullptr) return D3DERR_INVALIDCALL;
    const HRESULT opened = file.Open(target, targetKind == TargetKind::WidePath);
    if (FAILED(opened)) return opened;
    kind = StreamKind::File;
    return S_OK;
}

HRESULT OutputStream::Write(const void* bytes, UINT count, UINT* written)
{
    const auto* next = static_cast<const BYTE*>(bytes);
    switch (kind) {
    // A stream that was never opened takes nothing and returns before `written` is set.
    case StreamKind::None:
        return S_OK;
    case StreamKind::Memory: {
        if (WouldOverflow(committed, count)) return E_OUTOFMEMORY;
        const DWORD size = memory->GetSize();
        if (committed + count > size) {
            // Doubling is capped at 0xFFFFFFFF so that it cannot wrap. Example: size 1024,
            // committed 1000, count 100 grows to 2048, while count 5000 grows to exactly 6000.
            const DWORD doubled = size > 0x7FFFFFFFu ? 0xFFFFFFFFu : size * 2;
            const HRESULT grown = memory->Grow(committed + count > doubled ? committed + count : doubled);
            if (FAILED(grown)) return grown;
        }
        if (count != 0) memcpy(static_cast<BYTE*>(memory->GetData()) + committed, next, count);
        committed += count;
        break;
    }
    case StreamKind::File: {
        // The first test comes first because the second sums committed and stagingUsed.
        if (WouldOverflow(committed, stagingUsed) || WouldOverflow(committed + stagingUsed, count)) {
            // The content can no longer be complete: it must not take the target's place.
            kind = StreamKind::Failed;
            return D3DERR_INVALIDCALL;
        }
        if (stagingUsed + count <= kStagingBytes) {
            if (count != 0) memcpy(staging + stagingUsed, next, count);
            stagingUsed += count;
            break;
        }
        // Example: stagingUsed 60000, count 200000: the top-up is 5536, then 131072 bytes go
        // direct as two pieces, and 63392 stay staged.
        UINT left = count;
        if (stagingUsed != 0) {
            const UINT topUp = kStagingBytes - stagingUsed;
            memcpy(staging + stagingUsed, next, topUp);
            next += topUp;
            left -= topUp;
            // committed advances only after a write succeeds, so it counts just the bytes that
            // reached the file.
            if (FAILED(WriteToFile(staging, kStagingBytes))) return E_FAIL;
            committed += kStagingBytes;
            stagingUsed = 0;
        }
        // Whole pieces go to the file straight from the caller's memory.
        const UINT direct = left / kStagingBytes * kStagingBytes;
        if (direct != 0) {
            if (FAILED(WriteToFile(next, direct))) return E_FAIL;
            committed += direct;
            next += direct;
            left -= direct;
        }
        if (left != 0) memcpy(staging, next, left);
        stagingUsed = left;
        break;
    }
    default:
        return E_FAIL;
    }
    if (written != nullptr) *written = count;
    return S_OK;
}

HRESULT OutputStream::Room(UINT wanted, BYTE** room, UINT* size)
{
    switch (kind) {
    case StreamKind::Memory: {
        // At the 32-bit limit not even one more byte could be counted.
        if (committed == 0xFFFFFFFFu) return E_OUTOFMEMORY;
        // Raising 0 to 1 guarantees that the room has at least one byte.
        if (wanted == 0) wanted = 1;
        const UINT needed = WouldOverflow(committed, wanted) ? 0xFFFFFFFFu : committed + wanted;
        const DWORD held = memory->GetSize();
        if (needed > held) {
            const DWORD doubled = held > 0x7FFFFFFFu ? 0xFFFFFFFFu : held * 2;
            const HRESULT grown = memory->Grow(needed > doubled ? needed : doubled);
            if (FAILED(grown)) return grown;
        }
        *room = static_cast<BYTE*>(memory->GetData()) + committed;
        *size = memory->GetSize() - committed;
        return S_OK;
    }
    case StreamKind::File: {
        // A total already at the limit leaves no byte of room, so it fails like an overflow.
        if (WouldOverflow(committed, stagingUsed) || committed + stagingUsed == 0xFFFFFFFFu) {
            kind = StreamKind::Failed;  // as in Write: the content can no longer be complete
            return D3DERR_INVALIDCALL;
        }
        // A full buffer is sent first so that the room handed out is never empty.
        if (stagingUsed == kStagingBytes) {
            if (FAILED(WriteToFile(staging, kStagingBytes))) return E_FAIL;
            committed += kStagingBytes;
            stagingUsed = 0;
        }
        // The room is clipped so that committed + stagingUsed + a full Commit stays within 32
        // bits.
        const UINT beforeLimit = 0xFFFFFFFFu - committed - stagingUsed;
        *room = staging + stagingUsed;
        *size = runtime::Min(kStagingBytes - stagingUsed, beforeLimit);
        return S_OK;
    }
    default:
        return E_FAIL;
    }
}

void OutputStream::Commit(UINT count)
{
    // Memory bytes already lie in the buffer and file bytes stay staged until a piece is full or
    // Flush runs, so only the counts advance; other kinds ignore the call.
    if (kind == StreamKind::Memory)
        committed += count;
    else if (kind == StreamKind::File)
        stagingUsed += count;
}

HRESULT OutputStream::Flush()
{
    if (kind == StreamKind::None || kind == StreamKind::Memory) return S_OK;
    // A Failed stream answers E_FAIL here, which makes Close abandon the file.
    if (kind != StreamKind::File) return E_FAIL;
    if (stagingUsed != 0) {
        if (FAILED(WriteToFile(staging, stagingUsed))) return E_FAIL;
        committed += stagingUsed;
        stagingUsed = 0;
    }
    return S_OK;
}

void OutputStream::Release()
{
    if (memory != nullptr) memory->Release();
    FreeMemory(staging);
    kind = StreamKind::None;
    memory = nullptr;
    staging = nullptr;
    stagingUsed = 0;
    committed = 0;
}

HRESULT OutputStream::Close()
{
    // Finish runs only when every staged byte reached the file; otherwise Abandon keeps a partial
    // temporary file out of the target's place. A memory or never-opened stream has no file open,
    // so Finish gives S_OK.
    const bool flushed = SUCCEEDED(Flush());
    HRESULT closed = E_FAIL;
    if (flushed)
        closed = file.Finish();
    else
        file.Abandon();
    // Release runs after the file is settled, so staging stays allocated while the last bytes are
    // sent.
    Release();
    return closed;
}

void OutputStream::Discard()
{
    // Staged bytes are dropped unsent, since Release frees the staging memory without Flush.
    file.Abandon();
    Release();
}

}  // namespace imagesave
