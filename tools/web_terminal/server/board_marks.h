// The bar's "served" marks of the order board, in the server's state
// database, so that they survive a restart and every board screen sees the
// same. A mark belongs to a view: screens that show the same orders (the
// same filter) share their marks, and the kitchen marking its part served
// leaves the bar's part of the same order on the bar's screen.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "link/sqlite/sqlite.h"

namespace web_terminal {

struct ViewMark;

class BoardMarks {
public:
    // Its tables, as the state file's layout makes them (state_database.cpp).
    static const char* const kTables;

    explicit BoardMarks(mesnet::sqlite::Database& db);

    // Marks the journal's order `order` served in `view`; marking it again
    // makes it the latest mark, the one undo() takes back first.
    void serve(const std::string& view, int64_t order, int64_t nowMs);
    // Takes back the latest mark of `view` and gives its order; nothing
    // when the view has no marks.
    std::optional<int64_t> undo(const std::string& view);
    // Takes back the mark of `order` in `view`, wherever it stands; false
    // when it had none.
    bool unserve(const std::string& view, int64_t order);
    struct Mark {
        int64_t order = 0;
        int64_t servedMs = 0;
    };
    // The latest `limit` marks of `view`, the latest first.
    std::vector<Mark> latest(const std::string& view, int limit);
    // The orders marked served in `view`.
    std::set<int64_t> served(const std::string& view);
    // Every view's marks made at or after `ms`, for speed of service.
    std::vector<ViewMark> since(int64_t ms);
    // Forgets marks made before `ms`: their orders are off the board.
    void forgetBefore(int64_t ms);

    // The table of the journal the marks' order ids count in (from layout 3).
    static const char* const kJournalTable;
    // The identity of that journal; none before the board first read one.
    std::optional<std::vector<uint8_t>> journal();
    void setJournal(std::span<const uint8_t> identity);

private:
    mesnet::sqlite::Database& db_;
    mesnet::sqlite::Statement mark_;
    mesnet::sqlite::Statement latestOne_;
    mesnet::sqlite::Statement dropRow_;
    mesnet::sqlite::Statement unmark_;
    mesnet::sqlite::Statement latest_;
    mesnet::sqlite::Statement served_;
    mesnet::sqlite::Statement since_;
    mesnet::sqlite::Statement forget_;
    mesnet::sqlite::Statement journal_;
    mesnet::sqlite::Statement setJournal_;
};

} // namespace web_terminal
