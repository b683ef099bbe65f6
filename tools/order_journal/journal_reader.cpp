#include "journal_reader.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "journal.h"
#include "schema.h"

namespace order_journal {
namespace {

using mesnet::journal::Database;
using mesnet::journal::kSchemaVersion;
using mesnet::journal::SqliteError;
using mesnet::journal::Statement;

// Says in the system's words why the file cannot be read, which SQLite's
// "unable to open database file" would not.
void checkReadable(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw ReadError(path + ": " + std::strerror(errno));
    struct stat info {};
    const bool folder = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
    ::close(fd);
    if (folder)
        throw ReadError(path + ": " + std::strerror(EISDIR));
}

Database openReadOnly(const std::string& path) {
    checkReadable(path);
    try {
        Database db(path, Database::Mode::ReadOnly);
        // A reader waits only while the base recovers or checkpoints its log.
        db.exec("PRAGMA busy_timeout = 2000");
        return db;
    } catch (const SqliteError& e) {
        throw ReadError(path + ": " + e.what());
    }
}

int64_t single(Database& db, const char* sql) {
    Statement query(db, sql);
    query.step();
    return query.integer(0);
}

void checkLayout(Database& db, const std::string& path) {
    try {
        const int64_t version = single(db, "PRAGMA user_version");
        if (version > kSchemaVersion)
            throw ReadError(path + ": journal layout version " + std::to_string(version) +
                            " is newer than this program knows (" + std::to_string(kSchemaVersion) +
                            ")");
        const bool hasOrders = single(
            db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'orders'");
        if (version == 0 || !hasOrders)
            throw ReadError(path + ": not an order journal");
        if (version < kSchemaVersion)
            throw ReadError(path + ": journal layout version " + std::to_string(version) +
                            " is older than this program reads (" + std::to_string(kSchemaVersion) +
                            "); the console upgrades it when it next opens the radio link");
    } catch (const SqliteError& e) {
        if (e.code() == SQLITE_NOTADB)
            throw ReadError(path + ": not an order journal (not an SQLite database)");
        throw ReadError(path + ": " + e.what());
    }
}

StoredOrder orderAt(const Statement& row) {
    StoredOrder order;
    order.id = row.integer(0);
    order.terminal = static_cast<int32_t>(row.integer(1));
    order.session = static_cast<uint64_t>(row.integer(2));
    order.sequence = static_cast<uint32_t>(row.integer(3));
    order.receivedMs = row.integer(4);
    if (!row.isNull(5))
        order.takenMs = row.integer(5);
    for (std::size_t i = 0; i < order.body.parts.size(); ++i)
        order.body.parts[i] = static_cast<int32_t>(row.integer(static_cast<int>(6 + i)));
    order.body.items = mesnet::journal::decodeItems(row.blob(16));
    return order;
}

} // namespace

JournalReader::JournalReader(const std::string& path)
    : path_(path)
    , db_(openReadOnly(path)) {
    checkLayout(db_, path_);
}

std::vector<StoredOrder> JournalReader::orders(const Selection& selection) {
    std::string sql = R"sql(
SELECT id, terminal, session, sequence, received_ms, taken_ms, function_code, command,
       record_terminal, message, item_count, table_number, part7, aux_data, part9, part10,
       items
FROM orders)sql";
    std::vector<int64_t> values;
    std::vector<std::string> conditions;
    if (selection.received) {
        conditions.push_back("received_ms >= ? AND received_ms < ?");
        values.push_back(selection.received->fromMs);
        values.push_back(selection.received->beforeMs);
    }
    if (!selection.terminals.empty()) {
        std::string among;
        for (const int32_t terminal : selection.terminals) {
            among += among.empty() ? "?" : ", ?";
            values.push_back(terminal);
        }
        conditions.push_back("terminal IN (" + among + ")");
    }
    if (selection.table) {
        conditions.push_back("table_number = ?");
        values.push_back(*selection.table);
    }
    if (selection.waitingOnly)
        conditions.push_back("taken_ms IS NULL");
    for (std::size_t i = 0; i < conditions.size(); ++i)
        sql += (i == 0 ? " WHERE " : " AND ") + conditions[i];
    sql += " ORDER BY id";

    try {
        Statement query(db_, sql);
        for (std::size_t i = 0; i < values.size(); ++i)
            query.bind(static_cast<int>(i + 1), values[i]);
        std::vector<StoredOrder> out;
        while (query.step())
            out.push_back(orderAt(query));
        return out;
    } catch (const SqliteError& e) {
        throw ReadError(path_ + ": " + e.what());
    }
}

} // namespace order_journal
