// The capture file's replacement: its own temporary file beside the target, never a file the save
// did not create; what is written in place; what another program holding the target means; what a
// killed host leaves; and the target's attributes and permissions kept.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "imagesave/file_replacement.h"
#include "platform/testing.h"
#include "support/file_test.h"
#include "support/temporary_directory.h"

namespace {

namespace fs = std::filesystem;
using imagesave::FileReplacement;
using imagesave::HResultFromWin32;
using imagesave::IMGERR_INVALIDDATA;
using platform::Call;
using testsupport::ReadFile;

class Replacement : public testsupport::FileTest {
protected:
    // The temporary files in the directory.
    std::vector<std::string> Temporaries() const
    {
        std::vector<std::string> found;
        for (const std::string& name : Names())
            if (name.find(imagesave::kTemporaryTag) != std::string::npos) found.push_back(name);
        return found;
    }
    // Waits, a bounded while, for the system to delete what a killed process had marked.
    bool NoTemporaryAfterAWhile() const
    {
        for (int i = 0; i < 500 && !Temporaries().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return Temporaries().empty();
    }
    // One whole save of `text`: Open, WriteFile, Finish.
    static HRESULT Save(const std::string& path, std::string_view text)
    {
        FileReplacement file;
        const HRESULT opened = file.Open(path.c_str(), false);
        if (FAILED(opened)) return opened;
        DWORD written = 0;
        if (WriteFile(file.file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) == 0) {
            file.Abandon();
            return E_FAIL;
        }
        return file.Finish();
    }
    // The name of the temporary file an open replacement writes.
    std::string OpenTemporaryName() const
    {
        const std::vector<std::string> found = Temporaries();
        return found.size() == 1 ? found[0] : std::string();
    }

    const std::string path_ = directory_.PathOf("out.bin");
};

TEST_F(Replacement, TheTemporaryFileIsNamedForTheTargetTheProcessAndTheSave)
{
    testsupport::WriteFile(path_, "previous");
    FileReplacement first, second;
    ASSERT_EQ(first.Open(path_.c_str(), false), S_OK);
    const std::string firstName = OpenTemporaryName();
    ASSERT_EQ(second.Open(path_.c_str(), false), S_OK) << "a second save to the target has a file of its own";
    const std::string prefix = "out.bin.ruzeriz-" + std::to_string(getpid()) + "-";
    EXPECT_EQ(firstName.rfind(prefix, 0), 0u) << firstName;
    EXPECT_EQ(firstName.substr(firstName.size() - 8), ".partial");
    EXPECT_EQ(Temporaries().size(), 2u);
    DWORD written = 0;
    ASSERT_NE(WriteFile(first.file, "one", 3, &written, nullptr), 0);
    ASSERT_NE(WriteFile(second.file, "two", 3, &written, nullptr), 0);
    EXPECT_EQ(ReadFile(path_), "previous");
    EXPECT_EQ(first.Finish(), S_OK);
    EXPECT_EQ(ReadFile(path_), "one");
    EXPECT_EQ(second.Finish(), S_OK);
    EXPECT_EQ(ReadFile(path_), "two");
    EXPECT_EQ(Names(), std::vector<std::string>{"out.bin"});
}

// Whatever has the name a save would take next, a user's file, a link to one, a pipe, is left as
// it is: the save creates its file only where nothing has the name, and takes the next name.
TEST_F(Replacement, NothingThatHasTheTemporaryNameIsTouched)
{
    testsupport::WriteFile(path_, "previous");
    const std::string keep = directory_.PathOf("keep.txt");
    testsupport::WriteFile(keep, "the user's document");
    // The number the next save takes follows the one this save took.
    std::string name;
    {
        FileReplacement probe;
        ASSERT_EQ(probe.Open(path_.c_str(), false), S_OK);
        name = OpenTemporaryName();
    }
    const std::size_t dash = name.rfind('-');
    const unsigned taken = static_cast<unsigned>(std::stoul(name.substr(dash + 1)));
    const auto nameOf = [&](unsigned offset) {
        return directory_.PathOf(name.substr(0, dash + 1) + std::to_string(taken + offset) + ".partial");
    };
    fs::create_symlink("keep.txt", nameOf(1));
    fs::create_hard_link(keep, nameOf(2));
    ASSERT_EQ(mkfifo(nameOf(3).c_str(), 0600), 0);
    fs::create_symlink("missing.txt", nameOf(4));
    testsupport::WriteFile(nameOf(5), "a file of that name");
    chmod(nameOf(5).c_str(), 0444);
    testsupport::WriteFile(path_ + ".partial", "a file of the name earlier versions used");

    ASSERT_EQ(Save(path_, "next"), S_OK);
    EXPECT_EQ(ReadFile(path_), "next");
    EXPECT_EQ(ReadFile(keep), "the user's document");
    EXPECT_TRUE(fs::is_symlink(nameOf(1)));
    EXPECT_EQ(fs::hard_link_count(keep), 2u);
    EXPECT_EQ(fs::status(nameOf(3)).type(), fs::file_type::fifo);
    EXPECT_TRUE(fs::is_symlink(nameOf(4)));
    EXPECT_FALSE(fs::exists(directory_.PathOf("missing.txt")));
    EXPECT_EQ(ReadFile(nameOf(5)), "a file of that name");
    EXPECT_EQ(ReadFile(path_ + ".partial"), "a file of the name earlier versions used");
    EXPECT_EQ(Temporaries().size(), 5u) << "only the traps";
}

// Names taken meanwhile are passed over, a bounded number of times.
TEST_F(Replacement, ATakenNameIsPassedOver)
{
    platform::FailAt(Call::CreateFile, 1, 15, ERROR_FILE_EXISTS);
    EXPECT_EQ(Save(path_, "after fifteen taken names"), S_OK);
    EXPECT_EQ(ReadFile(path_), "after fifteen taken names");
    platform::FailAt(Call::CreateFile, 2, 16, ERROR_FILE_EXISTS);  // after the question to the target
    EXPECT_EQ(Save(path_, "never"), IMGERR_INVALIDDATA);
    EXPECT_EQ(ReadFile(path_), "after fifteen taken names");
    EXPECT_EQ(Names(), std::vector<std::string>{"out.bin"});
}

// What no file may replace is refused at Open, before anything is written, with the platform's
// reason in its last failed call.
TEST_F(Replacement, TargetsThatCannotBeReplacedAreRefusedAtOpen)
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
        FileReplacement file;
        EXPECT_EQ(file.Open(c.path.c_str(), false), IMGERR_INVALIDDATA);
        ASSERT_TRUE(platform::LastFailedCall().has_value());
        EXPECT_EQ(platform::LastFailedCall()->call, "CreateFileA");
        EXPECT_EQ(platform::LastFailedCall()->error, c.error);
    }
    EXPECT_EQ(ReadFile(readOnly), "keep me");
    EXPECT_EQ(Names(), before) << "no temporary file was made";
}

// Any open handle on the previous capture, whatever it shares and whichever process holds it,
// makes the platform refuse the replacement: the frame fails with that reason, the previous
// capture stays, the temporary file goes, and the next frame after the reader closes succeeds.
TEST_F(Replacement, AReaderHoldingTheTargetFailsThatFrameOnly)
{
    const struct {
        const char* what;
        DWORD access, share;
        bool otherProcess;
    } cases[] = {
        {"a reader sharing everything", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false},
        {"a reader sharing reading", GENERIC_READ, FILE_SHARE_READ, false},
        {"a writer sharing nothing", GENERIC_WRITE, 0, false},
        {"another program's plain descriptor", 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::WriteFile(path_, "previous");
        HANDLE holder = INVALID_HANDLE_VALUE;
        pid_t child = -1;
        int ready[2] = {-1, -1}, release[2] = {-1, -1};
        if (c.otherProcess) {
            ASSERT_EQ(pipe(ready), 0);
            ASSERT_EQ(pipe(release), 0);
            child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                close(release[1]);  // so that the parent's closing it is the end of the pipe
                const int descriptor = open(path_.c_str(), O_RDONLY);
                char byte = descriptor >= 0 ? 'y' : 'n';
                if (write(ready[1], &byte, 1) != 1 || read(release[0], &byte, 1) < 0) _exit(2);
                _exit(0);
            }
            char byte = 0;
            ASSERT_EQ(read(ready[0], &byte, 1), 1);
            ASSERT_EQ(byte, 'y');
        } else {
            holder = CreateFileA(path_.c_str(), c.access, c.share, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        }
        EXPECT_EQ(Save(path_, "next"), HResultFromWin32(ERROR_UNABLE_TO_REMOVE_REPLACED));
        EXPECT_EQ(ReadFile(path_), "previous");
        EXPECT_EQ(Names(), std::vector<std::string>{"out.bin"});
        if (c.otherProcess) {
            close(release[1]);
            waitpid(child, nullptr, 0);
            for (int end : {ready[0], ready[1], release[0]}) close(end);
        } else {
            CloseHandle(holder);
        }
        EXPECT_EQ(Save(path_, "next"), S_OK);
        EXPECT_EQ(ReadFile(path_), "next");
    }
}

// A link stays a link and the file it names receives the frame; a pipe and a device are the
// user's channels, written in place.
TEST_F(Replacement, LinksPipesAndDevicesAreWrittenInPlace)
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

// A path with no room for the longest temporary name within the platform's limits, and a directory
// that refuses new files, get the file written in place as CREATE_ALWAYS writes it.
TEST_F(Replacement, WithoutRoomForATemporaryFileTheTargetIsWrittenInPlace)
{
    const std::string base = directory_.Path().string() + "/";
    const auto pathOfLength = [&](std::size_t length) { return base + std::string(length - base.size(), 'n'); };
    const struct {
        const char* what;
        std::string path;
        bool replaced;
    } cases[] = {
        {"an ordinary path", path_, true},
        {"221 characters, the longest with room for the temporary name", pathOfLength(221), true},
        {"222 characters", pathOfLength(222), false},
        {"a relative path short in itself but not in full", std::string(217, 'r'), false},
    };
    const fs::path previous = fs::current_path();
    fs::current_path(directory_.Path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ResetPlatform();
        testsupport::WriteFile(c.path, "previous");
        FileReplacement file;
        ASSERT_EQ(file.Open(c.path.c_str(), false), S_OK);
        EXPECT_EQ(ReadFile(c.path), c.replaced ? "previous" : "") << "CREATE_ALWAYS truncates in place";
        DWORD written = 0;
        ASSERT_NE(WriteFile(file.file, "next", 4, &written, nullptr), 0);
        EXPECT_EQ(file.Finish(), S_OK);
        EXPECT_EQ(ReadFile(c.path), "next");
        EXPECT_EQ(platform::CallCount(Call::ReplaceFile), c.replaced ? 1u : 0u);
        EXPECT_EQ(Names().size(), 1u);
        fs::remove(c.path);
    }
    fs::current_path(previous);
}

// A directory in which no new file may be created, or none removed (append-only), still lets its
// writable files be rewritten: the capture is written in place and nothing is left beside it.
TEST_F(Replacement, ADirectoryThatRefusesNewFilesGetsTheTargetWrittenInPlace)
{
    testsupport::WriteFile(path_, "previous");
    chmod(directory_.Path().c_str(), 0555);
    EXPECT_EQ(Save(path_, "in place"), S_OK);
    EXPECT_EQ(Save(directory_.PathOf("new.bin"), "no file to rewrite"), IMGERR_INVALIDDATA);
    chmod(directory_.Path().c_str(), 0755);
    EXPECT_EQ(ReadFile(path_), "in place");
    EXPECT_EQ(Names(), std::vector<std::string>{"out.bin"});

    const std::string directory = directory_.Path().string();
    if (std::system(("chattr +a '" + directory + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "this system cannot make an append-only directory here";
    for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(Save(path_, "frame " + std::to_string(frame)), S_OK);
    const std::vector<std::string> names = Names();
    EXPECT_EQ(std::system(("chattr -a '" + directory + "'").c_str()), 0);
    EXPECT_EQ(ReadFile(path_), "frame 2");
    EXPECT_EQ(names, std::vector<std::string>{"out.bin"});
}

// Replacement failures of every kind leave nothing beside the target; the temporary file is
// deleted through a handle of its own even where deletion by name is refused.
TEST_F(Replacement, FailedReplacementsLeaveNothing)
{
    const struct {
        const char* what;
        Call call;
        DWORD code;
        bool targetExists;
        HRESULT expected;
    } cases[] = {
        {"the target held", Call::ReplaceFile, 0, true, HResultFromWin32(ERROR_UNABLE_TO_REMOVE_REPLACED)},
        {"a new target refused", Call::MoveFile, 0, false, HResultFromWin32(ERROR_ACCESS_DENIED)},
        {"the replaced file removed but the new one not moved", Call::ReplaceFile,
         ERROR_UNABLE_TO_MOVE_REPLACEMENT, true, S_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ResetPlatform();
        fs::remove(path_);
        if (c.targetExists) testsupport::WriteFile(path_, "previous");
        platform::FailAt(c.call, 1, 1, c.code);
        platform::FailAt(Call::DeleteFile, 1, 5);
        EXPECT_EQ(Save(path_, "next"), c.expected);
        if (c.expected == S_OK)
            EXPECT_EQ(ReadFile(path_), "next");
        else if (c.targetExists)
            EXPECT_EQ(ReadFile(path_), "previous");
        else
            EXPECT_FALSE(fs::exists(path_));
        EXPECT_TRUE(Temporaries().empty());
    }
}

// Finish is where the new file takes the old one's place; when it cannot, it says why.
TEST_F(Replacement, FinishReportsAReplacementThatFails)
{
    testsupport::WriteFile(path_, "previous");
    FileReplacement file;
    EXPECT_EQ(file.Finish(), S_OK) << "nothing open finishes quietly";
    ASSERT_EQ(file.Open(path_.c_str(), false), S_OK);
    fs::remove(path_);
    fs::create_directory(path_);  // a directory cannot be replaced by a file
    testsupport::WriteFile(path_ + "/inside", "x");
    EXPECT_EQ(file.Finish(), HResultFromWin32(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(fs::is_directory(path_));
    EXPECT_EQ(Names(), std::vector<std::string>{"out.bin"}) << "no temporary file is left";
}

// The delete-pending mark: a host killed while writing leaves nothing at all. Where the system has
// no mark, a kill leaves one file of a name no later save takes.
TEST_F(Replacement, AKilledHostLeavesNothingWhereTheSystemHasTheMark)
{
    for (bool marks : {true, false}) {
        SCOPED_TRACE(marks ? "with the mark" : "without it");
        platform::ResetPlatform();
        if (!marks) platform::SetModuleState("ntdll.dll", platform::ModuleState::Absent);
        testsupport::WriteFile(path_, "previous");
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            FileReplacement file;
            DWORD written = 0;
            const bool wrote = file.Open(path_.c_str(), false) == S_OK &&
                               WriteFile(file.file, "half a frame", 12, &written, nullptr) != 0;
            const char answer = wrote ? 'y' : 'n';
            if (write(ready[1], &answer, 1) != 1) _exit(3);
            pause();
            _exit(0);
        }
        char answer = 0;
        ASSERT_EQ(read(ready[0], &answer, 1), 1);
        EXPECT_EQ(answer, 'y');
        EXPECT_EQ(Temporaries().size(), 1u);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        close(ready[0]);
        close(ready[1]);
        EXPECT_EQ(ReadFile(path_), "previous");
        if (marks) {
            EXPECT_TRUE(NoTemporaryAfterAWhile());
            continue;
        }
        const std::vector<std::string> stray = Temporaries();
        ASSERT_EQ(stray.size(), 1u);
        EXPECT_EQ(stray[0].rfind("out.bin.ruzeriz-" + std::to_string(child) + "-", 0), 0u) << stray[0];
        ASSERT_EQ(Save(path_, "next"), S_OK);
        EXPECT_EQ(ReadFile(path_), "next");
        EXPECT_EQ(Temporaries(), stray) << "the stray is the user's to remove";
        EXPECT_EQ(ReadFile(directory_.PathOf(stray[0])), "half a frame");
        fs::remove(directory_.PathOf(stray[0]));
    }
}

// The replaced capture keeps the target's permissions, owner, and hidden and system attributes.
TEST_F(Replacement, TheTargetKeepsItsAttributesAndPermissions)
{
    testsupport::WriteFile(path_, "previous");
    ASSERT_EQ(chmod(path_.c_str(), 0600), 0);
    if (SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM) == 0)
        GTEST_SKIP() << "this file system keeps no attributes";
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_EQ(Save(path_, "frame " + std::to_string(frame)), S_OK);
        struct stat info {};
        ASSERT_EQ(stat(path_.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        const DWORD attributes = GetFileAttributesA(path_.c_str());
        EXPECT_EQ(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
                  FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    }
    EXPECT_EQ(ReadFile(path_), "frame 1");

    // Written in place, a hidden file is opened with its attributes, which the platform requires.
    const std::string base = directory_.Path().string() + "/";
    const std::string longPath = base + std::string(230 - base.size(), 'h');
    testsupport::WriteFile(longPath, "previous");
    ASSERT_NE(SetFileAttributesA(longPath.c_str(), FILE_ATTRIBUTE_HIDDEN), 0);
    EXPECT_EQ(Save(longPath, "in place"), S_OK);
    EXPECT_EQ(ReadFile(longPath), "in place");
    EXPECT_NE(GetFileAttributesA(longPath.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

TEST_F(Replacement, WidePathsUseTheWideCalls)
{
    const std::u16string wide = (directory_.Path() / "wide \u00e9.bin").u16string();
    for (bool existed : {false, true}) {
        platform::ResetPlatform();
        FileReplacement file;
        ASSERT_EQ(file.Open(wide.c_str(), true), S_OK);
        DWORD written = 0;
        ASSERT_NE(WriteFile(file.file, "w", 1, &written, nullptr), 0);
        EXPECT_EQ(file.Finish(), S_OK);
        EXPECT_EQ(platform::CallCount(Call::CreateFileNarrow), 0u);
        EXPECT_EQ(platform::CallCount(Call::CreateFileWide), existed ? 2u : 1u) << "the probe, then the temporary";
        EXPECT_EQ(platform::CallCount(Call::ReplaceFile), existed ? 1u : 0u);
        EXPECT_EQ(ReadFile((directory_.Path() / "wide \u00e9.bin").string()), "w");
    }
    EXPECT_EQ(Names().size(), 1u);
}

}  // namespace
