// The product's allocation function over the C heap, with injectable failure.
#include <cstdlib>

#include "internal.h"
#include "platform/memory.h"

extern "C" void* AllocateMemory(std::size_t bytes)
{
    if (platform::detail::InjectedFailure(platform::Call::Allocate, true)) return nullptr;
    return std::malloc(bytes != 0 ? bytes : 1);
}

extern "C" void FreeMemory(void* block) { std::free(block); }
