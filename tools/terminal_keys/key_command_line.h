// terminal-keys' command line: what each command is asked to do and which
// key file it uses, read from the arguments without touching the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "link/keys/key_file.h"

namespace terminal_keys {

inline constexpr std::string_view kProgram = "terminal-keys";

// The program's exit status. Scripts and tests rely on these numbers.
enum class Exit : int {
    Ok = 0,
    Usage = 2,   // bad command line, or no key file named; nothing was changed
    Failure = 3, // the key file could not be used, or the terminal asked for
                 // has a key (add) or has none (remove, export)
};

inline constexpr int exitCode(Exit e) {
    return static_cast<int>(e);
}

struct HelpCommand {
    bool operator==(const HelpCommand&) const = default;
};

struct VersionCommand {
    std::string text; // the line to print
    bool operator==(const VersionCommand&) const = default;
};

struct AddCommand {
    std::string keyFile;
    std::vector<std::int32_t> terminals; // distinct, at least one
    bool replace = false;                // a terminal with a key gets a new one
    bool ifMissing = false;              // a terminal with a key keeps it
    bool operator==(const AddCommand&) const = default;
};

struct RemoveCommand {
    std::string keyFile;
    std::int32_t terminal = 0;
    bool operator==(const RemoveCommand&) const = default;
};

struct ListCommand {
    std::string keyFile;
    bool operator==(const ListCommand&) const = default;
};

struct ExportCommand {
    std::string keyFile;
    std::int32_t terminal = 0;
    bool qr = false;
    bool operator==(const ExportCommand&) const = default;
};

using Command = std::variant<HelpCommand, VersionCommand, AddCommand, RemoveCommand, ListCommand,
                             ExportCommand>;

// A command, or why the arguments do not make one.
struct ParsedCommand {
    std::optional<Command> command;
    std::string error; // set when there is no command
};

// Reads the arguments that follow the program name. Without --keys, the key
// file is where the environment says (mesnet::keys::keyFilePath).
ParsedCommand parseCommandLine(const std::vector<std::string_view>& args,
                               const mesnet::keys::Environment& environment);

} // namespace terminal_keys
