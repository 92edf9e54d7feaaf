// The product's one allocation function: null on exhaustion (or on a failure injected by a test),
// never an exception, so that every caller tests its result.
#pragma once

#include <stddef.h>

#if defined(_WIN32)
#include "platform/crt.h"

// The Windows module allocates from msvcrt.dll, whose malloc never throws either.
inline void* AllocateMemory(size_t bytes) { return malloc(bytes); }
inline void FreeMemory(void* block) { free(block); }
#else
extern "C" {
void* AllocateMemory(size_t bytes);
void FreeMemory(void* block);
}
#endif
