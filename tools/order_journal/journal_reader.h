// Reads the order journal without ever writing it, safe while the base
// station holds it open: the connection is SQLite's read-only one, a reader
// of a write-ahead log never blocks its writer, and the base's lock file is
// left alone. A journal the base closed has no -wal and -shm files; SQLite
// then makes empty ones, as it would for the base, and the journal itself
// stays as it was.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "sqlite.h"
#include "stored_order.h"

namespace order_journal {

// Why the journal cannot be read; the message starts with its path.
class ReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class JournalReader {
public:
    // Opens the journal and checks that it is one, of a layout this program
    // knows. Throws ReadError when the file is missing, unreadable, not an
    // order journal or of a newer layout.
    explicit JournalReader(const std::string& path);

    // The selected orders, oldest first. Throws ReadError.
    std::vector<StoredOrder> orders(const Selection& selection);

private:
    std::string path_;
    mesnet::journal::Database db_;
};

} // namespace order_journal
