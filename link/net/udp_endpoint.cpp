#include "link/net/udp_endpoint.h"

namespace mesnet::net {

UdpEndpoint::UdpEndpoint(asio::io_context& io, const Endpoint& bindTo, Handler handler,
                         PassEnd onPassEnd)
    : socket_(io, bindTo.protocol())
    , handler_(std::move(handler))
    , onPassEnd_(std::move(onPassEnd)) {
    socket_.bind(bindTo);
    socket_.non_blocking(true);
    local_ = socket_.local_endpoint();
}

void UdpEndpoint::start() {
    receive();
}

void UdpEndpoint::close() {
    asio::error_code ignored;
    socket_.close(ignored);
}

bool UdpEndpoint::send(std::span<const uint8_t> datagram, const Endpoint& to) {
    asio::error_code error;
    socket_.send_to(asio::buffer(datagram.data(), datagram.size()), to, 0, error);
    return !error;
}

void UdpEndpoint::receive() {
    socket_.async_receive_from(
        asio::buffer(buffer_), from_, [this](const asio::error_code& error, std::size_t size) {
            if (error == asio::error::operation_aborted || !socket_.is_open())
                return;
            if (!error)
                handler_(std::span(buffer_.data(), size), from_);
            takeWaiting();
            if (onPassEnd_ && socket_.is_open())
                onPassEnd_();
            receive();
        });
}

void UdpEndpoint::takeWaiting() {
    for (int taken = 1; taken < kMaxPass && socket_.is_open(); ++taken) {
        asio::error_code error;
        const std::size_t size = socket_.receive_from(asio::buffer(buffer_), from_, 0, error);
        if (error == asio::error::would_block || error == asio::error::try_again)
            return;
        if (!error)
            handler_(std::span(buffer_.data(), size), from_);
    }
}

} // namespace mesnet::net
