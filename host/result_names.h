// Names of the result codes and platform errors that the host prints.
#pragma once

#include <string>

#include "platform/win32.h"

namespace host {

// "S_FALSE", "D3DERR_INVALIDCALL", or the code in hexadecimal for one without a name.
std::string ResultName(HRESULT result);
// The name and the code together, "IMGERR_INVALIDDATA (0x88760B59)", or the code alone without a name.
std::string DescribeResult(HRESULT result);
// "; CreateFileA failed: ERROR_PATH_NOT_FOUND (3), the path's directory does not exist" for the
// platform's last failed file call, or nothing when none failed since platform::ForgetFailedCall.
std::string DescribeFailedCall();

}  // namespace host
