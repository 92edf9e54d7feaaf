// Decimal text of unsigned 32-bit values: digits only, no leading zeros, nothing past the count.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "imagesave/number_text.h"

namespace {

// Cases sit at each point where the digit count changes (9 and 10, 99 and 100, 999999999 and
// 1000000000), at 2147483648, which a signed 32-bit type cannot hold, and at 4294967295, where
// unsigned 32 bits end.
TEST(NumberText, DecimalDigitsOfEveryLength)
{
    struct Case {
        std::uint32_t value;
        const char* text;
    } cases[] = {
        {0, "0"},           {1, "1"},           {9, "9"},           {10, "10"},
        {99, "99"},         {100, "100"},       {1080, "1080"},     {65535, "65535"},
        {100000, "100000"}, {1234567, "1234567"}, {10000000, "10000000"}, {999999999, "999999999"},
        {1000000000, "1000000000"}, {2147483648u, "2147483648"}, {4294967295u, "4294967295"},
    };
    for (const Case& c : cases) {
        char text[imagesave::kMaxDecimalDigits + 4];
        // The buffer is prefilled with '#' so that any byte written beyond the returned count,
        // into the four spare bytes, shows up in the check below.
        std::memset(text, '#', sizeof text);
        const std::size_t count = imagesave::FormatDecimal(c.value, text);
        EXPECT_EQ(std::string(text, count), c.text) << c.value;
        for (std::size_t i = count; i < sizeof text; ++i) EXPECT_EQ(text[i], '#') << c.value << " wrote past its digits";
    }
}

}  // namespace
