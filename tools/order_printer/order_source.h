// The orders the base accepted as the printer prints them, in the order it
// accepted them, each item with the name its PLU had then, and the journal
// read once for `reprint` and `status` (journal_order_source.cpp). The
// running printer follows the journal through the journal's own follower
// (link/journal/journal_follower.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "link/journal/order_log.h"

namespace order_printer {

struct PrintableItem {
    int32_t plu = 0;
    int32_t quantity = 0;
    // The PLU's name when the order was accepted, in code page 1252 as the
    // console sets names; none when the PLU had no name.
    std::optional<std::string> name;
    bool operator==(const PrintableItem&) const = default;
};

struct PrintableOrder {
    int64_t id = 0; // the journal's number, ascending in the order of acceptance
    int32_t terminal = 0;
    int32_t table = 0;
    int64_t acceptedMs = 0; // ms since 1970 UTC
    std::vector<PrintableItem> items;
    bool operator==(const PrintableOrder&) const = default;
};

// The order as a ticket shows it.
PrintableOrder printable(const mesnet::journal::JournalOrder& order);

// The orders cannot be read now (no journal yet, unreadable, a newer
// layout); the message says why and starts with the journal's path.
class SourceError : public std::runtime_error {
public:
    // `missing`: there is no journal at all yet.
    explicit SourceError(const std::string& message, bool missing = false)
        : std::runtime_error(message)
        , missing_(missing) {}
    bool missing() const { return missing_; }

private:
    bool missing_;
};

class OrderSource {
public:
    virtual ~OrderSource() = default;
    // The orders accepted after order `id`, oldest first, at most `limit`.
    // Throws SourceError.
    virtual std::vector<PrintableOrder> after(int64_t id, std::size_t limit) = 0;
    // The number of the latest order accepted; 0 when there is none. Throws
    // SourceError.
    virtual int64_t latest() = 0;
    // The journal's identity; none when it has none yet. Throws SourceError.
    virtual std::optional<mesnet::journal::JournalId> identity() = 0;
};

// The journal at `path`, read-only, opened at its first use (and again
// after it could not be read), so the printer may start before the console
// has ever made the journal. Never writes it.
std::unique_ptr<OrderSource> journalOrders(const std::string& path);

} // namespace order_printer
