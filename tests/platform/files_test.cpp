// The stand-in's files as the platform has them: creation and writing in place, dispositions and
// share modes, types and attributes, one-step replacement and deletion with their refusals, pipes
// that never block an open, read-only files refused to every user, the longest names, and the
// injected faults with the record of the last failed call.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "support/file_test.h"
#include "support/temporary_directory.h"

namespace {

namespace fs = std::filesystem;
using platform::Call;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Opens for writing with no sharing and CREATE_ALWAYS, so it empties an existing file or makes a
// new one, and no second open of the path goes ahead while the handle is held.
HANDLE Create(const std::string& path)
{
    return CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
}

// True only when the call reports success and every byte went out; a short write counts as a
// failure.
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
    // The child gets its own copy of the test's memory, so whatever `body` captures by reference
    // is read from that copy.
    const pid_t child = fork();
    // A failed fork answers false, the same as a failed body.
    if (child < 0) return false;
    if (child == 0) {
        // The group is dropped before the user because, once the user id is no longer the
        // superuser, the process may not change its group any more; failing to drop either exits
        // with 2, which the parent takes as a failure.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        // _exit ends the child at once, so it never returns into the rest of the test program or
        // runs its exit handlers.
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    // A child ended by a signal, or one that exits nonzero, gives false.
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// PathOf, Names and directory_ used below come from FileTest.
class Files : public testsupport::FileTest {};

// ---- Creation and writing, in place -------------------------------------------------------------

// CREATE_ALWAYS truncates an existing file and writes it in place, as the platform does: a reader
// sees the new content as it arrives, and a failed write leaves a part of it.
TEST_F(Files, CreateAlwaysTruncatesAndWritesInPlace)
{
    const std::string path = PathOf("frame.bmp");
    // The old content is longer than the new, so a tail left behind by a missing truncation would
    // show in the later reads.
    WriteFile(path, "previous frame, longer than the next");
    HANDLE file = Create(path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS) << "the platform's note that a file was there";
    // Truncation happens at the open, before anything is written.
    EXPECT_EQ(ReadFile(path), "");
    ASSERT_TRUE(Write(file, "new"));
    // Read while the handle is still open: the bytes reach the file at once, with no buffering
    // held back until the close.
    EXPECT_EQ(ReadFile(path), "new");
    // Arms an injected WriteFile failure that the very next Write meets, and which reports
    // ERROR_DISK_FULL.
    platform::FailAt(Call::WriteFile, 1);
    EXPECT_FALSE(Write(file, " and more"));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_EQ(CloseHandle(file), TRUE);
    // The failed write added nothing, and the bytes written before it stay.
    EXPECT_EQ(ReadFile(path), "new");
    // No temporary file lies beside the target, because the writing went into the file itself.
    EXPECT_EQ(Names(), std::vector<std::string>{"frame.bmp"});
}

TEST_F(Files, DispositionsAnswerAsThePlatformDoes)
{
    const std::string existing = PathOf("existing.bmp");
    WriteFile(existing, "kept");
    // The link's target does not exist; CREATE_NEW must still count the link as something already
    // there, rather than create a file through it.
    fs::create_symlink("nowhere.bmp", PathOf("dangling.bmp"));
    const struct {
        const char* what;
        std::string path;
        DWORD disposition;
        DWORD error;  // 0: opens
    } cases[] = {
        {"CREATE_NEW over a file", existing, CREATE_NEW, ERROR_FILE_EXISTS},
        {"CREATE_NEW over a link to nothing", PathOf("dangling.bmp"), CREATE_NEW, ERROR_FILE_EXISTS},
        {"OPEN_EXISTING of a missing file", PathOf("missing.bmp"), OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {"TRUNCATE_EXISTING of a missing file", PathOf("missing.bmp"), TRUNCATE_EXISTING, ERROR_FILE_NOT_FOUND},
        {"OPEN_EXISTING in a missing directory", PathOf("none/x.bmp"), OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {"OPEN_EXISTING of a file", existing, OPEN_EXISTING, 0},
        {"OPEN_ALWAYS of a file", existing, OPEN_ALWAYS, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case opens with no sharing, and any handle it gets is closed before the next case,
        // so no case meets a share refusal left over from an earlier one.
        HANDLE file = CreateFileA(c.path.c_str(), GENERIC_WRITE, 0, nullptr, c.disposition, 0, nullptr);
        if (c.error != 0) {
            EXPECT_EQ(file, INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), c.error);
        } else {
            ASSERT_NE(file, INVALID_HANDLE_VALUE);
            CloseHandle(file);
        }
    }
    EXPECT_EQ(ReadFile(existing), "kept") << "no disposition above truncates";
    // None of the failed opens created missing.bmp, nor nowhere.bmp through the dangling link.
    EXPECT_EQ(Names(), (std::vector<std::string>{"dangling.bmp", "existing.bmp"}));
}

// Each open handle's share mode decides whether a second open of the same file goes ahead, however
// the file is named.
TEST_F(Files, ShareModesDecideASecondOpen)
{
    const std::string path = PathOf("shared.bmp");
    WriteFile(path, "x");
    // A second name for the same file, which the share check must see through.
    fs::create_symlink("shared.bmp", PathOf("link.bmp"));
    const struct {
        // The second open must tolerate the first's access, and the first's share mode must allow
        // the second's; for example, a writer that shares read and a reader that shares write open
        // together, while a reader that shares only read refuses a writer that is already there.
        DWORD firstAccess, firstShare, secondAccess, secondShare;
        bool opens;
    } cases[] = {
        {GENERIC_WRITE, 0, GENERIC_WRITE, FILE_SHARE_WRITE, false},
        {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_WRITE, true},
        {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, false},  // the second refuses the writer
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ, false},
        {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_WRITE, FILE_SHARE_READ, true},
    };
    for (const auto& c : cases) {
        // The same file is spelled three ways (plain, through "/./", and through the link), so the
        // check has to compare the file itself and not its spelling.
        for (const std::string& second : {path, directory_.Path().string() + "/./shared.bmp", PathOf("link.bmp")}) {
            SCOPED_TRACE(second);
            // The first handle is opened afresh for each spelling and closed at the end of the
            // pass, so each pair starts with nothing else open.
            HANDLE first = CreateFileA(path.c_str(), c.firstAccess, c.firstShare, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(first, INVALID_HANDLE_VALUE);
            HANDLE other = CreateFileA(second.c_str(), c.secondAccess, c.secondShare, nullptr, OPEN_EXISTING, 0, nullptr);
            EXPECT_EQ(other != INVALID_HANDLE_VALUE, c.opens);
            if (other != INVALID_HANDLE_VALUE)
                CloseHandle(other);
            else
                EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
            CloseHandle(first);
        }
    }
}

TEST_F(Files, FileTypesAndAttributes)
{
    fs::create_directory(PathOf("sub"));
    WriteFile(PathOf("plain.bmp"), "x");
    WriteFile(PathOf("protected.bmp"), "x");
    // Taking away every write permission is what GetFileAttributesA reports as read-only.
    chmod(PathOf("protected.bmp").c_str(), 0444);
    fs::create_symlink("plain.bmp", PathOf("link.bmp"));
    // A link is reported as a reparse point, together with the kind of thing it names: archive for
    // the file and directory for the directory.
    fs::create_directory_symlink("sub", PathOf("link-to-sub"));
    const struct {
        std::string path;
        DWORD attributes;
        DWORD error;  // for INVALID_FILE_ATTRIBUTES
    } cases[] = {
        {PathOf("plain.bmp"), FILE_ATTRIBUTE_ARCHIVE, 0},
        {PathOf("protected.bmp"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY, 0},
        {PathOf("sub"), FILE_ATTRIBUTE_DIRECTORY, 0},
        {PathOf("link.bmp"), FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE, 0},
        {PathOf("link-to-sub"), FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY, 0},
        {PathOf("missing.bmp"), INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
        {PathOf("missing/x.bmp"), INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The error code is checked only for the rows that expect INVALID_FILE_ATTRIBUTES.
        EXPECT_EQ(GetFileAttributesA(c.path.c_str()), c.attributes);
        if (c.error != 0) {
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
    EXPECT_FALSE(platform::LastFailedCall().has_value()) << "a question about a missing file is no failure";

    // Only this handle has plain.bmp open, so the no-sharing open succeeds.
    HANDLE disk = CreateFileA(PathOf("plain.bmp").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE device = CreateFileA("/dev/null", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(GetFileType(disk), FILE_TYPE_DISK);
    EXPECT_EQ(GetFileType(device), FILE_TYPE_CHAR);
    CloseHandle(disk);
    CloseHandle(device);
    // Once closed, the handle is unknown: the call answers FILE_TYPE_UNKNOWN and sets
    // ERROR_INVALID_HANDLE.
    EXPECT_EQ(GetFileType(disk), FILE_TYPE_UNKNOWN);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// ---- Hidden, system and read-only attributes ---------------------------------------------------

DWORD AttributesOf(const std::string& path) { return GetFileAttributesA(path.c_str()); }

// A new file takes the hidden and system attributes it is created with; an existing one keeps its
// own when opened.
TEST_F(Files, ANewFileTakesItsHiddenAndSystemAttributes)
{
    const DWORD dispositions[] = {CREATE_NEW, CREATE_ALWAYS, OPEN_ALWAYS};
    const struct {
        DWORD given, reported;
    } cases[] = {
        {FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_ARCHIVE},
        {FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN},
        {FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_SYSTEM},
        {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
        // Read-only binds later opens, not the handle that creates the file.
        {FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY},
    };
    // The file is removed at the end of each pass, so each of the three dispositions, OPEN_ALWAYS
    // included, creates it anew.
    for (DWORD disposition : dispositions) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "disposition " << disposition << ", attributes " << c.given);
            const std::string path = PathOf("new.bmp");
            HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, disposition, c.given, nullptr);
            ASSERT_NE(file, INVALID_HANDLE_VALUE);
            // In the read-only case the write still succeeds, because it goes through the handle
            // that created the file.
            EXPECT_TRUE(Write(file, "written"));
            CloseHandle(file);
            EXPECT_EQ(AttributesOf(path), c.reported);
            EXPECT_EQ(ReadFile(path), "written");
            // Reopened only for reading, so the read-only case opens too, and
            // FILE_ATTRIBUTE_NORMAL is passed to show that it does not replace the stored
            // attributes.
            file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(file, INVALID_HANDLE_VALUE);
            CloseHandle(file);
            EXPECT_EQ(AttributesOf(path), c.reported) << "opening an existing file leaves its attributes";
            // Gives the owner back the write permission that the read-only case took away, before
            // the file is removed.
            chmod(path.c_str(), 0644);
            fs::remove(path);
        }
    }
}

// CREATE_ALWAYS overwrites a hidden or system file only when the caller passes those attributes
// too; it then truncates the file and the attributes stay.
TEST_F(Files, OverwritingAHiddenOrSystemFileNeedsItsAttributes)
{
    const DWORD hidden = FILE_ATTRIBUTE_HIDDEN, system = FILE_ATTRIBUTE_SYSTEM;
    const struct {
        DWORD existing, given;
        bool overwrites;
    } cases[] = {
        {hidden, FILE_ATTRIBUTE_NORMAL, false},
        {system, FILE_ATTRIBUTE_NORMAL, false},
        {hidden | system, hidden, false},
        {hidden | system, system, false},
        {hidden, hidden, true},
        {system, system | FILE_ATTRIBUTE_ARCHIVE, true},
        {hidden | system, hidden | system, true},
    };
    const std::string path = PathOf("kept.bmp");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "existing " << c.existing << ", given " << c.given);
        WriteFile(path, "previous");
        // SetFileAttributesA replaces the whole set, so each pass starts from exactly the case's
        // attributes whatever the pass before left.
        ASSERT_EQ(SetFileAttributesA(path.c_str(), c.existing), TRUE);
        // Every hidden or system bit of the existing file must be among the given ones for the
        // overwrite to go ahead; extra bits such as archive do not matter. For example, existing
        // hidden|system with given hidden is refused.
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, c.given, nullptr);
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.overwrites);
        if (file != INVALID_HANDLE_VALUE) {
            // A successful CREATE_ALWAYS over an existing file still sets ERROR_ALREADY_EXISTS.
            EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
            CloseHandle(file);
        } else {
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        }
        // A refused overwrite leaves the content; an accepted one truncates it to nothing.
        EXPECT_EQ(ReadFile(path), c.overwrites ? "" : "previous");
        // Either way the stored attributes are the existing ones plus archive, never the ones that
        // CREATE_ALWAYS passed.
        EXPECT_EQ(AttributesOf(path), FILE_ATTRIBUTE_ARCHIVE | c.existing);
        // Other dispositions open the file whatever attributes they pass.
        file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        // Closing here leaves nothing open before the next pass rewrites the file.
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
    }
}

// SetFileAttributesA sets hidden, system and read-only at once; read-only is the want of any write
// permission, and clearing it gives the owner write permission.
TEST_F(Files, SetFileAttributesSetsHiddenSystemAndReadOnly)
{
    const std::string path = PathOf("file.bmp");
    WriteFile(path, "x");
    // A known starting mode makes the expected modes below exact.
    chmod(path.c_str(), 0644);
    fs::create_directory(PathOf("sub"));
    const struct {
        std::string path;
        DWORD given, reported;
        mode_t mode;  // 0 for the directory
    } steps[] = {
        {path, FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN, 0644},
        {path, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM, 0444},
        {path, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, 0444},
        {path, FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_ARCHIVE, 0644},
        {PathOf("sub"), FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN, 0},
        {PathOf("sub"), FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_DIRECTORY, 0},
    };
    // The steps build on one another, and each replaces the whole set; for example,
    // READONLY|HIDDEN after READONLY|SYSTEM drops the system bit.
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << step.path << " " << step.given);
        ASSERT_EQ(SetFileAttributesA(step.path.c_str(), step.given), TRUE);
        EXPECT_EQ(AttributesOf(step.path), step.reported);
        struct stat info {};
        ASSERT_EQ(stat(step.path.c_str(), &info), 0);
        // Directory rows carry 0 and skip the mode check; the mask drops the file type bits.
        // Clearing read-only turns 0444 into 0644, so only the owner's write bit comes back.
        if (step.mode != 0) {
            EXPECT_EQ(info.st_mode & 07777, step.mode);
        }
    }
    EXPECT_EQ(SetFileAttributesA(PathOf("missing.bmp").c_str(), FILE_ATTRIBUTE_HIDDEN), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// ---- Moving and deleting -------------------------------------------------------------------------

// MoveFileEx replaces a file in one step, once nothing has it open: a program that still reads the
// old file keeps it whole and in place, and fails the replacement.
TEST_F(Files, MoveFileExReplacesInOneStep)
{
    const std::string target = PathOf("frame.bmp");
    WriteFile(target, "old frame");
    WriteFile(PathOf("next"), "new frame");
    // A plain POSIX descriptor counts as having the file open.
    const int reader = open(target.c_str(), O_RDONLY);
    EXPECT_EQ(MoveFileExA(PathOf("next").c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    char old[16] = {};
    // The file holds 9 bytes, so the 16-byte zeroed buffer stays terminated for the string
    // comparison.
    EXPECT_EQ(read(reader, old, sizeof old), 9);
    EXPECT_STREQ(old, "old frame");
    close(reader);
    // With the reader closed, the same replacement now succeeds.
    ASSERT_EQ(MoveFileExA(PathOf("next").c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING), TRUE);
    EXPECT_EQ(ReadFile(target), "new frame");
    // The source name is gone, and no temporary name is left behind.
    EXPECT_EQ(Names(), std::vector<std::string>{"frame.bmp"});

    WriteFile(PathOf("other"), "x");
    EXPECT_EQ(MoveFileExA(PathOf("other").c_str(), target.c_str(), 0), FALSE) << "replacing needs the flag";
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // Moving to a name that does not exist needs no flag.
    ASSERT_EQ(MoveFileExA(PathOf("other").c_str(), PathOf("fresh").c_str(), 0), TRUE);
    EXPECT_EQ(ReadFile(PathOf("fresh")), "x");
}

// A rename over a file fails while anything has the file open, whatever its handle shares; a
// deletion fails only while a handle does not share deletion.
TEST_F(Files, MoveAndDeleteRefuseWhatThePlatformRefuses)
{
    fs::create_directory(PathOf("sub"));
    WriteFile(PathOf("sub/inside"), "x");
    WriteFile(PathOf("protected.bmp"), "keep");
    chmod(PathOf("protected.bmp").c_str(), 0444);
    WriteFile(PathOf("held.bmp"), "held");
    // The holder shares reading but not deletion.
    HANDLE holder = CreateFileA(PathOf("held.bmp").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    WriteFile(PathOf("shared.bmp"), "shared");
    // The sharer allows deletion, which lets the delete in the last case succeed while this handle
    // is still open.
    HANDLE sharer = CreateFileA(PathOf("shared.bmp").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    const struct {
        const char* what;
        std::string path;
        DWORD moveError, deleteError;  // 0: the call succeeds
    } cases[] = {
        {"a directory", PathOf("sub"), ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
        {"a read-only file, to the superuser too", PathOf("protected.bmp"), ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
        {"a file held open without sharing deletion", PathOf("held.bmp"), ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION},
        {"a file held open that shares deletion", PathOf("shared.bmp"), ERROR_ACCESS_DENIED, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Recreated for each case, though every move in the loop fails and leaves it in place.
        WriteFile(PathOf("next"), "new");
        // Every case refuses the replacement, even the file whose handle shares deletion.
        EXPECT_EQ(MoveFileExA(PathOf("next").c_str(), c.path.c_str(), MOVEFILE_REPLACE_EXISTING), FALSE);
        EXPECT_EQ(GetLastError(), c.moveError);
        ASSERT_TRUE(platform::LastFailedCall().has_value());
        EXPECT_EQ(platform::LastFailedCall()->call, "MoveFileExA");
        // The shared file really is deleted here while the sharer still holds it, as the check
        // after the loop confirms.
        EXPECT_EQ(DeleteFileA(c.path.c_str()), c.deleteError == 0);
        if (c.deleteError != 0) {
            EXPECT_EQ(GetLastError(), c.deleteError);
            // The record of the last failure moves on from the refused move to the refused delete.
            EXPECT_EQ(platform::LastFailedCall()->call, "DeleteFileA");
        }
    }
    EXPECT_EQ(ReadFile(PathOf("protected.bmp")), "keep");
    EXPECT_EQ(ReadFile(PathOf("held.bmp")), "held");
    EXPECT_FALSE(fs::exists(PathOf("shared.bmp")));
    // The source too cannot move while a handle holds it without sharing deletion.
    EXPECT_EQ(MoveFileExA(PathOf("held.bmp").c_str(), PathOf("moved.bmp").c_str(), 0), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // Closing both handles lifts the refusals on held.bmp.
    CloseHandle(holder);
    CloseHandle(sharer);
    EXPECT_EQ(DeleteFileA(PathOf("missing.bmp").c_str()), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // "next" is still there from the loop's last pass, and now replaces held.bmp.
    EXPECT_EQ(MoveFileExA(PathOf("next").c_str(), PathOf("held.bmp").c_str(), MOVEFILE_REPLACE_EXISTING), TRUE)
        << "nothing has it open now";
    EXPECT_EQ(ReadFile(PathOf("held.bmp")), "new");
    EXPECT_EQ(DeleteFileA(PathOf("held.bmp").c_str()), TRUE);
    EXPECT_FALSE(fs::exists(PathOf("held.bmp")));
}

// ---- Pipes and devices -----------------------------------------------------------------------------

// The reader's end of a FIFO, opened without waiting for a writer and then made to wait for data.
int OpenReader(const std::string& path)
{
    // A nonblocking read-only open of a FIFO returns at once even with no writer.
    const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    // Blocking is then restored, so reads wait for data and return 0 only once every writer has
    // closed.
    if (descriptor >= 0) fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    return descriptor;
}

std::string ReadToEnd(int descriptor)
{
    std::string text;
    char buffer[256];
    // Stops at the end of the stream (0) or at an error (-1); the descriptor is closed here, so
    // the caller must not use it again.
    for (ssize_t got; (got = read(descriptor, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    close(descriptor);
    return text;
}

TEST_F(Files, AFifoWithAReaderIsWrittenInPlace)
{
    const std::string path = PathOf("channel");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // The reader's end is open before the writer's; the pipe's buffer holds the few bytes written.
    const int readEnd = OpenReader(path);
    ASSERT_GE(readEnd, 0);
    // With a reader present, opening the FIFO succeeds instead of failing.
    HANDLE file = Create(path);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileType(file), FILE_TYPE_PIPE);
    EXPECT_TRUE(Write(file, "through the pipe"));
    // The writer's end has to be closed before ReadToEnd, or that read would wait for an end that
    // never comes.
    EXPECT_EQ(CloseHandle(file), TRUE);
    const std::string received = ReadToEnd(readEnd);
    EXPECT_EQ(received, "through the pipe");
    struct stat info {};
    // lstat looks at the name itself, so a file or link put in its place would show.
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "still a FIFO, not replaced by a file";
}

// A pipe that has no reader refuses the open at once instead of blocking the caller; one whose
// reader has gone fails the write, and the process lives on.
TEST_F(Files, AFifoWithoutAReaderFails)
{
    const std::string path = PathOf("abandoned");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // The refusal comes at once, with no reader to wait for.
    EXPECT_EQ(Create(path), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PIPE_BUSY);

    const int readEnd = OpenReader(path);
    ASSERT_GE(readEnd, 0);
    HANDLE file = Create(path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The reader goes away after the open succeeded and before anything is written.
    close(readEnd);
    // By default, a write to a pipe with no reader raises SIGPIPE, which would end the test
    // program; here the write must fail and set ERROR_NO_DATA instead.
    EXPECT_FALSE(Write(file, "nobody listens"));
    EXPECT_EQ(GetLastError(), ERROR_NO_DATA);
    EXPECT_EQ(CloseHandle(file), TRUE);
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
    // An unchanged inode shows that CREATE_ALWAYS neither replaced nor unlinked the device.
    EXPECT_EQ(after.st_ino, before.st_ino) << "the system's device, not a new file";
}

TEST_F(Files, AReadOnlyFileIsRefusedToEveryUser)
{
    const std::string path = PathOf("protected.bmp");
    WriteFile(path, "keep me");
    // No one keeps write permission, and the superuser is refused as well.
    chmod(path.c_str(), 0444);
    EXPECT_EQ(Create(path), INVALID_HANDLE_VALUE) << "the superuser too";
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // The refused CREATE_ALWAYS did not truncate the file.
    EXPECT_EQ(ReadFile(path), "keep me");
}

// Paths are held to the platform's limit in their full form, a relative one with the current
// directory before it, and take '\\' as a separator.
TEST_F(Files, PathsKeepThePlatformsLimitAndSeparator)
{
    const std::string base = directory_.Path().string() + "/";
    // Exactly 259 characters in all; for example, a 7-character base gets 252 n's. The base must
    // be shorter than 259 characters.
    const std::string longest = base + std::string(259 - base.size(), 'n');
    HANDLE file = Create(longest);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << "259 characters and the terminator";
    CloseHandle(file);
    // One more character makes 260, which is refused.
    EXPECT_EQ(Create(longest + "n"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
    // GetFileAttributesA keeps the same limit and sets the same code.
    EXPECT_EQ(GetFileAttributesA((longest + "n").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);

    // The working directory is saved and put back below, so later tests do not run inside the
    // temporary directory.
    const fs::path previous = fs::current_path();
    fs::current_path(directory_.Path());
    // Relative to the temporary directory, this name is 260 characters in full; with a 7-character
    // base it is 253 characters on its own.
    EXPECT_EQ(Create(std::string(259 - base.size(), 'r') + "r"), INVALID_HANDLE_VALUE) << "short, but not in full";
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
    // An EXPECT failure above does not return, so the working directory is always put back.
    fs::current_path(previous);

    fs::create_directory(PathOf("sub"));
    // The C escape is one backslash, which must act as a separator and place the file inside sub.
    file = Create(base + "sub\\frame.bmp");
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_TRUE(fs::exists(PathOf("sub/frame.bmp")));
}

// ---- Failures at creation ----------------------------------------------------------------------------

TEST_F(Files, CreateFileFailsWithThePlatformsCodes)
{
    fs::create_directory(PathOf("sub"));
    // The link points to itself, so resolving it never ends.
    fs::create_symlink("loop", PathOf("loop"));
    struct Case {
        const char* what;
        std::string path;
        DWORD error;
    } cases[] = {
        {"empty path", "", ERROR_PATH_NOT_FOUND},
        {"missing directory", PathOf("missing/frame.bmp"), ERROR_PATH_NOT_FOUND},
        {"a directory", PathOf("sub"), ERROR_ACCESS_DENIED},
        {"a path ending in a separator", PathOf("sub/"), ERROR_ACCESS_DENIED},
        {"a link that names itself", PathOf("loop"), ERROR_CANT_RESOLVE_FILENAME},
        {"a path through that link", PathOf("loop/frame.bmp"), ERROR_CANT_RESOLVE_FILENAME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Create(c.path), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // A null path is refused like any other bad path.
    EXPECT_EQ(CreateFileA(nullptr, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
    // No file "r" exists to open.
    EXPECT_EQ(CreateFileA(PathOf("r").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    // None of the refused paths left anything behind.
    EXPECT_EQ(Names(), (std::vector<std::string>{"loop", "sub"})) << "nothing created";
}

TEST_F(Files, CreateFileFailsWhereWritingIsNotAllowed)
{
    fs::create_directory(PathOf("readonly"));
    // Others keep traverse permission on the temporary directory, so only the write permission of
    // "readonly" can refuse the creation.
    chmod(directory_.Path().c_str(), 0755);
    chmod(PathOf("readonly").c_str(), 0555);
    const std::string path = PathOf("readonly/frame.bmp");
    // Run in a child, so that the permission binds even when the tests run as the superuser.
    EXPECT_TRUE(InChildAsNobody([&] { return Create(path) == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED; }));
    // Checked in the parent, after the child has ended.
    EXPECT_FALSE(fs::exists(path));
    // Gives back the write permission that the test took from the directory.
    chmod(PathOf("readonly").c_str(), 0755);
}

TEST_F(Files, InjectedCreateFailureUsesTheRequestedCode)
{
    // Arms a single injected CreateFile failure that carries the given code; the next Create meets
    // it and the one after goes through.
    platform::FailAt(Call::CreateFile, 1, 1, ERROR_SHARING_VIOLATION);
    EXPECT_EQ(Create(PathOf("a.bmp")), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    ASSERT_TRUE(platform::LastFailedCall().has_value());
    // The record names the narrow entry point, though the failure was armed under
    // Call::CreateFile.
    EXPECT_EQ(platform::LastFailedCall()->call, "CreateFileA");
    EXPECT_EQ(platform::LastFailedCall()->error, ERROR_SHARING_VIOLATION);
    HANDLE file = Create(PathOf("a.bmp"));
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    // The failed call and the successful one are both counted.
    EXPECT_EQ(platform::CallCount(Call::CreateFile), 2u);
}

// A host names the failure that failed a frame, not the cleanup that failed after it.
TEST_F(Files, TheFirstAndTheLastFailedCallAreKept)
{
    EXPECT_FALSE(platform::FirstFailedCall().has_value());
    platform::FailAt(Call::WriteFile, 1);
    HANDLE file = Create(PathOf("a.bmp"));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The write meets the injected failure and sets ERROR_DISK_FULL.
    EXPECT_FALSE(Write(file, "x"));
    CloseHandle(file);
    // A second failure, after the first.
    EXPECT_EQ(DeleteFileA(PathOf("missing.bmp").c_str()), FALSE);
    ASSERT_TRUE(platform::FirstFailedCall().has_value());
    // The first record stays on the write, while the last moves on to the delete.
    EXPECT_EQ(platform::FirstFailedCall()->call, "WriteFile");
    EXPECT_EQ(platform::FirstFailedCall()->error, ERROR_DISK_FULL);
    EXPECT_EQ(platform::LastFailedCall()->call, "DeleteFileA");
    EXPECT_EQ(platform::LastFailedCall()->error, ERROR_FILE_NOT_FOUND);
    // Clears the first record and the last alike.
    platform::ForgetFailedCall();
    EXPECT_FALSE(platform::FirstFailedCall().has_value());
    EXPECT_FALSE(platform::LastFailedCall().has_value());
    EXPECT_EQ(DeleteFileA(PathOf("missing.bmp").c_str()), FALSE);
    // After clearing, the next failure becomes the first one again.
    EXPECT_EQ(platform::FirstFailedCall()->call, "DeleteFileA");
}

TEST_F(Files, WidePathsAreUtf16AndEachCallIsCountedApart)
{
    // The narrow path, in UTF-8, must name the same file that the wide call creates.
    const std::string narrow = PathOf("caf\xC3\xA9-\xF0\x9F\x8E\xB5.bmp");
    std::u16string wide;
    // The directory's characters are widened one by one, which is correct only while the directory
    // path is ASCII.
    for (char c : directory_.Path().string() + "/caf") wide += static_cast<char16_t>(c);
    // The first character is one UTF-16 unit, and the second is a surrogate pair.
    wide += u"\u00E9-\U0001F3B5.bmp";
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    Write(file, "x");
    CloseHandle(file);
    EXPECT_EQ(ReadFile(narrow), "x");
    // The wide call is counted once under its own name and once under CreateFile, and never as a
    // narrow call.
    EXPECT_EQ(platform::CallCount(Call::CreateFileWide), 1u);
    EXPECT_EQ(platform::CallCount(Call::CreateFileNarrow), 0u);
    EXPECT_EQ(platform::CallCount(Call::CreateFile), 1u);
}

}  // namespace
