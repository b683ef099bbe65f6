// The printer's own record of what it printed, in an SQLite file of its own
// (never the journal): the journal it prints (by its identity), the last
// order of that journal printed, and the order being sent. Orders print in
// the order accepted, so "printed N" says every order up to N of that
// journal is done. Before a ticket goes out the file says "sending N"; once the
// printer took every byte it says "printed N". A file that still says
// "sending N" with N past the last printed was left by a process that ended
// in between: ticket N may or may not be on paper.
//
// Each change is committed (synchronous FULL) before the call returns, so it
// survives the process being killed and the machine losing power. One
// process at a time may use a state file; hold() makes sure of that.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "link/journal/order_log.h"
#include "link/paths/user_file.h"

namespace order_printer {

class StateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Progress {
    bool started = false; // false: a new file, no order printed yet
    // The journal the numbers are of; none when not known (no journal, one
    // of an older layout, or a file of the release before).
    std::optional<mesnet::journal::JournalId> journal;
    int64_t lastPrinted = 0;           // every order up to this one is printed
    std::optional<int64_t> unfinished; // sent, perhaps partly, not known printed
};

class PrintState {
public:
    // Opens the file, creating it (and its folder) when absent. Throws
    // StateError with the path and the reason, also for a database of
    // something else and for a newer layout.
    explicit PrintState(const std::string& path);
    ~PrintState();
    PrintState(const PrintState&) = delete;
    PrintState& operator=(const PrintState&) = delete;

    // Takes the file's lock for this process; false when another process
    // holds it.
    bool hold();

    Progress progress();
    // A new file starts after `lastPrinted` of `journal`: older orders are
    // not printed.
    void start(int64_t lastPrinted, const std::optional<mesnet::journal::JournalId>& journal = {});
    // The orders printed from now on are of `journal`, a journal made anew
    // at the path: none of it printed yet.
    void follow(const std::optional<mesnet::journal::JournalId>& journal);
    // The journal printed got its identity (the base upgraded it); nothing
    // else changes.
    void identify(const mesnet::journal::JournalId& journal);
    void sending(int64_t id);
    void printed(int64_t id);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// What the state file at `path` says, read without writing anything: no
// file, folder or lock made, nothing migrated. Nothing when there is no file
// yet. Throws StateError, as PrintState does, for a file that is no state
// file of this program or of a newer layout.
std::optional<Progress> readProgress(const std::string& path);

// MESNET_PRINTER_STATE when set, else
// $XDG_STATE_HOME/mesnet/order-printer.sqlite3, XDG_STATE_HOME defaulting
// to ~/.local/state; empty when nothing says where. A station's printer
// keeps its own file, order-printer-STATION.sqlite3, so each printer's
// progress and outage are its own.
std::string defaultStatePath(const mesnet::paths::Environment& environment,
                             const std::string& station = {});

} // namespace order_printer
