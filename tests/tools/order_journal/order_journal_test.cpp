// order-journal run whole in this process on a journal with known contents
// (order_journal_sample.h): what each command prints for each choice of
// orders, the CSV byte for byte, and the command lines it refuses. Local
// time is UTC here unless a test says otherwise.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/tools/order_journal/order_journal_sample.h"
#include "tools/order_journal/program.h"

namespace {

using namespace std::chrono;

// Sets the local time zone for one test, and puts the earlier one back.
class TimeZone {
public:
    // The old value is copied into a string first, because setenv may invalidate the pointer that
    // getenv returned. tzset makes the C library take up the new zone at once.
    explicit TimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // An unset TZ and an empty one mean different zones, so a variable that was not set before is
    // removed again and not set to an empty text.
    ~TimeZone() {
        if (old_)
            ::setenv("TZ", old_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    // A copy would put the old zone back a second time, possibly while another test's zone is in
    // force.
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    // Empty when TZ was not set at all.
    std::optional<std::string> old_;
};

struct Outcome {
    // Not a status the tests expect, so a result that was never filled in cannot pass for a
    // success.
    int status = -1;
    std::string out;
    std::string err;
};

// 2024-05-02 10:00 UTC: "today" is the sample's second day.
const int64_t kNowMs =
    duration_cast<milliseconds>((sys_days{year{2024} / May / 2} + 10h).time_since_epoch()).count();

// Calls the program's entry point directly, with the clock fixed at kNowMs and the variables taken
// from `environment` alone. Nothing set in the real environment reaches it through the lookup, so
// a developer's own journal cannot slip into a test.
Outcome runWith(const std::vector<std::string>& args,
                const std::map<std::string, std::string>& environment = {}) {
    // The views point into the strings of `args`, which outlive the call.
    const std::vector<std::string_view> views(args.begin(), args.end());
    std::ostringstream out;
    std::ostringstream err;
    Outcome outcome;
    outcome.status = order_journal::runProgram(
        views,
        [&environment](const char* name) -> const char* {
            // A name missing from the map gives null, as getenv does for an unset variable, while
            // one mapped to "" gives an empty string. The StateFolder case below depends on that
            // difference.
            const auto found = environment.find(name);
            return found == environment.end() ? nullptr : found->second.c_str();
        },
        kNowMs, out, err);
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
}

// Gives each test its own folder with a freshly written and closed sample, so a test may change
// the journal without touching another's.
class SampleJournal : public testing::Test {
protected:
    void SetUp() override { order_journal_test::writeSample(path); }

    // Puts --journal after the arguments, so it is read as an option of the command that they
    // begin with.
    Outcome run(std::vector<std::string> args) {
        args.insert(args.end(), {"--journal", path});
        return runWith(args);
    }

    // Members are built in this order before SetUp runs: the zone is set first, and `folder` must
    // exist before `path` is derived from it. They go in reverse, so the folder is removed before
    // the zone is put back.
    TimeZone utc{"UTC0"};
    test_support::TempDir folder;
    const std::string path = folder.file("orders.sqlite3");
};

// ---------------------------------------------------------------------------
// What each command prints.

struct Printed {
    const char* label;
    std::vector<std::string> args;
    std::string out;
};

void PrintTo(const Printed& p, std::ostream* os) {
    *os << p.label;
}

// SampleJournal is already a testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class Printing : public SampleJournal, public testing::WithParamInterface<Printed> {};

TEST_P(Printing, ShowsTheChosenOrders) {
    const Outcome result = run(GetParam().args);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, GetParam().out);
}

// Lists cut times to whole seconds without rounding, so 11:59:59.250 shows as 11:59:59. PLU 1 has
// no name, and its line ends after the quantity with no trailing space.
const std::string kOrder1 = "order 1: terminal 3, table 12, received 2024-05-01 11:59:59, taken "
                            "2024-05-01 12:00:01\n"
                            "  PLU 15 x2 Caf\xC3\xA9\n"
                            "  PLU 1 x1\n";
// Received at 23:59:59.999: rounding to the nearest second would move this order to the next day.
const std::string kOrder2 = "order 2: terminal 4, table 5, received 2024-05-01 23:59:59, waiting\n"
                            "  PLU 250 x4 \xC3\x81gua, com g\xC3\xA1s\n";
const std::string kOrder3 = "order 3: terminal 3, table 12, received 2024-05-02 00:00:00, waiting\n"
                            "  no items\n";
// A list shows the quotes and the bar in the name as they are; the CSV row of the same order has
// to change both.
const std::string kOrder4 = "order 4: terminal 7, table 12, received 2024-05-02 18:30:00, taken "
                            "2024-05-02 18:31:00\n"
                            "  PLU -1 x2147483647 Vinho \"casa\"|1\n";

const std::string kHeader = "id,terminal,session,sequence,received,taken,function_code,command,"
                            "record_terminal,message,item_count,table_number,part7,aux_data,"
                            "part9,part10,items,names\r\n";
// The names column runs parallel to the items, separated by bars. The items "15:2 1:1" give
// "Café|", where the empty text after the bar stands for PLU 1, which has no name.
const std::string kRow1 = "1,3,100,1,2024-05-01T11:59:59.250+00:00,2024-05-01T12:00:01.000+00:00,"
                          "0,0,3,0,2,12,0,0,0,0,15:2 1:1,Caf\xC3\xA9|\r\n";
// Session and sequence are at their unsigned maximum, 2^64 - 1 and 2^32 - 1, and part10 is the
// lowest 32-bit value, so a column printed through too narrow or a signed type would show. The
// taken field is empty because the order waits, and the comma in the name forces quotes around it.
const std::string kRow2 = "2,4,18446744073709551615,4294967295,2024-05-01T23:59:59.999+00:00,,"
                          "7,1,4,9,1,5,-3,77,8,-2147483648,250:4,"
                          "\"\xC3\x81gua, com g\xC3\xA1s\"\r\n";
// An order without items keeps both of its last columns, each empty, so every row has as many
// fields as the header.
const std::string kRow3 = "3,3,100,2,2024-05-02T00:00:00.000+00:00,,0,0,3,0,0,12,0,0,0,0,,\r\n";
// Quotes inside the quoted field are doubled. The bar in the name becomes a broken bar (C2 A6), as
// a plain one would read as the separator between two names. The literal is split before the 1
// because a hex escape takes in every hex digit that follows it.
const std::string kRow4 = "4,7,5,1,2024-05-02T18:30:00.000+00:00,2024-05-02T18:31:00.000+00:00,"
                          "0,0,7,0,1,12,0,0,0,0,-1:2147483647,"
                          "\"Vinho \"\"casa\"\"\xC2\xA6"
                          "1\"\r\n";

// Filters of different kinds must all match, while a repeated --terminal accepts either number.
// Orders come out by id, whatever order the options are in: asking for terminals 7 and 3 still
// gives 1, 3, 4. Finding nothing is a success too, with a line of text from list and the bare
// header from csv.
INSTANTIATE_TEST_SUITE_P(
    Cases, Printing,
    testing::Values(
        Printed{"ListAll", {"list"}, kOrder1 + kOrder2 + kOrder3 + kOrder4},
        // The last millisecond of a day belongs to it, the first of the next
        // one does not.
        Printed{"ListFirstDay", {"list", "--day", "2024-05-01"}, kOrder1 + kOrder2},
        Printed{"ListSecondDay", {"list", "--day", "2024-05-02"}, kOrder3 + kOrder4},
        Printed{"ListToday", {"list", "--today"}, kOrder3 + kOrder4},
        Printed{"ListOneTerminal", {"list", "--terminal", "3"}, kOrder1 + kOrder3},
        Printed{"ListTwoTerminals",
                {"list", "--terminal", "7", "--terminal", "3"},
                kOrder1 + kOrder3 + kOrder4},
        Printed{"ListTable", {"list", "--table", "5"}, kOrder2},
        Printed{"ListAllFiltersTogether",
                {"list", "--table", "12", "--day", "2024-05-02", "--terminal", "7"},
                kOrder4},
        Printed{"ListNoneMatch", {"list", "--table", "5", "--terminal", "3"}, "no orders\n"},
        Printed{"ListDayWithoutOrders", {"list", "--day", "2024-05-03"}, "no orders\n"},
        Printed{"CsvAll", {"csv"}, kHeader + kRow1 + kRow2 + kRow3 + kRow4},
        Printed{"CsvFiltered", {"csv", "--today", "--terminal", "3"}, kHeader + kRow3},
        Printed{"CsvNoneMatchKeepsTheHeader", {"csv", "--terminal", "99"}, kHeader},
        // Grouped by terminal in ascending order, although terminal 4's
        // order came first.
        Printed{"Waiting",
                {"waiting"},
                "terminal 3: 1 order waiting\n"
                "  order 3: table 12, received 2024-05-02 00:00:00\n"
                "    no items\n"
                "terminal 4: 1 order waiting\n"
                "  order 2: table 5, received 2024-05-01 23:59:59\n"
                "    PLU 250 x4 \xC3\x81gua, com g\xC3\xA1s\n"}),
    [](const testing::TestParamInfo<Printed>& info) { return std::string(info.param.label); });

// Terminal 3 has order 3 waiting in the sample. One more makes two, which brings out the plural
// that the sample alone never shows.
TEST_F(SampleJournal, WaitingCountsEachTerminalsOrders) {
    auto journal = order_journal_test::openJournal(path);
    // Sequence 3 carries on session 100 of terminal 3, where the sample used 1 and 2. The body is
    // left empty, which is why the order is expected with table 0.
    const auto ids = journal->accept(std::vector{mesnet::journal::AcceptedOrder{{3, 100}, 3, {}}},
                                     sys_days{year{2024} / May / 3});
    const Outcome result = run({"waiting"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')), "terminal 3: 2 orders waiting");
    // The id comes from what accept returned, so the test does not depend on which number the
    // journal gives next.
    EXPECT_NE(result.out.find("  order " + std::to_string(ids[0]) +
                              ": table 0, received "
                              "2024-05-03 00:00:00\n"),
              std::string::npos)
        << result.out;

    // Takes every order still waiting, from the sample and from above, to reach the message for an
    // empty list.
    for (const auto& order : journal->waiting())
        journal->markTaken(order.id, sys_days{year{2024} / May / 4});
    EXPECT_EQ(run({"waiting"}).out, "no orders waiting\n");
}

TEST_F(SampleJournal, CsvGoesToTheOutputFile) {
    const std::string csv = folder.file("orders.csv");
    // The first day holds orders 1 and 2, so the filter has to work for a file just as it does for
    // standard output.
    const Outcome result = run({"csv", "--day", "2024-05-01", "--output", csv});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    // Binary mode keeps the CRLF line ends as they were written, so the comparison is exact.
    std::ifstream file(csv, std::ios::binary);
    const std::string written{std::istreambuf_iterator<char>(file), {}};
    EXPECT_EQ(written, kHeader + kRow1 + kRow2);
}

TEST_F(SampleJournal, AnOutputFileThatCannotBeWrittenIsAFailure) {
    // The folder no/such does not exist, so the file cannot be created. The message must give the
    // path as typed and the system's reason.
    const Outcome result = run({"csv", "--output", folder.file("no/such/folder.csv")});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.err, "order-journal: cannot write " + folder.file("no/such/folder.csv") +
                              ": No such file or directory\n");
}

TEST_F(SampleJournal, StandardOutputThatCannotBeWrittenIsAFailure) {
    // A stream without a buffer is bad from the start, so each write to it fails. runWith cannot
    // be used here, as it always supplies a working output stream.
    std::ostream broken(nullptr);
    std::ostringstream err;
    const std::vector<std::string_view> args = {"list", "--journal", path};
    EXPECT_EQ(order_journal::runProgram(
                  args, [](const char*) { return nullptr; }, kNowMs, broken, err),
              3);
    EXPECT_EQ(err.str(), "order-journal: cannot write standard output\n");
}

// ---------------------------------------------------------------------------
// Where the journal is: --journal before or after the command, else the
// radio link's own rule.

struct Location {
    const char* label;
    std::vector<std::string> args;                  // "@" stands for the folder
    // A variable left out of the map is unset, which differs from one given as "".
    std::map<std::string, std::string> environment; // the same
    const char* journal;                            // under the folder
};

void PrintTo(const Location& l, std::ostream* os) {
    *os << l.label;
}

class JournalLocation : public testing::TestWithParam<Location> {};

// Writes a journal in the expected place and nowhere else. A program that looked elsewhere would
// find no file and fail, so printing order 4 proves the choice.
TEST_P(JournalLocation, IsFoundThere) {
    TimeZone utc{"UTC0"};
    test_support::TempDir folder;
    // The folder's name is known only once the test runs, so the cases hold a mark for it. Only
    // the first "@" is replaced, and a text without one stays as it is, which keeps
    // "relative/state" relative.
    const auto inFolder = [&folder](std::string text) {
        if (const auto at = text.find('@'); at != std::string::npos)
            text.replace(at, 1, folder.path().string());
        return text;
    };
    // Cases such as state/mesnet/orders.sqlite3 lie several folders deep, and those folders have
    // to exist before the journal is created in them.
    std::filesystem::create_directories(
        std::filesystem::path(folder.file(GetParam().journal)).parent_path());
    order_journal_test::writeSample(folder.file(GetParam().journal));
    std::vector<std::string> args;
    for (const std::string& arg : GetParam().args)
        args.push_back(inFolder(arg));
    std::map<std::string, std::string> environment;
    for (const auto& [name, value] : GetParam().environment)
        environment[name] = inFolder(value);

    const Outcome result = runWith(args, environment);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, kOrder4);
}

// Each case also sets something that must lose or be passed over. --journal beats MESNET_JOURNAL,
// whose other.sqlite3 is never written, and MESNET_JOURNAL beats XDG_STATE_HOME. An empty
// MESNET_JOURNAL counts as unset, and a relative XDG_STATE_HOME is ignored in favour of
// .local/state under HOME.
INSTANTIATE_TEST_SUITE_P(
    Cases, JournalLocation,
    testing::Values(Location{"BeforeTheCommand",
                             {"--journal", "@/j.sqlite3", "list", "--terminal", "7"},
                             {{"MESNET_JOURNAL", "@/other.sqlite3"}},
                             "j.sqlite3"},
                    Location{"AfterTheCommand",
                             {"list", "--terminal", "7", "--journal", "@/j.sqlite3"},
                             {{"HOME", "@"}},
                             "j.sqlite3"},
                    Location{"Variable",
                             {"list", "--terminal", "7"},
                             {{"MESNET_JOURNAL", "@/j.sqlite3"}, {"XDG_STATE_HOME", "@/state"}},
                             "j.sqlite3"},
                    Location{
                        "StateFolder",
                        {"list", "--terminal", "7"},
                        {{"MESNET_JOURNAL", ""}, {"XDG_STATE_HOME", "@/state"}, {"HOME", "@/home"}},
                        "state/mesnet/orders.sqlite3"},
                    Location{"HomeFolder",
                             {"list", "--terminal", "7"},
                             {{"XDG_STATE_HOME", "relative/state"}, {"HOME", "@/home"}},
                             "home/.local/state/mesnet/orders.sqlite3"}),
    [](const testing::TestParamInfo<Location>& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// Command lines refused, before the journal is opened.

struct Refused {
    const char* label;
    std::vector<std::string> args;
    // The text between the program's name and the hint about --help, which the test adds itself.
    std::string message;
};

void PrintTo(const Refused& r, std::ostream* os) {
    *os << r.label;
}

class RefusedCommandLine : public testing::TestWithParam<Refused> {};

TEST_P(RefusedCommandLine, IsAUsageError) {
    // A journal that exists, so only the command line can be at fault.
    TimeZone utc{"UTC0"};
    test_support::TempDir folder;
    order_journal_test::writeSample(folder.file("orders.sqlite3"));
    // The journal is named through the environment because an added --journal would alter the
    // command lines under test: NoCommand would no longer be empty, and JournalEmpty would give
    // the option twice.
    const Outcome result =
        runWith(GetParam().args, {{"MESNET_JOURNAL", folder.file("orders.sqlite3")}});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "order-journal: " + GetParam().message + "\nTry 'order-journal --help'.\n");
}

// An unknown option is reported for the program when it stands before the command and for the
// command when it stands after. 2023-02-29 has the right form but is no real day, as 2023 is not a
// leap year. 2147483648 is one past the highest 32-bit number, and "12a" is refused whole, not
// read as 12. --journal counts as given twice even with one on each side of the command.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedCommandLine,
    testing::Values(
        Refused{"NoCommand", {}, "no command given (list, csv or waiting)"},
        Refused{"UnknownCommand", {"lst"}, "unknown command 'lst' (list, csv or waiting)"},
        Refused{
            "UnknownOption", {"--verbose", "list"}, "unknown option --verbose for order-journal"},
        Refused{"OptionOfAnotherCommand",
                {"list", "--output", "x.csv"},
                "unknown option --output for list"},
        Refused{"FilterOnWaiting",
                {"waiting", "--terminal", "3"},
                "unknown option --terminal for waiting"},
        Refused{"ExtraArgument", {"csv", "x.csv"}, "unexpected argument 'x.csv' for csv"},
        Refused{"NoSuchDay",
                {"list", "--day", "2023-02-29"},
                "--day: '2023-02-29' is not a date YYYY-MM-DD"},
        Refused{"DayNotIso",
                {"list", "--day", "1.5.2024"},
                "--day: '1.5.2024' is not a date YYYY-MM-DD"},
        Refused{"DayTwice",
                {"list", "--day", "2024-05-01", "--day", "2024-05-02"},
                "--day: given more than once"},
        Refused{"DayAndToday",
                {"csv", "--today", "--day", "2024-05-01"},
                "--day and --today cannot be given together"},
        Refused{"TerminalZero",
                {"list", "--terminal", "0"},
                "--terminal: must be a whole number from 1 to 2147483647"},
        Refused{"TableNotANumber",
                {"list", "--table", "12a"},
                "--table: must be a whole number from -2147483648 to 2147483647"},
        Refused{"TableOutOfRange",
                {"list", "--table", "2147483648"},
                "--table: must be a whole number from -2147483648 to 2147483647"},
        Refused{"JournalTwice",
                {"--journal", "a", "list", "--journal", "b"},
                "--journal: given more than once"},
        Refused{"JournalEmpty", {"list", "--journal", ""}, "--journal: must name a file"}),
    [](const testing::TestParamInfo<Refused>& info) { return std::string(info.param.label); });

// MESNET_JOURNAL and HOME are unset and the relative XDG_STATE_HOME does not count, so no rule
// yields a path. That is a usage error with status 2, not the 3 of a journal that cannot be read.
TEST(NoJournal, WhenNothingSaysWhereIsAUsageError) {
    const Outcome result = runWith({"list"}, {{"XDG_STATE_HOME", "relative"}});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "order-journal: no journal: give --journal FILE or set MESNET_JOURNAL "
                          "(XDG_STATE_HOME and HOME give no default)\n"
                          "Try 'order-journal --help'.\n");
}

} // namespace
