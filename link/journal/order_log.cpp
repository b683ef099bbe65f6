/*
 * Reads an order journal over a read-only SQLite connection and turns its rows into orders, each
 * item paired with the name it had. Opening goes in a fixed order: the file is checked, the
 * connection made, the layout verified, and only then are the statements prepared. Later queries
 * run through guarded(), which puts them in one read transaction and turns an SqliteError into a
 * ReadError that starts with the path. The statements kept in Impl are shared between calls, so
 * calls must not overlap.
 */
#include "link/journal/order_log.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "link/journal/order_row.h"
#include "link/journal/schema.h"
#include "link/sqlite/sqlite.h"

namespace mesnet::journal {
namespace {

using sqlite::Database;
using sqlite::ReadTransaction;
using sqlite::SqliteError;
using sqlite::Statement;

// The first layout with plu_names, and with the journal's identity.
constexpr int kNamesVersion = 2;
constexpr int kIdentityVersion = 3;

// Says in the system's words why the file cannot be read, which SQLite's
// "unable to open database file" would not.
void checkReadable(const std::string& path) {
    // O_NONBLOCK keeps the open from hanging when the path is a FIFO that nobody writes to.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT)
        throw MissingJournal(path + ": " + std::strerror(errno));
    if (fd < 0)
        throw ReadError(path + ": " + std::strerror(errno));
    struct stat info {};
    // A folder opens read-only without an error, so it needs a test of its own; EISDIR then
    // supplies the wording.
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

// The result of step() is not looked at, so the SQL passed here must yield a row.
int64_t single(Database& db, const char* sql) {
    Statement query(db, sql);
    query.step();
    return query.integer(0);
}

// The layout's version, once it is known to be an order journal this code
// reads.
int checkLayout(Database& db, const std::string& path) {
    try {
        const int64_t version = single(db, "PRAGMA user_version");
        // Tested before the table, so a newer layout is reported as newer even if it no longer has
        // the table looked for. Version 0 is what SQLite gives when none was ever set, as for an
        // empty file.
        if (version > kSchemaVersion)
            throw ReadError(path + ": journal layout version " + std::to_string(version) +
                            " is newer than this program knows (" + std::to_string(kSchemaVersion) +
                            ")");
        const bool hasOrders = single(db, kHasOrdersTable);
        if (version == 0 || !hasOrders)
            throw ReadError(path + ": not an order journal");
        return static_cast<int>(version);
    } catch (const SqliteError& e) {
        // SQLite reads the file's header only when a statement first needs it, so a file of
        // another kind can pass the open and fail here.
        if (e.code() == SQLITE_NOTADB)
            throw ReadError(path + ": not an order journal (not an SQLite database)");
        throw ReadError(path + ": " + e.what());
    }
}

} // namespace

struct OrderLog::Impl {
    explicit Impl(const std::string& p)
        : path(p)
        , db(openReadOnly(p))
        , version(checkLayout(db, p))
        , following(db, std::string(kSelectOrders) + " WHERE " + kWhereAfter + kOrderById +
                            " LIMIT ?") {
        // Preparing this against a journal without plu_names would fail the whole open. The choice
        // is made once: a connection opened on layout 1 gives no names even after the base
        // upgrades the journal, until it is opened again.
        if (version >= kNamesVersion)
            nameAt = std::make_unique<Statement>(db, kNameAt);
    }

    // Reads the rows of a statement of kSelectOrders, with their names.
    std::vector<JournalOrder> read(Statement& query) {
        std::vector<JournalOrder> out;
        while (query.step())
            out.push_back(orderAt(query));
        for (JournalOrder& order : out)
            nameItems(order);
        return out;
    }

    void nameItems(JournalOrder& order) {
        // Sized before the early return, so itemNames[i] belongs to items[i] whatever the layout,
        // with none as the default.
        order.itemNames.assign(order.body.items.size(), std::nullopt);
        if (!nameAt)
            return;
        for (std::size_t i = 0; i < order.body.items.size(); ++i) {
            // The order's id selects the name valid then: if a new name holds from order 41, order
            // 40 still gets the earlier one.
            nameAt->bind(1, int64_t{order.body.items[i].plu}).bind(2, order.id);
            if (nameAt->step())
                order.itemNames[i] = nameOf(nameAt->blob(0));
            // After a found row the statement is still active, and SQLite refuses new bindings
            // until it is reset. The name is copied out first, because the reset ends the life of
            // the column's bytes.
            nameAt->reset();
        }
    }

    // The single transaction lets the orders and the name lookups that follow see the same commit.
    // It ends on return, so the callback must hand back values, not views into a row.
    template <typename Read> auto guarded(Read read) {
        try {
            ReadTransaction snapshot(db);
            return read();
        } catch (const SqliteError& e) {
            throw ReadError(path + ": " + e.what());
        }
    }

    std::string path;
    Database db;
    int version;
    Statement following;
    std::unique_ptr<Statement> nameAt; // none before names were kept
};

OrderLog::OrderLog(const std::string& path)
    : impl_(std::make_unique<Impl>(path)) {}

// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
OrderLog::~OrderLog() = default;

std::vector<JournalOrder> OrderLog::orders(const OrderFilter& filter) {
    // Conditions and values grow in step, since the placeholders are filled by position. With
    // receivedFromMs 1000, terminals 3 and 5 and limit 10, two conditions are joined by AND and
    // the values are 1000, 3, 5, 10. A new condition must push its values at the same point.
    std::string sql = kSelectOrders;
    std::vector<int64_t> values;
    std::vector<std::string> conditions;
    if (filter.receivedFromMs) {
        conditions.emplace_back(kWhereReceivedFrom);
        values.push_back(*filter.receivedFromMs);
    }
    if (filter.receivedBeforeMs) {
        conditions.emplace_back(kWhereReceivedBefore);
        values.push_back(*filter.receivedBeforeMs);
    }
    if (!filter.terminals.empty()) {
        std::string among;
        for (const int32_t terminal : filter.terminals) {
            among += among.empty() ? "?" : ", ?";
            values.push_back(terminal);
        }
        conditions.push_back(std::string(kWhereTerminal) + " IN (" + among + ")");
    }
    if (filter.table) {
        conditions.emplace_back(kWhereTable);
        values.push_back(*filter.table);
    }
    if (filter.state == OrderFilter::State::Waiting)
        conditions.emplace_back(kWhereWaiting);
    if (filter.state == OrderFilter::State::Taken)
        conditions.emplace_back(kWhereTaken);
    if (filter.afterId) {
        conditions.emplace_back(kWhereAfter);
        values.push_back(*filter.afterId);
    }
    for (std::size_t i = 0; i < conditions.size(); ++i)
        sql += (i == 0 ? " WHERE " : " AND ") + conditions[i];
    sql += kOrderById;
    if (filter.limit) {
        sql += " LIMIT ?";
        // Capped because a larger size_t would turn negative in the cast, and SQLite takes a
        // negative LIMIT as no limit.
        values.push_back(static_cast<int64_t>(std::min<std::size_t>(*filter.limit, INT64_MAX)));
    }

    return impl_->guarded([&] {
        Statement query(impl_->db, sql);
        // SQLite numbers its parameters from 1.
        for (std::size_t i = 0; i < values.size(); ++i)
            query.bind(static_cast<int>(i + 1), values[i]);
        return impl_->read(query);
    });
}

std::vector<JournalOrder> OrderLog::waiting() {
    OrderFilter filter;
    filter.state = OrderFilter::State::Waiting;
    return orders(filter);
}

std::vector<JournalOrder> OrderLog::after(int64_t id, std::size_t limit) {
    return impl_->guarded([&] {
        impl_->following.bind(1, id).bind(
            2, static_cast<int64_t>(std::min<std::size_t>(limit, INT64_MAX)));
        return impl_->read(impl_->following);
    });
}

int64_t OrderLog::lastId() {
    return impl_->guarded([&] { return single(impl_->db, kLastOrderId); });
}

std::vector<PluName> OrderLog::names() {
    if (impl_->version < kNamesVersion)
        return {};
    return impl_->guarded([&] {
        Statement query(impl_->db, kCurrentNames);
        std::vector<PluName> out;
        while (query.step())
            out.push_back({static_cast<int32_t>(query.integer(0)),
                           static_cast<int32_t>(query.integer(1)), nameOf(query.blob(2))});
        return out;
    });
}

int64_t OrderLog::lastIdBefore(int64_t receivedMs) {
    return impl_->guarded([&] {
        Statement query(impl_->db, kLastIdBefore);
        query.bind(1, receivedMs).step();
        return query.integer(0);
    });
}

std::optional<JournalId> OrderLog::identity() {
    // The layout read at the open may be older than the journal is now: the
    // base upgrades it when it opens it.
    return impl_->guarded([&]() -> std::optional<JournalId> {
        // Checked before the identity query is prepared, which an older layout could not satisfy.
        // Both run in one snapshot, so an upgrade cannot fall between them.
        if (single(impl_->db, "PRAGMA user_version") < kIdentityVersion)
            return std::nullopt;
        Statement query(impl_->db, kIdentity);
        if (!query.step())
            return std::nullopt;
        const auto blob = query.blob(0);
        JournalId id{};
        // A blob of another length counts as no identity; copying a longer one would run past the
        // 16-byte array.
        if (blob.size() != id.size())
            return std::nullopt;
        std::copy(blob.begin(), blob.end(), id.begin());
        return id;
    });
}

int64_t OrderLog::dataVersion() {
    // Values compare only within one connection, which is why JournalFollower forgets its saved
    // one when it reopens the log.
    return impl_->guarded([&] { return single(impl_->db, "PRAGMA data_version"); });
}

int OrderLog::layoutVersion() const {
    // This is the version read at the open, not refreshed; JournalFollower compares it with
    // kSchemaVersion to decide whether to reopen after an upgrade.
    return impl_->version;
}

} // namespace mesnet::journal
