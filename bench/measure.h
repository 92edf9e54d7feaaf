// Timing helpers shared by the benchmarks that measure a routine against a reference in the same
// iterations.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

namespace bench {

// Seconds that `work` takes, by the steady clock.
template <typename Work>
double Seconds(Work&& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Reports the measured work's time per iteration as the benchmark's time and the limit's, taken in
// the same iterations, beside it with their ratio.
inline void ReportAgainstLimit(benchmark::State& state, double workSeconds, double limitSeconds)
{
    const double iterations = static_cast<double>(state.iterations());
    state.counters["limit_ms"] = limitSeconds / iterations * 1e3;
    state.counters["ratio"] = workSeconds / limitSeconds;
}

}  // namespace bench
