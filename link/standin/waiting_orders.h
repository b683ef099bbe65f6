// The orders accepted and committed to the journal but not yet taken by the
// console, one queue per terminal. Orders are taken round-robin across the
// terminals, each terminal's in the order it sent them, so a terminal that
// floods the base delays only its own orders. Bounded per terminal and
// overall: the base leaves an order unacknowledged while there is no room.
// Thread-safe, though the base's network thread alone adds and takes.
#ifndef MESNET_STANDIN_WAITING_ORDERS_H
#define MESNET_STANDIN_WAITING_ORDERS_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "link/journal/journal.h"

namespace mesnet::base {

class WaitingOrders {
public:
    WaitingOrders(std::size_t capacity, std::size_t perTerminal)
        : capacity_(capacity)
        , perTerminal_(perTerminal) {}

    enum class Room { Free, TerminalFull, AllFull };
    // Whether one more order of `terminal` fits, beside `pendingForTerminal`
    // of its orders and `pendingTotal` orders in all that are about to be
    // added; when not, which bound is reached (the terminal's is told first).
    Room room(int32_t terminal, std::size_t pendingForTerminal, std::size_t pendingTotal) const;

    // Adds a committed order at the end of its terminal's queue, room or not:
    // an order the journal holds is never dropped (after a restart, more may
    // wait than the bounds allow).
    void add(journal::WaitingOrder order);

    // The order whose turn it is, left in place; nothing when none waits.
    std::optional<journal::WaitingOrder> next() const;
    // Removes an order next() gave, once it is taken, and passes the turn to
    // the terminal after its own. (Another terminal's first order may have
    // come meanwhile and moved the turn; the taken order is still at the
    // front of its own queue, as only the taker removes.)
    void remove(const journal::WaitingOrder& taken);

    // Puts orders removed since `turnBefore` was read back at the front of
    // their queues, as they were, with the turn as it was: their takes did
    // not reach the journal. `taken` in the order they were removed.
    void giveBack(const std::vector<journal::WaitingOrder>& taken,
                  std::optional<int32_t> turnBefore);
    // The terminal served last, for giveBack().
    std::optional<int32_t> servedLast() const;

    std::size_t size() const;

private:
    // The terminal whose turn it is: the first after the one served last.
    std::map<int32_t, std::deque<journal::WaitingOrder>>::const_iterator turn() const;

    mutable std::mutex mutex_;
    std::map<int32_t, std::deque<journal::WaitingOrder>> queues_; // no empty queue kept
    std::optional<int32_t> servedLast_;
    std::size_t size_ = 0;
    std::size_t capacity_;
    std::size_t perTerminal_;
};

} // namespace mesnet::base

#endif
