// Decimal digits of unsigned 32-bit values. Only 32-bit division: the DLL links no 64-bit helpers.
#include "imagesave/number_text.h"

namespace imagesave {

size_t FormatDecimal(uint32_t value, char* text)
{
    char reversed[kMaxDecimalDigits];
    size_t count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (size_t i = 0; i < count; ++i) text[i] = reversed[count - 1 - i];
    return count;
}

}  // namespace imagesave
