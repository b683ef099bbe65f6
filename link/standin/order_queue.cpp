/*
 * Guards a deque with one mutex and never waits for room or for an order: push() refuses at
 * capacity, pop() leaves `out` untouched when empty, and orders leave oldest first.
 */
#include "order_queue.h"

namespace mesnet::base {

bool OrderQueue::push(protocol::OrderBody order) {
    std::lock_guard lock(mutex_);
    if (orders_.size() >= capacity_)
        return false;
    orders_.push_back(std::move(order));
    return true;
}

bool OrderQueue::pop(protocol::OrderBody& out) {
    std::lock_guard lock(mutex_);
    if (orders_.empty())
        return false;
    out = std::move(orders_.front());
    orders_.pop_front();
    return true;
}

std::size_t OrderQueue::size() const {
    std::lock_guard lock(mutex_);
    return orders_.size();
}

} // namespace mesnet::base
