// order-printer: prints a ticket on the bar's receipt printer for every
// order the radio link accepts.
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "link/journal/journal.h"
#include "tools/common/command_line.h"
#include "tools/order_printer/program.h"

namespace {

std::atomic<bool> stopRequested{false};

void onStop(int) {
    stopRequested = true;
}

} // namespace

int main(int argc, char** argv) {
    using namespace order_printer;
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const ParsedCommand parsed =
        parseCommandLine(args, mesnet::journal::toStoredTime(mesnet::journal::Clock::now()));
    if (!parsed.command) {
        std::cerr << command_line::usageErrorText(kProgram, parsed.error);
        return exitCode(Exit::Usage);
    }
    if (std::holds_alternative<HelpCommand>(*parsed.command)) {
        std::cout << usageText();
        return exitCode(Exit::Ok);
    }
    if (const auto* version = std::get_if<VersionCommand>(&*parsed.command)) {
        std::cout << version->text << "\n";
        return exitCode(Exit::Ok);
    }
    struct sigaction action {};
    action.sa_handler = onStop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // A printer or CUPS server that hangs up is an error to report, not an
    // end of the program.
    std::signal(SIGPIPE, SIG_IGN);
    return runCommand(
        *parsed.command, parsed.settings, [](const char* name) { return std::getenv(name); },
        stopRequested, std::cout, std::cerr);
}
