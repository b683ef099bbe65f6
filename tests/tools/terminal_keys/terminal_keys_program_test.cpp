// terminal-keys run as a program on a real key file: what each command
// prints and its exit status, what it leaves in the file, and that no key
// reaches its output but the one export asks for.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "link/keys/export_line.h"
#include "link/keys/key_file.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

namespace keys = mesnet::keys;

// 64 hex digits, two for each of 32 bytes. The digits must be lower case, because hexOf writes
// lower case and the test compares the two as text.
const std::string kKeyA = "00112233445566778899aabbccddeeff0123456789abcdeffedcba9876543210";
// Differs from kKeyA, so a key that ends up under the wrong terminal number is noticed.
const std::string kKeyB = "ffeeddccbbaa99887766554433221100fedcba98765432100123456789abcdef";
// The key file most rows start from: a comment line, then one line for each terminal with its
// number, a space and the key. Terminals 3 and 5 with these two keys are what After::Kept is
// judged against.
const std::string kStartText = "# two terminals\n3 " + kKeyA + "\n5 " + kKeyB + "\n";

// Turns a key back into the form it has in the key file, two digits a byte with the high half
// first, so that it can be compared with kKeyA and kKeyB.
std::string hexOf(const keys::SecretKey& key) {
    std::string hex;
    for (std::uint8_t byte : key.bytes()) {
        // The high four bits choose the first digit and the low four the second: 0xab gives 10 and
        // 11, so "ab".
        hex += "0123456789abcdef"[byte >> 4];
        hex += "0123456789abcdef"[byte & 15];
    }
    return hex;
}

// Builds the line that export should print, using the same exportLine the library offers. The
// tests therefore check that the program prints that line, not how the line is made up.
std::string exportOf(std::int32_t terminal, const std::string& hex) {
    keys::SecretKey key;
    // Digits 2i and 2i+1 make byte i: in kKeyA, i = 1 takes "11", which is 17. The hex text must
    // hold two digits for each of the kKeyBytes bytes, as substr throws when it starts past the
    // end.
    for (std::size_t i = 0; i < keys::kKeyBytes; ++i)
        key.bytes()[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return keys::exportLine(terminal, key).str();
}

// Reads the bytes as they are, for the check that a refused command left the file alone. A file
// that cannot be opened gives an empty string.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The mask drops the file type from st_mode but keeps the set-id and sticky bits along with the
// permissions, so an unexpected extra bit fails the comparison. If stat fails the result is 0,
// which differs from the modes the rows use.
mode_t modeOf(const std::string& path) {
    // The word struct is needed: the function stat hides the type of the same name.
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// What a terminal's key is after the run, beside the key file at the start.
enum class After { Kept, New };

// A key file as the test writes it before the run. The mode is given in octal, as for chmod.
struct Start {
    std::string text;
    mode_t mode;
};

// One run of the program with all that is checked after it. An empty errHas demands an empty
// standard error. For after, an empty map and none differ: the first asks for a file of mode 0600
// with no keys left in it, the second for an untouched or missing file.
struct ProgramCase {
    const char* label;
    std::optional<Start> start;              // the key file before the run; none: no file
    std::vector<std::string> args;           // "FILE" stands for the key file
    std::optional<std::string> keysVariable; // MESNET_KEYS, unset when none
    // The rows expect 0 when the command did its work, 2 when the command line is wrong and 3 when
    // the key file or its contents stand in the way.
    int status;
    std::string out;                 // standard output, whole; "FILE" as above
    std::vector<std::string> errHas; // parts of standard error, in order
    // The file's keys after the run, written 0600; none: the file is as it
    // was, byte for byte and mode, or still missing.
    std::optional<std::map<std::int32_t, After>> after;
};

void PrintTo(const ProgramCase& c, std::ostream* os) {
    *os << c.label;
}

// Puts the real path wherever a row says FILE, since the temporary folder is not known when the
// table is built. Each search starts again from the front, so the path itself must not contain
// FILE or the loop would not end.
std::string replaced(std::string text, const std::string& file) {
    for (std::size_t at; (at = text.find("FILE")) != std::string::npos;)
        text.replace(at, 4, file);
    return text;
}

// GoogleTest builds a new fixture object for each test, so each one gets its own TempDir. file()
// is the path the program should work out for itself once XDG_CONFIG_HOME is set to the config
// folder inside it.
class KeyFolder : public testing::Test {
protected:
    // Where keys go by default here: no test touches the real home folder.
    std::string file() const { return folder.file("config/mesnet/terminals.keys"); }
    test_support::TempDir folder;
};

// Adds the table's parameter to KeyFolder by way of WithParamInterface, which leaves KeyFolder
// itself usable for the plain TEST_F below.
class KeysProgram : public KeyFolder, public testing::WithParamInterface<ProgramCase> {};

TEST_P(KeysProgram, PrintsChangesAndExitsAsDocumented) {
    const ProgramCase& c = GetParam();
    // With no start neither the file nor its folder is made, so a row such as
    // AddAtTheDefaultLocation also checks that the program creates the folders it needs.
    if (c.start) {
        std::filesystem::create_directories(std::filesystem::path(file()).parent_path());
        // The stream is a temporary and closes at the end of this statement, so the text is
        // written out before the mode changes and the program starts.
        std::ofstream(file(), std::ios::binary) << c.start->text;
        // The mode is set in a step of its own because a new file gets its mode from the umask.
        // The values of std::filesystem::perms are the POSIX bits, so the cast keeps 0640 as 0640.
        std::filesystem::permissions(file(), static_cast<std::filesystem::perms>(c.start->mode));
    }
    std::vector<std::string> args;
    for (const std::string& arg : c.args)
        args.push_back(replaced(arg, file()));
    // Stays without a value when the row gives none, so that the program runs with MESNET_KEYS
    // unset and falls back to XDG_CONFIG_HOME.
    std::optional<std::string> variable;
    if (c.keysVariable)
        variable = replaced(*c.keysVariable, file());

    const ProgramRun run = runProgram(TERMINAL_KEYS, args,
                                      {{keys::kKeysVariable, variable},
                                       {"XDG_CONFIG_HOME", folder.file("config")},
                                       {"HOME", folder.file("home")}});

    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, replaced(c.out, file()));
    // Each search begins where the last match ended, so the parts must appear in the order given
    // and cannot overlap: the error first, then the hint in kTry.
    std::size_t from = 0;
    for (const std::string& part : c.errHas) {
        const std::string wanted = replaced(part, file());
        const std::size_t at = run.err.find(wanted, from);
        ASSERT_NE(at, std::string::npos) << "missing: " << wanted << "\nin: " << run.err;
        from = at + wanted.size();
    }
    // A row that names no error text must not print to standard error at all, so a stray warning
    // fails it.
    if (c.errHas.empty()) {
        EXPECT_EQ(run.err, "");
    }

    // For commands that were refused, or had nothing to read, the file must be as before: missing
    // if it was missing, else with the same bytes and mode.
    if (!c.after) {
        EXPECT_EQ(std::filesystem::exists(file()), c.start.has_value());
        if (c.start) {
            EXPECT_EQ(contents(file()), c.start->text);
            EXPECT_EQ(modeOf(file()), c.start->mode);
        }
        // The file may be missing or malformed here on purpose, so it must not go on to be read as
        // a key table.
        return;
    }
    EXPECT_EQ(modeOf(file()), 0600u);
    // Reads the result with the library's own reader, which also shows that what the program wrote
    // can be read back.
    const keys::KeyTable table = keys::readKeyFile(file());
    std::map<std::int32_t, After> after;
    for (const auto& [terminal, key] : table) {
        const std::string hex = hexOf(key);
        // Kept means the starting key under its own number. Anything else counts as New, so
        // terminal 3 holding the key of terminal 5 would be New and fail a row that expects Kept.
        after[terminal] = (terminal == 3 && hex == kKeyA) || (terminal == 5 && hex == kKeyB)
                              ? After::Kept
                              : After::New;
        // No key shows but as the export line asked for.
        EXPECT_EQ(run.err.find(hex), std::string::npos);
        // The raw hex must not show even for export, which prints the key in the encoding of
        // exportLine instead.
        EXPECT_EQ(run.out.find(hex), std::string::npos);
        const std::string encoded = exportOf(terminal, hex);
        EXPECT_EQ(run.err.find(encoded), std::string::npos);
        // front() needs at least one argument. The row without arguments expects no keys after the
        // run and has returned above.
        if (c.args.front() != "export") {
            // Only the part from the last colon on is searched for, so a leaked key is found
            // whatever text the program put before it.
            EXPECT_EQ(run.out.find(encoded.substr(encoded.rfind(':'))), std::string::npos);
        }
    }
    // Comparing whole maps also catches a terminal that is missing or one too many.
    EXPECT_EQ(after, *c.after);
}

const Start kStart{kStartText, 0600};
// For commands that should change nothing in a good file. Naming the keys, rather than leaving
// after empty, also sends the row through the search for leaked keys.
const std::map<std::int32_t, After> kBothKept = {{3, After::Kept}, {5, After::Kept}};
// Follows the error in the rows for wrong command lines, which exit with 2. The rows that exit
// with 3 do not ask for it.
const std::string kTry = "Try 'terminal-keys --help'.\n";

// clang-format off
const ProgramCase programCases[] = {
    {"AddToNewFile", {}, {"--keys", "FILE", "add", "7", "2"}, {}, 0,
     "terminal 7: key added to FILE\nterminal 2: key added to FILE\n", {},
     {{{2, After::New}, {7, After::New}}}},
    {"AddAtTheDefaultLocation", {}, {"add", "4"}, {}, 0, "terminal 4: key added to FILE\n", {},
     {{{4, After::New}}}},
    {"AddWhereTheVariableSays", kStart, {"add", "9"}, "FILE", 0, "terminal 9: key added to FILE\n",
     {}, {{{3, After::Kept}, {5, After::Kept}, {9, After::New}}}},
    {"AddExistingRefused", kStart, {"--keys", "FILE", "add", "9", "3"}, {}, 3, "",
     {"terminal-keys: terminal 3 has a key already in FILE (add --replace to replace it)\n"}, {}},
    {"AddReplace", kStart, {"add", "--replace", "3", "9", "--keys", "FILE"}, {}, 0,
     "terminal 3: key replaced in FILE\nterminal 9: key added to FILE\n", {},
     {{{3, After::New}, {5, After::Kept}, {9, After::New}}}},
    {"AddIfMissingKeepsTheKeys", kStart, {"add", "--if-missing", "5", "9"}, {}, 0,
     "terminal 5: key kept in FILE\nterminal 9: key added to FILE\n", {},
     {{{3, After::Kept}, {5, After::Kept}, {9, After::New}}}},
    {"AddIfMissingTwiceChangesNothing", kStart, {"add", "--if-missing", "3", "5"}, {}, 0,
     "terminal 3: key kept in FILE\nterminal 5: key kept in FILE\n", {}, kBothKept},
    {"AddIfMissingOrReplace", kStart, {"add", "--if-missing", "--replace", "9"}, {}, 2, "",
     {"add takes --replace or --if-missing, not both", kTry}, {}},
    {"Remove", kStart, {"remove", "3"}, {}, 0, "terminal 3: key removed from FILE\n", {},
     {{{5, After::Kept}}}},
    {"RemoveLast", {{"7 " + kKeyA + "\n", 0600}}, {"remove", "7"}, {}, 0,
     "terminal 7: key removed from FILE\n", {}, {{}}},
    {"RemoveUnknown", kStart, {"remove", "4"}, {}, 3, "",
     {"terminal-keys: terminal 4 has no key in FILE\n"}, {}},
    {"RemoveWithoutFile", {}, {"remove", "4"}, {}, 3, "",
     {"terminal-keys: terminal 4 has no key in FILE\n"}, {}},
    {"ListNumbersOnly", kStart, {"list"}, {}, 0, "3\n5\n", {}, kBothKept},
    {"ListWithoutFile", {}, {"list"}, {}, 0, "", {}, {}},
    {"Export", kStart, {"export", "5"}, {}, 0, exportOf(5, kKeyB) + "\n", {}, kBothKept},
    {"ExportUnknown", kStart, {"export", "4"}, {}, 3, "",
     {"terminal-keys: terminal 4 has no key in FILE\n"}, {}},
    {"ReadableByOthersRefused", {{kStartText, 0644}}, {"list"}, {}, 3, "",
     {"terminal-keys: FILE is readable by others (mode 0644); run: chmod 600 FILE\n"}, {}},
    {"ReadableByGroupNotReplaced", {{kStartText, 0640}}, {"add", "9"}, {}, 3, "",
     {"terminal-keys: FILE is readable by its group (mode 0640); run: chmod 600 FILE\n"}, {}},
    {"UnsafeExportRefused", {{kStartText, 0604}}, {"export", "3"}, {}, 3, "",
     {"readable by others (mode 0604)"}, {}},
    {"MalformedFileNotReplaced", {{"3 " + kKeyA + "\n3 " + kKeyB + "\n", 0600}}, {"add", "9"}, {},
     3, "", {"terminal-keys: FILE:2: terminal 3 has a key already, on line 1\n"}, {}},
    {"FolderInPlaceOfFile", {}, {"--keys", ".", "list"}, {}, 3, "",
     {"terminal-keys: cannot read .: not a regular file\n"}, {}},
    {"UsageError", kStart, {"add", "0"}, {}, 2, "",
     {"terminal-keys: '0' is not a terminal number (1 to 2147483647)\n", kTry}, {}},
    {"NoCommand", {}, {}, {}, 2, "",
     {"terminal-keys: no command given (add, remove, list, export or help)\n", kTry}, {}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, KeysProgram, testing::ValuesIn(programCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(KeyFolder, ExportQrDrawsTheCodeBelowTheLine) {
    std::filesystem::create_directories(std::filesystem::path(file()).parent_path());
    std::ofstream(file()) << kStartText;
    // Read and write for the owner alone, that is 0600. With a looser mode export would refuse the
    // file, as the row UnsafeExportRefused shows.
    std::filesystem::permissions(file(), std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_write);
    const ProgramRun run = runProgram(TERMINAL_KEYS, {"export", "--qr", "3"},
                                      {{"XDG_CONFIG_HOME", folder.file("config")}});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string line = exportOf(3, kKeyA) + "\n";
    // Must hold before the drawing is cut off below, since that cut skips as many bytes as the
    // line has.
    ASSERT_TRUE(run.out.starts_with(line)) << run.out;
    // Lines of equal width of half blocks and blanks, the first of the quiet
    // zone: full blocks only.
    const std::string drawing = run.out.substr(line.size());
    // One character on the screen but three bytes in UTF-8, so widths in bytes are divided by
    // full.size() to get characters.
    const std::string full = "\u2588";
    const std::size_t firstEnd = drawing.find('\n');
    ASSERT_NE(firstEnd, std::string::npos);
    // The smallest QR code is 21 modules wide, so even without a margin the first line has more
    // than 20 characters.
    EXPECT_GT(firstEnd, 20 * full.size());
    for (std::size_t at = 0; at < firstEnd; at += full.size())
        EXPECT_EQ(drawing.compare(at, full.size(), full), 0) << "at byte " << at;
    std::size_t lines = 0;
    // Moves from the start of one line to the start of the next, and ends when the last newline
    // was the last byte.
    for (std::size_t at = 0; at < drawing.size(); at = drawing.find('\n', at) + 1) {
        const std::size_t end = drawing.find('\n', at);
        // Stops the test when a newline is missing. Without this the step of the loop would add 1
        // to npos, wrap to 0 and start over for ever.
        ASSERT_NE(end, std::string::npos) << "the drawing's last line has no end";
        std::size_t characters = 0;
        // Counts characters by leaving out UTF-8 continuation bytes, whose top two bits are 10.
        // The full block is E2 96 88: only E2 passes the test, so it counts once.
        for (std::size_t i = at; i < end; ++i)
            characters += (static_cast<unsigned char>(drawing[i]) & 0xC0) != 0x80;
        EXPECT_EQ(characters, firstEnd / full.size()) << "line " << lines;
        ++lines;
    }
    // Each line of text shows two rows of modules. The code is square with an odd side, so the
    // last line is half used: a width of 45 takes 23 lines, and 2 * 23 = 45 + 1.
    EXPECT_EQ(2 * lines, firstEnd / full.size() + 1);
}

TEST(KeysProgramHelp, TellsEveryOptionItsDefaultAndTheExitStatuses) {
    const ProgramRun run = runProgram(TERMINAL_KEYS, {"--help"});
    EXPECT_EQ(run.status, 0);
    for (const std::string option :
         {"--keys FILE", "--replace", "--if-missing", "--qr", "--help", "--version", "MESNET_KEYS"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    // The line break and indent are part of the search, so the numbers must stand at the start of
    // their own lines under the heading and not just somewhere in the text.
    EXPECT_NE(run.out.find("Exit status:\n  0 "), std::string::npos);
    EXPECT_NE(run.out.find("\n  2  "), std::string::npos);
    EXPECT_NE(run.out.find("\n  3  "), std::string::npos);
}

} // namespace
