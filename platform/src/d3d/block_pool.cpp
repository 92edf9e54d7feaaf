// The device's page-mapped blocks and the few released ones it keeps.
#include "block_pool.h"

#include <sys/mman.h>

#include <algorithm>

#include "soft_object.h"

namespace platform::detail {

namespace {
constexpr std::size_t kPage = 4096;
}

BlockPool::~BlockPool()
{
    for (const Block& block : recycled_) munmap(block.bytes, block.size);
}

Block BlockPool::Acquire(std::size_t bytes)
{
    const std::size_t size = std::max<std::size_t>((bytes + kPage - 1) & ~(kPage - 1), kPage);
    for (auto it = recycled_.begin(); it != recycled_.end(); ++it) {
        if (it->size == size) {
            Block block = *it;
            recycled_.erase(it);
            if (block.inaccessible) mprotect(block.bytes, block.size, PROT_READ | PROT_WRITE);
            block.inaccessible = false;
            return block;
        }
    }
    void* bytesMapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (bytesMapped == MAP_FAILED) return {nullptr, 0, 0, 0, false};
    return {static_cast<BYTE*>(bytesMapped), size, 0, 0, false};
}

void BlockPool::Recycle(Block block)
{
    // A driver keeps a few released blocks for the next resource of the same size.
    constexpr std::size_t kKept = 8;
    if (recycled_.size() >= kKept) {
        munmap(recycled_.front().bytes, recycled_.front().size);
        recycled_.erase(recycled_.begin());
    }
    block.inaccessible = memoryGuards.load();
    if (block.inaccessible) mprotect(block.bytes, block.size, PROT_NONE);
    recycled_.push_back(block);
}

}  // namespace platform::detail
