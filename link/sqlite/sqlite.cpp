/*
 * Turns SQLite's return codes into exceptions and its handles into owned objects. Statements and
 * transactions keep a reference to their Database and report failures through its fail(), which
 * adds SQLite's message. A Statement goes round bind, step and column reads, and resets itself
 * when used again after finishing. Destructors call SQLite directly and ignore the result, so a
 * failed cleanup does not throw.
 */
#include "link/sqlite/sqlite.h"

#include <sqlite3.h>

#include <utility>

namespace mesnet::sqlite {

namespace {

// The file's URI with SQLite's parameter that takes it as unchanging; every
// byte but the unreserved ones and "/" percent-encoded, so no "?", "#" or "%"
// of the path is read as part of the URI.
std::string immutableUri(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const char c : path) {
        // Unsigned, so bytes from 0x80 up give valid indices: 0xC3 yields 12 and 3, hence "%C3".
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved || c == '/') {
            uri += c;
        } else {
            uri += '%';
            uri += kHex[byte >> 4];
            uri += kHex[byte & 15];
        }
    }
    return uri + "?immutable=1";
}

} // namespace

Database::Database(const std::string& path, Mode mode, const char* vfs) {
    const int flags = mode == Mode::ReadWrite  ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                      : mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY
                                               : SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
    const std::string name = mode == Mode::Immutable ? immutableUri(path) : path;
    // With NOMUTEX SQLite does not lock the connection, so two threads must not use it at once.
    const int rc = sqlite3_open_v2(name.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, vfs);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the message, so that is copied
        // before the close. The close is needed here because no destructor runs after a throwing
        // constructor.
        const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw SqliteError(rc & 0xFF, message);
    }
    sqlite3_extended_result_codes(db_, 1);
}

// Statements and transactions refer to the Database object itself, so move it only before any are
// made.
Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr))
    , begin_(std::exchange(other.begin_, nullptr))
    , commit_(std::exchange(other.commit_, nullptr)) {}

Database::~Database() {
    sqlite3_finalize(begin_);
    sqlite3_finalize(commit_);
    sqlite3_close_v2(db_);
}

void Database::runKept(sqlite3_stmt*& kept, const char* sql) {
    // Failures are told as exec() tells them: by the statement's first word.
    const std::string_view verb = std::string_view(sql).substr(0, std::string_view(sql).find(' '));
    if (!kept) {
        if (const int rc =
                sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &kept, nullptr);
            rc != SQLITE_OK)
            fail(rc, verb);
    }
    const int rc = sqlite3_step(kept);
    // Reset before the result is checked, so the statement is ready for another run after a
    // failure too.
    sqlite3_reset(kept);
    if (rc != SQLITE_DONE)
        fail(rc, verb);
}

// The low byte is the primary code: 2067 (SQLITE_CONSTRAINT_UNIQUE) gives 19 (SQLITE_CONSTRAINT).
// Call this before anything else uses the connection, as the message belongs to its latest call.
void Database::fail(int code, std::string_view doing) const {
    throw SqliteError(code & 0xFF, std::string(doing) + ": " + sqlite3_errmsg(db_));
}

void Database::exec(const std::string& sql) {
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(rc, sql.substr(0, sql.find_first_of(" ;")));
}

int64_t Database::lastInsertId() const {
    return sqlite3_last_insert_rowid(db_);
}

int Database::changes() const {
    return sqlite3_changes(db_);
}

Statement::Statement(Database& db, std::string_view sql)
    : db_(db) {
    const int rc = sqlite3_prepare_v3(db.handle(), sql.data(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
    if (rc != SQLITE_OK)
        db.fail(rc, "prepare");
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

// Bound values survive a reset, so a later run need bind only what changes.
void Statement::reset() {
    sqlite3_reset(stmt_);
    done_ = false;
}

// SQLite refuses a bind while a statement is between rows. Only a finished one is reset here;
// after a step() that returned true, run to the end or call reset() first.
Statement& Statement::bind(int index, int64_t value) {
    if (done_)
        reset();
    if (const int rc = sqlite3_bind_int64(stmt_, index, value); rc != SQLITE_OK)
        db_.fail(rc, "bind");
    return *this;
}

Statement& Statement::bind(int index, std::span<const uint8_t> blob) {
    if (done_)
        reset();
    // A null pointer would bind NULL, so an empty blob is bound as one.
    const int rc = blob.empty() ? sqlite3_bind_zeroblob(stmt_, index, 0)
                                : sqlite3_bind_blob64(stmt_, index, blob.data(), blob.size(),
                                                      SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        db_.fail(rc, "bind");
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    if (done_)
        reset();
    // A null pointer would bind NULL, as a default string_view holds one.
    const char* data = text.data() != nullptr ? text.data() : "";
    if (const int rc =
            sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        rc != SQLITE_OK)
        db_.fail(rc, "bind");
    return *this;
}

Statement& Statement::bindNull(int index) {
    if (done_)
        reset();
    if (const int rc = sqlite3_bind_null(stmt_, index); rc != SQLITE_OK)
        db_.fail(rc, "bind");
    return *this;
}

// After the end or a failure, the next call starts the statement over with the values still bound.
bool Statement::step() {
    if (done_)
        reset();
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    done_ = true;
    if (rc != SQLITE_DONE) {
        // Reset now, so the statement holds no lock while the error travels.
        sqlite3_reset(stmt_);
        db_.fail(rc, "step");
    }
    return false;
}

void Statement::run() {
    while (step()) {
    }
}

// Ask before reading the column: a read that converts the value leaves its type undefined.
bool Statement::isNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

// NULL and a zero-length blob both come back empty; isNull() tells them apart.
std::vector<uint8_t> Statement::blob(int column) const {
    const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column));
    return data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>{};
}

// The text is fetched before its length, because the fetch may convert the value and change its
// byte count.
std::string Statement::text(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                : std::string{};
}

Transaction::Transaction(Database& db)
    : db_(db) {
    // IMMEDIATE takes the write lock now, so a busy database fails here rather than at a later
    // write.
    db_.runKept(db_.begin_, "BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    if (open_)
        sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    db_.runKept(db_.commit_, "COMMIT");
    // Reached only when COMMIT succeeded; if it threw, the destructor still rolls back.
    open_ = false;
}

ReadTransaction::ReadTransaction(Database& db)
    : db_(db) {
    // DEFERRED reads nothing yet: the first read fixes the snapshot, not this line.
    db_.exec("BEGIN DEFERRED");
}

ReadTransaction::~ReadTransaction() {
    // Ending a transaction that wrote nothing cannot lose anything.
    sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace mesnet::sqlite
