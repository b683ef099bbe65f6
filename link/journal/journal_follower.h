// Follows the journal from another process: the orders the base accepts, in
// the order accepted, each once, resuming after the last one handled *of
// that journal*. The one way the programs that act on new orders (the ticket
// printer, the order board) read them.
//
// - A journal is known by its identity (order_log.h): a journal made anew
//   at the path, whose ids start again from 1, is followed from its first
//   order; the same journal gone and back is followed on after the last
//   order handled. A journal without an identity yet (layout 2, not yet
//   opened by this release's base) is followed by id alone, and takes the
//   identity it gets when the base upgrades it.
// - Each read looks at the path first: a journal moved away, removed or
//   replaced (another file at the path, or another write-ahead log beside
//   it) is closed and the one there opened.
//   A read that fails closes the journal; the next read opens it again.
// - It wakes on a commit instead of polling: a watch on the journal's folder
//   (change_watch.h) says when to read. A commit writes the log before it
//   is visible to readers, so a wake whose read sees no commit yet
//   (SQLite's data_version unchanged) looks again after 1 ms, doubling up to
//   64 ms. Without a wake it reads only at the slow poll, in case a change
//   was missed.
//
// Driven by its caller: nothing here reads a clock or waits but wait(); the
// caller gives the time to due() and read(), and waits on changeFd() or
// with wait() until nextDue(). Used by one thread at a time.
#ifndef MESNET_JOURNAL_JOURNAL_FOLLOWER_H
#define MESNET_JOURNAL_JOURNAL_FOLLOWER_H

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "link/journal/change_watch.h"
#include "link/journal/order_log.h"

namespace mesnet::journal {

// Where a follower stands: the journal it follows and the last order of it
// handled.
struct FollowPosition {
    std::optional<JournalId> journal; // none: not known (no journal, or none yet)
    int64_t lastId = 0;
    bool operator==(const FollowPosition&) const = default;
};

struct FollowedOrders {
    // The orders are of another journal than the position's: its first ones,
    // numbered afresh; what the caller holds of the journal before is of a
    // journal no longer at the path.
    bool newJournal = false;
    FollowPosition position; // after these orders
    std::vector<JournalOrder> orders;
};

struct FollowOptions {
    std::chrono::milliseconds slowPoll{1000};  // a read at least this often without a wake
    std::chrono::milliseconds confirmFirst{1}; // after a wake that saw no commit, looks again
    std::chrono::milliseconds confirmLast{64}; // doubling up to this
};

class JournalFollower {
public:
    using Clock = std::chrono::steady_clock;

    explicit JournalFollower(std::string path, const FollowOptions& options = {});
    ~JournalFollower();
    JournalFollower(const JournalFollower&) = delete;
    JournalFollower& operator=(const JournalFollower&) = delete;

    const std::string& path() const { return path_; }

    // Readable (POLLIN) when the journal may have changed; -1 when the
    // system has no watch to give (reads then come at the slow poll).
    int changeFd() const { return watch_.fd(); }

    // Whether a read is due at `now`: the journal changed (this takes what
    // the watch saw), a look again after a wake is due, or the slow poll.
    bool due(Clock::time_point now);

    // When a read is due at the latest if no change is seen before.
    Clock::time_point nextDue() const { return nextDue_; }

    // Waits until the watch sees a change or `timeout` passes (for a thread
    // of its own, between due() and nextDue()).
    void wait(std::chrono::milliseconds timeout) const { watch_.wait(timeout); }

    // The orders after `position`, oldest first, at most `limit`: of the
    // position's journal when that is the journal at the path, else the
    // first ones of the journal there. Throws MissingJournal when there is
    // no journal at the path, ReadError when it cannot be read.
    FollowedOrders read(const FollowPosition& position, std::size_t limit, Clock::time_point now);

    // Where a follower that starts now stands: after the newest order.
    // Throws as read() does.
    FollowPosition end();

    // Where a follower that starts with the orders received at or after
    // `receivedMs` (ms since 1970 UTC) stands. Throws as read() does.
    FollowPosition from(int64_t receivedMs);

private:
    OrderLog& open();
    void close();
    // The write-ahead log file at the path now; none when there is none.
    std::optional<std::pair<dev_t, ino_t>> logFile() const;

    std::string path_;
    FollowOptions options_;
    ChangeWatch watch_;
    std::optional<OrderLog> log_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::optional<std::pair<dev_t, ino_t>> logInode_; // the log beside it when opened
    std::optional<JournalId> identity_;
    std::optional<int64_t> dataVersion_;   // at the last read, of this connection
    bool woken_ = false;                   // a change was seen since the last read
    std::chrono::milliseconds confirm_{0}; // looking again after a wake; 0: not
    Clock::time_point nextDue_{};
};

} // namespace mesnet::journal

#endif
