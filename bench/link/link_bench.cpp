// The radio link stand-in over loopback: how many orders per second reach
// radio_recv3, and how long a terminal waits for an order's acknowledgement
// (which includes committing it to the journal), each beside what this
// machine allows at best, measured in the same run: a plain UDP round trip
// and a bare SQLite commit of one row. And what the frames' authentication
// costs of that: the codes of one round trip computed and checked alone.
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/link/bare_fsync.h"
#include "bench/link/latency.h"
#include "link/sqlite/sqlite.h"
#include "link/terminal/terminal_client.h"
#include "mesnet.h"
#include "tests/support/free_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keys.h"

namespace {

using Clock = std::chrono::steady_clock;
using mesnet::terminal::TerminalClient;

using bench::BM_BareFsync;
using bench::reportLatency;

// A plain UDP round trip: one datagram the size of a small order frame to an
// echoing socket and back, blocking calls, nothing else.
void BM_PlainUdpRoundTrip(benchmark::State& state) {
    const int echo = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int client = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(echo, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(echo, reinterpret_cast<sockaddr*>(&address), &size);
    std::thread echoer([echo] {
        std::array<char, 2048> buffer{};
        sockaddr_in from{};
        for (;;) {
            socklen_t fromSize = sizeof from;
            const auto n = ::recvfrom(echo, buffer.data(), buffer.size(), 0,
                                      reinterpret_cast<sockaddr*>(&from), &fromSize);
            if (n <= 0 || buffer[0] == 'q')
                return;
            ::sendto(echo, buffer.data(), static_cast<size_t>(n), 0,
                     reinterpret_cast<sockaddr*>(&from), fromSize);
        }
    });
    std::array<char, 80> datagram{};
    datagram.fill('o');
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = Clock::now();
        ::sendto(client, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&address),
                 size);
        ::recv(client, datagram.data(), datagram.size(), 0);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    datagram[0] = 'q';
    ::sendto(client, datagram.data(), 1, 0, reinterpret_cast<sockaddr*>(&address), size);
    echoer.join();
    ::close(client);
    ::close(echo);
    reportLatency(state, micros);
}
BENCHMARK(BM_PlainUdpRoundTrip)->UseRealTime();

// The journal's two ways of syncing a commit, as MESNET_JOURNAL_SYNC names
// them; a benchmark's argument picks one.
const char* syncMode(int64_t argument) {
    return argument == 0 ? "normal" : "full";
}

// One row committed per iteration to a fresh write-ahead-logged database:
// the least a journaled acknowledgement can cost. Argument: 0 normal, 1 full.
void BM_BareSqliteCommit(benchmark::State& state) {
    test_support::TempDir folder;
    using mesnet::sqlite::Database;
    Database db(folder.file("bare.sqlite3"), Database::Mode::ReadWrite);
    db.exec("PRAGMA journal_mode = WAL");
    db.exec(std::string("PRAGMA synchronous = ") + syncMode(state.range(0)));
    db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, payload BLOB NOT NULL)");
    mesnet::sqlite::Statement insert(db, "INSERT INTO t (payload) VALUES (?1)");
    const std::vector<uint8_t> payload(80, 'o');
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = Clock::now();
        db.exec("BEGIN IMMEDIATE");
        insert.bind(1, payload).run();
        db.exec("COMMIT");
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    reportLatency(state, micros);
    state.SetLabel(syncMode(state.range(0)));
}
BENCHMARK(BM_BareSqliteCommit)->Arg(0)->Arg(1)->UseRealTime();

// What a commit under "full" asks of the disk at least.
BENCHMARK(BM_BareFsync)->UseRealTime();

// The library opened on a free port with a journal of its own, with a reader
// taking every order from radio_recv3 as the console's poll would, only
// without waiting a second: when nothing waits it pauses `readerPause` and
// then takes all that waits. Each take is a commit of its own, so a reader
// that takes each order the moment it arrives competes with the commits of
// the orders behind it; the console, polling once a second, hardly does.
class OpenLink {
public:
    // How the console reads: as fast as it is answered, or as the console
    // itself does, one order a second. At the console's pace each
    // terminal's queue is made as long as the link allows (1,024 orders).
    enum class Pace { Fast, Console };

    explicit OpenLink(const char* sync = "full",
                      std::chrono::microseconds readerPause = std::chrono::microseconds(50),
                      Pace pace = Pace::Fast)
        : readerPause_(readerPause)
        , pace_(pace)
        , port_(mesnet::net::freeLoopbackPort()) {
        setenv("MESNET_TERMINAL_ORDERS", pace == Pace::Console ? "1024" : "32", 1);
        setenv("MESNET_BASE", std::to_string(port_).c_str(), 1);
        setenv("MESNET_JOURNAL", folder_.file("orders.sqlite3").c_str(), 1);
        setenv("MESNET_JOURNAL_SYNC", sync, 1);
        setenv("MESNET_KEYS",
               test_support::writeTestKeys(folder_.file("terminals.keys"), 64).c_str(), 1);
        if (radio_init(1, 1, 9999, 30000, 3) != 0)
            std::abort();
        reader_ = std::thread([this] { read(); });
    }
    ~OpenLink() {
        stop_ = true;
        reader_.join();
        radio_close();
    }
    uint16_t port() const { return port_; }
    uint64_t taken() const { return taken_; }

private:
    void read() {
        radio_order_record r{};
        while (!stop_) {
            if (radio_recv3(&r.function_code, &r.command, &r.terminal, &r.message, &r.item_count,
                            &r.table_number, &r.part7, &r.aux_data, &r.part9, &r.part10, r.plu,
                            r.quantity) == 0)
                ++taken_;
            else
                std::this_thread::sleep_for(readerPause_);
            // The console's timer: a second between calls, cut short by the end.
            for (int tick = 0; pace_ == Pace::Console && tick < 100 && !stop_; ++tick)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::chrono::microseconds readerPause_;
    Pace pace_;
    test_support::TempDir folder_;
    uint16_t port_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> taken_{0};
    std::thread reader_;
};

mesnet::terminal::ClientOptions clientFor(uint16_t port, int32_t terminal) {
    mesnet::terminal::ClientOptions options;
    options.base.port(port);
    options.terminal = terminal;
    options.key = test_support::testKey(terminal);
    return options;
}

// A client that has made its handshake, so timings hold orders alone.
std::unique_ptr<TerminalClient> registeredClient(uint16_t port, int32_t terminal) {
    auto client = std::make_unique<TerminalClient>(clientFor(port, terminal));
    if (!client->registerWith(std::chrono::seconds(10)))
        std::abort();
    return client;
}

mesnet::protocol::OrderBody sampleOrder(int32_t terminal, int items) {
    mesnet::protocol::OrderBody order;
    order.parts[mesnet::protocol::kTerminal] = terminal;
    order.parts[mesnet::protocol::kItemCount] = items;
    for (int i = 0; i < items; ++i)
        order.items.push_back({i + 1, 1});
    return order;
}

// One terminal: an order out, its acknowledgement back. Arguments: items,
// the journal's sync (0 normal, 1 full), and the reader's pause in µs.
// Sends the order once per iteration, each acknowledged before the next:
// the round trip of each, in microseconds.
std::vector<double> timedOrders(benchmark::State& state, TerminalClient& client,
                                const mesnet::protocol::OrderBody& order) {
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!client.sendOrder(order, std::chrono::seconds(5))) {
            state.SkipWithError("an order was not acknowledged");
            break;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return micros;
}

void BM_OrderAckRoundTrip(benchmark::State& state) {
    OpenLink link(syncMode(state.range(1)), std::chrono::microseconds(state.range(2)));
    state.SetLabel(syncMode(state.range(1)));
    const auto client = registeredClient(link.port(), 1);
    const auto order = sampleOrder(1, static_cast<int>(state.range(0)));
    std::vector<double> micros = timedOrders(state, *client, order);
    reportLatency(state, micros);
}
BENCHMARK(BM_OrderAckRoundTrip)
    ->Args({3, 0, 50})
    ->Args({101, 0, 50})
    ->Args({3, 1, 50})
    ->Args({3, 0, 2000})
    ->Args({3, 1, 2000})
    ->UseRealTime();

// One terminal's acknowledgements while the console sets the whole PLU
// table again and again, as it does at start: 3,000 names, each round with
// new text so that every name is written, then a pause of 100 ms. The names
// wait in memory and go with the next commit, so the figures beside
// BM_OrderAckRoundTrip/3/1/50 (the same sync, full) show what an order's commit pays for carrying
// them. Argument: 1 when each round ends with an upload (which writes the
// names at once, and sends the table to the terminal), 0 when it does not.
void BM_OrderAckWhileNamesAreSet(benchmark::State& state) {
    OpenLink link;
    const bool upload = state.range(0) != 0;
    state.SetLabel(upload ? "names, then upload" : "names only");
    const auto client = registeredClient(link.port(), 1);
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> namesSet{0};
    std::thread console([&] {
        constexpr int32_t kFirstSlot = 33;
        constexpr int32_t kEntries = 3000;
        for (int round = 0; !stop; ++round) {
            for (int32_t slot = kFirstSlot; slot < kFirstSlot + kEntries && !stop; ++slot) {
                const std::string name =
                    "Item " + std::to_string(slot) + "/" + std::to_string(round);
                radio_set_entry(slot, name.c_str());
                ++namesSet;
            }
            if (upload)
                radio_upload_entry(kFirstSlot, kFirstSlot + kEntries - 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    const auto order = sampleOrder(1, 3);
    std::vector<double> micros = timedOrders(state, *client, order);
    stop = true;
    console.join();
    reportLatency(state, micros);
    state.counters["names_per_s"] =
        benchmark::Counter(static_cast<double>(namesSet), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OrderAckWhileNamesAreSet)->Arg(0)->Arg(1)->UseRealTime();

// Terminals 1 to `count`, each registered with the link.
std::vector<std::unique_ptr<TerminalClient>> registeredClients(uint16_t port, int count) {
    std::vector<std::unique_ptr<TerminalClient>> clients;
    for (int t = 1; t <= count; ++t)
        clients.push_back(registeredClient(port, t));
    return clients;
}

// Each client sends `each` orders, each acknowledged before the next, all
// clients at once; the number of orders not acknowledged.
int sendFromEach(const std::vector<std::unique_ptr<TerminalClient>>& clients, int each) {
    std::atomic<int> unacknowledged{0};
    std::vector<std::thread> senders;
    for (std::size_t t = 0; t < clients.size(); ++t)
        senders.emplace_back([&, t] {
            const auto order = sampleOrder(static_cast<int32_t>(t + 1), 3);
            for (int i = 0; i < each; ++i)
                if (!clients[t]->sendOrder(order, std::chrono::seconds(5)))
                    ++unacknowledged;
        });
    for (auto& sender : senders)
        sender.join();
    return unacknowledged;
}

// Terminals sending orders as fast as acknowledgements allow (each keeps one
// in flight), until radio_recv3 has given out every one. Arguments:
// terminals, and the journal's sync (0 normal, 1 full).
void BM_OrdersIntoRecv(benchmark::State& state) {
    const int terminals = static_cast<int>(state.range(0));
    state.SetLabel(syncMode(state.range(1)));
    constexpr int kOrdersEach = 2000;
    for (auto _ : state) {
        state.PauseTiming();
        auto link = std::make_unique<OpenLink>(syncMode(state.range(1)));
        auto clients = registeredClients(link->port(), terminals);
        state.ResumeTiming();
        sendFromEach(clients, kOrdersEach);
        const auto expected = static_cast<uint64_t>(terminals) * kOrdersEach;
        while (link->taken() < expected)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        state.PauseTiming();
        clients.clear();
        link.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * terminals * kOrdersEach);
}
BENCHMARK(BM_OrdersIntoRecv)
    ->Args({1, 1})
    ->Args({8, 0})
    ->Args({8, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Terminals sending orders as fast as acknowledgements allow (each keeps one
// in flight) while the console takes them at its own pace, once a second:
// the write path alone, from the order sent to its acknowledgement once the
// journal holds it, with no console to wait for. Arguments: terminals, and
// the journal's sync (0 normal, 1 full). Beside BM_PlainUdpRoundTrip: each
// terminal's orders can go no faster than one per round trip.
void BM_OrdersAcknowledged(benchmark::State& state) {
    const int terminals = static_cast<int>(state.range(0));
    state.SetLabel(syncMode(state.range(1)));
    // Every order finds room: the link keeps at most 1,024 orders waiting
    // for the console, of all terminals together.
    const int kOrdersEach = 1000 / terminals;
    int unacknowledged = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto link = std::make_unique<OpenLink>(
            syncMode(state.range(1)), std::chrono::microseconds(0), OpenLink::Pace::Console);
        auto clients = registeredClients(link->port(), terminals);
        state.ResumeTiming();
        unacknowledged += sendFromEach(clients, kOrdersEach);
        state.PauseTiming();
        clients.clear();
        link.reset();
        state.ResumeTiming();
    }
    if (unacknowledged > 0)
        state.SkipWithError("an order was not acknowledged");
    state.SetItemsProcessed(state.iterations() * terminals * kOrdersEach);
}
BENCHMARK(BM_OrdersAcknowledged)
    ->Args({1, 1})
    ->Args({8, 0})
    ->Args({8, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The authentication of one acknowledged order, alone: the terminal codes the
// order, the base checks it and codes the acknowledgement, the terminal
// checks that. Encoding and decoding are timed with it, as they would be
// without codes; the codes are what version 2 adds. Argument: items.
void BM_RoundTripCodes(benchmark::State& state) {
    using namespace mesnet::protocol;
    const FrameKey key = test_support::testFrameKey(1);
    const Peer peer{1, 0x1234567890ABCDEF};
    const Order order{peer, 42, 7, sampleOrder(1, static_cast<int>(state.range(0)))};
    const OrderAck ack{peer, 42, 7};
    for (auto _ : state) {
        const auto sent = encode(order, key);
        const Decoded atBase = decode(sent, key);
        const auto answer = encode(ack, key);
        const Decoded atTerminal = decode(answer, key);
        if (!atBase.ok || !atTerminal.ok)
            state.SkipWithError("a frame did not decode");
        benchmark::DoNotOptimize(atTerminal);
    }
}
BENCHMARK(BM_RoundTripCodes)->Arg(3)->Arg(101);

// One code alone over frames of these sizes in bytes.
void BM_FrameCode(benchmark::State& state) {
    const mesnet::protocol::FrameKey key = test_support::testFrameKey(1);
    const std::vector<uint8_t> frame(static_cast<std::size_t>(state.range(0)), 0x5A);
    for (auto _ : state)
        benchmark::DoNotOptimize(key.code(frame));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FrameCode)->Arg(30)->Arg(90)->Arg(870)->Arg(1452);

} // namespace

BENCHMARK_MAIN();
