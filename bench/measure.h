// Timing shared by the benchmarks that measure a routine against a limit in the same iterations.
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

// Runs `work` and then `limit` once in every iteration; `work`'s time is the benchmark's (manual
// time), and the limit's is reported beside it with their ratio. Returns the seconds `work` took
// in all.
template <typename Work, typename Limit>
double MeasureAgainstLimit(benchmark::State& state, Work&& work, Limit&& limit)
{
    double workSeconds = 0, limitSeconds = 0;
    for (auto _ : state) {
        const double seconds = Seconds(work);
        state.SetIterationTime(seconds);
        workSeconds += seconds;
        limitSeconds += Seconds(limit);
    }
    state.counters["limit_ms"] = limitSeconds / static_cast<double>(state.iterations()) * 1e3;
    state.counters["ratio"] = workSeconds / limitSeconds;
    return workSeconds;
}

}  // namespace bench
