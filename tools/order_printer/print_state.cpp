#include "tools/order_printer/print_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "link/paths/durable_folder.h"
#include "link/sqlite/sqlite.h"

namespace order_printer {
namespace {

using mesnet::sqlite::Database;
using mesnet::sqlite::SqliteError;
using mesnet::sqlite::Statement;

constexpr int kStateVersion = 1;
constexpr const char* kLayout = R"sql(
CREATE TABLE progress (
    one          INTEGER PRIMARY KEY CHECK (one = 1),
    last_printed INTEGER NOT NULL, -- every order up to this id is printed
    sending      INTEGER           -- being sent; NULL when none
);
PRAGMA user_version = 1;
)sql";

} // namespace

struct PrintState::Impl {
    std::string path;
    Database db;
    Statement read{db, "SELECT last_printed, sending FROM progress"};
    Statement start{db, "INSERT INTO progress (one, last_printed, sending) VALUES (1, ?1, NULL)"};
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
    if (layout == 0) {
        mesnet::sqlite::Transaction creating(db);
        db.exec(kLayout);
        creating.commit();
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
        }
        read.reset();
        return progress;
    });
}

void PrintState::start(int64_t lastPrinted) {
    guarded(impl_->path, [&] {
        impl_->start.bind(1, lastPrinted).run();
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

std::string defaultStatePath(const mesnet::paths::Environment& environment) {
    return mesnet::paths::userFile(environment, "MESNET_PRINTER_STATE", mesnet::paths::kStateFolder,
                                   "mesnet/order-printer.sqlite3");
}

} // namespace order_printer
