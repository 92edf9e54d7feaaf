// The row environment's guard: the x87 control word and, where the processor has SSE, its control
// and status register, set on entry and restored on exit.
#include "runtime/float_environment.h"

#include "runtime/routine_table.h"

namespace runtime {
namespace {

constexpr WORD kRowX87Control = 0x027F;  // 53-bit precision, round to nearest, all masked
constexpr WORD kX87ExceptionMasks = 0x003F;
constexpr UINT kRowMxcsr = 0x1F80;  // round to nearest, all masked, no flush to zero, no DAZ
constexpr UINT kMxcsrFlags = 0x003F;

// The memory clobbers keep the row's loads and stores between the switches.
WORD ReadX87Control()
{
    WORD word;
    __asm__ __volatile__("fnstcw %0" : "=m"(word) : : "memory");
    return word;
}

void WriteX87Control(WORD word) { __asm__ __volatile__("fldcw %0" : : "m"(word) : "memory"); }

UINT ReadMxcsr()
{
    UINT word;
    __asm__ __volatile__("stmxcsr %0" : "=m"(word) : : "memory");
    return word;
}

void WriteMxcsr(UINT word) { __asm__ __volatile__("ldmxcsr %0" : : "m"(word) : "memory"); }

bool ProcessorRunsSse()
{
#if defined(__x86_64__)
    return true;
#else
    // Selecting now means no routine runs before its environment is set.
    SelectRoutines();
    return RoutinesUseSse();
#endif
}

}  // namespace

// A control word is written only where it differs: loading one costs more than reading it, and a
// row runs inside a guard of its own and, for its routines, inside theirs. The exception flags of
// the SSE register change nothing that is computed, so the caller's stay set during the row.
FloatEnvironmentGuard::FloatEnvironmentGuard() : savedX87Control_(ReadX87Control()), managesMxcsr_(ProcessorRunsSse())
{
    if (savedX87Control_ != kRowX87Control) WriteX87Control(kRowX87Control);
    if (managesMxcsr_) {
        savedMxcsr_ = ReadMxcsr();
        if ((savedMxcsr_ & ~kMxcsrFlags) != kRowMxcsr) WriteMxcsr(kRowMxcsr);
    }
}

FloatEnvironmentGuard::~FloatEnvironmentGuard()
{
    if (managesMxcsr_ && ReadMxcsr() != savedMxcsr_) WriteMxcsr(savedMxcsr_);
    if (savedX87Control_ == kRowX87Control) return;
    // A flag raised here under a mask the caller has cleared would fault at its next x87
    // instruction.
    if ((savedX87Control_ & kX87ExceptionMasks) != kX87ExceptionMasks) __asm__ __volatile__("fnclex" : : : "memory");
    WriteX87Control(savedX87Control_);
}

}  // namespace runtime
