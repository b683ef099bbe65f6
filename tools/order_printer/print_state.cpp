#include "tools/order_printer/print_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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

Database openState(const std::string& path) {
    // Durable folders: a power cut must not take away the state file, and
    // with it what was printed. A folder that cannot be made fails the open.
    static_cast<void>(
        mesnet::paths::makeDurableFolders(std::filesystem::path(path).parent_path(), 0777));
    Database db(path, Database::Mode::ReadWrite);
    db.exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA busy_timeout = 2000");
    Statement version(db, "PRAGMA user_version");
    version.step();
    const int64_t layout = version.integer(0);
    if (layout > kStateVersion)
        throw StateError(path + ": state file layout " + std::to_string(layout) +
                         " is newer than this program knows");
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
    return guarded(impl_->path, [&] {
        Progress progress;
        Statement& read = impl_->read;
        read.reset();
        if (read.step()) {
            progress.started = true;
            progress.lastPrinted = read.integer(0);
            if (!read.isNull(1) && read.integer(1) > progress.lastPrinted)
                progress.unfinished = read.integer(1);
            const std::vector<uint8_t> journal =
                read.isNull(2) ? std::vector<uint8_t>{} : read.blob(2);
            if (journal.size() == mesnet::journal::JournalId{}.size()) {
                progress.journal.emplace();
                std::copy(journal.begin(), journal.end(), progress.journal->begin());
            }
        }
        read.reset();
        return progress;
    });
}

void PrintState::start(int64_t lastPrinted,
                       const std::optional<mesnet::journal::JournalId>& journal) {
    guarded(impl_->path, [&] {
        impl_->start.bind(1, lastPrinted);
        if (journal)
            impl_->start.bind(2, bytesOf(*journal));
        else
            impl_->start.bindNull(2);
        impl_->start.run();
        return 0;
    });
}

void PrintState::follow(const std::optional<mesnet::journal::JournalId>& journal) {
    guarded(impl_->path, [&] {
        if (journal)
            impl_->follow.bind(1, bytesOf(*journal));
        else
            impl_->follow.bindNull(1);
        impl_->follow.run();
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

std::string defaultStatePath(const mesnet::paths::Environment& environment,
                             const std::string& station) {
    return mesnet::paths::userFile(environment, "MESNET_PRINTER_STATE", mesnet::paths::kStateFolder,
                                   station.empty()
                                       ? "mesnet/order-printer.sqlite3"
                                       : "mesnet/order-printer-" + station + ".sqlite3");
}

} // namespace order_printer
