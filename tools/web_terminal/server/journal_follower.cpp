#include "tools/web_terminal/server/journal_follower.h"

#include <algorithm>
#include <exception>

namespace web_terminal {
namespace {

using mesnet::journal::JournalOrder;
using mesnet::journal::OrderFilter;
using mesnet::journal::OrderLog;

class JournalSource : public OrderSource {
public:
    explicit JournalSource(const std::string& path)
        : log_(path) {}
    std::vector<JournalOrder> since(int64_t fromMs) override {
        OrderFilter filter;
        filter.receivedFromMs = fromMs;
        return log_.orders(filter);
    }
    std::vector<JournalOrder> after(int64_t id) override { return log_.after(id); }

private:
    OrderLog log_;
};

} // namespace

std::unique_ptr<OrderSource> openJournalSource(const std::string& path) {
    return std::make_unique<JournalSource>(path);
}

JournalFollower::JournalFollower(Opener open, int64_t horizonMs, stations::StationTable stations)
    : open_(std::move(open))
    , horizonMs_(horizonMs)
    , stations_(std::move(stations)) {}

JournalFollower::Step JournalFollower::poll(int64_t nowMs) {
    Step step;
    try {
        if (!source_)
            source_ = open_();
        const std::vector<JournalOrder> orders =
            lastId_ ? source_->after(*lastId_) : source_->since(nowMs - horizonMs_);
        if (!lastId_)
            lastId_ = 0;
        for (const JournalOrder& order : orders) {
            lastId_ = order.id;
            step.added.push_back(cardOf(order, stations_));
            cards_.push_back(step.added.back());
        }
    } catch (const std::exception& error) {
        fail(error.what(), step);
        return step;
    }
    if (!problem_.empty()) {
        problem_.clear();
        step.problemChanged = true;
    }
    const auto old = std::find_if(cards_.begin(), cards_.end(), [&](const BoardCard& card) {
        return card.receivedMs >= nowMs - horizonMs_;
    });
    cards_.erase(cards_.begin(), old);
    return step;
}

void JournalFollower::fail(const std::string& why, Step& step) {
    source_.reset();
    if (why != problem_) {
        problem_ = why.empty() ? "the order journal cannot be read" : why;
        step.problemChanged = true;
    }
}

const BoardCard* JournalFollower::card(int64_t id) const {
    const auto it =
        std::lower_bound(cards_.begin(), cards_.end(), id,
                         [](const BoardCard& card, int64_t id) { return card.id < id; });
    return it != cards_.end() && it->id == id ? &*it : nullptr;
}

} // namespace web_terminal
