// What the host says about failed Draws and saves: the cause of a frame's failure among the failed
// file calls, the failures tallied by cause for the summary, and counts with their nouns.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/d3d9.h"
#include "platform/testing.h"

namespace host {

// "1 frame", "3 frames"; `plural` where an added "s" will not do.
std::string Counted(unsigned long long count, std::string_view singular, std::string_view plural = {});

// The platform's first and last failed file calls since platform::ForgetFailedCall.
struct FailedCalls {
    std::optional<platform::FailedCall> first, last;
};
FailedCalls TakeFailedCalls();

// The failed call that made the frame fail with `result`: one that failed with the code the result
// carries, if any did; not the removal of an unfinished file when another call failed, since that
// removal follows a failure and causes none; else the later one. Empty when no call failed.
std::optional<platform::FailedCall> CauseOf(HRESULT result, const FailedCalls& calls);

// Who saves the frame: the effect in Draw, in the file format its file's name chose, or the host
// itself in the --file-format one.
enum class Saver { Effect, Host };

// Why `saver`'s save of a frame in `frameFormat` in file format `fileFormat` failed with `result`:
// its cause among the failed calls, or the file format that cannot hold the frame with those that
// can; empty when neither explains it.
std::string ExplainFailure(HRESULT result, const FailedCalls& calls, D3DFORMAT frameFormat, DWORD fileFormat,
                           Saver saver);

// The text in lower case: "jpg" of the table's "Jpg", as --file-format takes it.
std::string LowerCase(std::string text);

// Attempts of one kind (captures, saves) and their failures by reason, for the summary.
class FailureTally {
public:
    FailureTally(std::string singular, std::string plural = {});
    // Counts an attempt, with the reason of a failed one; true for a failure whose reason is new.
    bool Count(bool failed, const std::string& reason = {});
    unsigned long long Failures() const { return failures_; }
    // "3 of 180 captures failed:" and a line "2 × reason" for each reason, most frequent first, or
    // "180 of 180 captures failed: reason" for one reason alone; empty when none failed.
    std::vector<std::string> Summary() const;

private:
    std::string singular_, plural_;
    unsigned long long attempts_ = 0, failures_ = 0;
    std::vector<std::pair<std::string, unsigned long long>> reasons_;  // in the order they came
};

}  // namespace host
