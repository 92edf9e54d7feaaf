// FloatToHalfArray and HalfToFloatArray on 16 M values for every variant this machine can run, each
// against the processor's own half conversions (F16C) as the physical limit, measured in the same
// iterations and reported as `ratio`. The rules differ at exponent 31, so F16C is a speed reference,
// not a result reference; the 3DNow! variants are this library's portable forms of those
// instructions.
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <cstdint>
#include <vector>

#include "bench/measure.h"
#include "runtime/half_float.h"

namespace {

constexpr UINT kValues = 16u << 20;

const std::vector<float>& Floats()
{
    static const std::vector<float> floats = [] {
        std::vector<float> values(kValues);
        std::uint32_t state = 12345;
        for (float& value : values) {
            state = state * 1664525u + 1013904223u;
            value = static_cast<float>(static_cast<std::int32_t>(state)) * 0x1p-17f;  // ±16384, many scales
        }
        return values;
    }();
    return floats;
}

const std::vector<WORD>& Halves()
{
    static const std::vector<WORD> halves = [] {
        std::vector<WORD> values(kValues);
        for (UINT i = 0; i < kValues; ++i) values[i] = static_cast<WORD>(i * 2654435761u >> 16);
        return values;
    }();
    return halves;
}

__attribute__((target("f16c,avx"))) WORD* FloatToHalfF16c(WORD* out, const float* in, UINT count)
{
    UINT i = 0;
    for (; i + 8 <= count; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_cvtps_ph(_mm256_loadu_ps(in + i), _MM_FROUND_TO_NEAREST_INT));
    for (; i < count; ++i) out[i] = _cvtss_sh(in[i], _MM_FROUND_TO_NEAREST_INT);
    return out;
}

__attribute__((target("f16c,avx"))) float* HalfToFloatF16c(float* out, const WORD* in, UINT count)
{
    UINT i = 0;
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps(out + i, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i))));
    for (; i < count; ++i) out[i] = _cvtsh_ss(in[i]);
    return out;
}

// Times `convert` and `reference` over the same input into the same kind of output, alternately.
template <typename Out, typename In, typename Convert>
void AgainstF16c(benchmark::State& state, const std::vector<In>& in, Convert convert, Convert reference)
{
    if (!__builtin_cpu_supports("f16c") || !__builtin_cpu_supports("avx")) return state.SkipWithError("no F16C");
    std::vector<Out> out(kValues);
    bench::MeasureAgainstLimit(
        state, [&] { benchmark::DoNotOptimize(convert(out.data(), in.data(), kValues)); },
        [&] { benchmark::DoNotOptimize(reference(out.data(), in.data(), kValues)); });
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kValues);
}

void ToHalf(benchmark::State& state, WORD* (*convert)(WORD*, const float*, UINT))
{
    AgainstF16c<WORD>(state, Floats(), convert, FloatToHalfF16c);
}

void ToFloat(benchmark::State& state, float* (*convert)(float*, const WORD*, UINT))
{
    if (convert == runtime::sse2::HalfToFloatArray && !__builtin_cpu_supports("sse2")) return state.SkipWithError("no SSE2");
    AgainstF16c<float>(state, Halves(), convert, HalfToFloatF16c);
}

// This machine's timings drift between runs, so every case is repeated and summarised.
#define HALF_FLOAT_BENCHMARK(function, name, routine) \
    BENCHMARK_CAPTURE(function, name, routine)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)

HALF_FLOAT_BENCHMARK(ToHalf, generic (also SSE and SSE2), runtime::generic::FloatToHalfArray);
HALF_FLOAT_BENCHMARK(ToHalf, 3DNow!, runtime::threednow::FloatToHalfArray);
HALF_FLOAT_BENCHMARK(ToFloat, generic, runtime::generic::HalfToFloatArray);
HALF_FLOAT_BENCHMARK(ToFloat, 3DNow!, runtime::threednow::HalfToFloatArray);
HALF_FLOAT_BENCHMARK(ToFloat, SSE, runtime::sse::HalfToFloatArray);
HALF_FLOAT_BENCHMARK(ToFloat, SSE2, runtime::sse2::HalfToFloatArray);

}  // namespace
