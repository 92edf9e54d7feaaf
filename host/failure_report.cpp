// The cause of a failed Draw or save in words, the failures tallied by cause, and counted nouns.
#include "host/failure_report.h"

#include <algorithm>

#include "host/result_names.h"
#include "imagesave/file_formats.h"
#include "imagesave/format_selection.h"
#include "pixelconv/catalogue/pixel_format.h"
#include "platform/d3d_formats.h"

namespace host {
namespace {

bool IsRemoval(const platform::FailedCall& call) { return call.call.starts_with("DeleteFile"); }

bool SameCall(const platform::FailedCall& a, const platform::FailedCall& b)
{
    return a.call == b.call && a.error == b.error;
}

// The frame format's name without its D3DFMT_ prefix, as --format takes it.
std::string_view OptionName(D3DFORMAT format)
{
    std::string_view name = FindFormatStorage(format)->name;
    if (name.starts_with("D3DFMT_")) name.remove_prefix(7);
    return name;
}

bool WriterTakes(DWORD fileFormat, D3DFORMAT frameFormat)
{
    const imagesave::FileFormat* row = imagesave::FindFileFormat(fileFormat);
    // The effect passes no palette, and neither does the host's save.
    return row != nullptr && row->candidates != nullptr &&
           imagesave::ChooseOutputFormat(row->candidates, false, pixelconv::LookupPixelFormat(frameFormat)) != 0;
}

// "no BMP format can hold a D3DFMT_V8U8 frame ..." when the file format cannot take the frame's,
// with the --file-format words whose writers can; empty otherwise.
std::string ExplainRefusedFormat(D3DFORMAT frameFormat, DWORD fileFormat)
{
    const FileFormatName* named = FindFileFormatName(fileFormat);
    if (named == nullptr || WriterTakes(fileFormat, frameFormat)) return {};
    const std::string frame = FindFormatStorage(frameFormat)->name;
    std::string text = fileFormat == 0 ? "no BMP format can hold a " + frame + " frame, and the effect captures BMP"
                                       : std::string("the ") + named->writer + " writer cannot take a " + frame +
                                             " frame: no format it writes can hold it";
    std::vector<std::string> others;
    for (const FileFormatName& other : FileFormatNames())
        if (other.code != fileFormat && other.code != 0 && WriterTakes(other.code, frameFormat))
            others.push_back(other.option);
    if (others.empty()) return text + "; no --file-format takes " + std::string(OptionName(frameFormat));
    text += "; --file-format ";
    for (std::size_t i = 0; i < others.size(); ++i)
        text += (i == 0 ? "" : i + 1 == others.size() ? " or " : ", ") + others[i];
    return text + " saves it";
}

}  // namespace

std::string Counted(unsigned long long count, std::string_view singular, std::string_view plural)
{
    std::string text = std::to_string(count) + " ";
    if (count == 1) return text += singular;
    if (!plural.empty()) return text += plural;
    return (text += singular) += "s";
}

FailedCalls TakeFailedCalls()
{
    return {platform::FirstFailedCall(), platform::LastFailedCall()};
}

std::optional<platform::FailedCall> CauseOf(HRESULT result, const FailedCalls& calls)
{
    std::vector<platform::FailedCall> candidates;
    if (calls.first) candidates.push_back(*calls.first);
    if (calls.last && (candidates.empty() || !SameCall(candidates[0], *calls.last)))
        candidates.push_back(*calls.last);
    if (candidates.empty()) return std::nullopt;
    const DWORD carried = Win32ErrorOf(result);
    const auto keep = [&](auto predicate) {
        std::vector<platform::FailedCall> kept;
        std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(kept), predicate);
        if (!kept.empty()) candidates = kept;
    };
    if (carried != 0) keep([&](const platform::FailedCall& call) { return call.error == carried; });
    keep([](const platform::FailedCall& call) { return !IsRemoval(call); });
    return candidates.back();
}

std::string ExplainFailure(HRESULT result, const FailedCalls& calls, D3DFORMAT frameFormat, DWORD fileFormat)
{
    if (const std::optional<platform::FailedCall> cause = CauseOf(result, calls)) return DescribeFailedCall(*cause);
    // The save front end refuses a frame that no format of the writer can hold before any file call.
    if (result == D3DERR_INVALIDCALL) return ExplainRefusedFormat(frameFormat, fileFormat);
    return {};
}

FailureTally::FailureTally(std::string singular, std::string plural)
    : singular_(std::move(singular)), plural_(std::move(plural))
{
}

bool FailureTally::Count(bool failed, const std::string& reason)
{
    ++attempts_;
    if (!failed) return false;
    ++failures_;
    const auto known = std::find_if(reasons_.begin(), reasons_.end(), [&](const auto& r) { return r.first == reason; });
    if (known != reasons_.end()) {
        ++known->second;
        return false;
    }
    reasons_.emplace_back(reason, 1);
    return true;
}

std::vector<std::string> FailureTally::Summary() const
{
    if (failures_ == 0) return {};
    std::string head = std::to_string(failures_) + " of " + Counted(attempts_, singular_, plural_) + " failed:";
    if (reasons_.size() == 1) return {head + " " + reasons_[0].first};
    std::vector<std::pair<std::string, unsigned long long>> sorted = reasons_;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<std::string> lines{head};
    for (const auto& [reason, count] : sorted) lines.push_back("  " + std::to_string(count) + " × " + reason);
    return lines;
}

}  // namespace host
