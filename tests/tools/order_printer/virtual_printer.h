// A receipt printer on a loopback TCP port for the tests: it reads what it
// is sent with an ESC/POS decoder of its own and keeps the tickets that come
// out, and answers real-time status requests as a printer does. A test can
// switch it off (connections refused, open ones dropped), make it go silent
// (it neither reads nor answers), take its paper away (status says paper
// end, text is lost) or cut the connection after a number of bytes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/tools/order_printer/escpos_decoder.h"

namespace printer_test {

class VirtualPrinter {
public:
    VirtualPrinter(); // listening on 127.0.0.1 on a free port
    ~VirtualPrinter();
    VirtualPrinter(const VirtualPrinter&) = delete;
    VirtualPrinter& operator=(const VirtualPrinter&) = delete;

    uint16_t port() const { return port_; }
    std::string uri() const { return "tcp://127.0.0.1:" + std::to_string(port_); }

    // Off: the port refuses connections and open ones are dropped. On: it
    // listens on the same port again.
    void power(bool on);
    void silent(bool quiet);
    // Takes a new connection only once the one open has closed, as many
    // network printers do; further ones wait in the listen queue.
    void oneConnectionAtATime(bool only) { oneAtATime_ = only; }
    void paper(bool present);
    // Closes the connection that is open (or the next one) once it has read
    // `bytes` more bytes.
    void cutAfter(std::size_t bytes);
    // Reads at most `bytes` at a time, about every 5 ms, as a printer whose
    // buffer is full takes bytes only as fast as it prints; 0: no limit.
    void throttle(std::size_t bytes) { throttle_ = bytes; }

    // Every ticket cut so far, in the order printed.
    std::vector<PrintedTicket> tickets() const;
    // Waits until at least `count` tickets were cut.
    bool waitForTickets(std::size_t count, std::chrono::milliseconds timeout) const;
    uint64_t connections() const { return connections_; } // accepted so far
    std::vector<std::string> unknownBytes() const;

private:
    struct Client {
        int fd = -1;
        std::size_t budget = 0; // bytes before a cut; 0: no cut pending
        std::unique_ptr<EscPosDecoder> decoder;
        std::vector<uint8_t> answers;
    };
    void listen();
    void run();
    void serve(Client& client);
    void drop(Client& client);

    uint16_t port_ = 0;
    int listener_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> on_{true};
    std::atomic<bool> silent_{false};
    std::atomic<bool> oneAtATime_{false};
    std::atomic<bool> paper_{true};
    std::atomic<std::size_t> cutAfter_{0};
    std::atomic<std::size_t> throttle_{0};
    std::atomic<uint64_t> connections_{0};
    mutable std::mutex mutex_;
    std::vector<PrintedTicket> tickets_;
    std::vector<std::string> unknown_;
    std::list<Client> clients_; // the printer's thread only
    std::thread thread_;
};

} // namespace printer_test
