// The stand-in's files as users keep them: replacement that a reader never sees half done and that
// keeps the previous file on any failure, links followed, channels written in place, read-only
// files refused, the longest names, nothing left by a killed process, and the injected faults.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing.h"
#include "support/temporary_directory.h"

namespace {

namespace fs = std::filesystem;
using platform::Call;
using testsupport::ReadFile;
using testsupport::WriteFile;

HANDLE Create(const std::string& path)
{
    return CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
}

bool Write(HANDLE file, std::string_view bytes)
{
    DWORD written = 0;
    return ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) == TRUE &&
           written == bytes.size();
}

// Runs `body` in a child process, as "nobody" when the test runs as the superuser (permissions do
// not bind the superuser); true when the child exits with 0.
template <class Body>
bool InChildAsNobody(Body body)
{
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class Files : public ::testing::Test {
protected:
    void SetUp() override { platform::ResetPlatform(); }
    void TearDown() override { EXPECT_EQ(platform::OpenFileHandles(), 0u); }

    std::string PathOf(const std::string& name) const { return directory_.PathOf(name); }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names = directory_.Names();
        std::sort(names.begin(), names.end());
        return names;
    }

    testsupport::TemporaryDirectory directory_;
};

// ---- Replacement ----------------------------------------------------------------------------------

TEST_F(Files, CreateAlwaysReplacesTheFileAtClose)
{
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed new content" : "named temporary file");
        platform::SetUnnamedFiles(unnamed);
        const std::string path = PathOf("frame.bmp");
        WriteFile(path, "previous frame, longer than the next");
        HANDLE file = Create(path);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(Write(file, "new"));
        EXPECT_EQ(ReadFile(path), "previous frame, longer than the next") << "readers see the old file until close";
        ASSERT_EQ(CloseHandle(file), TRUE);
        EXPECT_EQ(ReadFile(path), "new");
        EXPECT_EQ(Names(), std::vector<std::string>{"frame.bmp"}) << "no temporary file is left behind";
    }
}

TEST_F(Files, AnOpenFileIsLockedAgainstASecondOpen)
{
    const std::string path = PathOf("locked.bmp");
    HANDLE first = Create(path);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    // The same file reached by another spelling of its path is still the same file.
    const std::string other = directory_.Path().string() + "/./locked.bmp";
    EXPECT_EQ(Create(other), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(first);
    HANDLE again = Create(path);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
}

TEST_F(Files, AFailedOrShortWriteKeepsThePreviousFile)
{
    struct Case {
        const char* what;
        Call fault;
        bool reported;  // WriteFile itself says FALSE
    } cases[] = {
        {"failed write", Call::WriteFile, true},
        {"write that takes half and reports it", Call::WriteFilePartly, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ResetPlatform();
        const std::string path = PathOf("kept.bmp");
        WriteFile(path, "complete previous capture");
        platform::FailAt(c.fault, 2);
        HANDLE file = Create(path);
        ASSERT_TRUE(Write(file, "half a "));
        DWORD written = 99;
        EXPECT_EQ(::WriteFile(file, "frame", 5, &written, nullptr), c.reported ? FALSE : TRUE);
        EXPECT_EQ(written, c.reported ? 0u : 2u);
        if (c.reported) {
            EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
        }
        EXPECT_EQ(CloseHandle(file), FALSE);
        EXPECT_EQ(ReadFile(path), "complete previous capture");
        EXPECT_EQ(Names(), std::vector<std::string>{"kept.bmp"});
    }
}

// The new content cannot take the target's name at close: the target has become a directory that
// is not empty, which no file may replace. CloseHandle says so, the directory stays, and neither
// the new content nor a temporary name is left.
TEST_F(Files, AReplacementThatCannotTakeItsNameFailsAtCloseAndLeavesNothing)
{
    for (bool existed : {false, true}) {
        for (bool unnamed : {true, false}) {
            SCOPED_TRACE(std::string(existed ? "replacing a file" : "new file") +
                         (unnamed ? ", unnamed content" : ", named temporary file"));
            platform::SetUnnamedFiles(unnamed);
            const std::string path = PathOf("frame.bmp");
            if (existed) WriteFile(path, "old");
            HANDLE file = Create(path);
            ASSERT_NE(file, INVALID_HANDLE_VALUE);
            ASSERT_TRUE(Write(file, "new"));
            fs::remove(path);
            fs::create_directory(path);
            WriteFile(path + "/inside", "x");
            EXPECT_EQ(CloseHandle(file), FALSE);
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
            EXPECT_TRUE(fs::is_directory(path));
            EXPECT_EQ(Names(), std::vector<std::string>{"frame.bmp"});
            fs::remove_all(path);
        }
    }
}

// A process killed between its writes and its close leaves no partial file beside the target.
TEST_F(Files, AKilledWriterLeavesNothingBehind)
{
    const std::string path = PathOf("frame.bmp");
    WriteFile(path, "previous");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        HANDLE file = Create(path);
        const bool wrote = file != INVALID_HANDLE_VALUE && Write(file, std::string(100000, 'p'));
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
    EXPECT_EQ(ReadFile(path), "previous");
    EXPECT_EQ(Names(), std::vector<std::string>{"frame.bmp"});
}

// ---- What the user named ---------------------------------------------------------------------------

TEST_F(Files, ALinkIsFollowedAndStaysALink)
{
    fs::create_directory(PathOf("real"));
    const std::string target = PathOf("real/frame.bmp");
    WriteFile(target, "old");
    fs::create_symlink("real/frame.bmp", PathOf("link.bmp"));
    fs::create_symlink(PathOf("real/new.bmp"), PathOf("dangling.bmp"));  // names a file not yet there

    for (const char* name : {"link.bmp", "dangling.bmp"}) {
        SCOPED_TRACE(name);
        HANDLE file = Create(PathOf(name));
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(Write(file, name));
        ASSERT_EQ(CloseHandle(file), TRUE);
        EXPECT_TRUE(fs::is_symlink(PathOf(name)));
        EXPECT_EQ(ReadFile(PathOf(name)), name);
    }
    EXPECT_EQ(ReadFile(target), "link.bmp");
    // The link and its target are one file: a second open by the other name is refused.
    HANDLE first = Create(PathOf("link.bmp"));
    EXPECT_EQ(Create(target), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(first);
}

TEST_F(Files, AFifoIsWrittenInPlace)
{
    const std::string path = PathOf("channel");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = ReadFile(path); });
    HANDLE file = Create(path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(Write(file, "through the pipe"));
    EXPECT_EQ(CloseHandle(file), TRUE);
    reader.join();
    EXPECT_EQ(received, "through the pipe");
    struct stat info {};
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "still a FIFO, not replaced by a file";
    EXPECT_EQ(Names(), std::vector<std::string>{"channel"});
}

// A pipe whose reader has gone fails the write, as on the real platform; the process lives on.
TEST_F(Files, AFifoWithoutAReaderFailsTheWrite)
{
    const std::string path = PathOf("abandoned");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    std::thread reader([&] { close(open(path.c_str(), O_RDONLY)); });
    HANDLE file = Create(path);
    reader.join();
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(Write(file, "nobody listens"));
    EXPECT_EQ(CloseHandle(file), FALSE);
}

TEST_F(Files, ADeviceIsWrittenInPlace)
{
    struct stat before {};
    ASSERT_EQ(stat("/dev/null", &before), 0);
    HANDLE file = Create("/dev/null");
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(Write(file, "discarded"));
    EXPECT_EQ(CloseHandle(file), TRUE);
    struct stat after {};
    ASSERT_EQ(stat("/dev/null", &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_ino, before.st_ino) << "the system's device, not a new file";
}

TEST_F(Files, AReadOnlyFileIsRefusedToEveryUser)
{
    const std::string path = PathOf("protected.bmp");
    WriteFile(path, "keep me");
    chmod(path.c_str(), 0444);
    EXPECT_EQ(Create(path), INVALID_HANDLE_VALUE) << "the superuser too";
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ReadFile(path), "keep me");
}

TEST_F(Files, TheReplacementKeepsTheModeAndTheOwner)
{
    const std::string path = PathOf("shared.bmp");
    WriteFile(path, "old");
    chmod(path.c_str(), 0640);
    const bool superuser = geteuid() == 0;
    if (superuser) {
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    }
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed new content" : "named temporary file");
        platform::SetUnnamedFiles(unnamed);
        HANDLE file = Create(path);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(Write(file, "new"));
        ASSERT_EQ(CloseHandle(file), TRUE);
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        if (superuser) {
            EXPECT_EQ(info.st_uid, 65534u);
        }
    }
}

TEST_F(Files, NamesOfTheLongestLegalLengthWork)
{
    for (bool unnamed : {true, false}) {
        platform::SetUnnamedFiles(unnamed);
        for (std::size_t length : {248, 255}) {
            SCOPED_TRACE(std::to_string(length) + (unnamed ? " unnamed" : " named"));
            const std::string path = PathOf(std::string(length - 4, 'n') + ".bmp");
            WriteFile(path, "old");
            HANDLE file = Create(path);
            ASSERT_NE(file, INVALID_HANDLE_VALUE);
            ASSERT_TRUE(Write(file, "new"));
            ASSERT_EQ(CloseHandle(file), TRUE);
            EXPECT_EQ(ReadFile(path), "new");
            fs::remove(path);
        }
    }
    EXPECT_EQ(Create(PathOf(std::string(256, 'n'))), INVALID_HANDLE_VALUE) << "one byte more is no legal name";
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// ---- Failures at creation ----------------------------------------------------------------------------

TEST_F(Files, CreateFileFailsWithThePlatformsCodes)
{
    fs::create_directory(PathOf("sub"));
    struct Case {
        const char* what;
        std::string path;
        DWORD error;
    } cases[] = {
        {"empty path", "", ERROR_PATH_NOT_FOUND},
        {"missing directory", PathOf("missing/frame.bmp"), ERROR_PATH_NOT_FOUND},
        {"a directory", PathOf("sub"), ERROR_ACCESS_DENIED},
        {"a path ending in a separator", PathOf("sub/"), ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Create(c.path), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(CreateFileA(nullptr, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateFileA(PathOf("r").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(Names(), std::vector<std::string>{"sub"}) << "nothing created";
}

TEST_F(Files, CreateFileFailsWhereWritingIsNotAllowed)
{
    fs::create_directory(PathOf("readonly"));
    chmod(directory_.Path().c_str(), 0755);
    chmod(PathOf("readonly").c_str(), 0555);
    const std::string path = PathOf("readonly/frame.bmp");
    EXPECT_TRUE(InChildAsNobody([&] { return Create(path) == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED; }));
    EXPECT_FALSE(fs::exists(path));
    chmod(PathOf("readonly").c_str(), 0755);
}

TEST_F(Files, InjectedCreateFailureUsesTheRequestedCode)
{
    platform::FailAt(Call::CreateFile, 1, 1, ERROR_SHARING_VIOLATION);
    EXPECT_EQ(Create(PathOf("a.bmp")), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    HANDLE file = Create(PathOf("a.bmp"));
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_EQ(platform::CallCount(Call::CreateFile), 2u);
}

TEST_F(Files, WidePathsAreUtf16AndEachCallIsCountedApart)
{
    const std::string narrow = PathOf("caf\xC3\xA9-\xF0\x9F\x8E\xB5.bmp");
    std::u16string wide;
    for (char c : directory_.Path().string() + "/caf") wide += static_cast<char16_t>(c);
    wide += u"\u00E9-\U0001F3B5.bmp";
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    Write(file, "x");
    CloseHandle(file);
    EXPECT_EQ(ReadFile(narrow), "x");
    EXPECT_EQ(platform::CallCount(Call::CreateFileWide), 1u);
    EXPECT_EQ(platform::CallCount(Call::CreateFileNarrow), 0u);
    EXPECT_EQ(platform::CallCount(Call::CreateFile), 1u);
}

}  // namespace
