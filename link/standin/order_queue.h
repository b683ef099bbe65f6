// The bounded queue of received orders between the network thread, which
// pushes, and radio_recv3, which takes. Thread-safe.
#ifndef MESNET_STANDIN_ORDER_QUEUE_H
#define MESNET_STANDIN_ORDER_QUEUE_H

#include <cstddef>
#include <deque>
#include <mutex>

#include "protocol.h"

namespace mesnet::base {

class OrderQueue {
public:
    explicit OrderQueue(std::size_t capacity)
        : capacity_(capacity) {}

    // False when full: the order is then not acknowledged, and the terminal
    // sends it again later.
    bool push(protocol::OrderBody order);

    // Takes the oldest order; false when there is none.
    bool pop(protocol::OrderBody& out);

    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::deque<protocol::OrderBody> orders_;
    std::size_t capacity_;
};

} // namespace mesnet::base

#endif
