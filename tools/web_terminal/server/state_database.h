// The server's state on disk: one SQLite database in a folder only its owner
// may enter (0700), the file only its owner may read (0600), as it holds the
// phones' secrets. The server and the pairing commands open it together.
#pragma once

#include <string>

#include "link/paths/user_file.h"
#include "link/sqlite/sqlite.h"

namespace web_terminal {

inline constexpr const char* kStateFileName = "web-terminal.sqlite3";
// The layout of the state file's tables (SQLite's user_version): a file of an
// earlier layout is brought up to it when opened, one of a newer refused.
inline constexpr int kStateLayout = 3;

// $XDG_STATE_HOME/mesnet/web-terminal, else ~/.local/state/mesnet/web-terminal;
// empty when nothing says where.
std::string defaultStateFolder(const mesnet::paths::Environment& environment);

// Opens (creating) the database in `folder`, creating the folder, and brings
// its layout up to kStateLayout. Throws std::runtime_error (also for a file
// of a newer layout) or sqlite::SqliteError.
mesnet::sqlite::Database openStateDatabase(const std::string& folder);
// ":memory:" for tests.
mesnet::sqlite::Database openMemoryStateDatabase();

// Grows whenever another connection commits: the server polls it to see new
// pairings and revocations.
int64_t dataVersion(mesnet::sqlite::Database& db);

} // namespace web_terminal
