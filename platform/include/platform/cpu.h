// The processor's identification instruction, answered from the real processor or from the
// processor profile that a test chose. A processor without it answers FALSE, where the real one
// raises an invalid-instruction fault.
#pragma once

#include "platform/win32.h"

extern "C" BOOL QueryCpuid(DWORD leaf, DWORD registers[4]);  // registers: eax, ebx, ecx, edx
