// One UDP socket on an Asio io_context: receives datagrams into a handler
// and sends datagrams. Every call, and the handler, runs on the context's
// thread. Shared by the base station and the terminal library.
#ifndef MESNET_NET_UDP_ENDPOINT_H
#define MESNET_NET_UDP_ENDPOINT_H

#include <asio.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "protocol.h"

namespace mesnet::net {

using Endpoint = asio::ip::udp::endpoint;

class UdpEndpoint {
public:
    using Handler = std::function<void(std::span<const uint8_t> datagram, const Endpoint& from)>;

    // Binds the socket; throws std::system_error when it cannot.
    UdpEndpoint(asio::io_context& io, const Endpoint& bindTo, Handler handler);

    // Starts receiving; the handler sees every datagram until close().
    void start();
    void close();

    // Sends one datagram; false when it could not (full buffer, unreachable
    // peer). Callers go on regardless: the protocol retransmits.
    bool send(std::span<const uint8_t> datagram, const Endpoint& to);

    Endpoint local() const { return local_; }

private:
    void receive();

    asio::ip::udp::socket socket_;
    Endpoint local_;
    Handler handler_;
    // One byte over the limit, so that an oversized datagram shows as one.
    std::array<uint8_t, protocol::kMaxDatagram + 1> buffer_{};
    Endpoint from_;
};

} // namespace mesnet::net

#endif
