// The journal's file layer that writes a transaction's log frames together:
// a commit that returned is in the file, for another connection at once and
// after the writing process is killed, whatever the transaction's shape.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/journal/wal_batching_vfs.h"
#include "link/sqlite/sqlite.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_dir.h"

namespace {

using mesnet::journal::walBatchingVfs;
using mesnet::sqlite::Database;
using mesnet::sqlite::SqliteError;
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

// The folder that holds the connection's database.
std::filesystem::path folderOf(Database& db) {
    return std::filesystem::path(sqlite3_db_filename(db.handle(), "main")).parent_path();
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
// bytes the table holds once it committed; and the size of the small disk
// it writes on, if it fills one.
struct Shape {
    const char* name;
    std::function<void(Database&)> write;
    int64_t rows;
    int64_t bytes;
    std::size_t disk = 0;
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
        // The disk fills inside a transaction whose pages went to the log
        // before its commit: writing them out for a read fails. The
        // transaction must never commit, even once there is room again;
        // the rows committed before it stay.
        {"FullDiskInsideATransaction",
         [](Database& db) {
             {
                 Transaction committed(db);
                 insertRows(db, 1, 200, 900);
                 committed.commit();
             }
             db.exec("PRAGMA cache_size = 16");
             Transaction transaction(db);
             insertRows(db, 1000, 300, 900);
             {
                 test_support::DiskFiller full(folderOf(db));
                 try {
                     db.exec("UPDATE t SET payload = randomblob(900) "
                             "WHERE id BETWEEN 1000 AND 1150");
                     ADD_FAILURE() << "the update wrote past a full disk";
                 } catch (const SqliteError& e) {
                     EXPECT_EQ(e.code(), SQLITE_FULL) << e.what();
                 }
             }
             try {
                 insertRows(db, 5000, 1, 900);
             } catch (const SqliteError&) {
                 // Refusing more of the transaction is as good.
             }
             EXPECT_THROW(transaction.commit(), SqliteError);
         },
         200, 180'000, 4 << 20},
    };
}

class WalBatching : public testing::TestWithParam<Shape> {
protected:
    void SetUp() override {
        if (GetParam().disk == 0)
            return;
        disk = std::make_unique<test_support::SmallDisk>(folder.path(), GetParam().disk);
        if (!disk->available())
            GTEST_SKIP() << disk->error();
    }
    std::string path() const { return folder.file("batched.sqlite3"); }
    test_support::TempDir folder;
    std::unique_ptr<test_support::SmallDisk> disk;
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
        // What the transaction expected on its way fails the test here.
        if (testing::Test::HasFailure())
            ::_exit(2);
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
