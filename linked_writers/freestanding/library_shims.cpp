// What the outside libraries in the Windows module take from the C runtime or the compiler's
// runtime and the module does not import, behind the shim headers beside this file: memory,
// memmove, output that goes nowhere, and unsigned 64-bit division.
#include <stddef.h>

#include "platform/memory.h"

extern "C" {

struct RuzerizNoFile;

void* ruzeriz_library_allocate(size_t bytes) { return AllocateMemory(bytes); }

void ruzeriz_library_free(void* block) { FreeMemory(block); }

// Byte by byte, backwards when the destination lies above the source; the libraries move only a
// few hundred bytes at a time (the code lengths of a deflate block's header).
void* ruzeriz_library_move(void* destination, const void* source, size_t bytes)
{
    unsigned char* to = static_cast<unsigned char*>(destination);
    const unsigned char* from = static_cast<const unsigned char*>(source);
    if (to < from)
        for (size_t i = 0; i < bytes; ++i) to[i] = from[i];
    else if (to > from)
        for (size_t i = bytes; i-- > 0;) to[i] = from[i];
    return destination;
}

int ruzeriz_print_nothing(RuzerizNoFile*, const char*, ...) { return 0; }

int ruzeriz_format_nothing(char* buffer, size_t size, size_t, const char*, ...)
{
    if (buffer != nullptr && size != 0) buffer[0] = '\0';
    return 0;
}

// The compiler's helper for unsigned 64-bit division on 32-bit Windows (libjpeg's quantiser
// reciprocals): the callee removes its arguments and returns the quotient in edx:eax, which is
// stdcall under an undecorated name. Restoring division, one quotient bit per step, in shifts,
// comparisons and subtractions, which the compiler inlines, so that nothing here calls a helper;
// it runs 64 times per quantisation table at the start of a compression.
[[gnu::stdcall]] unsigned long long ruzeriz_unsigned_divide(unsigned long long dividend, unsigned long long divisor)
#if defined(_WIN32)
    __asm__("__aulldiv")
#endif
    ;
unsigned long long ruzeriz_unsigned_divide(unsigned long long dividend, unsigned long long divisor)
{
    if (divisor == 0) __builtin_trap();  // as the processor's division faults
    unsigned long long quotient = 0, remainder = 0;
    for (int bit = 63; bit >= 0; --bit) {
        remainder = (remainder << 1) | ((dividend >> bit) & 1);
        if (remainder >= divisor) {
            remainder -= divisor;
            quotient |= 1ULL << bit;
        }
    }
    return quotient;
}

}  // extern "C"
