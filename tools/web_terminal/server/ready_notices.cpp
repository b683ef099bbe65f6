#include "tools/web_terminal/server/ready_notices.h"

namespace web_terminal {

// One row per station's part marked ready; `phone` is null for an order no
// phone sent, `seen_ms` null until that phone saw the notice.
const char* const ReadyNotices::kTables = R"sql(
CREATE TABLE IF NOT EXISTS ready_parts(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    order_id INTEGER NOT NULL,
    station TEXT NOT NULL,
    table_number INTEGER NOT NULL,
    ready_ms INTEGER NOT NULL,
    phone TEXT,
    seen_ms INTEGER,
    UNIQUE (order_id, station));
CREATE INDEX IF NOT EXISTS ready_parts_unseen ON ready_parts(phone) WHERE seen_ms IS NULL;
)sql";

namespace {

constexpr const char* kColumns =
    "SELECT id, order_id, station, table_number, ready_ms, phone FROM ready_parts ";

ReadyNotice noticeOf(const mesnet::sqlite::Statement& row) {
    return {row.integer(0), row.integer(1),
            row.text(2),    static_cast<int32_t>(row.integer(3)),
            row.integer(4), row.isNull(5) ? std::string() : row.text(5)};
}

} // namespace

ReadyNotices::ReadyNotices(mesnet::sqlite::Database& db)
    : add_(db, "INSERT INTO ready_parts(order_id, station, table_number, ready_ms, phone) "
               "VALUES (?1, ?2, ?3, ?4, nullif(?5, '')) ON CONFLICT DO NOTHING RETURNING id")
    , parts_(db, "SELECT order_id, station FROM ready_parts ORDER BY id")
    , unseen_(db, std::string(kColumns) + "WHERE phone = ?1 AND seen_ms IS NULL ORDER BY id")
    , seen_(db, "UPDATE ready_parts SET seen_ms = ?3 WHERE id = ?2 AND phone = ?1 "
                "AND seen_ms IS NULL")
    , since_(db, "SELECT station, order_id, ready_ms FROM ready_parts WHERE ready_ms >= ?1")
    , forget_(db, "DELETE FROM ready_parts WHERE ready_ms < ?1") {}

std::optional<ReadyNotice> ReadyNotices::markReady(const ReadyNotice& notice) {
    add_.bind(1, notice.order)
        .bind(2, notice.station)
        .bind(3, notice.table)
        .bind(4, notice.readyMs)
        .bind(5, notice.phone);
    if (!add_.step())
        return std::nullopt;
    ReadyNotice stored = notice;
    stored.id = add_.integer(0);
    add_.reset();
    return stored;
}

std::map<int64_t, std::vector<std::string>> ReadyNotices::readyParts() {
    std::map<int64_t, std::vector<std::string>> parts;
    parts_.reset();
    while (parts_.step())
        parts[parts_.integer(0)].push_back(parts_.text(1));
    return parts;
}

std::vector<ReadyNotice> ReadyNotices::unseen(const std::string& phone) {
    unseen_.bind(1, phone);
    std::vector<ReadyNotice> notices;
    while (unseen_.step())
        notices.push_back(noticeOf(unseen_));
    return notices;
}

void ReadyNotices::seen(const std::string& phone, int64_t id, int64_t nowMs) {
    seen_.bind(1, phone).bind(2, id).bind(3, nowMs).run();
}

std::vector<ReadyMark> ReadyNotices::since(int64_t ms) {
    since_.bind(1, ms);
    std::vector<ReadyMark> marks;
    while (since_.step())
        marks.push_back({since_.text(0), since_.integer(1), since_.integer(2)});
    return marks;
}

void ReadyNotices::forgetBefore(int64_t ms) {
    forget_.bind(1, ms).run();
}

} // namespace web_terminal
