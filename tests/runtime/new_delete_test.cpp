// The conformance check with global allocation operators that do not conform: this program
// replaces them, and can make every zero-byte allocation return the same block.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "platform/testing.h"
#include "runtime/switches.h"
#include "runtime/testing.h"

namespace {

// When set, both replaced new operators return zeroBlock for every zero-byte request, so two such
// allocations compare equal.
bool sharedZeroBlock = false;
alignas(16) unsigned char zeroBlock[16];

}  // namespace

void* operator new(std::size_t size)
{
    if (size == 0 && sharedZeroBlock) return zeroBlock;
    // A zero-byte request becomes a one-byte malloc so each call yields a distinct non-null
    // pointer; a null from malloc throws bad_alloc.
    if (void* block = std::malloc(size != 0 ? size : 1)) return block;
    throw std::bad_alloc();
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (size == 0 && sharedZeroBlock) return zeroBlock;
    return std::malloc(size != 0 ? size : 1);
}

void operator delete(void* block) noexcept
{
    // zeroBlock is static storage and must never reach free; free(nullptr) does nothing, so
    // deleting null stays quiet.
    if (block != zeroBlock) std::free(block);
}

// Sized delete forwards so that both delete forms skip zeroBlock.
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }

namespace {

class NewDeleteConformance : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::ResetPlatform();
        runtime::testing::ResetSwitchState();
        // Every debug line the check writes is captured, so the tests compare the exact output.
        platform::SetDebugSink([this](std::string_view text) { lines_.emplace_back(text); });
    }
    void TearDown() override
    {
        // Cleared here too, so a test that stops early cannot leave later tests getting the shared
        // block.
        sharedZeroBlock = false;
        platform::SetDebugSink(nullptr);
    }
    std::vector<std::string> lines_;
};

TEST_F(NewDeleteConformance, ConformingOperatorsWriteNothing)
{
    runtime::CheckNewDeleteConformance();
    EXPECT_TRUE(lines_.empty());
}

TEST_F(NewDeleteConformance, SharedZeroByteBlocksWarnOnceInFourLines)
{
    sharedZeroBlock = true;
    // Two calls with the shared block still give one four-line warning.
    runtime::CheckNewDeleteConformance();
    runtime::CheckNewDeleteConformance();
    sharedZeroBlock = false;
    const std::vector<std::string> expected{
        "D3AD: (WARN) Overloaded ::new and ::delete operators do not conform to C++ standards:\r\n",
        "D3AD: (WARN) An allocation of zero bytes should return a unique non-null pointer to at\r\n",
        "D3AD: (WARN) least zero bytes. Deletion of a null pointer should quietly do nothing.\r\n",
        "D3AD: (WARN) D3AD relies upon this behavior.\r\n",
    };
    EXPECT_EQ(lines_, expected);
}

TEST_F(NewDeleteConformance, TheCheckRunsOncePerProcess)
{
    runtime::CheckNewDeleteConformance();
    sharedZeroBlock = true;
    // The operators no longer conform, so an empty log shows this call did not repeat the check.
    runtime::CheckNewDeleteConformance();
    EXPECT_TRUE(lines_.empty()) << "the first check already ran";
}

}  // namespace
