// Where the order journal is kept, by the same rule for the base station that
// writes it and the programs that read it.
#ifndef MESNET_JOURNAL_JOURNAL_PATH_H
#define MESNET_JOURNAL_JOURNAL_PATH_H

#include <functional>
#include <string>

namespace mesnet::journal {

// Names the journal's file when set and not empty.
inline constexpr const char* kJournalVariable = "MESNET_JOURNAL";

// Looks up one environment variable; null when it is not set.
using Environment = std::function<const char*(const char* name)>;

// $XDG_STATE_HOME/mesnet/orders.sqlite3, where XDG_STATE_HOME defaults to
// ~/.local/state; empty when neither XDG_STATE_HOME nor HOME is set.
std::string defaultJournalPath(const Environment& environment);

// MESNET_JOURNAL when set and not empty, else the default path above.
std::string journalPath(const Environment& environment);

} // namespace mesnet::journal

#endif
