// What the host says when a capture fails, from a real Draw of the built module: the failed file call
// it blames, worded as the step that failed, or the frame format that no BMP format can hold.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "capture_fixture.h"
#include "host/failure_report.h"
#include "imagesave/file_formats.h"

namespace {

// What a case needs of the platform beyond what every build has.
enum class Needs { Nothing, LoopCode };

class FailureCause;

struct Case {
    const char* name;
    D3DFORMAT format;
    const char* target;     // in the test's directory
    bool previousCapture;   // a capture made first, for the failing one to replace
    Needs needs;
    std::function<void(FailureCause&)> arrange;
    const char* expected;   // the whole explanation, as a regular expression
};

class FailureCause : public effect_test::Capture, public ::testing::WithParamInterface<Case> {
public:
    std::string Target() const { return directory_.PathOf(GetParam().target); }

    // Another program's handle on the capture, shared for reading only, as a viewer keeps it.
    void HoldTarget()
    {
        held_ = CreateFileA(Target().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held_, INVALID_HANDLE_VALUE);
    }

    // Every way the new file may be put in the old one's place is refused with `code`.
    static void RefuseReplacement(std::uint32_t code)
    {
        platform::FailAt(platform::Call::MoveFile, 1, 1, code);
        platform::FailAt(platform::Call::ReplaceFile, 1, 1, code);
    }

protected:
    void TearDown() override
    {
        if (held_ != INVALID_HANDLE_VALUE) CloseHandle(held_);
        Capture::TearDown();
    }

    HANDLE held_ = INVALID_HANDLE_VALUE;
};

// Whether the platform answers a loop of symbolic links with a code of its own, rather than as a
// missing directory.
bool PlatformTellsLoops(const std::string& loop)
{
    platform::ForgetFailedCall();
    const HANDLE opened = CreateFileA(loop.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (opened != INVALID_HANDLE_VALUE) CloseHandle(opened);
    const std::optional<platform::FailedCall> failed = platform::LastFailedCall();
    return failed && failed->error == 1921;
}

TEST_P(FailureCause, TheHostNamesWhatMadeTheCaptureFail)
{
    const Case& c = GetParam();
    ASSERT_EQ(host_.CreateFrame(16, 8, c.format), S_OK);
    ASSERT_EQ(host_.RenderFrame(0), S_OK);
    StartCapturing(Target());
    if (c.previousCapture) {
        ASSERT_EQ(host_.Draw(host_.Frame(), 0), S_FALSE);
        ASSERT_EQ(host_.RenderFrame(1), S_OK);
    }
    if (c.arrange) c.arrange(*this);
    if (c.needs == Needs::LoopCode && !PlatformTellsLoops(Target()))
        GTEST_SKIP() << "the platform answers a loop of symbolic links as a missing directory";

    platform::ForgetFailedCall();
    const HRESULT drawn = host_.Draw(host_.Frame(), 1);
    ASSERT_TRUE(FAILED(drawn));
    EXPECT_THAT(host::ExplainFailure(drawn, host::TakeFailedCalls(), c.format,
                                     imagesave::FileFormatOfName(Target().c_str()), host::Saver::Effect), ::testing::MatchesRegex(c.expected));
}

constexpr char kReplacementRefused[] =
    "the new file could not replace the previous one: (MoveFileExA|ReplaceFileA) failed: ERROR_ACCESS_DENIED \\(5\\), "
    "the directory or the file refuses to be replaced: a protected directory or a mount point";

const Case kCases[] = {
    {"MissingDirectory", D3DFMT_X8R8G8B8, "missing/capture.bmp", false, Needs::Nothing, nullptr,
     "CreateFileA failed: ERROR_PATH_NOT_FOUND \\(3\\), the path's directory does not exist"},
    {"LoopOfSymbolicLinks", D3DFMT_X8R8G8B8, "loop", false, Needs::Nothing,
     [](FailureCause&) { platform::FailAt(platform::Call::CreateFile, 1, 1, 1921); },
     "CreateFileA failed: ERROR_CANT_RESOLVE_FILENAME \\(1921\\), the path's symbolic links lead round in a loop .*"},
    {"RealLoopOfSymbolicLinks", D3DFMT_X8R8G8B8, "loop", false, Needs::LoopCode,
     [](FailureCause& test) { ASSERT_EQ(symlink("loop", test.Target().c_str()), 0); },
     "CreateFileA failed: ERROR_CANT_RESOLVE_FILENAME \\(1921\\), .*"},
    {"ReplacementRefused", D3DFMT_X8R8G8B8, "capture.bmp", true, Needs::Nothing,
     [](FailureCause&) { FailureCause::RefuseReplacement(ERROR_ACCESS_DENIED); }, kReplacementRefused},
    // A protected directory refuses the removal of the unfinished file as well; that removal fails
    // last, and is not what made the frame fail.
    {"ReplacementAndRemovalRefused", D3DFMT_X8R8G8B8, "capture.bmp", true, Needs::Nothing,
     [](FailureCause&) {
         FailureCause::RefuseReplacement(ERROR_ACCESS_DENIED);
         platform::FailAt(platform::Call::DeleteFile, 1);
     },
     kReplacementRefused},
    // The open that met the viewer's handle failed first; the replacement it then refused is the cause.
    {"FileHeldByAnotherProgram", D3DFMT_X8R8G8B8, "capture.bmp", true, Needs::Nothing,
     [](FailureCause& test) { test.HoldTarget(); },
     "the new file could not replace the previous one: (MoveFileExA failed: ERROR_SHARING_VIOLATION \\(32\\)|"
     "ReplaceFileA failed: ERROR_UNABLE_TO_REMOVE_REPLACED \\(1175\\)), the file is open in another program.*"},
    {"FullDiskUnderAHeldFile", D3DFMT_X8R8G8B8, "capture.bmp", true, Needs::Nothing,
     [](FailureCause& test) {
         test.HoldTarget();
         platform::FailAt(platform::Call::WriteFile, 1);
     },
     "WriteFile failed: ERROR_DISK_FULL \\(112\\), the disk is full"},
    {"SignedFrame", D3DFMT_V8U8, "capture.bmp", false, Needs::Nothing, nullptr,
     "no BMP format can hold a D3DFMT_V8U8 frame, and the effect captures BMP for this file's name; a name ending \\.dds saves it"},
    {"DepthFrame", D3DFMT_D32F_LOCKABLE, "capture.bmp", false, Needs::Nothing, nullptr,
     "no BMP format can hold a D3DFMT_D32F_LOCKABLE frame, and the effect captures BMP for this file's name; a name ending \\.dds saves it"},
};

// The case's name stands for it in the test's name.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

INSTANTIATE_TEST_SUITE_P(Captures, FailureCause, ::testing::ValuesIn(kCases));

}  // namespace
