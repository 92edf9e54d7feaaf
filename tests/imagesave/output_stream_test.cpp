// The output stream's write-behind buffer and its boundaries, memory growth, open failures, the
// replacement of the target that readers never see half done and that any failure leaves undone,
// and the reference-counted byte buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "imagesave/output_stream.h"
#include "platform/memory.h"
#include "platform/testing.h"
#include "support/temporary_directory.h"

namespace {

namespace fs = std::filesystem;
using imagesave::ByteBuffer;
using imagesave::kStagingBytes;
using imagesave::OutputStream;
using imagesave::StreamKind;
using imagesave::TargetKind;
using platform::Call;
using testsupport::ReadFile;

// Each byte mixes its index with the number of its 256-byte block (i >> 8), so bytes 256 apart
// never match, and a piece that is sent twice, dropped or sent out of order changes the file; seed
// gives tests distinct data.
std::vector<BYTE> Sequence(std::size_t count, unsigned seed = 0)
{
    std::vector<BYTE> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<BYTE>((i * 7 + seed) ^ (i >> 8));
    return bytes;
}

// SetUp clears the platform layer's injected faults and call counts so each test counts from zero;
// TearDown requires every handle to be closed, including those of streams that failed and streams
// that were only destroyed.
class Stream : public ::testing::Test {
protected:
    void SetUp() override { platform::ResetPlatform(); }
    void TearDown() override { EXPECT_EQ(platform::OpenFileHandles(), 0u); }

    std::vector<BYTE> Contents() const { return testsupport::ReadBytes(path_); }
    // The names are sorted so comparisons do not depend on the order in which the directory lists
    // its entries.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names = directory_.Names();
        std::sort(names.begin(), names.end());
        return names;
    }
    testsupport::TemporaryDirectory directory_;
    // path_ is initialised from directory_, which works only because directory_ is declared first
    // and so is constructed first.
    const std::string path_ = directory_.PathOf("out.bin");
};

TEST_F(Stream, TheFileReceivesOnlyWholePiecesUntilTheFlush)
{
    OutputStream stream;
    ASSERT_EQ(stream.Open(path_.c_str(), TargetKind::NarrowPath), S_OK);
    EXPECT_EQ(stream.kind, StreamKind::File);
    const std::vector<BYTE> bytes = Sequence(3 * kStagingBytes + 100);

    // Exactly one buffer's worth stays buffered.
    UINT written = 0;
    ASSERT_EQ(stream.Write(bytes.data(), kStagingBytes, &written), S_OK);
    EXPECT_EQ(written, kStagingBytes);
    EXPECT_EQ(platform::CallCount(Call::WriteFile), 0u);
    EXPECT_EQ(stream.stagingUsed, kStagingBytes);

    // One more byte sends the full buffer first and keeps the byte.
    ASSERT_EQ(stream.Write(bytes.data() + kStagingBytes, 1, &written), S_OK);
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(platform::CallCount(Call::WriteFile), 1u);
    // committed counts only bytes already passed to WriteFile; the byte kept in the buffer is not
    // in it.
    EXPECT_EQ(stream.committed, kStagingBytes);
    EXPECT_EQ(stream.stagingUsed, 1u);

    // A large write tops the buffer up, sends it, sends whole pieces from the caller's memory and
    // keeps the rest.
    const UINT large = 2 * kStagingBytes + 99 - 1;
    // With K = kStagingBytes, this write of 2K + 98 bytes spends K − 1 of them filling the buffer
    // to K and sends it. It then sends one whole piece of K straight from the caller's memory and
    // keeps the remaining 99. That makes 3 WriteFile calls and 3K committed.
    ASSERT_EQ(stream.Write(bytes.data() + kStagingBytes + 1, large, &written), S_OK);
    EXPECT_EQ(written, large);
    EXPECT_EQ(platform::CallCount(Call::WriteFile), 3u);
    EXPECT_EQ(stream.committed, 3 * kStagingBytes);
    EXPECT_EQ(stream.stagingUsed, 99u);

    // Flush empties the buffer into the file and adds its bytes to committed, while the stream
    // stays open for more writes.
    ASSERT_EQ(stream.Flush(), S_OK);
    EXPECT_EQ(stream.stagingUsed, 0u);
    EXPECT_EQ(stream.committed, 3 * kStagingBytes + 99);
    // nullptr is accepted for the written count; this byte stays in the buffer until Close sends
    // it.
    ASSERT_EQ(stream.Write(bytes.data() + 3 * kStagingBytes + 99, 1, nullptr), S_OK);
    stream.Close();
    EXPECT_EQ(Contents(), bytes);
}

TEST_F(Stream, LargeWritesIntoAnEmptyBufferGoStraightToTheFile)
{
    const std::vector<BYTE> bytes = Sequence(5 * kStagingBytes + 17, 3);
    OutputStream stream;
    ASSERT_EQ(stream.Open(path_.c_str(), TargetKind::NarrowPath), S_OK);
    ASSERT_EQ(stream.Write(bytes.data(), static_cast<UINT>(bytes.size()), nullptr), S_OK);
    // With nothing staged, the largest whole multiple of kStagingBytes, here 5K, goes out in a
    // single WriteFile call, and only the 17-byte tail is staged.
    EXPECT_EQ(platform::CallCount(Call::WriteFile), 1u);  // the five pieces in one call
    EXPECT_EQ(stream.stagingUsed, 17u);
    stream.Close();  // flushes without being asked
    EXPECT_EQ(Contents(), bytes);
}

TEST_F(Stream, AnExistingFileIsReplacedNotAppendedTo)
{
    // The old 200,000-byte file is far longer than the new three bytes, so any leftover of it
    // would show in the read-back.
    testsupport::WriteFile(path_, std::string(200000, 'x'));
    OutputStream stream;
    ASSERT_EQ(stream.Open(path_.c_str(), TargetKind::NarrowPath), S_OK);
    ASSERT_EQ(stream.Write("abc", 3, nullptr), S_OK);
    stream.Close();
    EXPECT_EQ(Contents(), (std::vector<BYTE>{'a', 'b', 'c'}));
}

TEST_F(Stream, OpenFailures)
{
    const std::string missing = directory_.PathOf("no-such-directory/out.bin");
    struct Case {
        const char* what;
        const void* target;
        TargetKind kind;
        HRESULT expected;
    } cases[] = {
        {"null path", nullptr, TargetKind::NarrowPath, D3DERR_INVALIDCALL},
        {"null wide path", nullptr, TargetKind::WidePath, D3DERR_INVALIDCALL},
        {"empty path", "", TargetKind::NarrowPath, imagesave::IMGERR_INVALIDDATA},
        {"empty wide path", u"", TargetKind::WidePath, imagesave::IMGERR_INVALIDDATA},
        {"missing directory", missing.c_str(), TargetKind::NarrowPath, imagesave::IMGERR_INVALIDDATA},
        {"unknown kind", path_.c_str(), static_cast<TargetKind>(3), E_FAIL},
    };
    // Each case uses a fresh stream and calls Close after the failed Open, so Close must accept a
    // stream that never opened.
    for (const Case& c : cases) {
        OutputStream stream;
        EXPECT_EQ(stream.Open(c.target, c.kind), c.expected) << c.what;
        stream.Close();
    }
    // No failed Open may create the target or the missing directory.
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_FALSE(fs::exists(missing));
    // A temporary file for an empty name would sit in the working directory, as the message says,
    // so that is where kTemporaryTag is looked for.
    for (const auto& entry : fs::directory_iterator(fs::current_path()))
        EXPECT_EQ(entry.path().filename().string().find(imagesave::kTemporaryTag), std::string::npos)
            << "an empty name has no temporary file beside it";
}

TEST_F(Stream, AllocationFailuresAtOpen)
{
    for (unsigned nth : {1u, 2u}) {  // the staging buffer, then the paths of the temporary file
        platform::FailAt(Call::Allocate, nth);
        OutputStream file;
        EXPECT_EQ(file.Open(path_.c_str(), TargetKind::NarrowPath), E_OUTOFMEMORY) << nth;
        file.Close();
        // An empty directory after each round shows that a failure at either allocation leaves no
        // temporary file and no target behind.
        EXPECT_TRUE(Names().empty()) << nth;
    }

    for (unsigned nth : {1u, 2u}) {  // the buffer object, then its bytes
        platform::FailAt(Call::Allocate, nth);
        OutputStream memory;
        EXPECT_EQ(memory.Open(nullptr, TargetKind::MemoryBuffer), E_OUTOFMEMORY) << nth;
        // A memory stream whose buffer could not be made keeps a null memory pointer.
        EXPECT_EQ(memory.memory, nullptr);
    }
}

TEST_F(Stream, FailedFileWritesGiveEFail)
{
    const std::vector<BYTE> bytes = Sequence(2 * kStagingBytes);
    {
        // Each stream in these blocks is destroyed without Close; TearDown's handle count shows
        // that destruction alone releases the file.
        OutputStream stream;
        ASSERT_EQ(stream.Open(path_.c_str(), TargetKind::NarrowPath), S_OK);
        platform::FailAt(Call::WriteFile, 1, 1, ERROR_DISK_FULL);
        // With nothing staged, the 2K bytes go straight to WriteFile, and that first call is the
        // one that fails.
        EXPECT_EQ(stream.Write(bytes.data(), static_cast<UINT>(bytes.size()), nullptr), E_FAIL);
    }
    {
        OutputStream stream;
        ASSERT_EQ(stream.Open(path_.c_str(), TargetKind::NarrowPath), S_OK);
        ASSERT_EQ(stream.Write(bytes.data(), 10, nullptr), S_OK);
        platform::FailAt(Call::WriteFile, 1, 1, ERROR_DISK_FULL);
        // The 10 staged bytes reach WriteFile only here, so it is the flush that fails.
        EXPECT_EQ(stream.Flush(), E_FAIL);
    }
    // Neither failed handle replaced anything.
    EXPECT_FALSE(fs::exists(path_));
}

// After a failed or short write the file holds an unknown part of the piece: nothing more is sent,
// so no byte can reach the file twice, and the stream says E_FAIL to the end.
TEST_F(Stream, AFailedWriteLeavesTheStreamFailed)
{
    const std::vector<BYTE> bytes = Sequence(2 * kStagingBytes);
    // A short write, where WriteFile takes part of the piece, must end in the same Failed state as
    // a write that fails outright.
    for (Call fault : {Call::WriteFile, Call::WriteFilePartly}) {
        SCOPED_TRACE(fault == Call::WriteFile ? "failed write" : "short write");
        // Resetting inside the loop restarts the call counts, so the check for a single WriteFile
        // call holds for each fault.
        platform::ResetPlatform();
        OutputStream stream;
        ASSERT_EQ(stream.Open(path_.c_str(), TargetKind::NarrowPath), S_OK);
        ASSERT_EQ(stream.Write(bytes.data(), 10, nullptr), S_OK);
        platform::FailAt(fault, 1);
        EXPECT_EQ(stream.Write(bytes.data(), kStagingBytes, nullptr), E_FAIL);  // sends the staged piece
        EXPECT_EQ(stream.kind, StreamKind::Failed);
        EXPECT_EQ(stream.Write(bytes.data(), 1, nullptr), E_FAIL);
        EXPECT_EQ(stream.Flush(), E_FAIL);
        // Close also reports E_FAIL and, as the last check shows, puts nothing at the target.
        EXPECT_EQ(stream.Close(), E_FAIL);
        EXPECT_EQ(platform::CallCount(Call::WriteFile), 1u) << "the failed piece is not sent again";
        EXPECT_FALSE(fs::exists(path_));
    }
}

// ---- Replacement of the target ------------------------------------------------------------------

TEST_F(Stream, ReadersSeeThePreviousFileUntilTheNewOneIsComplete)
{
    for (bool existed : {true, false}) {
        SCOPED_TRACE(existed ? "replacing a file" : "a new file");
        if (existed) testsupport::WriteFile(path_, "previous frame, longer than the next");
        OutputStream stream;
        ASSERT_EQ(stream.Open(path_.c_str(), TargetKind::NarrowPath), S_OK);
        const std::vector<BYTE> bytes = Sequence(3 * kStagingBytes);
        ASSERT_EQ(stream.Write(bytes.data(), static_cast<UINT>(bytes.size()), nullptr), S_OK);
        // The 3K bytes are whole pieces, so they have already gone through WriteFile, yet the
        // target keeps its old text or stays absent: they sit in a temporary file that Close moves
        // into place.
        EXPECT_EQ(fs::exists(path_), existed);
        if (existed) {
            EXPECT_EQ(ReadFile(path_), "previous frame, longer than the next");
        }
        ASSERT_EQ(stream.Close(), S_OK);
        EXPECT_EQ(Contents(), bytes);
        EXPECT_EQ(Names(), std::vector<std::string>{"out.bin"}) << "no temporary file is left";
        // Removing the result lets the next round start without a target.
        fs::remove(path_);
    }
}

// Whatever fails, the previous capture stays whole and nothing is left beside it.
TEST_F(Stream, AnyFailureKeepsThePreviousFile)
{
    // With 2K + 5 bytes, the Write sends 2K in its first WriteFile call and stages 5, so a fault
    // at the second WriteFile hits the flush inside Close. Call::Count, with nth 0, marks the case
    // with no injected fault.
    const std::vector<BYTE> bytes = Sequence(2 * kStagingBytes + 5);
    const struct {
        const char* what;
        Call fault;
        unsigned nth;
        bool discarded;  // the writer gave up before Close
        // For a failed ReplaceFile, Close passes the Win32 error through as an HRESULT rather than
        // E_FAIL.
        HRESULT closed;
    } cases[] = {
        {"failed write", Call::WriteFile, 1, false, E_FAIL},
        {"failed flush", Call::WriteFile, 2, false, E_FAIL},
        {"write that takes half and reports it", Call::WriteFilePartly, 1, false, E_FAIL},
        {"a target that cannot be replaced", Call::ReplaceFile, 1, false,
         imagesave::HResultFromWin32(ERROR_UNABLE_TO_REMOVE_REPLACED)},
        {"a writer that gave up", Call::Count, 0, true, S_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ResetPlatform();
        testsupport::WriteFile(path_, "complete previous capture");
        if (c.fault != Call::Count) platform::FailAt(c.fault, c.nth);
        OutputStream stream;
        ASSERT_EQ(stream.Open(path_.c_str(), TargetKind::NarrowPath), S_OK);
        // The result is not checked because it differs between cases; the outcome is judged by
        // Close and the files.
        stream.Write(bytes.data(), static_cast<UINT>(bytes.size()), nullptr);
        if (c.discarded)
            stream.Discard();
        else
            EXPECT_EQ(stream.Close(), c.closed);
        // For every case the target's old text is intact and no temporary file stays beside it.
        EXPECT_EQ(ReadFile(path_), "complete previous capture");
        EXPECT_EQ(Names(), std::vector<std::string>{"out.bin"});
    }
}

// Growth traced: 1,000 + 24 bytes fill the 1,024-byte block exactly and do not grow it. Needing
// 1,100 doubles it to 2,048. Needing 5,000 is more than the doubled 4,096, so the block becomes
// exactly 5,000. Flush leaves the bytes in place.
TEST_F(Stream, MemoryGrowsGeometricallyAndKeepsEveryByte)
{
    OutputStream stream;
    ASSERT_EQ(stream.Open(nullptr, TargetKind::MemoryBuffer), S_OK);
    ASSERT_NE(stream.memory, nullptr);
    EXPECT_EQ(stream.memory->GetSize(), 1024u);

    const std::vector<BYTE> bytes = Sequence(5000);
    ASSERT_EQ(stream.Write(bytes.data(), 1000, nullptr), S_OK);
    EXPECT_EQ(stream.memory->GetSize(), 1024u);
    ASSERT_EQ(stream.Write(bytes.data() + 1000, 24, nullptr), S_OK);  // exactly full: no growth yet
    EXPECT_EQ(stream.memory->GetSize(), 1024u);
    ASSERT_EQ(stream.Write(bytes.data() + 1024, 76, nullptr), S_OK);  // doubles
    EXPECT_EQ(stream.memory->GetSize(), 2048u);
    ASSERT_EQ(stream.Write(bytes.data() + 1100, 3900, nullptr), S_OK);  // more than double: exactly what is needed
    EXPECT_EQ(stream.memory->GetSize(), 5000u);
    EXPECT_EQ(stream.committed, 5000u);
    EXPECT_EQ(stream.Flush(), S_OK);
    // stored is kept across the failed growth below, so comparing through it shows the old block
    // was neither freed nor changed.
    const auto* stored = static_cast<const BYTE*>(stream.memory->GetData());
    EXPECT_EQ(std::vector<BYTE>(stored, stored + 5000), bytes);

    // A failed growth leaves the buffer as it was.
    platform::FailAt(Call::Allocate, 1);
    // Ten thousand bytes would be needed, so growth is tried, and the failing allocation is that
    // growth.
    EXPECT_EQ(stream.Write(bytes.data(), 5000, nullptr), E_OUTOFMEMORY);
    EXPECT_EQ(stream.committed, 5000u);
    EXPECT_EQ(stream.memory->GetSize(), 5000u);
    EXPECT_EQ(std::vector<BYTE>(stored, stored + 5000), bytes);
}

// 0xFFFFFF00 + 0x100 is exactly 2^32, one past what a UINT count holds. The memory stream refuses
// with E_OUTOFMEMORY and keeps committed. The file stream refuses with D3DERR_INVALIDCALL, stages
// no byte and calls no WriteFile.
TEST_F(Stream, CountsThatWouldPass4GiBAreRefused)
{
    OutputStream memory;
    ASSERT_EQ(memory.Open(nullptr, TargetKind::MemoryBuffer), S_OK);
    memory.committed = 0xFFFFFF00u;
    EXPECT_EQ(memory.Write("x", 0x100, nullptr), E_OUTOFMEMORY);
    EXPECT_EQ(memory.committed, 0xFFFFFF00u);
    memory.committed = 0;

    OutputStream file;
    ASSERT_EQ(file.Open(path_.c_str(), TargetKind::NarrowPath), S_OK);
    file.committed = 0xFFFFFF00u;
    EXPECT_EQ(file.Write("x", 0x100, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(file.stagingUsed, 0u);
    EXPECT_EQ(platform::CallCount(Call::WriteFile), 0u);
}

// A writer's room: the rest of a file stream's buffer, a full buffer sent to the file at the next
// request (whole pieces only, as with Write); a memory stream's whole spare block, grown as Write
// grows it, a failed growth leaving it as it was.
TEST_F(Stream, RoomIsTheBuffersRestAndCommittedBytesAreWritten)
{
    const std::vector<BYTE> bytes = Sequence(2 * kStagingBytes + 10, 5);
    OutputStream stream;
    ASSERT_EQ(stream.Open(path_.c_str(), TargetKind::NarrowPath), S_OK);
    ASSERT_EQ(stream.Write(bytes.data(), 100, nullptr), S_OK);
    BYTE* room = nullptr;
    UINT size = 0;
    // Room hands out the buffer's free part, K − 100, although only 1 byte was asked for; Commit
    // then adds what was filled, without any write.
    ASSERT_EQ(stream.Room(1, &room, &size), S_OK);
    EXPECT_EQ(size, kStagingBytes - 100);
    std::copy(bytes.begin() + 100, bytes.begin() + kStagingBytes, room);
    stream.Commit(size);
    EXPECT_EQ(platform::CallCount(Call::WriteFile), 0u);
    ASSERT_EQ(stream.Room(5, &room, &size), S_OK);  // sends the full buffer
    EXPECT_EQ(platform::CallCount(Call::WriteFile), 1u);
    EXPECT_EQ(size, kStagingBytes);
    std::copy(bytes.begin() + kStagingBytes, bytes.begin() + kStagingBytes + 7, room);
    stream.Commit(7);
    // The 7 committed bytes are topped up to K with K − 7 of these and sent, which leaves 10
    // staged for Close to flush, 2K + 10 bytes in all.
    ASSERT_EQ(stream.Write(bytes.data() + kStagingBytes + 7, kStagingBytes + 3, nullptr), S_OK);
    EXPECT_EQ(stream.Close(), S_OK);
    EXPECT_EQ(Contents(), bytes);

    OutputStream memory;
    ASSERT_EQ(memory.Open(nullptr, TargetKind::MemoryBuffer), S_OK);
    ASSERT_EQ(memory.Write(bytes.data(), 1000, nullptr), S_OK);
    // Room offers the whole spare part of the 1,024-byte block, 24 bytes, although 10 were asked
    // for.
    ASSERT_EQ(memory.Room(10, &room, &size), S_OK);
    EXPECT_EQ(size, 24u);  // what the 1,024 bytes still hold
    std::copy(bytes.begin() + 1000, bytes.begin() + 1024, room);
    memory.Commit(24);
    ASSERT_EQ(memory.Room(1, &room, &size), S_OK);  // doubles
    EXPECT_EQ(size, 1024u);
    memory.Commit(0);
    // Five thousand wanted on 1,024 committed needs 6,024, which is more than the doubled 4,096,
    // so the block grows to exactly 6,024.
    ASSERT_EQ(memory.Room(5000, &room, &size), S_OK);  // more than double: what is wanted
    EXPECT_EQ(size, 5000u);
    std::copy(bytes.begin() + 1024, bytes.begin() + 6024, room);
    memory.Commit(5000);
    // A failed growth on a full block leaves committed, size and bytes as they were.
    platform::FailAt(Call::Allocate, 1);
    EXPECT_EQ(memory.Room(1, &room, &size), E_OUTOFMEMORY);
    EXPECT_EQ(memory.committed, 6024u);
    EXPECT_EQ(memory.memory->GetSize(), 6024u);
    const auto* stored = static_cast<const BYTE*>(memory.memory->GetData());
    EXPECT_EQ(std::vector<BYTE>(stored, stored + 6024), std::vector<BYTE>(bytes.begin(), bytes.begin() + 6024));
}

// Room never reaches past 4 GiB; a failed file write, a failed stream and an unopened one give no room.
TEST_F(Stream, RoomStopsAt4GiBAndFailuresGiveNone)
{
    BYTE* room = nullptr;
    UINT size = 0;
    OutputStream memory;
    ASSERT_EQ(memory.Open(nullptr, TargetKind::MemoryBuffer), S_OK);
    // Committed at 0xFFFFFFFF leaves no byte below 2^32, so even 1 byte cannot be offered.
    memory.committed = 0xFFFFFFFFu;
    EXPECT_EQ(memory.Room(1, &room, &size), E_OUTOFMEMORY);
    memory.committed = 0;

    OutputStream file;
    ASSERT_EQ(file.Open(path_.c_str(), TargetKind::NarrowPath), S_OK);
    file.committed = 0xFFFFFF00u;
    ASSERT_EQ(file.Room(1, &room, &size), S_OK);
    // 0xFF bytes of room bring committed plus staged to 0xFFFFFFFF, the largest UINT, and Room
    // offers all of it although 1 was asked for.
    EXPECT_EQ(size, 0xFFu);
    file.Commit(0xFF);
    // Once the stream is full at that limit, Room refuses and marks the stream Failed, so the next
    // call gives E_FAIL.
    EXPECT_EQ(file.Room(1, &room, &size), D3DERR_INVALIDCALL);
    EXPECT_EQ(file.kind, StreamKind::Failed);
    EXPECT_EQ(file.Room(1, &room, &size), E_FAIL);
    file.Discard();

    OutputStream failing;
    ASSERT_EQ(failing.Open(path_.c_str(), TargetKind::NarrowPath), S_OK);
    ASSERT_EQ(failing.Room(1, &room, &size), S_OK);
    failing.Commit(size);
    // The next Room must send the full buffer; that WriteFile fails, so Room gives E_FAIL and the
    // stream becomes Failed.
    platform::FailAt(Call::WriteFile, 1);
    EXPECT_EQ(failing.Room(1, &room, &size), E_FAIL);
    EXPECT_EQ(failing.kind, StreamKind::Failed);
    failing.Discard();

    OutputStream unopened;
    // Room on an unopened stream gives E_FAIL, whereas Write and Flush on one return S_OK.
    EXPECT_EQ(unopened.Room(1, &room, &size), E_FAIL);
}

TEST_F(Stream, AnUnopenedStreamTakesNothing)
{
    OutputStream stream;
    UINT written = 77;
    // With kind None, Write reports S_OK yet takes nothing: written keeps its 77.
    EXPECT_EQ(stream.Write("abc", 3, &written), S_OK);
    EXPECT_EQ(written, 77u);
    EXPECT_EQ(stream.Flush(), S_OK);
    // A kind outside the enumeration makes Write and Flush give E_FAIL; kind is set back to None
    // before the stream is destroyed.
    stream.kind = static_cast<StreamKind>(7);
    EXPECT_EQ(stream.Write("abc", 3, nullptr), E_FAIL);
    EXPECT_EQ(stream.Flush(), E_FAIL);
    stream.kind = StreamKind::None;
}

// ---- ByteBuffer ---------------------------------------------------------------------------------

TEST(ByteBufferTest, ReferenceCountingAndInterfaces)
{
    platform::ResetPlatform();
    ByteBuffer* buffer = nullptr;
    ASSERT_EQ(imagesave::CreateByteBuffer(16, &buffer), S_OK);
    EXPECT_EQ(buffer->GetSize(), 16u);
    ASSERT_NE(buffer->GetData(), nullptr);

    void* found = nullptr;
    EXPECT_EQ(buffer->QueryInterface(imagesave::ByteBufferInterfaceId, &found), S_OK);
    EXPECT_EQ(found, buffer);
    EXPECT_EQ(buffer->QueryInterface(IID_IUnknown, &found), S_OK);
    EXPECT_EQ(found, buffer);
    found = buffer;
    EXPECT_EQ(buffer->QueryInterface(IID_IDirect3DSurface9, &found), E_NOINTERFACE);
    EXPECT_EQ(found, nullptr);

    // Creation gives one reference and each successful QueryInterface adds one, so the two lookups
    // bring the count to 3 and AddRef brings it to 4. The failed lookup sets found to null and
    // adds none.
    EXPECT_EQ(buffer->AddRef(), 4u);
    EXPECT_EQ(buffer->Release(), 3u);
    EXPECT_EQ(buffer->Release(), 2u);
    EXPECT_EQ(buffer->Release(), 1u);
    EXPECT_EQ(buffer->Release(), 0u);  // frees; the sanitizers see a leak or a double free
}

TEST(ByteBufferTest, CreationFailures)
{
    platform::ResetPlatform();
    EXPECT_EQ(imagesave::CreateByteBuffer(16, nullptr), D3DERR_INVALIDCALL);
    for (unsigned nth : {1u, 2u}) {
        platform::FailAt(Call::Allocate, nth);
        // The value 0x1 is never dereferenced; it only shows that a failed creation, whether at
        // the object's allocation or at its bytes', leaves the caller's pointer unwritten.
        ByteBuffer* buffer = reinterpret_cast<ByteBuffer*>(0x1);
        EXPECT_EQ(imagesave::CreateByteBuffer(16, &buffer), E_OUTOFMEMORY) << nth;
        EXPECT_EQ(buffer, reinterpret_cast<ByteBuffer*>(0x1));
    }
}

// Callers outside this library reach the buffer through its table: the slot order is fixed.
TEST(ByteBufferTest, TheTableHasItsFixedSlotOrder)
{
    platform::ResetPlatform();
    ByteBuffer* buffer = nullptr;
    ASSERT_EQ(imagesave::CreateByteBuffer(40, &buffer), S_OK);
    // The table pointer is read from the object's first word. Each slot is then called with the
    // object as an explicit first argument, as callers reaching the buffer through this table do.
    void** table = *reinterpret_cast<void***>(buffer);
    using CountSlot = ULONG(WINAPI*)(void*);
    using GetDataSlot = void*(WINAPI*)(void*);
    using GetSizeSlot = DWORD(WINAPI*)(void*);
    // Slot 1 adds a reference (count 2) and slot 2 releases it (count 1); slots 3 and 4 give the
    // data and the size.
    EXPECT_EQ(reinterpret_cast<CountSlot>(table[1])(buffer), 2u);
    EXPECT_EQ(reinterpret_cast<CountSlot>(table[2])(buffer), 1u);  // Release
    EXPECT_EQ(reinterpret_cast<GetDataSlot>(table[3])(buffer), buffer->GetData());
    EXPECT_EQ(reinterpret_cast<GetSizeSlot>(table[4])(buffer), 40u);
    using ReserveSlot = HRESULT(WINAPI*)(void*, DWORD);
    // Slot 6 takes a DWORD size, after which GetSize reports 64.
    EXPECT_EQ(reinterpret_cast<ReserveSlot>(table[6])(buffer, 64), S_OK);
    EXPECT_EQ(buffer->GetSize(), 64u);
    // The slot calls leave the single reference from creation, so this Release frees the buffer.
    buffer->Release();
}

}  // namespace
