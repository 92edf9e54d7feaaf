/* <string.h> for the outside libraries in the Windows module: the memory functions the module
   imports from msvcrt.dll, and memmove, which it does not import, from the module itself. */
#ifndef RUZERIZ_FREESTANDING_STRING_H
#define RUZERIZ_FREESTANDING_STRING_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void* memcpy(void* destination, const void* source, size_t bytes);
void* memset(void* destination, int value, size_t bytes);
int memcmp(const void* a, const void* b, size_t bytes);
/* As the compiler's built-ins, so that the fixed-size copies the libraries use for unaligned loads
   stay single instructions despite -ffreestanding. */
#define memcpy(destination, source, bytes) __builtin_memcpy((destination), (source), (bytes))
#define memset(destination, value, bytes) __builtin_memset((destination), (value), (bytes))
#define memcmp(a, b, bytes) __builtin_memcmp((a), (b), (bytes))

void* ruzeriz_library_move(void* destination, const void* source, size_t bytes);
#define memmove ruzeriz_library_move

#ifdef __cplusplus
}
#endif

#endif
