// The printer's own state file: what it says survives closing it, and one
// process at a time holds it.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_dir.h"
#include "tools/order_printer/print_state.h"

namespace {

using order_printer::PrintState;

TEST(PrintState, ANewFileHasNotStarted) {
    test_support::TempDir dir;
    PrintState state(dir.file("sub/folder/state.sqlite3"));
    EXPECT_FALSE(state.progress().started);
}

TEST(PrintState, SendingAndPrintedSurviveReopening) {
    test_support::TempDir dir;
    const std::string path = dir.file("state.sqlite3");
    {
        PrintState state(path);
        state.start(41);
        state.sending(42);
        state.printed(42);
        state.sending(43);
    }
    PrintState again(path);
    const order_printer::Progress progress = again.progress();
    EXPECT_TRUE(progress.started);
    EXPECT_EQ(progress.lastPrinted, 42);
    EXPECT_EQ(progress.unfinished, 43) << "sent but not known printed";
    again.printed(43);
    EXPECT_EQ(again.progress().lastPrinted, 43);
    EXPECT_FALSE(again.progress().unfinished);
}

TEST(PrintState, OneProcessAtATimeHoldsIt) {
    test_support::TempDir dir;
    const std::string path = dir.file("state.sqlite3");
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
    std::ofstream(path) << "not a database, but long enough to have a header of sorts......";
    try {
        PrintState state(path);
        state.progress();
        FAIL() << "opened";
    } catch (const order_printer::StateError& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
}

} // namespace
