// The product's one allocation function: null on exhaustion (or on a failure injected by a test),
// never an exception, so that every caller tests its result.
#pragma once

#include <cstddef>

extern "C" {
void* AllocateMemory(std::size_t bytes);
void FreeMemory(void* block);
}
