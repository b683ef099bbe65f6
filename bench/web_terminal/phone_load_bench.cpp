// Many phones at once through the web terminal server, beside the same load
// sent to the base without it.
//
// BM_PhonesThroughWebServer/N: a base opened in this process through the
// link library (radio_init, a thread taking orders with radio_recv3 as the
// console's poll does: all that wait, then a pause of --base_poll_ms, 5 by
// default), the real `web-terminal serve` process on loopback, and N phones
// paired with codes from `web-terminal pair` (pairing is not timed). The
// phones are QWebSockets on --client_threads client threads (1 by default).
// Each phone sends --orders_per_s orders a second (10 by default; 1 to 3
// items, a new id each) for --load_seconds (5 by default), the phones' first
// orders spread over one interval, and does not wait for answers.
//
// Measured at the phone: send to "queued" (queued_*_ms) and send to "acked"
// (ack_*_ms), median, 99th percentile and the longest. Checked: every order
// answered "queued" once and "acked" once, and the base took each once (the
// label says when not). Memory: the server's resident size (VmRSS) and
// proportional size (Pss) before any phone paired and after all had
// ordered, per phone (kb_per_phone, pss_kb_per_phone); kb_per_phone_connected
// is the share before ordering. server_cpu_pct is the server's CPU time over
// the load (100 = one core), server_cpu_us_per_order the same per order;
// client_cpu_pct and send_lag_max_ms show whether the phones' side kept up.
//
// BM_TerminalsDirect/N: the same base, load and check with N TerminalClients
// sending straight to the base, one thread each as the server's links run:
// base_*_ms is the link's own round trip, order sent to acknowledged, so the
// web server's share is the difference.
//
// The iteration's time is the load's: the first order's due time to the
// last acknowledgement. Figures only; nothing here passes or fails. The
// figures depend on the machine's other load: run it on a quiet one.
#include <QCoreApplication>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iostream>
#include <thread>

#include "bench/web_terminal/direct_terminals.h"
#include "bench/web_terminal/in_process_base.h"
#include "bench/web_terminal/pairing_codes.h"
#include "bench/web_terminal/phone_fleet.h"
#include "bench/web_terminal/process_figures.h"
#include "bench/web_terminal/round_trips.h"
#include "bench/web_terminal/taken_once.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keys.h"
#include "tests/support/web_terminal_program.h"

namespace {

using namespace std::chrono_literals;
using namespace web_bench;

// Set from the command line in main.
int loadSeconds = 5;
int clientThreads = 1;
int basePollMs = 5;
int ordersPerSecond = 10; // each phone's or terminal's
constexpr int kStartMs = 30000;

double ms(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Polls `done` until it holds or the time is up.
bool waitUntil(const std::function<bool()>& done, Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

LoadPlan planFor(int terminals) {
    return {terminals,
            loadSeconds * ordersPerSecond,
            std::chrono::duration_cast<Clock::duration>(1s) / ordersPerSecond,
            {}};
}

// Waits until the base took `total` orders, then checks each was taken once;
// the first fault, if any.
std::string baseFault(const InProcessBase& base, const LoadPlan& plan) {
    const auto total = static_cast<uint64_t>(plan.terminals) * plan.ordersEach;
    waitUntil([&] { return base.takenCount() >= total; }, 30s);
    return checkTakenOnce(base.taken(), plan.terminals, plan.ordersEach);
}

void reportFault(benchmark::State& state, const std::string& fault) {
    if (fault.empty())
        return;
    std::cerr << "fault: " << fault << '\n';
    state.SetLabel("FAULT: " + fault);
}

// The phones' answers: round trips, counts, and the first fault.
struct PhoneFigures {
    std::vector<double> queuedMs;
    std::vector<double> ackedMs;
    int sent = 0;
    int acked = 0;
    Clock::time_point lastAck{};
    std::string fault;
};

PhoneFigures phoneFigures(const std::vector<PhoneOrders>& phones) {
    PhoneFigures figures;
    for (const PhoneOrders& phone : phones)
        for (std::size_t i = 0; i < phone.orders.size(); ++i) {
            const OrderTimes& order = phone.orders[i];
            ++figures.sent;
            if (order.queuedAnswers == 1)
                figures.queuedMs.push_back(ms(order.queued - order.sent));
            if (order.ackedAnswers == 1) {
                ++figures.acked;
                figures.ackedMs.push_back(ms(order.acked - order.sent));
                figures.lastAck = std::max(figures.lastAck, order.acked);
            }
            if (figures.fault.empty() && (order.queuedAnswers != 1 || order.ackedAnswers != 1))
                figures.fault = "order " + std::to_string(i + 1) + " of terminal " +
                                std::to_string(phone.terminal) + " was queued " +
                                std::to_string(order.queuedAnswers) + " and acked " +
                                std::to_string(order.ackedAnswers) + " times";
        }
    return figures;
}

void BM_PhonesThroughWebServer(benchmark::State& state) {
    const int phones = static_cast<int>(state.range(0));
    for (auto _ : state) {
        test_support::TempDir folder;
        const QString keys = QString::fromStdString(
            test_support::writeTestKeys(folder.file("terminals.keys"), phones));
        const QString stateFolder = QString::fromStdString(folder.file("state"));
        const std::string journal = folder.file("orders.sqlite3");
        InProcessBase base(keys.toStdString(), journal, std::chrono::milliseconds(basePollMs));

        const quint16 webPort = test_support::freeTcpPort();
        QProcess server;
        test_support::startServe(server, {WEB_TERMINAL, webPort, base.port(), keys, stateFolder,
                                          QString::fromStdString(journal)});
        if (!test_support::waitUntilListening(server, kStartMs)) {
            state.SkipWithError("the server did not start");
            break;
        }
        const auto pid = static_cast<pid_t>(server.processId());
        const long idleKb = residentKb(pid);
        const long idlePss = proportionalKb(pid);

        const std::vector<QString> codes = pairingCodes(WEB_TERMINAL, keys, stateFolder, phones);
        if (std::count(codes.begin(), codes.end(), QString()) > 0) {
            state.SkipWithError("web-terminal pair gave no code");
            break;
        }
        PhoneFleet fleet(webPort, codes, clientThreads);
        if (!waitUntil([&] { return fleet.welcomed() == phones || fleet.problems() > 0; }, 60s) ||
            fleet.problems() > 0) {
            std::cerr << "phones not welcomed: " << fleet.firstProblem() << '\n';
            state.SkipWithError("the phones did not all pair and say hello");
            break;
        }
        const long connectedKb = residentKb(pid);

        LoadPlan plan = planFor(phones);
        plan.start = Clock::now() + 200ms;
        const int total = phones * plan.ordersEach;
        const double cpuBefore = cpuSeconds(pid);
        fleet.start(plan);
        const bool allAcked =
            waitUntil([&] { return fleet.acked() == total; }, loadSeconds * 1s + 60s);
        const double cpuUsed = cpuSeconds(pid) - cpuBefore;
        const double clientCpu = fleet.clientCpuSeconds();
        std::string fault = baseFault(base, plan);
        const long afterKb = residentKb(pid);
        const long afterPss = proportionalKb(pid);

        const PhoneFigures figures = phoneFigures(fleet.results());
        if (!allAcked)
            fault = std::to_string(total - fleet.acked()) + " orders not acked in time";
        else if (fleet.problems() > 0)
            fault = fleet.firstProblem();
        else if (!figures.fault.empty())
            fault = figures.fault;
        reportFault(state, fault);
        server.kill();
        server.waitForFinished(kStartMs);

        const double loadMs = ms(figures.lastAck - plan.start);
        state.SetIterationTime(loadMs / 1000);
        reportRoundTrips(state, "ack", figures.ackedMs);
        reportRoundTrips(state, "queued", figures.queuedMs);
        state.counters["orders_sent"] = figures.sent;
        state.counters["orders_acked"] = figures.acked;
        state.counters["acked_per_s"] = figures.acked / loadMs * 1000;
        state.counters["kb_per_phone"] = static_cast<double>(afterKb - idleKb) / phones;
        state.counters["kb_per_phone_connected"] =
            static_cast<double>(connectedKb - idleKb) / phones;
        state.counters["pss_kb_per_phone"] = static_cast<double>(afterPss - idlePss) / phones;
        state.counters["rss_idle_kb"] = static_cast<double>(idleKb);
        state.counters["server_cpu_pct"] = cpuUsed / loadMs * 1000 * 100;
        state.counters["server_cpu_us_per_order"] = cpuUsed * 1e6 / std::max(1, figures.acked);
        state.counters["client_cpu_pct"] = clientCpu / loadMs * 1000 * 100;
        state.counters["send_lag_max_ms"] = ms(fleet.worstSendLag());
    }
}
BENCHMARK(BM_PhonesThroughWebServer)
    ->Arg(50)
    ->Arg(200)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_TerminalsDirect(benchmark::State& state) {
    const int terminals = static_cast<int>(state.range(0));
    for (auto _ : state) {
        test_support::TempDir folder;
        const std::string keys =
            test_support::writeTestKeys(folder.file("terminals.keys"), terminals);
        InProcessBase base(keys, folder.file("orders.sqlite3"),
                           std::chrono::milliseconds(basePollMs));
        const LoadPlan plan = planFor(terminals);
        const DirectResults results = runDirectTerminals(base.port(), plan);
        std::string fault = baseFault(base, plan);
        if (!results.registered)
            fault = "a terminal could not register";
        else if (results.failed > 0)
            fault = std::to_string(results.failed) + " orders not acknowledged in time";
        reportFault(state, fault);

        const double loadMs = ms(results.loadTime);
        state.SetIterationTime(loadMs / 1000);
        reportRoundTrips(state, "base", results.roundTripsMs);
        state.counters["orders_acked"] = static_cast<double>(results.roundTripsMs.size());
        state.counters["acked_per_s"] =
            static_cast<double>(results.roundTripsMs.size()) / loadMs * 1000;
    }
}
BENCHMARK(BM_TerminalsDirect)
    ->Arg(50)
    ->Arg(200)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Takes "--NAME=N" into `value`; false when the argument is another.
bool takeFlag(const char* argument, const char* name, int& value) {
    const std::string prefix = std::string("--") + name + "=";
    if (std::strncmp(argument, prefix.c_str(), prefix.size()) != 0)
        return false;
    value = std::max(1, std::atoi(argument + prefix.size()));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i)
        if (i == 0 || !(takeFlag(argv[i], "load_seconds", loadSeconds) ||
                        takeFlag(argv[i], "client_threads", clientThreads) ||
                        takeFlag(argv[i], "base_poll_ms", basePollMs) ||
                        takeFlag(argv[i], "orders_per_s", ordersPerSecond)))
            rest.push_back(argv[i]);
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
