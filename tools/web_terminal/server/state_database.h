// The server's state on disk: one SQLite database in a folder only its owner
// may enter (0700), the file only its owner may read (0600), as it holds the
// phones' secrets. The server and the pairing commands open it together.
#pragma once

#include <string>

#include "link/paths/user_file.h"
#include "link/sqlite/sqlite.h"

namespace web_terminal {

inline constexpr const char* kStateFileName = "web-terminal.sqlite3";

// $XDG_STATE_HOME/mesnet/web-terminal, else ~/.local/state/mesnet/web-terminal;
// empty when nothing says where.
std::string defaultStateFolder(const mesnet::paths::Environment& environment);

// Opens (creating) the database in `folder`, creating the folder, and sets
// the layout up. Throws std::runtime_error or sqlite::SqliteError.
mesnet::sqlite::Database openStateDatabase(const std::string& folder);
// ":memory:" for tests.
mesnet::sqlite::Database openMemoryStateDatabase();

// Grows whenever another connection commits: the server polls it to see new
// pairings and revocations.
int64_t dataVersion(mesnet::sqlite::Database& db);

} // namespace web_terminal
