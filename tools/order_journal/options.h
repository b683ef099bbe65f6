// The command line of order-journal: what it is asked to do, read from the
// arguments without touching the journal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tools/common/local_time.h"

namespace order_journal {

inline constexpr std::string_view kProgram = "order-journal";

// The program's exit status. Scripts and tests rely on these numbers.
enum class Exit : int {
    Ok = 0,      // done, also when no order matched
    Usage = 2,   // bad command line; the journal was not opened
    Failure = 3, // the journal or the output could not be used
};

inline constexpr int exitCode(Exit e) {
    return static_cast<int>(e);
}

// Which orders "list" and "csv" read; all that is set must match.
struct Filter {
    std::optional<tools::Date> day; // the local day they were received
    bool today = false;             // received on the local day of the run
    std::vector<int32_t> terminals;
    std::optional<int32_t> table;
    bool operator==(const Filter&) const = default;
};

struct HelpCommand {
    bool operator==(const HelpCommand&) const = default;
};

struct VersionCommand {
    std::string text; // the line to print
    bool operator==(const VersionCommand&) const = default;
};

struct ListCommand {
    Filter filter;
    bool operator==(const ListCommand&) const = default;
};

struct CsvCommand {
    Filter filter;
    std::optional<std::string> output; // none: standard output
    bool operator==(const CsvCommand&) const = default;
};

struct WaitingCommand {
    bool operator==(const WaitingCommand&) const = default;
};

using Command = std::variant<HelpCommand, VersionCommand, ListCommand, CsvCommand, WaitingCommand>;

// A command, or why the arguments do not make one.
struct ParsedCommand {
    std::optional<Command> command;
    std::optional<std::string> journal; // --journal, before or after the command
    std::string error;                  // set when there is no command
};

ParsedCommand parseCommandLine(const std::vector<std::string_view>& args);

} // namespace order_journal
