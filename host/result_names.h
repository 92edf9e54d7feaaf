// Names of the result codes that the host prints.
#pragma once

#include <string>

#include "platform/win32.h"

namespace host {

// "S_FALSE", "D3DERR_INVALIDCALL", or the code in hexadecimal for one without a name.
std::string ResultName(HRESULT result);

}  // namespace host
