#include "tools/web_terminal/server/state_database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "link/paths/durable_folder.h"

namespace web_terminal {
namespace {

using mesnet::sqlite::Database;

// synchronous=FULL: an order answered "queued" survives a power cut. The busy
// timeout comes first: switching to WAL already waits for other processes
// (a `pair` command while the server runs).
constexpr const char* kLayout = R"sql(
PRAGMA busy_timeout=5000;
PRAGMA journal_mode=WAL;
PRAGMA synchronous=FULL;
CREATE TABLE IF NOT EXISTS pairings(
    phone TEXT PRIMARY KEY,
    terminal INTEGER NOT NULL,
    secret BLOB NOT NULL,
    paired_ms INTEGER NOT NULL,
    heard_ms INTEGER,
    revoked INTEGER NOT NULL DEFAULT 0,
    version INTEGER NOT NULL DEFAULT 1);
CREATE TABLE IF NOT EXISTS pairing_codes(
    hash BLOB PRIMARY KEY,
    terminal INTEGER NOT NULL,
    expires_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS manager(
    id INTEGER PRIMARY KEY CHECK (id = 1),
    secret_hash BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS links(
    terminal INTEGER PRIMARY KEY,
    session INTEGER NOT NULL,
    last_sequence INTEGER NOT NULL,
    last_register INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS orders(
    id TEXT PRIMARY KEY,
    terminal INTEGER NOT NULL,
    table_number INTEGER NOT NULL,
    items TEXT NOT NULL,
    sequence INTEGER NOT NULL,
    acked INTEGER NOT NULL DEFAULT 0,
    queued_ms INTEGER NOT NULL,
    acked_ms INTEGER);
CREATE INDEX IF NOT EXISTS orders_waiting ON orders(terminal, acked, sequence);
CREATE TABLE IF NOT EXISTS menus(
    terminal INTEGER PRIMARY KEY,
    first INTEGER NOT NULL,
    last INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS menu_entries(
    terminal INTEGER NOT NULL,
    plu INTEGER NOT NULL,
    name TEXT NOT NULL,
    PRIMARY KEY (terminal, plu));
CREATE TABLE IF NOT EXISTS bar_messages(
    id INTEGER PRIMARY KEY,
    terminal INTEGER NOT NULL,
    at_ms INTEGER NOT NULL,
    text TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS bar_messages_by_terminal ON bar_messages(terminal, id);
CREATE TABLE IF NOT EXISTS board_served(
    view TEXT NOT NULL,
    order_id INTEGER NOT NULL,
    served_ms INTEGER NOT NULL,
    PRIMARY KEY (view, order_id));
CREATE TABLE IF NOT EXISTS board_codes(
    hash BLOB PRIMARY KEY,
    expires_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS board_screens(
    token_hash BLOB PRIMARY KEY,
    paired_ms INTEGER NOT NULL);
)sql";

// A database of the earlier contract has no pairing version: its pairings
// are of version 1 (their secrets crossed the network), and its codes were
// kept as hashes no pairing can prove, so they go.
void addPairingVersion(Database& db) {
    mesnet::sqlite::Transaction transaction(db);
    bool present = false;
    {
        mesnet::sqlite::Statement column(
            db, "SELECT 1 FROM pragma_table_info('pairings') WHERE name = 'version'");
        present = column.step();
    }
    if (!present)
        db.exec("ALTER TABLE pairings ADD COLUMN version INTEGER NOT NULL DEFAULT 1;"
                "DELETE FROM pairing_codes;");
    transaction.commit();
}

// Made durable, as the file in it is: a power cut after the first pairing
// must not take the folder, and the pairing with it, away.
void makePrivateFolder(const std::string& folder) {
    if (const auto error = mesnet::paths::makeDurableFolders(folder, 0700))
        throw std::runtime_error(folder + ": " + error.message());
    if (::chmod(folder.c_str(), 0700) != 0)
        throw std::runtime_error(folder + ": " + std::strerror(errno));
}

// Made before SQLite opens it, so it is never readable by others; SQLite
// gives its -wal and -shm files the same mode. A file made here has its name
// synced into the folder at once.
void makePrivateFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool created = fd >= 0;
    if (!created && errno == EEXIST)
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || ::fchmod(fd, 0600) != 0) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error(path + ": " + std::strerror(error));
    }
    ::close(fd);
    if (created)
        if (const auto error = mesnet::paths::syncFolder(std::filesystem::path(path).parent_path()))
            throw std::runtime_error(path + ": " + error.message());
}

} // namespace

std::string defaultStateFolder(const mesnet::paths::Environment& environment) {
    // No variable names the folder itself: --state does.
    constexpr const char* kNoVariable = "";
    const auto onlyFolders = [&environment](const char* name) {
        return *name ? environment(name) : nullptr;
    };
    return mesnet::paths::userFile(onlyFolders, kNoVariable, mesnet::paths::kStateFolder,
                                   "mesnet/web-terminal");
}

Database openStateDatabase(const std::string& folder) {
    makePrivateFolder(folder);
    const std::string path = folder + "/" + kStateFileName;
    makePrivateFile(path);
    Database db(path, Database::Mode::ReadWrite);
    db.exec(kLayout);
    addPairingVersion(db);
    return db;
}

Database openMemoryStateDatabase() {
    Database db(":memory:", Database::Mode::ReadWrite);
    db.exec(kLayout);
    return db;
}

int64_t dataVersion(Database& db) {
    mesnet::sqlite::Statement statement(db, "PRAGMA data_version");
    statement.step();
    return statement.integer(0);
}

} // namespace web_terminal
