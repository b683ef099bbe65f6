#include "link/journal/wal_batching_vfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include "link/sqlite/file_layer.h"

namespace mesnet::journal {
namespace {

constexpr int kFrameHeaderSize = 24;       // SQLite's write-ahead log frame header
constexpr std::size_t kMostHeld = 4 << 20; // a larger transaction goes out in parts
// SQLite's Unix layer masks the length of every write to its low 17 bits
// (0x1ffff) before passing it on, so a write of 128 KiB or more is cut to its
// length modulo 128 KiB (a multiple of 128 KiB to nothing) and reported as a
// full disk: what is held goes out in pieces well below that.
constexpr std::size_t kPiece = 64 << 10;
constexpr const char* kName = "mesnet-wal-batching";

// The frames of the transaction being appended, not yet written.
struct HeldFrames {
    std::vector<uint8_t> bytes;
    sqlite3_int64 start = 0;   // the log offset of bytes[0]
    bool headerLast = false;   // the last write held was a frame header
    bool commitHeader = false; // ... and that frame ends a transaction
    // Where the log ends as written since its header: what starts there or
    // beyond appends, what starts before rewrites (SQLite rewrites frame
    // headers with new checksums, and pages, of the transaction it commits).
    sqlite3_int64 end = 0;
    // Set when held frames could not be written: the error, and the log
    // offset from which frames SQLite counts as written were lost. Cleared
    // when SQLite ends the write transaction (see fileShmLock).
    int failed = SQLITE_OK;
    sqlite3_int64 lostFrom = 0;
};

// This layer's part of each file SQLite opens through it (see file_layer.h).
struct BatchingFile {
    sqlite::layer::LayeredFile layered; // first: the platform's file is below it
    HeldFrames* held;                   // the log's held frames; null for every other file
    // The log and its database file, each the other's partner while both are
    // open: the database file's shared-memory locks say when a write
    // transaction ends.
    BatchingFile* partner;
};
constexpr int kOwnSize = sqlite::layer::ownSize<BatchingFile>();

BatchingFile* own(sqlite3_file* file) {
    return reinterpret_cast<BatchingFile*>(file);
}
sqlite3_file* real(sqlite3_file* file) {
    return sqlite::layer::below(file);
}

// A frame header's bytes 4..7 hold the database's size in pages after the
// commit for the frame that ends a transaction, zero for every other frame.
bool endsTransaction(const void* header) {
    const auto* bytes = static_cast<const uint8_t*>(header);
    return (bytes[4] | bytes[5] | bytes[6] | bytes[7]) != 0;
}

// Writes what is held. On failure the frames are lost, and the log fails
// from then on until the transaction ends (see the header).
int writeHeld(sqlite3_file* file) {
    HeldFrames* held = own(file)->held;
    if (!held || held->bytes.empty())
        return SQLITE_OK;
    int rc = SQLITE_OK;
    for (std::size_t at = 0; at < held->bytes.size() && rc == SQLITE_OK; at += kPiece) {
        const std::size_t size = std::min(kPiece, held->bytes.size() - at);
        rc = real(file)->pMethods->xWrite(real(file), held->bytes.data() + at,
                                          static_cast<int>(size),
                                          held->start + static_cast<sqlite3_int64>(at));
    }
    if (rc != SQLITE_OK && held->failed == SQLITE_OK) {
        held->failed = rc;
        held->lostFrom = held->start;
    }
    held->bytes.clear();
    held->headerLast = false;
    held->commitHeader = false;
    return rc;
}

// The error of an earlier failed write-out, while the transaction it belongs
// to lasts; SQLITE_OK otherwise.
int failedBefore(sqlite3_file* file) {
    const HeldFrames* held = own(file)->held;
    return held ? held->failed : SQLITE_OK;
}

// False when memory ran out: nothing was added.
bool hold(HeldFrames& held, const void* data, int amount, sqlite3_int64 offset) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    try {
        held.bytes.insert(held.bytes.end(), bytes, bytes + amount);
    } catch (...) {
        return false;
    }
    if (held.bytes.size() == static_cast<std::size_t>(amount))
        held.start = offset;
    return true;
}

int fileClose(sqlite3_file* file) {
    if (BatchingFile* partner = own(file)->partner)
        partner->partner = nullptr;
    const int held = writeHeld(file);
    const int rc = real(file)->pMethods->xClose(real(file));
    delete own(file)->held;
    own(file)->held = nullptr;
    return held != SQLITE_OK ? held : rc;
}

int fileRead(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
    // Frames that SQLite counts as written but were lost read as an error,
    // never as whatever the file holds there.
    if (const int rc = failedBefore(file);
        rc != SQLITE_OK && offset + amount > own(file)->held->lostFrom)
        return rc;
    if (const int rc = writeHeld(file); rc != SQLITE_OK)
        return rc;
    return real(file)->pMethods->xRead(real(file), out, amount, offset);
}

// The log is appended frame by frame, a header then its page, at ascending
// offsets; those are held until the commit frame's page. Anything else (the
// log's own header, a page or a frame header rewritten) goes out at once,
// after what is held: only an append is ever held, so what SQLite writes
// after its commit frame is never left behind.
int fileWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    HeldFrames* held = own(file)->held;
    if (!held)
        return real(file)->pMethods->xWrite(real(file), data, amount, offset);
    if (held->failed != SQLITE_OK)
        return held->failed;
    // The log's header starts the log afresh: frames follow it from the start.
    const bool appends = offset >= held->end;
    const sqlite3_int64 after = offset + amount;
    held->end = offset == 0 ? after : std::max(held->end, after);
    const bool follows = !held->bytes.empty() &&
                         offset == held->start + static_cast<sqlite3_int64>(held->bytes.size());
    if (appends && amount == kFrameHeaderSize && offset != 0 &&
        (held->bytes.empty() || (follows && !held->headerLast))) {
        if (held->bytes.size() >= kMostHeld)
            if (const int rc = writeHeld(file); rc != SQLITE_OK)
                return rc;
        if (hold(*held, data, amount, offset)) {
            held->headerLast = true;
            held->commitHeader = endsTransaction(data);
            return SQLITE_OK;
        }
    } else if (follows && held->headerLast) {
        if (hold(*held, data, amount, offset)) {
            held->headerLast = false;
            return held->commitHeader ? writeHeld(file) : SQLITE_OK;
        }
    }
    if (const int rc = writeHeld(file); rc != SQLITE_OK)
        return rc;
    return real(file)->pMethods->xWrite(real(file), data, amount, offset);
}

int fileTruncate(sqlite3_file* file, sqlite3_int64 size) {
    if (const int rc = failedBefore(file); rc != SQLITE_OK)
        return rc;
    if (const int rc = writeHeld(file); rc != SQLITE_OK)
        return rc;
    return real(file)->pMethods->xTruncate(real(file), size);
}

int fileSync(sqlite3_file* file, int flags) {
    if (const int rc = failedBefore(file); rc != SQLITE_OK)
        return rc;
    if (const int rc = writeHeld(file); rc != SQLITE_OK)
        return rc;
    return real(file)->pMethods->xSync(real(file), flags);
}

int fileSize(sqlite3_file* file, sqlite3_int64* size) {
    if (const int rc = writeHeld(file); rc != SQLITE_OK)
        return rc;
    return real(file)->pMethods->xFileSize(real(file), size);
}

int fileControl(sqlite3_file* file, int op, void* arg) {
    if (const int rc = writeHeld(file); rc != SQLITE_OK)
        return rc;
    return real(file)->pMethods->xFileControl(real(file), op, arg);
}
// SQLite's write lock is the first of the database's shared-memory locks;
// SQLite releases it when a write transaction ends, committed or rolled
// back, and then forgets every frame past the last commit: the log's lost
// frames are no longer anything SQLite counts on.
constexpr int kWriteLock = 0;

int fileShmLock(sqlite3_file* file, int offset, int n, int flags) {
    const int rc = real(file)->pMethods->xShmLock(real(file), offset, n, flags);
    BatchingFile* log = own(file)->partner;
    if (log && log->held && offset == kWriteLock && (flags & SQLITE_SHM_UNLOCK) != 0) {
        log->held->failed = SQLITE_OK;
        log->held->lostFrom = 0;
    }
    return rc;
}
const sqlite3_io_methods& methods() {
    static const sqlite3_io_methods all = [] {
        sqlite3_io_methods m = sqlite::layer::forwardingMethods();
        m.xClose = fileClose;
        m.xRead = fileRead;
        m.xWrite = fileWrite;
        m.xTruncate = fileTruncate;
        m.xSync = fileSync;
        m.xFileSize = fileSize;
        m.xFileControl = fileControl;
        m.xShmLock = fileShmLock;
        return m;
    }();
    return all;
}

int vfsOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    static const sqlite::layer::MethodsByVersion byVersion(methods());
    BatchingFile* f = own(file);
    f->held = nullptr;
    f->partner = nullptr;
    const int rc = sqlite::layer::openBelow(vfs, kOwnSize, name, file, flags, outFlags);
    if (!real(file)->pMethods)
        return rc;
    // Memory running out leaves the log unbatched, nothing worse.
    if (rc == SQLITE_OK && (flags & SQLITE_OPEN_WAL) != 0) {
        f->held = new (std::nothrow) HeldFrames;
        // SQLite opens a log's database file before the log, through the
        // same layer.
        if (sqlite3_file* database = sqlite3_database_file_object(name);
            f->held && database && database->pMethods && database->pMethods->xClose == fileClose) {
            f->partner = own(database);
            own(database)->partner = f;
        }
    }
    file->pMethods = byVersion.forFileBelow(real(file));
    return rc;
}

} // namespace

const char* walBatchingVfs() {
    static sqlite3_vfs vfs{};
    static std::once_flag registered;
    // Should it fail, opening through the name fails, and says so.
    std::call_once(registered, [] { sqlite::layer::registerLayer(vfs, kName, kOwnSize, vfsOpen); });
    return kName;
}

} // namespace mesnet::journal
