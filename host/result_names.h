// Names of the result codes and platform errors that the host prints, and the words it puts around
// a failed file call.
#pragma once

#include <string>

#include "platform/testing.h"
#include "platform/win32.h"

namespace host {

// "S_FALSE", "D3DERR_INVALIDCALL", "HRESULT_FROM_WIN32(ERROR_UNABLE_TO_REMOVE_REPLACED)", or the
// code in hexadecimal for one without a name.
std::string ResultName(HRESULT result);
// The name and the code together, "IMGERR_INVALIDDATA (0x88760B59)", or the code alone without a name.
std::string DescribeResult(HRESULT result);
// The platform error a result carries (HRESULT_FROM_WIN32), or 0 for a result of another facility.
DWORD Win32ErrorOf(HRESULT result);

// "CreateFileA failed: ERROR_PATH_NOT_FOUND (3), the path's directory does not exist". A failed
// replacement of the previous file, and a failed removal of an unfinished one, are said to be such,
// with what the code means for that step.
std::string DescribeFailedCall(const platform::FailedCall& failed);

}  // namespace host
