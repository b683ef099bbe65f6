#include "tools/order_printer/print_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <span>
#include <vector>

#include "link/paths/durable_folder.h"
#include "link/sqlite/sqlite.h"

namespace order_printer {
namespace {

using mesnet::sqlite::Database;
using mesnet::sqlite::SqliteError;
using mesnet::sqlite::Statement;

// Migrations, in order: entry i brings a file of version i to i + 1, each in
// a transaction of its own.
constexpr std::array<const char*, 2> kMigrations = {
    R"sql(
CREATE TABLE progress (
    one          INTEGER PRIMARY KEY CHECK (one = 1),
    last_printed INTEGER NOT NULL, -- every order up to this id is printed
    sending      INTEGER           -- being sent; NULL when none
);
)sql",
    // The journal's identity (16 bytes) the ids are of; NULL: not known.
    "ALTER TABLE progress ADD COLUMN journal BLOB;",
};
constexpr int kStateVersion = static_cast<int>(kMigrations.size());

std::span<const uint8_t> bytesOf(const mesnet::journal::JournalId& id) {
    return {id.data(), id.size()};
}

// Binds the journal's identity, NULL when it is not known.
Statement& bindJournal(Statement& statement, int index,
                       const std::optional<mesnet::journal::JournalId>& journal) {
    return journal ? statement.bind(index, bytesOf(*journal)) : statement.bindNull(index);
}

} // namespace

struct PrintState::Impl {
    std::string path;
    Database db;
    Statement read{db, "SELECT last_printed, sending, journal FROM progress"};
    Statement start{db, "INSERT INTO progress (one, last_printed, sending, journal) "
                        "VALUES (1, ?1, NULL, ?2)"};
    Statement follow{db, "UPDATE progress SET journal = ?1, last_printed = 0, sending = NULL"};
    Statement identify{db, "UPDATE progress SET journal = ?1"};
    Statement sending{db, "UPDATE progress SET sending = ?1"};
    Statement printed{db, "UPDATE progress SET last_printed = ?1, sending = NULL"};
    int lockFd = -1;

    Impl(const std::string& path, Database opened)
        : path(path)
        , db(std::move(opened)) {}
    ~Impl() {
        if (lockFd >= 0)
            ::close(lockFd);
    }
};

namespace {

// The file's layout version; throws for a newer one and for a database of
// something else (no version, and tables of its own).
int64_t checkLayout(Database& db, const std::string& path) {
    Statement version(db, "PRAGMA user_version");
    version.step();
    const int64_t layout = version.integer(0);
    if (layout > kStateVersion)
        throw StateError(path + ": state file layout " + std::to_string(layout) +
                         " is newer than this program knows");
    Statement tables(db, "SELECT count(*) FROM sqlite_master");
    tables.step();
    if (layout == 0 && tables.integer(0) > 0)
        throw StateError(path + ": not a state file of order-printer");
    return layout;
}

// Reads progress from `read`: last_printed, sending and, from layout 2 on,
// the journal's identity.
Progress progressOf(Statement& read, bool withJournal) {
    Progress progress;
    read.reset();
    if (read.step()) {
        progress.started = true;
        progress.lastPrinted = read.integer(0);
        if (!read.isNull(1) && read.integer(1) > progress.lastPrinted)
            progress.unfinished = read.integer(1);
        const std::vector<uint8_t> journal =
            !withJournal || read.isNull(2) ? std::vector<uint8_t>{} : read.blob(2);
        if (journal.size() == mesnet::journal::JournalId{}.size()) {
            progress.journal.emplace();
            std::copy(journal.begin(), journal.end(), progress.journal->begin());
        }
    }
    read.reset();
    return progress;
}

Database openState(const std::string& path) {
    // Durable folders: a power cut must not take away the state file, and
    // with it what was printed. A folder that cannot be made fails the open.
    static_cast<void>(
        mesnet::paths::makeDurableFolders(std::filesystem::path(path).parent_path(), 0777));
    Database db(path, Database::Mode::ReadWrite);
    db.exec("PRAGMA busy_timeout = 2000");
    // Checked first: another program's database is left as it is.
    const int64_t layout = checkLayout(db, path);
    db.exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL");
    for (int64_t v = layout; v < kStateVersion; ++v) {
        mesnet::sqlite::Transaction migrating(db);
        db.exec(kMigrations[static_cast<std::size_t>(v)]);
        db.exec("PRAGMA user_version = " + std::to_string(v + 1));
        migrating.commit();
    }
    return db;
}

template <typename Work> auto guarded(const std::string& path, Work work) -> decltype(work()) {
    try {
        return work();
    } catch (const SqliteError& e) {
        throw StateError(path + ": " + e.what());
    }
}

} // namespace

PrintState::PrintState(const std::string& path) {
    guarded(path, [&] {
        impl_ = std::make_unique<Impl>(path, openState(path));
        return 0;
    });
}

PrintState::~PrintState() = default;

bool PrintState::hold() {
    if (impl_->lockFd < 0) {
        const std::string lock = impl_->path + ".lock";
        impl_->lockFd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (impl_->lockFd < 0)
            throw StateError(lock + ": cannot be opened");
    }
    return ::flock(impl_->lockFd, LOCK_EX | LOCK_NB) == 0;
}

Progress PrintState::progress() {
    return guarded(impl_->path, [&] { return progressOf(impl_->read, true); });
}

void PrintState::start(int64_t lastPrinted,
                       const std::optional<mesnet::journal::JournalId>& journal) {
    guarded(impl_->path, [&] {
        bindJournal(impl_->start.bind(1, lastPrinted), 2, journal).run();
        return 0;
    });
}

void PrintState::follow(const std::optional<mesnet::journal::JournalId>& journal) {
    guarded(impl_->path, [&] {
        bindJournal(impl_->follow, 1, journal).run();
        return 0;
    });
}

void PrintState::identify(const mesnet::journal::JournalId& journal) {
    guarded(impl_->path, [&] {
        impl_->identify.bind(1, bytesOf(journal)).run();
        return 0;
    });
}

void PrintState::sending(int64_t id) {
    guarded(impl_->path, [&] {
        impl_->sending.bind(1, id).run();
        return 0;
    });
}

void PrintState::printed(int64_t id) {
    guarded(impl_->path, [&] {
        impl_->printed.bind(1, id).run();
        return 0;
    });
}

std::optional<Progress> readProgress(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throw StateError(path + ": " + std::strerror(errno));
    }
    // While a run has the file open, its latest changes are in the log
    // beside it, which a reader must see. Without a log everything is in the
    // file itself, read then as unchanging: a read-only reader of a file in
    // WAL mode would otherwise make the log and its index beside it.
    const bool logged = ::access((path + "-wal").c_str(), F_OK) == 0;
    return guarded(path, [&] {
        Database db(path, logged ? Database::Mode::ReadOnly : Database::Mode::Immutable);
        db.exec("PRAGMA busy_timeout = 2000");
        const int64_t layout = checkLayout(db, path);
        if (layout == 0)
            return std::optional<Progress>(); // an empty file, as a run starts one
        const bool withJournal = layout >= 2;
        Statement read(db, withJournal ? "SELECT last_printed, sending, journal FROM progress"
                                       : "SELECT last_printed, sending FROM progress");
        return std::optional<Progress>(progressOf(read, withJournal));
    });
}

std::string defaultStatePath(const mesnet::paths::Environment& environment,
                             const std::string& station) {
    return mesnet::paths::userFile(environment, "MESNET_PRINTER_STATE", mesnet::paths::kStateFolder,
                                   station.empty()
                                       ? "mesnet/order-printer.sqlite3"
                                       : "mesnet/order-printer-" + station + ".sqlite3");
}

} // namespace order_printer
