// The journal's writes that an order waits for: the commit an acknowledgement
// waits for (the order and its terminal's mark, in one transaction) and the
// commit radio_recv3 waits for (the order marked taken). Each beside
// BM_BareSqliteCommit of bench_link, which commits one row of one table, and
// BM_BareFsync, what the disk asks for one sync; and the same commits
// through rushes and lulls, while the log is copied back and emptied.
// Argument: the journal's sync, 0 normal, 1 full.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "bench/link/bare_fsync.h"
#include "bench/link/latency.h"
#include "link/journal/journal.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace mesnet::journal;
using Steady = std::chrono::steady_clock;

using bench::BM_BareFsync;
using bench::reportLatency;

BENCHMARK(BM_BareFsync)->UseRealTime();

JournalOptions optionsIn(const test_support::TempDir& folder, int64_t sync) {
    JournalOptions options{folder.file("orders.sqlite3")};
    options.sync = sync == 0 ? Sync::Normal : Sync::Full;
    return options;
}

AcceptedOrder orderOf(uint32_t sequence) {
    AcceptedOrder order;
    order.peer = {1, 0x1234567890ABCDEF};
    order.sequence = sequence;
    order.body.parts[mesnet::protocol::kTerminal] = 1;
    order.body.parts[mesnet::protocol::kItemCount] = 3;
    order.body.items = {{1, 1}, {2, 1}, {3, 1}};
    return order;
}

// One order accepted per iteration, each its own commit, as a lone
// terminal's orders are.
void BM_JournalAccept(benchmark::State& state) {
    test_support::TempDir folder;
    Journal journal(optionsIn(folder, state.range(0)));
    std::vector<double> micros;
    uint32_t sequence = 0;
    for (auto _ : state) {
        const AcceptedOrder order = orderOf(++sequence);
        const auto start = Steady::now();
        benchmark::DoNotOptimize(journal.accept({&order, 1}, Clock::now()));
        micros.push_back(std::chrono::duration<double, std::micro>(Steady::now() - start).count());
    }
    reportLatency(state, micros);
}
BENCHMARK(BM_JournalAccept)->Arg(0)->Arg(1)->UseRealTime();

// One waiting order marked taken per iteration.
void BM_JournalMarkTaken(benchmark::State& state) {
    test_support::TempDir folder;
    Journal journal(optionsIn(folder, state.range(0)));
    std::vector<double> micros;
    uint32_t sequence = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const AcceptedOrder order = orderOf(++sequence);
        const int64_t id = journal.accept({&order, 1}, Clock::now()).front();
        state.ResumeTiming();
        const auto start = Steady::now();
        journal.markTaken(id, Clock::now());
        micros.push_back(std::chrono::duration<double, std::micro>(Steady::now() - start).count());
    }
    reportLatency(state, micros);
}
BENCHMARK(BM_JournalMarkTaken)->Arg(0)->Arg(1)->UseRealTime();

// The commits of rushes of orders, each rush followed by a lull of 250 to
// 350 ms with no commit, around the pause after which the journal empties its
// log: what the checkpoints, and the emptying, cost the commits that an
// acknowledgement waits for. One iteration is one rush and its lull; max_us
// is the longest commit of all.
void BM_JournalRushesAndLulls(benchmark::State& state) {
    test_support::TempDir folder;
    Journal journal(optionsIn(folder, state.range(0)));
    std::vector<double> micros;
    uint32_t sequence = 0;
    int lull = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1500; ++i) {
            const AcceptedOrder order = orderOf(++sequence);
            const auto start = Steady::now();
            benchmark::DoNotOptimize(journal.accept({&order, 1}, Clock::now()));
            micros.push_back(
                std::chrono::duration<double, std::micro>(Steady::now() - start).count());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250 + 25 * (lull++ % 5)));
    }
    state.counters["max_us"] = *std::max_element(micros.begin(), micros.end());
    reportLatency(state, micros);
}
BENCHMARK(BM_JournalRushesAndLulls)->Arg(0)->Arg(1)->Iterations(10)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
