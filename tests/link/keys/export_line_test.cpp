// The export line: what it looks like, that it reads back, and every way a
// line is refused without its key showing in the reason.
#include <gtest/gtest.h>

#include <string>

#include "link/keys/export_line.h"

namespace {

using namespace mesnet::keys;

// The bytes 0, 1, ..., 31, and their base64url (RFC 4648) without padding.
SecretKey countingKey() {
    SecretKey key;
    for (std::size_t i = 0; i < kKeyBytes; ++i)
        key.bytes()[i] = static_cast<std::uint8_t>(i);
    return key;
}
// 32 bytes are 256 bits, and at 6 bits a character that takes 43. The first three bytes, 0, 1 and
// 2, give "AAEC"; the last character holds 4 bits of the key and two zero bits.
const std::string kCounting = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";

TEST(ExportLine, IsThePrefixTerminalAndUnpaddedBase64url) {
    EXPECT_EQ(exportLine(3, countingKey()).str(), "mesnet-key:v1:3:" + kCounting);
    SecretKey high;
    // Bytes fb ff 00 split into the 6-bit values 62, 63, 60 and 0, written "-_8A". The first two
    // are where base64url differs from standard base64, which has + and /. The other bytes stay
    // zero and give the remaining A's.
    high.bytes()[0] = 0xfb;
    high.bytes()[1] = 0xff;
    EXPECT_EQ(exportLine(2147483647, high).str(),
              "mesnet-key:v1:2147483647:-_8" + std::string(40, 'A'));
}

TEST(ExportLine, ReadsBackTheSameTerminalAndKey) {
    // The lowest terminal, an ordinary one and the highest that is allowed.
    for (const std::int32_t terminal : {1, 3, 2147483647}) {
        const SecretKey key = SecretKey::generate();
        const ExportedKey read = parseExportLine(exportLine(terminal, key).str());
        EXPECT_EQ(read.terminal, terminal);
        // Checked as true or false, since EXPECT_EQ would print both keys when it fails.
        EXPECT_TRUE(read.key == key) << "terminal " << terminal;
    }
}

TEST(ExportLine, BlanksAroundAreIgnored) {
    // A space and a tab before, a carriage return and a line feed after. A blank inside the key is
    // refused, as a case below shows.
    const ExportedKey read = parseExportLine(" \tmesnet-key:v1:12:" + kCounting + "\r\n");
    EXPECT_EQ(read.terminal, 12);
    EXPECT_TRUE(read.key == countingKey());
}

struct RefusalCase {
    const char* label;
    std::string line;
    // The complete message, compared word for word.
    std::string reason;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.label;
}

class ExportLineRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(ExportLineRefusal, SaysWhichPartIsWrong) {
    const RefusalCase& c = GetParam();
    try {
        parseExportLine(c.line);
        FAIL() << "accepted";
    } catch (const KeyError& e) {
        EXPECT_EQ(e.kind(), KeyError::Kind::Malformed);
        EXPECT_EQ(e.what(), c.reason);
        // Looks for the key's first 12 characters, so a reason that quotes only the start of the
        // key fails too.
        EXPECT_EQ(std::string(e.what()).find(kCounting.substr(0, 12)), std::string::npos);
    }
}

const std::string kNotALine = "not a terminal key line: it must start with \"mesnet-key:\"";
// Given for too few parts only. A fifth part counts as belonging to the key and is refused with
// the key's reason.
const std::string kParts = "a key line has four parts: mesnet-key:v1:<terminal>:<key>";
// One reason covers zero, signs, leading zeros, an empty number and values past 32 bits.
const std::string kTerminal =
    "the terminal number is not 1 to 2147483647 in decimal without leading zeros";
// Also given for 43 valid characters whose last one has a spare bit set. The counting key ends in
// 8, value 60; a 9, value 61, differs only in those spare bits, so accepting it would give one key
// two spellings.
const std::string kKey = "the key is not 43 characters of unpadded base64url (32 bytes)";

// clang-format off
const RefusalCase refusalCases[] = {
    {"Empty", "", kNotALine},
    {"KeyAlone", kCounting, kNotALine},
    {"UppercasePrefix", "MESNET-KEY:v1:3:" + kCounting, kNotALine},
    {"OtherVersion", "mesnet-key:v2:3:" + kCounting,
     "unsupported key line version: only v1 is read"},
    {"NoTerminal", "mesnet-key:v1:" + kCounting, kParts},
    {"TerminalZero", "mesnet-key:v1:0:" + kCounting, kTerminal},
    {"LeadingZero", "mesnet-key:v1:03:" + kCounting, kTerminal},
    {"PlusSign", "mesnet-key:v1:+3:" + kCounting, kTerminal},
    {"Negative", "mesnet-key:v1:-3:" + kCounting, kTerminal},
    {"PastInt32", "mesnet-key:v1:2147483648:" + kCounting, kTerminal},
    {"ElevenDigits", "mesnet-key:v1:12345678901:" + kCounting, kTerminal},
    {"EmptyTerminal", "mesnet-key:v1::" + kCounting, kTerminal},
    {"Padded", "mesnet-key:v1:3:" + kCounting + "=", kKey},
    {"ShortKey", "mesnet-key:v1:3:" + kCounting.substr(1), kKey},
    {"EmptyKey", "mesnet-key:v1:3:", kKey},
    {"StandardAlphabet", "mesnet-key:v1:3:+/8" + std::string(40, 'A'), kKey},
    {"LowBitsSetInLastCharacter", "mesnet-key:v1:3:" + kCounting.substr(0, 42) + "9", kKey},
    {"FifthPart", "mesnet-key:v1:3:" + kCounting + ":x", kKey},
    {"BlankInside", "mesnet-key:v1:3:" + kCounting.substr(0, 20) + " " + kCounting.substr(21),
     kKey},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, ExportLineRefusal, testing::ValuesIn(refusalCases),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
