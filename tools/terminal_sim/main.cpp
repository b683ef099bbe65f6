// terminal-sim: acts as order terminals against the radio link's base station.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base_address.h"
#include "commands.h"
#include "options.h"

namespace {

using namespace terminal_sim;

// Where the radio link library would listen in this environment.
BaseAddress libraryBase() {
    const char* value = std::getenv(mesnet::base::kBaseVariable);
    std::string ignored;
    return mesnet::base::parseBaseAddress(value ? value : "", ignored).value_or(BaseAddress{});
}

extern "C" void onSignal(int) {
    requestStop();
}

template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const ParsedCommand parsed = parseCommandLine(args, libraryBase());
    if (!parsed.command) {
        std::fprintf(stderr, "terminal-sim: %s\nTry 'terminal-sim --help'.\n",
                     parsed.error.c_str());
        return exitCode(Exit::Usage);
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    try {
        return std::visit(Overloaded{
                              [](const HelpCommand&) {
                                  std::fwrite(usageText().data(), 1, usageText().size(), stdout);
                                  return exitCode(Exit::Ok);
                              },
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
