// terminal-sim: acts as order terminals against the radio link's base station.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/common/command_line.h"
#include "tools/terminal_sim/commands.h"
#include "tools/terminal_sim/options.h"
#include "tools/terminal_sim/usage.h"

namespace {

using namespace terminal_sim;

// The value of MESNET_BASE, read by the library's rules when set.
std::optional<std::string_view> baseVariable() {
    // Null means the variable is not set and becomes nullopt, while a variable set to nothing
    // stays a present, empty view. The view points into the environment, so the variable must not
    // change while it is in use.
    const char* value = std::getenv(mesnet::net::kBaseVariable);
    return value ? std::optional<std::string_view>(value) : std::nullopt;
}

// A signal handler may do very little, so this only sets an atomic flag, which the running command
// polls.
extern "C" void onSignal(int) {
    requestStop();
}

// Merges the lambdas given to std::visit into one callable, so a Command alternative that none of
// them accepts stops the build.
template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

// Returns the status so that all the visitor's lambdas yield int, as std::visit needs one common
// type.
int print(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return exitCode(Exit::Ok);
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const ParsedCommand parsed = parseCommandLine(args, baseVariable());
    if (!parsed.command) {
        std::fputs(command_line::usageErrorText(kProgram, parsed.error).c_str(), stderr);
        return exitCode(Exit::Usage);
    }
    // Installed before the command starts, so an interrupt asks it to stop rather than killing the
    // process.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    try {
        return std::visit(Overloaded{
                              [](const HelpCommand&) { return print(usageText()); },
                              [](const VersionCommand& c) { return print(c.text + "\n"); },
                              [](const OrderCommand& c) { return runOrder(c); },
                              [](const ListenCommand& c) { return runListen(c); },
                              [](const ReplayCommand& c) { return runReplay(c); },
                          },
                          *parsed.command);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "terminal-sim: %s\n", e.what());
        return exitCode(Exit::Failure);
    }
}
