/*
 * Uses child processes to put a journal into states that are hard to reach within one process.
 * leaveLongLog commits a big transaction in a child that dies without closing the database, and
 * SlowLogReader has a child read the orders through a slowed file layer. The globals are set after
 * the fork, so the parent's SQLite keeps its normal layer. The reader's constructor waits on a
 * pipe for the first log read, and its destructor waits for the child to end.
 */
#include "tests/link/standin/station/slow_log_reader.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <cstring>
#include <vector>

namespace station_test {
namespace {

// A file layer over the platform's that sleeps a millisecond before each
// read of a write-ahead log and says on `signalFd`, once, that it began.
sqlite3_vfs* gPlatform = nullptr;
int gSignalFd = -1;
int (*gPlatformRead)(sqlite3_file*, void*, int, sqlite3_int64) = nullptr;
sqlite3_io_methods gLogMethods{};

int slowRead(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
    if (gSignalFd >= 0) {
        const char began = 1;
        (void)::write(gSignalFd, &began, 1);
        ::close(gSignalFd);
        gSignalFd = -1;
    }
    ::usleep(1000);
    return gPlatformRead(file, out, amount, offset);
}

int slowOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    const int rc = gPlatform->xOpen(gPlatform, name, file, flags, outFlags);
    if (rc == SQLITE_OK && (flags & SQLITE_OPEN_WAL) != 0 && file->pMethods) {
        // The method table is changed in a copy, so other files, the database itself included, are
        // still read at full speed.
        gLogMethods = *file->pMethods;
        gPlatformRead = gLogMethods.xRead;
        gLogMethods.xRead = slowRead;
        file->pMethods = &gLogMethods;
    }
    return rc;
}

void registerSlowLogs(int signalFd) {
    static sqlite3_vfs slow{};
    // Looked up before the new layer becomes the default; afterwards this would find the slow one,
    // and slowOpen would call itself.
    gPlatform = sqlite3_vfs_find(nullptr);
    gSignalFd = signalFd;
    slow = *gPlatform;
    slow.zName = "slow-logs";
    slow.xOpen = slowOpen;
    sqlite3_vfs_register(&slow, 1);
}

} // namespace

void leaveLongLog(const std::string& journal, int pages) {
    const pid_t child = ::fork();
    if (child == 0) {
        sqlite3* db = nullptr;
        sqlite3_open(journal.c_str(), &db);
        // Without automatic checkpoints the commit stays in the log. The SIGKILL below skips the
        // close, which would otherwise checkpoint and remove it.
        sqlite3_exec(db,
                     "PRAGMA wal_autocheckpoint = 0;"
                     "CREATE TABLE IF NOT EXISTS padding (b BLOB);"
                     "BEGIN;",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO padding VALUES (zeroblob(4000))", -1, &insert, nullptr);
        // On 4 KiB pages a 4000-byte row takes a page to itself, so 1000 rows add roughly 1000
        // pages to the log.
        for (int i = 0; i < pages; ++i) {
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
}

SlowLogReader::SlowLogReader(const std::string& journal) {
    int began[2];
    if (::pipe(began) != 0)
        return;
    child_ = ::fork();
    if (child_ == 0) {
        ::close(began[0]);
        registerSlowLogs(began[1]);
        sqlite3* db = nullptr;
        sqlite3_open_v2(journal.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_exec(db, "SELECT count(*) FROM orders", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        ::_exit(0);
    }
    ::close(began[1]);
    pollfd wait{began[0], POLLIN, 0};
    char byte = 0;
    // With the parent's write end closed, a child that ends without reading the log wakes the poll
    // by hang-up, and the read returns 0 rather than 1.
    reading_ = child_ > 0 && ::poll(&wait, 1, 10'000) == 1 && ::read(began[0], &byte, 1) == 1;
    ::close(began[0]);
}

SlowLogReader::~SlowLogReader() {
    // The check matters because waitpid with -1 or 0 would wait for other children.
    if (child_ > 0) {
        int status = 0;
        ::waitpid(child_, &status, 0);
    }
}

} // namespace station_test
