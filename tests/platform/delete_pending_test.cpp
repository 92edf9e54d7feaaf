// The delete-pending mark by handle (ntdll's NtSetInformationFile) as the platform has it: a marked
// file cannot be opened, moved or deleted by name, and goes when its last handle closes or its
// process is killed; and KillAt, which kills a test's child process at a chosen call.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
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
using testsupport::Eventually;
using testsupport::ReadFile;
using testsupport::WriteFile;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The routine as a module finds it: looked up in ntdll.dll at run time.
NtSetInformationFileRoutine SetInformationFile()
{
    return reinterpret_cast<NtSetInformationFileRoutine>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtSetInformationFile"));
}

NTSTATUS Mark(HANDLE file, bool deletePending)
{
    IO_STATUS_BLOCK status{};
    BYTE disposition = deletePending ? 1 : 0;
    return SetInformationFile()(file, &status, &disposition, sizeof disposition, FileDispositionInformation);
}

HANDLE OpenForDeletion(const std::string& path, DWORD disposition = OPEN_EXISTING)
{
    return CreateFileA(path.c_str(), GENERIC_WRITE | DELETE, kShareAll, nullptr, disposition, 0, nullptr);
}

class DeletePending : public testsupport::FileTest {};

TEST_F(DeletePending, TheMarkAnswersWithTheNativeCodes)
{
    ASSERT_NE(SetInformationFile(), nullptr);
    const std::string path = PathOf("file.bmp");
    WriteFile(path, "x");
    HANDLE withDelete = OpenForDeletion(path);
    HANDLE withoutDelete = CreateFileA(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(withDelete, INVALID_HANDLE_VALUE);
    ASSERT_NE(withoutDelete, INVALID_HANDLE_VALUE);
    BYTE no = 0;
    const struct {
        const char* what;
        HANDLE file;
        ULONG length;
        DWORD informationClass;
        NTSTATUS status;
    } cases[] = {
        {"a handle that is none", reinterpret_cast<HANDLE>(0x1234), 1, FileDispositionInformation, STATUS_INVALID_HANDLE},
        {"a handle without DELETE", withoutDelete, 1, FileDispositionInformation, STATUS_ACCESS_DENIED},
        {"another class", withDelete, 1, 10, STATUS_INVALID_PARAMETER},
        {"a short record", withDelete, 0, FileDispositionInformation, STATUS_INVALID_PARAMETER},
        {"the disposition", withDelete, 1, FileDispositionInformation, STATUS_SUCCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IO_STATUS_BLOCK status{static_cast<NTSTATUS>(0x12345678), 99};
        EXPECT_EQ(SetInformationFile()(c.file, &status, &no, c.length, c.informationClass), c.status);
        if (c.status == STATUS_SUCCESS) {
            EXPECT_EQ(status.Status, STATUS_SUCCESS) << "the status block is filled";
            EXPECT_EQ(status.Information, 0u);
        }
    }
    platform::FailAt(Call::SetInformationFile, 1);
    EXPECT_EQ(Mark(withDelete, true), STATUS_ACCESS_DENIED);
    platform::FailAt(Call::SetInformationFile, 1, 1, static_cast<std::uint32_t>(STATUS_INVALID_PARAMETER));
    EXPECT_EQ(Mark(withDelete, true), STATUS_INVALID_PARAMETER);
    CloseHandle(withDelete);
    CloseHandle(withoutDelete);
    EXPECT_EQ(ReadFile(path), "x") << "no mark was set";
}

// While marked, a file cannot be opened, moved or deleted by name; it goes when the last handle
// closes, whichever handle set the mark.
TEST_F(DeletePending, AMarkedFileGoesWithItsLastHandle)
{
    const std::string path = PathOf("temporary.bmp");
    HANDLE marker = OpenForDeletion(path, CREATE_NEW);
    ASSERT_NE(marker, INVALID_HANDLE_VALUE);
    HANDLE reader = CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    ASSERT_EQ(Mark(marker, true), STATUS_SUCCESS);

    WriteFile(PathOf("target.bmp"), "target");
    const struct {
        const char* what;
        std::function<bool()> call;
    } refused[] = {
        {"an open", [&] { return CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr) != INVALID_HANDLE_VALUE; }},
        {"CREATE_ALWAYS", [&] { return CreateFileA(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS, 0, nullptr) != INVALID_HANDLE_VALUE; }},
        {"the attributes", [&] { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }},
        {"a move", [&] { return MoveFileExA(path.c_str(), PathOf("moved.bmp").c_str(), 0) == TRUE; }},
        {"a replacement", [&] { return MoveFileExA(path.c_str(), PathOf("target.bmp").c_str(), MOVEFILE_REPLACE_EXISTING) == TRUE; }},
        {"ReplaceFile", [&] { return ReplaceFileA(PathOf("target.bmp").c_str(), path.c_str(), nullptr, 0, nullptr, nullptr) == TRUE; }},
        {"a deletion", [&] { return DeleteFileA(path.c_str()) == TRUE; }},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    EXPECT_EQ(ReadFile(PathOf("target.bmp")), "target");

    CloseHandle(marker);
    EXPECT_TRUE(fs::exists(path)) << "another handle is still open";
    CloseHandle(reader);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(Names(), std::vector<std::string>{"target.bmp"});
}

// A mark can be taken back: the last word decides what the last close does.
TEST_F(DeletePending, TheLastMarkDecides)
{
    const struct {
        std::vector<bool> marks;
        bool deleted;
    } cases[] = {
        {{}, false},
        {{true}, true},
        {{true, false}, false},
        {{true, false, true}, true},
        {{false}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.marks.size() << " marks");
        const std::string path = PathOf("temporary.bmp");
        HANDLE file = OpenForDeletion(path, CREATE_ALWAYS);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        for (bool mark : c.marks) ASSERT_EQ(Mark(file, mark), STATUS_SUCCESS);
        CloseHandle(file);
        EXPECT_EQ(fs::exists(path), !c.deleted);
        // An unmarked file moves as any other.
        if (!c.deleted) {
            EXPECT_EQ(MoveFileExA(path.c_str(), PathOf("kept.bmp").c_str(), MOVEFILE_REPLACE_EXISTING), TRUE);
        }
    }
}

// The platform deletes the marked files of a killed process, and only those.
TEST_F(DeletePending, AKilledProcesssMarkedFilesGo)
{
    const std::string marked = PathOf("marked.partial"), alsoMarked = PathOf("also-marked.partial");
    const std::string unmarked = PathOf("unmarked.partial"), takenBack = PathOf("taken-back.partial");
    ChildProcess host([&] {
        HANDLE files[] = {OpenForDeletion(marked, CREATE_NEW), OpenForDeletion(alsoMarked, CREATE_NEW),
                          OpenForDeletion(unmarked, CREATE_NEW), OpenForDeletion(takenBack, CREATE_NEW)};
        for (HANDLE file : files)
            if (file == INVALID_HANDLE_VALUE) return false;
        DWORD written = 0;
        return ::WriteFile(files[0], "frame", 5, &written, nullptr) == TRUE && Mark(files[0], true) == STATUS_SUCCESS &&
               Mark(files[1], true) == STATUS_SUCCESS && Mark(files[3], true) == STATUS_SUCCESS &&
               Mark(files[3], false) == STATUS_SUCCESS;
    });
    ASSERT_TRUE(host.Ready());
    EXPECT_EQ(ReadFile(marked), "frame") << "there while its process lives";
    host.Kill();
    EXPECT_TRUE(WIFSIGNALED(host.Wait()));
    EXPECT_TRUE(Eventually([&] { return !fs::exists(marked) && !fs::exists(alsoMarked); }));
    EXPECT_EQ(Names(), (std::vector<std::string>{"taken-back.partial", "unmarked.partial"}));
}

// A marked file whose name another file has taken since is not the marked file: the dead process's
// watcher leaves that name alone.
TEST_F(DeletePending, AKilledProcessLeavesANameThatIsAnotherFileNow)
{
    const std::string path = PathOf("frame.partial"), witness = PathOf("witness.partial");
    ChildProcess host([&] {
        HANDLE file = OpenForDeletion(path, CREATE_NEW), other = OpenForDeletion(witness, CREATE_NEW);
        // Marked in this order, they are handled in this order: once the witness has gone, the
        // watcher has decided on the first.
        return file != INVALID_HANDLE_VALUE && other != INVALID_HANDLE_VALUE && Mark(file, true) == STATUS_SUCCESS &&
               Mark(other, true) == STATUS_SUCCESS;
    });
    ASSERT_TRUE(host.Ready());
    // Another program puts a file of its own under the name, behind the platform's back.
    WriteFile(PathOf("other"), "another file");
    ASSERT_EQ(rename(PathOf("other").c_str(), path.c_str()), 0);
    host.Kill();
    EXPECT_TRUE(Eventually([&] { return !fs::exists(witness); }));
    EXPECT_EQ(ReadFile(path), "another file");
}

// A handle opened through a symbolic link is a handle on the file it names: the mark deletes that
// file, at the last close and at the process's death alike, and the link stays.
TEST_F(DeletePending, AMarkThroughALinkDeletesTheFileItNames)
{
    const struct {
        const char* what;
        bool killed;
    } cases[] = {{"closed", false}, {"killed", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directory(PathOf("real"));
        fs::create_symlink("real/frame.partial", PathOf("link.partial"));
        const std::string link = PathOf("link.partial");
        ChildProcess host([&] {
            // CREATE_ALWAYS follows the link to the file it names (CREATE_NEW would refuse the name).
            HANDLE file = OpenForDeletion(link, CREATE_ALWAYS);
            if (file == INVALID_HANDLE_VALUE || Mark(file, true) != STATUS_SUCCESS) return false;
            return c.killed || CloseHandle(file) == TRUE;
        });
        ASSERT_TRUE(host.Ready());
        if (c.killed) host.Kill();
        EXPECT_TRUE(Eventually([&] { return !fs::exists(PathOf("real/frame.partial")); }));
        EXPECT_TRUE(fs::is_symlink(link));
        host.Release();
        fs::remove_all(PathOf("real"));
        fs::remove(link);
    }
}

// ---- KillAt -----------------------------------------------------------------------------------------

// The child dies at the chosen call, before that call does anything: every earlier call has had
// its effect and that one none.
TEST_F(DeletePending, KillAtKillsAtTheChosenCall)
{
    const std::string a = PathOf("a"), b = PathOf("b");
    const struct {
        const char* what;
        Call call;
        std::function<bool()> twice;  // makes two calls of `call`, each of which leaves a trace
        std::vector<std::string> left;
    } cases[] = {
        {"CreateFile", Call::CreateFile,
         [&] {
             CloseHandle(CreateFileA(a.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
             CloseHandle(CreateFileA(b.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
             return true;
         },
         {"a"}},
        {"WriteFile", Call::WriteFile,
         [&] {
             HANDLE file = CreateFileA(a.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
             DWORD written = 0;
             ::WriteFile(file, "1", 1, &written, nullptr);
             CloseHandle(CreateFileA(b.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
             ::WriteFile(file, "2", 1, &written, nullptr);
             return true;
         },
         {"a", "b"}},
        {"MoveFileEx", Call::MoveFile,
         [&] {
             WriteFile(a, "");
             MoveFileExA(a.c_str(), b.c_str(), 0);
             MoveFileExA(b.c_str(), a.c_str(), 0);
             return true;
         },
         {"b"}},
        {"DeleteFile", Call::DeleteFile,
         [&] {
             WriteFile(a, "");
             WriteFile(b, "");
             DeleteFileA(a.c_str());
             DeleteFileA(b.c_str());
             return true;
         },
         {"b"}},
        {"ReplaceFile", Call::ReplaceFile,
         [&] {
             WriteFile(a, "");
             WriteFile(b, "");
             ReplaceFileA(a.c_str(), b.c_str(), nullptr, 0, nullptr, nullptr);
             WriteFile(b, "");
             ReplaceFileA(a.c_str(), b.c_str(), nullptr, 0, nullptr, nullptr);
             return true;
         },
         {"a", "b"}},
        {"NtSetInformationFile", Call::SetInformationFile,
         [&] {
             HANDLE first = OpenForDeletion(a, CREATE_NEW), second = OpenForDeletion(b, CREATE_NEW);
             Mark(first, true);
             Mark(second, true);
             return true;
         },
         {"b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ChildProcess child([&] {
            platform::KillAt(c.call, 2);
            return c.twice();
        });
        EXPECT_FALSE(child.Ready()) << "it never got to say so";
        const int status = child.Wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        // A file marked before the kill goes with the killed process, in the watcher's time.
        if (c.call == Call::SetInformationFile) {
            EXPECT_TRUE(Eventually([&] { return !fs::exists(a); }));
        }
        EXPECT_EQ(Names(), c.left);
        // The step that was killed had not begun: in the WriteFile case the first byte alone is there.
        if (c.call == Call::WriteFile) {
            EXPECT_EQ(ReadFile(a), "1");
        }
        fs::remove(a);
        fs::remove(b);
    }
}

}  // namespace
