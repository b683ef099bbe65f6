/*
 * Talks to a network printer over one non-blocking TCP socket that is opened on demand and reused
 * between tickets. prepare() checks the connection and the printer before a ticket, send() writes
 * the ticket and asks again afterwards, and idle() lets the connection go. Waits for the socket go
 * through waitFor() with a deadline taken from the configured timeout. Trouble leaves as a
 * PrinterError, except from state(), which returns it. A failed transfer closes the socket, so the
 * next call starts on a new one.
 */
#include "tools/order_printer/tcp_printer.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "tools/order_printer/escpos.h"
#include "tools/order_printer/real_time_status.h"

namespace order_printer {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll() takes a negative timeout as "wait for ever"; a deadline already
// past gives 0, which only looks.
int millisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

class TcpPrinter : public PrinterConnection {
public:
    TcpPrinter(PrinterAddress address, ConnectionOptions options)
        : address_(std::move(address))
        , options_(options) {}
    ~TcpPrinter() override { close(); }

    // A dead connection or a printer in trouble is found here, before any byte of the ticket has
    // left.
    void prepare() override {
        // A printer may have closed the connection since the last ticket.
        if (fd_ >= 0 && closedByPeer())
            close();
        if (fd_ < 0)
            connect();
        if (!options_.realTimeStatus)
            return;
        const PrinterState now = askState();
        if (now.problem != Problem::None) {
            // A printer that answered is reachable: the connection stays.
            if (now.problem == Problem::Failed)
                close();
            throw PrinterError(now);
        }
    }

    void send(std::span<const uint8_t> ticket) override {
        if (fd_ < 0)
            connect();
        // One deadline covers the whole ticket; progress does not extend it.
        const Clock::time_point deadline = Clock::now() + options_.timeout;
        std::size_t done = 0;
        while (done < ticket.size()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a
            // SIGPIPE that would end the program.
            const ssize_t n = ::send(fd_, ticket.data() + done, ticket.size() - done,
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            // A full send buffer (EAGAIN) or a signal (EINTR) is no failure: both go on to the
            // wait below and try the rest again.
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                fail(Problem::Failed, std::strerror(errno));
            if (!waitFor(POLLOUT, deadline))
                fail(Problem::Failed, "it takes no more bytes");
        }
        if (!options_.realTimeStatus)
            return;
        // The printer answers a status request only once it has read what
        // came before it: an answer means it took the whole ticket.
        const PrinterState after = askState();
        // All bytes are sent by now, but paper may have run out on the way, so the ticket still
        // counts as not taken.
        if (after.problem != Problem::None) {
            if (after.problem == Problem::Failed)
                close();
            throw PrinterError(after);
        }
    }

    void idle() override { close(); }

    PrinterState state() override {
        try {
            if (fd_ < 0)
                connect();
            // Without real-time status a connection that opens is all that can be learned, so the
            // default state is returned.
            return options_.realTimeStatus ? askState() : PrinterState{};
        } catch (const PrinterError& e) {
            return e.state();
        }
    }

private:
    // Closing keeps a later ticket from following half of this one on the same connection. Callers
    // build `detail` from errno before close() can change it.
    [[noreturn]] void fail(Problem problem, const std::string& detail) {
        close();
        throw PrinterError({problem, detail});
    }

    // Can be called at any time, also twice: -1 marks that there is no connection.
    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    // Looks without waiting. POLLIN alone does not count as closed, since unread status bytes
    // raise it too.
    bool closedByPeer() {
        pollfd entry{fd_, POLLIN | POLLRDHUP, 0};
        return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    }

    // True also when poll() reports an error or a hang-up; the send, recv or SO_ERROR query that
    // follows tells which. After a signal the time left is worked out anew, so interruptions do
    // not lengthen the wait.
    bool waitFor(short events, Clock::time_point deadline) {
        for (;;) {
            pollfd entry{fd_, events, 0};
            const int ready = ::poll(&entry, 1, millisecondsLeft(deadline));
            if (ready > 0)
                return true;
            if (ready == 0)
                return false;
            if (errno != EINTR)
                return false;
        }
    }

    // Call only while fd_ is -1, or the loop tries no address. Addresses are tried in turn, each
    // with the full timeout: at 3 seconds, two silent ones take 6. `why` keeps the last failure
    // for the error.
    void connect() {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const std::string port = std::to_string(address_.port);
        if (const int error = ::getaddrinfo(address_.target.c_str(), port.c_str(), &hints, &found))
            throw PrinterError({Problem::Unreachable, ::gai_strerror(error)});
        std::string why = "no address";
        for (addrinfo* at = found; at != nullptr && fd_ < 0; at = at->ai_next) {
            const int fd = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                                    at->ai_protocol);
            if (fd < 0) {
                why = std::strerror(errno);
                continue;
            }
            // Set before the connection is up, because connected() waits on fd_; close() undoes it
            // if the attempt fails.
            fd_ = fd;
            if (::connect(fd, at->ai_addr, at->ai_addrlen) == 0 || connected(why)) {
                // Without TCP_NODELAY a small status request could be held back until earlier
                // bytes are acknowledged.
                const int on = 1;
                ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                break;
            }
            close();
        }
        ::freeaddrinfo(found);
        if (fd_ < 0)
            throw PrinterError({Problem::Unreachable, why});
    }

    // Whether a connect in progress ends well within the timeout.
    bool connected(std::string& why) {
        // Reads the errno that ::connect left, so no other call may come between the two.
        if (errno != EINPROGRESS) {
            why = std::strerror(errno);
            return false;
        }
        if (!waitFor(POLLOUT, Clock::now() + options_.timeout)) {
            why = "no answer";
            return false;
        }
        // A refused connection makes the socket writable too; only SO_ERROR tells success from
        // failure.
        int error = 0;
        socklen_t size = sizeof error;
        ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size);
        if (error != 0)
            why = std::strerror(error);
        return error == 0;
    }

    // Asks DLE EOT 1, 2 and 4 and reads the three answers. Bytes left from
    // an earlier request that timed out are dropped first.
    PrinterState askState() {
        // A late answer left unread would be taken for the first answer to the new request.
        std::array<uint8_t, 16> stale{};
        while (::recv(fd_, stale.data(), stale.size(), MSG_DONTWAIT) > 0) {
        }
        // Three requests of three bytes each (DLE, EOT, number). They are sent together, and their
        // order decides which answer is which.
        std::array<uint8_t, 9> request{};
        std::size_t at = 0;
        for (const escpos::StatusKind kind :
             {escpos::StatusKind::Printer, escpos::StatusKind::OfflineCause,
              escpos::StatusKind::Paper})
            for (const uint8_t byte : escpos::statusRequest(kind))
                request[at++] = byte;
        const Clock::time_point deadline = Clock::now() + options_.timeout;
        if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size()))
            fail(Problem::Failed, std::strerror(errno));
        std::array<uint8_t, 3> answer{};
        std::size_t got = 0;
        // The answers may arrive one by one or together; the one deadline holds for all three.
        while (got < answer.size()) {
            if (!waitFor(POLLIN, deadline))
                fail(Problem::Failed, "no answer to a status request");
            const ssize_t n = ::recv(fd_, answer.data() + got, answer.size() - got, MSG_DONTWAIT);
            if (n == 0)
                fail(Problem::Failed, "the printer closed the connection");
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                fail(Problem::Failed, std::strerror(errno));
            if (n > 0)
                got += static_cast<std::size_t>(n);
        }
        return realTimeState(answer[0], answer[1], answer[2]);
    }

    PrinterAddress address_;
    ConnectionOptions options_;
    int fd_ = -1;
};

} // namespace

std::unique_ptr<PrinterConnection> tcpPrinter(const PrinterAddress& address,
                                              const ConnectionOptions& options) {
    return std::make_unique<TcpPrinter>(address, options);
}

} // namespace order_printer
