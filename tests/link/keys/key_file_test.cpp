// The key file on real files: what a file gives, every way one is refused,
// and what a write leaves on the disk.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "link/keys/key_file.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace mesnet::keys;
using Kind = KeyError::Kind;

const std::string kKeyA = "00112233445566778899aabbccddeeff0123456789abcdeffedcba9876543210";
const std::string kKeyB = "ffeeddccbbaa99887766554433221100fedcba98765432100123456789abcdef";
// A key that is also a decimal number. Put where the terminal belongs, it is refused as out of
// range, not as something other than a number.
const std::string kDigitsKey = std::string(64, '7');

// Reads two digits per byte: for i = 1 it takes digits 2 and 3, and "11" becomes 17. The text must
// hold all 64 digits, as substr or stoi throws on a shorter one.
SecretKey keyOf(const std::string& hex) {
    SecretKey key;
    for (std::size_t i = 0; i < kKeyBytes; ++i)
        key.bytes()[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return key;
}

std::string upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

mode_t modeOf(const std::string& path) {
    struct stat status {};
    // EXPECT, because ASSERT can't be used in a function that returns a value. If stat fails, the
    // zeroed status makes the result 0.
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    // Keeps the permission bits and drops the file type, so a regular file with mode 0600 compares
    // equal to 0600.
    return status.st_mode & 07777;
}

void writeFile(const std::string& path, const std::string& text, mode_t mode) {
    // The stream is a temporary, closed at the end of this statement. The text is therefore
    // written before the mode changes, which matters for modes that don't let the owner write.
    std::ofstream(path, std::ios::binary) << text;
    // Sets the exact mode; the umask only affects how the file is created.
    std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode));
}

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The keys as terminal and hex digits: comparable, and printable when a test
// fails, which the test keys may be.
std::map<std::int32_t, std::string> hexOf(const KeyTable& keys) {
    std::map<std::int32_t, std::string> out;
    for (const auto& [terminal, key] : keys) {
        std::string hex;
        for (std::uint8_t byte : key.bytes()) {
            const char digits[] = "0123456789abcdef";
            // High half first and in lowercase, as in the key constants, so the strings compare
            // directly: 0x1f gives "1f".
            hex += digits[byte >> 4];
            hex += digits[byte & 15];
        }
        out[terminal] = hex;
    }
    return out;
}

struct FileCase {
    const char* label;
    std::string text;
    mode_t mode;
    std::map<std::int32_t, std::string> keys; // when there is no error
    // Empty when the file must be read. Otherwise the kind expected, with keys left empty.
    std::optional<Kind> error;
    std::string reason; // "PATH" stands for the file's path
};

// Shows the label on a failure, not the text with its keys.
void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.label;
}

class KeyFileRead : public testing::TestWithParam<FileCase> {
protected:
    test_support::TempDir folder;
};

// Each case ends in one of two ways, and each branch first checks that it is the expected one: a
// read where a refusal was due fails, and so does the reverse.
TEST_P(KeyFileRead, GivesTheKeysOrTheReason) {
    const FileCase& c = GetParam();
    const std::string path = folder.file("terminals.keys");
    writeFile(path, c.text, c.mode);
    try {
        const KeyTable keys = readKeyFile(path);
        EXPECT_FALSE(c.error) << "read, expected: " << c.reason;
        EXPECT_EQ(hexOf(keys), c.keys);
    } catch (const KeyError& e) {
        // ASSERT, since the next line dereferences the optional.
        ASSERT_TRUE(c.error) << e.what();
        EXPECT_EQ(e.kind(), *c.error);
        std::string reason = c.reason;
        // Replaces each PATH, as the reasons about modes name the file twice. The search starts
        // over every time, so the real path must not contain PATH itself or the loop would not
        // end.
        for (std::size_t at; (at = reason.find("PATH")) != std::string::npos;)
            reason.replace(at, 4, path);
        EXPECT_EQ(e.what(), reason);
        // The forms in which the cases write a key: as it is, in uppercase, one digit short, and
        // all decimal digits. The first 16 characters are enough to count as a leak.
        for (const std::string& key : {kKeyA, upper(kKeyA), kKeyA.substr(1), kDigitsKey})
            EXPECT_EQ(std::string(e.what()).find(key.substr(0, 16)), std::string::npos)
                << "key material in: " << e.what();
    }
}

// For cases whose bad line is the first.
const std::string kExpected = "PATH:1: expected a terminal number and its key, 64 lowercase hex "
                              "digits";
// Only the tail, because the start differs: a short number is repeated, as in "terminal 0", but a
// key in the terminal's place is called "the terminal number" and its digits are left out.
const std::string kRange = " is out of range (1 to 2147483647)";

// clang-format off
const FileCase fileCases[] = {
    {"TwoTerminals", "3 " + kKeyA + "\n12 " + kKeyB + "\n", 0600, {{3, kKeyA}, {12, kKeyB}}, {}, ""},
    {"CommentsAndBlankLines", "# keys\n\n   # indented\n3 " + kKeyA + "\n \t\n", 0600,
     {{3, kKeyA}}, {}, ""},
    {"BlanksAroundAndBetween", " \t3 \t " + kKeyA + " \r\n", 0600, {{3, kKeyA}}, {}, ""},
    {"LastLineWithoutEnd", "3 " + kKeyA, 0600, {{3, kKeyA}}, {}, ""},
    {"EmptyFile", "", 0600, {}, {}, ""},
    {"LowestAndHighestTerminal", "1 " + kKeyA + "\n2147483647 " + kKeyB + "\n", 0600,
     {{1, kKeyA}, {2147483647, kKeyB}}, {}, ""},
    {"OwnerReadOnly", "3 " + kKeyA + "\n", 0400, {{3, kKeyA}}, {}, ""},

    {"NoKey", "3\n", 0600, {}, Kind::Malformed, kExpected},
    {"ThirdField", "3 " + kKeyA + " spare\n", 0600, {}, Kind::Malformed, kExpected},
    {"CommentAfterKey", "3 " + kKeyA + " # front door\n", 0600, {}, Kind::Malformed, kExpected},
    {"UppercaseKey", "3 " + upper(kKeyA) + "\n", 0600, {}, Kind::Malformed,
     "PATH:1: the key of terminal 3 is not 64 lowercase hex digits"},
    {"ShortKey", "# one\n3 " + kKeyA.substr(1) + "\n", 0600, {}, Kind::Malformed,
     "PATH:2: the key of terminal 3 is not 64 lowercase hex digits"},
    {"TerminalNotANumber", "t3 " + kKeyA + "\n", 0600, {}, Kind::Malformed,
     "PATH:1: the terminal number is not a decimal number"},
    {"KeyBeforeTerminal", kKeyA + " 3\n", 0600, {}, Kind::Malformed,
     "PATH:1: the terminal number is not a decimal number"},
    {"DigitsKeyBeforeTerminal", kDigitsKey + " 3\n", 0600, {}, Kind::Malformed,
     "PATH:1: the terminal number" + kRange},
    {"TerminalZero", "\n0 " + kKeyA + "\n", 0600, {}, Kind::Malformed, "PATH:2: terminal 0" + kRange},
    {"TerminalNegative", "-1 " + kKeyA + "\n", 0600, {}, Kind::Malformed,
     "PATH:1: terminal -1" + kRange},
    {"TerminalPastInt32", "2147483648 " + kKeyA + "\n", 0600, {}, Kind::Malformed,
     "PATH:1: terminal 2147483648" + kRange},
    {"DuplicateTerminal", "3 " + kKeyA + "\n# again\n3 " + kKeyB + "\n", 0600, {}, Kind::Malformed,
     "PATH:3: terminal 3 has a key already, on line 1"},
    {"DuplicateWithLeadingZero", "3 " + kKeyA + "\n03 " + kKeyB + "\n", 0600, {}, Kind::Malformed,
     "PATH:2: terminal 3 has a key already, on line 1"},

    {"ReadableByOthers", "3 " + kKeyA + "\n", 0644, {}, Kind::Unsafe,
     "PATH is readable by others (mode 0644); run: chmod 600 PATH"},
    {"ReadableByGroup", "3 " + kKeyA + "\n", 0640, {}, Kind::Unsafe,
     "PATH is readable by its group (mode 0640); run: chmod 600 PATH"},
    {"ReadableByOthersNotGroup", "3 " + kKeyA + "\n", 0604, {}, Kind::Unsafe,
     "PATH is readable by others (mode 0604); run: chmod 600 PATH"},
    {"WritableByGroup", "3 " + kKeyA + "\n", 0620, {}, Kind::Unsafe,
     "PATH is writable by its group (mode 0620); run: chmod 600 PATH"},
    {"UnsafeBeforeMalformed", "garbage\n", 0644, {}, Kind::Unsafe,
     "PATH is readable by others (mode 0644); run: chmod 600 PATH"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, KeyFileRead, testing::ValuesIn(fileCases),
                         [](const auto& info) { return std::string(info.param.label); });

class KeyFile : public testing::Test {
protected:
    // No umask hides a mode set too wide.
    KeyFile()
        : oldMask_(::umask(0)) {}
    // The umask belongs to the whole process, so it is put back for the tests that run after this
    // one.
    ~KeyFile() override { ::umask(oldMask_); }

    test_support::TempDir folder;

private:
    // umask() returns the old mask while it sets the new one, which is how the constructor gets
    // this value.
    mode_t oldMask_;
};

// No file is an empty table, not an error, even when the folders above it don't exist.
TEST_F(KeyFile, MissingFileOrFolderHoldsNoKeys) {
    EXPECT_TRUE(readKeyFile(folder.file("terminals.keys")).empty());
    EXPECT_TRUE(readKeyFile(folder.file("absent/mesnet/terminals.keys")).empty());
}

// Something that exists but isn't a regular file is an error, unlike a missing file.
TEST_F(KeyFile, FolderInItsPlaceIsUnreadable) {
    std::filesystem::create_directory(folder.file("terminals.keys"));
    try {
        readKeyFile(folder.file("terminals.keys"));
        FAIL() << "a folder was read as a key file";
    } catch (const KeyError& e) {
        EXPECT_EQ(e.kind(), Kind::Unreadable);
        EXPECT_EQ(e.what(),
                  "cannot read " + folder.file("terminals.keys") + ": not a regular file");
    }
}

TEST_F(KeyFile, WrittenKeysReadBackInPrivateFolderAndFile) {
    const std::string path = folder.file("config/mesnet/terminals.keys");
    // Listed from the highest terminal to the lowest, so the ascending order checked in the file
    // doesn't come from the order given here.
    KeyTable keys = {
        {2147483647, SecretKey::generate()}, {7, SecretKey::generate()}, {1, keyOf(kKeyA)}};
    // Neither folder exists yet; the write creates both.
    writeKeyFile(path, keys);

    EXPECT_EQ(hexOf(readKeyFile(path)), hexOf(keys));
    // With the umask at 0, these modes are the ones the write itself asked for, on the file and on
    // both new folders.
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(folder.file("config/mesnet")), 0700u);
    EXPECT_EQ(modeOf(folder.file("config")), 0700u);
    // A comment, then the terminals in ascending order.
    const std::string text = contents(path);
    // Stops the test if there is no comment, since the next step cuts off the first line as one.
    ASSERT_TRUE(text.starts_with("# "));
    const std::string body = text.substr(text.find('\n') + 1);
    EXPECT_EQ(body, "1 " + kKeyA + "\n7 " + hexOf(keys)[7] + "\n2147483647 " +
                        hexOf(keys)[2147483647] + "\n");
}

TEST_F(KeyFile, RewriteReplacesTheFileAndLeavesNothingBeside) {
    const std::string path = folder.file("terminals.keys");
    writeKeyFile(path, {{1, keyOf(kKeyA)}});
    // Makes the file read-only. The write must still succeed and leave mode 0600, so the old
    // file's mode is neither an obstacle nor carried over.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    writeKeyFile(path, {{2, keyOf(kKeyB)}});

    // Terminal 1 is gone: a write stores the table it is given and doesn't merge it with what the
    // file held.
    EXPECT_EQ(hexOf(readKeyFile(path)), (std::map<std::int32_t, std::string>{{2, kKeyB}}));
    EXPECT_EQ(modeOf(path), 0600u);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        names.push_back(entry.path().filename().string());
    // A single name, so no temporary or backup file stays in the folder.
    EXPECT_EQ(names, std::vector<std::string>{"terminals.keys"});
}

TEST_F(KeyFile, FailedWriteLeavesNoTemporaryFile) {
    const std::string path = folder.file("terminals.keys");
    // A folder with a file inside stands where the key file should go, so putting the new file in
    // its place fails.
    std::filesystem::create_directory(path);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    std::ofstream(path + "/inside") << "x";
    try {
        writeKeyFile(path, {{1, keyOf(kKeyA)}});
        FAIL() << "wrote over a folder";
    } catch (const KeyError& e) {
        EXPECT_EQ(e.kind(), Kind::Unwritable);
        // Only the start is compared, as the rest is the cause of the failure.
        EXPECT_TRUE(std::string(e.what()).starts_with("cannot replace " + path + ": ")) << e.what();
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        names.push_back(entry.path().filename().string());
    // The one entry is the folder made above. The listing doesn't go into it, so the file inside
    // isn't counted.
    EXPECT_EQ(names, std::vector<std::string>{"terminals.keys"});
}

TEST(SecretKey, GeneratedKeysDifferAndAreNotZero) {
    const SecretKey a = SecretKey::generate();
    const SecretKey b = SecretKey::generate();
    // Two random 32-byte keys being equal by chance is too unlikely to matter.
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(a == SecretKey{});
    // A copy is equal to its source, so == compares the bytes and not which object holds them.
    EXPECT_TRUE(a == SecretKey(a));
}

} // namespace
