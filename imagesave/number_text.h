// Numbers as text for file headers, without the C library: its formatting follows the process's
// locale, and a save may run with a numeric locale it could not switch to "C".
#pragma once

#include "runtime/freestanding.h"

namespace imagesave {

// Enough room for any 32-bit unsigned value in decimal.
inline constexpr size_t kMaxDecimalDigits = 10;

// `value` in decimal, ASCII digits, no sign, no leading zeros ("0" for 0), no terminator, into
// `text` (at least kMaxDecimalDigits characters). Returns the number of characters.
size_t FormatDecimal(uint32_t value, char* text);

}  // namespace imagesave
