// The simulator's command line: each command with its options and defaults,
// and every way the arguments can be wrong, in one table.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/split_words.h"
#include "tools/common/project_version.h"
#include "tools/terminal_sim/options.h"
#include "tools/terminal_sim/usage.h"

namespace {

using namespace terminal_sim;
namespace protocol = mesnet::protocol;

// MESNET_BASE as the tests set it: the library listens on this port.
constexpr std::uint16_t defaultPort = 41000;
// A port with no address, so the address falls back to 127.0.0.1. The number must stay equal to
// defaultPort, since base() builds the expected address from that one.
constexpr std::string_view baseVariable = "41000";

// One row of the table. Rows for wrong arguments fill in a part of the message and leave expected
// as {}, which the test then does not look at.
struct CommandLineCase {
    const char* label;
    std::string args;
    Command expected;  // when error is empty
    std::string error; // a part of the expected error text
};

// Gives GoogleTest the label to print for a row in place of the bytes of the struct. It is found
// by argument-dependent lookup, so it has to stay in the namespace of CommandLineCase.
void PrintTo(const CommandLineCase& c, std::ostream* os) {
    *os << c.label;
}

// The defaults are the place baseVariable leads to, so a row without --base and --port can just
// write base(), and one that sets the address alone keeps the port from the variable.
BaseAddress base(std::string address = "127.0.0.1", std::uint16_t port = defaultPort) {
    return {std::move(address), port};
}

// Builds the order a row expects from the ten parts of the record and its items. The count, at
// index 4, is not worked out from the items: a row must write it itself, as in the 2 for two items
// of OrderTypical. That lets a row expect 150 with only 101 items.
SimulatedOrder order(std::int32_t terminal, std::array<std::int32_t, 10> parts,
                     std::vector<protocol::Item> items) {
    // The terminal is held twice, beside the record and inside it. Writing it here keeps the two
    // equal, so the rows leave that place at 0.
    parts[protocol::kTerminal] = terminal;
    return {terminal, {parts, std::move(items)}};
}

// The default arguments are what the parser should fill in when the options are left out: the base
// from the variable, ten seconds and no keys. A changed default in the parser has to be changed
// here too.
OrderCommand orderCommand(SimulatedOrder finished, BaseAddress where = base(), double timeout = 10,
                          KeySource keys = {}) {
    // The members come in another order than the parameters, which have the order first because
    // each row must give it.
    return {std::move(where), std::move(keys), std::move(finished), timeout};
}

// The items that itemOptions(n) should be parsed into: items(3) is {1, 1}, {2, 1}, {3, 1}. The
// quantity is 1 because the options leave it out.
std::vector<protocol::Item> items(std::size_t n) {
    std::vector<protocol::Item> out;
    for (std::size_t i = 0; i < n; ++i)
        out.push_back({static_cast<std::int32_t>(i + 1), 1});
    return out;
}

// Gives " --item 1 --item 2 --item 3" for 3. The leading space lets a row append it straight to
// the command. The rows use it on both sides of the limit: 101 items are accepted and 102 refused.
std::string itemOptions(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += " --item " + std::to_string(i + 1);
    return out;
}

// Needs no fixture of its own: parsing touches neither files nor sockets here, and each row brings
// its whole input.
class CommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, GivesTheCommandOrTheError) {
    const CommandLineCase& c = GetParam();
    // Kept in a variable of its own because the views in args point into these strings and must
    // stay valid while the parser reads them.
    const std::vector<std::string> words = splitWords(c.args);
    const std::vector<std::string_view> args(words.begin(), words.end());
    // The value of MESNET_BASE goes in as an argument, so the result does not depend on the
    // environment the tests run in.
    const ParsedCommand parsed = parseCommandLine(args, baseVariable);
    if (c.error.empty()) {
        // Ends the test for this row if there is no command, as the comparison below dereferences
        // it. The parser's message then tells why.
        ASSERT_TRUE(parsed.command) << parsed.error;
        // Compares the whole command, so an option that wrongly changes another field fails the
        // row too.
        EXPECT_TRUE(*parsed.command == c.expected);
    } else {
        // An error must come without a command, so a caller cannot go on with one that is half
        // filled in.
        EXPECT_FALSE(parsed.command);
        // Only a part has to match, which keeps rows short: "'+1' is not" is enough to show which
        // value was refused.
        EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
    }
}

// Marks a row that must parse. It has no initializer and is therefore empty, which is what the
// test checks to choose its branch.
const std::string ok;

// clang-format off
const CommandLineCase commandLineCases[] = {
    // Help, however asked for.
    {"Help", "help", HelpCommand{}, ok},
    {"HelpOption", "--help", HelpCommand{}, ok},
    {"HelpAfterCommand", "order --table 1 -h", HelpCommand{}, ok},
    {"HelpCommandIgnoresTheRest", "help order --bogus", HelpCommand{}, ok},
    {"Version", "--version", VersionCommand{"terminal-sim " + std::string(project::kVersion)}, ok},

    // order: the record's parts, the items and their defaults.
    {"OrderTypical", "order --terminal 3 --table 12 --item 15x2 --item 1x1",
     orderCommand(order(3, {0, 0, 0, 0, 2, 12, 0, 0, 0, 0}, {{15, 2}, {1, 1}})), ok},
    {"OrderEveryPart",
     "order --function 5 --command 7 --message -9 --part7 1 --aux 11 --part9 13 "
     "--part10 -2147483648 --table 2147483647 --item -5x-1",
     orderCommand(order(1, {5, 7, 0, -9, 1, 2147483647, 1, 11, 13, -2147483648}, {{-5, -1}})), ok},
    {"OrderQuantityDefaultsToOne", "order --item 15", orderCommand(order(1, {0, 0, 0, 0, 1}, {{15, 1}})), ok},
    {"OrderNoItems", "order", orderCommand(order(1, {}, {})), ok},
    {"OrderEqualsSign", "order --terminal=4 --item=7x3",
     orderCommand(order(4, {0, 0, 0, 0, 1}, {{7, 3}})), ok},
    {"OrderCountZero", "order --count 0", orderCommand(order(1, {}, {})), ok},
    {"OrderCountNegative", "order --count -1",
     orderCommand(order(1, {0, 0, 0, 0, -1}, {})), ok},
    {"OrderCountAboveItemsLimit", "order --count 150" + itemOptions(101),
     orderCommand(order(1, {0, 0, 0, 0, 150}, items(101))), ok},
    {"OrderBaseAndTimeout", "order --base 127.0.0.2 --port 9 --timeout 0.5",
     orderCommand(order(1, {}, {}), base("127.0.0.2", 9), 0.5), ok},
    {"OrderLocalhost", "order --base localhost", orderCommand(order(1, {}, {})), ok},

    {"NoCommand", "", {}, "no command"},
    {"UnknownCommand", "send", {}, "unknown command 'send'"},
    {"UnknownOption", "order --tabel 3", {}, "unknown option --tabel for order"},
    {"TrailingUnknownOption", "order --item 1 --bogus", {}, "unknown option --bogus for order"},
    {"UnknownOptionBeforeCommand", "--bogus order", {}, "unknown option --bogus"},
    {"VersionAfterCommand", "order --version", {}, "unknown option --version for order"},
    {"SecondCommand", "order listen", {}, "unexpected argument 'listen' for order"},
    {"UnknownShortOption", "order -t 3", {}, "unknown option -t for order"},
    {"StrayArgument", "order 3", {}, "unexpected argument '3' for order"},
    {"StrayNegativeNumber", "order -3", {}, "unexpected argument '-3' for order"},
    {"MissingValue", "order --table", {}, "--table: 1 required N missing"},
    {"ValueAfterValue", "order --item 1 2", {}, "unexpected argument '2' for order"},
    {"NotAnInteger", "order --table 12a", {}, "'12a' is not a 32-bit integer"},
    {"PlusSign", "order --table +1", {}, "'+1' is not"},
    {"IntegerTooLarge", "order --aux 2147483648", {}, "'2147483648' is not"},
    {"IntegerTooSmall", "order --aux -2147483649", {}, "'-2147483649' is not"},
    {"OptionTwice", "order --table 1 --table 2", {}, "--table: given more than once"},
    {"TerminalZero", "order --terminal 0", {},
     "--terminal: terminal 0 is never served: terminal numbers start at 1"},
    {"TerminalNegative", "order --terminal -3", {}, "terminal -3 is never served"},
    {"ItemNoQuantity", "order --item 15x", {}, "'15x' is not an item"},
    {"ItemNoPlu", "order --item x2", {}, "'x2' is not an item"},
    {"ItemTwoSeparators", "order --item 1x2x3", {}, "'1x2x3' is not an item"},
    {"TooManyItems", "order" + itemOptions(102), {}, "more than 101 items"},
    {"CountAboveItems", "order --count 2 --item 1", {}, "--count 2 carries 2 items, but 1"},
    {"CountBelowItems", "order --count 0 --item 1", {}, "--count 0 carries 0 items, but 1"},
    {"PortZero", "order --port 0", {}, "--port: '0' is not a port (1 to 65535)"},
    {"PortTooLarge", "order --port 65536", {}, "'65536' is not a port"},
    {"PortSigned", "order --port +80", {}, "'+80' is not a port"},
    {"BadAddress", "order --base 127.1", {}, "--base: '127.1' is not an IPv4 address"},
    {"HostName", "order --base example", {}, "'example' is not an IPv4 address"},
    {"AddressBeyondLoopback", "order --base 10.0.0.1",
     orderCommand(order(1, {}, {}), base("10.0.0.1")), ok},
    {"ExportedKeys", "order --key t1.key --key t2.key",
     orderCommand(order(1, {}, {}), base(), 10, {{"t1.key", "t2.key"}, {}}), ok},
    {"KeyFile", "order --keys my.keys",
     orderCommand(order(1, {}, {}), base(), 10, {{}, "my.keys"}), ok},
    {"KeyAndKeyFile", "order --keys my.keys --key t1.key", {}, "give --key or --keys, not both"},
    {"KeyFileTwice", "order --keys a.keys --keys b.keys", {}, "--keys"},
    {"KeyFileEmptyName", "order --keys=", {}, "--keys"},
    {"AddressWithPort", "order --base 127.0.0.1:80", {}, "'127.0.0.1:80' is not an IPv4 address"},
    {"TimeoutZero", "order --timeout 0", {}, "'0' is not a number of seconds"},
    {"TimeoutNegative", "order --timeout -1", {}, "'-1' is not a number of seconds"},
    {"TimeoutWord", "order --timeout soon", {}, "'soon' is not a number of seconds"},
    {"ListenOptionOnOrder", "order --events 1", {}, "unknown option --events for order"},

    // listen
    {"ListenDefault", "listen", ListenCommand{base(), {}, {1}, {}, {}}, ok},
    {"ListenSeveral", "listen --terminal 4 --terminal 5 --events 3 --time 2.5 --port 7",
     ListenCommand{base("127.0.0.1", 7), {}, {4, 5}, 3, 2.5}, ok},
    {"ListenWithKeys", "listen --terminal 4 --key t4.key",
     ListenCommand{base(), {{"t4.key"}, {}}, {4}, {}, {}}, ok},
    {"ListenTerminalTwice", "listen --terminal 4 --terminal 4", {}, "terminal 4 given twice"},
    {"ListenTerminalZero", "listen --terminal 4 --terminal 0", {}, "terminal 0 is never served"},
    {"ListenNoEvents", "listen --events 0", {}, "'0' is not a count"},
    {"ListenBadTime", "listen --time 0", {}, "'0' is not a number of seconds"},
    {"ListenOrderOption", "listen --item 1", {}, "unknown option --item for listen"},

    // replay
    {"ReplayDefault", "replay orders.txt", ReplayCommand{base(), {}, "orders.txt", 1, 10}, ok},
    {"ReplayOptions", "replay --terminal 3 - --timeout 2 --base 127.0.0.5 --keys k",
     ReplayCommand{base("127.0.0.5"), {{}, "k"}, "-", 3, 2}, ok},
    {"ReplayNoFile", "replay --terminal 3", {}, "replay needs a script file"},
    {"ReplayTwoFiles", "replay a.txt b.txt", {}, "one script file"},
    {"ReplayTerminalZero", "replay - --terminal 0", {}, "terminal 0 is never served"},
    {"ReplayOrderOption", "replay a.txt --item 1", {}, "unknown option --item for replay"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, testing::ValuesIn(commandLineCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Without --base and --port a command reaches the base where the library
// listens; each option overrides its half alone.
TEST(CommandLineBase, DefaultsToWhereTheLibraryListens) {
    const BaseAddress library{"127.0.0.3", 5000};
    const struct {
        // nullopt stands for a variable that is not set at all.
        std::optional<std::string_view> variable;
        std::string args;
        BaseAddress expected;
    } cases[] = {
        {"127.0.0.3:5000", "order --item 1", library},
        {"127.0.0.3:5000", "listen", library},
        {"127.0.0.3:5000", "replay -", library},
        {"127.0.0.3:5000", "order --port 6000", {"127.0.0.3", 6000}},
        {"127.0.0.3:5000", "listen --base 127.0.0.9", {"127.0.0.9", 5000}},
        {"localhost", "listen", {"127.0.0.1", mesnet::protocol::kDefaultPort}},
        {"", "order", BaseAddress{}},
        {std::nullopt, "order", BaseAddress{}},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> words = splitWords(c.args);
        // The vector of views is a temporary, but the strings it points to belong to words, which
        // lasts to the end of this pass of the loop.
        const ParsedCommand parsed =
            parseCommandLine(std::vector<std::string_view>(words.begin(), words.end()), c.variable);
        // The visit below dereferences the command, so a row that fails to parse must stop here.
        ASSERT_TRUE(parsed.command) << c.args << ": " << parsed.error;
        // Takes the base out of whichever command was parsed, so that order, listen and replay can
        // share one table.
        const BaseAddress reached = std::visit(
            [](const auto& command) {
                // Asks at compile time whether this kind of command has a base. The branch not
                // taken is discarded for each type, so the lambda compiles for help and version
                // too, which have none. Both branches must give the same type for the return type
                // to be deduced.
                if constexpr (requires { command.base; })
                    return command.base;
                else
                    return BaseAddress{};
            },
            *parsed.command);
        // The address and the port are compared together, which shows that overriding one half
        // left the other as the variable had it.
        EXPECT_EQ(reached, c.expected) << c.args;
    }
}

// A MESNET_BASE that the library refuses is refused by every command that
// reaches the base, for the reason the library gives, even when --base and
// --port name the whole address; help and version do not read it.
TEST(CommandLineBase, RefusesWhatTheLibraryRefuses) {
    // Values with different things wrong: a word, port 0, an octet above 255, an IPv6 address and
    // a port with no host before its colon.
    for (const std::string_view variable : {"garbage", "0", "10.0.0.256", "::1", ":1"}) {
        std::string reason;
        // Asks the library first. This confirms that it refuses the value and fills in reason,
        // from which the expected message is made, so the test holds no copy of the library's
        // wording.
        ASSERT_FALSE(mesnet::net::parseBaseAddress(variable, reason)) << variable;
        // For garbage this is "MESNET_BASE=garbage: " followed by the library's reason. The value
        // is repeated in the message so that the user sees what was set.
        const std::string expected = "MESNET_BASE=" + std::string(variable) + ": " + reason;
        // One line for each command that reaches the base, and then one that gives both halves of
        // the address and so would not need the variable.
        for (const char* args :
             {"order --item 1", "listen", "replay -", "order --base 127.0.0.1 --port 7"}) {
            const std::vector<std::string> words = splitWords(args);
            const ParsedCommand parsed = parseCommandLine(
                std::vector<std::string_view>(words.begin(), words.end()), variable);
            EXPECT_FALSE(parsed.command) << variable << " " << args;
            // The whole message must match, and it must be the same for each command: nothing
            // about the command or its options is added.
            EXPECT_EQ(parsed.error, expected) << args;
        }
        for (const std::string_view args : {"help", "--help", "--version"}) {
            // Each of these is a single word, so it can go to the parser as a list of one view
            // without being split first.
            const ParsedCommand parsed = parseCommandLine({args}, variable);
            // Someone with a bad MESNET_BASE can still read the help. Only success is checked
            // here; what the commands hold is covered by the table above.
            EXPECT_TRUE(parsed.command) << variable << " " << args << ": " << parsed.error;
        }
    }
}

// The help text names every option the parser knows.
TEST(Usage, DocumentsEveryOption) {
    // The list is kept by hand and includes the three commands that reach the base. An option
    // added to the parser has to be added here as well, or its absence from the help text goes
    // unnoticed.
    for (const char* option :
         {"--base",     "--port",    "--help",    "--terminal", "--item",  "--table",
          "--function", "--command", "--message", "--count",    "--part7", "--aux",
          "--part9",    "--part10",  "--timeout", "--events",   "--time",  "--version",
          "order",      "listen",    "replay",    "--key",      "--keys"})
        EXPECT_NE(usageText().find(option), std::string_view::npos) << option;
}

} // namespace
