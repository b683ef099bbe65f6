// The journal failing under a real driver process: a journal that cannot be
// opened keeps the link closed with the documented result and a reason, and
// a disk that fills up while orders arrive stops acknowledgements, without
// losing or doubling an order, until there is room again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "link/terminal/terminal_client.h"
#include "tests/link/standin/crash/delivery_check.h"
#include "tests/link/standin/crash/driver.h"
#include "tests/link/standin/crash/order_ack_log.h"
#include "tests/link/standin/crash/order_stream.h"
#include "tests/link/standin/station/fault_relay.h"
#include "tests/link/standin/station/raw_udp.h"
#include "tests/link/standin/station/wait_until.h"
#include "tests/support/free_port.h"
#include "tests/support/journal_snapshot.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace crash_test;
using namespace std::chrono_literals;
using mesnet::terminal::ClientOptions;
using mesnet::terminal::TerminalClient;

std::size_t countContaining(const std::vector<std::string>& lines, const std::string& part) {
    std::size_t count = 0;
    for (const std::string& line : lines)
        count += line.find(part) != std::string::npos;
    return count;
}

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

class RefusedJournalTest;

struct RefusedJournal {
    const char* name;
    // Makes the fault; returns the journal path to give the driver.
    std::string (*prepare)(RefusedJournalTest&);
    int32_t result;    // radio_init's
    const char* cause; // in the reason on stderr
    bool leftAlone;    // the file must be left as it was
};

void PrintTo(const RefusedJournal& c, std::ostream* out) {
    *out << c.name;
}

class RefusedJournalTest : public testing::TestWithParam<RefusedJournal> {
public:
    test_support::TempDir folder;
    std::unique_ptr<ChildProcess> holder; // a base already on the journal
    uint16_t holderPort = mesnet::net::freeLoopbackPort();
};

TEST_P(RefusedJournalTest, LinkStaysClosedAndSaysWhy) {
    const RefusedJournal& c = GetParam();
    const std::string journal = c.prepare(*this);
    const std::string before = contents(journal);

    auto driver = startDriver(mesnet::net::freeLoopbackPort(), journal);
    const auto exit = waitEnded(*driver);
    ASSERT_TRUE(exit) << "the driver did not end";
    EXPECT_TRUE(exit->exited() && exit->code() == 10 + c.result) << exit->describe();
    EXPECT_EQ(driver->out().lines(),
              std::vector<std::string>{"radio_init " + std::to_string(c.result)});
    const std::string said = driver->err().text();
    EXPECT_NE(said.find("mesnet: order journal: "), std::string::npos) << said;
    EXPECT_NE(said.find(c.cause), std::string::npos) << said;
    EXPECT_NE(said.find("; the link stays closed"), std::string::npos) << said;
    if (c.leftAlone) {
        EXPECT_EQ(contents(journal), before) << "the refused journal was changed";
    }

    if (holder) {
        // The base that holds the journal carries on undisturbed.
        ClientOptions options;
        options.base = station_test::loopback(holderPort);
        options.key = test_support::testKey(options.terminal);
        TerminalClient terminal(options);
        EXPECT_TRUE(terminal.sendOrder(numberedOrder(1, 7), 10s));
        EXPECT_TRUE(holder->out().waitFor(
            [](const auto& lines) { return hasLine(lines, "taken 1 7"); }, kProcessTimeout));
        holder->write("quit");
        const auto held = waitEnded(*holder);
        ASSERT_TRUE(held);
        EXPECT_TRUE(held->exited() && held->code() == 0) << held->describe();
    }
}

// CI runs as root, which permission bits do not stop: a regular file where
// the journal's folder should be does.
std::string underAFile(RefusedJournalTest& t) {
    writeFile(t.folder.file("file"), "not a folder\n");
    return t.folder.file("file/orders.sqlite3");
}

std::string garbage(RefusedJournalTest& t) {
    std::string noise;
    for (int i = 0; noise.size() < 8192; ++i)
        noise += "garbage " + std::to_string(i * 7919) + "\n";
    writeFile(t.folder.file("orders.sqlite3"), noise);
    return t.folder.file("orders.sqlite3");
}

std::string heldByAnotherBase(RefusedJournalTest& t) {
    const std::string journal = t.folder.file("orders.sqlite3");
    t.holder = startDriver(t.holderPort, journal);
    EXPECT_TRUE(waitReady(*t.holder)) << t.holder->err().text();
    return journal;
}

// clang-format off
const RefusedJournal refusedJournals[] = {
    {"UnwritableLocation", underAFile,        4, "Not a directory",                  false},
    {"Corrupt",            garbage,           4, "not a database",                   true},
    {"InUse",              heldByAnotherBase, 5, "in use by another base station",   false},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Journals, RefusedJournalTest, testing::ValuesIn(refusedJournals),
                         [](const auto& info) { return std::string(info.param.name); });

// The journal's files may grow to this many bytes: room for a new journal
// and a dozen or so orders, then each commit fails as on a full disk.
constexpr auto kFileSizeLimit = "300000";
constexpr auto kJournalSays = "mesnet: order journal";
constexpr auto kUnacknowledged = "; orders are neither acknowledged nor taken until it works again";
constexpr auto kWorksAgain = "mesnet: order journal works again";

// The journal's lines on stderr: each outage told once, each recovery once,
// so they alternate, beginning with an outage.
bool outagesToldOnce(const std::vector<std::string>& said) {
    bool failing = false;
    for (const std::string& line : said) {
        if (line.find(kJournalSays) != 0)
            continue;
        const bool outage = line.find(kUnacknowledged) != std::string::npos;
        const bool recovery = line == kWorksAgain;
        if ((!outage && !recovery) || outage == failing)
            return false;
        failing = outage;
    }
    return true;
}

class FullDiskTest : public testing::Test {
protected:
    FullDiskTest() {
        ClientOptions options;
        options.base = relay.endpoint();
        options.terminal = 1;
        options.key = test_support::testKey(options.terminal);
        options.retryInitial = 5ms;
        options.retryMax = 50ms;
        terminal = std::make_unique<TerminalClient>(options);
    }

    // Sends the next order; remembers whether it was acknowledged.
    bool send(std::chrono::milliseconds timeout) {
        const int32_t number = ++numbered;
        const bool acknowledged =
            terminal->sendOrder(numberedOrder(terminal->terminal(), number), timeout);
        sent.push_back({terminal->terminal(), number, terminal->session(), terminal->lastSequence(),
                        acknowledged});
        return acknowledged;
    }

    std::size_t said(const std::string& part) const {
        return countContaining(driver->err().lines(), part);
    }
    std::size_t outages() const { return said(kUnacknowledged); }
    bool allAcknowledgedTaken() const {
        const auto lines = driver->out().lines();
        for (const SentOrder& order : sent)
            if (order.acknowledged && !hasLine(lines, "taken 1 " + std::to_string(order.number)))
                return false;
        return true;
    }

    uint16_t port = mesnet::net::freeLoopbackPort();
    // No faults: it only keeps what the base sends, in order.
    station_test::FaultRelay relay{station_test::loopback(port), {}};
    test_support::TempDir folder;
    std::unique_ptr<TerminalClient> terminal;
    std::unique_ptr<ChildProcess> driver;
    int32_t numbered = 0;
    std::vector<SentOrder> sent;
};

TEST_F(FullDiskTest, NothingAcknowledgedWhileFullNothingLostAfter) {
    driver =
        startDriver(port, folder.file("orders.sqlite3"), {"--file-size-limit", kFileSizeLimit});
    ASSERT_TRUE(waitReady(*driver)) << driver->err().text();

    // The orders wait untaken, so that the disk fills while orders arrive
    // and waiting orders are left for the moment it is full.
    driver->write("hold");
    ASSERT_TRUE(driver->out().waitFor([](const auto& lines) { return hasLine(lines, "holding"); },
                                      kProcessTimeout));
    // The disk stays full until the test makes room (see JournalSnapshot).
    auto snapshot = std::make_unique<test_support::JournalSnapshot>(folder.file("orders.sqlite3"));
    std::size_t beforeFull = 0;
    while (outages() == 0) {
        ASSERT_LT(numbered, 30) << "the journal never filled up";
        // Long enough for a commit's sync on a loaded machine (seconds at
        // worst): an order given up here must be one the full disk refused.
        if (!send(5s))
            break;
        ++beforeFull;
    }
    ASSERT_TRUE(station_test::waitUntil([&] { return outages() > 0; }, kProcessTimeout))
        << "an order was not acknowledged, but the journal did not say why: "
        << driver->err().text();
    EXPECT_GE(beforeFull, 3u) << "the journal filled before it took a few orders";

    // Full: nothing new is acknowledged, and the outage is told once. The
    // next order goes on being sent while the journal is full (the base has
    // had at least five copies), and its acknowledgement may come only once
    // room is made below.
    const uint32_t pendingSequence = terminal->lastSequence() + 1;
    auto pending = std::async(std::launch::async, [&] { return send(60s); });
    const uint64_t copiesBefore = relay.counters().toBase;
    ASSERT_TRUE(station_test::waitUntil([&] { return relay.counters().toBase >= copiesBefore + 5; },
                                        kProcessTimeout));
    EXPECT_EQ(outages(), 1u) << driver->err().text();

    // Taking an order needs a commit too: one that cannot be recorded as
    // taken is not handed over, and stays waiting.
    driver->write("take");
    EXPECT_TRUE(driver->out().waitFor(
        [](const auto& lines) { return hasLine(lines, "take failed -4"); }, kProcessTimeout))
        << driver->out().text();

    // Room again: acknowledgements resume and every waiting order is taken,
    // the one sent while full first.
    const std::size_t roomAt = relay.fromBase().size();
    driver->write("grow");
    snapshot.reset();
    EXPECT_TRUE(pending.get()) << "the order sent while full was not acknowledged after";
    const AckPlaces acks = orderAcks(relay.fromBase(), 1, pendingSequence, roomAt);
    EXPECT_EQ(acks.before, 0u) << "an order was acknowledged on a full disk";
    EXPECT_GE(acks.after, 1u);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(send(10s)) << "order " << numbered << " was not acknowledged after room came";
    EXPECT_TRUE(station_test::waitUntil([&] { return allAcknowledgedTaken(); }, kProcessTimeout))
        << driver->out().text();
    EXPECT_TRUE(station_test::waitUntil([&] { return said(kWorksAgain) > 0; }, kProcessTimeout));

    driver->write("quit");
    const auto exit = waitEnded(*driver);
    ASSERT_TRUE(exit);
    EXPECT_TRUE(exit->exited() && exit->code() == 0) << exit->describe();
    EXPECT_TRUE(outagesToldOnce(driver->err().lines())) << driver->err().text();
    std::printf("%zu orders acknowledged before the journal filled up, %zu sent in all\n",
                beforeFull, sent.size());

    // Every acknowledged order taken once; none of the others taken at all.
    std::map<int32_t, int> timesTaken;
    for (const Taken& taken : takenLines(driver->out().lines()))
        ++timesTaken[taken.number];
    for (const SentOrder& order : sent)
        EXPECT_EQ(timesTaken[order.number], order.acknowledged ? 1 : 0)
            << "order " << order.number << (order.acknowledged ? " (acknowledged)" : "");
}

} // namespace
