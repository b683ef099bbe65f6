// Where the order journal is kept, by the same rule for the base station that
// writes it and the programs that read it.
#ifndef MESNET_JOURNAL_JOURNAL_PATH_H
#define MESNET_JOURNAL_JOURNAL_PATH_H

#include <string>

#include "link/paths/user_file.h"

namespace mesnet::journal {

// Names the journal's file when set and not empty.
inline constexpr const char* kJournalVariable = "MESNET_JOURNAL";

using Environment = paths::Environment;

// MESNET_JOURNAL when set and not empty, else
// $XDG_STATE_HOME/mesnet/orders.sqlite3, where XDG_STATE_HOME defaults to
// ~/.local/state; empty when neither XDG_STATE_HOME nor HOME is set.
std::string journalPath(const Environment& environment);

} // namespace mesnet::journal

#endif
