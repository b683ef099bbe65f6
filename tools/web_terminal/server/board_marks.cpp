#include "tools/web_terminal/server/board_marks.h"

#include "tools/web_terminal/server/speed_parts.h"

namespace web_terminal {

using mesnet::sqlite::Statement;
using mesnet::sqlite::Transaction;

void BoardMarks::serve(const std::string& view, int64_t order, int64_t nowMs) {
    // REPLACE gives the row a new rowid: the newest mark is the greatest.
    Statement(db_, "INSERT OR REPLACE INTO board_served(view, order_id, served_ms) "
                   "VALUES (?1, ?2, ?3)")
        .bind(1, view)
        .bind(2, order)
        .bind(3, nowMs)
        .run();
}

std::optional<int64_t> BoardMarks::undo(const std::string& view) {
    Transaction transaction(db_);
    Statement latest(db_, "SELECT rowid, order_id FROM board_served WHERE view = ?1 "
                          "ORDER BY rowid DESC LIMIT 1");
    if (!latest.bind(1, view).step())
        return std::nullopt;
    const int64_t row = latest.integer(0);
    const int64_t order = latest.integer(1);
    latest.reset();
    Statement(db_, "DELETE FROM board_served WHERE rowid = ?1").bind(1, row).run();
    transaction.commit();
    return order;
}

bool BoardMarks::unserve(const std::string& view, int64_t order) {
    Statement(db_, "DELETE FROM board_served WHERE view = ?1 AND order_id = ?2")
        .bind(1, view)
        .bind(2, order)
        .run();
    return db_.changes() > 0;
}

std::vector<BoardMarks::Mark> BoardMarks::latest(const std::string& view, int limit) {
    Statement rows(db_, "SELECT order_id, served_ms FROM board_served WHERE view = ?1 "
                        "ORDER BY rowid DESC LIMIT ?2");
    rows.bind(1, view).bind(2, static_cast<int64_t>(limit));
    std::vector<Mark> marks;
    while (rows.step())
        marks.push_back({rows.integer(0), rows.integer(1)});
    return marks;
}

std::set<int64_t> BoardMarks::served(const std::string& view) {
    Statement all(db_, "SELECT order_id FROM board_served WHERE view = ?1");
    all.bind(1, view);
    std::set<int64_t> orders;
    while (all.step())
        orders.insert(all.integer(0));
    return orders;
}

std::vector<ViewMark> BoardMarks::since(int64_t ms) {
    Statement rows(db_, "SELECT view, order_id, served_ms FROM board_served WHERE served_ms >= ?1");
    rows.bind(1, ms);
    std::vector<ViewMark> marks;
    while (rows.step())
        marks.push_back({rows.text(0), rows.integer(1), rows.integer(2)});
    return marks;
}

void BoardMarks::forgetBefore(int64_t ms) {
    Statement(db_, "DELETE FROM board_served WHERE served_ms < ?1").bind(1, ms).run();
}

} // namespace web_terminal
