#include "tests/support/journal_snapshot.h"

namespace test_support {

JournalSnapshot::JournalSnapshot(const std::string& journal)
    : db_(journal, mesnet::sqlite::Database::Mode::ReadOnly)
    , snapshot_(db_) {
    // A read transaction takes its snapshot at its first read.
    mesnet::sqlite::Statement(db_, "SELECT count(*) FROM orders").step();
}

} // namespace test_support
