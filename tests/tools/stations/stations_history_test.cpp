// The stations history: a changed stations file holds from the order after
// the journal's newest, for every program that asks, whichever order each
// is at; a refused file changes nothing; a look changes nothing.
#include "tools/stations/stations_history.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using stations::RecordedStations;
using stations::StationsHistory;
using stations::StationTable;

constexpr const char* kBefore = "bar = 1-99\ncozinha = 100-199\ndefault = cozinha\n";
constexpr const char* kAfter = "bar = 1-149\ncozinha = 150-199\ndefault = cozinha\n";
// PLU 100-149 at two stations: refused at line 2.
constexpr const char* kFaulty = "bar = 1-149\ncozinha = 100-199\ndefault = cozinha\n";

const std::vector<uint8_t> kJournal(16, 7);
const std::vector<uint8_t> kOtherJournal(16, 9);

class StationsHistoryTest : public ::testing::Test {
protected:
    StationsHistoryTest() { write(kBefore); }

    // As an editor saves: the whole file at once.
    void write(const std::string& text) {
        const std::string next = stationsFile + ".new";
        std::ofstream(next) << text;
        std::filesystem::rename(next, stationsFile);
    }

    // A program asking, with the journal's newest order as `newest` says.
    std::unique_ptr<StationsHistory> program() {
        return std::make_unique<StationsHistory>(
            historyFile, stationsFile, [this](StationsHistory::JournalKey key) {
                return std::equal(key.begin(), key.end(), kJournal.begin(), kJournal.end())
                           ? std::optional<int64_t>(newest.load())
                           : std::nullopt;
            });
    }

    // Where PLU 120 is made, by the table that holds for the order.
    static std::string stationOf120(StationsHistory& history, int64_t order,
                                    const std::vector<uint8_t>& journal = kJournal) {
        const auto table = history.tableFor(journal, order);
        return table ? table->stationOf(120) : "none";
    }

    test_support::TempDir dir;
    std::string stationsFile = dir.file("stations.conf");
    std::string historyFile = dir.file("stations-history.sqlite3");
    std::atomic<int64_t> newest{0};
};

TEST_F(StationsHistoryTest, AChangeHoldsFromTheOrderAfterTheNewestForEveryProgram) {
    const auto ahead = program();
    const auto behind = program();
    newest = 10;
    EXPECT_EQ(stationOf120(*ahead, 10), "cozinha");

    write(kAfter);
    newest = 12;
    // The program ahead sees the change first: orders up to 12 exist, so
    // they keep the table they had, for both programs.
    EXPECT_EQ(stationOf120(*ahead, 11), "cozinha");
    EXPECT_EQ(stationOf120(*behind, 1), "cozinha");
    EXPECT_EQ(stationOf120(*behind, 12), "cozinha");
    newest = 13;
    EXPECT_EQ(stationOf120(*ahead, 13), "bar");
    EXPECT_EQ(stationOf120(*behind, 13), "bar");
    // A program started later reads the same.
    EXPECT_EQ(stationOf120(*program(), 5), "cozinha");
    EXPECT_EQ(stationOf120(*program(), 13), "bar");

    RecordedStations look(historyFile);
    ASSERT_NE(look.tableFor(kJournal, 12), nullptr);
    EXPECT_EQ(look.tableFor(kJournal, 12)->stationOf(120), "cozinha");
    EXPECT_EQ(look.tableFor(kJournal, 13)->stationOf(120), "bar");
    EXPECT_EQ(look.tableFor(kOtherJournal, 13), nullptr);
}

TEST_F(StationsHistoryTest, ARefusedFileChangesNothingAndSaysWhy) {
    const auto history = program();
    newest = 1;
    EXPECT_EQ(stationOf120(*history, 1), "cozinha");
    write(kFaulty);
    newest = 5;
    EXPECT_EQ(stationOf120(*history, 5), "cozinha");
    EXPECT_NE(history->fileTrouble().find(stationsFile + ":2: "), std::string::npos)
        << history->fileTrouble();
    std::filesystem::remove(stationsFile);
    EXPECT_EQ(stationOf120(*history, 5), "cozinha");
    EXPECT_NE(history->fileTrouble().find("cannot be read"), std::string::npos);

    write(kAfter);
    EXPECT_EQ(stationOf120(*history, 5), "cozinha") << "order 5 was there before the change";
    EXPECT_EQ(history->fileTrouble(), "");
    newest = 6;
    EXPECT_EQ(stationOf120(*history, 6), "bar");
}

// One program read the first file, another recorded the second, then the
// file got a fault: the first never records its stale text again.
TEST_F(StationsHistoryTest, ARefusedFileNeverBringsBackATableOfBefore) {
    const auto slow = program();
    const auto quick = program();
    newest = 1;
    EXPECT_EQ(stationOf120(*slow, 1), "cozinha");
    write(kAfter);
    newest = 2;
    EXPECT_EQ(stationOf120(*quick, 2), "cozinha");
    newest = 3;
    EXPECT_EQ(stationOf120(*quick, 3), "bar");
    write(kFaulty);
    newest = 4;
    EXPECT_EQ(stationOf120(*slow, 4), "bar") << "the file recorded last holds";
    EXPECT_NE(slow->fileTrouble(), "");
    newest = 5;
    EXPECT_EQ(stationOf120(*quick, 5), "bar");
    EXPECT_EQ(stationOf120(*slow, 5), "bar");
}

TEST_F(StationsHistoryTest, NothingToGoByIsNoTable) {
    std::filesystem::remove(stationsFile);
    const auto history = program();
    EXPECT_EQ(history->tableFor(kJournal, 1), nullptr);
    EXPECT_NE(history->fileTrouble(), "");
}

TEST_F(StationsHistoryTest, AFileChangedBackBeforeAnyOrderLeavesNoTrace) {
    const auto history = program();
    newest = 3;
    EXPECT_EQ(stationOf120(*history, 3), "cozinha");
    write(kAfter);
    EXPECT_EQ(stationOf120(*history, 3), "cozinha");
    write(kBefore);
    EXPECT_EQ(stationOf120(*history, 3), "cozinha");
    newest = 4;
    EXPECT_EQ(stationOf120(*history, 4), "cozinha") << "the change back replaced the change";
}

TEST_F(StationsHistoryTest, EachJournalHasItsOwnHistory) {
    const auto history = program();
    newest = 50;
    EXPECT_EQ(stationOf120(*history, 50), "cozinha");
    write(kAfter);
    // A journal new to the history starts with the file as it is.
    EXPECT_EQ(stationOf120(*history, 1, kOtherJournal), "bar");
    EXPECT_EQ(stationOf120(*history, 50), "cozinha");
    newest = 51;
    EXPECT_EQ(stationOf120(*history, 51), "bar");
    // The other journal is no longer at the path, so it gets no new order:
    // a change holds for none of its own.
    write(kBefore);
    EXPECT_EQ(stationOf120(*history, 1000, kOtherJournal), "bar");
}

TEST_F(StationsHistoryTest, ALookWritesNothing) {
    {
        const auto history = program();
        EXPECT_EQ(stationOf120(*history, 1), "cozinha");
    }
    const auto before = std::filesystem::last_write_time(historyFile);
    const auto files = std::distance(std::filesystem::directory_iterator(dir.path()),
                                     std::filesystem::directory_iterator());
    RecordedStations look(historyFile);
    EXPECT_NE(look.tableFor(kJournal, 1), nullptr);
    EXPECT_EQ(std::filesystem::last_write_time(historyFile), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              files);
    RecordedStations none(dir.file("no-history.sqlite3"));
    EXPECT_EQ(none.tableFor(kJournal, 1), nullptr);
    EXPECT_FALSE(std::filesystem::exists(dir.file("no-history.sqlite3")));
}

// Two programs take every order as it comes while the file changes again
// and again: each order goes by one table for both.
TEST_F(StationsHistoryTest, ProgramsAskingWhileTheFileChangesAgreeOnEveryOrder) {
    constexpr int64_t kOrders = 200;
    std::atomic<bool> done{false};
    std::thread journal([&] {
        for (int64_t id = 1; id <= kOrders; ++id) {
            newest = id;
            std::this_thread::yield();
        }
        done = true;
    });
    std::thread manager([&] {
        for (int change = 0; !done; ++change)
            write(change % 2 == 0 ? kAfter : kBefore);
    });
    std::vector<std::map<int64_t, std::string>> seen(2);
    std::vector<std::thread> programs;
    for (auto& stationOf : seen)
        programs.emplace_back([&] {
            const auto history = program();
            for (int64_t id = 1; id <= kOrders;) {
                if (id > newest)
                    continue; // only an order the journal has
                stationOf[id] = stationOf120(*history, id);
                ++id;
            }
        });
    for (auto& program : programs)
        program.join();
    journal.join();
    manager.join();
    EXPECT_EQ(seen[0], seen[1]);
}

} // namespace
