/*
 * Turns the argument list into a ParsedCommand using CLI11. One Arguments object collects the
 * values: its add methods register options on the app and on the subcommands, and the option
 * callbacks write into its fields while the arguments are parsed. parseCommandLine registers
 * everything first, then has chooseCommand settle which command was given, and lets finish build
 * the result from the filled fields. A bad value is reported by throwing CLI::ValidationError from
 * inside a callback.
 */
#include "tools/order_journal/options.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <limits>

#include "tools/common/command_line.h"

namespace order_journal {
namespace {

using command_line::addOnceOption;
using command_line::addOption;

constexpr std::string_view kCommands = "(list, csv or waiting)";

// Accepts the text only when from_chars consumes all of it: "12a" stops before the end,
// "99999999999" does not fit in 32 bits, and "0" with low 1 falls below the bound, so all three
// are refused.
int32_t integerValue(const std::string& text, int32_t low) {
    int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < low)
        throw CLI::ValidationError("must be a whole number from " + std::to_string(low) + " to " +
                                   std::to_string(std::numeric_limits<int32_t>::max()));
    return value;
}

// The options, filled by the parse. Only the chosen command's are read, so
// "list" and "csv" share one filter.
struct Arguments {
    std::optional<std::string> journal;
    Filter filter;
    std::optional<std::string> output;

    // --journal is taken before the command and after it, once in all.
    void addJournal(CLI::App& app) {
        addOption(app, "--journal", "FILE", [this](const std::string& v) {
            // The app and each subcommand hold their own --journal option, so the repeat in
            // "--journal a list --journal b" shows only in this shared field.
            if (journal)
                throw CLI::ValidationError("given more than once");
            // An empty name would otherwise reach runProgram as an empty path and be reported as
            // no journal given.
            if (v.empty())
                throw CLI::ValidationError("must name a file");
            journal = v;
        });
    }

    void addFilter(CLI::App& app) {
        addOnceOption(app, "--day", "DATE", [this](const std::string& v) {
            filter.day = tools::parseDate(v);
            if (!filter.day)
                throw CLI::ValidationError("'" + v + "' is not a date YYYY-MM-DD");
        });
        app.add_flag("--today", filter.today);
        // Repeatable, unlike --day and --table: each use appends one more terminal to the filter.
        addOption(app, "--terminal", "N",
                  [this](const std::string& v) { filter.terminals.push_back(integerValue(v, 1)); });
        addOnceOption(app, "--table", "N", [this](const std::string& v) {
            // The bound is the type's own minimum, so only the format and the 32-bit range limit a
            // table number.
            filter.table = integerValue(v, std::numeric_limits<int32_t>::min());
        });
    }

    void addOutput(CLI::App& app) {
        addOnceOption(app, "--output", "FILE", [this](const std::string& v) {
            if (v.empty())
                throw CLI::ValidationError("must name a file");
            output = v;
        });
    }

    // The chosen command, or why there is none.
    ParsedCommand finish(const std::string& name) const {
        // The two may come in either order, so the conflict can be judged only after the whole
        // parse.
        if (filter.day && filter.today)
            return {std::nullopt, journal, "--day and --today cannot be given together"};
        if (name == "list")
            return {ListCommand{filter}, journal, {}};
        if (name == "csv")
            return {CsvCommand{filter, output}, journal, {}};
        // Reached for "waiting", the one other subcommand registered below. A new subcommand needs
        // its own branch above, or it would run as "waiting".
        return {WaitingCommand{}, journal, {}};
    }
};

} // namespace

ParsedCommand parseCommandLine(const std::vector<std::string_view>& args) {
    CLI::App app{"", std::string(kProgram)};
    app.allow_extras();
    // No command at all must pass the parse, since help and version are asked for without one.
    app.require_subcommand(0, 1);
    command_line::addVersionFlag(app, kProgram);
    // The callbacks keep a pointer to this object, so it must stay in place, neither moved nor
    // copied, until the parse is over.
    Arguments arguments;
    arguments.addJournal(app);
    CLI::App& list = *app.add_subcommand("list")->allow_extras();
    arguments.addJournal(list);
    arguments.addFilter(list);
    CLI::App& csv = *app.add_subcommand("csv")->allow_extras();
    arguments.addJournal(csv);
    arguments.addFilter(csv);
    arguments.addOutput(csv);
    arguments.addJournal(*app.add_subcommand("waiting")->allow_extras());

    const command_line::Choice choice = command_line::chooseCommand(app, args, kProgram, kCommands);
    // Help, version and errors leave here, so choice.command can be dereferenced below.
    if (auto answer =
            command_line::parsedWithoutCommand<ParsedCommand, HelpCommand, VersionCommand>(choice))
        return *answer;
    return arguments.finish(choice.command->get_name());
}

} // namespace order_journal
