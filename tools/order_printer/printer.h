// The receipt printer: where it is, what state it is in, and a connection
// that takes a ticket's bytes. Three kinds of connection exist:
//   tcp://HOST[:PORT]  a network printer's raw port (9100 unless given);
//                      two-way, so the printer's real-time status is asked
//   file:PATH          a device file such as /dev/usb/lp0 (a USB printer)
//   cups:QUEUE         a raw queue of the local CUPS server (or the one
//                      CUPS_SERVER names)
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace order_printer {

struct PrinterAddress {
    enum class Kind { Tcp, File, Cups };
    Kind kind = Kind::Tcp;
    std::string target; // host, file path or queue name
    uint16_t port = 9100;
    bool operator==(const PrinterAddress&) const = default;
};

inline constexpr uint16_t kRawPrintPort = 9100;

// The address in one of the forms above, or nothing (`why` then says why).
std::optional<PrinterAddress> parsePrinterAddress(std::string_view text, std::string& why);
std::string describe(const PrinterAddress& address);

enum class Problem {
    None,
    Unreachable, // no connection: off, unplugged, refused, no such queue
    Offline,     // connected, but the printer says it does not print now
    PaperOut,
    CoverOpen,
    Failed, // the connection broke or the printer stopped answering
};

struct PrinterState {
    Problem problem = Problem::None;
    std::string detail; // the reason in the system's or the printer's words
};

// A sentence for people: "paper out", "cover open", "unreachable (...)".
std::string describe(const PrinterState& state);

class PrinterError : public std::runtime_error {
public:
    explicit PrinterError(PrinterState state)
        : std::runtime_error(describe(state))
        , state_(std::move(state)) {}
    const PrinterState& state() const { return state_; }

private:
    PrinterState state_;
};

struct ConnectionOptions {
    // Ask the printer its real-time status (DLE EOT) over a two-way
    // connection, before each ticket and after it to know it took every
    // byte. Off for a printer that does not answer.
    bool realTimeStatus = true;
    std::chrono::milliseconds timeout{3000}; // to connect, to write, for an answer
};

class PrinterConnection {
public:
    virtual ~PrinterConnection() = default;
    // Opens the connection when it is not open, and checks that the printer
    // can take a ticket now. Throws PrinterError, having sent nothing of a
    // ticket.
    virtual void prepare() = 0;
    // Sends one ticket whole and returns once the printer (or the CUPS
    // server, which then keeps it) has taken every byte. Throws PrinterError
    // when it cannot know that: part of the ticket may have printed. The
    // connection is then closed, and prepare() opens it again.
    virtual void send(std::span<const uint8_t> ticket) = 0;
    // The printer's state as far as the connection can tell; never throws.
    virtual PrinterState state() = 0;
    // No ticket waits: a connection is closed, since many network printers
    // take one at a time, and "order-printer test" or "reprint" would wait
    // behind it.
    virtual void idle() {}
};

std::unique_ptr<PrinterConnection> makeConnection(const PrinterAddress& address,
                                                  const ConnectionOptions& options);

} // namespace order_printer
