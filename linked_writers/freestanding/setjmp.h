/* <setjmp.h> for the JPEG writer in the Windows module: the compiler's own non-local jump, which
   needs no C runtime (the platform's longjmp would unwind through its exception machinery). */
#ifndef RUZERIZ_FREESTANDING_SETJMP_H
#define RUZERIZ_FREESTANDING_SETJMP_H

/* Frame pointer, resume address, stack pointer and two words of the compiler's. */
typedef void* jmp_buf[5];
#define setjmp(buffer) __builtin_setjmp(buffer)
/* The frames it crosses are plain C and the writer's, holding nothing to destroy. The built-in
   jump always makes setjmp return 1, the one value the writer passes. */
#define longjmp(buffer, value) __builtin_longjmp((buffer), 1)

#endif
