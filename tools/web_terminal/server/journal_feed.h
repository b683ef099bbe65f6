// The board's reading of the journal on a thread of its own, so that no
// phone's socket waits behind a read (or behind a journal locked for
// seconds): it waits for a commit (the journal follower's watch), reads,
// and hands each change to `deliver`, on its own thread. The owner passes
// it on to its own thread (OrderBoard queues it to the Qt thread).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/journal/journal_follower.h"
#include "tools/web_terminal/server/journal_follower.h"

namespace web_terminal {

class JournalFeed {
public:
    // A change: the step, with every card within the horizon after it.
    using Deliver = std::function<void(JournalFollower::Step step, std::vector<BoardCard> cards,
                                       std::string problem)>;

    // `stationsFile`: where the stations file is (empty: the bar has none),
    // read again as it changes, through the stations history beside the
    // journal.
    JournalFeed(const std::string& journalPath, int64_t horizonMs,
                const stations::StationTable& stations, const std::string& stationsFile,
                Deliver deliver);
    // Stops the thread; `deliver` is not called once this returns.
    ~JournalFeed();
    JournalFeed(const JournalFeed&) = delete;
    JournalFeed& operator=(const JournalFeed&) = delete;

private:
    void run();

    mesnet::journal::JournalFollower journal_;
    std::unique_ptr<stations::StationsHistory> history_;
    JournalFollower follower_;
    Deliver deliver_;
    int stopFd_ = -1; // an eventfd: written to stop
    std::thread thread_;
};

} // namespace web_terminal
