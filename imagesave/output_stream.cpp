// The output stream over a file or memory.
#include "imagesave/output_stream.h"

#include "platform/crt.h"
#include "platform/memory.h"

namespace imagesave {
namespace {

// A 4 GiB stream cannot be counted in 32 bits, nor described by any writer's headers.
bool WouldOverflow(UINT committed, UINT count) { return count > 0xFFFFFFFFu - committed; }

// The platform's limits: a path of kMaxPath characters with its terminator, unless a wide path
// has the long-path prefix, and names of kMaxName characters; ERROR_FILENAME_EXCED_RANGE past them.
constexpr size_t kMaxPath = 260;
constexpr size_t kMaxName = 255;
constexpr DWORD kPathTooLong = 206;
constexpr size_t kSuffixLength = sizeof kTemporarySuffix - 1;

// The file calls for each kind of path.
template <typename Char>
struct PathCalls;

template <>
struct PathCalls<char> {
    static DWORD Attributes(const char* path) { return GetFileAttributesA(path); }
    static HANDLE Create(const char* path, DWORD share, DWORD disposition)
    {
        return CreateFileA(path, GENERIC_WRITE, share, nullptr, disposition, 0, nullptr);
    }
    static BOOL Replace(const char* from, const char* to) { return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING); }
    static BOOL Delete(const char* path) { return DeleteFileA(path); }
};

template <>
struct PathCalls<WCHAR> {
    static DWORD Attributes(const WCHAR* path) { return GetFileAttributesW(path); }
    static HANDLE Create(const WCHAR* path, DWORD share, DWORD disposition)
    {
        return CreateFileW(path, GENERIC_WRITE, share, nullptr, disposition, 0, nullptr);
    }
    static BOOL Replace(const WCHAR* from, const WCHAR* to) { return MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING); }
    static BOOL Delete(const WCHAR* path) { return DeleteFileW(path); }
};

template <typename Char>
size_t PathLength(const Char* path)
{
    size_t length = 0;
    while (path[length] != 0) ++length;
    return length;
}

// Whether the temporary name, the target's with kTemporarySuffix, stays within the platform's limits.
template <typename Char>
bool RoomForSuffix(const Char* path, size_t length)
{
    size_t nameStart = length;
    while (nameStart > 0 && path[nameStart - 1] != '\\' && path[nameStart - 1] != '/') --nameStart;
    if (length - nameStart + kSuffixLength > kMaxName) return false;
    const bool longPathPrefix =
        sizeof(Char) == 2 && path[0] == '\\' && path[1] == '\\' && path[2] == '?' && path[3] == '\\';
    return longPathPrefix || length + kSuffixLength < kMaxPath;
}

// The target's path, then the temporary one, in one allocation the stream owns.
template <typename Char>
const Char* TargetPath(const void* replacement)
{
    return static_cast<const Char*>(replacement);
}

template <typename Char>
const Char* TemporaryPath(const void* replacement)
{
    const Char* target = TargetPath<Char>(replacement);
    return target + PathLength(target) + 1;
}

// Puts the temporary file in the target's place when `keep`; deletes it otherwise, or when the
// target cannot be replaced. Where even the deletion is refused (an append-only directory), the
// next save to the target reuses the name.
template <typename Char>
bool FinishReplacement(const void* replacement, bool keep)
{
    const Char* temporary = TemporaryPath<Char>(replacement);
    if (keep && PathCalls<Char>::Replace(temporary, TargetPath<Char>(replacement)) == TRUE) return true;
    PathCalls<Char>::Delete(temporary);
    return false;
}

bool IsNtFamily()
{
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

HANDLE CreateInPlace(const char* path) { return PathCalls<char>::Create(path, 0, CREATE_ALWAYS); }

// Outside the NT family a wide path goes through the narrow call, converted as UTF-8.
HRESULT OpenWideInPlace(const WCHAR* path, HANDLE* file)
{
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, path, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return S_OK;  // unconvertible: the file cannot be created
    auto* narrow = static_cast<char*>(AllocateMemory(static_cast<size_t>(bytes)));
    if (narrow == nullptr) return E_OUTOFMEMORY;
    if (WideCharToMultiByte(CP_UTF8, 0, path, -1, narrow, bytes, nullptr, nullptr) == bytes)
        *file = CreateInPlace(narrow);
    FreeMemory(narrow);
    return S_OK;
}

bool WriteAll(HANDLE file, const void* bytes, UINT count)
{
    DWORD written = 0;
    return WriteFile(file, bytes, count, &written, nullptr) == TRUE && written == count;
}

}  // namespace

// A failed or short write leaves the file with an unknown part of the piece, so the stream stops
// there: sending the staged bytes again would put them in the file twice.
HRESULT OutputStream::WriteToFile(const void* bytes, UINT count)
{
    if (WriteAll(file, bytes, count)) return S_OK;
    kind = StreamKind::Failed;
    stagingUsed = 0;
    return E_FAIL;
}

template <typename Char>
HRESULT OutputStream::OpenReplaceable(const Char* path)
{
    using Calls = PathCalls<Char>;
    // Opening the target as it is tells a pipe or a device, written in place, from a disk file, and
    // refuses what no file may replace: a directory, a read-only file, a pipe without a reader.
    const HANDLE existing =
        Calls::Create(path, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
    const DWORD refusal = existing == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (existing != INVALID_HANDLE_VALUE) {
        if (GetFileType(existing) != FILE_TYPE_DISK) {
            file = existing;
            return S_OK;
        }
        CloseHandle(existing);
    } else if (refusal != ERROR_FILE_NOT_FOUND && refusal != ERROR_SHARING_VIOLATION) {
        // Another program holding the file decides nothing yet: the replacement at Close may still
        // be allowed, and fails then if not.
        return S_OK;
    }
    const DWORD attributes = Calls::Attributes(path);
    // A link stays a link: the file it names, even one not there yet, receives the frame in place.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        file = Calls::Create(path, 0, CREATE_ALWAYS);
        return S_OK;
    }
    // A name that is there but cannot be opened is nothing a file may replace.
    if (refusal == ERROR_FILE_NOT_FOUND && attributes != INVALID_FILE_ATTRIBUTES) return S_OK;
    const size_t length = PathLength(path);
    if (!RoomForSuffix(path, length)) {
        file = Calls::Create(path, 0, CREATE_ALWAYS);
        return S_OK;
    }
    auto* paths = static_cast<Char*>(AllocateMemory((2 * length + kSuffixLength + 2) * sizeof(Char)));
    if (paths == nullptr) return E_OUTOFMEMORY;
    Char* temporary = paths + length + 1;
    for (size_t i = 0; i <= length; ++i) paths[i] = temporary[i] = path[i];
    for (size_t i = 0; i <= kSuffixLength; ++i) temporary[length + i] = static_cast<Char>(kTemporarySuffix[i]);
    // Not shared: a second save to the same target meanwhile fails instead of mixing its bytes in.
    file = Calls::Create(temporary, 0, CREATE_ALWAYS);
    if (file != INVALID_HANDLE_VALUE) {
        replacement = paths;
        return S_OK;
    }
    const DWORD error = GetLastError();
    FreeMemory(paths);
    // A relative path whose full form has no room for the suffix: only the system knew.
    if (error == kPathTooLong) file = Calls::Create(path, 0, CREATE_ALWAYS);
    return S_OK;
}

HRESULT OutputStream::Open(const void* target, TargetKind targetKind)
{
    if (targetKind == TargetKind::MemoryBuffer) {
        const HRESULT created = CreateByteBuffer(1024, &memory);
        if (FAILED(created)) return created;
        kind = StreamKind::Memory;
        return S_OK;
    }
    if (targetKind != TargetKind::NarrowPath && targetKind != TargetKind::WidePath) return E_FAIL;
    staging = static_cast<BYTE*>(AllocateMemory(kStagingBytes));
    if (staging == nullptr) return E_OUTOFMEMORY;
    if (target == nullptr) return D3DERR_INVALIDCALL;
    pathKind = targetKind;
    HRESULT opened = S_OK;
    const bool wide = targetKind == TargetKind::WidePath;
    const bool empty = wide ? *static_cast<const WCHAR*>(target) == 0 : *static_cast<const char*>(target) == 0;
    if (empty) {
        // No name: nothing to create, not even a temporary file beside it.
    } else if (!IsNtFamily()) {
        // No one-step replacement outside the NT family: the file is written in place.
        if (wide)
            opened = OpenWideInPlace(static_cast<const WCHAR*>(target), &file);
        else
            file = CreateInPlace(static_cast<const char*>(target));
    } else if (wide) {
        opened = OpenReplaceable(static_cast<const WCHAR*>(target));
    } else {
        opened = OpenReplaceable(static_cast<const char*>(target));
    }
    if (FAILED(opened)) return opened;
    // The system's reason is not passed on: every creation failure reads alike to the caller.
    if (file == INVALID_HANDLE_VALUE) return IMGERR_INVALIDDATA;
    kind = StreamKind::File;
    return S_OK;
}

HRESULT OutputStream::Write(const void* bytes, UINT count, UINT* written)
{
    const auto* next = static_cast<const BYTE*>(bytes);
    switch (kind) {
    case StreamKind::None:
        return S_OK;
    case StreamKind::Memory: {
        if (WouldOverflow(committed, count)) return E_OUTOFMEMORY;
        const DWORD size = memory->GetSize();
        if (committed + count > size) {
            const DWORD doubled = size > 0x7FFFFFFFu ? 0xFFFFFFFFu : size * 2;
            const HRESULT grown = memory->Grow(committed + count > doubled ? committed + count : doubled);
            if (FAILED(grown)) return grown;
        }
        if (count != 0) memcpy(static_cast<BYTE*>(memory->GetData()) + committed, next, count);
        committed += count;
        break;
    }
    case StreamKind::File: {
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
        UINT left = count;
        if (stagingUsed != 0) {
            const UINT topUp = kStagingBytes - stagingUsed;
            memcpy(staging + stagingUsed, next, topUp);
            next += topUp;
            left -= topUp;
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

HRESULT OutputStream::Flush()
{
    if (kind == StreamKind::None || kind == StreamKind::Memory) return S_OK;
    if (kind != StreamKind::File) return E_FAIL;
    if (stagingUsed != 0) {
        if (FAILED(WriteToFile(staging, stagingUsed))) return E_FAIL;
        committed += stagingUsed;
        stagingUsed = 0;
    }
    return S_OK;
}

// Closes the file; a temporarily named one takes the target's place when `keepContent`, and is
// deleted otherwise or when that fails. E_FAIL when the content did not reach its place.
HRESULT OutputStream::CloseFile(bool keepContent)
{
    bool done = keepContent;
    if (file != INVALID_HANDLE_VALUE && CloseHandle(file) != TRUE) done = false;
    file = INVALID_HANDLE_VALUE;
    if (replacement != nullptr) {
        done = pathKind == TargetKind::WidePath ? FinishReplacement<WCHAR>(replacement, done)
                                                : FinishReplacement<char>(replacement, done);
        FreeMemory(replacement);
        replacement = nullptr;
    }
    return done ? S_OK : E_FAIL;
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
    const bool flushed = SUCCEEDED(Flush());
    const HRESULT closed = CloseFile(flushed);
    Release();
    return flushed ? closed : E_FAIL;
}

void OutputStream::Discard()
{
    CloseFile(false);
    Release();
}

}  // namespace imagesave
