// The Windows module's entry point, which the system calls at process and thread attach and
// detach. The module has nothing to start or stop: it has no static constructors and keeps no
// per-thread state, and nothing of the library runs at load.
#include "platform/win32.h"

extern "C" BOOL WINAPI DllEntry(HINSTANCE, DWORD, void*) { return TRUE; }
