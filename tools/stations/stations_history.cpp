#include "tools/stations/stations_history.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <utility>
#include <variant>

#include "link/paths/durable_folder.h"
#include "link/sqlite/sqlite.h"
#include "tools/stations/stations_file.h"

namespace stations {
namespace {

using mesnet::sqlite::Database;
using mesnet::sqlite::SqliteError;
using mesnet::sqlite::Statement;

constexpr const char* kHistoryFile = "stations-history.sqlite3";
constexpr int kLayout = 1;

// A journal gone from its path gets no new order: a change recorded for it
// holds for none.
constexpr int64_t kNoLaterOrder = std::numeric_limits<int64_t>::max();

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS stations_history(
    journal    BLOB NOT NULL,    -- the journal's identity; empty: none yet
    from_order INTEGER NOT NULL, -- the first order of that journal the text holds for
    stations   TEXT NOT NULL,    -- the stations file's text
    PRIMARY KEY (journal, from_order));
)sql";

constexpr const char* kRowFor = "SELECT from_order, stations FROM stations_history "
                                "WHERE journal = ?1 AND from_order <= ?2 "
                                "ORDER BY from_order DESC LIMIT 1";

Database openHistory(const std::string& path, Database::Mode mode) {
    Database db(path, mode);
    // Printers of several stations ask at once; each holds the lock briefly.
    db.exec("PRAGMA busy_timeout = 5000");
    if (mode == Database::Mode::ReadWrite) {
        // A row lost to a power cut could let two printers part an order
        // differently, so each is on the disk before any printer uses it.
        // A rollback journal, not a log: rows are rare, and a look that
        // must change nothing on the disk (a status) can read the file
        // alone, with no log or shared-memory file made beside it.
        db.exec("PRAGMA journal_mode = DELETE; PRAGMA synchronous = FULL");
        // Under the write lock from the start: programs starting together
        // wait for each other instead of failing.
        mesnet::sqlite::Transaction setUp(db);
        Statement layout(db, "PRAGMA user_version");
        layout.step();
        const int64_t found = layout.integer(0);
        layout.reset();
        if (found > kLayout)
            throw SqliteError(0, "layout " + std::to_string(found) +
                                     " is newer than this program knows");
        if (found < kLayout) {
            db.exec(kSchema);
            db.exec("PRAGMA user_version = " + std::to_string(kLayout));
        }
        setUp.commit();
    }
    return db;
}

} // namespace

std::string historyPathBeside(const std::string& journalPath) {
    return (std::filesystem::path(journalPath).parent_path() / kHistoryFile).string();
}

struct StationsHistory::Impl {
    Database db;
    Statement newestRow{db, "SELECT from_order, stations FROM stations_history "
                            "WHERE journal = ?1 ORDER BY from_order DESC LIMIT 1"};
    Statement record{db, "INSERT OR REPLACE INTO stations_history(journal, from_order, stations) "
                         "VALUES (?1, ?2, ?3)"};
    Statement rowFor{db, kRowFor};

    explicit Impl(Database opened)
        : db(std::move(opened)) {}
};

StationsHistory::StationsHistory(std::string historyPath, std::string stationsPath,
                                 NewestOrder newest)
    : historyPath_(std::move(historyPath))
    , stationsPath_(std::move(stationsPath))
    , newest_(std::move(newest)) {
    const std::filesystem::path folder = std::filesystem::path(historyPath_).parent_path();
    static_cast<void>(mesnet::paths::makeDurableFolders(folder, 0700));
    try {
        impl_ = std::make_unique<Impl>(openHistory(historyPath_, Database::Mode::ReadWrite));
    } catch (const SqliteError& e) {
        throw HistoryError(historyPath_ + ": " + e.what());
    }
    // The file's name, made now, survives a power cut with the rows in it.
    static_cast<void>(mesnet::paths::syncFolder(folder));
}

StationsHistory::~StationsHistory() = default;

bool StationsHistory::readFile() {
    // Read whole at every ask: a few hundred bytes, and a file's times are
    // too coarse to tell two saves close together apart.
    std::variant<std::string, StationsError> read = readStationsText(stationsPath_);
    if (const auto* error = std::get_if<StationsError>(&read)) {
        fileTrouble_ = errorText(stationsPath_, *error);
        return false;
    }
    std::string& text = std::get<std::string>(read);
    if (text != fileText_) {
        StationsResult parsed = parseStations(text);
        if (const auto* error = std::get_if<StationsError>(&parsed)) {
            fileTrouble_ = errorText(stationsPath_, *error);
            return false;
        }
        tables_.try_emplace(
            text, std::make_shared<const StationTable>(std::get<StationTable>(std::move(parsed))));
        fileText_ = std::move(text);
    }
    fileTrouble_.clear();
    return true;
}

std::shared_ptr<const StationTable> StationsHistory::tableOf(const std::string& text) {
    const auto known = tables_.find(text);
    if (known != tables_.end())
        return known->second;
    // Recorded by another program, or by this one before it restarted.
    StationsResult parsed = parseStations(text);
    if (std::holds_alternative<StationsError>(parsed))
        throw HistoryError(historyPath_ + ": a recorded stations file is not one");
    return tables_
        .emplace(text,
                 std::make_shared<const StationTable>(std::get<StationTable>(std::move(parsed))))
        .first->second;
}

std::shared_ptr<const StationTable> StationsHistory::tableFor(JournalKey key, int64_t order) {
    // Only a file that is a table now is recorded: while it is refused, the
    // text recorded last holds, whichever program recorded it.
    const bool fileValid = readFile();
    std::optional<std::string> text;
    try {
        // Under the write lock even when nothing changed: see the header.
        mesnet::sqlite::Transaction lock(impl_->db);
        if (fileValid) {
            bool changed = true;
            std::optional<int64_t> newestFrom;
            impl_->newestRow.bind(1, key);
            if (impl_->newestRow.step()) {
                newestFrom = impl_->newestRow.integer(0);
                changed = impl_->newestRow.text(1) != *fileText_;
            }
            impl_->newestRow.reset();
            if (changed) {
                // The first row of a journal holds for all of it; a change,
                // from the order after its newest one. A change before any
                // order used the last row replaces that row.
                int64_t from = 0;
                if (newestFrom) {
                    const std::optional<int64_t> newest = newest_(key);
                    from = newest ? std::max(*newest + 1, *newestFrom) : kNoLaterOrder;
                }
                impl_->record.bind(1, key).bind(2, from).bind(3, *fileText_).run();
            }
        }
        impl_->rowFor.reset();
        impl_->rowFor.bind(1, key).bind(2, order);
        if (impl_->rowFor.step())
            text = impl_->rowFor.text(1);
        impl_->rowFor.reset();
        lock.commit();
    } catch (const SqliteError& e) {
        throw HistoryError(historyPath_ + ": " + e.what());
    }
    return text ? tableOf(*text) : nullptr;
}

struct RecordedStations::Impl {
    Database db;
    Statement rowFor{db, kRowFor};

    explicit Impl(Database opened)
        : db(std::move(opened)) {}
};

RecordedStations::RecordedStations(const std::string& historyPath) {
    std::error_code missing;
    if (!std::filesystem::exists(historyPath, missing))
        return;
    try {
        impl_ = std::make_unique<Impl>(openHistory(historyPath, Database::Mode::ReadOnly));
    } catch (const SqliteError&) {
    }
}

RecordedStations::~RecordedStations() = default;

const StationTable* RecordedStations::tableFor(JournalKey key, int64_t order) {
    if (!impl_)
        return nullptr;
    std::string text;
    try {
        impl_->rowFor.reset();
        impl_->rowFor.bind(1, key).bind(2, order);
        if (!impl_->rowFor.step())
            return nullptr;
        text = impl_->rowFor.text(1);
        impl_->rowFor.reset();
    } catch (const SqliteError&) {
        return nullptr;
    }
    auto known = tables_.find(text);
    if (known == tables_.end()) {
        StationsResult parsed = parseStations(text);
        auto* table = std::get_if<StationTable>(&parsed);
        known =
            tables_.emplace(text, table ? std::optional(std::move(*table)) : std::nullopt).first;
    }
    return known->second ? &*known->second : nullptr;
}

} // namespace stations
