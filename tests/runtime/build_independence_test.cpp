// The numbers of the table routines and of the numeric entries do not depend on the caller's
// floating-point state (x87 precision and rounding, MXCSR's rounding, DAZ and FTZ) nor on the build:
// every processor level gives the same bits in every state, the same on the 64-bit and the 32-bit
// build, and the caller's state comes back unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/testing.h"
#include "runtime/normalize.h"
#include "runtime/routine_slots.h"
#include "runtime/routine_table.h"
#include "runtime/testing.h"
#include "support/processor.h"

namespace {

using namespace runtime;

struct FloatingPointState {
    std::uint16_t x87;
    std::uint32_t mxcsr;
};

// A processor without SSE has no MXCSR: its state is the x87 control word alone, and the MXCSR
// half of a state reads as Linux's default.
FloatingPointState CurrentState()
{
    FloatingPointState state{0, 0x1F80};
    __asm__ volatile("fnstcw %0" : "=m"(state.x87));
    if (testsupport::ProcessorHasSse()) __asm__ volatile("stmxcsr %0" : "=m"(state.mxcsr));
    return state;
}

void SetState(const FloatingPointState& state)
{
    __asm__ volatile("fldcw %0" ::"m"(state.x87));
    if (testsupport::ProcessorHasSse()) __asm__ volatile("ldmxcsr %0" ::"m"(state.mxcsr));
}

const FloatingPointState kLinuxDefault{0x037F, 0x1F80};
// The thread default on Windows, and states that a careless caller may leave: x87 rounding up,
// towards zero at double precision, and down; DAZ and FTZ with each rounding direction. (Single
// precision is left out: the 32-bit tests run under an emulator that rounds even the caller's
// loads and stores of doubles to it, which the processor does not.)
const FloatingPointState kCallerStates[] = {
    {0x027F, 0x1F80}, {0x0B7F, 0xDFC0}, {0x0E7F, 0xFFC0}, {0x077F, 0x9FC0},
};

// A float with the bits given, a signalling NaN made quiet: the x87 unit quietens one on every load,
// so its payload is the processor's to change.
float FromBits(std::uint32_t bits)
{
    const bool nan = (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x7FFFFFu) != 0;
    return std::bit_cast<float>(nan ? bits | 0x400000u : bits);
}

// A fixed sample: plain values, values near the routines' edges, denormals, and pseudo-random bit
// patterns over the whole range (NaNs included).
std::vector<float> Sample()
{
    std::vector<float> values = {0.0f, -0.0f, 1.0f, 1.000001f, 1.0f + 0x1p-24f, 0x1p-30f, 0x1p-65f, 0x1p-149f,
                                 0x1.8p-126f, 65519.0f, 65520.0f, 131040.0f, 0x1.0002p-25f, 3.0f, -4.0f, 12.0f};
    std::uint32_t seed = 0x2545F491;
    for (int i = 0; i < 3000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        values.push_back(FromBits(seed));
        // Small magnitudes, where the half conversions round and the denormal modes bite.
        values.push_back(FromBits((seed >> 8) + 0x33000000u));
    }
    return values;
}

// FNV-1a over everything the routines give for the sample, with or without the normalisation and
// the other table routines, whose SSE variants start from the processor's own estimates.
// What a digest leaves out: nothing; the routines that divide through the SSE array kernels'
// reciprocal estimate (the point arrays and the projection arrays that use them); or everything
// whose SSE variants start from an estimate (the normalisation and every other table routine).
enum class Estimates { Included, PointArraysLeftOut, LeftOut };

std::uint64_t DigestOfEveryRoutine(Estimates estimates);

std::uint64_t Digest(const std::vector<float>& sample, Estimates estimates = Estimates::Included)
{
    std::uint64_t hash = 0xCBF29CE484222325ull;
    const auto mix = [&](const void* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) hash = (hash ^ static_cast<const std::uint8_t*>(bytes)[i]) * 0x100000001B3ull;
    };
    const bool withNormalize = estimates != Estimates::LeftOut;
    for (std::size_t i = 0; withNormalize && i + 2 < sample.size(); i += 3) {
        const Vector3 v{sample[i], sample[i + 1], sample[i + 2]};
        Vector3 out{};
        NormalizeVector3(&out, &v);
        mix(&out, sizeof out);
    }
    std::vector<WORD> halves(sample.size());
    FloatToHalfArray(halves.data(), sample.data(), static_cast<UINT>(sample.size()));
    mix(halves.data(), halves.size() * sizeof(WORD));
    std::vector<float> back(halves.size());
    HalfToFloatArray(back.data(), halves.data(), static_cast<UINT>(halves.size()));
    mix(back.data(), back.size() * sizeof(float));
    for (std::size_t i = 0; i + 1 < sample.size(); ++i) {
        const bool near = NearlyEqual(sample[i], sample[i + 1]) || NearlyEqual(sample[i], 1.0f);
        const double reciprocal = ApproxReciprocalSqrt(sample[i]);
        mix(&near, sizeof near);
        mix(&reciprocal, sizeof reciprocal);
    }
    if (withNormalize) hash ^= DigestOfEveryRoutine(estimates);
    return hash;
}

// Every table routine through its dispatch entry, on arguments drawn from a fixed sample: pointers
// to buffers of sample floats (inputs and outputs alike), floats from the sample, and 16 for every
// count and stride. Hashes what each returns and every buffer afterwards, NaNs as one pattern (the
// x87 unit and the vector units propagate different NaN payloads). The vertex routines are left
// out: their element descriptions are byte offsets, which random floats cannot be.
class EveryRoutine {
public:
    explicit EveryRoutine(std::uint64_t& hash) : hash_(hash) {}

    template <unsigned Slot, class Result, class... Parameters>
    void Run(Result (*routine)(Parameters...))
    {
        buffers_.clear();
        std::tuple<Parameters...> arguments{Make<Parameters>()...};
        if constexpr (std::is_void_v<Result>) {
            std::apply(routine, arguments);
        } else {
            const Result result = std::apply(routine, arguments);
            if constexpr (std::is_pointer_v<Result>) Mix(result == nullptr);
            else if constexpr (std::is_floating_point_v<Result>) MixFloat(result);
            else Mix(result);
        }
        for (const auto& buffer : buffers_)
            for (float value : buffer) MixFloat(value);
    }

private:
    static constexpr std::size_t kBufferFloats = 16 * 16 / sizeof(float) + 16;

    float NextFloat()
    {
        seed_ = seed_ * 1664525u + 1013904223u;
        // Mostly ordinary values; one in sixteen from the edges.
        static constexpr float kEdges[] = {0.0f, -0.0f, 1.0f, 0x1p-70f, 1e30f, NAN, INFINITY, 0x1p-140f};
        if ((seed_ >> 28) == 0) return kEdges[(seed_ >> 8) % 8];
        return static_cast<float>(static_cast<std::int32_t>(seed_ >> 8) - (1 << 23)) * 0x1p-21f;
    }

    template <class T>
    T Make()
    {
        if constexpr (std::is_pointer_v<T>) {
            buffers_.emplace_back(kBufferFloats);
            for (float& value : buffers_.back()) value = NextFloat();
            return reinterpret_cast<T>(buffers_.back().data());
        } else if constexpr (std::is_same_v<T, float>) {
            return NextFloat();
        } else {
            return T{16};
        }
    }

    template <class T>
    void Mix(const T& value)
    {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
        for (std::size_t i = 0; i < sizeof value; ++i) hash_ = (hash_ ^ bytes[i]) * 0x100000001B3ull;
    }
    void MixFloat(float value) { Mix(value != value ? 0x7FC00000u : std::bit_cast<std::uint32_t>(value)); }

    std::uint64_t& hash_;
    std::uint32_t seed_ = 0x9E3779B9u;
    std::vector<std::vector<float>> buffers_;
};

std::uint64_t DigestOfEveryRoutine(Estimates estimates)
{
    const auto leftOut = [&](unsigned slot) {
        return slot == SlotBlendSkinnedVertices || slot == SlotEvaluateCurvedTriangle ||
               (estimates == Estimates::PointArraysLeftOut &&
                (slot == SlotTransformPoint2Array || slot == SlotTransformPoint3Array ||
                 slot == SlotProjectVector3Array || slot == SlotUnprojectVector3Array));
    };
    std::uint64_t hash = 0xCBF29CE484222325ull;
    EveryRoutine every(hash);
    for (int round = 0; round < 20; ++round) {
#define RUN_SLOT(slot, name, result, parameters, arguments) \
    if (!leftOut(slot)) every.Run<slot>(&runtime::name);
        RUNTIME_ROUTINE_SLOTS(RUN_SLOT)
#undef RUN_SLOT
    }
    return hash;
}

// Each processor profile whose selection this processor runs, and "native", this processor itself.
class FloatingPointIndependence : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        platform::ResetPlatform();
        runtime::testing::ResetRoutineTable();
        ASSERT_TRUE(platform::SelectProcessorProfile(GetParam()));
        if (!testsupport::ProcessorRunsProfile(GetParam())) GTEST_SKIP() << "this processor cannot run its routines";
        saved_ = CurrentState();
    }
    void TearDown() override
    {
        SetState(saved_);
        runtime::testing::ResetRoutineTable();
        platform::ResetPlatform();
    }
    FloatingPointState saved_{};
};

TEST_P(FloatingPointIndependence, EveryCallerStateGivesTheSameBitsAndGetsItsStateBack)
{
    const std::vector<float> sample = Sample();
    SetState(kLinuxDefault);
    const std::uint64_t expected = Digest(sample);
    for (const FloatingPointState& state : kCallerStates) {
        SCOPED_TRACE(::testing::Message() << std::hex << "x87 0x" << state.x87 << ", MXCSR 0x" << state.mxcsr);
        SetState(state);
        const std::uint64_t got = Digest(sample);
        const FloatingPointState after = CurrentState();
        SetState(kLinuxDefault);
        EXPECT_EQ(got, expected);
        EXPECT_EQ(after.x87, state.x87);
        if (testsupport::ProcessorHasSse()) {
            EXPECT_EQ(after.mxcsr & ~0x3Fu, state.mxcsr) << "only the exception flags may change";
        }
    }
}

// The digests of each selection, the same on every build and every processor that makes it; a
// change of the routines' rules changes them. What starts from an SSE estimate is left out: the
// estimates differ between processors (and under an emulator), as the instructions' documentation
// allows.
TEST_P(FloatingPointIndependence, EveryBuildGivesTheSameBits)
{
    const struct {
        const char* selection;  // as testsupport::InstalledSelection names it
        Estimates estimates;
        std::uint64_t digest;
    } kExpected[] = {
        {"generic", Estimates::Included, 1842038488817353695ull},
        // The extended group's routines compute as the 3DNow! group's.
        {"3dnow", Estimates::Included, 9502242062761630260ull},
        {"3dnow+ext", Estimates::Included, 9502242062761630260ull},
        {"3dnow+ext+sse-arrays", Estimates::PointArraysLeftOut, 12093966406719038998ull},
        {"sse", Estimates::LeftOut, 2731673482299741270ull},
        {"sse2", Estimates::LeftOut, 2731673482299741270ull},
    };
    SetState(kLinuxDefault);
    SelectRoutines();
    const std::string selection = testsupport::InstalledSelection();
    const std::vector<float> sample = Sample();
    const auto* expected = std::find_if(std::begin(kExpected), std::end(kExpected),
                                        [&](const auto& e) { return selection == e.selection; });
    ASSERT_NE(expected, std::end(kExpected)) << "no digest pinned for the selection " << selection << ": "
                                             << Digest(sample, Estimates::Included) << " with every routine";
    EXPECT_EQ(Digest(sample, expected->estimates), expected->digest) << selection;
}

INSTANTIATE_TEST_SUITE_P(Levels, FloatingPointIndependence,
                         ::testing::Values("no-cpuid", "k6-2", "athlon-thunderbird", "athlon", "sse", "sse2", "native"),
                         [](const auto& info) {
                             std::string name = std::string(info.param) == "no-cpuid" ? "generic" : info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
