// The UDP endpoint over loopback: every datagram reaches the handler once,
// in the order sent, with its sender and its size (an oversized one shows
// as one byte over the limit), in passes of at most kMaxPass each closed by
// the pass-end handler; and a datagram that comes after a pass has drained
// the socket still wakes the endpoint.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <asio.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "link/net/udp_endpoint.h"
#include "link/protocol/protocol.h"

namespace {

using mesnet::net::Endpoint;
using mesnet::net::UdpEndpoint;
using namespace std::chrono_literals;

const Endpoint kLoopback{asio::ip::make_address_v4("127.0.0.1"), 0};

class UdpEndpointTest : public testing::Test {
protected:
    UdpEndpointTest()
        : endpoint(
              io, kLoopback,
              [this](std::span<const uint8_t> datagram, const Endpoint& from) {
                  sizes.push_back(datagram.size());
                  firstBytes.push_back(datagram.empty() ? 0 : datagram[0]);
                  senders.push_back(from);
                  ++inPass;
              },
              [this] {
                  passes.push_back(inPass);
                  inPass = 0;
              })
        , sender(io, kLoopback) {}

    void sendFromSender(std::size_t size, uint8_t first) {
        std::vector<uint8_t> datagram(size, 0x20);
        if (!datagram.empty())
            datagram[0] = first;
        sender.send_to(asio::buffer(datagram), endpoint.local());
    }

    // Lets the endpoint's socket hold a flood of more than kMaxPass
    // datagrams, which the system's default buffer does not. The socket is
    // the endpoint's own: found among the process's by its port.
    void enlargeEndpointBuffer() {
        for (int fd = 0; fd < 1024; ++fd) {
            sockaddr_in address{};
            socklen_t size = sizeof address;
            if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
                address.sin_family != AF_INET || ntohs(address.sin_port) != endpoint.local().port())
                continue;
            const int bytes = 4 << 20;
            ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes), 0);
            return;
        }
        FAIL() << "the endpoint's socket was not found";
    }

    // Runs the endpoint until `count` datagrams have arrived, or a deadline.
    bool runUntilReceived(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (sizes.size() < count && std::chrono::steady_clock::now() < deadline) {
            io.restart();
            io.run_one_for(100ms);
        }
        return sizes.size() == count;
    }

    asio::io_context io;
    UdpEndpoint endpoint;
    asio::ip::udp::socket sender;
    std::vector<std::size_t> sizes;
    std::vector<uint8_t> firstBytes;
    std::vector<Endpoint> senders;
    std::vector<int> passes;
    int inPass = 0;
};

TEST_F(UdpEndpointTest, AFloodArrivesWholeInOrderInBoundedPasses) {
    // More than two passes' worth, all waiting before the endpoint reads: a
    // pass stops at its bound with datagrams still waiting, and the next
    // takes them though none arrives any more.
    ASSERT_NO_FATAL_FAILURE(enlargeEndpointBuffer());
    constexpr int kSent = 2 * UdpEndpoint::kMaxPass + UdpEndpoint::kBatch + 3;
    for (int i = 0; i < kSent; ++i)
        sendFromSender(80, static_cast<uint8_t>(i));
    endpoint.start();
    ASSERT_TRUE(runUntilReceived(kSent));
    for (int i = 0; i < kSent; ++i)
        ASSERT_EQ(firstBytes[static_cast<std::size_t>(i)], static_cast<uint8_t>(i)) << i;
    for (const Endpoint& from : senders)
        EXPECT_EQ(from, sender.local_endpoint());
    // Let the last pass end.
    while (io.poll() > 0) {
    }
    int total = 0;
    int full = 0;
    for (int pass : passes) {
        EXPECT_LE(pass, UdpEndpoint::kMaxPass);
        total += pass;
        full += pass == UdpEndpoint::kMaxPass ? 1 : 0;
    }
    EXPECT_EQ(total, kSent);
    EXPECT_EQ(full, 2);
}

TEST_F(UdpEndpointTest, EachSizeArrivesAsSentAndAnOversizedOneAsOneByteOver) {
    const std::vector<std::size_t> sent = {0, 1, mesnet::protocol::kMaxDatagram,
                                           mesnet::protocol::kMaxDatagram + 40};
    endpoint.start();
    for (std::size_t size : sent)
        sendFromSender(size, 7);
    ASSERT_TRUE(runUntilReceived(sent.size()));
    EXPECT_EQ(sizes, (std::vector<std::size_t>{0, 1, mesnet::protocol::kMaxDatagram,
                                               mesnet::protocol::kMaxDatagram + 1}));
}

TEST_F(UdpEndpointTest, DatagramsOneAtATimeEachWakeTheEndpointInAPassOfItsOwn) {
    endpoint.start();
    for (std::size_t i = 1; i <= 5; ++i) {
        sendFromSender(30, static_cast<uint8_t>(i));
        ASSERT_TRUE(runUntilReceived(i)) << "datagram " << i << " never arrived";
        while (io.poll() > 0) {
        }
    }
    EXPECT_EQ(passes, (std::vector<int>{1, 1, 1, 1, 1}));
}

} // namespace
