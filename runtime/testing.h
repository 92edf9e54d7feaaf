// Test-only entries of the runtime: they return its process-wide state to its initial values and
// show what the routine table holds. Not part of the module's interface: only the Linux builds,
// whose tests use them, define them (RUNTIME_TEST_HOOKS), so the shipped DLL carries none.
#pragma once

#include "platform/win32.h"

namespace runtime::testing {

void ResetSwitchState();
INT DoNotMuteState();  // -1 not yet read, 0 muting allowed, 1 muting disabled

// Every slot back to its lazy stub, the level to LevelUnselected, the MMX answer to -1.
void ResetRoutineTable();
const void* TableRoutine(unsigned slot);  // what the slot holds now
const void* StubRoutine(unsigned slot);   // the slot's lazy stub
INT MmxState();

}  // namespace runtime::testing
