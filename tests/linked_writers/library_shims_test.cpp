// The freestanding shims of linked_writers/freestanding/ on their own: the division helper against
// the processor's division, memmove over overlaps both ways, memory through the module's
// allocator with its failures, and output that writes nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/testing.h"

// The shims' entries, declared here rather than through the shim headers, whose macros would
// rename the C library's functions in this file.
extern "C" {
[[gnu::stdcall]] unsigned long long ruzeriz_unsigned_divide(unsigned long long dividend, unsigned long long divisor);
void* ruzeriz_library_allocate(std::size_t bytes);
void ruzeriz_library_free(void* block);
void* ruzeriz_library_move(void* destination, const void* source, std::size_t bytes);
struct RuzerizNoFile;
int ruzeriz_print_nothing(RuzerizNoFile* stream, const char* format, ...);
int ruzeriz_format_nothing(char* buffer, std::size_t size, std::size_t count, const char* format, ...);
}

namespace {

TEST(LibraryShims, TheDivisionHelperGivesTheProcessorsQuotient)
{
    // libjpeg's reciprocals (2^r by a quantiser step), and the edges of both operands.
    const std::uint64_t cases[][2] = {
        {1ULL << 35, 3 << 3},  {1ULL << 47, 255 << 3},  {1ULL << 40, 65535},      {0, 7},
        {6, 7},                {7, 7},                  {~0ULL, 1},               {~0ULL, ~0ULL},
        {~0ULL, 0x100000000},  {0x123456789ABCDEF0, 0xFFFFFFFF}, {0x8000000000000000, 0x8000000000000001},
        {0xFEDCBA9876543210, 0x123456789}};
    for (const auto& [dividend, divisor] : cases) EXPECT_EQ(ruzeriz_unsigned_divide(dividend, divisor), dividend / divisor) << dividend << " / " << divisor;
}

TEST(LibraryShims, MoveCopiesOverlapsInEitherDirection)
{
    struct Case {
        std::size_t from, to, bytes;
    };
    for (const Case& c : {Case{0, 3, 10}, Case{3, 0, 10}, Case{2, 2, 5}, Case{0, 13, 13}, Case{4, 1, 0}}) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        std::vector<unsigned char> bytes(32), expected(32);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = expected[i] = static_cast<unsigned char>(i * 7 + 1);
        const std::vector<unsigned char> source(bytes.begin() + c.from, bytes.begin() + c.from + c.bytes);
        std::copy(source.begin(), source.end(), expected.begin() + c.to);
        EXPECT_EQ(ruzeriz_library_move(bytes.data() + c.to, bytes.data() + c.from, c.bytes), bytes.data() + c.to);
        EXPECT_EQ(bytes, expected);
    }
}

TEST(LibraryShims, MemoryComesFromTheModulesAllocatorAndItsFailures)
{
    platform::ResetPlatform();
    const long live = platform::LiveAllocations();
    void* block = ruzeriz_library_allocate(100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(platform::CallCount(platform::Call::Allocate), 1u);
    EXPECT_EQ(platform::LiveAllocations(), live + 1);
    ruzeriz_library_free(block);
    ruzeriz_library_free(nullptr);
    EXPECT_EQ(platform::LiveAllocations(), live);
    platform::FailAt(platform::Call::Allocate, 1);
    EXPECT_EQ(ruzeriz_library_allocate(100), nullptr);
    EXPECT_EQ(platform::LiveAllocations(), live);
    platform::ResetPlatform();
}

TEST(LibraryShims, OutputWritesNothingAndFormatsAnEmptyMessage)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(ruzeriz_print_nothing(nullptr, "%s\n", "a message"), 0);
    char buffer[16] = "unchanged";
    EXPECT_EQ(ruzeriz_format_nothing(buffer, sizeof buffer, static_cast<std::size_t>(-1), "%d", 42), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(ruzeriz_format_nothing(buffer + 1, 0, 0, "%d", 42), 0) << "a buffer of no bytes is left alone";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
