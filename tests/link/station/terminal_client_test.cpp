// A terminal takes the base's reliable frames once each, and only what its
// own base sends for its own terminal and session. A raw socket plays the
// base, so each frame is exactly what the test says; every ignored frame is
// sent before a good one, whose arrival shows the ignored one was read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "raw_udp.h"
#include "terminal_client.h"

namespace {

using namespace std::chrono_literals;
using mesnet::terminal::ClientOptions;
using mesnet::terminal::Event;
using mesnet::terminal::TerminalClient;
using station_test::loopback;
using station_test::RawUdp;
namespace protocol = mesnet::protocol;
namespace terminal = mesnet::terminal;

constexpr protocol::Peer kPeer{3, 77};
constexpr uint64_t kBaseSession = 900;

std::vector<uint8_t> message(uint32_t sequence, const std::string& text,
                             protocol::Peer peer = kPeer, uint64_t baseSession = kBaseSession) {
    protocol::Message frame;
    frame.link = {peer, baseSession, sequence};
    frame.text = text;
    return protocol::encode(frame);
}

class TerminalClientTest : public testing::Test {
protected:
    TerminalClientTest()
        : client(options(), [this](const Event& e) { events.push_back(e); }) {}

    ClientOptions options() {
        ClientOptions o;
        o.base = base.local();
        o.terminal = kPeer.terminal;
        o.session = kPeer.session;
        return o;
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
        const auto datagram = base.receive(5000ms);
        if (!datagram)
            return std::nullopt;
        const protocol::Decoded decoded = protocol::decode(*datagram);
        const auto* ack = decoded.ok ? std::get_if<protocol::DownlinkAck>(&decoded.frame) : nullptr;
        if (!ack)
            return nextAck(); // a keep-alive or the like
        return ack->sequence;
    }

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
    const struct {
        const char* label;
        RawUdp* from;
        std::vector<uint8_t> datagram;
    } ignored[] = {
        {"from another address", &stranger, message(1, "spoofed")},
        {"for another terminal", &base, message(1, "theirs", {4, kPeer.session})},
        {"for an earlier session", &base, message(1, "old", {kPeer.terminal, 76})},
        {"a terminal's frame", &base, protocol::encode(protocol::Register{kPeer})},
        {"not a frame", &base, {0x4D, 0x4E, 0x01}},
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

TEST_F(TerminalClientTest, DropsAStaleBaseSessionAndFollowsARestartedBase) {
    send(base, message(1, "first"));
    ASSERT_TRUE(serveUntilEvents(1));
    // A frame of an older base session, delayed past the restart, is stale.
    send(base, message(2, "stale", kPeer, kBaseSession - 1));
    send(base, message(2, "second"));
    ASSERT_TRUE(serveUntilEvents(2));
    EXPECT_EQ(client.counters().rejected, 1u);

    // A restarted base numbers its frames from 1 again: they are new.
    send(base, message(1, "restarted", kPeer, kBaseSession + 1));
    ASSERT_TRUE(serveUntilEvents(3));
    EXPECT_EQ(texts(), (std::vector<std::string>{"first", "second", "restarted"}));
}

} // namespace
