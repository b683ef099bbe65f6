// Whether the base took every order of the plan exactly once.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/web_terminal/in_process_base.h"

namespace web_bench {

// Empty when each terminal 1..terminals had its orders 1..ordersEach taken
// once and nothing else was taken; else what went wrong first.
inline std::string checkTakenOnce(const std::vector<TakenOrder>& taken, int terminals,
                                  int ordersEach) {
    std::map<std::pair<int, int>, int> times;
    for (const TakenOrder& order : taken)
        ++times[{order.terminal, order.firstPlu}];
    for (int terminal = 1; terminal <= terminals; ++terminal)
        for (int n = 1; n <= ordersEach; ++n)
            if (const int count = times[{terminal, n}]; count != 1)
                return "the base took order " + std::to_string(n) + " of terminal " +
                       std::to_string(terminal) + " " + std::to_string(count) + " times";
    if (times.size() != static_cast<std::size_t>(terminals) * ordersEach)
        return "the base took orders that were never sent";
    return {};
}

} // namespace web_bench
