// What an old answer, a copy on the air or a terminal naming another can do
// to a real base (the console's stand-in on the C functions, in a process of
// its own, restarted as a console is) and a real terminal client: nothing.
// The terminal talks to the base through a relay that sees every datagram,
// as someone on the air would, and can send any of them again to the
// terminal from the base's address.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <set>
#include <string>
#include <vector>

#include "link/terminal/terminal_client.h"
#include "tests/link/standin/crash/driver.h"
#include "tests/link/standin/station/fault_relay.h"
#include "tests/link/standin/station/raw_udp.h"
#include "tests/support/free_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keys.h"

namespace {

using namespace crash_test;
using namespace std::chrono_literals;
namespace protocol = mesnet::protocol;
namespace terminal = mesnet::terminal;
using Bytes = std::vector<uint8_t>;
using terminal::TerminalClient;

constexpr int32_t kTerminal = 8;
constexpr auto kDeadline = 20s; // generous: sanitizers and a loaded machine

// The RegisterAcks for the terminal among datagrams from the base.
std::vector<Bytes> registerAcks(const std::vector<Bytes>& datagrams) {
    std::vector<Bytes> acks;
    for (const Bytes& datagram : datagrams) {
        const auto decoded = protocol::decode(datagram, test_support::testFrameKey(kTerminal));
        if (decoded.ok && std::holds_alternative<protocol::RegisterAck>(decoded.frame))
            acks.push_back(datagram);
    }
    return acks;
}

uint64_t nonceOf(const Bytes& registerAck) {
    const auto decoded = protocol::decode(registerAck, test_support::testFrameKey(kTerminal));
    return std::get<protocol::RegisterAck>(decoded.frame).baseNonce;
}

protocol::OrderBody order(int32_t number, int32_t namedTerminal = kTerminal) {
    protocol::OrderBody body;
    body.parts[protocol::kTerminal] = namedTerminal;
    body.parts[protocol::kItemCount] = 1;
    body.parts[protocol::kTableNumber] = 12;
    body.parts[protocol::kPart7] = number;
    body.items = {{15, 2}};
    return body;
}

class HandshakeFaultTest : public testing::Test {
protected:
    explicit HandshakeFaultTest(const station_test::FaultPlan& plan = {})
        : relay(station_test::loopback(port), plan) {}

    void SetUp() override { startBase(); }

    void startBase() {
        driver = startDriver(port, folder.file("orders.sqlite3"));
        ASSERT_TRUE(waitReady(*driver)) << driver->err().text();
        baseStartedAt = relay.fromBase().size();
    }
    // Kills the base and starts it again: a base that knows no handshake,
    // and terminals that still hold the nonce of the one before.
    void restartBase() {
        driver->signal(SIGKILL);
        ASSERT_TRUE(waitEnded(*driver));
        startBase();
    }

    std::unique_ptr<TerminalClient> makeTerminal() {
        terminal::ClientOptions options;
        options.base = relay.endpoint();
        options.terminal = kTerminal;
        options.key = test_support::testKey(kTerminal);
        return std::make_unique<TerminalClient>(
            options, [this](const terminal::Event& event) { events.push_back(event); });
    }

    // The distinct nonces the running base has answered Registers with.
    std::set<uint64_t> offersOfThisBase() const {
        const auto all = relay.fromBase();
        std::set<uint64_t> nonces;
        for (const Bytes& ack :
             registerAcks({all.begin() + static_cast<std::ptrdiff_t>(baseStartedAt), all.end()}))
            nonces.insert(nonceOf(ack));
        return nonces;
    }

    // Has the base send an upload and three messages, and serves until the
    // terminal has all four.
    void expectTheWholeDownlink(TerminalClient& client) {
        events.clear();
        driver->write("upload 47 CERVEJA");
        for (const char* text : {"one", "two", "three"})
            driver->write(std::string("message ") + text);
        client.serveUntil(TerminalClient::Clock::now() + kDeadline,
                          [&] { return events.size() >= 4; });
        std::size_t uploads = 0;
        std::vector<std::string> texts;
        for (const auto& event : events) {
            if (std::holds_alternative<terminal::Upload>(event))
                ++uploads;
            else if (const auto* message = std::get_if<terminal::Message>(&event))
                texts.push_back(message->text);
        }
        EXPECT_EQ(uploads, 1u) << "the upload was lost";
        EXPECT_EQ(texts, (std::vector<std::string>{"one", "two", "three"}));
    }

    // Lets the terminal read what was injected: serves until it has counted
    // `count` more stale answers, or its nonce moved.
    void readInjected(TerminalClient& client, uint64_t count) {
        const uint64_t staleBefore = client.counters().stale;
        const uint64_t nonce = client.baseNonce();
        client.serveUntil(TerminalClient::Clock::now() + kDeadline, [&] {
            return client.counters().stale >= staleBefore + count || client.baseNonce() != nonce;
        });
    }

    test_support::TempDir folder;
    uint16_t port = mesnet::net::freeLoopbackPort();
    station_test::FaultRelay relay;
    std::unique_ptr<ChildProcess> driver;
    std::size_t baseStartedAt = 0;
    std::vector<terminal::Event> events;
};

// A RegisterAck kept from before the base restarted, sent to the terminal
// again: it answers a Register of an earlier attempt, so the terminal keeps
// its handshake and receives everything the base sends it.
TEST_F(HandshakeFaultTest, AReplayedRegisterAckCutsNoDownlink) {
    auto client = makeTerminal();
    ASSERT_TRUE(client->registerWith(kDeadline));
    const auto kept = registerAcks(relay.fromBase());
    ASSERT_FALSE(kept.empty());

    restartBase();
    ASSERT_TRUE(client->sendOrder(order(1), kDeadline));
    const uint64_t nonce = client->baseNonce();
    ASSERT_NE(nonce, nonceOf(kept.back()));

    relay.injectToTerminals(kept.back());
    readInjected(*client, 1);
    EXPECT_EQ(client->baseNonce(), nonce) << "the terminal took an old answer";
    expectTheWholeDownlink(*client);
    EXPECT_EQ(offersOfThisBase().size(), 1u);
}

// Answers of two earlier bases, sent back to back again and again: the
// terminal stays with the running base, which makes no new offer.
TEST_F(HandshakeFaultTest, ReplayedRegisterAcksBackToBackChangeNothing) {
    auto client = makeTerminal();
    ASSERT_TRUE(client->registerWith(kDeadline));
    const Bytes first = registerAcks(relay.fromBase()).back();
    restartBase();
    ASSERT_TRUE(client->sendOrder(order(1), kDeadline));
    const Bytes second = registerAcks(relay.fromBase()).back();
    ASSERT_NE(nonceOf(first), nonceOf(second));
    restartBase();
    ASSERT_TRUE(client->sendOrder(order(2), kDeadline));
    const uint64_t nonce = client->baseNonce();

    for (int round = 0; round < 5; ++round) {
        relay.injectToTerminals(first);
        relay.injectToTerminals(second);
    }
    readInjected(*client, 10);
    EXPECT_EQ(client->baseNonce(), nonce);
    expectTheWholeDownlink(*client);
    EXPECT_EQ(offersOfThisBase().size(), 1u);
}

// Every datagram doubled on the air, both ways: after the base restarts the
// terminal has two and more Registers in flight with a nonce the base never
// gave. Each gets the same offer, so the terminal binds at once.
class DoublingAirTest : public HandshakeFaultTest {
protected:
    DoublingAirTest()
        : HandshakeFaultTest(station_test::FaultPlan{0.0, 1.0, 0.0, 5ms, 7}) {}
};

TEST_F(DoublingAirTest, TwoRegistersInFlightAfterARestartBindOnce) {
    auto client = makeTerminal();
    ASSERT_TRUE(client->registerWith(kDeadline));
    for (int restart = 0; restart < 3; ++restart) {
        SCOPED_TRACE("restart " + std::to_string(restart));
        restartBase();
        ASSERT_TRUE(client->sendOrder(order(restart + 1), kDeadline));
        EXPECT_EQ(offersOfThisBase().size(), 1u);
        // A livelocked handshake answers every Register with a new offer:
        // a bound one answers a handful, all alike.
        const auto all = relay.fromBase();
        EXPECT_LE(
            registerAcks({all.begin() + static_cast<std::ptrdiff_t>(baseStartedAt), all.end()})
                .size(),
            20u);
    }
    expectTheWholeDownlink(*client);
}

// Terminal 8's order whose record names terminal 7 reaches the console as
// terminal 8's: the key vouches for the number.
TEST_F(HandshakeFaultTest, ARecordNamingAnotherTerminalReachesTheConsoleAsTheSenders) {
    auto client = makeTerminal();
    ASSERT_TRUE(client->sendOrder(order(4321, 7), kDeadline));
    ASSERT_TRUE(client->sendOrder(order(4322, kTerminal), kDeadline));
    ASSERT_TRUE(driver->out().waitFor(
        [](const auto& lines) { return hasLine(lines, "taken 8 4322"); }, kProcessTimeout))
        << driver->out().text();
    const auto lines = driver->out().lines();
    EXPECT_TRUE(hasLine(lines, "taken 8 4321")) << driver->out().text();
    EXPECT_FALSE(hasLine(lines, "taken 7 4321"));
}

} // namespace
