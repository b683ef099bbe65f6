#include "link/journal/journal_follower.h"

#include "link/journal/schema.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace mesnet::journal {

JournalFollower::JournalFollower(std::string path, const FollowOptions& options)
    : path_(std::move(path))
    , options_(options)
    , watch_(path_) {}

JournalFollower::~JournalFollower() = default;

OrderLog& JournalFollower::open() {
    struct stat info {};
    if (::stat(path_.c_str(), &info) != 0) {
        const int error = errno;
        close();
        if (error == ENOENT)
            throw MissingJournal(path_ + ": no journal");
        throw ReadError(path_ + ": " + std::strerror(error));
    }
    // Another file at the path: the journal was replaced, or gone and back.
    // Or another log beside it: one put back after this connection made an
    // empty one, which the base's commits would never reach.
    if (log_ && (info.st_dev != device_ || info.st_ino != inode_ || logFile() != logInode_))
        close();
    if (!log_) {
        log_.emplace(path_);
        device_ = info.st_dev;
        inode_ = info.st_ino;
        logInode_ = logFile();
    }
    // Asked until there is one: the base gives an older journal its identity
    // when it opens it (or a new one, a moment after making it). The layout
    // read at the open is then older than the journal's: opened again, so
    // that the names the base now keeps are read too.
    if (!identity_) {
        identity_ = log_->identity();
        if (identity_ && log_->layoutVersion() < kSchemaVersion) {
            log_.reset();
            log_.emplace(path_);
            dataVersion_.reset();
        }
    }
    return *log_;
}

std::optional<std::pair<dev_t, ino_t>> JournalFollower::logFile() const {
    struct stat info {};
    if (::stat((path_ + "-wal").c_str(), &info) != 0)
        return std::nullopt;
    return std::pair{info.st_dev, info.st_ino};
}

void JournalFollower::close() {
    log_.reset();
    identity_.reset();
    dataVersion_.reset();
}

bool JournalFollower::due(Clock::time_point now) {
    if (watch_.changed())
        woken_ = true;
    return woken_ || now >= nextDue_;
}

FollowedOrders JournalFollower::read(const FollowPosition& position, std::size_t limit,
                                     Clock::time_point now) {
    const bool woken = std::exchange(woken_, false);
    nextDue_ = now + options_.slowPoll;
    FollowedOrders out;
    int64_t version = 0;
    try {
        OrderLog& log = open();
        version = log.dataVersion();
        // A position without an identity is of this journal unless its ids
        // went back: a journal of an older layout made anew, or one whose
        // history was all removed.
        bool same = !position.journal || position.journal == identity_;
        if (same)
            out.orders = log.after(position.lastId, limit);
        if (same && !position.journal && out.orders.empty() && position.lastId > log.lastId())
            same = false;
        if (!same)
            out.orders = log.after(0, limit);
        out.newJournal = !same;
        out.position.journal = identity_;
        out.position.lastId = !out.orders.empty() ? out.orders.back().id
                              : same              ? position.lastId
                                                  : 0;
    } catch (const ReadError&) {
        close();
        confirm_ = std::chrono::milliseconds(0);
        throw;
    }
    // Looks again soon after a wake, and again while commits keep coming
    // into view: the commit that woke it may not be visible yet.
    const bool committed = dataVersion_ && *dataVersion_ != version;
    dataVersion_ = version;
    if (woken || (committed && confirm_.count() > 0))
        confirm_ = options_.confirmFirst;
    else if (confirm_.count() > 0)
        confirm_ *= 2;
    if (confirm_ > options_.confirmLast)
        confirm_ = std::chrono::milliseconds(0);
    if (confirm_.count() > 0)
        nextDue_ = now + confirm_;
    return out;
}

FollowPosition JournalFollower::end() {
    try {
        OrderLog& log = open();
        return {identity_, log.lastId()};
    } catch (const ReadError&) {
        close();
        throw;
    }
}

FollowPosition JournalFollower::from(int64_t receivedMs) {
    try {
        OrderLog& log = open();
        return {identity_, log.lastIdBefore(receivedMs)};
    } catch (const ReadError&) {
        close();
        throw;
    }
}

} // namespace mesnet::journal
