/*
 * Follows the journal on a thread of its own and hands each change of the cards or of the
 * journal's problem to the `deliver` callback. The thread sleeps in poll() until the journal
 * signals a change, its next read is due or the destructor writes to the eventfd. The callback
 * runs on this thread, so whatever it touches must allow for that.
 */
#include "tools/web_terminal/server/journal_feed.h"

#include "tools/stations/journal_newest.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <system_error>

namespace web_terminal {
namespace {

using Steady = JournalFollower::Clock;

// Wall-clock time, for the follower's dates; the waits in run() use the steady clock, so setting
// the system's clock does not stretch or cut them.
int64_t calendarMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

// The stations history the board shares with the printers; none (having
// said why) when it cannot be opened: the board then parts orders by the
// file as read at start.
std::unique_ptr<stations::StationsHistory> openHistory(mesnet::journal::JournalFollower& journal,
                                                       const stations::StationTable& stations,
                                                       const std::string& stationsFile) {
    if (stations.empty() || stationsFile.empty())
        return nullptr;
    try {
        return std::make_unique<stations::StationsHistory>(
            stations::historyPathBeside(journal.path()), stationsFile,
            stations::newestOrderIn(journal));
    } catch (const stations::HistoryError& error) {
        std::cerr << "web-terminal: " << error.what() << '\n';
        return nullptr;
    }
}

JournalFeed::JournalFeed(const std::string& journalPath, int64_t horizonMs,
                         const stations::StationTable& stations, const std::string& stationsFile,
                         Deliver deliver)
    : journal_(journalPath)
    , history_(openHistory(journal_, stations, stationsFile))
    , follower_(journal_, horizonMs, stations, history_.get())
    , deliver_(std::move(deliver))
    , stopFd_(::eventfd(0, EFD_CLOEXEC)) {
    if (stopFd_ < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
    // Started last, when the descriptor is known to be good and the members run() uses are ready.
    thread_ = std::thread([this] { run(); });
}

JournalFeed::~JournalFeed() {
    const uint64_t one = 1;
    // Makes the eventfd readable, and it stays so: a stop that comes while a step is being
    // delivered is seen at the next poll(). join() waits for that delivery, and the descriptor is
    // closed only after the thread has ended.
    static_cast<void>(::write(stopFd_, &one, sizeof one));
    thread_.join();
    ::close(stopFd_);
}

void JournalFeed::run() {
    for (;;) {
        const Steady::time_point now = Steady::now();
        // Waking up does not by itself mean reading; due() decides, and a round that is too early
        // goes back to waiting.
        if (journal_.due(now)) {
            JournalFollower::Step step = follower_.poll(calendarMs(), now);
            if (step.cardsChanged || step.problemChanged)
                deliver_(std::move(step), follower_.cards(), follower_.problem());
        }
        // Until a commit, the next read due, or the stop.
        const auto wait =
            std::chrono::ceil<std::chrono::milliseconds>(journal_.nextDue() - Steady::now());
        // The stop comes first because a count of 1 leaves out the second entry, when there is no
        // change descriptor; reads then happen by nextDue() alone. An overdue read gives a
        // negative wait, raised to 0 since poll() takes a negative timeout as endless.
        pollfd fds[2] = {{stopFd_, POLLIN, 0}, {journal_.changeFd(), POLLIN, 0}};
        const int count = journal_.changeFd() >= 0 ? 2 : 1;
        ::poll(fds, count, static_cast<int>(std::max<int64_t>(wait.count(), 0)));
        if (fds[0].revents & POLLIN)
            return;
    }
}

} // namespace web_terminal
