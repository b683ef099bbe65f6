#include "tools/web_terminal/server/state_database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "link/paths/durable_folder.h"
#include "tools/web_terminal/server/board_marks.h"
#include "tools/web_terminal/server/board_screens.h"
#include "tools/web_terminal/server/order_store.h"
#include "tools/web_terminal/server/pairing_store.h"
#include "tools/web_terminal/server/ready_notices.h"
#include "tools/web_terminal/server/view_store.h"

namespace web_terminal {
namespace {

using mesnet::sqlite::Database;
using mesnet::sqlite::Statement;

// synchronous=FULL: an order answered "queued" survives a power cut. The busy
// timeout comes first: switching to WAL already waits for other processes
// (a `pair` command while the server runs).
constexpr const char* kSettings = R"sql(
PRAGMA busy_timeout=5000;
PRAGMA journal_mode=WAL;
PRAGMA synchronous=FULL;
)sql";

bool hasColumn(Database& db, const char* table, const char* column) {
    Statement find(db, std::string("SELECT 1 FROM pragma_table_info('") + table +
                           "') WHERE name = '" + column + "'");
    return find.step();
}

// 0 -> 1. A file without a layout version was made by release 1.0 or by
// the first builds of 2.0, whose tables were made as needed: each store's
// tables are made where missing, and the columns added since 1.0 where
// missing. A pairing of 1.0 is of the earlier contract (its secret crossed
// the network), and its codes were kept as hashes no pairing can prove.
// Board screens were paired by tokens sent in every hello: they pair again.
void toLayout1(Database& db) {
    db.exec("DROP TABLE IF EXISTS board_screens; DROP TABLE IF EXISTS board_codes;");
    for (const char* tables : {PairingStore::kTables, OrderStore::kTables, ViewStore::kTables,
                               BoardMarks::kTables, BoardScreens::kTables})
        db.exec(tables);
    if (!hasColumn(db, "pairings", "version"))
        db.exec("ALTER TABLE pairings ADD COLUMN version INTEGER NOT NULL DEFAULT 1;"
                "DELETE FROM pairing_codes;");
    if (!hasColumn(db, "links", "last_register"))
        db.exec("ALTER TABLE links ADD COLUMN last_register INTEGER NOT NULL DEFAULT 0;");
}

// 1 -> 2. Stations mark their part of an order ready, and the phone that
// sent the order is told: each order keeps the phone that sent it (orders
// stored before have none, and their phones are not told).
void toLayout2(Database& db) {
    db.exec(ReadyNotices::kTables);
    if (!hasColumn(db, "orders", "phone"))
        db.exec("ALTER TABLE orders ADD COLUMN phone TEXT;");
}

// 2 -> 3. The board's marks name orders by their ids in one journal: the
// journal's identity is kept with them, so a journal made anew while the
// server was stopped does not inherit them (marks of before count in the
// journal the board reads first).
void toLayout3(Database& db) {
    db.exec(BoardMarks::kJournalTable);
}

// Migrations, in order: entry i brings a file of layout i to i + 1, each in
// a transaction of its own with the new layout's number.
constexpr std::array<void (*)(Database&), kStateLayout> kMigrations = {toLayout1, toLayout2,
                                                                       toLayout3};

int64_t layoutOf(Database& db) {
    Statement version(db, "PRAGMA user_version");
    version.step();
    return version.integer(0);
}

// Brings the file to this program's layout; a file of a newer layout is
// refused, never rewritten. The server and a command may open the file at
// once: each step looks at the layout again inside its transaction.
void migrate(Database& db, const std::string& name) {
    for (int target = 1; target <= kStateLayout; ++target) {
        mesnet::sqlite::Transaction transaction(db);
        const int64_t layout = layoutOf(db);
        if (layout > kStateLayout)
            throw std::runtime_error(name + ": the state file's layout " + std::to_string(layout) +
                                     " is newer than this program knows (layout " +
                                     std::to_string(kStateLayout) +
                                     "): a newer web-terminal made it; run that one");
        if (layout >= target)
            continue;
        kMigrations[static_cast<std::size_t>(target - 1)](db);
        db.exec("PRAGMA user_version = " + std::to_string(target));
        transaction.commit();
    }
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
    db.exec(kSettings);
    migrate(db, path);
    return db;
}

Database openMemoryStateDatabase() {
    Database db(":memory:", Database::Mode::ReadWrite);
    migrate(db, ":memory:");
    return db;
}

int64_t dataVersion(Database& db) {
    mesnet::sqlite::Statement statement(db, "PRAGMA data_version");
    statement.step();
    return statement.integer(0);
}

} // namespace web_terminal
