// The journal's newest order, as the stations history asks for it when it
// records a changed stations file.
#pragma once

#include "link/journal/journal_follower.h"
#include "tools/stations/stations_history.h"

namespace stations {

// Reads the newest order of the journal at the follower's path, afresh; none
// when the journal there is another one than the one asked about. Throws
// HistoryError when the journal cannot be read. The follower must outlive
// the answer and be used by one thread at a time, as always.
StationsHistory::NewestOrder newestOrderIn(mesnet::journal::JournalFollower& journal);

} // namespace stations
