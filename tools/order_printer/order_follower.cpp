/*
 * Each service() pass may read orders into pending_ and then tries to print the one at its front.
 * Two positions are kept: read_ is how far the journal has been read, while printing_ and
 * lastPrinted_ say how far printing has come; the orders in pending_ lie between them. The state
 * is written before and after each send, so a restart can tell a finished ticket from a doubtful
 * one. Journal, printer and history errors become trouble reports here, and the work is tried
 * again on a later pass.
 */
#include "tools/order_printer/order_follower.h"

#include <algorithm>

namespace order_printer {
namespace {

// A printer that is off may first break the connection, then refuse new
// ones: one trouble for a person.
std::string troubleKind(Problem problem) {
    switch (problem) {
    case Problem::Unreachable:
    case Problem::Failed:
        return "connection";
    case Problem::Offline:
        return "offline";
    case Problem::PaperOut:
        return "paper";
    case Problem::CoverOpen:
        return "cover";
    case Problem::None:
        break;
    }
    return "none";
}

} // namespace

// The journal, printer and state are held by reference, and the history by pointer, so all of them
// must outlive the follower.
OrderFollower::OrderFollower(mesnet::journal::JournalFollower& journal, PrinterConnection& printer,
                             PrintState& state, ReportSink reports, std::string printerName,
                             const FollowOptions& options)
    : journal_(journal)
    , printer_(printer)
    , state_(state)
    , options_(options)
    , printerTrouble_("printer " + printerName, "; tickets wait", reports)
    , journalTrouble_("journal", "; no new tickets until it can be read", reports)
    , stationsTrouble_("stations", "", reports) {}

void OrderFollower::start() {
    Progress progress = state_.progress();
    if (!progress.started) {
        // A journal that is not there yet has no orders to skip.
        Position end;
        try {
            end = journal_.end();
        } catch (const mesnet::journal::MissingJournal&) {
        }
        // Saved at once, so that after a restart the orders accepted since now are printed and not
        // skipped as old.
        state_.start(end.lastId, end.journal);
        progress.lastPrinted = end.lastId;
        progress.journal = end.journal;
    }
    // Set only after the calls above that can throw: if the journal's end cannot be read, the next
    // read() begins here again.
    started_ = true;
    printing_ = progress.journal;
    lastPrinted_ = progress.lastPrinted;
    unfinished_ = progress.unfinished;
    // Reading resumes after the last order printed, not the last one read, because orders that
    // only waited in memory were never saved.
    read_ = {progress.journal, progress.lastPrinted};
}

void OrderFollower::read(Clock::time_point now) {
    try {
        if (!started_)
            start();
        // Asks only for what the queue has room for: with a limit of 256 and 250 waiting, at most
        // 6 more.
        if (pending_.size() < options_.readLimit)
            took(journal_.read(read_, options_.readLimit - pending_.size(), now));
        else
            more_ = true;
        journalTrouble_.working();
    } catch (const mesnet::journal::ReadError& e) {
        journalTrouble_.failing(e.what(), e.what());
    }
}

void OrderFollower::took(const mesnet::journal::FollowedOrders& read) {
    const JournalId& journal = read.position.journal;
    // Waiting orders must get the new identity too; otherwise printNext() would take them for
    // orders of another journal and restart the numbering.
    if (!read.newJournal && journal != read_.journal) {
        // The same journal, given its identity by the base.
        for (Pending& waiting : pending_)
            if (waiting.journal == read_.journal)
                waiting.journal = journal;
        // The state is changed only if printing is in this same journal; it may still be at work
        // on orders of an earlier one.
        if (journal && printing_ == read_.journal) {
            state_.identify(*journal);
            printing_ = journal;
        }
    }
    // If orders still wait, the switch is left to printNext(), which makes it when the first order
    // of the new journal reaches the front.
    if (read.newJournal && pending_.empty() && read.orders.empty()) {
        // Nothing to print yet, but the state says at once that the numbers
        // now count in the new journal.
        state_.follow(journal);
        printing_ = journal;
        lastPrinted_ = 0;
        unfinished_.reset();
    }
    // A full queue means the journal may hold more: 250 waiting and 6 read reach the limit of 256,
    // so service() reads again once there is room.
    more_ = pending_.size() + read.orders.size() >= options_.readLimit;
    // Moved on only now, because the checks above compare with the old position.
    read_ = read.position;
    for (const mesnet::journal::JournalOrder& order : read.orders)
        pending_.push_back({journal, printable(order)});
}

// Prints the oldest waiting ticket; false when the printer could not.
bool OrderFollower::printNext() {
    // This refers into pending_, as does order below, so pop_front() must come after their last
    // use.
    const Pending& next = pending_.front();
    if (next.journal != printing_) {
        // The first order of a journal made anew: its numbers start again.
        state_.follow(next.journal);
        printing_ = next.journal;
        lastPrinted_ = 0;
        unfinished_.reset();
    }
    const PrintableOrder& order = next.order;
    std::optional<StationOrder> part;
    if (options_.station) {
        if (!partOf(next, part))
            return false;
        if (!part) {
            // Nothing of it is made here: done for this station.
            state_.printed(order.id);
            unfinished_.reset();
            lastPrinted_ = order.id;
            pending_.pop_front();
            return true;
        }
    }
    const TicketMark mark = unfinished_ == order.id ? TicketMark::Reprint : TicketMark::Original;
    try {
        // A failure here comes before sending() is recorded, so the ticket keeps the mark it had.
        // If order 41 fails here it is later printed as an original; if it fails in send(),
        // unfinished_ is 41 and the next try is marked as a reprint.
        printer_.prepare();
        const TicketStation heading =
            part ? TicketStation{part->station, part->others} : TicketStation{};
        const std::vector<uint8_t> ticket = orderTicket(part ? part->order : order, mark,
                                                        options_.layout, part ? &heading : nullptr);
        // Must come before the first byte goes out: after a crash during the send, the saved state
        // is all that tells the next run that paper may already have been printed.
        state_.sending(order.id);
        unfinished_ = order.id;
        printer_.send(ticket);
        state_.printed(order.id);
    } catch (const PrinterError& e) {
        printerTrouble_.failing(troubleKind(e.state().problem), describe(e.state()));
        return false;
    }
    unfinished_.reset();
    lastPrinted_ = order.id;
    ++printedCount_;
    pending_.pop_front();
    printerTrouble_.working();
    return true;
}

// Without a history the order is parted by the station's own table, and this cannot fail. On false
// the order stays at the front and service() pauses as it does for printer trouble.
bool OrderFollower::partOf(const Pending& next, std::optional<StationOrder>& part) {
    const PrintStation& station = *options_.station;
    if (!options_.history) {
        part = stationPart(next.order, station);
        return true;
    }
    std::shared_ptr<const stations::StationTable> table;
    try {
        // A journal without an identity is looked up with an empty key.
        const std::span<const uint8_t> key =
            next.journal ? std::span<const uint8_t>(*next.journal) : std::span<const uint8_t>();
        table = options_.history->tableFor(key, next.order.id);
    } catch (const stations::HistoryError& e) {
        stationsTrouble_.failing("history", std::string(e.what()) + "; tickets wait");
        return false;
    }
    if (!table) {
        stationsTrouble_.failing("none", options_.history->fileTrouble() + "; tickets wait");
        return false;
    }
    const std::string& refused = options_.history->fileTrouble();
    // From here on a table is at hand, so these troubles are only reported and the order is still
    // parted.
    if (!refused.empty())
        stationsTrouble_.failing("file", refused + "; the stations read before still hold");
    else if (!table->has(station.name))
        stationsTrouble_.failing("gone", "the stations file no longer names the station " +
                                             station.name + "; nothing prints here");
    else
        stationsTrouble_.working();
    part = stationPart(next.order, station.name, *table);
    return true;
}

void OrderFollower::start(Clock::time_point now) {
    if (!started_)
        read(now);
}

OrderFollower::Clock::time_point OrderFollower::service(Clock::time_point now) {
    // Asked every pass, so a change seen is taken even while tickets wait.
    const bool due = journal_.due(now);
    // Reads when nothing has been read yet, when the journal is due, or when the last read stopped
    // at the limit and printing has since made room.
    if (!started_ || due || (more_ && pending_.size() < options_.readLimit))
        read(now);
    // A pause holds back printing only; the journal was still read above, and its next due time
    // may end the sleep earlier.
    if (now < retryAt_)
        return std::min(retryAt_, journal_.nextDue());
    if (pending_.empty())
        return journal_.nextDue();
    // One ticket a pass, so the caller sees a stop between tickets.
    if (!printNext()) {
        // With the default limits the pauses run 250, 500, 1000, 2000, 4000 and then 5000 ms: the
        // first doubling of zero is raised to retryFirst. retryFirst must not exceed retryMax, or
        // clamp() is undefined.
        pause_ = std::clamp(pause_ * 2, options_.retryFirst, options_.retryMax);
        retryAt_ = now + pause_;
        return std::min(retryAt_, journal_.nextDue());
    }
    pause_ = std::chrono::milliseconds(0);
    // The printer is told it is idle only when no ticket waits and no read is owed, not between
    // the tickets of one batch.
    if (pending_.empty() && !more_ && !journal_.due(now))
        printer_.idle();
    // Asks to be called again at once; if nothing is left, that pass returns the journal's next
    // due time.
    return now;
}

} // namespace order_printer
