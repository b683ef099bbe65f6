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

OrderFollower::OrderFollower(OrderSource& source, PrinterConnection& printer, PrintState& state,
                             ReportSink reports, std::string printerName,
                             const FollowOptions& options)
    : source_(source)
    , printer_(printer)
    , state_(state)
    , options_(options)
    , printerTrouble_("printer " + printerName, "; tickets wait", reports)
    , journalTrouble_("journal", "; no new tickets until it can be read", reports) {}

void OrderFollower::read(Clock::time_point now) {
    nextRead_ = now + options_.poll;
    try {
        if (!started_) {
            Progress progress = state_.progress();
            if (!progress.started) {
                // A journal that is not there yet has no orders to skip.
                int64_t latest = 0;
                try {
                    latest = source_.latest();
                } catch (const SourceError& e) {
                    if (!e.missing())
                        throw;
                }
                state_.start(latest);
                progress.lastPrinted = latest;
            }
            started_ = true;
            lastPrinted_ = lastRead_ = progress.lastPrinted;
            unfinished_ = progress.unfinished;
        }
        if (pending_.size() < options_.readLimit) {
            std::vector<PrintableOrder> orders = source_.after(lastRead_, options_.readLimit);
            if (orders.empty() && pending_.empty() && lastRead_ > 0 &&
                source_.latest() < lastRead_) {
                // The journal numbers from 1 again: it was made anew, or its
                // history was all removed (SQLite then reuses numbers).
                // Every order in it is newer than the last one printed.
                state_.printed(0);
                lastPrinted_ = lastRead_ = 0;
                unfinished_.reset();
                orders = source_.after(0, options_.readLimit);
            }
            for (PrintableOrder& order : orders) {
                lastRead_ = order.id;
                pending_.push_back(std::move(order));
            }
        }
        journalTrouble_.working();
    } catch (const SourceError& e) {
        journalTrouble_.failing(e.what(), e.what());
    }
}

// Prints the oldest waiting ticket; false when the printer could not.
bool OrderFollower::printNext() {
    const PrintableOrder& order = pending_.front();
    const TicketMark mark = unfinished_ == order.id ? TicketMark::Reprint : TicketMark::Original;
    try {
        printer_.prepare();
        const std::vector<uint8_t> ticket = orderTicket(order, mark, options_.layout);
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

void OrderFollower::start(Clock::time_point now) {
    if (!started_)
        read(now);
}

OrderFollower::Clock::time_point OrderFollower::service(Clock::time_point now) {
    if (!started_ || now >= nextRead_ || pending_.empty())
        read(now);
    if (now < retryAt_)
        return std::min(retryAt_, nextRead_);
    if (pending_.empty())
        return nextRead_;
    // One ticket a pass, so the caller sees a stop between tickets.
    if (!printNext()) {
        pause_ = std::clamp(pause_ * 2, options_.retryFirst, options_.retryMax);
        retryAt_ = Clock::now() + pause_;
        return std::min(retryAt_, nextRead_);
    }
    pause_ = std::chrono::milliseconds(0);
    if (!pending_.empty())
        return Clock::now();
    read(Clock::now());
    if (pending_.empty())
        printer_.idle();
    return pending_.empty() ? nextRead_ : Clock::now();
}

} // namespace order_printer
