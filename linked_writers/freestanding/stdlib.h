/* <stdlib.h> for the outside libraries in the Windows module: their memory comes from the module's
   own allocator (AllocateMemory), and the process is never ended from inside the module. */
#ifndef RUZERIZ_FREESTANDING_STDLIB_H
#define RUZERIZ_FREESTANDING_STDLIB_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void* ruzeriz_library_allocate(size_t bytes);  /* AllocateMemory: null on exhaustion */
void ruzeriz_library_free(void* block);        /* FreeMemory */
#define malloc ruzeriz_library_allocate
#define free ruzeriz_library_free

/* libjpeg's default error_exit ends with exit(); the JPEG writer replaces that routine, so this is
   never reached, and would stop at a fault rather than end the host. */
#define EXIT_FAILURE 1
#define exit(status) __builtin_trap()

#ifdef __cplusplus
}
#endif

#endif
