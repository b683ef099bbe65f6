// The orders a command of order-journal reads, through the journal's read
// API (order_log.h): the journal is only read, never written, and safe to
// read while the base station holds it open.
#pragma once

#include <string>
#include <vector>

#include "link/journal/order_log.h"
#include "tools/order_journal/stored_order.h"

namespace order_journal {

using ReadError = mesnet::journal::ReadError;

class JournalReader {
public:
    // Opens the journal and checks that it is one, of a layout this program
    // knows. Throws ReadError when the file is missing, unreadable, not an
    // order journal or of a newer layout.
    explicit JournalReader(const std::string& path);

    // The selected orders, oldest first, with their items' names. Throws
    // ReadError.
    std::vector<StoredOrder> orders(const Selection& selection);

private:
    mesnet::journal::OrderLog log_;
};

} // namespace order_journal
