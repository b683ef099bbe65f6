/*
 * Sends and receives single datagrams on a loopback socket, using poll to bound the wait before a
 * blocking read.
 */
#include "tests/link/standin/station/raw_udp.h"

#include <poll.h>

namespace station_test {

using mesnet::net::Endpoint;

Endpoint loopback(uint16_t port) {
    return {asio::ip::address_v4::loopback(), port};
}

RawUdp::RawUdp()
    : socket_(io_, loopback(0)) {}

void RawUdp::send(std::span<const uint8_t> datagram, const Endpoint& to) {
    socket_.send_to(asio::buffer(datagram.data(), datagram.size()), to);
}

std::optional<std::vector<uint8_t>> RawUdp::receive(std::chrono::milliseconds timeout) {
    pollfd ready{socket_.native_handle(), POLLIN, 0};
    // Zero is a timeout and a negative result an error; both come back as nothing.
    if (::poll(&ready, 1, static_cast<int>(timeout.count())) <= 0)
        return std::nullopt;
    // Larger than a UDP payload can be, so nothing is cut off; the resize then trims to the
    // received length.
    std::vector<uint8_t> datagram(65536);
    Endpoint from;
    datagram.resize(socket_.receive_from(asio::buffer(datagram), from));
    return datagram;
}

std::size_t RawUdp::waiting() {
    std::size_t count = 0;
    while (receive(std::chrono::milliseconds(0)))
        ++count;
    return count;
}

Endpoint RawUdp::local() const {
    return socket_.local_endpoint();
}

} // namespace station_test
