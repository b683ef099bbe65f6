// A reader holding one snapshot of an order journal, as a program following
// the journal may while it reads: the base can then neither copy the log
// back past it nor empty the log to make room on a full disk. Tests that
// fill the disk hold one, so that the disk stays full until they make room.
#ifndef TEST_SUPPORT_JOURNAL_SNAPSHOT_H
#define TEST_SUPPORT_JOURNAL_SNAPSHOT_H

#include <string>

#include "link/sqlite/sqlite.h"

namespace test_support {

class JournalSnapshot {
public:
    explicit JournalSnapshot(const std::string& journal);

private:
    mesnet::sqlite::Database db_;
    mesnet::sqlite::ReadTransaction snapshot_;
};

} // namespace test_support

#endif
