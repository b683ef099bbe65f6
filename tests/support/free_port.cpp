#include "tests/support/free_port.h"

#include <asio.hpp>

namespace mesnet::net {

uint16_t freeLoopbackPort() {
    asio::io_context io;
    asio::ip::udp::socket socket(io, {asio::ip::address_v4::loopback(), 0});
    return socket.local_endpoint().port();
}

} // namespace mesnet::net
