// `web-terminal serve` refuses a stations file that is not one before it
// serves anything: exit status 1 and the file's line and reason on standard
// error, so a service manager's log says what to mend.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

struct BadFile {
    const char* what;
    const char* text;
    const char* said; // after "FILE"
};

void PrintTo(const BadFile& c, std::ostream* out) {
    *out << c.what;
}

class ServeRefusesStations : public testing::TestWithParam<BadFile> {};

TEST_P(ServeRefusesStations, WithItsLineAndExitStatus1) {
    test_support::TempDir folder;
    const std::string file = folder.file("stations.conf");
    std::ofstream(file) << GetParam().text;
    // Port 1 is never reached: the file is refused before the server listens.
    const ProgramRun run =
        runProgram(WEB_TERMINAL, {"serve", "--stations", file, "--state", folder.file("state"),
                                  "--listen", "127.0.0.1:1", "--base", "127.0.0.1:1"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err,
              "web-terminal: the stations file is refused: " + file + GetParam().said + "\n");
    EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Files, ServeRefusesStations,
    testing::Values(BadFile{"overlap", "bar = 1-99\ncozinha = 90-199\ndefault = cozinha\n",
                            ":2: PLU 90-199 overlaps 1-99 of station \"bar\" (line 1)"},
                    BadFile{"unknown default", "# house\nbar = 1-99\ndefault = grelha\n",
                            ":3: the default, \"grelha\", is not a station of this file"},
                    BadFile{"empty", "",
                            ": names no station: write one a line, NAME = PLU ranges"}),
    [](const testing::TestParamInfo<BadFile>& info) {
        std::string name = info.param.what;
        for (char& c : name)
            if (c == ' ')
                c = '_';
        return name;
    });

TEST(ServeRefusesStations, AFileNamedOnTheCommandLineThatIsMissing) {
    test_support::TempDir folder;
    const std::string file = folder.file("missing.conf");
    const ProgramRun run =
        runProgram(WEB_TERMINAL, {"serve", "--stations", file, "--state", folder.file("state"),
                                  "--listen", "127.0.0.1:1", "--base", "127.0.0.1:1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "web-terminal: the stations file is refused: " + file +
                           ": cannot be read: No such file or directory\n");
}

} // namespace
