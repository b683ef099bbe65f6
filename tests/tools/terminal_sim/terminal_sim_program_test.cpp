// The terminal simulator run as a program: what it prints and the exit
// status for each way a run can go wrong, against a base that never answers.
// Its terminals' keys come from a key file of the test's (MESNET_KEYS) unless
// a case names others.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "link/keys/export_line.h"
#include "link/keys/key_file.h"
#include "link/net/base_address.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keys.h"
#include "tools/common/project_version.h"

namespace {

// A UDP socket on a loopback port that takes datagrams and never answers:
// a console that is not running, without the race of a port that was free.
class SilentBase {
public:
    // The braces leave the port at zero, so bind lets the kernel choose a free one and getsockname
    // reads back which it was. The socket stays bound as long as the object lives, so no other
    // program can take the port meanwhile, and datagrams sent to it queue up unread instead of
    // being refused.
    SilentBase() {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            ADD_FAILURE() << "cannot bind a loopback UDP socket";
        // The port comes back in network byte order; it is kept in host order because it is
        // printed into arguments and messages.
        port_ = ntohs(address.sin_port);
    }
    ~SilentBase() {
        if (fd_ >= 0)
            close(fd_);
    }
    // The object owns its descriptor; a copy would close the same number a second time, perhaps
    // after it had been given to something else.
    SilentBase(const SilentBase&) = delete;
    SilentBase& operator=(const SilentBase&) = delete;

    std::string port() const { return std::to_string(port_); }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// One run of the program and what must come of it. The placeholders in the arguments, the variable
// and the error parts are filled in only when the test runs, because the port and the folder
// differ from case to case.
struct ProgramCase {
    const char* label;
    std::vector<std::string> args;           // "PORT" stands for the silent base's port,
                                             // "KEYS/" for the test's folder of key files
    std::optional<std::string> baseVariable; // MESNET_BASE, unset when none
    int status;
    std::string out;                 // the whole standard output
    std::vector<std::string> errHas; // parts of standard error, in order
};

// GoogleTest finds this by argument-dependent lookup and prints the label where it would otherwise
// dump the bytes of the struct.
void PrintTo(const ProgramCase& c, std::ostream* os) {
    *os << c.label;
}

const std::string kTry = "Try 'terminal-sim --help'.";
const std::string kNoBase = "no base answered at 127.0.0.1:PORT (the console may not be running, "
                            "or runs on another port)";

// Asks the address parser itself for its complaint about the value, so the cases check that the
// program passes the reason on without repeating its wording here.
std::string libraryReason(const std::string& value) {
    std::string reason;
    mesnet::net::parseBaseAddress(value, reason);
    return reason;
}

std::string replacedAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at; (at = text.find(from)) != std::string::npos;)
        text.replace(at, from.size(), to);
    return text;
}

// Key files: the test keys of terminals 1 to 512 (MESNET_KEYS), the same
// file readable by its group, and the exported line of terminal 3.
class Program : public testing::TestWithParam<ProgramCase> {
protected:
    Program() {
        test_support::writeTestKeys(keys.file("terminals.keys"));
        test_support::writeTestKeys(keys.file("open.keys"));
        // Adding the bit keeps those already set: the owner's read and write with the group's read
        // make the mode 0640 that KeyFileOthersMayRead expects in the message.
        std::filesystem::permissions(keys.file("open.keys"), std::filesystem::perms::group_read,
                                     std::filesystem::perm_options::add);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a program can be started to read it.
        std::ofstream(keys.file("t3.key"))
            << mesnet::keys::exportLine(3, test_support::testKey(3)).str() << "\n";
    }

    // The folder's path has no final slash of its own here, so one is put back for the slash that
    // goes with the replaced "KEYS/".
    std::string replaced(const std::string& text) const {
        return replacedAll(replacedAll(text, "PORT", base.port()), "KEYS/",
                           keys.path().string() + "/");
    }

    // GoogleTest builds a new fixture for each case, so each has its own port and key files and
    // nothing queued on a socket carries over to the next run.
    SilentBase base;
    test_support::TempDir keys;
};

TEST_P(Program, PrintsAndExitsAsDocumented) {
    const ProgramCase& c = GetParam();
    std::vector<std::string> args;
    for (const std::string& arg : c.args)
        args.push_back(replaced(arg));
    // Stays without a value when the case names none, which leaves MESNET_BASE out of the
    // program's environment whatever the caller's shell has set.
    std::optional<std::string> variable;
    if (c.baseVariable)
        variable = replaced(*c.baseVariable);
    // MESNET_KEYS names the good key file in all cases. Those that pass --keys or --key therefore
    // also show that the option wins: MissingKeyFile must complain of none.keys although terminal
    // 1 has a key in terminals.keys.
    const ProgramRun run = runProgram(TERMINAL_SIM, args,
                                      {{mesnet::net::kBaseVariable, variable},
                                       {mesnet::keys::kKeysVariable, keys.file("terminals.keys")}});
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, c.out);
    // Each search starts where the last part ended, so the parts must appear in order and without
    // overlap. ListenNeverRegistered relies on this: terminal 4 must be reported before terminal
    // 3, as on its command line.
    std::size_t from = 0;
    for (const std::string& part : c.errHas) {
        const std::size_t at = run.err.find(replaced(part), from);
        // A missing part ends the test here, since adding the part's length to npos would wrap
        // round and start the next search at a meaningless place.
        ASSERT_NE(at, std::string::npos) << "missing: " << part << "\nin: " << run.err;
        from = at + part.size();
    }
    // A case that lists no parts demands a silent standard error, so an unexpected warning fails
    // it too.
    if (c.errHas.empty()) {
        EXPECT_EQ(run.err, "");
    }
}

// clang-format off
const ProgramCase programCases[] = {
    {"Version", {"--version"}, {}, 0, "terminal-sim " + std::string(project::kVersion) + "\n", {}},
    {"TrailingUnknownOption", {"order", "--item", "1", "--bogus"}, {}, 2, "",
     {"terminal-sim: unknown option --bogus for order\n", kTry}},
    {"TerminalZero", {"order", "--terminal", "0", "--port", "PORT"}, {}, 2, "",
     {"terminal 0 is never served", kTry}},
    {"ListenTerminalNegative", {"listen", "--terminal", "-1", "--port", "PORT"}, {}, 2, "",
     {"terminal -1 is never served"}},
    {"BaseVariableGarbage", {"order", "--item", "1"}, "garbage", 2, "",
     {"terminal-sim: MESNET_BASE=garbage: " + libraryReason("garbage") + "\n"}},
    {"BaseVariableNoAddress", {"listen", "--time", "1"}, "10.0.0.256:24680", 2, "",
     {"terminal-sim: MESNET_BASE=10.0.0.256:24680: " + libraryReason("10.0.0.256:24680") + "\n"}},
    {"TerminalWithoutKey", {"order", "--terminal", "600", "--port", "PORT"}, {}, 2, "",
     {"terminal-sim: terminal 600 has no key in KEYS/terminals.keys; add one with: "
      "terminal-keys add 600\n"}},
    {"ListenTerminalWithoutKey", {"listen", "--terminal", "3", "--terminal", "513"}, {}, 2, "",
     {"terminal 513 has no key"}},
    {"KeyFileOthersMayRead", {"order", "--keys", "KEYS/open.keys", "--port", "PORT"}, {}, 2, "",
     {"open.keys is readable by its group (mode 0640); run: chmod 600"}},
    {"MissingKeyFile", {"order", "--keys", "KEYS/none.keys", "--port", "PORT"}, {}, 2, "",
     {"terminal 1 has no key in KEYS/none.keys"}},
    {"ExportedKeyOfAnotherTerminal", {"order", "--terminal", "4", "--key", "KEYS/t3.key"}, {}, 2,
     "", {"terminal 4 has no key in the --key files; export it on the base's machine with: "
          "terminal-keys export 4\n"}},
    {"ExportedKeyMissing", {"order", "--key", "KEYS/none.key"}, {}, 2, "",
     {"cannot read the key line in KEYS/none.key"}},
    {"ExportedKeyTaken",
     {"order", "--terminal", "3", "--key", "KEYS/t3.key", "--timeout", "0.2", "--port", "PORT"},
     {}, 1, "", {"terminal 3: order 1 not acknowledged"}},
    {"OrderNotAcknowledged", {"order", "--terminal", "3", "--timeout", "0.2", "--port", "PORT"},
     {}, 1, "", {"terminal-sim: terminal 3: order 1 not acknowledged within 0.2 s: " + kNoBase}},
    {"OrderNotAcknowledgedWhereTheVariableSays", {"order", "--timeout", "0.2"}, "PORT", 1, "",
     {kNoBase}},
    {"ListenNeverRegistered",
     {"listen", "--terminal", "4", "--terminal", "3", "--time", "0.3", "--port", "PORT"}, {}, 1, "",
     {"terminal-sim: terminal 4: never registered: " + kNoBase,
      "terminal-sim: terminal 3: never registered: " + kNoBase}},
    {"ListenNeverRegisteredWithEvents",
     {"listen", "--events", "1", "--time", "0.3", "--port", "PORT"}, {}, 1, "",
     {"terminal 1: never registered"}},
    {"ReplayMissingFile", {"replay", "no-such-script", "--port", "PORT"}, {}, 3, "",
     {"terminal-sim: cannot read no-such-script: No such file or directory\n"}},
    {"ReplayDirectory", {"replay", ".", "--port", "PORT"}, {}, 3, "",
     {"terminal-sim: cannot read .: Is a directory\n"}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, Program, testing::ValuesIn(programCases),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
