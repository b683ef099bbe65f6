#include "journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include "schema.h"
#include "sqlite.h"

namespace mesnet::journal {
namespace {

std::string systemError(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// Creates the folders leading to the journal, each 0700: orders are nobody
// else's business.
void makePrivateFolders(const std::filesystem::path& folder) {
    if (folder.empty() || std::filesystem::is_directory(folder))
        return;
    makePrivateFolders(folder.parent_path());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw JournalError(JournalError::Kind::Unusable,
                           systemError("cannot create " + folder.string(), errno));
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
// database's mode: creating it first makes all three 0600.
void createPrivateFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw JournalError(JournalError::Kind::Unusable, systemError("cannot open " + path, errno));
    ::fchmod(fd, 0600);
    ::close(fd);
}

// Copies the write-ahead log back into the database on a thread and
// connection of its own, once the log has grown past kPages: a commit then
// never waits for a checkpoint's writes and syncs, which would otherwise fall
// on whichever commit crossed the threshold. A passive checkpoint neither
// waits for nor blocks the writer.
class Checkpointer {
public:
    static constexpr int kPages = 1000; // SQLite's own threshold

    explicit Checkpointer(const std::string& path)
        : db_(path, Database::Mode::ReadWrite) {
        db_.exec("PRAGMA busy_timeout = 2000");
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
    static int afterCommit(void* self, sqlite3*, const char*, int pages) {
        if (pages >= kPages)
            static_cast<Checkpointer*>(self)->due();
        return SQLITE_OK;
    }
    void due() {
        {
            std::lock_guard lock(mutex_);
            due_ = true;
        }
        wake_.notify_one();
    }
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return due_ || stop_; });
            if (stop_)
                return;
            due_ = false;
            lock.unlock();
            // A failure leaves the log longer, nothing worse: the next one
            // tries again, and closing the journal checkpoints too.
            sqlite3_wal_checkpoint_v2(db_.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                      nullptr);
            lock.lock();
        }
    }

    Database db_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool due_ = false;
    bool stop_ = false;
    std::thread thread_;
};

void put32(std::vector<uint8_t>& out, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

int32_t get32(std::span<const uint8_t> in) {
    return static_cast<int32_t>(uint32_t{in[0]} << 24 | uint32_t{in[1]} << 16 |
                                uint32_t{in[2]} << 8 | uint32_t{in[3]});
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

std::vector<uint8_t> encodeItems(const std::vector<protocol::Item>& items) {
    std::vector<uint8_t> out;
    out.reserve(items.size() * 8);
    for (const protocol::Item& item : items) {
        put32(out, item.plu);
        put32(out, item.quantity);
    }
    return out;
}

std::vector<protocol::Item> decodeItems(std::span<const uint8_t> blob) {
    std::vector<protocol::Item> items(blob.size() / 8);
    for (std::size_t i = 0; i < items.size(); ++i)
        items[i] = {get32(blob.subspan(i * 8)), get32(blob.subspan(i * 8 + 4))};
    return items;
}

struct Journal::Impl {
    explicit Impl(const JournalOptions& o)
        : options(o)
        , lock(lockFor(o.path))
        , db(openDatabase(o.path))
        , insertOrder(db, R"sql(
INSERT INTO orders (terminal, session, sequence, received_ms, function_code, command,
                    record_terminal, message, item_count, table_number, part7, aux_data,
                    part9, part10, items)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15))sql")
        , upsertMark(db, R"sql(
INSERT INTO terminals (terminal, session, sequence) VALUES (?1, ?2, ?3)
ON CONFLICT (terminal) DO UPDATE SET session = excluded.session, sequence = excluded.sequence)sql")
        , takeOrder(db, "UPDATE orders SET taken_ms = ?2 WHERE id = ?1 AND taken_ms IS NULL")
        , pruneTaken(db, "DELETE FROM orders WHERE taken_ms IS NOT NULL AND received_ms < ?1") {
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
            Database opened(path.empty() ? ":memory:" : path, Database::Mode::ReadWrite);
            configure(opened);
            migrate(opened);
            return opened;
        } catch (const SqliteError& e) {
            throw JournalError(JournalError::Kind::Unusable, path + ": " + e.what());
        }
    }

    void configure(Database& d) const {
        d.exec("PRAGMA busy_timeout = 2000");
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
    std::unique_ptr<Checkpointer> checkpointer; // null for a journal in memory
};

Journal::Journal(const JournalOptions& options) {
    try {
        impl_ = std::make_unique<Impl>(options);
        prune(Clock::now());
    } catch (const SqliteError& e) {
        throw JournalError(JournalError::Kind::Unusable, options.path + ": " + e.what());
    }
}

Journal::~Journal() = default;

std::vector<int64_t> Journal::accept(std::span<const AcceptedOrder> orders, Clock::time_point now) {
    std::lock_guard guard(mutex_);
    Impl& d = *impl_;
    std::vector<int64_t> ids;
    ids.reserve(orders.size());
    const int64_t received = toStoredTime(now);
    Transaction transaction(d.db);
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
    transaction.commit();
    return ids;
}

void Journal::markTaken(int64_t id, Clock::time_point now) {
    std::lock_guard guard(mutex_);
    impl_->takeOrder.bind(1, id).bind(2, toStoredTime(now)).run();
}

std::vector<WaitingOrder> Journal::waiting() {
    std::lock_guard guard(mutex_);
    Statement query(impl_->db, R"sql(
SELECT id, terminal, function_code, command, record_terminal, message, item_count,
       table_number, part7, aux_data, part9, part10, items
FROM orders WHERE taken_ms IS NULL ORDER BY id)sql");
    std::vector<WaitingOrder> out;
    while (query.step()) {
        WaitingOrder& order = out.emplace_back();
        order.id = query.integer(0);
        order.terminal = static_cast<int32_t>(query.integer(1));
        for (std::size_t i = 0; i < order.body.parts.size(); ++i)
            order.body.parts[i] = static_cast<int32_t>(query.integer(static_cast<int>(2 + i)));
        order.body.items = decodeItems(query.blob(12));
    }
    return out;
}

std::vector<TerminalMark> Journal::marks() {
    std::lock_guard guard(mutex_);
    Statement query(impl_->db, "SELECT terminal, session, sequence FROM terminals");
    std::vector<TerminalMark> out;
    while (query.step())
        out.push_back({static_cast<int32_t>(query.integer(0)),
                       static_cast<uint64_t>(query.integer(1)),
                       static_cast<uint32_t>(query.integer(2))});
    return out;
}

std::size_t Journal::prune(Clock::time_point now) {
    std::lock_guard guard(mutex_);
    impl_->pruneTaken.bind(1, toStoredTime(now - impl_->options.retention)).run();
    return static_cast<std::size_t>(impl_->db.changes());
}

} // namespace mesnet::journal
