// order-journal as a program of its own: its exit statuses and messages, and
// reading a journal that a base station holds open in this test process, one
// whose base was killed, or one that a base closed, without changing it.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "link/journal/schema.h"
#include "link/sqlite/sqlite.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/order_journal/order_journal_sample.h"
#include "tools/common/project_version.h"
#include "tools/order_journal/usage.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Runs the built program as a child process with TZ set to UTC0, so the local times it prints
// match the fixed texts below whatever zone the machine is in.
ProgramRun orderJournal(const std::vector<std::string>& args) {
    return runProgram(ORDER_JOURNAL, args, {{"TZ", "UTC0"}});
}

// Reads in binary mode so that two results can be compared byte for byte. A file that cannot be
// opened reads as an empty string.
std::string contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// Orders 2 and 3 are the two the sample never marks taken. Terminals come in ascending order, so
// order 3 of terminal 3 stands before order 2 of terminal 4. The name is stored as code page 1252
// and expected as UTF-8: byte C1 becomes C3 81.
const std::string kWaiting = "terminal 3: 1 order waiting\n"
                             "  order 3: table 12, received 2024-05-02 00:00:00\n"
                             "    no items\n"
                             "terminal 4: 1 order waiting\n"
                             "  order 2: table 5, received 2024-05-01 23:59:59\n"
                             "    PLU 250 x4 \xC3\x81gua, com g\xC3\xA1s\n";

// `base` lives to the end of the test, so both runs read while this process still has the journal
// open for writing.
TEST(OrderJournalProgram, ReadsWhileTheBaseHoldsTheJournalOpen) {
    test_support::TempDir folder;
    const std::string path = folder.file("orders.sqlite3");
    auto base = order_journal_test::openJournal(path);
    order_journal_test::fillSample(*base);
    // With the orders still in the write-ahead log, a reader that looked at the main file alone
    // would miss them. This check is what makes the run below prove that the log is read too.
    ASSERT_GT(fs::file_size(path + "-wal"), 0u) << "the orders should still be in the log only";

    ProgramRun run = orderJournal({"waiting", "--journal", path});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kWaiting);

    // The base goes on writing, and the next read sees it.
    base->markTaken(2, sys_days{year{2024} / May / 3});
    // Order 2 is terminal 4's only order, so the filter leaves that one alone, now with its taken
    // time in place of "waiting".
    run = orderJournal({"list", "--journal", path, "--terminal", "4"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "order 2: terminal 4, table 5, received 2024-05-01 23:59:59, taken "
                       "2024-05-03 00:00:00\n"
                       "  PLU 250 x4 \xC3\x81gua, com g\xC3\xA1s\n");
}

// The journal is closed before the run, so the main file alone holds the orders and comparing its
// bytes before and after covers them all.
TEST(OrderJournalProgram, ReadsAJournalTheBaseClosedWithoutChangingIt) {
    test_support::TempDir folder;
    const std::string path = folder.file("orders.sqlite3");
    order_journal_test::writeSample(path);
    // Removed so that finding no lock file after the run shows that the reader did not create one.
    fs::remove(path + ".lock");
    ASSERT_FALSE(fs::exists(path + "-wal"));
    ASSERT_FALSE(fs::exists(path + "-shm"));
    const std::string before = contents(path);

    const ProgramRun run = orderJournal({"waiting", "--journal", path});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kWaiting);
    EXPECT_EQ(contents(path), before);
    EXPECT_FALSE(fs::exists(path + ".lock")) << "the base's lock is none of a reader's business";

    // The base opens it again as it left it.
    EXPECT_EQ(order_journal_test::openJournal(path)->waiting().size(), 2u);
}

// The child process plays the base station, and the parent reads what its sudden death leaves on
// disk.
TEST(OrderJournalProgram, ReadsAJournalWhoseBaseWasKilled) {
    test_support::TempDir folder;
    const std::string path = folder.file("orders.sqlite3");
    const pid_t base = ::fork();
    ASSERT_GE(base, 0);
    // SIGKILL cannot be caught, so no destructor runs: the journal is never closed and its log
    // stays beside it. It also keeps the child from returning into the test runner and carrying on
    // with the tests.
    if (base == 0) {
        auto journal = order_journal_test::openJournal(path);
        order_journal_test::fillSample(*journal);
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    // Waiting first makes sure the child has finished writing and is gone before its files are
    // looked at.
    ASSERT_EQ(::waitpid(base, &status, 0), base);
    // Death by any other signal, or a normal exit, would mean that the child failed before the
    // sample was complete.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ASSERT_GT(fs::file_size(path + "-wal"), 0u) << "the orders should still be in the log only";

    const ProgramRun run = orderJournal({"waiting", "--journal", path});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kWaiting);
}

// A journal that cannot be read: how it is made and what the message says
// after "order-journal: PATH: ".
struct Unreadable {
    const char* label;
    // A plain function pointer, so the lambdas given for it cannot capture anything. It gets a
    // path in a fresh folder where nothing exists yet.
    void (*make)(const std::string& path);
    std::string reason;
};

void PrintTo(const Unreadable& u, std::ostream* os) {
    *os << u.label;
}

class UnreadableJournal : public testing::TestWithParam<Unreadable> {};

// Uses csv with --output because that command would leave a file behind if it opened its output
// before the journal. Status 3 marks a failure at run time, while a bad command line gives 2.
TEST_P(UnreadableJournal, IsAFailureWithItsReason) {
    test_support::TempDir folder;
    const std::string path = folder.file("orders.sqlite3");
    GetParam().make(path);
    const std::string csv = folder.file("orders.csv");
    const ProgramRun run = orderJournal({"csv", "--journal", path, "--output", csv});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "order-journal: " + path + ": " + GetParam().reason + "\n");
    EXPECT_FALSE(fs::exists(csv)) << "no output without a journal";
}

// The temporary stream closes at the end of the statement, so the file is complete on return. An
// empty text still creates the file.
void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Callers use the result as a temporary, so the database is closed again at the end of their
// statement, before the program is run on it.
mesnet::sqlite::Database openWritable(const std::string& path) {
    return mesnet::sqlite::Database(path, mesnet::sqlite::Database::Mode::ReadWrite);
}

// Taken from the current layout version, so it stays one too new when that version is raised.
const std::string kNewer = std::to_string(mesnet::journal::kSchemaVersion + 1);

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableJournal,
    testing::Values(
        Unreadable{"Missing", [](const std::string&) {}, "No such file or directory"},
        Unreadable{"Folder", [](const std::string& path) { fs::create_directory(path); },
                   "Is a directory"},
        Unreadable{"NotADatabase",
                   [](const std::string& path) { writeFile(path, std::string(4096, 'x')); },
                   "not an order journal (not an SQLite database)"},
        Unreadable{"EmptyFile", [](const std::string& path) { writeFile(path, ""); },
                   "not an order journal"},
        Unreadable{"AnotherDatabase",
                   [](const std::string& path) {
                       // A valid SQLite database with a version number set, but with a foreign
                       // table: the number alone does not make it an order journal.
                       openWritable(path).exec("CREATE TABLE other (x); PRAGMA user_version = 1");
                   },
                   "not an order journal"},
        Unreadable{"NewerLayout",
                   [](const std::string& path) {
                       order_journal_test::writeSample(path);
                       // Only the version number of a complete sample changes, so the refusal can
                       // come from nothing else.
                       openWritable(path).exec("PRAGMA user_version = " + kNewer);
                   },
                   "journal layout version " + kNewer + " is newer than this program knows (" +
                       std::to_string(mesnet::journal::kSchemaVersion) + ")"}),
    [](const testing::TestParamInfo<Unreadable>& info) { return std::string(info.param.label); });

TEST(OrderJournalProgram, TellsItsVersion) {
    const ProgramRun run = orderJournal({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "order-journal " + std::string(project::kVersion) + "\n");
    EXPECT_EQ(run.err, "");
}

// Help is answered both without a command and after one, and neither command line needs to name a
// journal.
TEST(OrderJournalProgram, HelpIsTheWholeUsageText) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"csv", "-h"}}) {
        const ProgramRun run = orderJournal(args);
        EXPECT_EQ(run.status, 0) << args.front();
        EXPECT_EQ(run.out, order_journal::usageText()) << args.front();
    }
}

// No journal is named here either, yet the clash of the two day options is what gets reported.
TEST(OrderJournalProgram, ABadCommandLineIsAUsageError) {
    const ProgramRun run = orderJournal({"list", "--today", "--day", "2024-05-01"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "order-journal: --day and --today cannot be given together\n"
                       "Try 'order-journal --help'.\n");
}

} // namespace
