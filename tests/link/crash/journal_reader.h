// Reads the order journal from outside the base, read-only, as another
// process may while the base runs: what each order is and whether it was
// taken.
#ifndef TESTS_LINK_CRASH_JOURNAL_READER_H
#define TESTS_LINK_CRASH_JOURNAL_READER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sqlite.h"

namespace crash_test {

struct JournalRow {
    int32_t terminal = 0;
    uint64_t session = 0;
    uint32_t sequence = 0;
    int32_t number = 0; // part 7, where the test's terminals put their running number
    bool taken = false;
};

class JournalReader {
public:
    explicit JournalReader(const std::string& path); // throws SqliteError

    std::vector<JournalRow> rows();
    std::size_t waiting(); // orders not yet taken

private:
    mesnet::journal::Database db_;
};

} // namespace crash_test

#endif
