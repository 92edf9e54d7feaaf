// Runtime switches and diagnostics: the Direct3D registry switches, the mute of the Direct3D
// runtime's debug output around calls expected to fail, and the one-time check of the global
// allocation operators.
#pragma once

#include "platform/win32.h"

namespace runtime {

// The machine-wide key every switch lives under (HKEY_LOCAL_MACHINE).
inline constexpr char kDirect3DKey[] = "Software\\Vuvedevur\\Direct3D";

// 1 when `valueName` exists under the key with type `expectedType` (the buffer then holds it),
// else 0. The buffer may have been written even when 0 is returned.
int QueryDirect3DSwitch(DWORD expectedType, const char* valueName, void* buffer, DWORD bufferSize);

// 1 silences the Direct3D runtime's debug output, 0 restores it. Callers bracket exactly the call
// whose failure they expect and handle.
void SetDebugOutputMute(INT mute);

// Tests once per process that zero-byte allocations are unique and non-null and that deleting
// null does nothing; writes a four-line warning to the debugger output when they are not.
void CheckNewDeleteConformance();

}  // namespace runtime
