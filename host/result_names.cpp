// The result codes the module and the platform return and the platform's error codes, by name, and
// the words around a failed file call.
#include "host/result_names.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "platform/d3d9.h"

namespace host {
namespace {

struct NamedResult {
    HRESULT code;
    const char* name;
};

constexpr NamedResult kNames[] = {
    {S_OK, "S_OK"},
    {S_FALSE, "S_FALSE"},
    {E_NOTIMPL, "E_NOTIMPL"},
    {E_NOINTERFACE, "E_NOINTERFACE"},
    {E_POINTER, "E_POINTER"},
    {E_FAIL, "E_FAIL"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
    // HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED) is better known by this name.
    {static_cast<HRESULT>(0x80070005), "E_ACCESSDENIED"},
    {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
    {D3DERR_INVALIDCALL, "D3DERR_INVALIDCALL"},
    {D3DERR_DEVICELOST, "D3DERR_DEVICELOST"},
    {D3DERR_NOTAVAILABLE, "D3DERR_NOTAVAILABLE"},
    {D3DERR_OUTOFVIDEOMEMORY, "D3DERR_OUTOFVIDEOMEMORY"},
    {static_cast<HRESULT>(0x88760B59), "IMGERR_INVALIDDATA"},
};

// ERROR_CANT_RESOLVE_FILENAME: the platform's answer to a loop of symbolic links.
constexpr DWORD kCantResolveFilename = 1921;

struct NamedError {
    DWORD code;
    const char* name;
    const char* meaning;
};

constexpr NamedError kErrors[] = {
    {ERROR_FILE_NOT_FOUND, "ERROR_FILE_NOT_FOUND", "no such file"},
    {ERROR_PATH_NOT_FOUND, "ERROR_PATH_NOT_FOUND", "the path's directory does not exist"},
    {ERROR_ACCESS_DENIED, "ERROR_ACCESS_DENIED",
     "not allowed: a read-only file, a directory, or no permission to write there"},
    {ERROR_NOT_SAME_DEVICE, "ERROR_NOT_SAME_DEVICE", "not on the same volume"},
    {ERROR_SHARING_VIOLATION, "ERROR_SHARING_VIOLATION", "another handle holds the file"},
    {ERROR_FILE_EXISTS, "ERROR_FILE_EXISTS", "the file exists"},
    {ERROR_ALREADY_EXISTS, "ERROR_ALREADY_EXISTS", "the file exists"},
    {ERROR_DISK_FULL, "ERROR_DISK_FULL", "the disk is full"},
    {ERROR_WRITE_FAULT, "ERROR_WRITE_FAULT", "the device failed the write"},
    {ERROR_NO_DATA, "ERROR_NO_DATA", "the pipe's reader has gone"},
    {ERROR_PIPE_BUSY, "ERROR_PIPE_BUSY", "the pipe has no reader to connect to"},
    {ERROR_FILENAME_EXCED_RANGE, "ERROR_FILENAME_EXCED_RANGE", "the path or a name in it is too long"},
    {ERROR_NOT_ENOUGH_MEMORY, "ERROR_NOT_ENOUGH_MEMORY", "out of memory"},
    {ERROR_UNABLE_TO_REMOVE_REPLACED, "ERROR_UNABLE_TO_REMOVE_REPLACED",
     "the file is open in another program, or protected"},
    {ERROR_UNABLE_TO_MOVE_REPLACEMENT, "ERROR_UNABLE_TO_MOVE_REPLACEMENT",
     "the new file could not take the name; both files keep theirs"},
    {kCantResolveFilename, "ERROR_CANT_RESOLVE_FILENAME",
     "the path's symbolic links lead round in a loop (or too many follow one another)"},
};

// The steps of a capture's file whose failure reads differently from an open's or a write's: the
// new file taking the previous one's place, and the removal of an unfinished file after a failure.
enum class Step { Other, Replacement, Removal };

Step StepOf(std::string_view call)
{
    if (call.starts_with("MoveFileEx") || call.starts_with("ReplaceFile")) return Step::Replacement;
    if (call.starts_with("DeleteFile")) return Step::Removal;
    return Step::Other;
}

// What a code means at a step where the general meaning would mislead: a replacement is refused
// after the target passed every check at open, so a refusal there is the directory's or another
// program's.
const char* MeaningAt(Step step, DWORD code)
{
    if (step == Step::Replacement && code == ERROR_ACCESS_DENIED)
        return "the directory or the file refuses to be replaced: a protected directory or a mount point";
    if (step == Step::Replacement && code == ERROR_SHARING_VIOLATION)
        return "the file is open in another program that does not share its deletion";
    if (step == Step::Removal && code == ERROR_ACCESS_DENIED)
        return "the directory refuses removals: a protected directory";
    return nullptr;
}

const NamedError* FindError(DWORD code)
{
    const auto found = std::find_if(std::begin(kErrors), std::end(kErrors),
                                    [&](const NamedError& error) { return error.code == code; });
    return found != std::end(kErrors) ? found : nullptr;
}

std::string Hexadecimal(HRESULT result)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
    return text;
}

std::string NameOf(HRESULT result)
{
    for (const NamedResult& named : kNames)
        if (named.code == result) return named.name;
    if (const NamedError* error = FindError(Win32ErrorOf(result)))
        return std::string("HRESULT_FROM_WIN32(") + error->name + ")";
    return {};
}

}  // namespace

DWORD Win32ErrorOf(HRESULT result)
{
    const auto bits = static_cast<std::uint32_t>(result);
    return (bits & 0xFFFF0000u) == 0x80070000u ? bits & 0xFFFFu : 0;
}

std::string ResultName(HRESULT result)
{
    const std::string name = NameOf(result);
    return !name.empty() ? name : Hexadecimal(result);
}

std::string DescribeResult(HRESULT result)
{
    const std::string name = NameOf(result);
    return !name.empty() ? name + " (" + Hexadecimal(result) + ")" : Hexadecimal(result);
}

std::string DescribeFailedCall(const platform::FailedCall& failed)
{
    const Step step = StepOf(failed.call);
    std::string text = step == Step::Replacement ? "the new file could not replace the previous one: "
                       : step == Step::Removal   ? "its unfinished file could not be removed either: "
                                                 : "";
    text += failed.call + " failed";
    const NamedError* error = FindError(failed.error);
    if (error == nullptr) return text + " with error " + std::to_string(failed.error);
    const char* meaning = MeaningAt(step, failed.error);
    return text + ": " + error->name + " (" + std::to_string(error->code) + "), " +
           (meaning != nullptr ? meaning : error->meaning);
}

}  // namespace host
