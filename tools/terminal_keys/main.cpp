// terminal-keys: keeps the order terminals' secret keys.
#include <cstdlib>
#include <iostream>
#include <string_view>
#include <vector>

#include "tools/common/command_line.h"
#include "tools/terminal_keys/key_command_line.h"
#include "tools/terminal_keys/key_commands.h"

int main(int argc, char** argv) {
    using namespace terminal_keys;
    // Skips the program name. The views point into argv, which stays valid until main ends.
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const ParsedCommand parsed =
        parseCommandLine(args, [](const char* name) { return std::getenv(name); });
    // Returns before runKeyCommand is reached, so a bad command line never opens the key file.
    if (!parsed.command) {
        std::cerr << command_line::usageErrorText(kProgram, parsed.error);
        return exitCode(Exit::Usage);
    }
    return runKeyCommand(*parsed.command, std::cout, std::cerr);
}
