// The journal's file layer that writes a transaction's log frames together:
// a commit that returned is in the file, for another connection at once and
// after the writing process is killed, whatever the transaction's shape.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/journal/wal_batching_vfs.h"
#include "link/sqlite/sqlite.h"
#include "tests/support/temp_dir.h"

namespace {

using mesnet::journal::walBatchingVfs;
using mesnet::sqlite::Database;
using mesnet::sqlite::Statement;
using mesnet::sqlite::Transaction;

// A connection through the layer, as the journal's writer opens it.
Database openWriter(const std::string& path) {
    Database db(path, Database::Mode::ReadWrite, walBatchingVfs());
    db.exec("PRAGMA journal_mode = WAL");
    db.exec("PRAGMA synchronous = NORMAL");
    db.exec("CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, payload BLOB NOT NULL)");
    return db;
}

void insertRows(Database& db, int first, int count, int size) {
    Statement insert(db, "INSERT OR REPLACE INTO t (id, payload) VALUES (?1, ?2)");
    const std::vector<uint8_t> payload(static_cast<std::size_t>(size), 0x5A);
    for (int id = first; id < first + count; ++id)
        insert.bind(1, int64_t{id}).bind(2, payload).run();
}

// Rows, and the bytes they hold, as a connection of SQLite's own sees them;
// and whether that connection finds the file sound.
struct Seen {
    int64_t rows = 0;
    int64_t bytes = 0;
    std::string check;
};
Seen seenBy(const std::string& path) {
    Database reader(path, Database::Mode::ReadOnly);
    Seen seen;
    Statement count(reader, "SELECT count(*), coalesce(sum(length(payload)), 0) FROM t");
    count.step();
    seen.rows = count.integer(0);
    seen.bytes = count.integer(1);
    Statement check(reader, "PRAGMA integrity_check");
    check.step();
    seen.check = check.text(0);
    return seen;
}

// A transaction's shape: what it writes, then how many rows of how many
// bytes the table holds once it committed.
struct Shape {
    const char* name;
    std::function<void(Database&)> write;
    int64_t rows;
    int64_t bytes;
};

std::vector<Shape> shapes() {
    return {
        {"OneRow", [](Database& db) { insertRows(db, 1, 1, 80); }, 1, 80},
        {"ManyPages",
         [](Database& db) {
             Transaction transaction(db);
             insertRows(db, 1, 500, 1000);
             transaction.commit();
         },
         500, 500'000},
        // More than the layer holds at once: it goes out in parts.
        {"OverWhatIsHeld",
         [](Database& db) {
             Transaction transaction(db);
             insertRows(db, 1, 3000, 2000);
             transaction.commit();
         },
         3000, 6'000'000},
        // A cache too small for the transaction: pages go to the log before
        // the commit, some are written again in place, and the checksums
        // after them are read back from the file.
        {"SpilledAndRewritten",
         [](Database& db) {
             db.exec("PRAGMA cache_size = 10");
             Transaction transaction(db);
             insertRows(db, 1, 400, 1000);
             insertRows(db, 1, 400, 900);
             transaction.commit();
         },
         400, 360'000},
        // Frames of a transaction rolled back lie past the log's end; the
        // next transaction writes over them.
        {"AfterARollback",
         [](Database& db) {
             db.exec("PRAGMA cache_size = 10");
             {
                 Transaction rolledBack(db); // never committed
                 insertRows(db, 1, 400, 1000);
             }
             insertRows(db, 1, 2, 80);
         },
         2, 160},
    };
}

class WalBatching : public testing::TestWithParam<Shape> {
protected:
    std::string path() const { return folder.file("batched.sqlite3"); }
    test_support::TempDir folder;
};

TEST_P(WalBatching, ACommitIsInTheFileForAnotherConnectionAtOnce) {
    Database writer = openWriter(path());
    GetParam().write(writer);
    const Seen seen = seenBy(path());
    EXPECT_EQ(seen.check, "ok");
    EXPECT_EQ(seen.rows, GetParam().rows);
    EXPECT_EQ(seen.bytes, GetParam().bytes);
    // And commit after commit, on the same log.
    insertRows(writer, 100'000, 1, 80);
    EXPECT_EQ(seenBy(path()).rows, GetParam().rows + 1);
}

TEST_P(WalBatching, ACommitSurvivesTheWriterBeingKilled) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Killed the moment the commit returns, with the connection open:
        // nothing the layer might still hold gets another chance.
        Database writer = openWriter(path());
        GetParam().write(writer);
        ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    const Seen seen = seenBy(path());
    EXPECT_EQ(seen.check, "ok");
    EXPECT_EQ(seen.rows, GetParam().rows);
    EXPECT_EQ(seen.bytes, GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Shapes, WalBatching, testing::ValuesIn(shapes()),
                         [](const testing::TestParamInfo<Shape>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
