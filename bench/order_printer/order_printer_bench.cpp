// How soon an order is on paper, and how many tickets a second the printer
// path takes: a base station with its journal on disk, terminals sending
// orders over loopback, and the program's own follower (journal read-only,
// state file, ESC/POS over TCP with real-time status before and after each
// ticket) printing on the tests' virtual printer.
//
//   BM_AckToLastByte: one order at a time, each at a random moment (0 to
//     100 ms after the last ticket, as orders come when waiters send them);
//     from the terminal's acknowledgement to the ticket's cut arriving at
//     the printer (p50, p99). The follower wakes on the journal's commit,
//     as the program does.
//   BM_AckToLastByteTwoStations: the same with a bar and a kitchen, each
//     with its own printer and its own follower, orders of drinks, of food
//     and of both in turn; from the acknowledgement to the cut of the
//     order's part on each printer (p50, p99 per printer).
//   BM_TicketsPerSecond/N: N orders already in the journal, printed from a
//     fresh start: tickets a second through state commits and status
//     round trips.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <thread>

#include "link/standin/base_station.h"
#include "link/terminal/terminal_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keys.h"
#include "tests/tools/order_printer/virtual_printer.h"
#include "tools/order_printer/order_follower.h"
#include "tools/stations/journal_newest.h"
#include "tools/stations/stations_file.h"
#include "tools/stations/stations_history.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace protocol = mesnet::protocol;

protocol::OrderBody orderForTable(int32_t terminal, int32_t table) {
    protocol::OrderBody order;
    order.parts[protocol::kTerminal] = terminal;
    order.parts[protocol::kTableNumber] = table;
    order.parts[protocol::kItemCount] = 3;
    order.items = {{1, 2}, {15, 1}, {250, 4}};
    return order;
}

// A base with its journal, and a thread that takes orders as the console does.
struct Bench {
    test_support::TempDir dir;
    std::string journal = dir.file("orders.sqlite3");
    std::unique_ptr<mesnet::base::BaseStation> base;
    std::atomic<bool> closing{false};
    std::thread console;
    printer_test::VirtualPrinter printer;

    Bench() {
        mesnet::base::BaseOptions options;
        options.port = 0;
        options.keyFile = test_support::writeTestKeys(dir.file("keys"), 8);
        options.journal.path = journal;
        base = std::make_unique<mesnet::base::BaseStation>(options);
        console = std::thread([this] {
            protocol::OrderBody order;
            while (!closing)
                if (base->takeOrder(order) != mesnet::base::BaseStation::Take::Taken)
                    std::this_thread::sleep_for(1ms);
        });
    }
    ~Bench() {
        closing = true;
        console.join();
    }

    mesnet::terminal::ClientOptions client(int32_t terminal) const {
        mesnet::terminal::ClientOptions options;
        options.base.port(base->port());
        options.terminal = terminal;
        options.key = test_support::testKey(terminal);
        return options;
    }
};

// The program's "run" loop on a thread of its own.
class Follower {
public:
    // Prints on `printer` (the bench's own by default), only the station's
    // part of each order when a station is given, by the stations history
    // beside the journal as the program does (the file at `stationsFile`).
    Follower(Bench& bench, bool fromStart, printer_test::VirtualPrinter* printer = nullptr,
             std::optional<order_printer::PrintStation> station = {},
             const std::string& stationsFile = {})
        : journal_(bench.journal)
        , state_(bench.dir.file("printer" + (station ? "-" + station->name : "") + ".sqlite3")) {
        std::string why;
        printer_ = order_printer::makeConnection(
            *order_printer::parsePrinterAddress((printer ? *printer : bench.printer).uri(), why),
            {});
        if (fromStart)
            state_.start(0);
        order_printer::FollowOptions options;
        options.station = std::move(station);
        if (!stationsFile.empty()) {
            history_ = std::make_unique<stations::StationsHistory>(
                stations::historyPathBeside(bench.journal), stationsFile,
                stations::newestOrderIn(journal_));
            options.history = history_.get();
        }
        follower_ = std::make_unique<order_printer::OrderFollower>(
            journal_, *printer_, state_, [](const order_printer::Report&) {}, "bench", options);
        thread_ = std::thread([this] {
            while (!stop_) {
                const Clock::time_point next = follower_->service(Clock::now());
                journal_.wait(std::chrono::ceil<std::chrono::milliseconds>(
                    std::min(next - Clock::now(), Clock::duration(50ms))));
            }
        });
    }
    ~Follower() {
        stop_ = true;
        thread_.join();
    }

private:
    mesnet::journal::JournalFollower journal_;
    std::unique_ptr<stations::StationsHistory> history_;
    order_printer::PrintState state_;
    std::unique_ptr<order_printer::PrinterConnection> printer_;
    std::unique_ptr<order_printer::OrderFollower> follower_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void BM_AckToLastByte(benchmark::State& state) {
    constexpr int kOrders = 200;
    for (auto _ : state) {
        Bench bench;
        Follower follower(bench, true);
        mesnet::terminal::TerminalClient terminal(bench.client(1));
        std::vector<double> millis;
        std::mt19937 random(17);
        std::uniform_int_distribution<int> gap(0, 100);
        for (int n = 1; n <= kOrders; ++n) {
            std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
            if (!terminal.sendOrder(orderForTable(1, n), 5s)) {
                state.SkipWithError("an order was not acknowledged");
                return;
            }
            const Clock::time_point acked = Clock::now();
            if (!bench.printer.waitForTickets(static_cast<std::size_t>(n), 10s)) {
                state.SkipWithError("a ticket did not print");
                return;
            }
            const auto ticket = bench.printer.tickets().back();
            millis.push_back(
                std::chrono::duration<double, std::milli>(ticket.cutAt - acked).count());
        }
        std::sort(millis.begin(), millis.end());
        state.counters["p50_ms"] = millis[millis.size() / 2];
        state.counters["p99_ms"] = millis[millis.size() * 99 / 100];
        state.counters["max_ms"] = millis.back();
    }
}
BENCHMARK(BM_AckToLastByte)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Order n: drinks (PLU 1 and 15), food (250), or both, in turn.
protocol::OrderBody splitOrder(int32_t table, int n) {
    protocol::OrderBody order = orderForTable(1, table);
    if (n % 3 == 0)
        order.items = {{1, 2}, {15, 1}};
    else if (n % 3 == 1)
        order.items = {{250, 4}};
    order.parts[protocol::kItemCount] = static_cast<int32_t>(order.items.size());
    return order;
}

void BM_AckToLastByteTwoStations(benchmark::State& state) {
    constexpr int kOrders = 300;
    constexpr const char* kStations = "bar = 1-99\ncozinha = 100-299\ndefault = cozinha\n";
    const auto table = std::get<stations::StationTable>(stations::parseStations(kStations));
    for (auto _ : state) {
        Bench bench;
        const std::string stationsFile = bench.dir.file("stations.conf");
        std::ofstream(stationsFile) << kStations;
        printer_test::VirtualPrinter kitchen;
        Follower bar(bench, true, &bench.printer, order_printer::PrintStation{"bar", table},
                     stationsFile);
        Follower cozinha(bench, true, &kitchen, order_printer::PrintStation{"cozinha", table},
                         stationsFile);
        mesnet::terminal::TerminalClient terminal(bench.client(1));
        std::map<std::string, std::vector<double>> millis;
        std::size_t barTickets = 0, kitchenTickets = 0;
        std::mt19937 random(17);
        std::uniform_int_distribution<int> gap(0, 100);
        for (int n = 0; n < kOrders; ++n) {
            std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
            if (!terminal.sendOrder(splitOrder(n + 1, n), 5s)) {
                state.SkipWithError("an order was not acknowledged");
                return;
            }
            const Clock::time_point acked = Clock::now();
            const auto measure = [&](const char* name, printer_test::VirtualPrinter& printer,
                                     std::size_t& count) {
                if (!printer.waitForTickets(++count, 10s))
                    return false;
                millis[name].push_back(std::chrono::duration<double, std::milli>(
                                           printer.tickets().back().cutAt - acked)
                                           .count());
                return true;
            };
            const bool drinks = n % 3 != 1, food = n % 3 != 0;
            if ((drinks && !measure("bar", bench.printer, barTickets)) ||
                (food && !measure("cozinha", kitchen, kitchenTickets))) {
                state.SkipWithError("a ticket did not print");
                return;
            }
        }
        for (auto& [name, times] : millis) {
            std::sort(times.begin(), times.end());
            state.counters[name + "_p50_ms"] = times[times.size() / 2];
            state.counters[name + "_p99_ms"] = times[times.size() * 99 / 100];
            state.counters[name + "_tickets"] = static_cast<double>(times.size());
        }
    }
}
BENCHMARK(BM_AckToLastByteTwoStations)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TicketsPerSecond(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Bench bench;
        {
            std::vector<std::thread> terminals;
            for (int32_t t = 1; t <= 4; ++t)
                terminals.emplace_back([&, t] {
                    mesnet::terminal::TerminalClient terminal(bench.client(t));
                    for (std::size_t n = 0; n < count / 4; ++n)
                        terminal.sendOrder(orderForTable(t, static_cast<int32_t>(n)), 5s);
                });
            for (std::thread& t : terminals)
                t.join();
        }
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        Follower follower(bench, true);
        if (!bench.printer.waitForTickets(count, 120s)) {
            state.SkipWithError("not every ticket printed");
            return;
        }
        const double seconds =
            std::chrono::duration<double>(bench.printer.tickets().back().cutAt - start).count();
        state.counters["tickets_per_s"] = static_cast<double>(count) / seconds;
    }
}
BENCHMARK(BM_TicketsPerSecond)
    ->Arg(400)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
