// The product's allocation function over the C heap, with injectable failure and a count of the
// blocks still held.
#include <atomic>
#include <cstdlib>

#include "internal.h"
#include "platform/memory.h"
#include "platform/testing.h"

namespace {
std::atomic<long> liveBlocks{0};
}

extern "C" void* AllocateMemory(std::size_t bytes)
{
    if (platform::detail::InjectedFailure(platform::Call::Allocate, true)) return nullptr;
    void* block = std::malloc(bytes != 0 ? bytes : 1);
    if (block != nullptr) ++liveBlocks;
    return block;
}

extern "C" void FreeMemory(void* block)
{
    if (block != nullptr) --liveBlocks;
    std::free(block);
}

long platform::LiveAllocations() { return liveBlocks; }
