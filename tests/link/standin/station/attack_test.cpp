// What someone on the network can try against the base station, each shown
// to fail: without a terminal's key nothing is taken, answered or moved, and
// a genuine datagram sent again is at most acknowledged again, never taken
// twice. The attacker is a bare socket of its own; the genuine terminal is
// played by hand from another, so the test holds its exact datagrams.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "link/standin/base_station.h"
#include "link/terminal/terminal_client.h"
#include "tests/link/standin/station/raw_handshake.h"
#include "tests/link/standin/station/raw_udp.h"
#include "tests/link/standin/station/recording_terminal.h"
#include "tests/link/standin/station/wait_until.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keys.h"

namespace {

using namespace std::chrono_literals;
using mesnet::base::BaseCounters;
using mesnet::base::BaseOptions;
using mesnet::base::BaseStation;
using station_test::RawUdp;
namespace protocol = mesnet::protocol;
using Bytes = std::vector<uint8_t>;

constexpr int32_t kVictim = 3;
constexpr uint64_t kMaxSession = std::numeric_limits<uint64_t>::max();

// A key an attacker might try: all zero, or another terminal's.
const protocol::FrameKey kGuessedKey{mesnet::keys::SecretKey{}.bytes()};

protocol::OrderBody orderNumbered(int32_t number) {
    protocol::OrderBody body;
    body.parts[protocol::kTerminal] = kVictim;
    body.parts[protocol::kMessage] = number;
    body.parts[protocol::kItemCount] = 1;
    body.items = {{number, 1}};
    return body;
}

// A terminal played by hand: its handshake, and its datagrams as sent.
class HandPlayedTerminal {
public:
    HandPlayedTerminal(const mesnet::net::Endpoint& base, protocol::Peer peer)
        : base_(base)
        , peer_(peer) {}

    bool handshake() {
        const auto nonce = station_test::rawHandshake(socket_, base_, peer_);
        nonce_ = nonce.value_or(0);
        return nonce.has_value();
    }

    // The shorter handshake: one Register (counter 1, nonce 0), whose offer
    // the next order takes up. Returns that Register as sent, or nothing
    // when the base gave no offer within ten seconds.
    std::optional<Bytes> offerOnly() {
        Bytes first = protocol::encode(protocol::Register{peer_, 0, 1}, key_);
        socket_.send(first, base_);
        while (const auto answer = socket_.receive(10s)) {
            const auto frame = station_test::rawDecode(*answer, peer_.terminal);
            const auto* ack = frame ? std::get_if<protocol::RegisterAck>(&*frame) : nullptr;
            if (ack && ack->peer == peer_) {
                nonce_ = ack->baseNonce;
                return first;
            }
        }
        return std::nullopt;
    }

    Bytes order(uint32_t sequence, int32_t number) const {
        return protocol::encode(protocol::Order{peer_, nonce_, sequence, orderNumbered(number)},
                                key_);
    }
    Bytes keepAlive(uint32_t counter) const {
        return protocol::encode(protocol::Register{peer_, nonce_, counter}, key_);
    }

    // Sends the datagram and waits for the acknowledgement of `sequence`.
    bool sendAcknowledged(const Bytes& datagram, uint32_t sequence) {
        socket_.send(datagram, base_);
        while (const auto answer = socket_.receive(10s)) {
            const auto frame = station_test::rawDecode(*answer, peer_.terminal);
            const auto* ack = frame ? std::get_if<protocol::OrderAck>(&*frame) : nullptr;
            if (ack && ack->sequence == sequence)
                return true;
        }
        return false;
    }

    const protocol::Peer& peer() const { return peer_; }
    uint64_t nonce() const { return nonce_; }

private:
    mesnet::net::Endpoint base_;
    protocol::Peer peer_;
    protocol::FrameKey key_ = test_support::testFrameKey(peer_.terminal);
    RawUdp socket_;
    uint64_t nonce_ = 0;
};

class AttackTest : public testing::Test {
protected:
    BaseOptions options() const {
        BaseOptions o;
        o.port = 0;
        o.keyFile = test_support::writeTestKeys(folder.file("terminals.keys"), 50);
        o.journal.path = folder.file("orders.sqlite3");
        return o;
    }
    mesnet::net::Endpoint base() const { return station_test::loopback(station->port()); }

    // The orders taken, by their numbers, until none waits.
    std::vector<int32_t> takeAll() {
        std::vector<int32_t> numbers;
        protocol::OrderBody order;
        while (station->takeOrder(order) == BaseStation::Take::Taken)
            numbers.push_back(order.parts[protocol::kMessage]);
        return numbers;
    }

    // Sends the datagrams from the attacker, a few at a time, each batch read
    // by the base (it counts every datagram it drops) before the next goes:
    // a flood would only overflow the socket's buffer, which shows nothing.
    void sendDropped(const std::vector<Bytes>& datagrams) {
        const uint64_t before = dropped();
        for (std::size_t i = 0; i < datagrams.size(); ++i) {
            attacker.send(datagrams[i], base());
            if ((i + 1) % 32 == 0 || i + 1 == datagrams.size()) {
                ASSERT_TRUE(
                    station_test::waitUntil([&] { return dropped() >= before + i + 1; }, 10s))
                    << "datagram " << i << " was not dropped";
            }
        }
    }

    // Every datagram the base dropped, whatever the reason.
    uint64_t dropped() const {
        const BaseCounters c = station->counters();
        return c.rejectedTotal() + c.stale + c.wrongDirection + c.unknownTerminal;
    }

    // Bytes the attacker's socket got back.
    std::size_t bytesBack() {
        std::size_t bytes = 0;
        while (const auto datagram = attacker.receive(0ms))
            bytes += datagram->size();
        return bytes;
    }

    test_support::TempDir folder;
    std::unique_ptr<BaseStation> station = std::make_unique<BaseStation>(options());
    RawUdp attacker;
};

// One datagram from the attacker, made from what a genuine terminal sent.
struct Attempt {
    const char* name;
    Bytes (*make)(const HandPlayedTerminal& genuine);
    bool answered; // an authentic replay may be answered, never by more bytes
};
void PrintTo(const Attempt& attempt, std::ostream* out) {
    *out << attempt.name;
}

const Attempt kAttempts[] = {
    // A Register as the terminal, with the greatest session: it took a
    // terminal over when sessions were taken by size.
    {"HijackRegister",
     [](const HandPlayedTerminal& g) {
         return protocol::encode(protocol::Register{{g.peer().terminal, kMaxSession}, 0, 1},
                                 kGuessedKey);
     },
     false},
    // An order with the terminal's session and the last sequence: every
    // later order would have counted as a repeat.
    {"SequencePoisoning",
     [](const HandPlayedTerminal& g) {
         return protocol::encode(
             protocol::Order{g.peer(), g.nonce(), 0xFFFFFFFF, orderNumbered(99)}, kGuessedKey);
     },
     false},
    {"ReplayWithGreaterSession",
     [](const HandPlayedTerminal& g) {
         Bytes b = g.order(1, 1);
         b[protocol::kHeaderSize + 11] ^= 0x01; // the session's last byte
         return station_test::resealed(b);
     },
     false},
    {"ReplayWithGreaterSequence",
     [](const HandPlayedTerminal& g) {
         Bytes b = g.order(1, 1);
         b[protocol::kHeaderSize + 23] += 1; // the sequence's last byte
         return station_test::resealed(b);
     },
     false},
    {"ReplayedOrder", [](const HandPlayedTerminal& g) { return g.order(1, 1); }, true},
    {"ReplayedKeepAlive", [](const HandPlayedTerminal& g) { return g.keepAlive(2); }, false},
    {"ReplayedFirstRegister",
     [](const HandPlayedTerminal& g) {
         return protocol::encode(protocol::Register{g.peer(), 0, 1},
                                 test_support::testFrameKey(g.peer().terminal));
     },
     false},
};

class AttemptTest : public AttackTest, public testing::WithParamInterface<Attempt> {};

// The genuine terminal's first order is taken; the attempt changes nothing:
// no order taken again, nothing answered but an authentic replay (and that
// with no more bytes), and the terminal's next order goes through.
TEST_P(AttemptTest, TakesNothingAndLeavesTheTerminalServed) {
    HandPlayedTerminal genuine(base(), {kVictim, 0x0102030405060708});
    ASSERT_TRUE(genuine.handshake());
    ASSERT_TRUE(genuine.sendAcknowledged(genuine.order(1, 1), 1));
    ASSERT_EQ(takeAll(), std::vector<int32_t>{1});

    const Bytes attempt = GetParam().make(genuine);
    for (int repeat = 0; repeat < 3; ++repeat)
        attacker.send(attempt, base());
    ASSERT_TRUE(genuine.sendAcknowledged(genuine.order(2, 2), 2));

    EXPECT_EQ(takeAll(), std::vector<int32_t>{2});
    const std::size_t back = bytesBack();
    if (GetParam().answered)
        EXPECT_LE(back, 3 * attempt.size()) << "the base amplified a replay";
    else
        EXPECT_EQ(back, 0u) << "the base answered the attacker";
    EXPECT_EQ(station->counters().internalErrors, 0u);
}

INSTANTIATE_TEST_SUITE_P(Attacks, AttemptTest, testing::ValuesIn(kAttempts),
                         [](const auto& info) { return std::string(info.param.name); });

// Repeated hijack attempts, forged and replayed, while the real terminal
// orders and the console sends a message: the terminal keeps its orders
// acknowledged, and the message goes to it alone.
TEST_F(AttackTest, AHijackNeitherSilencesTheTerminalNorTakesItsMessages) {
    // An earlier session of the terminal, whose Register the attacker kept.
    HandPlayedTerminal earlier(base(), {kVictim, 1});
    ASSERT_TRUE(earlier.handshake());
    const Bytes oldRegister = protocol::encode(protocol::Register{earlier.peer(), 0, 1},
                                               test_support::testFrameKey(kVictim));

    station_test::RecordingTerminal victim(base(), kVictim);
    ASSERT_TRUE(victim.client().registerWith(10s));
    const Bytes forged =
        protocol::encode(protocol::Register{{kVictim, kMaxSession}, 0, 1}, kGuessedKey);
    for (int32_t number = 1; number <= 3; ++number) {
        attacker.send(forged, base());
        attacker.send(oldRegister, base());
        EXPECT_TRUE(victim.client().sendOrder(orderNumbered(number), 10s)) << number;
    }
    ASSERT_TRUE(station->sendMessage(protocol::kDisplayTextKind, "mesa 4 pede a conta"));
    ASSERT_TRUE(victim.client().serveUntil(mesnet::terminal::TerminalClient::Clock::now() + 10s,
                                           [&] { return victim.eventCount() == 1; }));

    EXPECT_EQ(takeAll(), (std::vector<int32_t>{1, 2, 3}));
    while (const auto datagram = attacker.receive(0ms)) {
        const auto frame = station_test::rawDecode(*datagram, kVictim);
        ASSERT_TRUE(frame);
        EXPECT_TRUE(std::holds_alternative<protocol::RegisterAck>(*frame))
            << "the attacker got more than an offer it cannot take up";
    }
}

// An order took up the offer of the terminal's one Register: that Register,
// sent again byte for byte, draws no answer (a fresh offer would only be
// kept from turning the terminal by the terminal's own counter check), and
// the terminal's binding and orders carry on.
TEST_F(AttackTest, ARegisterWhoseOfferAnOrderTookUpIsNotAnsweredAgain) {
    HandPlayedTerminal genuine(base(), {kVictim, 0x0A0B0C0D});
    const auto firstRegister = genuine.offerOnly();
    ASSERT_TRUE(firstRegister);
    ASSERT_TRUE(genuine.sendAcknowledged(genuine.order(1, 1), 1));

    const uint64_t droppedBefore = dropped();
    for (int repeat = 0; repeat < 3; ++repeat)
        attacker.send(*firstRegister, base());
    ASSERT_TRUE(station_test::waitUntil([&] { return dropped() >= droppedBefore + 3; }, 10s))
        << "the replayed Register was not dropped";
    ASSERT_TRUE(genuine.sendAcknowledged(genuine.order(2, 2), 2));

    EXPECT_EQ(takeAll(), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(bytesBack(), 0u) << "the base answered the replayed Register";
}

// A datagram kept from an earlier session is never taken again, however long
// after: not once the terminal restarted, not once the base restarted.
TEST_F(AttackTest, AnOldDatagramIsNeverTakenAgain) {
    HandPlayedTerminal before(base(), {kVictim, 11});
    ASSERT_TRUE(before.handshake());
    const Bytes kept = before.order(1, 1);
    ASSERT_TRUE(before.sendAcknowledged(kept, 1));

    HandPlayedTerminal restarted(base(), {kVictim, 22});
    ASSERT_TRUE(restarted.handshake());
    ASSERT_TRUE(restarted.sendAcknowledged(restarted.order(1, 2), 1));
    attacker.send(kept, base());
    ASSERT_TRUE(restarted.sendAcknowledged(restarted.order(2, 3), 2));
    EXPECT_EQ(takeAll(), (std::vector<int32_t>{1, 2, 3}));

    station.reset(); // the console closes and opens the link again
    station = std::make_unique<BaseStation>(options());
    attacker.send(kept, base());
    HandPlayedTerminal later(base(), {kVictim, 33});
    ASSERT_TRUE(later.handshake());
    ASSERT_TRUE(later.sendAcknowledged(later.order(1, 4), 1));
    EXPECT_EQ(takeAll(), std::vector<int32_t>{4});
    EXPECT_GE(station->counters().stale, 1u);
    EXPECT_EQ(bytesBack(), 0u);
}

// A terminal without a clock restarts again and again, each time numbering
// its orders from 1: every order is taken, once.
TEST_F(AttackTest, ATerminalRestartingWithoutAClockLosesNothing) {
    for (int32_t number = 1; number <= 5; ++number) {
        station_test::RecordingTerminal terminal(base(), kVictim);
        ASSERT_TRUE(terminal.client().sendOrder(orderNumbered(number), 10s)) << number;
        EXPECT_EQ(terminal.client().lastSequence(), 1u);
    }
    EXPECT_EQ(takeAll(), (std::vector<int32_t>{1, 2, 3, 4, 5}));
}

// Frames from a forged source address, for terminals with and without keys:
// none is answered, so the base sends nothing to whoever they name.
TEST_F(AttackTest, NothingAnswersAForgedFrame) {
    std::vector<Bytes> forged;
    std::size_t sent = 0;
    for (int32_t terminal = 1; terminal <= 60; ++terminal) {
        const protocol::Peer peer{terminal, 7};
        for (Bytes frame : {
                 protocol::encode(protocol::Register{peer, 0, 1}, kGuessedKey),
                 protocol::encode(protocol::Order{peer, 5, 1, orderNumbered(1)}, kGuessedKey),
                 protocol::encode(protocol::DownlinkAck{peer, 5, 1}, kGuessedKey),
                 protocol::encode(protocol::Leave{peer, 5}, kGuessedKey),
             }) {
            sent += frame.size();
            forged.push_back(std::move(frame));
        }
    }
    sendDropped(forged);
    // A genuine terminal is still served: its answer shows every forged frame was read.
    HandPlayedTerminal genuine(base(), {kVictim, 5});
    ASSERT_TRUE(genuine.handshake());
    ASSERT_TRUE(genuine.sendAcknowledged(genuine.order(1, 1), 1));
    EXPECT_GT(sent, 10'000u);
    EXPECT_EQ(bytesBack(), 0u);
    const BaseCounters counters = station->counters();
    EXPECT_EQ(counters.rejected[static_cast<std::size_t>(protocol::Reject::BadCode)] +
                  counters.rejected[static_cast<std::size_t>(protocol::Reject::NoKey)],
              240u);
}

// Every single bit of a genuine order flipped, with the checksum as it falls
// and made right again: each copy is dropped unanswered, and the order is
// taken once, from the genuine copy.
TEST_F(AttackTest, AFlippedBitAnywhereIsDropped) {
    HandPlayedTerminal genuine(base(), {kVictim, 9});
    ASSERT_TRUE(genuine.handshake());
    const Bytes order = genuine.order(1, 1);
    std::vector<Bytes> copies;
    for (std::size_t bit = 0; bit < order.size() * 8; ++bit) {
        Bytes flipped = order;
        flipped[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        copies.push_back(flipped);
        // A bit of the checksum itself, made right again, is the genuine datagram.
        if (bit / 8 < order.size() - protocol::kTrailerSize)
            copies.push_back(station_test::resealed(flipped));
    }
    sendDropped(copies);
    ASSERT_TRUE(genuine.sendAcknowledged(order, 1));
    EXPECT_EQ(takeAll(), std::vector<int32_t>{1});
    EXPECT_EQ(bytesBack(), 0u);
    EXPECT_EQ(dropped(), copies.size());
}

} // namespace
