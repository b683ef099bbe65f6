// The order journal on its own, on real files: orders and marks survive a
// reopen, taken orders stay as history until their retention ends, and a
// journal that cannot be used is refused with a reason.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/journal/journal.h"
#include "link/sqlite/sqlite.h"
#include "tests/support/temp_dir.h"

namespace {

namespace p = mesnet::protocol;
using namespace mesnet::journal;
using namespace std::chrono_literals;

AcceptedOrder orderOf(int32_t terminal, uint64_t session, uint32_t sequence, int32_t table) {
    AcceptedOrder order;
    order.peer = {terminal, session};
    order.sequence = sequence;
    order.body.parts[p::kTerminal] = terminal;
    order.body.parts[p::kTableNumber] = table;
    order.body.parts[p::kItemCount] = 2;
    order.body.items = {{15, 2}, {-1, 0x7FFFFFFF}};
    return order;
}

const Clock::time_point kNoon = Clock::time_point{} + 24h * 20000 + 12h;

class JournalTest : public testing::Test {
protected:
    JournalOptions options() const { return {folder.file("state/mesnet/orders.sqlite3")}; }
    test_support::TempDir folder;
};

TEST_F(JournalTest, KeepsOrdersAndMarksAcrossAReopen) {
    std::vector<int64_t> ids;
    {
        Journal journal(options());
        const std::vector<AcceptedOrder> batch = {orderOf(3, 100, 1, 12), orderOf(4, 200, 7, 5),
                                                  orderOf(3, 100, 2, 12)};
        ids = journal.accept(batch, kNoon);
        ASSERT_EQ(ids.size(), 3u);
        EXPECT_LT(ids[0], ids[1]);
        EXPECT_LT(ids[1], ids[2]);
        journal.markTaken(ids[1], kNoon + 1s);
    }
    Journal reopened(options());
    const auto waiting = reopened.waiting();
    ASSERT_EQ(waiting.size(), 2u);
    EXPECT_EQ(waiting[0].id, ids[0]);
    EXPECT_EQ(waiting[1].id, ids[2]);
    EXPECT_EQ(waiting[0].terminal, 3);
    EXPECT_EQ(waiting[0].body, orderOf(3, 100, 1, 12).body) << "parts or items changed on the way";

    auto marks = reopened.marks();
    std::sort(marks.begin(), marks.end(),
              [](const TerminalMark& a, const TerminalMark& b) { return a.terminal < b.terminal; });
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].session, 100u);
    EXPECT_EQ(marks[0].sequence, 2u) << "the highest sequence accepted";
    EXPECT_EQ(marks[1].sequence, 7u);
}

TEST_F(JournalTest, AnOrderWithoutItemsIsKept) {
    Journal journal(options());
    AcceptedOrder empty = orderOf(2, 1, 1, 4);
    empty.body.items.clear();
    empty.body.parts[p::kItemCount] = -5;
    journal.accept(std::vector{empty}, kNoon);
    const auto waiting = journal.waiting();
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].body, empty.body);
}

TEST_F(JournalTest, SessionsKeepAllSixtyFourBits) {
    Journal journal(options());
    const uint64_t session = 0xFFFF'FFFF'FFFF'FFFEu;
    journal.accept(std::vector{orderOf(9, session, 0xFFFF'FFFFu, 1)}, kNoon);
    const auto marks = journal.marks();
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].session, session);
    EXPECT_EQ(marks[0].sequence, 0xFFFF'FFFFu);
}

TEST_F(JournalTest, TakenOrdersStayUntilTheirRetentionEnds) {
    JournalOptions o = options();
    o.retention = 24h * 30;
    Journal journal(o);
    const auto old = journal.accept(std::vector{orderOf(1, 1, 1, 1), orderOf(1, 1, 2, 1)}, kNoon);
    journal.markTaken(old[0], kNoon + 1s);
    journal.accept(std::vector{orderOf(1, 1, 3, 1)}, kNoon + 24h * 29);

    EXPECT_EQ(journal.prune(kNoon + 24h * 29), 0u) << "history removed before its time";
    EXPECT_EQ(journal.prune(kNoon + 24h * 30 + 1s), 1u) << "only the old taken order goes";
    EXPECT_EQ(journal.waiting().size(), 2u) << "a waiting order is never removed, however old";
}

TEST_F(JournalTest, FilesArePrivate) {
    Journal journal(options());
    journal.accept(std::vector{orderOf(1, 1, 1, 1)}, kNoon);
    struct stat st {};
    ASSERT_EQ(::stat(options().path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((options().path + "-wal").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder.file("state/mesnet").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(JournalTest, ASecondOpenIsRefusedAsLocked) {
    Journal first(options());
    try {
        Journal second(options());
        FAIL() << "opened twice";
    } catch (const JournalError& e) {
        EXPECT_EQ(e.kind(), JournalError::Kind::Locked);
        EXPECT_NE(std::string(e.what()).find("in use by another base station"), std::string::npos)
            << e.what();
    }
}

TEST_F(JournalTest, TheLockGoesWithTheJournal) {
    { Journal first(options()); }
    EXPECT_NO_THROW(Journal again(options()));
}

// The write-ahead log's checkpoint sequence (its header's bytes 12..15, big
// endian), which goes up each time the log is started afresh.
uint32_t logGeneration(const std::string& journal) {
    std::ifstream log(journal + "-wal", std::ios::binary);
    std::array<unsigned char, 16> header{};
    log.read(reinterpret_cast<char*>(header.data()), header.size());
    return static_cast<uint32_t>(header[12]) << 24 | static_cast<uint32_t>(header[13]) << 16 |
           static_cast<uint32_t>(header[14]) << 8 | header[15];
}

// A rush of orders grows the log past the point where it is copied into the
// database; once the orders slow down, it is started afresh rather than left
// to grow for as long as the journal is open.
TEST_F(JournalTest, TheLogIsStartedAfreshOnceARushOfOrdersSlowsDown) {
    Journal journal(options());
    journal.accept(std::vector{orderOf(1, 100, 1, 1)}, kNoon);
    const uint32_t first = logGeneration(options().path);
    uint32_t sequence = 2;
    for (; sequence < 1'000; ++sequence)
        journal.accept(std::vector{orderOf(1, 100, sequence, 1)}, kNoon);
    // Orders a few milliseconds apart, until one starts the log afresh.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (logGeneration(options().path) == first && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
        journal.accept(std::vector{orderOf(1, 100, sequence++, 1)}, kNoon);
    }
    EXPECT_NE(logGeneration(options().path), first) << "the log was never started afresh";
}

std::uintmax_t logBytes(const std::string& journal) {
    std::error_code error;
    const auto size = std::filesystem::file_size(journal + "-wal", error);
    return error ? 0 : size;
}

// Whether every frame of the log has been copied back into the database, as
// the log's shared index says (SQLite's write-ahead log index format: the
// header's last frame at byte 16, the checkpoint's frames copied at byte 96,
// both 32-bit in the machine's order).
bool logCopiedBack(const std::string& journal) {
    std::ifstream index(journal + "-shm", std::ios::binary);
    std::array<char, 100> bytes{};
    if (!index.read(bytes.data(), bytes.size()))
        return false;
    uint32_t lastFrame = 0;
    uint32_t copied = 0;
    std::memcpy(&lastFrame, bytes.data() + 16, sizeof lastFrame);
    std::memcpy(&copied, bytes.data() + 96, sizeof copied);
    return lastFrame > 0 && copied == lastFrame;
}

// Waits, with a deadline, for the log to be copied back.
bool waitCopiedBack(const std::string& journal) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!logCopiedBack(journal) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    return logCopiedBack(journal);
}

// A rush of orders, then a few more, then a pause with no order at all: the
// last orders are copied back within the pause, though too few to make a
// checkpoint due, and the next order starts the log afresh instead of
// appending to a log that would otherwise only grow.
TEST_F(JournalTest, ThePauseAfterARushCopiesTheLogBack) {
    JournalOptions rushed = options();
    rushed.sync = Sync::Normal;
    Journal journal(rushed);
    uint32_t sequence = 0;
    for (int pass = 0; pass < 300; ++pass) {
        std::vector<AcceptedOrder> orders;
        for (int i = 0; i < 10; ++i)
            orders.push_back(orderOf(1 + i, 100, ++sequence, 1));
        journal.accept(orders, kNoon);
    }
    ASSERT_GT(logBytes(rushed.path), 1'000u * 4096);
    ASSERT_TRUE(waitCopiedBack(rushed.path)) << "the rush was never copied back";
    for (int i = 0; i < 5; ++i)
        journal.accept(std::vector{orderOf(1, 100, ++sequence, 1)}, kNoon);
    const std::uintmax_t rushedBytes = logBytes(rushed.path);
    const uint32_t rushedGeneration = logGeneration(rushed.path);
    EXPECT_TRUE(waitCopiedBack(rushed.path)) << "the last orders were left in the log";
    journal.accept(std::vector{orderOf(1, 100, ++sequence, 1)}, kNoon);
    EXPECT_NE(logGeneration(rushed.path), rushedGeneration) << "the log was not started afresh";
    EXPECT_LE(logBytes(rushed.path), rushedBytes);
    EXPECT_EQ(journal.waiting().size(), sequence);
}

// A journal that cannot be used: how it is made, and what the reason says.
struct Unusable {
    const char* label;
    void (*make)(const test_support::TempDir& folder, std::string& path);
    const char* reason;
};

void PrintTo(const Unusable& u, std::ostream* os) {
    *os << u.label;
}

class UnusableJournal : public testing::TestWithParam<Unusable> {};

TEST_P(UnusableJournal, IsRefusedWithItsReason) {
    test_support::TempDir folder;
    std::string path = folder.file("orders.sqlite3");
    GetParam().make(folder, path);
    try {
        Journal journal({path});
        FAIL() << "opened";
    } catch (const JournalError& e) {
        EXPECT_EQ(e.kind(), JournalError::Kind::Unusable);
        EXPECT_NE(std::string(e.what()).find(GetParam().reason), std::string::npos) << e.what();
    }
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

INSTANTIATE_TEST_SUITE_P(Cases, UnusableJournal,
                         testing::Values(
                             // A file where a folder should be: refused for root too.
                             Unusable{"FolderIsAFile",
                                      [](const test_support::TempDir& folder, std::string& path) {
                                          writeFile(folder.file("plain"), "x");
                                          path = folder.file("plain/mesnet/orders.sqlite3");
                                      },
                                      "Not a directory"},
                             Unusable{"NotADatabase",
                                      [](const test_support::TempDir&, std::string& path) {
                                          writeFile(path, std::string(4096, 'x'));
                                      },
                                      "file is not a database"},
                             Unusable{"NewerLayout",
                                      [](const test_support::TempDir&, std::string& path) {
                                          mesnet::sqlite::Database db(
                                              path, mesnet::sqlite::Database::Mode::ReadWrite);
                                          db.exec("PRAGMA user_version = 99");
                                      },
                                      "newer than this program knows"}),
                         [](const testing::TestParamInfo<Unusable>& info) {
                             return std::string(info.param.label);
                         });

TEST(StoredItems, AreEightBytesEachBigEndian) {
    const std::vector<p::Item> items = {{1, 2}, {-1, 0x01020304}};
    const std::vector<uint8_t> expected = {0,    0,    0,    1,    0, 0, 0, 2,
                                           0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4};
    EXPECT_EQ(encodeItems(items), expected);
    EXPECT_EQ(decodeItems(expected), items);
}

} // namespace
