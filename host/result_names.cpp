// The result codes the module and the platform return, and the platform's error codes, by name.
#include "host/result_names.h"

#include <cstdio>

#include "platform/d3d9.h"
#include "platform/testing.h"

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
    {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
    {D3DERR_INVALIDCALL, "D3DERR_INVALIDCALL"},
    {D3DERR_DEVICELOST, "D3DERR_DEVICELOST"},
    {D3DERR_NOTAVAILABLE, "D3DERR_NOTAVAILABLE"},
    {D3DERR_OUTOFVIDEOMEMORY, "D3DERR_OUTOFVIDEOMEMORY"},
    {static_cast<HRESULT>(0x88760B59), "IMGERR_INVALIDDATA"},
};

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
};

std::string Hexadecimal(HRESULT result)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
    return text;
}

const char* NameOf(HRESULT result)
{
    for (const NamedResult& named : kNames)
        if (named.code == result) return named.name;
    return nullptr;
}

}  // namespace

std::string ResultName(HRESULT result)
{
    const char* name = NameOf(result);
    return name != nullptr ? name : Hexadecimal(result);
}

std::string DescribeResult(HRESULT result)
{
    const char* name = NameOf(result);
    return name != nullptr ? std::string(name) + " (" + Hexadecimal(result) + ")" : Hexadecimal(result);
}

std::string DescribeFailedCall()
{
    const std::optional<platform::FailedCall> failed = platform::LastFailedCall();
    if (!failed) return {};
    for (const NamedError& error : kErrors)
        if (error.code == failed->error)
            return "; " + failed->call + " failed: " + error.name + " (" + std::to_string(error.code) + "), " +
                   error.meaning;
    return "; " + failed->call + " failed with error " + std::to_string(failed->error);
}

}  // namespace host
