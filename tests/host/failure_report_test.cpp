// The host's words for results, failed file calls and their tally: which failed call a frame's
// failure is blamed on, how each step's failure reads, and the summary of failures by reason.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/failure_report.h"
#include "host/result_names.h"

namespace {

using platform::FailedCall;

TEST(ResultNames, Win32ResultsAreNamedByTheirError)
{
    struct Case {
        std::uint32_t code;
        const char* name;
    } cases[] = {
        {0x80070005, "E_ACCESSDENIED"},
        {0x80070020, "HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION)"},
        {0x80070497, "HRESULT_FROM_WIN32(ERROR_UNABLE_TO_REMOVE_REPLACED)"},
        {0x80070498, "HRESULT_FROM_WIN32(ERROR_UNABLE_TO_MOVE_REPLACEMENT)"},
        {0x80070781, "HRESULT_FROM_WIN32(ERROR_CANT_RESOLVE_FILENAME)"},
        {0x80071234, "0x80071234"},
        {0x88760B59, "IMGERR_INVALIDDATA"},
        // The same low word in another facility is no platform error.
        {0x80040497, "0x80040497"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = static_cast<HRESULT>(c.code);
        EXPECT_EQ(host::ResultName(result), c.name);
        EXPECT_EQ(host::Win32ErrorOf(result), (c.code >> 16) == 0x8007 ? (c.code & 0xFFFF) : 0u);
    }
    EXPECT_EQ(host::DescribeResult(static_cast<HRESULT>(0x80070497)),
              "HRESULT_FROM_WIN32(ERROR_UNABLE_TO_REMOVE_REPLACED) (0x80070497)");
}

// Each step of a capture's file reads as what it is: an open or a write as the call, a replacement
// as the new file failing to take the previous one's place, a removal as the cleaning up after a
// failure, each with what the code means at that step.
TEST(ResultNames, AFailedCallReadsAsTheStepItFailed)
{
    struct Case {
        FailedCall call;
        const char* text;
    } cases[] = {
        {{"CreateFileA", ERROR_PATH_NOT_FOUND},
         "CreateFileA failed: ERROR_PATH_NOT_FOUND (3), the path's directory does not exist"},
        {{"CreateFileW", 1921},
         "CreateFileW failed: ERROR_CANT_RESOLVE_FILENAME (1921), the path's symbolic links lead round in a loop "
         "(or too many follow one another)"},
        {{"CreateFileA", ERROR_ACCESS_DENIED},
         "CreateFileA failed: ERROR_ACCESS_DENIED (5), not allowed: a read-only file, a directory, or no "
         "permission to write there"},
        {{"MoveFileExA", ERROR_ACCESS_DENIED},
         "the new file could not replace the previous one: MoveFileExA failed: ERROR_ACCESS_DENIED (5), the "
         "directory or the file refuses to be replaced: a protected directory or a mount point"},
        {{"MoveFileExW", ERROR_SHARING_VIOLATION},
         "the new file could not replace the previous one: MoveFileExW failed: ERROR_SHARING_VIOLATION (32), the "
         "file is open in another program that does not share its deletion"},
        {{"ReplaceFileA", ERROR_UNABLE_TO_REMOVE_REPLACED},
         "the new file could not replace the previous one: ReplaceFileA failed: ERROR_UNABLE_TO_REMOVE_REPLACED "
         "(1175), the file is open in another program, or protected"},
        {{"ReplaceFileW", ERROR_UNABLE_TO_MOVE_REPLACEMENT},
         "the new file could not replace the previous one: ReplaceFileW failed: ERROR_UNABLE_TO_MOVE_REPLACEMENT "
         "(1176), the new file could not take the name; both files keep theirs"},
        {{"DeleteFileA", ERROR_ACCESS_DENIED},
         "its unfinished file could not be removed either: DeleteFileA failed: ERROR_ACCESS_DENIED (5), the "
         "directory refuses removals: a protected directory"},
        {{"WriteFile", ERROR_DISK_FULL}, "WriteFile failed: ERROR_DISK_FULL (112), the disk is full"},
        {{"WriteFile", 4321}, "WriteFile failed with error 4321"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call.call + " " + std::to_string(c.call.error));
        EXPECT_EQ(host::DescribeFailedCall(c.call), c.text);
    }
}

// A frame's failure is blamed on the call whose code its result carries, never on the removal of
// the unfinished file while another call failed, and otherwise on the later failure: an open that
// met another program's handle is passed over when the write or the replacement failed after it.
TEST(FailureReport, TheCauseIsTheCallThatDoomedTheFrame)
{
    const FailedCall probeHeld{"CreateFileA", ERROR_SHARING_VIOLATION};
    const FailedCall replaceDenied{"MoveFileExA", ERROR_ACCESS_DENIED};
    const FailedCall replaceHeld{"MoveFileExA", ERROR_SHARING_VIOLATION};
    const FailedCall replaceFileHeld{"ReplaceFileA", ERROR_UNABLE_TO_REMOVE_REPLACED};
    const FailedCall removeDenied{"DeleteFileA", ERROR_ACCESS_DENIED};
    const FailedCall diskFull{"WriteFile", ERROR_DISK_FULL};
    struct Case {
        const char* what;
        std::uint32_t result;
        std::optional<FailedCall> first, last, cause;
    } cases[] = {
        {"a protected directory", 0x80004005, replaceDenied, removeDenied, replaceDenied},
        {"... with the code carried", 0x80070005, replaceDenied, removeDenied, replaceDenied},
        {"the file held open", 0x80004005, probeHeld, replaceHeld, replaceHeld},
        {"the file held open, the code carried", 0x80070497, probeHeld, replaceFileHeld, replaceFileHeld},
        {"the carried code picks the earlier call", 0x80070020, probeHeld, removeDenied, probeHeld},
        {"a full disk under a held file", 0x80004005, probeHeld, diskFull, diskFull},
        {"one failure", 0x88760B59, probeHeld, probeHeld, probeHeld},
        {"a removal alone", 0x8007000E, removeDenied, removeDenied, removeDenied},
        {"the last call alone", 0x80004005, std::nullopt, removeDenied, removeDenied},
        {"no failed call", 0x8876086C, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<FailedCall> cause = host::CauseOf(static_cast<HRESULT>(c.result), {c.first, c.last});
        ASSERT_EQ(cause.has_value(), c.cause.has_value());
        if (cause) {
            EXPECT_EQ(cause->call, c.cause->call);
            EXPECT_EQ(cause->error, c.cause->error);
        }
    }
}

// Without a failed call, a refused frame format is explained by the writer that cannot take it, with
// those that can: for the effect, which captures in the format its file's name chooses, the names'
// extensions; for the host's own save, the --file-format words.
TEST(FailureReport, ARefusedFrameFormatNamesTheWriterAndThoseThatTakeIt)
{
    using host::Saver;
    struct Case {
        D3DFORMAT frame;
        DWORD fileFormat;
        Saver saver;
        HRESULT result;
        const char* text;
    } cases[] = {
        {D3DFMT_V8U8, 0, Saver::Effect, D3DERR_INVALIDCALL,
         "no BMP format can hold a D3DFMT_V8U8 frame, and the effect captures BMP for this file's name; a name ending "
         ".dds saves it"},
        {D3DFMT_D16_LOCKABLE, 6, Saver::Effect, D3DERR_INVALIDCALL,
         "no BMP format can hold a D3DFMT_D16_LOCKABLE frame, and the effect captures BMP for this file's name; a "
         "name ending .dds saves it"},
        {D3DFMT_A8, 1, Saver::Effect, D3DERR_INVALIDCALL,
         "the JPEG writer cannot take a D3DFMT_A8 frame: no format it writes can hold it, and the effect captures "
         "JPEG for this file's name; a name ending .bmp, .tga, .png, .dds, .hdr or .pfm saves it"},
        {D3DFMT_A8, 1, Saver::Host, D3DERR_INVALIDCALL,
         "the JPEG writer cannot take a D3DFMT_A8 frame: no format it writes can hold it; --file-format tga, png, "
         "dds, hdr or pfm saves it"},
        {D3DFMT_Q8W8V8U8, 2, Saver::Host, D3DERR_INVALIDCALL,
         "the TGA writer cannot take a D3DFMT_Q8W8V8U8 frame: no format it writes can hold it; --file-format dds "
         "saves it"},
        {D3DFMT_X8R8G8B8, 0, Saver::Effect, D3DERR_INVALIDCALL, ""},  // refused for another reason
        {D3DFMT_V8U8, 0, Saver::Effect, E_OUTOFMEMORY, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(host::ExplainFailure(c.result, {}, c.frame, c.fileFormat, c.saver), c.text);
    }
}

TEST(FailureReport, CountsTakeTheirNounInTheSingularForOne)
{
    EXPECT_EQ(host::Counted(0, "frame"), "0 frames");
    EXPECT_EQ(host::Counted(1, "frame"), "1 frame");
    EXPECT_EQ(host::Counted(180, "frame"), "180 frames");
    EXPECT_EQ(host::Counted(1, "save by the host", "saves by the host"), "1 save by the host");
    EXPECT_EQ(host::Counted(2, "save by the host", "saves by the host"), "2 saves by the host");
}

// The summary counts every failure by reason, most frequent first; each reason is new once, when
// the host prints it as it happens.
TEST(FailureReport, TheTallyCountsFailuresByReason)
{
    struct Attempt {
        bool failed;
        const char* reason;
    };
    struct Case {
        const char* what;
        std::vector<Attempt> attempts;
        std::vector<bool> newReasons;
        std::vector<std::string> summary;
    } cases[] = {
        {"none failed", {{false, ""}, {false, ""}}, {false, false}, {}},
        {"one reason", {{true, "held"}, {false, ""}, {true, "held"}}, {true, false, false},
         {"2 of 3 captures failed: held"}},
        {"one capture", {{true, "full"}}, {true}, {"1 of 1 capture failed: full"}},
        {"two reasons, the later more frequent",
         {{true, "full"}, {true, "held"}, {false, ""}, {true, "held"}},
         {true, true, false, false},
         {"3 of 4 captures failed:", "  2 × held", "  1 × full"}},
        {"a tie keeps the order they came in",
         {{true, "full"}, {true, "held"}},
         {true, true},
         {"2 of 2 captures failed:", "  1 × full", "  1 × held"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host::FailureTally tally("capture");
        std::vector<bool> newReasons;
        for (const Attempt& attempt : c.attempts) newReasons.push_back(tally.Count(attempt.failed, attempt.reason));
        EXPECT_EQ(newReasons, c.newReasons);
        EXPECT_EQ(tally.Summary(), c.summary);
    }
}

}  // namespace
