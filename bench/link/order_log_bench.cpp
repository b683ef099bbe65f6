// The journal's read API as a follower uses it: how long one poll for new
// orders takes on a journal of a busy month (100,000 orders, names set), when
// nothing is new and when one order is, and how long a day's listing takes
// with every item's name looked up. The base holds the journal open
// meanwhile, as it does while a ticket printer follows it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/journal/journal.h"
#include "link/journal/order_log.h"
#include "tests/support/temp_dir.h"

namespace {

namespace p = mesnet::protocol;
using namespace mesnet::journal;
using namespace std::chrono_literals;

constexpr int kOrders = 100'000;
constexpr int kBatch = 1'000;
constexpr int32_t kNamedPlus = 3'000;

// A journal with kOrders orders of three items each over 30 days, and the
// whole PLU table named, then renamed halfway.
class BusyJournal {
public:
    BusyJournal() {
        JournalOptions options{folder_.file("orders.sqlite3")};
        options.retention = 24h * 365;
        journal_ = std::make_unique<Journal>(options);
        const auto start = Clock::now() - 24h * 30;
        for (int batch = 0; batch < kOrders / kBatch; ++batch) {
            if (batch == 0 || batch == kOrders / kBatch / 2)
                nameAll(batch == 0 ? "Item " : "Renamed ");
            std::vector<AcceptedOrder> orders(kBatch);
            for (int i = 0; i < kBatch; ++i) {
                AcceptedOrder& order = orders[static_cast<std::size_t>(i)];
                const int n = batch * kBatch + i;
                order.peer = {n % 8 + 1, 1};
                order.sequence = static_cast<uint32_t>(n);
                order.body.items = {{n % kNamedPlus + 1, 1}, {(n * 7) % kNamedPlus + 1, 2}, {1, 1}};
            }
            journal_->accept(orders, start + (24h * 30) * batch / (kOrders / kBatch));
        }
    }
    Journal& journal() { return *journal_; }
    std::string path() const { return folder_.file("orders.sqlite3"); }

private:
    void nameAll(const std::string& prefix) {
        for (int32_t plu = 1; plu <= kNamedPlus; ++plu) {
            p::Name name;
            name.fill(' ');
            (prefix + std::to_string(plu)).copy(name.data(), name.size());
            journal_->setName(plu + 32, name);
        }
    }

    test_support::TempDir folder_;
    std::unique_ptr<Journal> journal_;
};

BusyJournal& busyJournal() {
    static BusyJournal journal;
    return journal;
}

// Argument: how many orders are new at each poll (0 or 1).
void BM_FollowPoll(benchmark::State& state) {
    OrderLog log(busyJournal().path());
    const int64_t last = log.lastId();
    const int64_t from = last - state.range(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(log.after(from));
}
BENCHMARK(BM_FollowPoll)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One day's orders (about 3,300), every item's name looked up.
void BM_ListADay(benchmark::State& state) {
    OrderLog log(busyJournal().path());
    const auto newest = log.after(log.lastId() - 1).front().receivedMs;
    OrderFilter day;
    day.receivedFromMs = newest - 24 * 3600 * 1000;
    std::size_t orders = 0;
    for (auto _ : state)
        orders = log.orders(day).size();
    state.counters["orders"] = static_cast<double>(orders);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(orders));
}
BENCHMARK(BM_ListADay)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
