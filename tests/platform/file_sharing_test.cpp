// Files shared between processes as on the platform: share modes hold between handles of any two
// processes, a rename over a file fails while anything anywhere has it open, handles without read
// or write access neither refuse nor are refused, and ReplaceFile keeps the replaced file's
// attributes and security. Another program is a child process holding its handles or descriptors.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "support/child_process.h"
#include "support/file_test.h"
#include "support/temporary_directory.h"

namespace {

namespace fs = std::filesystem;
using platform::Call;
using testsupport::ChildProcess;
using testsupport::ReadFile;
using testsupport::WriteFile;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE OpenExisting(const std::string& path, DWORD access, DWORD share)
{
    return CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr);
}

// A child that holds a handle on `path` until released.
bool HoldHandle(const std::string& path, DWORD access, DWORD share)
{
    return OpenExisting(path, access, share) != INVALID_HANDLE_VALUE;
}

class FileSharing : public testsupport::FileTest {};

// ---- Share modes ---------------------------------------------------------------------------------

// A handle in another process refuses or admits an open exactly as one in this process would; an
// open without read or write access (DELETE alone counts as access) is neither refused nor refuses.
TEST_F(FileSharing, ShareModesHoldAcrossProcesses)
{
    const std::string path = PathOf("shared.bmp");
    WriteFile(path, "contents");
    const struct {
        DWORD heldAccess, heldShare, access, share;
        bool opens;
    } cases[] = {
        {GENERIC_WRITE, 0, GENERIC_READ, kShareAll, false},
        {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_WRITE, true},
        {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, false},  // the new one refuses the writer
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, kShareAll, false},
        {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_WRITE, FILE_SHARE_READ, true},
        {DELETE, 0, GENERIC_READ, kShareAll, false},
        {DELETE, kShareAll, GENERIC_READ, FILE_SHARE_READ, false},  // the new one refuses deletion
        {GENERIC_READ, FILE_SHARE_READ, DELETE, FILE_SHARE_READ, false},
        {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, GENERIC_WRITE | DELETE, FILE_SHARE_READ, false},
        {GENERIC_READ, FILE_SHARE_WRITE | FILE_SHARE_DELETE, GENERIC_WRITE | DELETE, FILE_SHARE_READ, true},
        {0, 0, GENERIC_WRITE, 0, true},
        {GENERIC_WRITE, 0, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "held " << std::hex << c.heldAccess << "/" << c.heldShare << ", opened "
                                        << c.access << "/" << c.share);
        ChildProcess other([&] { return HoldHandle(path, c.heldAccess, c.heldShare); });
        ASSERT_TRUE(other.Ready());
        HANDLE file = OpenExisting(path, c.access, c.share);
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
        } else {
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
            // CREATE_ALWAYS is refused before it truncates anything.
            EXPECT_EQ(CreateFileA(path.c_str(), c.access | GENERIC_WRITE, c.share, nullptr, CREATE_ALWAYS, 0, nullptr),
                      INVALID_HANDLE_VALUE);
            EXPECT_EQ(ReadFile(path), "contents");
        }
        EXPECT_TRUE(other.Release());
        // Its share modes went with the process.
        file = OpenExisting(path, GENERIC_READ | GENERIC_WRITE, 0);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
    }
}

// Renaming or deleting a file needs every handle of every process to share deletion; handles
// without access do not count.
TEST_F(FileSharing, RenamingAndDeletingNeedDeletionSharedEverywhere)
{
    const struct {
        DWORD heldAccess, heldShare;
        bool allowed;
    } cases[] = {
        {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {DELETE, 0, false},
        {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, true},
        {0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "held " << std::hex << c.heldAccess << "/" << c.heldShare);
        const std::string path = PathOf("source.bmp");
        WriteFile(path, "source");
        ChildProcess other([&] { return HoldHandle(path, c.heldAccess, c.heldShare); });
        ASSERT_TRUE(other.Ready());
        EXPECT_EQ(MoveFileExA(path.c_str(), PathOf("moved.bmp").c_str(), MOVEFILE_REPLACE_EXISTING), c.allowed);
        if (!c.allowed) {
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
            EXPECT_EQ(DeleteFileA(path.c_str()), FALSE);
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
            EXPECT_EQ(Names(), std::vector<std::string>{"source.bmp"});
        } else {
            EXPECT_EQ(ReadFile(PathOf("moved.bmp")), "source");
            EXPECT_EQ(DeleteFileA(PathOf("moved.bmp").c_str()), TRUE);
            EXPECT_TRUE(Names().empty());
        }
        EXPECT_TRUE(other.Release());
        fs::remove(path);
    }
}

// ---- Handles without read or write access --------------------------------------------------------

// An open without access asks about the file only: on a FIFO it is no reader, so a writer still
// finds none; it tells the file's type and refuses to write.
TEST_F(FileSharing, AnOpenWithoutAccessIsNoPipesReader)
{
    const std::string fifo = PathOf("channel");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    HANDLE probe = OpenExisting(fifo, 0, 0);
    ASSERT_NE(probe, INVALID_HANDLE_VALUE) << "opening asks for no reader";
    EXPECT_EQ(GetFileType(probe), FILE_TYPE_PIPE);
    EXPECT_EQ(CreateFileA(fifo.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PIPE_BUSY);
    DWORD written = 1;
    EXPECT_EQ(::WriteFile(probe, "x", 1, &written, nullptr), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(CloseHandle(probe), TRUE);
}

// DELETE alone grants no writing; with GENERIC_WRITE it is a writable handle with the delete right.
// Either may create the file.
TEST_F(FileSharing, DeleteAccessWritesOnlyWithWriteAccess)
{
    const struct {
        DWORD access;
        bool writes;
    } cases[] = {{DELETE, false}, {0, false}, {GENERIC_WRITE | DELETE, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.access);
        const std::string path = PathOf("file.bmp");
        HANDLE file = CreateFileA(path.c_str(), c.access, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetFileType(file), FILE_TYPE_DISK);
        DWORD written = 0;
        EXPECT_EQ(::WriteFile(file, "data", 4, &written, nullptr), c.writes);
        if (!c.writes) {
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        }
        CloseHandle(file);
        EXPECT_EQ(ReadFile(path), c.writes ? "data" : "");
        fs::remove(path);
    }
}

// ---- Replacement -----------------------------------------------------------------------------------

// The platform renames over a file only when nothing has it open: a handle of this process or of
// another with any share mode, or a descriptor of a program that knows nothing of share modes, keeps
// the old file in place. MoveFileEx then fails with ERROR_ACCESS_DENIED and ReplaceFile with
// ERROR_UNABLE_TO_REMOVE_REPLACED.
TEST_F(FileSharing, NothingReplacesAFileThatAnythingHasOpen)
{
    const std::string target = PathOf("frame.bmp");
    const std::string next = PathOf("next.bmp");
    const auto expectRefused = [&] {
        WriteFile(next, "next");
        EXPECT_EQ(MoveFileExA(next.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING), FALSE);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        EXPECT_EQ(ReplaceFileA(target.c_str(), next.c_str(), nullptr, 0, nullptr, nullptr), FALSE);
        EXPECT_EQ(GetLastError(), ERROR_UNABLE_TO_REMOVE_REPLACED);
        EXPECT_EQ(platform::LastFailedCall()->call, "ReplaceFileA");
        EXPECT_EQ(ReadFile(target), "previous");
        EXPECT_EQ(ReadFile(next), "next");
    };

    const struct {
        const char* what;
        std::function<bool()> hold;
    } others[] = {
        {"another process's handle that shares everything", [&] { return HoldHandle(target, GENERIC_READ, kShareAll); }},
        {"another process's handle for writing", [&] { return HoldHandle(target, GENERIC_WRITE, kShareAll); }},
        {"another program's read-only descriptor", [&] { return open(target.c_str(), O_RDONLY) >= 0; }},
        {"another program's descriptor for writing", [&] { return open(target.c_str(), O_WRONLY) >= 0; }},
    };
    for (const auto& other : others) {
        SCOPED_TRACE(other.what);
        WriteFile(target, "previous");
        ChildProcess holder(other.hold);
        ASSERT_TRUE(holder.Ready());
        expectRefused();
        EXPECT_TRUE(holder.Release());
        EXPECT_EQ(MoveFileExA(next.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING), TRUE) << "free once it has gone";
        EXPECT_EQ(ReadFile(target), "next");
    }

    const DWORD accessesHere[] = {GENERIC_READ, GENERIC_WRITE | DELETE, 0};
    for (DWORD access : accessesHere) {
        SCOPED_TRACE(testing::Message() << "this process's handle with access " << std::hex << access);
        WriteFile(target, "previous");
        HANDLE held = OpenExisting(target, access, kShareAll);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        expectRefused();
        CloseHandle(held);
    }
    EXPECT_EQ(ReplaceFileA(target.c_str(), next.c_str(), nullptr, 0, nullptr, nullptr), TRUE);
    EXPECT_EQ(ReadFile(target), "next");
    EXPECT_EQ(Names(), std::vector<std::string>{"frame.bmp"});
}

TEST_F(FileSharing, ReplaceFileAnswersWithThePlatformsCodes)
{
    const std::string replaced = PathOf("frame.bmp"), replacement = PathOf("next.bmp");
    fs::create_directory(PathOf("sub"));
    WriteFile(PathOf("protected.bmp"), "protected");
    chmod(PathOf("protected.bmp").c_str(), 0444);
    // Another file system, where there is one: tmpfs beside the temporary directory's.
    std::string elsewhere;
    struct stat here {}, shm {};
    if (stat(directory_.Path().c_str(), &here) == 0 && stat("/dev/shm", &shm) == 0 && shm.st_dev != here.st_dev)
        elsewhere = "/dev/shm/ruzeriz-replace-" + std::to_string(getpid());
    const char backup[] = "backup.bmp";
    int reserved = 0;
    const struct {
        const char* what;
        std::string replaced, replacement;
        const char* backup;
        void* exclude;
        void* reserved;
        DWORD error;
    } cases[] = {
        {"a backup name", replaced, replacement, backup, nullptr, nullptr, ERROR_INVALID_PARAMETER},
        {"an exclusion", replaced, replacement, nullptr, &reserved, nullptr, ERROR_INVALID_PARAMETER},
        {"a reserved argument", replaced, replacement, nullptr, nullptr, &reserved, ERROR_INVALID_PARAMETER},
        {"no replaced file", PathOf("missing.bmp"), replacement, nullptr, nullptr, nullptr, ERROR_FILE_NOT_FOUND},
        {"no replacement", replaced, PathOf("missing.bmp"), nullptr, nullptr, nullptr, ERROR_FILE_NOT_FOUND},
        {"a directory", PathOf("sub"), replacement, nullptr, nullptr, nullptr, ERROR_ACCESS_DENIED},
        {"a read-only file", PathOf("protected.bmp"), replacement, nullptr, nullptr, nullptr, ERROR_ACCESS_DENIED},
        {"a replacement on another device", replaced, elsewhere, nullptr, nullptr, nullptr, ERROR_UNABLE_TO_MOVE_REPLACEMENT},
    };
    for (const auto& c : cases) {
        if (c.replacement.empty()) continue;  // no other file system here
        SCOPED_TRACE(c.what);
        WriteFile(replaced, "previous");
        WriteFile(replacement, "next");
        if (!elsewhere.empty()) WriteFile(elsewhere, "elsewhere");
        platform::ForgetFailedCall();
        EXPECT_EQ(ReplaceFileA(c.replaced.c_str(), c.replacement.c_str(), c.backup, 0, c.exclude, c.reserved), FALSE);
        EXPECT_EQ(GetLastError(), c.error);
        ASSERT_TRUE(platform::LastFailedCall().has_value());
        EXPECT_EQ(platform::LastFailedCall()->call, "ReplaceFileA");
        EXPECT_EQ(ReadFile(replaced), "previous");
        EXPECT_EQ(ReadFile(replacement), "next");
    }
    if (!elsewhere.empty()) fs::remove(elsewhere);

    // A replacement that a handle holds without sharing deletion cannot move.
    HANDLE holder = OpenExisting(replacement, GENERIC_READ, FILE_SHARE_READ);
    EXPECT_EQ(ReplaceFileA(replaced.c_str(), replacement.c_str(), nullptr, 0, nullptr, nullptr), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(holder);
    holder = OpenExisting(replacement, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE);
    EXPECT_EQ(ReplaceFileA(replaced.c_str(), replacement.c_str(), nullptr, 0, nullptr, nullptr), TRUE);
    CloseHandle(holder);
    EXPECT_EQ(ReadFile(replaced), "next");

    WriteFile(replacement, "next");
    platform::FailAt(Call::ReplaceFile, 1);
    EXPECT_EQ(ReplaceFileA(replaced.c_str(), replacement.c_str(), nullptr, 0, nullptr, nullptr), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_UNABLE_TO_REMOVE_REPLACED);
    platform::FailAt(Call::ReplaceFile, 1, 1, ERROR_DISK_FULL);
    EXPECT_EQ(ReplaceFileA(replaced.c_str(), replacement.c_str(), nullptr, 0, nullptr, nullptr), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_EQ(ReadFile(replacement), "next");
}

// The replacement takes the replaced file's place and its attributes and security: permissions,
// owner and group, hidden and system. The replaced file's other names keep the old file.
TEST_F(FileSharing, ReplaceFileKeepsTheReplacedFilesAttributesAndSecurity)
{
    const std::string replaced = PathOf("frame.bmp"), replacement = PathOf("next.bmp");
    WriteFile(replaced, "previous");
    ASSERT_EQ(SetFileAttributesA(replaced.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), TRUE);
    ASSERT_EQ(chmod(replaced.c_str(), 0640), 0);
    // Only the superuser may give a file away; anyone else sees the owner kept as it is.
    const uid_t owner = geteuid() == 0 ? 65534 : geteuid();
    const gid_t group = geteuid() == 0 ? 65534 : getegid();
    ASSERT_EQ(chown(replaced.c_str(), owner, group), 0);
    fs::create_hard_link(replaced, PathOf("other-name.bmp"));
    WriteFile(replacement, "next");
    ASSERT_EQ(chmod(replacement.c_str(), 0600), 0);

    std::u16string wideReplaced, wideReplacement;
    for (char c : replaced) wideReplaced += static_cast<char16_t>(c);
    for (char c : replacement) wideReplacement += static_cast<char16_t>(c);
    ASSERT_EQ(ReplaceFileW(wideReplaced.c_str(), wideReplacement.c_str(), nullptr, 0, nullptr, nullptr), TRUE);

    EXPECT_EQ(ReadFile(replaced), "next");
    EXPECT_EQ(GetFileAttributesA(replaced.c_str()), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    struct stat info {};
    ASSERT_EQ(stat(replaced.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(info.st_uid, owner);
    EXPECT_EQ(info.st_gid, group);
    EXPECT_EQ(ReadFile(PathOf("other-name.bmp")), "previous");
    EXPECT_EQ(Names(), (std::vector<std::string>{"frame.bmp", "other-name.bmp"}));

    // MoveFileEx, by contrast, keeps the moved file's own attributes.
    WriteFile(replacement, "moved");
    ASSERT_EQ(chmod(replacement.c_str(), 0600), 0);
    ASSERT_EQ(MoveFileExA(replacement.c_str(), replaced.c_str(), MOVEFILE_REPLACE_EXISTING), TRUE);
    EXPECT_EQ(GetFileAttributesA(replaced.c_str()), FILE_ATTRIBUTE_ARCHIVE);
    ASSERT_EQ(stat(replaced.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

}  // namespace
