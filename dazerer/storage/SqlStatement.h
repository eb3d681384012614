#pragma once
// Internal helpers of the three stores: one prepared statement with its
// finalize tied to scope, the failure rule of SQLite result codes, the
// common error text and the steps of opening a keyed store. Not part of the
// library's public interface.

#include <sqlcipher/sqlite3.h>

#include <initializer_list>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace duzi {

// Argument wrappers for SqlStatement::bind: a byte string bound as a blob, and
// SQL NULL. A plain std::string is bound as text.
struct SqlBlob {
    const std::string& bytes;
};
struct SqlNull {};

// A code counts as a failure when it lies in 1 to 99: SQLITE_OK (0),
// SQLITE_ROW (100) and SQLITE_DONE (101) are success.
inline bool isSqlFailure(int code) { return code > SQLITE_OK && code < SQLITE_ROW; }

// How long a connection waits for another process's lock before a statement
// gives SQLITE_BUSY. The application and its push extension share the files.
constexpr int kSqlBusyTimeoutMs = 10000;

// Writes "SQLite3 error: <file>, line: <line>, error message: <message>\n"
// (cut to size) and returns the connection's extended error code.
int32_t formatSqlError(char* buffer, size_t size, sqlite3* db, const char* file, int line);

// Opens (or creates) the database file at path for reading and writing, with
// the connection serialized; an empty path gives a database in memory. A
// file is created with mode 0600 (one of an earlier version is tightened to
// it) and missing folders with mode 0700; SQLITE_CANTOPEN when that fails.
int openConnection(const std::string& path, sqlite3** db);

// Runs "CREATE INDEX IF NOT EXISTS ..." statements. Indexes only speed up
// queries, so one that cannot be made is logged and the store still opens.
void createIndexes(sqlite3* db, std::initializer_list<const char*> statements);

// "PRAGMA cipher_migrate;" on a keyed connection: 0 when the file is in (or
// was converted to) the current SQLCipher format, -1 when the pragma gave no
// row. stepCode gets the last SQLite code; label names the store in the log.
int32_t migrateDatabase(sqlite3* db, int32_t& stepCode, const char* label);

// Overwrites a store's key before dropping it.
void wipeStoreKey(std::unique_ptr<std::string>& keyData);
// Replaces the store's key (the old one wiped) with a copy of key when that
// has 32 bytes; false, and nothing changed, otherwise.
bool replaceStoreKey(std::unique_ptr<std::string>& keyData, const std::string& key);

// Prepared statements of one connection kept for reuse, keyed by their SQL
// text (the address of the store's constant). A statement is checked out
// while in use, so two threads never share one; a second user of the same
// text prepares its own. clear() must run before the connection closes.
class StatementCache {
public:
    StatementCache() = default;
    ~StatementCache() { clear(); }
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // A reset statement for sql, or null when none is cached.
    sqlite3_stmt* take(const char* sql);
    // Resets the statement and keeps it, or finalizes it when the slot is
    // taken already.
    void give(const char* sql, sqlite3_stmt* stmt);
    void clear();

private:
    std::mutex lock_;
    std::map<const char*, sqlite3_stmt*> statements_;
};

// One statement, finalized (or handed back to its cache) when the object
// goes out of scope. Texts and blobs
// are bound without copying: the caller's strings must outlive the step.
class SqlStatement {
public:
    SqlStatement() = default;
    // Statements prepared with prepare() come from and go back to cache.
    explicit SqlStatement(StatementCache* cache) : cache_(cache) {}
    ~SqlStatement() { finalize(); }
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    // sqlite3_prepare_v2; SQLITE_MISUSE when the connection is not open.
    int prepare(sqlite3* db, const char* sql);
    // The legacy sqlite3_prepare: a failing step reports the generic code 1.
    int prepareLegacy(sqlite3* db, const char* sql);

    int bindText(int index, const std::string& text)
    {
        return sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    }
    int bindBlob(int index, const std::string& bytes)
    {
        return sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
    }
    int bindInt(int index, int32_t value) { return sqlite3_bind_int(stmt_, index, value); }
    int bindInt64(int index, int64_t value) { return sqlite3_bind_int64(stmt_, index, value); }
    int bindNull(int index) { return sqlite3_bind_null(stmt_, index); }

    int bindOne(int index, const std::string& text) { return bindText(index, text); }
    int bindOne(int index, const SqlBlob& blob) { return bindBlob(index, blob.bytes); }
    int bindOne(int index, SqlNull) { return bindNull(index); }
    int bindOne(int index, int32_t value) { return bindInt(index, value); }
    int bindOne(int index, int64_t value) { return bindInt64(index, value); }

    // Binds ?1, ?2, ... in order; the first failing code, else SQLITE_OK.
    template <typename... Args>
    int bind(const Args&... args)
    {
        int code = SQLITE_OK;
        int index = 1;
        ((code = code == SQLITE_OK ? bindOne(index++, args) : code), ...);
        return code;
    }

    // prepare, then bind; the first failing code, else SQLITE_OK.
    template <typename... Args>
    int prepareBind(sqlite3* db, const char* sql, const Args&... args)
    {
        const int code = prepare(db, sql);
        return code != SQLITE_OK ? code : bind(args...);
    }

    int step() { return sqlite3_step(stmt_); }

    int32_t columnInt(int column) const { return sqlite3_column_int(stmt_, column); }
    int64_t columnInt64(int column) const { return sqlite3_column_int64(stmt_, column); }
    bool columnIsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    // The column's bytes with their stored length (zero bytes survive).
    std::string columnBytes(int column) const;
    // The column as NUL-terminated text.
    std::string columnCString(int column) const;

    int finalize();
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
    StatementCache* cache_ = nullptr;
    const char* cachedSql_ = nullptr;
};

// Which failures of a statement are recorded: only a failed prepare or bind,
// or a failed step as well.
enum class RecordFailures { PrepareOnly, All };

// For callers that read no row.
inline constexpr auto ignoreRow = [](const SqlStatement&) {};

// Prepares sql on a statement of cache (null: not cached), binds args and
// steps once. A failing code goes to onFailure (as record says) while the
// statement still holds it, so the connection's error is this statement's;
// a row goes to onRow. Returns the step's code, or the first failing code
// before it.
template <typename OnRow, typename OnFailure, typename... Args>
int runOnce(StatementCache* cache, sqlite3* db, RecordFailures record, const OnRow& onRow,
            const OnFailure& onFailure, const char* sql, const Args&... args)
{
    SqlStatement stmt(cache);
    int code = stmt.prepareBind(db, sql, args...);
    if (code != SQLITE_OK) {
        onFailure();
        return code;
    }
    code = stmt.step();
    if (record == RecordFailures::All && isSqlFailure(code)) {
        onFailure();
    }
    if (code == SQLITE_ROW) {
        onRow(stmt);
    }
    return code;
}

// The common case: any failure recorded, no row read.
template <typename OnFailure, typename... Args>
int runOnce(StatementCache* cache, sqlite3* db, const OnFailure& onFailure, const char* sql, const Args&... args)
{
    return runOnce(cache, db, RecordFailures::All, ignoreRow, onFailure, sql, args...);
}

// Prepares sql on a statement of cache, binds args and steps once, recording
// nothing: for callers that judge the code themselves. Returns the step's
// code, or the first failing code before it.
template <typename... Args>
int stepOnce(StatementCache* cache, sqlite3* db, const char* sql, const Args&... args)
{
    return runOnce(cache, db, RecordFailures::PrepareOnly, ignoreRow, [] {}, sql, args...);
}

// Runs one of the "SELECT NULL, CASE EXISTS (...)" queries: found tells
// whether the row's second column is 1. Any failure goes to onFailure.
// Returns the step's code, or the first failing code before it.
template <typename OnFailure, typename... Args>
int runExists(StatementCache* cache, sqlite3* db, bool& found, const OnFailure& onFailure, const char* sql,
              const Args&... args)
{
    found = false;
    return runOnce(
        cache, db, RecordFailures::All, [&found](const SqlStatement& row) { found = row.columnInt(1) == 1; },
        onFailure, sql, args...);
}

// Prepares sql on a statement of cache, binds args and hands every row to
// onRow. A failed prepare or bind (with RecordFailures::All a failed step as
// well) goes to onFailure while the statement still holds it. Returns the
// last code: SQLITE_DONE after the last row.
template <typename OnRow, typename OnFailure, typename... Args>
int forEachRow(StatementCache* cache, sqlite3* db, RecordFailures record, const OnRow& onRow,
               const OnFailure& onFailure, const char* sql, const Args&... args)
{
    SqlStatement stmt(cache);
    int code = stmt.prepareBind(db, sql, args...);
    if (code != SQLITE_OK) {
        onFailure();
        return code;
    }
    while ((code = stmt.step()) == SQLITE_ROW) {
        onRow(stmt);
    }
    if (record == RecordFailures::All && isSqlFailure(code)) {
        onFailure();
    }
    return code;
}

// Steps an insert under the connection's mutex and reads the new row's
// number there, so another thread's insert in between cannot give us its
// number. On a failed step the table's sequence number stands in.
int stepInsert(SqlStatement& stmt, sqlite3* db, const std::string& table, int64_t* sequence);

// Prepares the insert sql (on a statement of cache, when given), binds args
// and steps it with stepInsert. Any failure goes to onFailure. Returns the
// step's code, or the first failing code before it.
template <typename OnFailure, typename... Args>
int runInsert(StatementCache* cache, sqlite3* db, const OnFailure& onFailure, const std::string& table,
              int64_t* sequence, const char* sql, const Args&... args)
{
    SqlStatement stmt(cache);
    int code = stmt.prepareBind(db, sql, args...);
    if (code != SQLITE_OK) {
        onFailure();
        return code;
    }
    code = stepInsert(stmt, db, table, sequence);
    if (isSqlFailure(code)) {
        onFailure();
    }
    return code;
}

// Prepares sql and appends readRow's entry for every row to list. Only a
// failed prepare goes to onFailure; no list is SQLITE_MISUSE (after the
// prepare). Returns the last code: SQLITE_DONE after the last row.
template <typename List, typename ReadRow, typename OnFailure>
int appendAllRows(sqlite3* db, const OnFailure& onFailure, const char* sql, List* list, const ReadRow& readRow)
{
    SqlStatement stmt;
    int code = stmt.prepare(db, sql);
    if (code != SQLITE_OK) {
        onFailure();
        return code;
    }
    if (list == nullptr) {
        return SQLITE_MISUSE;
    }
    while ((code = stmt.step()) == SQLITE_ROW) {
        list->push_back(readRow(stmt));
    }
    return code;
}

} // namespace duzi
