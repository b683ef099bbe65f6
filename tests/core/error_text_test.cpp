// The error box: its text (the "." rule) and its caption (the program title).
// Results are compared as UTF-8 so that a failure prints readable text.

#include <gtest/gtest.h>

#include <QString>
#include <string>

#include "error_text.h"

namespace {

// Two parameterised GoogleTest suites share one row type: a label, an input and the expected
// result. INSTANTIATE_TEST_SUITE_P hands each row to its suite's single TEST_P body, which decodes
// the input from UTF-8, runs one console function and compares the encoded result. To cover a new
// case, add a row; no new test body is needed.
struct TextCase {
    const char* label;
    const char* input; // UTF-8
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// TextCase; without it a failing row prints as raw bytes.
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.label;
}

// The label becomes part of the test's name, so it must be unique within its suite and hold only
// letters, digits or underscores. "Empty" may appear in both suites because their names differ.
std::string caseName(const testing::TestParamInfo<TextCase>& info) {
    return info.param.label;
}

class ErrorBoxText : public testing::TestWithParam<TextCase> {};

// The full stop is 0x2E. A comma (0x2C) sorts before it and stays bare, while a slash (0x2F) sorts
// after it, so "Stop/" becomes "Stop/.".
TEST_P(ErrorBoxText, AppendsAFullStopUnlessTheLastCharacterSortsAtOrBeforeIt) {
    EXPECT_EQ(console::errorBoxText(QString::fromUtf8(GetParam().input)).toStdString(),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorBoxText,
    testing::Values(
        TextCase{"Empty", "", ""},
        TextCase{"ConversionMessage", "'Edit2' is not a valid integer value",
                 "'Edit2' is not a valid integer value."},
        TextCase{"EndsInFullStop", "Stopped.", "Stopped."}, TextCase{"FullStopAlone", ".", "."},
        TextCase{"EndsInExclamationMark", "Stop!", "Stop!"},
        TextCase{"EndsInSpace", "Stop ", "Stop "}, TextCase{"EndsInComma", "Stop,", "Stop,"},
        TextCase{"EndsInHyphen", "Stop-", "Stop-"}, TextCase{"EndsInLineBreak", "Stop\n", "Stop\n"},
        TextCase{"EndsInSlash", "Stop/", "Stop/."}, TextCase{"EndsInDigit", "Error 5", "Error 5."},
        TextCase{"EndsInQuoteMark", "'12 '", "'12 '"}, TextCase{"OneLetter", "x", "x."},
        TextCase{"EndsInAccentedLetter", "Caf\u00e9", "Caf\u00e9."}),
    caseName);

class ProgramTitle : public testing::TestWithParam<TextCase> {};

// "C:\APPS\MY.CONSOLE.EXE" loses its folders, leaving "MY.CONSOLE.EXE", is cut to "MY" and lowered
// to "My".
TEST_P(ProgramTitle, IsTheFileNameCutAtItsFirstDotWithLaterCharactersLowered) {
    EXPECT_EQ(console::programTitle(QString::fromUtf8(GetParam().input)).toStdString(),
              GetParam().expected);
}

// Both separators count on any platform, and a dot in a folder name does not cut the title.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramTitle,
    testing::Values(TextCase{"PlainName", "Project1", "Project1"},
                    TextCase{"WindowsPath", "C:\\APPS\\MYCONSOLE.EXE", "Myconsole"},
                    TextCase{"UnixPath", "/usr/local/bin/Project1", "Project1"},
                    TextCase{"UnixPathUpperCase", "/opt/console/MYCONSOLE", "Myconsole"},
                    TextCase{"MixedSeparators", "C:/APPS\\TOOLS/RUN.EXE", "Run"},
                    TextCase{"SeveralDots", "C:\\APPS\\MY.CONSOLE.EXE", "My"},
                    TextCase{"DotInFolderOnly", "/opt/console.d/PROJECT1", "Project1"},
                    TextCase{"FirstCharacterKept", "project1.exe", "project1"},
                    TextCase{"LeadingDot", "/home/user/.CONSOLE", ""}, TextCase{"Empty", "", ""},
                    TextCase{"FolderOnly", "C:\\APPS\\", ""}, TextCase{"OneCharacter", "X", "X"},
                    TextCase{"OneCharacterBeforeDot", "x.EXE", "x"},
                    TextCase{"NonAsciiLowered", "\u00c9CRAN\u00c9.EXE", "\u00c9cran\u00e9"}),
    caseName);

} // namespace
