#include "tools/common/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>

#include "tools/common/project_version.h"

namespace command_line {
namespace {

// One value after each occurrence, and never the next argument as well.
CLI::Option* addValueOption(CLI::App& app, const std::string& name, const std::string& typeName) {
    return app.add_option(name)
        ->type_name(typeName)
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

} // namespace

CLI::Option* addOption(CLI::App& app, const std::string& name, const std::string& typeName,
                       Take take) {
    return addValueOption(app, name, typeName)->each(std::move(take));
}

CLI::Option* addOnceOption(CLI::App& app, const std::string& name, const std::string& typeName,
                           Take take) {
    CLI::Option* option = addValueOption(app, name, typeName);
    // Validators run once every value is in, so the count is already whole.
    return option->each([option, take = std::move(take)](const std::string& value) {
        if (option->count() > 1)
            throw CLI::ValidationError("given more than once");
        take(value);
    });
}

std::string versionLine(std::string_view program) {
    return std::string(program) + " " + std::string(project::kVersion);
}

void addVersionFlag(CLI::App& app, std::string_view program) {
    app.set_version_flag("--version", versionLine(program), "show the version and exit");
}

void parse(CLI::App& app, const std::vector<std::string_view>& args) {
    // CLI11 takes the arguments from the back of the vector.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
}

std::string leftOverError(const CLI::App& app, std::string_view what) {
    const std::vector<std::string> left = app.remaining();
    if (left.empty())
        return {};
    const std::string& first = left.front();
    const bool number =
        first.size() > 1 && first[0] == '-' &&
        std::all_of(first.begin() + 1, first.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (first.size() > 1 && first[0] == '-' && !number)
        return "unknown option " + first + " for " + std::string(what);
    return "unexpected argument '" + first + "' for " + std::string(what);
}

std::string usageErrorText(std::string_view program, std::string_view message) {
    const std::string name(program);
    return name + ": " + std::string(message) + "\nTry '" + name + " --help'.\n";
}

Choice chooseCommand(CLI::App& app, const std::vector<std::string_view>& args,
                     std::string_view program, std::string_view commands) {
    using Kind = Choice::Kind;
    try {
        parse(app, args);
    } catch (const CLI::CallForHelp&) {
        return {Kind::Help, {}, nullptr};
    } catch (const CLI::CallForVersion& version) {
        return {Kind::Version, version.what()};
    } catch (const CLI::ParseError& e) {
        return {Kind::Error, e.what()};
    }

    const std::vector<CLI::App*> chosen = app.get_subcommands();
    const std::vector<std::string> left = app.remaining();
    if (chosen.empty() && left.empty())
        return {Kind::Error, "no command given " + std::string(commands)};
    if (chosen.empty() && !left.front().starts_with('-'))
        return {Kind::Error, "unknown command '" + left.front() + "' " + std::string(commands)};
    if (std::string error = leftOverError(app, program); !error.empty())
        return {Kind::Error, error};

    CLI::App& command = *chosen.front();
    if (command.get_name() == "help")
        return {Kind::Help, {}, nullptr};
    if (std::string error = leftOverError(command, command.get_name()); !error.empty())
        return {Kind::Error, error};
    return {Kind::Command, {}, &command};
}

} // namespace command_line
