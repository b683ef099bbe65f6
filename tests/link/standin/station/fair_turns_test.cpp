// Orders wait per terminal and are taken in turns: a terminal that floods the
// base delays only itself, and one over its bound is not acknowledged until
// the console has taken some of its orders.
#include <gtest/gtest.h>

#include <set>

#include "link/standin/base_station.h"
#include "link/terminal/terminal_client.h"
#include "tests/link/standin/station/raw_handshake.h"
#include "tests/link/standin/station/raw_udp.h"
#include "tests/link/standin/station/wait_until.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keys.h"

namespace {

using namespace std::chrono_literals;
using mesnet::base::BaseOptions;
using mesnet::base::BaseStation;
using mesnet::terminal::ClientOptions;
using mesnet::terminal::TerminalClient;
namespace protocol = mesnet::protocol;

constexpr int32_t kFlooder = 2;
constexpr int32_t kNewcomer = 7;
// Far below kFlood, so the flood runs well past it: of 40 orders 8 find room and 32 are refused.
constexpr std::size_t kBound = 8;
constexpr uint32_t kFlood = 40;

// The number travels in the message part, so a test can tell from a taken order which one it was.
protocol::OrderBody orderOf(int32_t terminal, int32_t number) {
    protocol::OrderBody body;
    body.parts[protocol::kTerminal] = terminal;
    body.parts[protocol::kMessage] = number;
    return body;
}

class FairTurnsTest : public testing::Test {
protected:
    // Runs while `station` is being constructed, so it may use only members declared above that
    // one, which here means `folder`.
    BaseOptions options() const {
        BaseOptions o;
        o.port = 0;
        o.keyFile = test_support::writeTestKeys(folder.file("terminals.keys"));
        o.terminalQueueCapacity = kBound;
        return o;
    }

    // The base's nonce from this handshake goes into each flood order. A failed assertion here
    // keeps the test body from running.
    void SetUp() override {
        const auto nonce = station_test::rawHandshake(
            flooder, station_test::loopback(station.port()), kFlooderPeer);
        ASSERT_TRUE(nonce);
        flooderNonce = *nonce;
    }

    // Sends without waiting for an answer, which is how the flood outruns the console. The
    // sequence doubles as the message number, and a repeated call with the same sequence acts as a
    // retransmission.
    void sendFloodOrder(uint32_t sequence) {
        flooder.send(
            protocol::encode(protocol::Order{kFlooderPeer, flooderNonce, sequence,
                                             orderOf(kFlooder, static_cast<int32_t>(sequence))},
                             test_support::testFrameKey(kFlooder)),
            station_test::loopback(station.port()));
    }

    // The sequences the base acknowledged to the flooder so far.
    std::set<uint32_t> floodAcks() {
        // Reading takes a datagram off the socket for good, so what is found is added to `acks`
        // and kept between calls. Frames of other kinds are skipped, and a repeated
        // acknowledgement changes nothing in the set.
        while (auto datagram = flooder.receive(0ms)) {
            const auto frame = station_test::rawDecode(*datagram, kFlooder);
            if (const auto* ack = frame ? std::get_if<protocol::OrderAck>(&*frame) : nullptr)
                acks.insert(ack->sequence);
        }
        return acks;
    }

    std::optional<protocol::OrderBody> take() {
        protocol::OrderBody order;
        if (station.takeOrder(order) != BaseStation::Take::Taken)
            return std::nullopt;
        return order;
    }

    const protocol::Peer kFlooderPeer{kFlooder, 1000};
    test_support::TempDir folder;
    // Must stay below `folder`, where options() writes the key file.
    BaseStation station{options()};
    uint64_t flooderNonce = 0;
    station_test::RawUdp flooder;
    std::set<uint32_t> acks;
};

TEST_F(FairTurnsTest, AFloodDelaysOnlyTheFlooder) {
    for (uint32_t sequence = 1; sequence <= kFlood; ++sequence)
        sendFloodOrder(sequence);
    // Nothing is taken yet, so 40 - 8 = 32 refusals mean that the flooder's queue is full before
    // the newcomer speaks.
    ASSERT_TRUE(station_test::waitUntil(
        [&] { return station.counters().terminalQueueFull >= kFlood - kBound; }, 10s));

    ClientOptions client;
    client.base = station_test::loopback(station.port());
    client.terminal = kNewcomer;
    client.key = test_support::testKey(kNewcomer);
    TerminalClient newcomer(client);
    ASSERT_TRUE(newcomer.sendOrder(orderOf(kNewcomer, 1), 10s))
        << "the flood left no room for another terminal";

    // With turns, the flooder's oldest order comes first and the newcomer's second. In one common
    // queue the newcomer would be ninth, behind the eight that were kept.
    const auto first = take();
    const auto second = take();
    ASSERT_TRUE(first && second);
    EXPECT_EQ((*first).parts[protocol::kTerminal], kFlooder);
    EXPECT_EQ((*second).parts[protocol::kTerminal], kNewcomer)
        << "the newcomer's order waited behind the flood";
    EXPECT_EQ(station.counters().queueFull, 0u) << "the overall bound was reached instead";
}

TEST_F(FairTurnsTest, ATerminalOverItsBoundWaitsForTheConsole) {
    for (uint32_t sequence = 1; sequence <= kBound + 1; ++sequence)
        sendFloodOrder(sequence);
    // Orders 1 to 8 fill the queue and 9 finds it full, so eight distinct acknowledgements are
    // expected.
    ASSERT_TRUE(station_test::waitUntil([&] { return floodAcks().size() == kBound; }, 10s));
    std::set<uint32_t> expected;
    for (uint32_t sequence = 1; sequence <= kBound; ++sequence)
        expected.insert(sequence);
    EXPECT_EQ(floodAcks(), expected) << "an order past the bound was acknowledged";

    // Its next order is refused for as long as the bound is full...
    const uint64_t refusedBefore = station.counters().terminalQueueFull;
    sendFloodOrder(kBound + 1);
    // The risen count shows that the base handled order 9 and refused it; without that, a missing
    // acknowledgement could just mean a slow base.
    ASSERT_TRUE(station_test::waitUntil(
        [&] { return station.counters().terminalQueueFull > refusedBefore; }, 10s));
    EXPECT_FALSE(floodAcks().contains(kBound + 1));

    // ... and acknowledged once the console took one.
    const auto taken = take();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->parts[protocol::kMessage], 1) << "the flooder's own orders out of order";
    // Sent again under the same sequence: the take left seven orders waiting, so there is room for
    // this one.
    sendFloodOrder(kBound + 1);
    EXPECT_TRUE(station_test::waitUntil([&] { return floodAcks().contains(kBound + 1); }, 10s));
}

} // namespace
