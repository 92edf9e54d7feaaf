// The pieces of the language runtime that the Windows module's compiler expects and that no system
// DLL provides, since the module links no C++ runtime of its own: the floating-point marker and
// the global allocation operators (over AllocateMemory) that the new/delete check calls; and the
// processor's identification instruction, which the Linux builds take from the platform stand-in.
#include <cpuid.h>

#include "platform/cpu.h"
#include "platform/memory.h"

// Referenced from every object that uses floating point; its value is never read.
extern "C" const int _fltused = 0;

namespace std {
struct nothrow_t {
    explicit nothrow_t() = default;
};
extern const nothrow_t nothrow;
const nothrow_t nothrow{};
}  // namespace std

void* operator new(size_t bytes, const std::nothrow_t&) noexcept { return AllocateMemory(bytes); }
void operator delete(void* block) noexcept { FreeMemory(block); }

// FALSE on a processor without the instruction (the identification flag cannot be changed), where
// executing it would fault.
extern "C" BOOL QueryCpuid(DWORD leaf, DWORD registers[4])
{
    if (__get_cpuid_max(0, nullptr) == 0) return FALSE;
    __cpuid(leaf, registers[0], registers[1], registers[2], registers[3]);
    return TRUE;
}
