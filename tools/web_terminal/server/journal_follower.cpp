#include "tools/web_terminal/server/journal_follower.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <span>

namespace web_terminal {
namespace {

// Orders read at once: a journal followed from its start reads in parts.
constexpr std::size_t kReadLimit = 256;

} // namespace

JournalFollower::JournalFollower(mesnet::journal::JournalFollower& journal, int64_t horizonMs,
                                 stations::StationTable stations,
                                 stations::StationsHistory* history)
    : journal_(journal)
    , horizonMs_(horizonMs)
    , stations_(std::move(stations))
    , history_(history) {}

const stations::StationTable&
JournalFollower::stationsOf(const mesnet::journal::FollowPosition& position, int64_t id) {
    if (!history_ || stations_.empty())
        return stations_;
    try {
        const std::span<const uint8_t> key = position.journal
                                                 ? std::span<const uint8_t>(*position.journal)
                                                 : std::span<const uint8_t>();
        if (auto table = history_->tableFor(key, id)) {
            recorded_ = std::move(table);
            historyTroubleTold_ = false;
            return *recorded_;
        }
    } catch (const stations::HistoryError& error) {
        // The board shows the order by the file read at start rather than
        // not at all; the printers wait for the history instead.
        if (!historyTroubleTold_)
            std::cerr << "web-terminal: " << error.what() << '\n';
        historyTroubleTold_ = true;
    }
    return stations_;
}

JournalFollower::Step JournalFollower::poll(int64_t nowMs, Clock::time_point now) {
    Step step;
    const int64_t fromMs = nowMs - horizonMs_;
    try {
        if (!position_)
            position_ = journal_.from(fromMs);
        for (;;) {
            mesnet::journal::FollowedOrders read = journal_.read(*position_, kReadLimit, now);
            if (read.newJournal) {
                step.fresh = step.cardsChanged = true;
                step.added.clear();
                cards_.clear();
            }
            position_ = read.position;
            step.journal = read.position.journal;
            for (const mesnet::journal::JournalOrder& order : read.orders) {
                // A journal followed from its start may hold older orders.
                if (order.receivedMs < fromMs)
                    continue;
                step.added.push_back(cardOf(order, stationsOf(read.position, order.id)));
                cards_.push_back(step.added.back());
                step.cardsChanged = true;
            }
            if (read.orders.size() < kReadLimit)
                break;
        }
    } catch (const std::exception& error) {
        fail(error.what(), step);
        return step;
    }
    if (!problem_.empty()) {
        problem_.clear();
        step.problemChanged = true;
    }
    const auto old = std::find_if(cards_.begin(), cards_.end(),
                                  [&](const BoardCard& card) { return card.receivedMs >= fromMs; });
    if (old != cards_.begin()) {
        cards_.erase(cards_.begin(), old);
        step.cardsChanged = true;
    }
    return step;
}

void JournalFollower::fail(const std::string& why, Step& step) {
    if (why != problem_) {
        problem_ = why.empty() ? "the order journal cannot be read" : why;
        step.problemChanged = true;
    }
}

const BoardCard* findCard(const std::vector<BoardCard>& cards, int64_t id) {
    const auto it =
        std::lower_bound(cards.begin(), cards.end(), id,
                         [](const BoardCard& card, int64_t id) { return card.id < id; });
    return it != cards.end() && it->id == id ? &*it : nullptr;
}

} // namespace web_terminal
