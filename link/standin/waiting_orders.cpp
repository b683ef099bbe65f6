/*
 * Queues orders per terminal and hands them out one terminal at a time, in ascending number and
 * then from the lowest again. A take has two steps: next() copies the front order, and remove()
 * drops it and moves the turn. giveBack() undoes such takes, using the turn read from servedLast()
 * before them. The public methods lock the mutex; turn() relies on its caller holding it.
 */
#include "link/standin/waiting_orders.h"

namespace mesnet::base {

WaitingOrders::Room WaitingOrders::room(int32_t terminal, std::size_t pendingForTerminal,
                                        std::size_t pendingTotal) const {
    std::lock_guard lock(mutex_);
    const auto it = queues_.find(terminal);
    const std::size_t mine = (it == queues_.end() ? 0 : it->second.size()) + pendingForTerminal;
    if (mine >= perTerminal_)
        return Room::TerminalFull;
    if (size_ + pendingTotal >= capacity_)
        return Room::AllFull;
    return Room::Free;
}

void WaitingOrders::add(journal::WaitingOrder order) {
    std::lock_guard lock(mutex_);
    queues_[order.terminal].push_back(std::move(order));
    ++size_;
}

std::map<int32_t, std::deque<journal::WaitingOrder>>::const_iterator WaitingOrders::turn() const {
    if (queues_.empty() || !servedLast_)
        return queues_.begin();
    // With queues for 2, 5 and 9, the turn after 5 is 9, and after 9 it is 2. The search works
    // even when the queue of the terminal served last is gone.
    const auto after = queues_.upper_bound(*servedLast_);
    return after == queues_.end() ? queues_.begin() : after;
}

std::optional<journal::WaitingOrder> WaitingOrders::next() const {
    std::lock_guard lock(mutex_);
    const auto it = turn();
    if (it == queues_.end())
        return std::nullopt;
    return it->second.front();
}

void WaitingOrders::remove(const journal::WaitingOrder& taken) {
    std::lock_guard lock(mutex_);
    const auto it = queues_.find(taken.terminal);
    if (it == queues_.end() || it->second.front().id != taken.id)
        return;
    servedLast_ = taken.terminal;
    it->second.pop_front();
    --size_;
    if (it->second.empty())
        queues_.erase(it);
}

void WaitingOrders::giveBack(const std::vector<journal::WaitingOrder>& taken,
                             std::optional<int32_t> turnBefore) {
    std::lock_guard lock(mutex_);
    // Goes backwards because push_front reverses: orders removed as A, B return as B, then A,
    // leaving A in front.
    for (auto order = taken.rbegin(); order != taken.rend(); ++order) {
        queues_[order->terminal].push_front(*order);
        ++size_;
    }
    servedLast_ = turnBefore;
}

std::optional<int32_t> WaitingOrders::servedLast() const {
    std::lock_guard lock(mutex_);
    return servedLast_;
}

std::size_t WaitingOrders::size() const {
    std::lock_guard lock(mutex_);
    return size_;
}

} // namespace mesnet::base
