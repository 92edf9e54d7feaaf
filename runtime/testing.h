// Test-only entries of the runtime: they return its process-wide state to its initial values.
// Not part of the module's interface.
#pragma once

#include "platform/win32.h"

namespace runtime::testing {

void ResetSwitchState();
INT DoNotMuteState();  // -1 not yet read, 0 muting allowed, 1 muting disabled

}  // namespace runtime::testing
