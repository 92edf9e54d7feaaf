// The device's pixel memory: whole pages mapped per surface, and released blocks kept for reuse as
// a driver keeps them, inaccessible meanwhile so that a read through a stale pointer faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/win32.h"

namespace platform::detail {

struct Block {
    BYTE* bytes;
    std::size_t size;        // whole pages
    std::uint64_t rowBytes;  // the layout whose row padding is filled in it, 0 for none
    std::uint64_t pitch;
    bool inaccessible;  // protected while kept for reuse
};

class BlockPool {
public:
    BlockPool() = default;
    ~BlockPool();
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // A block of at least `bytes`, a kept one of the same size first; bytes is null when none can
    // be mapped.
    Block Acquire(std::size_t bytes);
    void Recycle(Block block);

private:
    std::vector<Block> recycled_;
};

}  // namespace platform::detail
