// Whether the orders the terminals sent came through as they must: every
// acknowledged order in the journal once and taken; nothing taken twice or
// out of a terminal's order; nothing taken that no terminal sent. Kept apart
// from the processes so that what counts as a fault reads in one place.
#ifndef TESTS_LINK_CRASH_DELIVERY_CHECK_H
#define TESTS_LINK_CRASH_DELIVERY_CHECK_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "link/journal/order_log.h"
#include "tests/link/standin/crash/order_stream.h"

namespace crash_test {

// One "taken T N" line of the driver.
struct Taken {
    int32_t terminal = 0;
    int32_t number = 0;
};
std::optional<Taken> parseTaken(const std::string& line);
// The taken lines among a driver's output, in order.
std::vector<Taken> takenLines(const std::vector<std::string>& lines);

struct Delivery {
    std::vector<std::string> faults; // the first few, each a sentence
    std::size_t faultCount = 0;
    // Taken in the journal but never printed: the driver died between the
    // commit that marked the order taken and the line that says so.
    std::size_t takenNotPrinted = 0;
};

// `printed`: the taken lines of all driver runs, one run after another;
// `journal`: the journal's orders once the last run has taken everything;
// the test's terminals put their running number in part 7.
Delivery checkDelivery(const std::vector<SentOrder>& sent, const std::vector<Taken>& printed,
                       const std::vector<mesnet::journal::JournalOrder>& journal);

} // namespace crash_test

#endif
