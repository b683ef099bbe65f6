// order-journal: shows the orders in the radio link's order journal.
#include <cstdlib>
#include <iostream>
#include <string_view>
#include <vector>

#include "link/journal/journal.h"
#include "tools/order_journal/program.h"

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    return order_journal::runProgram(
        args, [](const char* name) { return std::getenv(name); },
        mesnet::journal::toStoredTime(mesnet::journal::Clock::now()), std::cout, std::cerr);
}
