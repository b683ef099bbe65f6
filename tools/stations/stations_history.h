// Which stations table holds for which order, shared by every program that
// sends items to stations, so that a changed stations file takes effect at
// the same order on every printer and board whichever of them is behind:
// no item prints at two stations, none at neither.
//
// The history is a small database beside the journal. Each row says: from
// this order of this journal on, the stations file read as this text. When
// a program sees the file changed, it records the new text from the order
// after the journal's newest one. An order that exists is therefore never
// moved to another table once any program could have asked for it:
//
// - Asking and recording both run under the database's write lock, so they
//   happen one after the other.
// - An order asked about existed before the asking. If the asking came
//   first, the recording that follows reads a newest order at least as new,
//   and starts after it.
// - If the recording came first, the asking sees it.
//
// A file that cannot be read or is refused changes nothing: the last table
// recorded holds, and fileTrouble() says why. A file changed back before any
// new order only replaces the row that no order has used yet.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "tools/stations/station_table.h"

namespace stations {

class HistoryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The history's file for the journal at `journalPath`: in the journal's folder.
std::string historyPathBeside(const std::string& journalPath);

class StationsHistory {
public:
    // A journal's identity (its 16 bytes; empty when it has none yet).
    using JournalKey = std::span<const uint8_t>;
    // The id of the newest order of the journal `key`, read afresh; none
    // when that journal is no longer the one at the journal's path (no
    // order will be added to it).
    using NewestOrder = std::function<std::optional<int64_t>(JournalKey key)>;

    // Opens (creating) the history at `historyPath` for the stations file at
    // `stationsPath`. Throws HistoryError when it cannot be opened.
    StationsHistory(std::string historyPath, std::string stationsPath, NewestOrder newest);
    ~StationsHistory();
    StationsHistory(const StationsHistory&) = delete;
    StationsHistory& operator=(const StationsHistory&) = delete;

    // The table that holds for order `order` of the journal `key`, having
    // first recorded a stations file changed since the last row. Null when
    // nothing was ever recorded for the journal and the file cannot be used
    // either. Throws HistoryError when the history cannot be read or
    // written.
    std::shared_ptr<const StationTable> tableFor(JournalKey key, int64_t order);

    // Why the stations file as last read is not used ("FILE:LINE: REASON");
    // empty when it is.
    const std::string& fileTrouble() const { return fileTrouble_; }

private:
    struct Impl;

    // Reads the stations file; false (fileTrouble() says why) when it is
    // not a table now.
    bool readFile();
    std::shared_ptr<const StationTable> tableOf(const std::string& text);

    std::unique_ptr<Impl> impl_;
    std::string historyPath_;
    std::string stationsPath_;
    NewestOrder newest_;
    std::optional<std::string> fileText_; // the file's text when it was last a table
    std::string fileTrouble_;
    std::map<std::string, std::shared_ptr<const StationTable>> tables_; // by text
};

// The history read for a look that changes nothing on the disk (a reprint,
// a status): the tables recorded, and nothing recorded anew.
class RecordedStations {
public:
    using JournalKey = StationsHistory::JournalKey;

    // Never throws: a history that is missing or cannot be read holds no row.
    explicit RecordedStations(const std::string& historyPath);
    ~RecordedStations();
    RecordedStations(const RecordedStations&) = delete;
    RecordedStations& operator=(const RecordedStations&) = delete;

    // The table recorded for order `order` of the journal `key`; null when
    // the history holds none for it.
    const StationTable* tableFor(JournalKey key, int64_t order);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::map<std::string, std::optional<StationTable>> tables_; // by text
};

} // namespace stations
