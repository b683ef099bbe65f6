// The error box: its text (the "." rule) and its caption (the program title).
// Results are compared as UTF-8 so that a failure prints readable text.

#include <gtest/gtest.h>

#include <QString>
#include <string>

#include "console/core/error_text.h"

namespace {

// Shared by both suites below. The label becomes part of the test's name, so it may hold only
// letters, digits and underscores and must be unique within its list.
struct TextCase {
    const char* label;
    const char* input; // UTF-8
    const char* expected;
};

// Prints the label in place of the struct's pointers, which would tell nothing in a failure.
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.label;
}

std::string caseName(const testing::TestParamInfo<TextCase>& info) {
    return info.param.label;
}

// A type of its own for each suite, though both take TextCase, keeps the box text cases and the
// title cases apart.
class ErrorBoxText : public testing::TestWithParam<TextCase> {};

// The rule goes by character order, with "." at 0x2E: "-" (0x2D) is left alone, "/" (0x2F) gets a
// full stop, and so does a digit or a letter. Empty text stays empty.
TEST_P(ErrorBoxText, AppendsAFullStopUnlessTheLastCharacterSortsAtOrBeforeIt) {
    EXPECT_EQ(console::errorBoxText(QString::fromUtf8(GetParam().input)).toStdString(),
              GetParam().expected);
}

// clang-format off
const TextCase boxTextCases[] = {
    {"Empty", "", ""},
    {"ConversionMessage", "'Edit2' is not a valid integer value",
                          "'Edit2' is not a valid integer value."},
    {"EndsInFullStop", "Stopped.", "Stopped."},
    {"FullStopAlone", ".", "."},
    // Characters that sort before ".".
    {"EndsInExclamationMark", "Stop!", "Stop!"},
    {"EndsInSpace", "Stop ", "Stop "},
    {"EndsInComma", "Stop,", "Stop,"},
    {"EndsInHyphen", "Stop-", "Stop-"},
    {"EndsInQuoteMark", "'12 '", "'12 '"},
    {"EndsInLineBreak", "Stop\n", "Stop\n"},
    // Characters that sort after it.
    {"EndsInSlash", "Stop/", "Stop/."},
    {"EndsInDigit", "Error 5", "Error 5."},
    {"OneLetter", "x", "x."},
    {"EndsInAccentedLetter", "Caf\u00e9", "Caf\u00e9."},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, ErrorBoxText, testing::ValuesIn(boxTextCases), caseName);

class ProgramTitle : public testing::TestWithParam<TextCase> {};

// The folder has to go before the cut at the dot, or "/opt/console.d/PROJECT1" would end at
// "console". Both "/" and "\" separate folders on every platform. The first character keeps its
// case, so "project1.exe" gives "project1", and a name that starts with a dot gives an empty
// title.
TEST_P(ProgramTitle, IsTheFileNameCutAtItsFirstDotWithLaterCharactersLowered) {
    EXPECT_EQ(console::programTitle(QString::fromUtf8(GetParam().input)).toStdString(),
              GetParam().expected);
}

// clang-format off
const TextCase titleCases[] = {
    {"PlainName", "Project1", "Project1"},
    {"WindowsPath", "C:\\APPS\\MYCONSOLE.EXE", "Myconsole"},
    {"UnixPath", "/usr/local/bin/Project1", "Project1"},
    {"UnixPathUpperCase", "/opt/console/MYCONSOLE", "Myconsole"},
    {"MixedSeparators", "C:/APPS\\TOOLS/RUN.EXE", "Run"},
    {"SeveralDots", "C:\\APPS\\MY.CONSOLE.EXE", "My"},
    {"DotInFolderOnly", "/opt/console.d/PROJECT1", "Project1"},
    {"FirstCharacterKept", "project1.exe", "project1"},
    {"LeadingDot", "/home/user/.CONSOLE", ""},
    {"Empty", "", ""},
    {"FolderOnly", "C:\\APPS\\", ""},
    {"OneCharacter", "X", "X"},
    {"OneCharacterBeforeDot", "x.EXE", "x"},
    {"NonAsciiLowered", "\u00c9CRAN\u00c9.EXE", "\u00c9cran\u00e9"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, ProgramTitle, testing::ValuesIn(titleCases), caseName);

} // namespace
