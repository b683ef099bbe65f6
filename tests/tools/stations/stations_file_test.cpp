// The stations file as a manager writes it: the stations and default it
// gives, each PLU's station, and every kind of fault refused with its line.
#include "tools/stations/stations_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "tests/support/temp_dir.h"

namespace {

using stations::parseStations;
using stations::PluRange;
using stations::StationsError;
using stations::StationTable;

// For texts meant to be valid. A refusal is recorded as a failure with its line and reason, and an
// empty table is returned so the test can go on to its own checks without std::get throwing.
StationTable table(std::string_view text) {
    auto result = parseStations(text);
    if (const auto* error = std::get_if<StationsError>(&result))
        ADD_FAILURE() << "line " << error->line << ": " << error->reason;
    return std::get_if<StationTable>(&result) ? std::get<StationTable>(result) : StationTable();
}

TEST(StationsFile, GivesTheStationsInOrderWithTheirRangesAndTheDefault) {
    // Mixes what a hand-written file may contain: CRLF line ends, a comment on its own line and
    // one after the ranges, a blank line, and spaces present or absent around the signs. The
    // default line makes no station, so three are expected.
    const StationTable house = table("# what is made where\r\n"
                                     "bar = 1-99, 500-599   # drinks\r\n"
                                     "\r\n"
                                     "  cozinha=100-299,300\r\n"
                                     "sobremesas = 600-650\r\n"
                                     "default = cozinha\r\n");
    ASSERT_EQ(house.stations().size(), 3u);
    EXPECT_EQ(house.stations()[0].name, "bar");
    EXPECT_EQ(house.stations()[0].ranges, (std::vector<PluRange>{{1, 99}, {500, 599}}));
    EXPECT_EQ(house.stations()[0].line, 2);
    // A single number is kept as a range that starts and ends at it, so 300 becomes {300, 300}.
    EXPECT_EQ(house.stations()[1].ranges, (std::vector<PluRange>{{100, 299}, {300, 300}}));
    EXPECT_EQ(house.stations()[2].line, 5);
    EXPECT_EQ(house.defaultStation(), "cozinha");
}

TEST(StationsFile, EachPluGoesToTheStationClaimingItElseToTheDefault) {
    // The default is named a line before its station appears, which has to work: whether the name
    // exists can only be settled once the whole text is read.
    const StationTable house = table("bar = 1-99, 500-599\n"
                                     "grelha = 200-299\n"
                                     "default = cozinha\n"
                                     "cozinha = 100-199\n");
    // Both ends of each range are tried, since ranges include them, and the numbers just outside.
    // 300 and 499 lie in the gap between grelha and bar's second range, so they go to the default.
    // Zero, negative numbers and the limits of int32_t cannot all be claimed in a file, yet
    // looking them up must still give a station.
    const std::map<int32_t, std::string> expected{{1, "bar"},
                                                  {99, "bar"},
                                                  {100, "cozinha"},
                                                  {199, "cozinha"},
                                                  {200, "grelha"},
                                                  {299, "grelha"},
                                                  {300, "cozinha"},
                                                  {499, "cozinha"},
                                                  {500, "bar"},
                                                  {599, "bar"},
                                                  {600, "cozinha"},
                                                  {0, "cozinha"},
                                                  {-5, "cozinha"},
                                                  {INT32_MIN, "cozinha"},
                                                  {INT32_MAX, "cozinha"}};
    for (const auto& [plu, station] : expected)
        EXPECT_EQ(house.stationOf(plu), station) << "PLU " << plu;
}

TEST(StationsFile, TheDefaultMayClaimNothingItself) {
    // An empty list is accepted here because cozinha is the default and so still gets items; the
    // same line for another station is refused, as the last of the faults below shows.
    const StationTable house = table("bar = 1-99\ncozinha =\ndefault = cozinha\n");
    EXPECT_EQ(house.stationOf(5), "bar");
    EXPECT_EQ(house.stationOf(100), "cozinha");
    // The largest PLU, 2147483647, may end a range, and the last line needs no line end.
    const StationTable wholeRange = table("tudo = 1-2147483647\ndefault = tudo");
    EXPECT_EQ(wholeRange.stationOf(2147483647), "tudo");
}

// One faulty text with the line and reason expected.
struct Refused {
    const char* what;
    const char* text;
    // Counted from 1; 0 when the fault belongs to the file as a whole, as with a missing default.
    int line;
    const char* reason; // a part of the reason that says what is wrong
};

// Makes GoogleTest show the label instead of the raw contents of the struct.
void PrintTo(const Refused& c, std::ostream* out) {
    *out << c.what;
}

class StationsFileRefuses : public testing::TestWithParam<Refused> {};

TEST_P(StationsFileRefuses, WithTheLineAndTheReason) {
    const Refused& c = GetParam();
    const auto result = parseStations(c.text);
    // Stops here if the text was accepted, because std::get below would throw.
    ASSERT_TRUE(std::holds_alternative<StationsError>(result)) << c.what;
    const StationsError& error = std::get<StationsError>(result);
    EXPECT_EQ(error.line, c.line) << c.what << ": " << error.reason;
    // Only a part of the reason is compared, so the rest of its wording can change without
    // breaking the case.
    EXPECT_NE(error.reason.find(c.reason), std::string::npos) << c.what << ": " << error.reason;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StationsFileRefuses,
    testing::Values(
        Refused{"empty file", "", 0, "names no station"},
        Refused{"only comments", "# nothing yet\n\n   \n", 0, "names no station"},
        Refused{"no default", "bar = 1-99\n", 0, "no default station"},
        Refused{"unknown default", "bar = 1-99\ndefault = cozinha\n", 2,
                "\"cozinha\", is not a station"},
        Refused{"default twice", "bar = 1-99\ndefault = bar\ndefault = bar\n", 3,
                "named twice (first on line 2)"},
        Refused{"default of two names", "bar = 1-99\ndefault = bar, cozinha\n", 2,
                "names one station"},
        Refused{"duplicate station", "bar = 1-9\ncozinha = 10-20\nbar = 30\ndefault = bar\n", 3,
                "\"bar\" is named twice (first on line 1)"},
        Refused{"overlap between stations", "bar = 1-99\ncozinha = 50-150\ndefault = bar\n", 2,
                "50-150 overlaps 1-99 of station \"bar\" (line 1)"},
        Refused{"overlap within a station", "bar = 1-99, 99\ndefault = bar\n", 1,
                "99 overlaps 1-99 of the same station"},
        Refused{"a range that touches another's end", "bar = 1-99\ncozinha = 99-100\n", 2,
                "overlaps"},
        Refused{"letters for a number", "bar = 1-abc\ndefault = bar\n", 1,
                "\"abc\" is not a PLU number"},
        Refused{"a negative number", "bar = -5\ndefault = bar\n", 1, "\"\" is not a PLU number"},
        Refused{"an open range", "bar = 5-\ndefault = bar\n", 1, "is not a PLU number"},
        Refused{"a range backwards", "bar = 9-1\ndefault = bar\n", 1, "9-1 ends below its start"},
        Refused{"PLU 0", "bar = 0-9\ndefault = bar\n", 1, "PLU 0 is out of range"},
        Refused{"past the largest PLU", "bar = 1-2147483648\ndefault = bar\n", 1,
                "PLU 2147483648 is out of range"},
        Refused{"a very long number", "bar = 99999999999999999999\ndefault = bar\n", 1,
                "out of range"},
        Refused{"two commas", "bar = 1,,2\ndefault = bar\n", 1, "an empty range"},
        Refused{"a trailing comma", "bar = 1,\ndefault = bar\n", 1, "an empty range"},
        Refused{"a line without =", "bar 1-99\ndefault = bar\n", 1, "expected NAME = PLU"},
        Refused{"a name in capitals", "Bar = 1-99\ndefault = Bar\n", 1,
                "\"Bar\" is not a station's name"},
        Refused{"a name with a space", "bar fria = 1-99\n", 1, "is not a station's name"},
        Refused{"a name with an accent", "confeitaria-doçaria = 1\n", 1, "is not a station's name"},
        Refused{"a name too long", "abcdefghijklmnopqrstuvwxyzabcdefg = 1\n", 1,
                "is not a station's name"},
        Refused{"no name", " = 1-9\n", 1, "\"\" is not a station's name"},
        Refused{"a station without PLUs, not the default",
                "bar =\ncozinha = 1\ndefault = cozinha\n", 1, "\"bar\" claims no PLU"}),
    [](const testing::TestParamInfo<Refused>& info) {
        // Labels contain spaces, commas and signs that GoogleTest does not allow in test names.
        // Two labels must not become the same name once these are replaced, since names have to be
        // unique within the suite.
        std::string name = info.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

TEST(StationsFile, IsFoundByItsVariableElseBesideTheKeyFile) {
    // HOME is set as well, so the first check shows that the file's own variable wins over it.
    const std::map<std::string, const char*> set{{"MESNET_STATIONS", "/srv/bar/stations.conf"},
                                                 {"HOME", "/home/ana"}};
    // Stands in for getenv, with a null pointer for a variable that is not set, so the test leaves
    // the real environment alone. The map is captured by value because the ones passed in below
    // are temporaries.
    const auto lookup = [](const std::map<std::string, const char*>& values) {
        return [values](const char* name) -> const char* {
            const auto it = values.find(name);
            return it == values.end() ? nullptr : it->second;
        };
    };
    EXPECT_EQ(stations::stationsFilePath(lookup(set)), "/srv/bar/stations.conf");
    EXPECT_EQ(stations::stationsFilePath(lookup({{"HOME", "/home/ana"}})),
              "/home/ana/.config/mesnet/stations.conf");
    // XDG_CONFIG_HOME goes before HOME and takes the place of its .config folder: /cfg/mesnet, not
    // /h/.config/mesnet.
    EXPECT_EQ(stations::stationsFilePath(lookup({{"XDG_CONFIG_HOME", "/cfg"}, {"HOME", "/h"}})),
              "/cfg/mesnet/stations.conf");
}

TEST(StationsFile, ThePackagedExampleIsOne) {
    // With false a missing file is an error, so the test cannot pass on an empty table. The
    // message below reads the error only when the assertion has failed, which is when the result
    // holds one.
    const auto example = stations::readStationsFile(EXAMPLE_STATIONS, false);
    ASSERT_TRUE(std::holds_alternative<StationTable>(example))
        << stations::errorText("example", std::get<StationsError>(example));
    EXPECT_EQ(std::get<StationTable>(example).stationOf(1), "bar");
}

TEST(StationsFile, AMissingFileIsNoStationsOnlyWhereThatIsAsked) {
    test_support::TempDir folder;
    const std::string path = folder.file("stations.conf");
    // With true a file that does not exist gives an empty table, which stands for a house without
    // stations.
    const auto missing = stations::readStationsFile(path, true);
    ASSERT_TRUE(std::holds_alternative<StationTable>(missing));
    EXPECT_TRUE(std::get<StationTable>(missing).empty());
    const auto required = stations::readStationsFile(path, false);
    ASSERT_TRUE(std::holds_alternative<StationsError>(required));
    // An unreadable file has no line to point to, so the text goes from the path straight to the
    // reason; the fault further down has ":2" after the path.
    EXPECT_EQ(stations::errorText(path, std::get<StationsError>(required)),
              path + ": cannot be read: No such file or directory");

    // The temporary stream is closed at the end of this statement, so the text is on file before
    // it is read.
    std::ofstream(path) << "bar = 1-99\ndefault = cozinha\n";
    // The flag excuses only a missing file: one that exists but has a fault is refused even with
    // true.
    const auto bad = stations::readStationsFile(path, true);
    ASSERT_TRUE(std::holds_alternative<StationsError>(bad));
    EXPECT_EQ(stations::errorText(path, std::get<StationsError>(bad)),
              path + ":2: the default, \"cozinha\", is not a station of this file");
}

} // namespace
