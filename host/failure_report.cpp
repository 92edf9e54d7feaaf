// The cause of a failed Draw or save in words, the failures tallied by cause, and counted nouns.
#include "host/failure_report.h"

#include <algorithm>
#include <cctype>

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

bool WriterTakes(const imagesave::FileFormat& row, D3DFORMAT frameFormat)
{
    // The effect passes no palette, and neither does the host's save.
    return row.candidates != nullptr &&
           imagesave::ChooseOutputFormat(row.candidates, false, pixelconv::LookupPixelFormat(frameFormat)) != 0;
}

// The table's rows with a writer of their own (Dib writes Bmp's file, and is passed over).
std::vector<const imagesave::FileFormat*> DistinctWriters()
{
    UINT count = 0;
    const imagesave::FileFormat* rows = imagesave::FileFormatRows(&count);
    std::vector<const imagesave::FileFormat*> distinct;
    for (UINT i = 0; i < count; ++i)
        if (std::none_of(rows, rows + i, [&](const auto& row) { return row.writer == rows[i].writer; }))
            distinct.push_back(&rows[i]);
    return distinct;
}

// "a", "a or b", "a, b or c".
std::string Listed(const std::vector<std::string>& words)
{
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    return text;
}

// "no BMP format can hold a D3DFMT_V8U8 frame ..." when the file format cannot take the frame's,
// with what saves it instead: for the effect the extensions of the names whose writers can, for the
// host the --file-format words; empty otherwise.
std::string ExplainRefusedFormat(D3DFORMAT frameFormat, DWORD fileFormat, Saver saver)
{
    const imagesave::FileFormat* named = imagesave::FindFileFormat(fileFormat);
    if (named == nullptr || WriterTakes(*named, frameFormat)) return {};
    const std::string frame = FindFormatStorage(frameFormat)->name;
    const std::string title = named->title;
    const bool bmp = named->writer == imagesave::FindFileFormat(0)->writer;
    std::string text = bmp ? "no BMP format can hold a " + frame + " frame"
                           : "the " + title + " writer cannot take a " + frame + " frame: no format it writes can hold it";
    if (saver == Saver::Effect) text += ", and the effect captures " + title + " for this file's name";
    std::vector<std::string> others;
    for (const imagesave::FileFormat* other : DistinctWriters()) {
        if (other->writer == named->writer || !WriterTakes(*other, frameFormat)) continue;
        if (saver == Saver::Effect)
            others.push_back(std::string(".") + other->extensions[0]);
        else if (other->code != 0)  // --file-format bmp is the effect's own capture
            others.push_back(LowerCase(other->name));
    }
    if (others.empty())
        return text + "; no " + (saver == Saver::Effect ? "file format" : "--file-format") + " takes " +
               std::string(OptionName(frameFormat));
    return text + "; " + (saver == Saver::Effect ? "a name ending " : "--file-format ") + Listed(others) + " saves it";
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

std::string LowerCase(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string ExplainFailure(HRESULT result, const FailedCalls& calls, D3DFORMAT frameFormat, DWORD fileFormat, Saver saver)
{
    if (const std::optional<platform::FailedCall> cause = CauseOf(result, calls)) return DescribeFailedCall(*cause);
    // The save front end refuses a frame that no format of the writer can hold before any file call.
    if (result == D3DERR_INVALIDCALL) return ExplainRefusedFormat(frameFormat, fileFormat, saver);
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
