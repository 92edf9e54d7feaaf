// What a directory lets happen to the names in it, as the platform's access rules decide for every
// user: one without write permission takes no new name and lets none go, an append-only one lets
// none go (renames and deletion included); and CREATE_NEW never follows a link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/testing.h"
#include "support/temporary_directory.h"

namespace {

namespace fs = std::filesystem;

// Each test starts from a reset platform and a directory holding file.bin with "kept", changes the
// directory's rights, and asks the platform what it allows; TearDown restores the rights the tests
// took away and checks that no handle was left open.
class DirectoryRights : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::ResetPlatform();
        testsupport::WriteFile(path_, "kept");
    }
    void TearDown() override
    {
        chmod(directory_.Path().c_str(), 0755);
        if (appendOnly_) std::system(("chattr -a '" + directory_.Path().string() + "'").c_str());
        EXPECT_EQ(platform::OpenFileHandles(), 0u);
    }

    // What each request gets here, as the platform's last-error codes (0: allowed).
    struct Answers {
        DWORD create, openWithDelete, rewrite, rename, replace, remove;
    };
    // Requests run in a fixed order on file.bin. A successful rename is undone, so the later
    // requests find the name again. Deletion comes last, because its success would remove the file
    // the others use.
    Answers Ask()
    {
        Answers answers{};
        // A handle that opens is closed at once, so Ask leaves nothing for TearDown's count of
        // open handles.
        const auto opened = [](HANDLE handle) {
            if (handle == INVALID_HANDLE_VALUE) return GetLastError();
            CloseHandle(handle);
            return DWORD{0};
        };
        const std::string other = directory_.PathOf("other.bin");
        answers.create = opened(CreateFileA(directory_.PathOf("new.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
        answers.openWithDelete = opened(CreateFileA(path_.c_str(), DELETE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        answers.rewrite = opened(CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        answers.rename = MoveFileExA(path_.c_str(), other.c_str(), 0) != 0 ? 0 : GetLastError();
        if (answers.rename == 0) MoveFileExA(other.c_str(), path_.c_str(), 0);
        // The file is replaced by itself, so only the directory's rules can decide the answer.
        answers.replace = ReplaceFileA(path_.c_str(), path_.c_str(), nullptr, 0, nullptr, nullptr) != 0 ? 0 : GetLastError();
        answers.remove = DeleteFileA(path_.c_str()) != 0 ? 0 : GetLastError();
        return answers;
    }

    testsupport::TemporaryDirectory directory_;
    // Declared after directory_, so it is initialised after it, from a directory that already
    // exists.
    const std::string path_ = directory_.PathOf("file.bin");
    // Set only once chattr +a has succeeded, so TearDown runs chattr -a only when there is a flag
    // to clear.
    bool appendOnly_ = false;
};

TEST_F(DirectoryRights, ADirectoryWithoutWritePermissionTakesAndReleasesNoName)
{
    // 0555 gives read and search but no write to owner, group and others.
    ASSERT_EQ(chmod(directory_.Path().c_str(), 0555), 0);
    const Answers answers = Ask();
    EXPECT_EQ(answers.create, ERROR_ACCESS_DENIED);
    EXPECT_EQ(answers.openWithDelete, ERROR_ACCESS_DENIED);
    EXPECT_EQ(answers.rewrite, 0u) << "its files may still be rewritten";
    EXPECT_EQ(answers.rename, ERROR_ACCESS_DENIED);
    EXPECT_EQ(answers.replace, ERROR_UNABLE_TO_REMOVE_REPLACED);
    EXPECT_EQ(answers.remove, ERROR_ACCESS_DENIED);
    EXPECT_TRUE(fs::exists(path_));
    EXPECT_FALSE(fs::exists(directory_.PathOf("new.bin")));
}

TEST_F(DirectoryRights, AnAppendOnlyDirectoryTakesNamesButReleasesNone)
{
    // chattr fails where the file system or the user's privileges do not allow the flag; the test
    // is then skipped rather than failed.
    if (std::system(("chattr +a '" + directory_.Path().string() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "this system cannot make an append-only directory here";
    appendOnly_ = true;
    const Answers answers = Ask();
    EXPECT_EQ(answers.create, 0u);
    EXPECT_EQ(answers.openWithDelete, ERROR_ACCESS_DENIED);
    EXPECT_EQ(answers.rewrite, 0u);
    EXPECT_EQ(answers.rename, ERROR_ACCESS_DENIED);
    EXPECT_EQ(answers.replace, ERROR_UNABLE_TO_REMOVE_REPLACED);
    EXPECT_EQ(answers.remove, ERROR_ACCESS_DENIED);
    EXPECT_TRUE(fs::exists(path_));
}

TEST_F(DirectoryRights, CreateNewNeverFollowsALink)
{
    // The names are a dangling link, a link to a file, a link to a directory and a plain file.
    // CREATE_NEW must refuse each with ERROR_FILE_EXISTS, and the check on missing.bin shows the
    // dangling link's target was not created.
    fs::create_symlink("missing.bin", directory_.PathOf("dangling"));
    fs::create_symlink("file.bin", directory_.PathOf("to-file"));
    fs::create_directory(directory_.PathOf("directory"));
    fs::create_symlink("directory", directory_.PathOf("to-directory"));
    for (const char* name : {"dangling", "to-file", "to-directory", "file.bin"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(CreateFileA(directory_.PathOf(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    }
    EXPECT_FALSE(fs::exists(directory_.PathOf("missing.bin")));
    EXPECT_EQ(testsupport::ReadFile(path_), "kept");
}

}  // namespace
