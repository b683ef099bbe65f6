#include "journal_reader.h"

namespace crash_test {

using mesnet::journal::Database;
using mesnet::journal::Statement;

JournalReader::JournalReader(const std::string& path)
    : db_(path, Database::Mode::ReadOnly) {
    db_.exec("PRAGMA busy_timeout = 2000");
}

std::vector<JournalRow> JournalReader::rows() {
    Statement query(db_, "SELECT terminal, session, sequence, part7, taken_ms IS NOT NULL "
                         "FROM orders ORDER BY id");
    std::vector<JournalRow> out;
    while (query.step())
        out.push_back({static_cast<int32_t>(query.integer(0)),
                       static_cast<uint64_t>(query.integer(1)),
                       static_cast<uint32_t>(query.integer(2)),
                       static_cast<int32_t>(query.integer(3)), query.integer(4) != 0});
    return out;
}

std::size_t JournalReader::waiting() {
    Statement query(db_, "SELECT count(*) FROM orders WHERE taken_ms IS NULL");
    query.step();
    return static_cast<std::size_t>(query.integer(0));
}

} // namespace crash_test
