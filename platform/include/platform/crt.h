// The C runtime functions that module code calls. The Windows module imports them from msvcrt.dll;
// the Linux builds take them from the system's C library. Module code includes this header, never
// a C or C++ library header.
#pragma once

#include <stddef.h>

#if defined(_WIN32)
#define RUZERIZ_CRT_NOTHROW
#else
#define RUZERIZ_CRT_NOTHROW noexcept  // the system's headers declare these nothrow in C++
#endif

extern "C" {
void* memcpy(void* destination, const void* source, size_t bytes) RUZERIZ_CRT_NOTHROW;
void* memmove(void* destination, const void* source, size_t bytes) RUZERIZ_CRT_NOTHROW;
void* memset(void* destination, int value, size_t bytes) RUZERIZ_CRT_NOTHROW;
int memcmp(const void* a, const void* b, size_t bytes) RUZERIZ_CRT_NOTHROW;
size_t strlen(const char* text) RUZERIZ_CRT_NOTHROW;
int strcmp(const char* a, const char* b) RUZERIZ_CRT_NOTHROW;
char* setlocale(int category, const char* name) RUZERIZ_CRT_NOTHROW;
double sqrt(double x) RUZERIZ_CRT_NOTHROW;
double floor(double x) RUZERIZ_CRT_NOTHROW;
double pow(double x, double y) RUZERIZ_CRT_NOTHROW;
#if defined(_WIN32)
// Only platform/memory.h calls these: module code allocates through AllocateMemory, which the
// Linux builds give fault injection.
void* malloc(size_t bytes);
void free(void* block);
#endif
}

namespace crt {
// setlocale's category numbers differ between the two runtimes.
#if defined(_WIN32)
inline constexpr int kNumericCategory = 4;
#else
inline constexpr int kNumericCategory = 1;
#endif
}  // namespace crt
