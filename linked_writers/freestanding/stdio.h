/* <stdio.h> for libjpeg-turbo and the JPEG writer in the Windows module: the FILE that libjpeg's
   declarations name, and output that goes nowhere, as the module prints nothing. */
#ifndef RUZERIZ_FREESTANDING_STDIO_H
#define RUZERIZ_FREESTANDING_STDIO_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Never defined: nothing in the module opens a file through the C library. */
typedef struct RuzerizNoFile FILE;
#define stderr ((FILE*)0)
#define stdout ((FILE*)0)

/* libjpeg's default message output (replaced by the writer's, which ignores messages) and its
   message formatting (jinclude.h's SNPRINTF under _MSC_VER) reach these: they write nothing, and
   a formatted message is empty. */
int ruzeriz_print_nothing(FILE* stream, const char* format, ...);
int ruzeriz_format_nothing(char* buffer, size_t size, size_t count, const char* format, ...);
#define fprintf ruzeriz_print_nothing
#define _snprintf_s ruzeriz_format_nothing
#define _TRUNCATE ((size_t)-1)

#ifdef __cplusplus
}
#endif

#endif
