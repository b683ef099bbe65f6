// Follows the base's order journal for the board: the orders accepted within
// the horizon (the last hours), then each new one as the base accepts it.
// Read-only, through the journal's read API; the journal is never written
// and what the console sees never changes.
//
// The caller drives it: poll(now) every 100-200 ms. A journal that cannot be
// read (missing, locked away, broken) is reported once and opened again at
// the next poll, until it can be read; nothing accepted meanwhile is lost,
// as following resumes after the last order seen.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/journal/order_log.h"
#include "tools/web_terminal/server/board_card.h"

namespace web_terminal {

// What the follower reads: the journal's read API, or a stand-in in tests.
class OrderSource {
public:
    virtual ~OrderSource() = default;
    // Orders received at or after `fromMs`, oldest first.
    virtual std::vector<mesnet::journal::JournalOrder> since(int64_t fromMs) = 0;
    // Orders with an id greater than `id`, oldest first.
    virtual std::vector<mesnet::journal::JournalOrder> after(int64_t id) = 0;
};

// The journal at `path` through OrderLog; throws mesnet::journal::ReadError.
std::unique_ptr<OrderSource> openJournalSource(const std::string& path);

class JournalFollower {
public:
    // `open` gives a source or throws std::exception saying why it cannot.
    using Opener = std::function<std::unique_ptr<OrderSource>()>;
    // Each card's items carry their station from `stations`.
    JournalFollower(Opener open, int64_t horizonMs, stations::StationTable stations = {});

    struct Step {
        std::vector<BoardCard> added; // new orders, oldest first
        bool problemChanged = false;  // problem() is new (or gone)
    };
    Step poll(int64_t nowMs);

    // Why the journal cannot be read now; empty while it can.
    const std::string& problem() const { return problem_; }
    // Every order within the horizon, oldest first.
    const std::vector<BoardCard>& cards() const { return cards_; }
    const BoardCard* card(int64_t id) const;

private:
    void fail(const std::string& why, Step& step);

    Opener open_;
    int64_t horizonMs_;
    stations::StationTable stations_;
    std::unique_ptr<OrderSource> source_;
    std::optional<int64_t> lastId_; // none until the first read
    std::string problem_;
    std::vector<BoardCard> cards_;
};

} // namespace web_terminal
