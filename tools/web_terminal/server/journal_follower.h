// Follows the base's order journal for the board: the orders accepted within
// the horizon (the last hours), then each new one as the base accepts it,
// through the journal's own follower (link/journal/journal_follower.h).
// Read-only; the journal is never written and what the console sees never
// changes.
//
// The caller drives it: poll() when the journal's follower says a read is
// due (journal_feed.h does, on a thread of its own). A journal that cannot
// be read (missing, locked away, broken) is reported once and opened again
// at the next poll, until it can be read; nothing accepted meanwhile is
// lost, as following resumes after the last order seen of that journal. A
// journal made anew at the path replaces the cards: its orders are numbered
// afresh.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/journal/journal_follower.h"
#include "tools/stations/station_table.h"
#include "tools/stations/stations_history.h"
#include "tools/web_terminal/server/board_card.h"

namespace web_terminal {

class JournalFollower {
public:
    using Clock = mesnet::journal::JournalFollower::Clock;

    // Each card's items carry their station: from the table `history`
    // holds for the order when there is one (so the board parts an order as
    // the printers do, whatever the stations file said later), else from
    // `stations`.
    JournalFollower(mesnet::journal::JournalFollower& journal, int64_t horizonMs,
                    stations::StationTable stations = {},
                    stations::StationsHistory* history = nullptr);

    struct Step {
        std::vector<BoardCard> added; // new orders, oldest first
        bool fresh = false;           // a journal made anew: the cards before are gone
        bool problemChanged = false;  // problem() is new (or gone)
        bool cardsChanged = false;    // cards() differs from before the poll
        // The identity of the journal the cards are of; none when not known.
        std::optional<mesnet::journal::JournalId> journal;
    };
    // Reads what is new; `nowMs` is the calendar's time (ms since 1970 UTC)
    // for the horizon, `now` the steady time the journal's follower keeps.
    Step poll(int64_t nowMs, Clock::time_point now);

    // Why the journal cannot be read now; empty while it can.
    const std::string& problem() const { return problem_; }
    // Every order within the horizon, oldest first.
    const std::vector<BoardCard>& cards() const { return cards_; }

private:
    void fail(const std::string& why, Step& step);

    mesnet::journal::JournalFollower& journal_;
    int64_t horizonMs_;
    // The stations of order `id` of the journal at `position`.
    const stations::StationTable& stationsOf(const mesnet::journal::FollowPosition& position,
                                             int64_t id);

    stations::StationTable stations_;
    stations::StationsHistory* history_;
    std::shared_ptr<const stations::StationTable> recorded_; // the last table from the history
    bool historyTroubleTold_ = false;
    std::optional<mesnet::journal::FollowPosition> position_; // none until the first read
    std::string problem_;
    std::vector<BoardCard> cards_;
};

// The card of order `id` among `cards` (ascending by id); null when none.
const BoardCard* findCard(const std::vector<BoardCard>& cards, int64_t id);

} // namespace web_terminal
