/*
 * Turns the program's arguments into one ParsedCommand: a command with its values, or the text of
 * what is wrong. parseCommandLine() declares the options to CLI11, bound to the fields of one
 * Arguments object, and the parse fills those fields. Arguments::finish() then settles the key
 * file, converts the terminal numbers and builds the chosen command. Numbers stay text until then,
 * so their faults are raised after the parse and caught in finish().
 */
#include "tools/terminal_keys/key_command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>

#include "tools/common/command_line.h"

namespace terminal_keys {
namespace {

namespace keys = mesnet::keys;

constexpr std::string_view kCommands = "(add, remove, list, export or help)";

// A terminal number that may have a key.
std::int32_t terminalValue(const std::string& text) {
    // Wider than the result, so a number beyond 32 bits is still read and then refused by the
    // range test instead of being cut. `ptr != end` refuses text after the digits, as in 12x.
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || ptr != end || value < keys::kLowestTerminal ||
        value > keys::kHighestTerminal)
        throw CLI::ValidationError("'" + text + "' is not a terminal number (" +
                                   std::to_string(keys::kLowestTerminal) + " to " +
                                   std::to_string(keys::kHighestTerminal) + ")");
    return static_cast<std::int32_t>(value);
}

// Each command's arguments and options, filled by the parse.
struct Arguments {
    // Shared by the --keys of the program and of its commands, which is how one given before the
    // command and another after it are noticed.
    std::optional<std::string> keyFile;
    std::vector<std::string> numbers; // of the chosen command
    bool replace = false;
    bool ifMissing = false;
    bool qr = false;

    // --keys, before the command or after it, once in all.
    void addKeysOption(CLI::App& app) {
        command_line::addOption(app, "--keys", "FILE", [this](const std::string& v) {
            if (keyFile)
                throw CLI::ValidationError("given more than once");
            if (v.empty())
                throw CLI::ValidationError("the key file's name is empty");
            keyFile = v;
        });
    }

    // A command, taking --keys and terminal numbers (none for list).
    CLI::App* addCommand(CLI::App& app, const std::string& name) {
        // CLI11 keeps arguments it can't place instead of failing the parse on them.
        CLI::App* command = app.add_subcommand(name)->allow_extras();
        addKeysOption(*command);
        if (name != "list")
            command->add_option("N", numbers);
        return command;
    }

    // The terminal numbers given, each once.
    std::vector<std::int32_t> terminals() const {
        std::vector<std::int32_t> out;
        for (const std::string& number : numbers) {
            // Compared after conversion, so 7 and 07 count as the same terminal.
            const std::int32_t terminal = terminalValue(number);
            if (std::find(out.begin(), out.end(), terminal) != out.end())
                throw CLI::ValidationError("terminal " + std::to_string(terminal) + " given twice");
            out.push_back(terminal);
        }
        return out;
    }

    std::int32_t oneTerminal(const std::string& command) const {
        if (numbers.size() != 1)
            throw CLI::ValidationError(command + " takes one terminal number");
        return terminalValue(numbers.front());
    }

    // Call it after the parse has filled the fields. The key file is settled first, so a missing
    // one is reported before any fault in the numbers.
    ParsedCommand finish(const std::string& name, const keys::Environment& environment) const {
        const std::string file = keyFile.value_or(keys::keyFilePath(environment));
        if (file.empty())
            return {std::nullopt, "no key file: give --keys FILE, or set " +
                                      std::string(keys::kKeysVariable) + " or HOME"};
        // CLI11's parse is over by now, so the ValidationErrors thrown by terminals() and
        // oneTerminal() are turned into an answer here.
        try {
            if (name == "add") {
                if (numbers.empty())
                    return {std::nullopt, "add needs one or more terminal numbers"};
                if (replace && ifMissing)
                    return {std::nullopt, "add takes --replace or --if-missing, not both"};
                return {AddCommand{file, terminals(), replace, ifMissing}, {}};
            }
            if (name == "remove")
                return {RemoveCommand{file, oneTerminal(name)}, {}};
            if (name == "export")
                return {ExportCommand{file, oneTerminal(name), qr}, {}};
            // Any name not tested above ends up as list, so a new command needs its own branch
            // before this.
            return {ListCommand{file}, {}};
        } catch (const CLI::ValidationError& e) {
            return {std::nullopt, e.what()};
        }
    }
};

} // namespace

ParsedCommand parseCommandLine(const std::vector<std::string_view>& args,
                               const keys::Environment& environment) {
    CLI::App app{"", std::string(kProgram)};
    app.allow_extras();
    // At most one command; having none is no parse error either, which leaves that case to the
    // code after the parse.
    app.require_subcommand(0, 1);
    command_line::addVersionFlag(app, kProgram);
    // The options hold references to this object and its address, so it must stay in place until
    // the parse is done.
    Arguments arguments;
    arguments.addKeysOption(app);
    app.add_subcommand("help")->allow_extras();
    CLI::App* add = arguments.addCommand(app, "add");
    add->add_flag("--replace", arguments.replace);
    add->add_flag("--if-missing", arguments.ifMissing);
    arguments.addCommand(app, "remove");
    arguments.addCommand(app, "list");
    CLI::App* exportKey = arguments.addCommand(app, "export");
    exportKey->add_flag("--qr", arguments.qr);

    const command_line::Choice choice = command_line::chooseCommand(app, args, kProgram, kCommands);
    // An answer that needs no command returns here, before choice.command is followed below.
    if (auto answer =
            command_line::parsedWithoutCommand<ParsedCommand, HelpCommand, VersionCommand>(choice))
        return *answer;
    return arguments.finish(choice.command->get_name(), environment);
}

} // namespace terminal_keys
