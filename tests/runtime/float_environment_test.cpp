// The row environment's guard sets its own settings and gives the caller's back exactly; single
// rounding and truncation do not follow the caller's rounding mode.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>

#include "runtime/float_environment.h"
#include "runtime/routine_table.h"
#include "support/processor.h"

namespace {

std::uint32_t ReadMxcsr()
{
    std::uint32_t word;
    __asm__ __volatile__("stmxcsr %0" : "=m"(word));
    return word;
}
void WriteMxcsr(std::uint32_t word) { __asm__ __volatile__("ldmxcsr %0" : : "m"(word)); }
std::uint16_t ReadX87Control()
{
    std::uint16_t word;
    __asm__ __volatile__("fnstcw %0" : "=m"(word));
    return word;
}
void WriteX87Control(std::uint16_t word) { __asm__ __volatile__("fldcw %0" : : "m"(word)); }

// A processor without SSE has no MXCSR: there the guard keeps the x87 control word alone.
TEST(FloatEnvironmentGuard, SetsTheRowSettingsAndRestoresTheCallersExactly)
{
    const bool hasMxcsr = testsupport::ProcessorHasSse();
    const std::uint32_t mxcsr = hasMxcsr ? ReadMxcsr() : 0;
    const std::uint16_t x87 = ReadX87Control();
    // Flush to zero, denormals as zero, rounding up; x87 at 24 bits rounding down.
    const std::uint32_t callerMxcsr = (mxcsr & ~0x6000u) | 0x8040 | 0x4000;
    const std::uint16_t callerX87 = (x87 & ~0x0F00) | 0x0400;
    if (hasMxcsr) WriteMxcsr(callerMxcsr);
    WriteX87Control(callerX87);
    // A 32-bit build leaves SSE's register alone unless its routine table runs SSE code: the SSE
    // levels, or the SSE array group of the 3DNow! level.
    const INT level = runtime::SelectRoutines();
    const bool managesMxcsr = sizeof(void*) == 8 || runtime::RoutinesUseSse();
    if (level == runtime::LevelSSE || level == runtime::LevelSSE2) {
        EXPECT_TRUE(managesMxcsr);
    }
    if (!hasMxcsr) {
        EXPECT_FALSE(managesMxcsr) << "level " << level;
    }
    {
        runtime::FloatEnvironmentGuard guard;
        EXPECT_EQ(ReadX87Control(), 0x027F);
        if (hasMxcsr) {
            EXPECT_EQ(ReadMxcsr() & ~0x3Fu, managesMxcsr ? 0x1F80u : callerMxcsr & ~0x3Fu) << "level " << level;
        }
    }
    const std::uint32_t afterMxcsr = hasMxcsr ? ReadMxcsr() : callerMxcsr;
    const std::uint16_t afterX87 = ReadX87Control();
    if (hasMxcsr) WriteMxcsr(mxcsr);
    WriteX87Control(x87);
    EXPECT_EQ(afterMxcsr, callerMxcsr);
    EXPECT_EQ(afterX87, callerX87);
}

// A caller already in the row's settings keeps them through the guard, and gets back exactly the
// exception flags it had, not the ones the row raised.
TEST(FloatEnvironmentGuard, ACallerInTheRowSettingsGetsItsOwnFlagsBack)
{
    if (!testsupport::ProcessorHasSse()) GTEST_SKIP() << "this processor has no MXCSR";
    const std::uint32_t mxcsr = ReadMxcsr();
    const std::uint16_t x87 = ReadX87Control();
    for (const std::uint32_t callerMxcsr : {0x1F80u, 0x1FA0u, 0x1F81u}) {  // no flag, inexact, invalid
        WriteMxcsr(callerMxcsr);
        WriteX87Control(0x027F);
        {
            runtime::FloatEnvironmentGuard guard;
            EXPECT_EQ(ReadMxcsr() & ~0x3Fu, 0x1F80u);
            EXPECT_EQ(ReadX87Control(), 0x027F);
            volatile float one = 1, three = 3;
            volatile float third = one / three;  // raises inexact
            (void)third;
        }
        const std::uint32_t afterMxcsr = ReadMxcsr();
        const std::uint16_t afterX87 = ReadX87Control();
        WriteMxcsr(mxcsr);
        WriteX87Control(x87);
        EXPECT_EQ(afterMxcsr, callerMxcsr);
        EXPECT_EQ(afterX87, 0x027F);
    }
}

TEST(FloatEnvironment, TruncationAndSingleRoundingIgnoreTheRoundingMode)
{
    for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        std::fesetround(mode);
        runtime::FloatEnvironmentGuard guard;
        EXPECT_EQ(runtime::TruncateTowardZero(2.75), 2.0);
        EXPECT_EQ(runtime::TruncateTowardZero(-2.75), -2.0);
        EXPECT_EQ(runtime::TruncateTowardZero(-0.5), 0.0);
        EXPECT_EQ(runtime::TruncateTowardZero(3e9 + 0.5), 3e9);
        EXPECT_EQ(runtime::TruncateTowardZero(-0x1p40 - 0.25), -0x1p40);
        EXPECT_EQ(runtime::TruncateTowardZero(1e300), 1e300);
        EXPECT_EQ(runtime::TruncateTowardZero(-INFINITY), -INFINITY);
        EXPECT_TRUE(std::isnan(runtime::TruncateTowardZero(NAN)));
        EXPECT_EQ(runtime::RoundToSingle(1.0 / 3), 0x1.555556p-2f);
        EXPECT_EQ(runtime::RoundToSingle(1 + 0x1p-24), 1.0f);  // the tie goes to even
    }
    std::fesetround(FE_TONEAREST);
}

}  // namespace
