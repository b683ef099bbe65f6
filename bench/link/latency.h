// The counters the link's benchmarks report for timings they take one by one.
#ifndef BENCH_LINK_LATENCY_H
#define BENCH_LINK_LATENCY_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace bench {

// Median and 99th percentile of the timings, in microseconds, as p50_us and
// p99_us. Sorts them.
inline void reportLatency(benchmark::State& state, std::vector<double>& micros) {
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

} // namespace bench

#endif
