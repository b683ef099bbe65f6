// A bare UDP socket on loopback for tests that must speak to the base station
// without the terminal library: to send datagrams no client would send, or to
// play a terminal that never answers.
#ifndef TESTS_LINK_STATION_RAW_UDP_H
#define TESTS_LINK_STATION_RAW_UDP_H

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "link/net/udp_endpoint.h"

namespace station_test {

mesnet::net::Endpoint loopback(uint16_t port);

class RawUdp {
public:
    RawUdp(); // bound to 127.0.0.1 at a free port
    RawUdp(const RawUdp&) = delete;
    RawUdp& operator=(const RawUdp&) = delete;

    void send(std::span<const uint8_t> datagram, const mesnet::net::Endpoint& to);
    // The next datagram, waiting at most `timeout`; nothing when none came.
    std::optional<std::vector<uint8_t>> receive(std::chrono::milliseconds timeout);
    // Takes and counts the datagrams that have arrived, waiting for no more.
    std::size_t waiting();

    mesnet::net::Endpoint local() const;

private:
    asio::io_context io_;
    asio::ip::udp::socket socket_;
};

} // namespace station_test

#endif
