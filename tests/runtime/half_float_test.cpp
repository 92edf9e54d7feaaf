// Half-precision conversion, every variant against a reference written from the format's
// definition: all 65,536 halves to float, and the edge values and a dense sample of floats to half,
// with the 3DNow! variant's two differences; also through the table at each level.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/testing.h"
#include "runtime/half_float.h"
#include "runtime/routine_table.h"
#include "runtime/testing.h"
#include "support/processor.h"

namespace {

using namespace runtime;

float Bits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

// The value of a half, from the definition: exponent 31 is an ordinary exponent.
float ReferenceHalfToFloat(WORD h)
{
    const int exponent = (h >> 10) & 0x1F, fraction = h & 0x3FF;
    const double magnitude = exponent == 0 ? std::ldexp(fraction, -24) : std::ldexp(1024 + fraction, exponent - 25);
    return static_cast<float>((h & 0x8000) ? -magnitude : magnitude);
}

// The generic rounding, from its definition: nearest even at 10 fraction bits from 2^-14 up,
// saturation at 131040 and above, and below 2^-14 the value's mantissa truncated at 2^-37 before
// rounding to 2^-24.
WORD ReferenceFloatToHalf(float value)
{
    const WORD sign = std::signbit(value) ? 0x8000 : 0;
    const double a = std::fabs(static_cast<double>(value));
    if (std::isnan(value) || a >= 131040.0) return sign | 0x7FFF;
    if (a >= 0x1p-14) {
        int exponent = std::ilogb(a);
        double q = std::nearbyint(std::ldexp(a, 10 - exponent));  // in [1024, 2048]
        if (q == 2048) q = 1024, ++exponent;
        return sign | static_cast<WORD>((exponent + 15) << 10 | (static_cast<int>(q) - 1024));
    }
    const double truncated = std::floor(std::ldexp(a, 37));
    return sign | static_cast<WORD>(std::nearbyint(std::ldexp(truncated, -13)));
}

// The 3DNow! variant's rule: saturation from 0x477FEFFF, and below 2^-14 one rounding of the sum
// with 2^-14 in single precision, then another to 2^-24.
WORD Reference3DNowFloatToHalf(float value)
{
    const std::uint32_t a = std::bit_cast<std::uint32_t>(value) & 0x7FFFFFFF;
    const WORD sign = std::signbit(value) ? 0x8000 : 0;
    if (a >= 0x477FEFFF) return sign | 0x7FFF;
    if (a >= 0x38800000) return ReferenceFloatToHalf(value);
    // The sum is read back from its single-precision bits: an x87 build would otherwise go on with
    // the unrounded value.
    const std::uint32_t sumBits = std::bit_cast<std::uint32_t>(static_cast<float>(static_cast<double>(Bits(a)) + 0x1p-14));
    const double sum = std::ldexp(1 + (sumBits & 0x7FFFFF) * 0x1p-23, static_cast<int>(sumBits >> 23) - 127);
    return sign | static_cast<WORD>(std::nearbyint(sum * 0x1p24 - 1024));
}

struct Variant {
    const char* name;
    WORD* (*toHalf)(WORD*, const float*, UINT);
    float* (*toFloat)(float*, const WORD*, UINT);
    FamilyNeeds needs;  // what the processor must have to run them
};

// The 3DNow! variants are portable code.
const Variant kVariants[] = {
    {"generic", generic::FloatToHalfArray, generic::HalfToFloatArray, FamilyNeeds::Nothing},
    {"3DNow!", threednow::FloatToHalfArray, threednow::HalfToFloatArray, FamilyNeeds::Nothing},
    {"SSE", generic::FloatToHalfArray, sse::HalfToFloatArray, FamilyNeeds::Sse},
    {"SSE2", generic::FloatToHalfArray, sse2::HalfToFloatArray, FamilyNeeds::Sse2},
};

TEST(HalfFloat, EveryHalfConvertsExactlyWithEveryVariant)
{
    // Unaligned on purpose, with a tail that is not a multiple of eight.
    std::vector<WORD> halves(65536 + 8);
    for (unsigned i = 0; i < 65536; ++i) halves[i + 1] = static_cast<WORD>(i);
    for (const Variant& v : kVariants) {
        if (!testsupport::ProcessorRuns(v.needs)) continue;
        SCOPED_TRACE(v.name);
        for (UINT count : {65536u, 65535u, 3u, 1u}) {
            std::vector<float> floats(count + 2, -7.0f);
            EXPECT_EQ(v.toFloat(floats.data() + 1, halves.data() + 1, count), floats.data() + 1);
            for (UINT i = 0; i < count; ++i)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(floats[i + 1]),
                          std::bit_cast<std::uint32_t>(ReferenceHalfToFloat(static_cast<WORD>(i))))
                    << "half 0x" << std::hex << i << ", count " << std::dec << count;
            EXPECT_EQ(floats.front(), -7.0f);
            EXPECT_EQ(floats.back(), -7.0f);
        }
    }
}

// The arrays may start at any byte, as rows of pixels do: every variant converts halves and floats
// at odd addresses as it does aligned ones, and writes nothing around them. 19 elements: two
// vector groups of eight and a tail, and the 3DNow! variant's overlapping last group of four.
TEST(HalfFloat, EveryVariantConvertsArraysAtOddAddresses)
{
    constexpr UINT kCount = 19;
    float floats[kCount];
    std::uint32_t seed = 777;
    for (float& value : floats) {
        seed = seed * 1664525u + 1013904223u;
        value = Bits(seed);
    }
    floats[0] = 70000.0f;  // saturates in the 3DNow! groups only
    floats[1] = 0x1p-20f;  // a half denormal
    for (const Variant& v : kVariants) {
        if (!testsupport::ProcessorRuns(v.needs)) continue;
        SCOPED_TRACE(v.name);
        WORD halves[kCount];
        float back[kCount];
        v.toHalf(halves, floats, kCount);
        v.toFloat(back, halves, kCount);
        // Each array one byte into its buffer, where no 16- or 32-bit element is aligned.
        std::vector<BYTE> floatBytes(sizeof floats + 2, 0xA5), halfBytes(sizeof halves + 2, 0xA5);
        std::memcpy(floatBytes.data() + 1, floats, sizeof floats);
        const auto oddHalves = reinterpret_cast<WORD*>(halfBytes.data() + 1);
        const auto oddFloats = reinterpret_cast<float*>(floatBytes.data() + 1);
        EXPECT_EQ(v.toHalf(oddHalves, oddFloats, kCount), oddHalves);
        std::vector<BYTE> expected(sizeof halves + 2, 0xA5);
        std::memcpy(expected.data() + 1, halves, sizeof halves);
        EXPECT_EQ(halfBytes, expected);
        EXPECT_EQ(v.toFloat(oddFloats, oddHalves, kCount), oddFloats);
        expected.assign(sizeof back + 2, 0xA5);
        std::memcpy(expected.data() + 1, back, sizeof back);
        EXPECT_EQ(floatBytes, expected);
    }
}

TEST(HalfFloat, EdgeValues)
{
    struct Case {
        float value;
        WORD generic, threeDNow;
    } cases[] = {
        {1.0f, 0x3C00, 0x3C00},
        {1.0f / 3, 0x3555, 0x3555},
        {-1.0f, 0xBC00, 0xBC00},
        {-0.0f, 0x8000, 0x8000},
        {65504.0f, 0x7BFF, 0x7BFF},
        {65519.0f, 0x7BFF, 0x7BFF},
        {Bits(0x477FEFFF), 0x7BFF, 0x7FFF},
        {65520.0f, 0x7C00, 0x7FFF},
        {70000.0f, 0x7C46, 0x7FFF},
        {131008.0f, 0x7FFF, 0x7FFF},
        {131024.0f, 0x7FFF, 0x7FFF},
        {131040.0f, 0x7FFF, 0x7FFF},
        {1e10f, 0x7FFF, 0x7FFF},
        {INFINITY, 0x7FFF, 0x7FFF},
        {-INFINITY, 0xFFFF, 0xFFFF},
        {NAN, 0x7FFF, 0x7FFF},
        {0x1p-14f, 0x0400, 0x0400},
        {0x1p-24f, 0x0001, 0x0001},
        {0x1.8p-24f, 0x0002, 0x0002},
        {0x1p-25f, 0x0000, 0x0000},
        {Bits(0x33000001), 0x0000, 0x0000},  // just above 2^-25: the dropped bits round it down
        {Bits(0x00000001), 0x0000, 0x0000},  // a float denormal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        WORD half = 0;
        generic::FloatToHalfArray(&half, &c.value, 1);
        EXPECT_EQ(half, c.generic);
        EXPECT_EQ(ReferenceFloatToHalf(c.value), c.generic) << "the reference agrees";
        // The 3DNow! variant works in groups of four.
        const float four[4] = {c.value, c.value, c.value, c.value};
        WORD halves[4] = {};
        threednow::FloatToHalfArray(halves, four, 4);
        EXPECT_EQ(halves[3], c.threeDNow);
    }
    const WORD toFloat[] = {0x7C00, 0x7FFF, 0xFFFF, 0x0001, 0x03FF, 0x8000};
    const float expected[] = {65536.0f, 131008.0f, -131008.0f, 0x1p-24f, 1023 * 0x1p-24f, -0.0f};
    for (const Variant& v : kVariants) {
        if (!testsupport::ProcessorRuns(v.needs)) continue;
        float floats[8] = {};
        WORD eight[8] = {};
        std::copy(std::begin(toFloat), std::end(toFloat), eight);
        v.toFloat(floats, eight, 8);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(std::bit_cast<std::uint32_t>(floats[i]), std::bit_cast<std::uint32_t>(expected[i])) << v.name << i;
    }
}

TEST(HalfFloat, FloatsToHalfAgreeWithTheRuleOverADenseSample)
{
    // Every 251st float pattern, and every pattern around the boundaries that matter.
    std::vector<float> floats;
    for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFull; bits += 251) floats.push_back(Bits(static_cast<std::uint32_t>(bits)));
    for (std::uint32_t edge : {0x38800000u, 0x33000000u, 0x477FEFFFu, 0x477FF000u, 0x47FFEFFFu, 0x47FFF000u, 0x7F800000u})
        for (std::uint32_t d = 0; d < 4096; ++d)
            for (std::uint32_t sign : {0u, 0x80000000u}) floats.push_back(Bits(sign | (edge - 2048 + d)));
    const auto count = static_cast<UINT>(floats.size());
    std::vector<WORD> generic(count), threeDNow(count);
    generic::FloatToHalfArray(generic.data(), floats.data(), count);
    threednow::FloatToHalfArray(threeDNow.data(), floats.data(), count);
    for (UINT i = 0; i < count; ++i) {
        ASSERT_EQ(generic[i], ReferenceFloatToHalf(floats[i])) << std::hex << std::bit_cast<std::uint32_t>(floats[i]);
        ASSERT_EQ(threeDNow[i], Reference3DNowFloatToHalf(floats[i]))
            << std::hex << std::bit_cast<std::uint32_t>(floats[i]);
    }
}

// The variants themselves, called directly, give the same halves whatever MXCSR the caller
// leaves: DAZ would read the vector lanes' small integer patterns as zeros, and a rounding mode
// other than nearest would move the 3DNow! rule's small magnitudes. 2^-15 sits both inside a group
// of eight and in the tail.
TEST(HalfFloat, FloatsToHalfDoNotDependOnMxcsr)
{
    if (!testsupport::ProcessorHasSse()) GTEST_SKIP() << "this processor has no MXCSR";
    std::vector<float> floats(19, 0x1p-15f);
    std::uint32_t seed = 12345;
    for (int i = 0; i < 4000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        floats.push_back(Bits((seed >> 5) + 0x30000000u));  // magnitudes from about 2^-31 to 2^-14
        floats.push_back(Bits(seed));
    }
    const auto count = static_cast<UINT>(floats.size());
    for (auto toHalf : {generic::FloatToHalfArray, threednow::FloatToHalfArray}) {
        std::vector<WORD> expected(count), got(count);
        toHalf(expected.data(), floats.data(), count);
        EXPECT_EQ(expected[0], 0x0200);
        EXPECT_EQ(expected[18], 0x0200);
        for (std::uint32_t mxcsr : {0x9FC0u, 0xFFC0u, 0xDFC0u, 0xBFC0u}) {  // DAZ and FTZ, each rounding
            std::uint32_t saved = 0;
            __asm__ volatile("stmxcsr %0" : "=m"(saved));
            __asm__ volatile("ldmxcsr %0" ::"m"(mxcsr));
            toHalf(got.data(), floats.data(), count);
            __asm__ volatile("ldmxcsr %0" ::"m"(saved));
            EXPECT_EQ(got, expected) << std::hex << "MXCSR 0x" << mxcsr;
        }
    }
}

TEST(HalfFloat, TheThreeDNowVariantWorksInOverlappingGroupsOfFour)
{
    // Fewer than four go to the generic routine; five end with a group of the last four.
    const float five[5] = {65520.0f, 1.0f, 2.0f, 3.0f, 70000.0f};
    WORD halves[5] = {};
    threednow::FloatToHalfArray(halves, five + 4, 1);
    EXPECT_EQ(halves[0], 0x7C46);
    threednow::FloatToHalfArray(halves, five, 3);
    EXPECT_EQ(halves[0], 0x7C00);
    threednow::FloatToHalfArray(halves, five, 5);
    EXPECT_EQ(halves[0], 0x7FFF);
    EXPECT_EQ(halves[4], 0x7FFF);
    WORD untouched = 0x1234;
    EXPECT_EQ(threednow::FloatToHalfArray(&untouched, five, 0), &untouched);
    EXPECT_EQ(untouched, 0x1234);
}

// On this processor, at the level its own selection takes, through the dispatch entries: every half
// to float exactly, and floats to half by the rule of the routine the level installs (the 3DNow!
// one's, or the generic one's). The processor matrix runs this on each emulated processor.
TEST(HalfFloat, TheTableConvertsByItsLevelsRuleOnThisProcessor)
{
    platform::ResetPlatform();
    runtime::testing::ResetRoutineTable();
    std::vector<WORD> halves(65536);
    for (unsigned i = 0; i < 65536; ++i) halves[i] = static_cast<WORD>(i);
    std::vector<float> floats(halves.size());
    EXPECT_EQ(HalfToFloatArray(floats.data(), halves.data(), 65536), floats.data());
    for (unsigned i = 0; i < 65536; ++i)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(floats[i]), std::bit_cast<std::uint32_t>(ReferenceHalfToFloat(static_cast<WORD>(i))))
            << "half 0x" << std::hex << i;

    std::vector<float> sample = {1.0f, -0.0f, 65519.0f, 65520.0f, 70000.0f, 131040.0f, INFINITY, NAN, 0x1p-14f, 0x1p-25f,
                                 0x1.8p-24f, Bits(0x33000001), Bits(0x477FEFFF), Bits(0x00000001)};
    std::uint32_t seed = 2024;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        sample.push_back(Bits(seed));
        sample.push_back(Bits((seed >> 5) + 0x30000000u));  // magnitudes around the half denormals
    }
    const bool threeDNow =
        runtime::testing::TableRoutine(SlotFloatToHalfArray) == reinterpret_cast<const void*>(threednow::FloatToHalfArray);
    std::vector<WORD> got(sample.size());
    EXPECT_EQ(FloatToHalfArray(got.data(), sample.data(), static_cast<UINT>(sample.size())), got.data());
    for (std::size_t i = 0; i < sample.size(); ++i)
        ASSERT_EQ(got[i], threeDNow ? Reference3DNowFloatToHalf(sample[i]) : ReferenceFloatToHalf(sample[i]))
            << std::hex << std::bit_cast<std::uint32_t>(sample[i]) << (threeDNow ? " (3DNow! rule)" : " (generic rule)");
    runtime::testing::ResetRoutineTable();
}

TEST(HalfFloat, TheTableChoosesTheVariantOfTheLevel)
{
    struct Case {
        const char* profile;
        WORD fifth;  // 70000 as the fifth of five
    } cases[] = {{"athlon", 0x7FFF}, {"sse2", 0x7C46}, {"sse", 0x7C46}, {"no-cpuid", 0x7C46}};
    for (const Case& c : cases) {
        if (!testsupport::ProcessorRunsProfile(c.profile)) continue;
        SCOPED_TRACE(c.profile);
        platform::ResetPlatform();
        runtime::testing::ResetRoutineTable();
        platform::SelectProcessorProfile(c.profile);
        const float five[5] = {1, 2, 3, 4, 70000.0f};
        WORD halves[5] = {};
        EXPECT_EQ(FloatToHalfArray(halves, five, 5), halves);
        EXPECT_EQ(halves[4], c.fifth);
        float back[5] = {};
        EXPECT_EQ(HalfToFloatArray(back, halves, 5), back);
        EXPECT_EQ(back[3], 4.0f);
        EXPECT_EQ(FloatToHalfArray(halves, five, 0), halves);
    }
    runtime::testing::ResetRoutineTable();
    platform::ResetPlatform();
}

}  // namespace
