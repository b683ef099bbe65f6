// A thin RAII layer over SQLite's C interface: a connection, prepared
// statements kept for the connection's life, and a transaction that rolls
// back unless committed, so no statement or transaction leaks on an error
// path. Every failure throws SqliteError with SQLite's own message.
#ifndef MESNET_SQLITE_SQLITE_H
#define MESNET_SQLITE_SQLITE_H

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace mesnet::sqlite {

class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const std::string& message)
        : std::runtime_error(message)
        , code_(code) {}
    // SQLite's primary result code (SQLITE_FULL, SQLITE_CORRUPT, ...).
    int code() const { return code_; }

private:
    int code_;
};

class Database {
public:
    // ReadOnly reads a file that others may write meanwhile. Immutable reads
    // a file that nobody writes while it is open: it takes no lock and makes
    // no file beside it (no -wal or -shm, which a read-only connection to a
    // database in WAL mode otherwise creates), for a look that must change
    // nothing on the disk.
    enum class Mode { ReadWrite, ReadOnly, Immutable };

    // Opens the file (creating it in ReadWrite mode); ":memory:" opens a
    // database that lives only in this process. `vfs` names a file layer
    // registered with SQLite; null: SQLite's default.
    Database(const std::string& path, Mode mode, const char* vfs = nullptr);
    ~Database();
    Database(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Runs SQL that returns no rows, several statements allowed.
    void exec(const std::string& sql);
    int64_t lastInsertId() const;
    int changes() const;

    sqlite3* handle() const { return db_; }
    [[noreturn]] void fail(int code, std::string_view doing) const;

private:
    friend class Transaction;
    // BEGIN IMMEDIATE and COMMIT, each prepared at its first use and kept:
    // a commit that an acknowledgement waits for parses no SQL.
    void runKept(sqlite3_stmt*& kept, const char* sql);

    sqlite3* db_ = nullptr;
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
};

// One prepared statement. step() returns true while it yields rows; the
// statement is reset at the next bind after it ran.
class Statement {
public:
    Statement(Database& db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters are numbered from 1, as in SQL's "?1".
    Statement& bind(int index, int64_t value);
    Statement& bind(int index, std::span<const uint8_t> blob);
    // Binds TEXT (UTF-8 as given); an empty text is '', never NULL.
    Statement& bind(int index, std::string_view text);
    Statement& bindNull(int index);

    bool step();
    // Runs a statement that returns no rows.
    void run();
    void reset();

    bool isNull(int column) const;
    int64_t integer(int column) const;
    std::vector<uint8_t> blob(int column) const;
    std::string text(int column) const;

private:
    Database& db_;
    sqlite3_stmt* stmt_ = nullptr;
    bool done_ = false;
};

// BEGIN IMMEDIATE at construction; rolled back at destruction unless
// commit() succeeded.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Database& db_;
    bool open_ = true;
};

// A read transaction: the statements run while it lives see one snapshot of
// the database, whatever other connections commit meanwhile. Works on a
// read-only connection; ended at destruction.
class ReadTransaction {
public:
    explicit ReadTransaction(Database& db);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    Database& db_;
};

} // namespace mesnet::sqlite

#endif
