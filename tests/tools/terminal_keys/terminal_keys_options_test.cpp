// terminal-keys' command line: each command with its options and the key
// file it uses, and every way the arguments can be wrong, in one table.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/split_words.h"
#include "tools/common/project_version.h"
#include "tools/terminal_keys/key_command_line.h"

namespace {

using namespace terminal_keys;

// The table test sets MESNET_KEYS to this path, so a row that expects kEnvFile shows the file came
// from the environment, and a row that expects another name shows --keys won. It must stay above
// the table, which copies it while the globals of this file are built in order.
const std::string kEnvFile = "/env/terminals.keys";

// One row of the table. The error text picks the branch of the test: rows that expect an error
// leave expected as {}, and that default Command is not compared with anything.
struct CommandLineCase {
    const char* label;
    std::string args;
    Command expected;  // when error is empty
    std::string error; // a part of the expected error text
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a row
// would show as a dump of its raw bytes.
void PrintTo(const CommandLineCase& c, std::ostream* os) {
    *os << c.label;
}

// Runs the parser on a line of text with a made-up environment, so the variables of the machine
// that runs the tests play no part in the result.
ParsedCommand parse(const std::string& args, const std::map<std::string, std::string>& variables) {
    const std::vector<std::string> words = splitWords(args);
    // The views point into the strings of words, so words has to be a named variable that lives
    // until the call returns.
    return parseCommandLine(std::vector<std::string_view>(words.begin(), words.end()),
                            [&variables](const char* name) -> const char* {
                                // The lookup behaves like getenv: null means the variable is not
                                // set. The pointer for a variable that is set leads into the
                                // caller's map, which is captured by reference and outlives the
                                // call.
                                const auto found = variables.find(name);
                                return found == variables.end() ? nullptr : found->second.c_str();
                            });
}

class KeysCommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(KeysCommandLine, GivesTheCommandOrTheError) {
    const CommandLineCase& c = GetParam();
    // MESNET_KEYS is the only variable a row sees. HOME and XDG_CONFIG_HOME are left to the test
    // at the end of the file.
    const ParsedCommand parsed = parse(c.args, {{"MESNET_KEYS", kEnvFile}});
    if (c.error.empty()) {
        // ASSERT, not EXPECT: the next line dereferences the command, which must not happen when
        // there is none.
        ASSERT_TRUE(parsed.command) << parsed.error;
        EXPECT_TRUE(*parsed.command == c.expected);
    } else {
        EXPECT_FALSE(parsed.command);
        // A substring search, so a row needs to give just the telling part of the message. On a
        // mismatch the full text is printed.
        EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
    }
}

// Stands in the error column of rows that must parse. It is default-constructed and so empty,
// which sends the test down its success branch.
const std::string ok;
// The upper limit is the largest signed 32-bit value. The rows test both sides of it: 2147483647
// is accepted by add and remove, while 2147483648 is refused with this text, as are 0 and -3.
const std::string kNotATerminal = "is not a terminal number (1 to 2147483647)";

// clang-format off
const CommandLineCase commandLineCases[] = {
    {"Help", "help", HelpCommand{}, ok},
    {"HelpOption", "--help", HelpCommand{}, ok},
    {"HelpAfterCommand", "add 3 -h", HelpCommand{}, ok},
    {"Version", "--version", VersionCommand{"terminal-keys " + std::string(project::kVersion)}, ok},

    {"Add", "add 3", AddCommand{kEnvFile, {3}, false}, ok},
    {"AddSeveralInOrderGiven", "add 12 3 2147483647 1",
     AddCommand{kEnvFile, {12, 3, 2147483647, 1}, false}, ok},
    {"AddReplace", "add --replace 3 4", AddCommand{kEnvFile, {3, 4}, true}, ok},
    {"KeysBeforeCommand", "--keys k.keys add 3", AddCommand{"k.keys", {3}, false}, ok},
    {"KeysAfterCommand", "add 3 --keys=/k/t.keys", AddCommand{"/k/t.keys", {3}, false}, ok},
    {"Remove", "remove 2147483647", RemoveCommand{kEnvFile, 2147483647}, ok},
    {"List", "list", ListCommand{kEnvFile}, ok},
    {"Export", "export 3", ExportCommand{kEnvFile, 3, false}, ok},
    {"ExportQr", "export --qr 3 --keys k", ExportCommand{"k", 3, true}, ok},

    {"NoCommand", "", {}, "no command given (add, remove, list, export or help)"},
    {"UnknownCommand", "show 3", {}, "unknown command 'show'"},
    {"UnknownOption", "add 3 --force", {}, "unknown option --force for add"},
    {"UnknownOptionBeforeCommand", "--force list", {}, "unknown option --force for terminal-keys"},
    {"ReplaceOnRemove", "remove --replace 3", {}, "unknown option --replace for remove"},
    {"QrOnList", "list --qr", {}, "unknown option --qr for list"},
    {"AddNothing", "add --replace", {}, "add needs one or more terminal numbers"},
    {"AddZero", "add 0", {}, "'0' " + kNotATerminal},
    {"AddNegative", "add -3", {}, "'-3' " + kNotATerminal},
    {"AddPastInt32", "add 2147483648", {}, "'2147483648' " + kNotATerminal},
    {"AddWord", "add three", {}, "'three' " + kNotATerminal},
    {"AddPlusSign", "add +3", {}, "'+3' " + kNotATerminal},
    {"AddTwice", "add 3 4 3", {}, "terminal 3 given twice"},
    {"RemoveNothing", "remove", {}, "remove takes one terminal number"},
    {"RemoveTwo", "remove 3 4", {}, "remove takes one terminal number"},
    {"ExportNothing", "export --qr", {}, "export takes one terminal number"},
    {"ListArgument", "list 3", {}, "unexpected argument '3' for list"},
    {"SecondCommand", "list export", {}, "unexpected argument 'export' for list"},
    {"KeysTwice", "--keys a list --keys b", {}, "--keys: given more than once"},
    {"KeysWithoutFile", "list --keys", {}, "--keys: 1 required FILE missing"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, KeysCommandLine, testing::ValuesIn(commandLineCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Without --keys, the key file is where the environment says; with it, the
// environment does not matter.
TEST(KeysCommandLineKeyFile, FollowsTheEnvironmentUnlessGiven) {
    // The rows show the order of precedence: MESNET_KEYS is used as it stands and beats HOME,
    // XDG_CONFIG_HOME beats HOME and gets mesnet/terminals.keys added, and HOME gets
    // .config/mesnet/terminals.keys added.
    const struct {
        std::map<std::string, std::string> variables;
        std::string args;
        std::string file; // empty: refused
    } cases[] = {
        {{{"MESNET_KEYS", "/a/k"}, {"HOME", "/h"}}, "list", "/a/k"},
        {{{"XDG_CONFIG_HOME", "/c"}, {"HOME", "/h"}}, "list", "/c/mesnet/terminals.keys"},
        {{{"HOME", "/h"}}, "list", "/h/.config/mesnet/terminals.keys"},
        {{{"MESNET_KEYS", "/a/k"}}, "list --keys /b/k", "/b/k"},
        {{}, "list --keys /b/k", "/b/k"},
        {{}, "list", ""},
    };
    for (const auto& c : cases) {
        const ParsedCommand parsed = parse(c.args, c.variables);
        if (c.file.empty()) {
            EXPECT_FALSE(parsed.command);
            // Compared whole, unlike the errors in the table above, so a change of wording in the
            // program has to be made here too.
            EXPECT_EQ(parsed.error, "no key file: give --keys FILE, or set MESNET_KEYS or HOME");
        } else {
            ASSERT_TRUE(parsed.command) << parsed.error;
            // The ListCommand is wrapped in a Command so that both sides of the comparison have
            // the same type. The file name is printed to tell which row failed.
            EXPECT_TRUE(*parsed.command == Command(ListCommand{c.file})) << c.file;
        }
    }
}

} // namespace
