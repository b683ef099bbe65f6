// Where an order's acknowledgement stands among what the base sent, as a
// relay between terminal and base saw it: a test that makes room in a full
// journal at a known point of that log can tell that an order sent while
// the journal was full was acknowledged only after, without waiting any
// fixed time for an acknowledgement that should not come.
#ifndef TESTS_LINK_CRASH_ORDER_ACK_LOG_H
#define TESTS_LINK_CRASH_ORDER_ACK_LOG_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace crash_test {

struct AckPlaces {
    std::size_t before = 0; // acknowledgements of the order before the split
    std::size_t after = 0;  // ... from the split on
};

// The OrderAcks of `terminal`'s order `sequence` (authenticated with its test
// key) among the datagrams from the base, before and from index `split` on.
AckPlaces orderAcks(const std::vector<std::vector<uint8_t>>& fromBase, int32_t terminal,
                    uint32_t sequence, std::size_t split);

} // namespace crash_test

#endif
