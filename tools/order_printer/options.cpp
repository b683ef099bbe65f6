/*
 * Turns the arguments into one command with its settings, or into an error text with no command.
 * Option callbacks check each value by itself and store it in Arguments while the command line is
 * parsed. What depends on several options, such as paper with columns or a command with its
 * printer, is checked afterwards, because options may come in any order. The environment's printer
 * is looked at only then, so that --printer wins over it.
 */
#include "tools/order_printer/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>

#include "tools/common/command_line.h"
#include "tools/common/local_time.h"
#include "tools/stations/stations_file.h"

namespace order_printer {
namespace {

using command_line::addOnceOption;

constexpr std::string_view kCommands = "(run, reprint, test or status)";

// Accepts the text only if the whole of it is a number that fits the type. "58mm" stops at the "m"
// and gives none, as do an empty text, a leading space or plus sign, and a value out of range.
template <typename Number> std::optional<Number> number(std::string_view text) {
    Number value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The option callbacks keep a pointer to this object, so it must stay in place until parsing is
// over.
struct Arguments {
    Settings settings;
    std::optional<int> paper;
    std::optional<int> columns;
    ReprintCommand reprint;
    std::optional<std::string> since;

    void addShared(CLI::App& app) {
        addOnceOption(app, "--printer", "URI", [this](const std::string& v) {
            std::string why;
            settings.printer = parsePrinterAddress(v, why);
            if (!settings.printer)
                throw CLI::ValidationError(why);
        });
        addOnceOption(app, "--paper", "MM", [this](const std::string& v) {
            paper = number<int>(v);
            // An empty optional differs from every number, so text that is no number ends in the
            // same error as a wrong width.
            if (paper != 58 && paper != 80)
                throw CLI::ValidationError("must be 58 or 80");
        });
        addOnceOption(app, "--columns", "N", [this](const std::string& v) {
            columns = number<int>(v);
            if (columns != 32 && columns != 42 && columns != 48)
                throw CLI::ValidationError("must be 32, 42 or 48");
        });
        addOnceOption(app, "--journal", "FILE", [this](const std::string& v) {
            if (v.empty())
                throw CLI::ValidationError("must name a file");
            settings.journal = v;
        });
        addOnceOption(app, "--state", "FILE", [this](const std::string& v) {
            if (v.empty())
                throw CLI::ValidationError("must name a file");
            settings.state = v;
        });
        addOnceOption(app, "--station", "NAME", [this](const std::string& v) {
            if (!stations::isStationName(v))
                throw CLI::ValidationError("'" + v + "' is not a station's name");
            settings.station = v;
        });
        addOnceOption(app, "--stations", "FILE", [this](const std::string& v) {
            if (v.empty())
                throw CLI::ValidationError("must name a file");
            settings.stationsFile = v;
        });
        app.add_flag_callback("--no-status", [this] { settings.realTimeStatus = false; });
    }

    // Call once parsing is done, since it needs both options. Paper 58 with 48 columns is refused;
    // paper 58 alone gives 32 columns, and neither option gives 48. On 80 mm paper each of the
    // accepted column counts is kept.
    std::string finishLayout() {
        if (paper == 58 && columns && *columns != 32)
            return "--columns " + std::to_string(*columns) + " does not fit 58 mm paper (32)";
        settings.layout.columns = columns ? *columns : paper == 58 ? 32 : 48;
        return {};
    }
};

} // namespace

ParsedCommand parseCommandLine(const std::vector<std::string_view>& given, int64_t nowMs,
                               const char* printerVariable) {
    // No command at all means "run": options only, or nothing.
    std::vector<std::string_view> args = given;
    const auto isWord = [](std::string_view a) {
        return a == "run" || a == "reprint" || a == "test" || a == "status" || a == "help" ||
               a == "--help" || a == "-h" || a == "--version";
    };
    // "--paper 58" becomes "run --paper 58", while "--paper 58 status" already has its command. A
    // first argument that is neither an option nor a known word is left as it is, so a mistyped
    // command is not taken for a run.
    if (std::none_of(args.begin(), args.end(), isWord) &&
        (args.empty() || args.front().starts_with('-')))
        args.insert(args.begin(), "run");

    CLI::App app{"", std::string(kProgram)};
    // Arguments CLI11 does not know are collected instead of ending the parse with an exception.
    app.allow_extras();
    app.require_subcommand(0, 1);
    command_line::addVersionFlag(app, kProgram);
    Arguments arguments;
    arguments.addShared(app);
    // fallthrough() hands options the subcommand does not know to the main app, so the shared ones
    // may also follow the command, as in "reprint 12 --printer URI".
    app.add_subcommand("run")->allow_extras()->fallthrough();
    CLI::App& reprint = *app.add_subcommand("reprint")->allow_extras()->fallthrough();
    // A name without dashes makes this a positional argument. Zero, negative numbers and text that
    // is no number are all refused.
    reprint.add_option_function<std::string>("ORDER", [&arguments](const std::string& v) {
        arguments.reprint.order = number<int64_t>(v);
        if (!arguments.reprint.order || *arguments.reprint.order < 1)
            throw CLI::ValidationError("'" + v + "' is not an order number");
    });
    // Kept as text for now: it is read against nowMs only once reprint is known to be the command,
    // with an error message of its own.
    addOnceOption(reprint, "--since", "TIME",
                  [&arguments](const std::string& v) { arguments.since = v; });
    app.add_subcommand("test")->allow_extras()->fallthrough();
    app.add_subcommand("status")->allow_extras()->fallthrough();

    const command_line::Choice choice = command_line::chooseCommand(app, args, kProgram, kCommands);
    if (choice.kind == command_line::Choice::Kind::Help)
        return {HelpCommand{}, {}, {}};
    if (choice.kind == command_line::Choice::Kind::Version)
        return {VersionCommand{choice.text}, {}, {}};
    if (choice.kind == command_line::Choice::Kind::Error)
        return {std::nullopt, {}, choice.text};

    ParsedCommand parsed;
    if (std::string error = arguments.finishLayout(); !error.empty())
        return {std::nullopt, {}, error};
    parsed.settings = arguments.settings;
    if (parsed.settings.stationsFile && !parsed.settings.station)
        return {std::nullopt, {}, "--stations needs --station NAME"};
    // A variable that cannot be parsed is an error only when --printer is absent, but then for
    // status too, although status can do without a printer.
    if (!parsed.settings.printer && printerVariable != nullptr && *printerVariable != '\0') {
        std::string why;
        parsed.settings.printer = parsePrinterAddress(printerVariable, why);
        if (!parsed.settings.printer)
            return {std::nullopt, {}, std::string(kPrinterVariable) + ": " + why};
    }
    const std::string name = choice.command->get_name();
    const bool printing = name != "status";
    if (printing && !parsed.settings.printer)
        return {std::nullopt, {}, name + " needs --printer URI (or " + kPrinterVariable + ")"};
    if (name == "run") {
        parsed.command = RunCommand{};
    } else if (name == "reprint") {
        if (arguments.since) {
            arguments.reprint.sinceMs = tools::parseLocalTime(*arguments.since, nowMs);
            if (!arguments.reprint.sinceMs)
                return {std::nullopt,
                        {},
                        "--since: '" + *arguments.since +
                            "' is not a time YYYY-MM-DD HH:MM[:SS] or HH:MM[:SS]"};
        }
        // Equal means both or neither were given, and both cases are refused. "reprint 12" passes
        // with true against false; "reprint 12 --since 18:00" fails with true against true.
        if (arguments.reprint.order.has_value() == arguments.reprint.sinceMs.has_value())
            return {std::nullopt, {}, "reprint needs either ORDER or --since TIME"};
        parsed.command = arguments.reprint;
    } else if (name == "test") {
        parsed.command = TestCommand{};
    } else {
        parsed.command = StatusCommand{};
    }
    return parsed;
}

} // namespace order_printer
