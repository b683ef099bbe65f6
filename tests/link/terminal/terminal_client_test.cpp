// A terminal makes its handshake, then takes the base's reliable frames once
// each, and only authentic ones that its own base sends for its own terminal,
// session and handshake. A raw socket plays the base, so each frame is
// exactly what the test says; every ignored frame is sent before a good one,
// whose arrival shows the ignored one was read.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "link/terminal/terminal_client.h"
#include "tests/link/standin/station/raw_udp.h"
#include "tests/support/test_keys.h"

namespace {

using namespace std::chrono_literals;
using mesnet::terminal::ClientOptions;
using mesnet::terminal::Event;
using mesnet::terminal::TerminalClient;
using station_test::loopback;
using station_test::RawUdp;
using test_support::testFrameKey;
namespace protocol = mesnet::protocol;
namespace terminal = mesnet::terminal;

constexpr protocol::Peer kPeer{3, 77};
constexpr uint64_t kNonce = 900;

std::vector<uint8_t> message(uint32_t sequence, const std::string& text,
                             protocol::Peer peer = kPeer, uint64_t nonce = kNonce) {
    protocol::Message frame;
    frame.link = {peer, nonce, sequence};
    frame.text = text;
    return protocol::encode(frame, testFrameKey(peer.terminal));
}

class TerminalClientTest : public testing::Test {
protected:
    TerminalClientTest()
        : client(options(), [this](const Event& e) { events.push_back(e); }) {
        EXPECT_TRUE(handshake(kNonce));
    }

    ClientOptions options() {
        ClientOptions o;
        o.base = base.local();
        o.terminal = kPeer.terminal;
        o.key = test_support::testKey(kPeer.terminal);
        o.session = kPeer.session;
        o.keepAlive = 600s; // nothing but the test's frames wakes a serve
        return o;
    }

    // The next frame from the terminal of the given type, skipping others.
    template <typename Frame> std::optional<Frame> next() {
        while (const auto datagram = base.receive(5000ms)) {
            protocol::Decoded decoded = protocol::decode(*datagram, key);
            if (const auto* frame = decoded.ok ? std::get_if<Frame>(&decoded.frame) : nullptr)
                return *frame;
        }
        return std::nullopt;
    }

    // Plays the base's side of a handshake offering `nonce` while the client
    // registers: the offer, then the answer to the Register taking it up.
    bool handshake(uint64_t nonce) {
        auto baseSide = std::async(std::launch::async, [this, nonce] {
            for (int answers = 0; answers < 2; ++answers) {
                const auto hello = next<protocol::Register>();
                if (!hello || (answers == 1 && hello->baseNonce != nonce))
                    return false;
                send(base, protocol::encode(
                               protocol::RegisterAck{kPeer, nonce, hello->counter, 30000}, key));
            }
            return true;
        });
        const bool registered = client.registerWith(5s);
        return baseSide.get() && registered && client.baseNonce() == nonce;
    }

    void send(RawUdp& from, const std::vector<uint8_t>& datagram) {
        from.send(datagram, loopback(client.localPort()));
    }

    // Serves until the client has handed over `count` events in all.
    bool serveUntilEvents(std::size_t count) {
        client.serveUntil(TerminalClient::Clock::now() + 10s,
                          [&] { return events.size() >= count; });
        return events.size() == count;
    }

    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const Event& e : events)
            out.push_back(std::get<terminal::Message>(e).text);
        return out;
    }

    // The sequence of the next acknowledgement the base receives.
    std::optional<uint32_t> nextAck() {
        const auto ack = next<protocol::DownlinkAck>();
        if (!ack || ack->baseNonce != client.baseNonce())
            return std::nullopt;
        return ack->sequence;
    }

    protocol::FrameKey key = testFrameKey(kPeer.terminal);
    RawUdp base;
    RawUdp stranger;
    std::vector<Event> events;
    TerminalClient client;
};

TEST_F(TerminalClientTest, TakesEachFrameOnceAndAcknowledgesEveryCopy) {
    send(base, message(1, "one"));
    send(base, message(1, "one"));
    send(base, message(2, "two"));
    ASSERT_TRUE(serveUntilEvents(2));
    EXPECT_EQ(texts(), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(nextAck(), 1u);
    EXPECT_EQ(nextAck(), 1u) << "a copy must be acknowledged again";
    EXPECT_EQ(nextAck(), 2u);
    EXPECT_EQ(client.counters().downlinkDuplicates, 1u);
}

TEST_F(TerminalClientTest, IgnoresWhatIsNotForIt) {
    // Addressed right, but authenticated with a key that is not the terminal's.
    protocol::Message forged;
    forged.link = {kPeer, kNonce, 1};
    forged.text = "forged";
    const std::vector<uint8_t> versionOne = {0x4D, 0x4E, 0x01, 0x84, 0x00,
                                             0x00, 0x00, 0x00, 0x00, 0x00};
    const struct {
        const char* label;
        RawUdp* from;
        std::vector<uint8_t> datagram;
    } ignored[] = {
        {"from another address", &stranger, message(1, "spoofed")},
        {"for another terminal", &base, message(1, "theirs", {4, kPeer.session})},
        {"for an earlier session", &base, message(1, "old", {kPeer.terminal, 76})},
        {"with another key", &base, protocol::encode(forged, testFrameKey(kPeer.terminal + 1))},
        {"a terminal's frame", &base, protocol::encode(protocol::Register{kPeer, kNonce, 9}, key)},
        {"of protocol version 1", &base, versionOne},
        {"not a frame", &base, {0x4D, 0x4E, 0x02}},
    };
    uint32_t sequence = 0;
    for (const auto& c : ignored) {
        // The good frame follows the ignored one: once it is in, both were read.
        const std::string good = "good " + std::to_string(++sequence);
        send(*c.from, c.datagram);
        send(base, message(sequence, good));
        ASSERT_TRUE(serveUntilEvents(sequence)) << c.label;
        EXPECT_EQ(texts().back(), good) << c.label;
        EXPECT_EQ(nextAck(), sequence) << c.label << ": only the good frame is acknowledged";
    }
    EXPECT_EQ(client.counters().rejected, std::size(ignored));
    EXPECT_EQ(stranger.waiting(), 0u) << "the terminal answered a stranger";
}

TEST_F(TerminalClientTest, FollowsANewHandshakeAndDropsTheEarlierOnesFrames) {
    send(base, message(1, "first"));
    ASSERT_TRUE(serveUntilEvents(1));
    ASSERT_EQ(nextAck(), 1u);

    // The base restarted: a new handshake, whose frames are numbered from 1.
    ASSERT_TRUE(handshake(kNonce + 1));
    send(base, message(2, "of the earlier handshake"));
    send(base, message(1, "restarted", kPeer, kNonce + 1));
    ASSERT_TRUE(serveUntilEvents(2));
    EXPECT_EQ(texts(), (std::vector<std::string>{"first", "restarted"}));
    EXPECT_EQ(client.counters().stale, 1u);
    EXPECT_EQ(nextAck(), 1u);
}

// A RegisterAck counts only when it answers a Register of the terminal's
// current attempt: one kept from an earlier attempt (before a base restart,
// say) and sent again, or one answering a Register never sent, must not
// turn the terminal to its nonce.
TEST_F(TerminalClientTest, TakesNoRegisterAckButAnAnswerToItsCurrentAttempt) {
    // The handshake sent Registers 1 (nonce 0) and 2 (taking kNonce up).
    const struct {
        const char* label;
        uint32_t counter;
    } answers[] = {
        {"the offer's own answer, sent again", 1},
        {"an answer to a Register never sent", 3},
        {"an answer to a Register far ahead", 0xFFFFFFFF},
    };
    uint32_t sequence = 0;
    for (const auto& c : answers) {
        send(base,
             protocol::encode(protocol::RegisterAck{kPeer, kNonce + 7, c.counter, 30000}, key));
        const std::string good = "good " + std::to_string(++sequence);
        send(base, message(sequence, good));
        ASSERT_TRUE(serveUntilEvents(sequence)) << c.label;
        EXPECT_EQ(client.baseNonce(), kNonce) << c.label;
        EXPECT_EQ(nextAck(), sequence) << c.label;
    }
    EXPECT_EQ(client.counters().stale, std::size(answers));
}

} // namespace

// Another thread's wake makes a serve that waits for nothing else look at
// its condition at once, long before its deadline.
TEST_F(TerminalClientTest, AWakeFromAnotherThreadEndsAServeWhoseConditionHolds) {
    std::atomic<int> checks{0};
    std::atomic<bool> done{false};
    auto serving = std::async(std::launch::async, [&] {
        return client.serveUntil(TerminalClient::Clock::now() + 600s, [&] {
            ++checks;
            return done.load();
        });
    });
    // Once the serve has looked and found nothing to do, it waits.
    while (checks == 0)
        std::this_thread::yield();
    done = true;
    client.wake();
    ASSERT_EQ(serving.wait_for(60s), std::future_status::ready) << "the serve slept on";
    EXPECT_TRUE(serving.get());
}
