// The command line of order-printer: what it is asked to do, read from the
// arguments without touching the journal or the printer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tools/order_printer/printer.h"
#include "tools/order_printer/ticket.h"

namespace order_printer {

inline constexpr std::string_view kProgram = "order-printer";

// The program's exit status. Scripts and tests rely on these numbers.
enum class Exit : int {
    Ok = 0,
    Usage = 2,          // bad command line
    Failure = 3,        // the journal, the state file or the stations file cannot be used
    PrinterTrouble = 4, // the printer did not take the ticket (reprint, test, status)
};

inline constexpr int exitCode(Exit e) {
    return static_cast<int>(e);
}

struct Settings {
    std::optional<PrinterAddress> printer;
    TicketLayout layout;
    std::optional<std::string> journal; // none: the link's own
    std::optional<std::string> state;   // none: the default state file
    bool realTimeStatus = true;
    std::optional<std::string> station;      // none: every order whole
    std::optional<std::string> stationsFile; // none: the bar's own
};

struct HelpCommand {};
struct VersionCommand {
    std::string text;
};
struct RunCommand {};
struct ReprintCommand {
    std::optional<int64_t> order;
    std::optional<int64_t> sinceMs; // every order accepted at or after this
};
struct TestCommand {};
struct StatusCommand {};

using Command = std::variant<HelpCommand, VersionCommand, RunCommand, ReprintCommand, TestCommand,
                             StatusCommand>;

struct ParsedCommand {
    std::optional<Command> command;
    Settings settings;
    std::string error; // set when there is no command
};

// Names the printer when --printer is not given and it is set and not empty.
inline constexpr const char* kPrinterVariable = "MESNET_PRINTER";

// `nowMs` is the time of the run: "--since HH:MM" means today.
// `printerVariable` is MESNET_PRINTER's value, null when it is not set.
ParsedCommand parseCommandLine(const std::vector<std::string_view>& args, int64_t nowMs,
                               const char* printerVariable = nullptr);

std::string_view usageText();

} // namespace order_printer
