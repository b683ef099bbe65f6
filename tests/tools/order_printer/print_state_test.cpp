// The printer's own state file: what it says survives closing it, and one
// process at a time holds it.
#include <gtest/gtest.h>

#include <fstream>

#include "link/sqlite/sqlite.h"
#include "tests/support/temp_dir.h"
#include "tools/order_printer/print_state.h"

namespace {

using order_printer::PrintState;

// Nothing in this test makes sub or folder, and nothing writes a first record. A file without
// progress has to read as not started, which differs from a file that started at some number.
TEST(PrintState, ANewFileHasNotStarted) {
    test_support::TempDir dir;
    PrintState state(dir.file("sub/folder/state.sqlite3"));
    EXPECT_FALSE(state.progress().started);
}

// The inner block destroys the first PrintState before the second opens the same path, so what
// `again` reports can only come from the file.
TEST(PrintState, SendingAndPrintedSurviveReopening) {
    test_support::TempDir dir;
    const std::string path = dir.file("state.sqlite3");
    {
        PrintState state(path);
        state.start(41);
        state.sending(42);
        state.printed(42);
        // Left without its printed() on purpose: 42 was closed by its own call and becomes
        // lastPrinted, while 43 stays behind as unfinished, as when a process ends between sending
        // and learning the outcome.
        state.sending(43);
    }
    PrintState again(path);
    const order_printer::Progress progress = again.progress();
    EXPECT_TRUE(progress.started);
    EXPECT_EQ(progress.lastPrinted, 42);
    EXPECT_EQ(progress.unfinished, 43) << "sent but not known printed";
    // Closing 43 does two things: it moves lastPrinted on from 42 and clears unfinished.
    again.printed(43);
    EXPECT_EQ(again.progress().lastPrinted, 43);
    EXPECT_FALSE(again.progress().unfinished);
}

TEST(PrintState, AFileOfTheReleaseBeforeKeepsItsProgressAndLearnsTheJournal) {
    test_support::TempDir dir;
    const std::string path = dir.file("state.sqlite3");
    {
        // Layout 1, as the release before wrote it: no journal identity.
        mesnet::sqlite::Database db(path, mesnet::sqlite::Database::Mode::ReadWrite);
        // The CHECK on the primary key lets the table hold a single row, here 7 as last printed
        // and 8 as being sent. The block closes this connection before PrintState opens the file.
        db.exec(R"sql(
CREATE TABLE progress (one INTEGER PRIMARY KEY CHECK (one = 1),
                       last_printed INTEGER NOT NULL, sending INTEGER);
INSERT INTO progress VALUES (1, 7, 8);
PRAGMA user_version = 1;)sql");
    }
    PrintState state(path);
    order_printer::Progress progress = state.progress();
    EXPECT_EQ(progress.lastPrinted, 7);
    EXPECT_EQ(progress.unfinished, 8);
    EXPECT_EQ(progress.journal, std::nullopt);

    const mesnet::journal::JournalId journal{1, 2, 3};
    // identify() only adds the journal to progress already there, so 8 stays unfinished. follow()
    // below is given a different journal, and there the old numbers are dropped, since 7 and 8
    // counted orders of the former one.
    state.identify(journal);
    progress = state.progress();
    EXPECT_EQ(progress.journal, journal);
    EXPECT_EQ(progress.unfinished, 8) << "the same journal: nothing else changes";

    const mesnet::journal::JournalId anew{9};
    state.follow(anew);
    progress = state.progress();
    EXPECT_EQ(progress.journal, anew);
    EXPECT_EQ(progress.lastPrinted, 0) << "a journal made anew: none of it printed";
    EXPECT_EQ(progress.unfinished, std::nullopt);
}

// Opening the file twice is allowed; hold() is what excludes. Both objects live in one process
// here, so the hold has to tell holders apart and not just processes.
TEST(PrintState, OneProcessAtATimeHoldsIt) {
    test_support::TempDir dir;
    const std::string path = dir.file("state.sqlite3");
    // Behind a pointer so that the holder can be destroyed while `second` still lives.
    auto first = std::make_unique<PrintState>(path);
    PrintState second(path);
    EXPECT_TRUE(first->hold());
    EXPECT_FALSE(second.hold());
    first.reset();
    EXPECT_TRUE(second.hold()) << "released with its holder";
}

TEST(PrintState, NotADatabaseIsRefusedWithItsPath) {
    test_support::TempDir dir;
    const std::string path = dir.file("state.sqlite3");
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // PrintState opens the file.
    std::ofstream(path) << "not a database, but long enough to have a header of sorts......";
    try {
        PrintState state(path);
        // Within the try as well, so the refusal may come from the constructor or from the first
        // read. An exception of another type would escape the catch and fail the test.
        state.progress();
        FAIL() << "opened";
    } catch (const order_printer::StateError& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
}

} // namespace
