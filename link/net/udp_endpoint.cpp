#include "link/net/udp_endpoint.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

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
    // Readiness only: the pass itself reads, so no read is tried and found
    // empty each time the wait is armed. The wait is armed only once a pass
    // has drained the socket, so the reactor's edge-triggered readiness never
    // leaves a datagram waiting unseen.
    socket_.async_wait(asio::socket_base::wait_read, [this](const asio::error_code& error) {
        if (error == asio::error::operation_aborted || !socket_.is_open())
            return;
        pass();
    });
}

void UdpEndpoint::pass() {
    const bool drained = takeWaiting();
    if (onPassEnd_ && socket_.is_open())
        onPassEnd_();
    if (!socket_.is_open())
        return;
    if (drained) {
        receive();
        return;
    }
    // Datagrams still wait, and no new readiness may come for them: the next
    // pass runs after whatever else is due, without waiting.
    asio::post(socket_.get_executor(), [this] {
        if (socket_.is_open())
            pass();
    });
}

bool UdpEndpoint::takeWaiting() {
    std::array<mmsghdr, kBatch> messages{};
    std::array<iovec, kBatch> pieces{};
    for (int taken = 0; taken < kMaxPass && socket_.is_open();) {
        const int wanted = std::min(kBatch, kMaxPass - taken);
        for (int i = 0; i < wanted; ++i) {
            pieces[i] = {buffers_[i].data(), buffers_[i].size()};
            messages[i] = {};
            messages[i].msg_hdr.msg_name = from_[i].data();
            messages[i].msg_hdr.msg_namelen = static_cast<socklen_t>(from_[i].capacity());
            messages[i].msg_hdr.msg_iov = &pieces[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const int got = ::recvmmsg(socket_.native_handle(), messages.data(),
                                   static_cast<unsigned>(wanted), MSG_DONTWAIT, nullptr);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // Empty (or failing, which the next readiness retries).
            return true;
        }
        for (int i = 0; i < got && socket_.is_open(); ++i) {
            from_[i].resize(messages[i].msg_hdr.msg_namelen);
            handler_(std::span(buffers_[i].data(), messages[i].msg_len), from_[i]);
        }
        taken += got;
        if (got < wanted)
            return true; // fewer than asked: nothing more waits
    }
    return false;
}

} // namespace mesnet::net
