/*
 * Runs a small TCP server on a thread of its own that plays the printer. The test's calls only set
 * atomic switches; the thread looks at them on each pass of its loop and opens, drops or serves
 * connections accordingly. Bytes received go through the connection's own decoder, whose finished
 * tickets and unknown bytes are moved into lists shared with the test under a mutex. The sockets
 * and the client list belong to the thread once it has started, and the destructor joins it before
 * closing what is left.
 */
#include "tests/tools/order_printer/virtual_printer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <system_error>

namespace printer_test {
namespace {

// Status bytes as an Epson-compatible printer answers DLE EOT n: bits 1
// and 4 always set.
uint8_t statusByte(uint8_t kind, bool paper) {
    constexpr uint8_t fixed = 0x12;
    switch (kind) {
    case 1:
        // Without paper this gives 0x12 | 0x08 = 0x1A; kinds 2 and 4 give 0x32 and 0x72 in the
        // same way.
        return paper ? fixed : fixed | 0x08; // offline while the paper is out
    case 2:
        return paper ? fixed : fixed | 0x20; // stopped at paper end
    case 4:
        return paper ? fixed : fixed | 0x60; // paper end
    default:
        return fixed;
    }
}

} // namespace

VirtualPrinter::VirtualPrinter() {
    // Listening starts before the thread does, so the port is known when the constructor returns
    // and a failed bind throws to the caller.
    listen();
    thread_ = std::thread([this] { run(); });
}

VirtualPrinter::~VirtualPrinter() {
    // The flag must be set before the join, or run() would never end. Only after the join may this
    // thread touch the sockets.
    stopping_ = true;
    thread_.join();
    for (Client& client : clients_)
        ::close(client.fd);
    if (listener_ >= 0)
        ::close(listener_);
}

void VirtualPrinter::listen() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // Lets the port be bound again after the power was off, while connections closed on it may
    // still linger in TIME_WAIT.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The first time port_ is 0 and the system picks a free port, read back below; later calls ask
    // for that same port, so a client's address stays good.
    address.sin_port = htons(port_);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 8) != 0)
        throw std::system_error(errno, std::generic_category(), "virtual printer");
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    listener_ = fd;
}

void VirtualPrinter::power(bool on) {
    on_ = on;
}
void VirtualPrinter::silent(bool quiet) {
    silent_ = quiet;
}
void VirtualPrinter::paper(bool present) {
    paper_ = present;
}
void VirtualPrinter::cutAfter(std::size_t bytes) {
    cutAfter_ = bytes;
}

void VirtualPrinter::drop(Client& client) {
    ::close(client.fd);
    // Only marks the client: callers may be looping over clients_, so run() erases it on its next
    // pass.
    client.fd = -1;
}

void VirtualPrinter::serve(Client& client) {
    // The cut falls on a connection that sends, not on one closing.
    uint8_t peek = 0;
    // Peeking leaves the byte to be read below. The exchange takes the pending cut and clears it
    // in one step, so it falls on one connection only.
    if (::recv(client.fd, &peek, 1, MSG_DONTWAIT | MSG_PEEK) > 0)
        if (const std::size_t cut = cutAfter_.exchange(0); cut != 0)
            client.budget = cut;
    uint8_t buffer[4096];
    // The read is held to the smallest of buffer, remaining budget and throttle. With a budget of
    // 100 and a throttle of 64, up to 64 bytes are read, then the rest, and the connection closes
    // after exactly 100.
    std::size_t want = sizeof buffer;
    if (client.budget != 0 && client.budget < want)
        want = client.budget;
    if (const std::size_t most = throttle_; most != 0 && most < want)
        want = most;
    const ssize_t n = ::recv(client.fd, buffer, want, MSG_DONTWAIT);
    // Zero means the peer has closed. EAGAIN and EINTR only mean there is nothing to read now, so
    // the connection stays.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        drop(client);
        return;
    }
    if (n < 0)
        return;
    client.decoder->setPaper(paper_);
    client.decoder->feed(std::span(buffer, static_cast<std::size_t>(n)));
    {
        const std::lock_guard lock(mutex_);
        for (PrintedTicket& ticket : client.decoder->takeTickets())
            tickets_.push_back(std::move(ticket));
        for (std::string& unknown : client.decoder->takeUnknown())
            unknown_.push_back(std::move(unknown));
    }
    // The decoder's callback filled the answers during feed() above. MSG_NOSIGNAL keeps a peer
    // that has gone from ending the test program with SIGPIPE.
    if (!client.answers.empty()) {
        ::send(client.fd, client.answers.data(), client.answers.size(), MSG_NOSIGNAL);
        client.answers.clear();
    }
    if (client.budget != 0) {
        client.budget -= static_cast<std::size_t>(n);
        if (client.budget == 0)
            drop(client);
    }
}

void VirtualPrinter::run() {
    while (!stopping_) {
        if (!on_ && listener_ >= 0) {
            ::close(listener_);
            listener_ = -1;
            for (Client& client : clients_)
                drop(client);
        } else if (on_ && listener_ < 0) {
            listen();
        }
        // Done before deciding whether to accept, so that a connection just closed makes room for
        // the next one in one-at-a-time mode.
        std::erase_if(clients_, [](const Client& c) { return c.fd < 0; });

        const bool accepting = listener_ >= 0 && !(oneAtATime_ && !clients_.empty());
        std::vector<pollfd> watched;
        if (accepting)
            watched.push_back({listener_, POLLIN, 0});
        // A silent printer leaves data unread, and watching those sockets would make poll() return
        // at once on every pass.
        if (!silent_)
            for (const Client& client : clients_)
                watched.push_back({client.fd, POLLIN, 0});
        // A short wait, so switches by the test take effect soon; a
        // throttled printer takes its bytes once a pass.
        if (throttle_ != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        else
            ::poll(watched.data(), watched.size(), 5);

        if (accepting) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                ++connections_;
                // clients_ is a list, so the reference the callback captures stays valid while
                // other clients come and go.
                Client& client = clients_.emplace_back();
                client.fd = fd;
                // Its status requests are answered on its own connection.
                client.decoder = std::make_unique<EscPosDecoder>([this, &client](uint8_t kind) {
                    client.answers.push_back(statusByte(kind, paper_));
                });
            }
        }
        // Connections are still accepted while silent; their bytes just wait in the socket.
        if (silent_)
            continue;
        for (Client& client : clients_)
            if (client.fd >= 0)
                serve(client);
    }
}

std::vector<PrintedTicket> VirtualPrinter::tickets() const {
    const std::lock_guard lock(mutex_);
    return tickets_;
}

bool VirtualPrinter::waitForTickets(std::size_t count, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
            // The lock is released before sleeping so the printer's thread can add tickets. The
            // count is checked before the deadline, so even a timeout of zero looks once.
            const std::lock_guard lock(mutex_);
            if (tickets_.size() >= count)
                return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::vector<std::string> VirtualPrinter::unknownBytes() const {
    const std::lock_guard lock(mutex_);
    return unknown_;
}

} // namespace printer_test
