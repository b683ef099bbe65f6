// Follows the accepted orders and prints a ticket for each, in the order
// accepted, none lost and none twice unmarked. Driven by its caller, which
// calls service(now) when it returns or when the journal changes (the
// journal follower's changeFd()), and in between may sleep: nothing here
// reads a clock or waits but the printer's own connection.
//
// A pass reads the journal when the journal follower says a read is due,
// and prints the oldest order that waits. The state records the journal's
// identity with the last order printed, so a journal made anew at the path
// (its ids starting again) prints from its first order, and the same
// journal gone and back from the order after the last printed. A ticket whose printing may have
// begun before a failure or a crash is printed again marked REIMPRESSÃO. When the printer cannot
// take a ticket, the tickets wait and the printer is tried again after a pause that doubles up to a
// limit; the trouble is reported once, and once when it is over.
//
// A follower for a station prints only that station's part of each order;
// an order with nothing for the station is recorded as printed without a
// ticket, so the printer is never asked and never holds it. With a stations
// history, each order is parted by the table the history holds for it; a
// stations file that is refused is reported once, and the table recorded
// before holds; when the history cannot be read, tickets wait.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "link/journal/journal_follower.h"
#include "tools/order_printer/order_source.h"
#include "tools/order_printer/print_state.h"
#include "tools/order_printer/printer.h"
#include "tools/order_printer/station_ticket.h"
#include "tools/order_printer/ticket.h"
#include "tools/order_printer/trouble_report.h"
#include "tools/stations/stations_history.h"

namespace order_printer {

struct FollowOptions {
    TicketLayout layout;
    std::chrono::milliseconds retryFirst{250}; // the first pause after a failure
    std::chrono::milliseconds retryMax{5000};  // the longest pause
    std::size_t readLimit = 256;               // orders read in one pass
    std::optional<PrintStation> station;       // none: every order whole
    // When set, the station's table for each order comes from the history
    // (so a changed stations file takes effect at the same order on every
    // printer), and station->table is not used.
    stations::StationsHistory* history = nullptr;
};

class OrderFollower {
public:
    using Clock = std::chrono::steady_clock;

    // Starts where `state` says; a new state starts after the latest order
    // the journal has, or from the first when there is none yet.
    OrderFollower(mesnet::journal::JournalFollower& journal, PrinterConnection& printer,
                  PrintState& state, ReportSink reports, std::string printerName,
                  const FollowOptions& options);

    // Reads where printing resumes and the orders waiting, printing nothing,
    // so the caller can say what will print; service() does it itself.
    void start(Clock::time_point now);
    // Whether it knows where printing resumes (it may not while the
    // journal cannot be read).
    bool started() const { return started_; }

    // One pass: reads new orders when due and prints at most one ticket.
    // Returns when the next pass is due (now, while tickets wait and the
    // printer takes them). Throws StateError when the state file cannot be
    // written: carrying on would print twice.
    Clock::time_point service(Clock::time_point now);

    std::size_t waiting() const { return pending_.size(); }
    int64_t lastPrinted() const { return lastPrinted_; }
    uint64_t printed() const { return printedCount_; } // tickets, not orders

private:
    using Position = mesnet::journal::FollowPosition;
    using JournalId = std::optional<mesnet::journal::JournalId>;
    struct Pending {
        JournalId journal; // the journal the order is of
        PrintableOrder order;
    };

    void start();
    void read(Clock::time_point now);
    void took(const mesnet::journal::FollowedOrders& read);
    bool printNext();
    // The station's part of the order (none: nothing of it is made here);
    // false when where its items go cannot be known yet.
    bool partOf(const Pending& next, std::optional<StationOrder>& part);
    Clock::time_point printed(Clock::time_point now);

    mesnet::journal::JournalFollower& journal_;
    PrinterConnection& printer_;
    PrintState& state_;
    FollowOptions options_;
    TroubleReport printerTrouble_;
    TroubleReport journalTrouble_;
    TroubleReport stationsTrouble_;
    bool started_ = false;
    JournalId printing_; // the journal of lastPrinted_, as the state says
    int64_t lastPrinted_ = 0;
    std::optional<int64_t> unfinished_; // may have printed: reprint marked
    Position read_;                     // where reading stands
    bool more_ = false;                 // the last read stopped at its limit
    std::deque<Pending> pending_;
    Clock::time_point retryAt_{};
    std::chrono::milliseconds pause_{0};
    uint64_t printedCount_ = 0;
};

} // namespace order_printer
