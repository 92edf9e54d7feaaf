// The output stream's write-behind buffer and its boundaries, memory growth, open failures, the
// replacement of the target that readers never see half done and that any failure leaves undone,
// and the reference-counted byte buffer.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

std::vector<BYTE> Sequence(std::size_t count, unsigned seed = 0)
{
    std::vector<BYTE> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<BYTE>((i * 7 + seed) ^ (i >> 8));
    return bytes;
}

class Stream : public ::testing::Test {
protected:
    void SetUp() override { platform::ResetPlatform(); }
    void TearDown() override { EXPECT_EQ(platform::OpenFileHandles(), 0u); }

    std::vector<BYTE> Contents() const { return testsupport::ReadBytes(path_); }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names = directory_.Names();
        std::sort(names.begin(), names.end());
        return names;
    }
    // One whole save of `text` to `path`: Open, Write, Close.
    static HRESULT Save(const std::string& path, std::string_view text)
    {
        OutputStream stream;
        HRESULT result = stream.Open(path.c_str(), TargetKind::NarrowPath);
        if (SUCCEEDED(result)) result = stream.Write(text.data(), static_cast<UINT>(text.size()), nullptr);
        if (FAILED(result)) {
            stream.Discard();
            return result;
        }
        return stream.Close();
    }

    testsupport::TemporaryDirectory directory_;
    const std::string path_ = directory_.PathOf("out.bin");
    const std::string temporary_ = path_ + imagesave::kTemporarySuffix;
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
    EXPECT_EQ(stream.committed, kStagingBytes);
    EXPECT_EQ(stream.stagingUsed, 1u);

    // A large write tops the buffer up, sends it, sends whole pieces from the caller's memory and
    // keeps the rest.
    const UINT large = 2 * kStagingBytes + 99 - 1;
    ASSERT_EQ(stream.Write(bytes.data() + kStagingBytes + 1, large, &written), S_OK);
    EXPECT_EQ(written, large);
    EXPECT_EQ(platform::CallCount(Call::WriteFile), 3u);
    EXPECT_EQ(stream.committed, 3 * kStagingBytes);
    EXPECT_EQ(stream.stagingUsed, 99u);

    ASSERT_EQ(stream.Flush(), S_OK);
    EXPECT_EQ(stream.stagingUsed, 0u);
    EXPECT_EQ(stream.committed, 3 * kStagingBytes + 99);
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
    EXPECT_EQ(platform::CallCount(Call::WriteFile), 1u);  // the five pieces in one call
    EXPECT_EQ(stream.stagingUsed, 17u);
    stream.Close();  // flushes without being asked
    EXPECT_EQ(Contents(), bytes);
}

TEST_F(Stream, AnExistingFileIsReplacedNotAppendedTo)
{
    testsupport::WriteFile(path_, std::string(200000, 'x'));
    OutputStream stream;
    ASSERT_EQ(stream.Open(path_.c_str(), TargetKind::NarrowPath), S_OK);
    ASSERT_EQ(stream.Write("abc", 3, nullptr), S_OK);
    stream.Close();
    EXPECT_EQ(Contents(), (std::vector<BYTE>{'a', 'b', 'c'}));
}

// The NT family opens wide paths with the wide call (the target, then its temporary file); the
// others convert and use the narrow one.
TEST_F(Stream, WidePathsOpenOnBothPlatformFamilies)
{
    const std::u16string wide = (directory_.Path() / "wide \u00e9.bin").u16string();
    struct Case {
        DWORD family;
        unsigned wideCalls, narrowCalls;
    } cases[] = {{VER_PLATFORM_WIN32_NT, 2, 0}, {VER_PLATFORM_WIN32_WINDOWS, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        platform::ResetPlatform();
        platform::SetPlatformFamily(c.family);
        OutputStream stream;
        ASSERT_EQ(stream.Open(wide.c_str(), TargetKind::WidePath), S_OK);
        ASSERT_EQ(stream.Write("w", 1, nullptr), S_OK);
        EXPECT_EQ(stream.Close(), S_OK);
        EXPECT_EQ(platform::CallCount(Call::CreateFileWide), c.wideCalls);
        EXPECT_EQ(platform::CallCount(Call::CreateFileNarrow), c.narrowCalls);
        EXPECT_TRUE(fs::exists(directory_.Path() / "wide \u00e9.bin"));
        fs::remove(directory_.Path() / "wide \u00e9.bin");
    }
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
    for (const Case& c : cases) {
        OutputStream stream;
        EXPECT_EQ(stream.Open(c.target, c.kind), c.expected) << c.what;
        stream.Close();
    }
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_FALSE(fs::exists(imagesave::kTemporarySuffix)) << "an empty name has no temporary file beside it";
}

TEST_F(Stream, ASecondOpenOfALockedFileFails)
{
    OutputStream first, second;
    ASSERT_EQ(first.Open(path_.c_str(), TargetKind::NarrowPath), S_OK);
    EXPECT_EQ(second.Open(path_.c_str(), TargetKind::NarrowPath), imagesave::IMGERR_INVALIDDATA);
    ASSERT_EQ(first.Write("1", 1, nullptr), S_OK);
    second.Close();
    first.Close();
    EXPECT_EQ(Contents(), std::vector<BYTE>{'1'});
}

TEST_F(Stream, AllocationFailuresAtOpen)
{
    for (unsigned nth : {1u, 2u}) {  // the staging buffer, then the paths of the replacement
        platform::FailAt(Call::Allocate, nth);
        OutputStream file;
        EXPECT_EQ(file.Open(path_.c_str(), TargetKind::NarrowPath), E_OUTOFMEMORY) << nth;
        file.Close();
        EXPECT_TRUE(Names().empty()) << nth;
    }

    for (unsigned nth : {1u, 2u}) {  // the buffer object, then its bytes
        platform::FailAt(Call::Allocate, nth);
        OutputStream memory;
        EXPECT_EQ(memory.Open(nullptr, TargetKind::MemoryBuffer), E_OUTOFMEMORY) << nth;
        EXPECT_EQ(memory.memory, nullptr);
    }
}

TEST_F(Stream, FailedFileWritesGiveEFail)
{
    const std::vector<BYTE> bytes = Sequence(2 * kStagingBytes);
    {
        OutputStream stream;
        ASSERT_EQ(stream.Open(path_.c_str(), TargetKind::NarrowPath), S_OK);
        platform::FailAt(Call::WriteFile, 1, 1, ERROR_DISK_FULL);
        EXPECT_EQ(stream.Write(bytes.data(), static_cast<UINT>(bytes.size()), nullptr), E_FAIL);
    }
    {
        OutputStream stream;
        ASSERT_EQ(stream.Open(path_.c_str(), TargetKind::NarrowPath), S_OK);
        ASSERT_EQ(stream.Write(bytes.data(), 10, nullptr), S_OK);
        platform::FailAt(Call::WriteFile, 1, 1, ERROR_DISK_FULL);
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
    for (Call fault : {Call::WriteFile, Call::WriteFilePartly}) {
        SCOPED_TRACE(fault == Call::WriteFile ? "failed write" : "short write");
        platform::ResetPlatform();
        OutputStream stream;
        ASSERT_EQ(stream.Open(path_.c_str(), TargetKind::NarrowPath), S_OK);
        ASSERT_EQ(stream.Write(bytes.data(), 10, nullptr), S_OK);
        platform::FailAt(fault, 1);
        EXPECT_EQ(stream.Write(bytes.data(), kStagingBytes, nullptr), E_FAIL);  // sends the staged piece
        EXPECT_EQ(stream.kind, StreamKind::Failed);
        EXPECT_EQ(stream.Write(bytes.data(), 1, nullptr), E_FAIL);
        EXPECT_EQ(stream.Flush(), E_FAIL);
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
        EXPECT_EQ(fs::exists(path_), existed);
        if (existed) {
            EXPECT_EQ(ReadFile(path_), "previous frame, longer than the next");
        }
        ASSERT_EQ(stream.Close(), S_OK);
        EXPECT_EQ(Contents(), bytes);
        EXPECT_EQ(Names(), std::vector<std::string>{"out.bin"}) << "no temporary file is left";
        fs::remove(path_);
    }
}

// Whatever fails, the previous capture stays whole and nothing is left beside it.
TEST_F(Stream, AnyFailureKeepsThePreviousFile)
{
    const std::vector<BYTE> bytes = Sequence(2 * kStagingBytes + 5);
    const struct {
        const char* what;
        Call fault;
        unsigned nth;
        bool discarded;  // the writer gave up before Close
    } cases[] = {
        {"failed write", Call::WriteFile, 1, false},
        {"failed flush", Call::WriteFile, 2, false},
        {"write that takes half and reports it", Call::WriteFilePartly, 1, false},
        {"a target that cannot be replaced", Call::MoveFile, 1, false},
        {"a writer that gave up", Call::Count, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ResetPlatform();
        testsupport::WriteFile(path_, "complete previous capture");
        if (c.fault != Call::Count) platform::FailAt(c.fault, c.nth);
        OutputStream stream;
        ASSERT_EQ(stream.Open(path_.c_str(), TargetKind::NarrowPath), S_OK);
        stream.Write(bytes.data(), static_cast<UINT>(bytes.size()), nullptr);
        if (c.discarded)
            stream.Discard();
        else
            EXPECT_EQ(stream.Close(), E_FAIL);
        EXPECT_EQ(ReadFile(path_), "complete previous capture");
        EXPECT_EQ(Names(), std::vector<std::string>{"out.bin"});
    }
}

// What no file may replace is refused at Open, before anything is written, and the platform's last
// failed call says why.
TEST_F(Stream, TargetsThatCannotBeReplacedAreRefusedAtOpen)
{
    const std::string readOnly = directory_.PathOf("read-only.bin");
    testsupport::WriteFile(readOnly, "keep me");
    chmod(readOnly.c_str(), 0444);
    fs::create_directory(directory_.PathOf("directory"));
    const std::string fifo = directory_.PathOf("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    const struct {
        const char* what;
        std::string path;
        DWORD error;
    } cases[] = {
        {"a read-only file (the superuser too)", readOnly, ERROR_ACCESS_DENIED},
        {"a directory", directory_.PathOf("directory"), ERROR_ACCESS_DENIED},
        {"a pipe without a reader, at once rather than waiting for one", fifo, ERROR_PIPE_BUSY},
        {"a file in a missing directory", directory_.PathOf("missing/out.bin"), ERROR_PATH_NOT_FOUND},
    };
    const std::vector<std::string> before = Names();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ForgetFailedCall();
        OutputStream stream;
        EXPECT_EQ(stream.Open(c.path.c_str(), TargetKind::NarrowPath), imagesave::IMGERR_INVALIDDATA);
        ASSERT_TRUE(platform::LastFailedCall().has_value());
        EXPECT_EQ(platform::LastFailedCall()->call, "CreateFileA");
        EXPECT_EQ(platform::LastFailedCall()->error, c.error);
    }
    EXPECT_EQ(ReadFile(readOnly), "keep me");
    EXPECT_EQ(Names(), before) << "no temporary file was made";
}

// Another program's handle on the previous capture decides as the platform does at the
// replacement: one that shares deletion lets the new frame take the name, one that does not keeps
// the previous capture and fails the save.
TEST_F(Stream, AnotherHandleOnTheTargetDecidesAtTheReplacement)
{
    const struct {
        DWORD access, share;
        HRESULT saved;
    } cases[] = {
        {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, S_OK},
        {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, E_FAIL},
        {GENERIC_WRITE, 0, E_FAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.share);
        testsupport::WriteFile(path_, "previous");
        const HANDLE holder = CreateFileA(path_.c_str(), c.access, c.share, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        EXPECT_EQ(Save(path_, "next"), c.saved);
        CloseHandle(holder);
        EXPECT_EQ(ReadFile(path_), c.saved == S_OK ? "next" : "previous");
        EXPECT_EQ(Names(), std::vector<std::string>{"out.bin"});
    }
}

// A link stays a link and the file it names receives the frame; a pipe and a device are the
// user's channels, written in place.
TEST_F(Stream, LinksPipesAndDevicesAreWrittenInPlace)
{
    fs::create_directory(directory_.PathOf("real"));
    const std::string real = directory_.PathOf("real/frame.bin");
    testsupport::WriteFile(real, "old");
    fs::create_symlink("real/frame.bin", directory_.PathOf("link.bin"));
    ASSERT_EQ(Save(directory_.PathOf("link.bin"), "through the link"), S_OK);
    EXPECT_TRUE(fs::is_symlink(directory_.PathOf("link.bin")));
    EXPECT_EQ(ReadFile(real), "through the link");

    fs::create_symlink("real/new.bin", directory_.PathOf("dangling.bin"));
    ASSERT_EQ(Save(directory_.PathOf("dangling.bin"), "to a file not yet there"), S_OK);
    EXPECT_TRUE(fs::is_symlink(directory_.PathOf("dangling.bin")));
    EXPECT_EQ(ReadFile(directory_.PathOf("real/new.bin")), "to a file not yet there");

    const std::string fifo = directory_.PathOf("channel");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The reader's end, open before the save; the pipe's buffer holds the few bytes written.
    const int readEnd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(readEnd, 0);
    const HRESULT saved = Save(fifo, "through the pipe");
    std::string received;
    char buffer[256];
    for (ssize_t got; (got = read(readEnd, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<std::size_t>(got));
    close(readEnd);
    EXPECT_EQ(saved, S_OK);
    EXPECT_EQ(received, "through the pipe");
    struct stat info {};
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));

    ASSERT_EQ(stat("/dev/null", &info), 0);
    const ino_t device = info.st_ino;
    EXPECT_EQ(Save("/dev/null", "discarded"), S_OK);
    ASSERT_EQ(stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    EXPECT_EQ(info.st_ino, device);
    EXPECT_EQ(Names(), (std::vector<std::string>{"channel", "dangling.bin", "link.bin", "real"}));
}

// Without a one-step replacement (the Windows 9x family), and for a path with no room for the
// temporary name's suffix within the platform's limits, the file is written in place as the system
// creates it.
TEST_F(Stream, WithoutAReplacementTheFileIsWrittenInPlace)
{
    const std::string base = directory_.Path().string() + "/";
    const auto pathOfLength = [&](std::size_t length) { return base + std::string(length - base.size(), 'n'); };
    const struct {
        const char* what;
        DWORD family;
        std::string path;
        bool relative;
        bool replaced;
    } cases[] = {
        {"the NT family", VER_PLATFORM_WIN32_NT, path_, false, true},
        {"Windows 9x", VER_PLATFORM_WIN32_WINDOWS, path_, false, false},
        {"251 characters, the longest with room for the suffix", VER_PLATFORM_WIN32_NT, pathOfLength(251), false, true},
        {"252 characters", VER_PLATFORM_WIN32_NT, pathOfLength(252), false, false},
        {"a relative path short in itself but not in full", VER_PLATFORM_WIN32_NT,
         std::string(255 - base.size(), 'r'), true, false},
    };
    const fs::path previous = fs::current_path();
    fs::current_path(directory_.Path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ResetPlatform();
        platform::SetPlatformFamily(c.family);
        testsupport::WriteFile(c.path, "previous");
        OutputStream stream;
        ASSERT_EQ(stream.Open(c.path.c_str(), TargetKind::NarrowPath), S_OK);
        EXPECT_EQ(ReadFile(c.path), c.replaced ? "previous" : "") << "CREATE_ALWAYS truncates in place";
        ASSERT_EQ(stream.Write("next", 4, nullptr), S_OK);
        EXPECT_EQ(stream.Close(), S_OK);
        EXPECT_EQ(ReadFile(c.path), "next");
        EXPECT_EQ(platform::CallCount(Call::MoveFile), c.replaced ? 1u : 0u);
        EXPECT_EQ(Names().size(), 1u);
        fs::remove(c.path);
    }
    fs::current_path(previous);
}

// A host killed mid-write leaves one temporary file, which the next save to the target reuses.
TEST_F(Stream, AKilledHostLeavesOneTemporaryFileThatTheNextSaveTakes)
{
    testsupport::WriteFile(path_, "previous");
    for (int killed = 0; killed < 2; ++killed) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            OutputStream stream;
            const std::vector<BYTE> bytes = Sequence(3 * kStagingBytes);
            const bool wrote = stream.Open(path_.c_str(), TargetKind::NarrowPath) == S_OK &&
                               stream.Write(bytes.data(), static_cast<UINT>(bytes.size()), nullptr) == S_OK;
            const char answer = wrote ? 'y' : 'n';
            if (write(ready[1], &answer, 1) != 1) _exit(3);
            pause();
            _exit(0);
        }
        char answer = 0;
        ASSERT_EQ(read(ready[0], &answer, 1), 1);
        EXPECT_EQ(answer, 'y');
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        close(ready[0]);
        close(ready[1]);
        EXPECT_EQ(ReadFile(path_), "previous");
        EXPECT_EQ(Names(), (std::vector<std::string>{"out.bin", "out.bin.partial"}));
    }
    ASSERT_EQ(Save(path_, "next"), S_OK);
    EXPECT_EQ(ReadFile(path_), "next");
    EXPECT_EQ(Names(), std::vector<std::string>{"out.bin"});
}

// Where the temporary file can neither take the target's place nor be deleted (an append-only
// directory), frame after frame reuses the one name instead of leaving one file per frame.
TEST_F(Stream, ADirectoryThatRefusesRemovalCollectsOneTemporaryFile)
{
    testsupport::WriteFile(path_, "previous");
    platform::FailAt(Call::MoveFile, 1, 5);
    platform::FailAt(Call::DeleteFile, 1, 5);
    for (int frame = 0; frame < 5; ++frame) EXPECT_EQ(Save(path_, "frame " + std::to_string(frame)), E_FAIL);
    EXPECT_EQ(ReadFile(path_), "previous");
    EXPECT_EQ(Names(), (std::vector<std::string>{"out.bin", "out.bin.partial"}));
    ASSERT_EQ(Save(path_, "next"), S_OK);
    EXPECT_EQ(Names(), std::vector<std::string>{"out.bin"});
}

// The same in a real append-only directory, where the system allows it (the superuser on a
// filesystem with the attribute).
TEST_F(Stream, ARealAppendOnlyDirectoryCollectsOneTemporaryFile)
{
    testsupport::WriteFile(path_, "previous");
    const std::string directory = directory_.Path().string();
    if (std::system(("chattr +a '" + directory + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "this system cannot make an append-only directory here";
    for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(Save(path_, "frame"), E_FAIL);
    const std::vector<std::string> names = Names();
    EXPECT_EQ(std::system(("chattr -a '" + directory + "'").c_str()), 0);
    EXPECT_EQ(ReadFile(path_), "previous");
    EXPECT_EQ(names, (std::vector<std::string>{"out.bin", "out.bin.partial"}));
}

// Close is where the new file takes the old one's place; when it cannot, the stream says so.
TEST_F(Stream, CloseReportsAReplacementThatFails)
{
    testsupport::WriteFile(path_, "previous");
    OutputStream stream;
    EXPECT_EQ(stream.Close(), S_OK) << "a stream never opened closes quietly";
    ASSERT_EQ(stream.Open(path_.c_str(), TargetKind::NarrowPath), S_OK);
    ASSERT_EQ(stream.Write("next", 4, nullptr), S_OK);
    fs::remove(path_);
    fs::create_directory(path_);  // a directory that is not empty cannot be replaced by a file
    testsupport::WriteFile(path_ + "/inside", "x");
    EXPECT_EQ(stream.Close(), E_FAIL);
    EXPECT_TRUE(fs::is_directory(path_));
    EXPECT_EQ(directory_.Names(), std::vector<std::string>{"out.bin"}) << "no temporary file is left";
}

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
    const auto* stored = static_cast<const BYTE*>(stream.memory->GetData());
    EXPECT_EQ(std::vector<BYTE>(stored, stored + 5000), bytes);

    // A failed growth leaves the buffer as it was.
    platform::FailAt(Call::Allocate, 1);
    EXPECT_EQ(stream.Write(bytes.data(), 5000, nullptr), E_OUTOFMEMORY);
    EXPECT_EQ(stream.committed, 5000u);
    EXPECT_EQ(stream.memory->GetSize(), 5000u);
    EXPECT_EQ(std::vector<BYTE>(stored, stored + 5000), bytes);
}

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

TEST_F(Stream, AnUnopenedStreamTakesNothing)
{
    OutputStream stream;
    UINT written = 77;
    EXPECT_EQ(stream.Write("abc", 3, &written), S_OK);
    EXPECT_EQ(written, 77u);
    EXPECT_EQ(stream.Flush(), S_OK);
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
    void** table = *reinterpret_cast<void***>(buffer);
    using CountSlot = ULONG(WINAPI*)(void*);
    using GetDataSlot = void*(WINAPI*)(void*);
    using GetSizeSlot = DWORD(WINAPI*)(void*);
    EXPECT_EQ(reinterpret_cast<CountSlot>(table[1])(buffer), 2u);
    EXPECT_EQ(reinterpret_cast<CountSlot>(table[2])(buffer), 1u);  // Release
    EXPECT_EQ(reinterpret_cast<GetDataSlot>(table[3])(buffer), buffer->GetData());
    EXPECT_EQ(reinterpret_cast<GetSizeSlot>(table[4])(buffer), 40u);
    using ReserveSlot = HRESULT(WINAPI*)(void*, DWORD);
    EXPECT_EQ(reinterpret_cast<ReserveSlot>(table[6])(buffer, 64), S_OK);
    EXPECT_EQ(buffer->GetSize(), 64u);
    buffer->Release();
}

}  // namespace
