// One UDP socket on an Asio io_context: receives datagrams into a handler
// and sends datagrams. Every call, and the handler, runs on the context's
// thread. Shared by the base station and the terminal library.
//
// Datagrams are taken in passes: when one arrives, those already waiting
// behind it are taken too (up to kMaxPass), then the pass-end handler runs,
// so a receiver can act on them together (the base commits a pass's orders
// in one transaction). A pass takes up to kBatch datagrams per system call,
// and knows the socket is empty when a call brings fewer, so a datagram
// costs one call on its own and no call ever comes back empty-handed but
// the one that finds the socket drained after a full batch.
#ifndef MESNET_NET_UDP_ENDPOINT_H
#define MESNET_NET_UDP_ENDPOINT_H

#include <asio.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "link/protocol/protocol.h"

namespace mesnet::net {

using Endpoint = asio::ip::udp::endpoint;

class UdpEndpoint {
public:
    using Handler = std::function<void(std::span<const uint8_t> datagram, const Endpoint& from)>;
    using PassEnd = std::function<void()>;

    // The most datagrams taken in one pass, so a flood cannot hold back what
    // the receiver does at the end of a pass.
    static constexpr int kMaxPass = 256;
    // Datagrams taken by one system call.
    static constexpr int kBatch = 16;

    // Binds the socket; throws std::system_error when it cannot.
    UdpEndpoint(asio::io_context& io, const Endpoint& bindTo, Handler handler,
                PassEnd onPassEnd = {});

    // Starts receiving; the handler sees every datagram until close().
    void start();
    void close();

    // Sends one datagram; false when it could not (full buffer, unreachable
    // peer). Callers go on regardless: the protocol retransmits.
    bool send(std::span<const uint8_t> datagram, const Endpoint& to);

    Endpoint local() const { return local_; }

private:
    // Waits until the socket is readable, then runs a pass.
    void receive();
    // Takes what waits, ends the pass, and goes on: to wait again once the
    // socket is drained, or straight to the next pass when it is not.
    void pass();
    // Takes what waits, up to kMaxPass; false when it stopped at that limit
    // with more waiting.
    bool takeWaiting();

    asio::ip::udp::socket socket_;
    Endpoint local_;
    Handler handler_;
    PassEnd onPassEnd_;
    // One byte over the limit each, so that an oversized datagram shows as one.
    std::array<std::array<uint8_t, protocol::kMaxDatagram + 1>, kBatch> buffers_{};
    std::array<Endpoint, kBatch> from_;
};

} // namespace mesnet::net

#endif
