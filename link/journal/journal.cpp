#include "link/journal/journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "link/journal/order_log.h"
#include "link/journal/order_row.h"
#include "link/journal/schema.h"
#include "link/journal/wal_batching_vfs.h"
#include "link/paths/durable_folder.h"
#include "link/sqlite/sqlite.h"

namespace mesnet::journal {
namespace {

using sqlite::Database;
using sqlite::SqliteError;
using sqlite::Statement;
using sqlite::Transaction;

// How long a statement waits for another connection's lock: while the
// journal opens, long enough for another process to read back a long log
// (SQLite rebuilds its index from the whole log when the first process opens
// the journal after a crash); once open, short, so a commit an
// acknowledgement waits for is never held long.
constexpr int kOpeningWaitMs = 10'000;
constexpr int kRunningWaitMs = 2'000;

void waitForLocks(Database& db, int milliseconds) {
    sqlite3_busy_timeout(db.handle(), milliseconds);
}

// Why the journal could not be opened; for a lock held past the wait, what
// to do about it.
JournalError unusable(const std::string& path, const SqliteError& error) {
    std::string reason = path + ": " + error.what();
    if (error.code() == SQLITE_BUSY)
        reason += " for " + std::to_string(kOpeningWaitMs / 1000) +
                  " s by another program (one reading the journal, such as order-journal, "
                  "order-printer or web-terminal, may be stuck): close it or wait, then open "
                  "the link again";
    return JournalError(JournalError::Kind::Unusable, reason);
}

std::string systemError(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// Creates the folders leading to the journal, each 0700 (orders are nobody
// else's business), durable before the journal is written in them.
void makePrivateFolders(const std::filesystem::path& folder) {
    if (const auto error = paths::makeDurableFolders(folder, 0700))
        throw JournalError(JournalError::Kind::Unusable,
                           "cannot create " + folder.string() + ": " + error.message());
}

// The lock that keeps a second base off the journal: an exclusive flock on
// "<journal>.lock", released by the kernel when the process ends however it
// ends, so a crash never leaves the journal locked.
class LockFile {
public:
    explicit LockFile(const std::string& journal) {
        const std::string path = journal + ".lock";
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0)
            throw JournalError(JournalError::Kind::Unusable,
                               systemError("cannot open " + path, errno));
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd_);
            if (error == EWOULDBLOCK)
                throw JournalError(JournalError::Kind::Locked,
                                   journal + " is in use by another base station (locked)");
            throw JournalError(JournalError::Kind::Unusable,
                               systemError("cannot lock " + path, error));
        }
    }
    ~LockFile() { ::close(fd_); }
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

private:
    int fd_ = -1;
};

// SQLite creates a database, and its -wal and -shm files after it, with the
// database's mode: creating it first makes all three 0600. A journal created
// here has its name synced into its folder at once, so a power cut cannot
// take away a journal that has taken orders.
void createPrivateFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool created = fd >= 0;
    if (!created && errno == EEXIST)
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        throw JournalError(JournalError::Kind::Unusable, systemError("cannot open " + path, errno));
    ::fchmod(fd, 0600);
    ::close(fd);
    if (created)
        if (const auto error = paths::syncFolder(std::filesystem::path(path).parent_path()))
            throw JournalError(JournalError::Kind::Unusable,
                               "cannot sync the folder of " + path + ": " + error.message());
}

// Copies the write-ahead log back into the database on a thread and
// connection of its own, once the log has grown past kPages: a commit then
// never waits for a checkpoint's writes and syncs, which would otherwise fall
// on whichever commit crossed the threshold. A passive checkpoint neither
// waits for nor blocks the writer.
//
// SQLite starts the log afresh only when a transaction begins with every
// frame already copied, so while commits come back to back the log grows.
// Should a checkpoint not catch up, the next is due once kAgain more frames
// have been appended, so the thread neither wakes for every commit nor
// leaves a lull unused. And once no commit has come for kPause, the thread
// copies back whatever is left, so a rush never leaves a long log behind it:
// the next commit starts the log afresh (and a log file grown long is cut
// down).
class Checkpointer {
public:
    static constexpr int kPages = 1000; // SQLite's own threshold
    static constexpr int kAgain = kPages / 8;
    static constexpr auto kPause = std::chrono::milliseconds(300);
    static constexpr std::uintmax_t kLongLog = 64 << 20;

    explicit Checkpointer(const std::string& path)
        : logPath_(path + "-wal")
        , db_(path, Database::Mode::ReadWrite) {
        waitForLocks(db_, kOpeningWaitMs);
        // A connection finds the database in write-ahead-log mode only once
        // it reads it; until then a checkpoint does nothing at all.
        Statement read(db_, "PRAGMA user_version");
        read.step();
        waitForLocks(db_, kRunningWaitMs);
        thread_ = std::thread([this] { run(); });
    }
    ~Checkpointer() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    Checkpointer(const Checkpointer&) = delete;
    Checkpointer& operator=(const Checkpointer&) = delete;

    // Hands the writer's commits to the checkpointer instead of checkpointing
    // in them.
    void watch(Database& writer) {
        sqlite3_wal_autocheckpoint(writer.handle(), 0);
        sqlite3_wal_hook(writer.handle(), &Checkpointer::afterCommit, this);
    }

private:
    using Steady = std::chrono::steady_clock;

    // On the writer's thread, after each commit; `pages` is the log's length.
    static int afterCommit(void* self, sqlite3*, const char*, int pages) {
        static_cast<Checkpointer*>(self)->committed(pages);
        return SQLITE_OK;
    }
    void committed(int pages) {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            lastCommit_ = Steady::now();
            // The first commit into an empty log wakes the thread to time the
            // pause after it; later ones need not.
            wake = !toEmpty_;
            toEmpty_ = true;
            // A log shorter than at the last checkpoint was started afresh.
            if (pages >= kPages && !due_ && !(pages >= checkedAt_ && pages - checkedAt_ < kAgain))
                wake = due_ = true;
        }
        if (wake)
            wake_.notify_one();
    }
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (stop_)
                return;
            if (due_) {
                lock.unlock();
                // A failure leaves the log longer, nothing worse: the next one
                // tries again, and closing the journal checkpoints too.
                const int logged = checkpoint();
                lock.lock();
                checkedAt_ = logged;
                due_ = false;
            } else if (toEmpty_ && Steady::now() >= lastCommit_ + kPause) {
                toEmpty_ = false;
                lock.unlock();
                const bool emptied = empty();
                lock.lock();
                // Readers kept it from finishing: once more after a pause.
                if (!emptied && !toEmpty_) {
                    toEmpty_ = true;
                    lastCommit_ = Steady::now();
                }
            } else if (toEmpty_) {
                wake_.wait_until(lock, lastCommit_ + kPause, [this] { return due_ || stop_; });
            } else {
                wake_.wait(lock, [this] { return due_ || toEmpty_ || stop_; });
            }
        }
    }
    // The log's length in frames; 0 when the checkpoint failed.
    int checkpoint() {
        int logged = 0;
        if (sqlite3_wal_checkpoint_v2(db_.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &logged,
                                      nullptr) != SQLITE_OK)
            return 0;
        return logged;
    }
    // Copies the whole log back without holding the writer: the next commit
    // then starts the log afresh. A log file grown long (a rush) is also cut
    // down, to give its space back and so that nothing is left to read back
    // after a crash; that holds SQLite's write lock while the file is cut
    // (tens of milliseconds at worst, for a commit that arrives just then),
    // so it is done only then. Cutting gives up at once, rather than wait
    // holding that lock, when a commit or a reader is in its way. False when
    // it did not finish.
    bool empty() {
        int logged = 0;
        int copied = 0;
        if (sqlite3_wal_checkpoint_v2(db_.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &logged,
                                      &copied) != SQLITE_OK ||
            copied < logged)
            return false;
        std::error_code unknown;
        if (std::filesystem::file_size(logPath_, unknown) < kLongLog || unknown)
            return true;
        waitForLocks(db_, 0);
        const int rc = sqlite3_wal_checkpoint_v2(db_.handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE,
                                                 nullptr, nullptr);
        waitForLocks(db_, kRunningWaitMs);
        return rc == SQLITE_OK;
    }

    std::string logPath_;
    Database db_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool due_ = false;  // asked for, or running
    int checkedAt_ = 0; // the log's length at the last checkpoint
    // Committed to since the log file was last emptied; at first, whatever an
    // earlier process left in it.
    bool toEmpty_ = true;
    Steady::time_point lastCommit_ = Steady::now();
    bool stop_ = false;
    std::thread thread_;
};

std::span<const uint8_t> bytesOf(const protocol::Name& name) {
    return {reinterpret_cast<const uint8_t*>(name.data()), name.size()};
}

void migrate(Database& db) {
    Statement version(db, "PRAGMA user_version");
    version.step();
    const auto found = version.integer(0);
    version.reset();
    if (found > kSchemaVersion)
        throw JournalError(JournalError::Kind::Unusable, "journal layout version " +
                                                             std::to_string(found) +
                                                             " is newer than this program knows (" +
                                                             std::to_string(kSchemaVersion) + ")");
    for (auto v = found; v < kSchemaVersion; ++v) {
        Transaction transaction(db);
        db.exec(kMigrations[static_cast<std::size_t>(v)]);
        db.exec("PRAGMA user_version = " + std::to_string(v + 1));
        transaction.commit();
    }
}

} // namespace

int64_t toStoredTime(Clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

struct Journal::Impl {
    explicit Impl(const JournalOptions& o)
        : options(o)
        , lock(lockFor(o.path))
        , db(openDatabase(o.path))
        , insertOrder(db, kInsertOrder)
        , upsertMark(db, kUpsertMark)
        , takeOrder(db, kTakeOrder)
        , pruneTaken(db, kPruneTaken)
        , pruneNames(db, kPruneNames)
        , nextOrderId(db, kNextOrderId)
        , upsertName(db, kUpsertName) {
        Statement current(db, kCurrentNames);
        while (current.step())
            storedNames[static_cast<int32_t>(current.integer(0))] = nameOf(current.blob(2));
        if (!o.path.empty()) {
            checkpointer = std::make_unique<Checkpointer>(o.path);
            checkpointer->watch(db);
        }
    }

    static std::unique_ptr<LockFile> lockFor(const std::string& path) {
        if (path.empty())
            return nullptr;
        makePrivateFolders(std::filesystem::path(path).parent_path());
        return std::make_unique<LockFile>(path);
    }

    Database openDatabase(const std::string& path) {
        if (!path.empty())
            createPrivateFile(path);
        try {
            // The writer's log goes out a transaction at a time (see
            // wal_batching_vfs.h).
            Database opened(path.empty() ? ":memory:" : path, Database::Mode::ReadWrite,
                            path.empty() ? nullptr : walBatchingVfs());
            configure(opened);
            migrate(opened);
            return opened;
        } catch (const SqliteError& e) {
            throw unusable(path, e);
        }
    }

    void configure(Database& d) const {
        waitForLocks(d, kOpeningWaitMs);
        if (!options.path.empty()) {
            Statement mode(d, "PRAGMA journal_mode = WAL");
            if (!mode.step() || mode.text(0) != "wal")
                throw JournalError(JournalError::Kind::Unusable,
                                   options.path + ": cannot switch to write-ahead logging");
        }
        d.exec(options.sync == Sync::Full ? "PRAGMA synchronous = FULL"
                                          : "PRAGMA synchronous = NORMAL");
        d.exec("PRAGMA foreign_keys = ON");
    }

    JournalOptions options;
    std::unique_ptr<LockFile> lock; // null for a journal in memory
    Database db;
    Statement insertOrder;
    Statement upsertMark;
    Statement takeOrder;
    Statement pruneTaken;
    Statement pruneNames;
    Statement nextOrderId;
    Statement upsertName;
    Names storedNames;                          // the latest name of each slot in the journal
    std::unique_ptr<Checkpointer> checkpointer; // null for a journal in memory

    // Writes the names that differ from the journal's, inside the caller's
    // transaction, to hold from the next order on. Returns what it wrote,
    // for storedNames once the transaction has committed.
    Names writeChangedNames(const Names& names) {
        Names written;
        std::optional<int64_t> nextId;
        for (const auto& [slot, name] : names) {
            if (const auto stored = storedNames.find(slot);
                stored != storedNames.end() && stored->second == name)
                continue;
            if (!nextId) {
                nextOrderId.step();
                nextId = nextOrderId.integer(0);
                nextOrderId.reset();
            }
            upsertName.bind(1, pluOfSlot(slot))
                .bind(2, *nextId)
                .bind(3, int64_t{slot})
                .bind(4, bytesOf(name))
                .run();
            written.emplace(slot, name);
        }
        return written;
    }
};

Journal::Journal(const JournalOptions& options) {
    try {
        impl_ = std::make_unique<Impl>(options);
        prune(Clock::now());
        waitForLocks(impl_->db, kRunningWaitMs);
    } catch (const SqliteError& e) {
        throw unusable(options.path, e);
    }
}

Journal::~Journal() {
    // Names set since the last commit; should this fail, the console sets
    // them again when it next opens the link.
    try {
        writeNames();
    } catch (...) {
    }
}

Journal::Names Journal::takePendingNames() {
    std::lock_guard guard(namesMutex_);
    return std::exchange(pendingNames_, {});
}

void Journal::restorePendingNames(Names names) {
    std::lock_guard guard(namesMutex_);
    // A name set meanwhile is newer than the one that failed to go.
    for (const auto& [slot, name] : pendingNames_)
        names[slot] = name;
    pendingNames_ = std::move(names);
}

void Journal::setName(int32_t slot, const protocol::Name& name) {
    std::lock_guard guard(namesMutex_);
    pendingNames_[slot] = name;
}

void Journal::writeNames() {
    std::lock_guard guard(mutex_);
    Names names = takePendingNames();
    if (names.empty())
        return;
    try {
        Transaction transaction(impl_->db);
        Names written = impl_->writeChangedNames(names);
        transaction.commit();
        for (const auto& [slot, name] : written)
            impl_->storedNames[slot] = name;
    } catch (...) {
        restorePendingNames(std::move(names));
        throw;
    }
}

std::vector<int64_t> Journal::commit(std::span<const AcceptedOrder> orders,
                                     std::span<const TakenOrder> takes, Clock::time_point now) {
    std::lock_guard guard(mutex_);
    Impl& d = *impl_;
    Names names = takePendingNames();
    try {
        Transaction transaction(d.db);
        Names written = d.writeChangedNames(names);
        for (const TakenOrder& take : takes)
            d.takeOrder.bind(1, take.id).bind(2, toStoredTime(take.at)).run();
        auto ids = insertOrders(orders, now);
        transaction.commit();
        for (const auto& [slot, name] : written)
            d.storedNames[slot] = name;
        return ids;
    } catch (...) {
        restorePendingNames(std::move(names));
        throw;
    }
}

std::vector<int64_t> Journal::accept(std::span<const AcceptedOrder> orders, Clock::time_point now) {
    return commit(orders, {}, now);
}

std::vector<int64_t> Journal::insertOrders(std::span<const AcceptedOrder> orders,
                                           Clock::time_point now) {
    Impl& d = *impl_;
    std::vector<int64_t> ids;
    ids.reserve(orders.size());
    const int64_t received = toStoredTime(now);
    for (const AcceptedOrder& order : orders) {
        const auto& parts = order.body.parts;
        d.insertOrder.bind(1, order.peer.terminal)
            .bind(2, static_cast<int64_t>(order.peer.session))
            .bind(3, int64_t{order.sequence})
            .bind(4, received);
        for (std::size_t i = 0; i < parts.size(); ++i)
            d.insertOrder.bind(static_cast<int>(5 + i), parts[i]);
        d.insertOrder.bind(15, encodeItems(order.body.items)).run();
        ids.push_back(d.db.lastInsertId());
        d.upsertMark.bind(1, order.peer.terminal)
            .bind(2, static_cast<int64_t>(order.peer.session))
            .bind(3, int64_t{order.sequence})
            .run();
    }
    return ids;
}

void Journal::markTaken(int64_t id, Clock::time_point now) {
    const TakenOrder take{id, now};
    commit({}, std::span(&take, 1), now);
}

std::vector<WaitingOrder> Journal::waiting() {
    std::lock_guard guard(mutex_);
    Statement query(impl_->db, std::string(kSelectOrders) + " WHERE " + kWhereWaiting + kOrderById);
    std::vector<WaitingOrder> out;
    while (query.step()) {
        JournalOrder order = orderAt(query);
        out.push_back({order.id, order.terminal, std::move(order.body)});
    }
    return out;
}

std::vector<TerminalMark> Journal::marks() {
    std::lock_guard guard(mutex_);
    Statement query(impl_->db, kSelectMarks);
    std::vector<TerminalMark> out;
    while (query.step())
        out.push_back({static_cast<int32_t>(query.integer(0)),
                       static_cast<uint64_t>(query.integer(1)),
                       static_cast<uint32_t>(query.integer(2))});
    return out;
}

std::size_t Journal::prune(Clock::time_point now) {
    std::lock_guard guard(mutex_);
    Transaction transaction(impl_->db);
    impl_->pruneTaken.bind(1, toStoredTime(now - impl_->options.retention)).run();
    const auto removed = static_cast<std::size_t>(impl_->db.changes());
    impl_->pruneNames.run();
    transaction.commit();
    return removed;
}

} // namespace mesnet::journal
