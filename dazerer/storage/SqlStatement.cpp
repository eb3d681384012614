/*
 * Opens the database files with private permissions, looks after the store key and runs prepared
 * statements, optionally reusing them through a cache. A SqlStatement asks its StatementCache
 * first, prepares a new statement if none is free, and hands it back in finalize, which its
 * destructor also calls. A cached statement thus belongs either to the cache or to one
 * SqlStatement, never to both. Statements have to be finished and the cache cleared before the
 * connection closes.
 */
#include "SqlStatement.h"

#include "dazerer/Logger.h"
#include "dazerer/Utilities.h"
#include "dazerer/storage/DbFunctions.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace duzi {

// Without a connection it still fills the buffer, with a fixed message, and returns SQLITE_MISUSE.
int32_t formatSqlError(char* buffer, size_t size, sqlite3* db, const char* file, int line)
{
    const char* message = db != nullptr ? sqlite3_errmsg(db) : "database not open";
    std::snprintf(buffer, size, "SQLite3 error: %s, line: %d, error message: %s\n", file, line, message);
    return db != nullptr ? sqlite3_extended_errcode(db) : SQLITE_MISUSE;
}

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// Creates every missing folder of dir with mode 0700. A folder that already
// exists keeps its mode (it may be shared, as /tmp is); one that others can
// enter is reported.
bool makePrivateFolder(const std::string& dir)
{
    if (dir.empty()) {
        return true;
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            LOGGER(ERROR, __func__, " <-- database folder is not a folder");
            return false;
        }
        if ((st.st_mode & 077) != 0) {
            LOGGER(WARNING, __func__, " database folder is open to other users");
        }
        return true;
    }
    const size_t slash = dir.find_last_of('/');
    // Parents come first, since mkdir makes one level only: for "/a/b/c" the calls go down to "/a"
    // and create on the way back. With slash at 0 the parent is the root, which needs no creating.
    if (slash != std::string::npos && slash > 0 && !makePrivateFolder(dir.substr(0, slash))) {
        return false;
    }
    // Another process may create the folder between the stat above and this call, so EEXIST is no
    // failure.
    if (::mkdir(dir.c_str(), kFolderMode) != 0 && errno != EEXIST) {
        LOGGER(ERROR, __func__, " <-- cannot create database folder, errno: ", errno);
        return false;
    }
    ::chmod(dir.c_str(), kFolderMode);
    return true;
}

// Makes the database file exist with mode 0600 before SQLite opens it, so it
// never lies readable to others, not even for a moment; SQLite gives its
// journal, write-ahead log and shared-memory files the database file's mode.
// Files of an earlier version that were created more open are tightened.
bool preparePrivateFile(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !makePrivateFolder(path.substr(0, slash))) {
        return false;
    }
    // O_CREAT applies its mode only to a new file, and the umask can reduce it; the check on the
    // open descriptor below sets the exact mode in either case.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kFileMode);
    if (fd < 0) {
        LOGGER(ERROR, __func__, " <-- cannot create database file, errno: ", errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (st.st_mode & 0777) != kFileMode) {
        ::fchmod(fd, kFileMode);
    }
    ::close(fd);
    // A file that does not exist fails the stat and is skipped.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const std::string sidecar = path + suffix;
        if (::stat(sidecar.c_str(), &st) == 0 && (st.st_mode & 0777) != kFileMode) {
            ::chmod(sidecar.c_str(), kFileMode);
        }
    }
    return true;
}

} // namespace

int openConnection(const std::string& path, sqlite3** db)
{
    // In-memory databases and names starting with "file:" skip the file preparation. When the
    // preparation fails, *db is null, which formatSqlError reports as "database not open".
    if (!path.empty() && path != ":memory:" && path.rfind("file:", 0) != 0 && !preparePrivateFile(path)) {
        *db = nullptr;
        return SQLITE_CANTOPEN;
    }
    return sqlite3_open_v2(path.empty() ? ":memory:" : path.c_str(), db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
}

void createIndexes(sqlite3* db, std::initializer_list<const char*> statements)
{
    for (const char* sql : statements) {
        // Declared inside the loop, so each statement is finalized before the next is prepared,
        // and one failure does not stop the rest.
        SqlStatement stmt;
        if (stmt.prepare(db, sql) != SQLITE_OK || stmt.step() != SQLITE_DONE) {
            LOGGER(WARNING, __func__, " <-- cannot create index: ", sqlite3_errmsg(db));
        }
    }
}

int32_t migrateDatabase(sqlite3* db, int32_t& stepCode, const char* label)
{
    LOGGER(DEBUGGING, __func__, " --> ", label);
    SqlStatement stmt;
    stepCode = stmt.prepareLegacy(db, "PRAGMA cipher_migrate;");
    int32_t result = -1;
    if (!isSqlFailure(stepCode)) {
        stepCode = stmt.step();
        if (isSqlFailure(stepCode)) {
            LOGGER(ERROR, __func__, " <-- error code: ", stepCode, ", info: ", sqlite3_errmsg(db));
        }
        if (stepCode == SQLITE_ROW) {
            result = stmt.columnInt(0);
        }
    }
    LOGGER(DEBUGGING, __func__, " <-- ", label, ": ", result);
    return result;
}

void wipeStoreKey(std::unique_ptr<std::string>& keyData)
{
    if (keyData) {
        // The bytes are overwritten before the string is freed, as freeing alone would leave the
        // key in memory.
        Utilities::wipeMemory(keyData->data(), keyData->size());
        keyData.reset();
    }
}

bool replaceStoreKey(std::unique_ptr<std::string>& keyData, const std::string& key)
{
    // The length is checked before the old key is wiped, so a rejected key leaves the store with
    // the one it had.
    if (key.size() != 32) {
        return false;
    }
    wipeStoreKey(keyData);
    keyData = std::make_unique<std::string>(key);
    return true;
}

sqlite3_stmt* StatementCache::take(const char* sql)
{
    std::lock_guard<std::mutex> guard(lock_);
    // The map compares addresses, not characters. The SQL must therefore be a constant that keeps
    // its address and content while the cache lives; a reused buffer could bring back a statement
    // for other SQL.
    const auto it = statements_.find(sql);
    if (it == statements_.end()) {
        return nullptr;
    }
    // The slot stays (empty while the statement is out), so that taking
    // and giving back allocate nothing.
    sqlite3_stmt* stmt = it->second;
    it->second = nullptr;
    return stmt;
}

void StatementCache::give(const char* sql, sqlite3_stmt* stmt)
{
    // Releases the statement's locks and the caller's bound buffers.
    sqlite3_reset(stmt);
    // Reset and clearing come before the slot is filled, because another thread may take the
    // statement as soon as the lock is released.
    sqlite3_clear_bindings(stmt);
    {
        std::lock_guard<std::mutex> guard(lock_);
        sqlite3_stmt*& slot = statements_[sql];
        // The slot can be full when two users ran the same SQL at once: the second found it empty
        // and prepared its own. The first one back fills the slot, the other is finalized below,
        // outside the lock.
        if (slot == nullptr) {
            slot = stmt;
            return;
        }
    }
    sqlite3_finalize(stmt);
}

// Reaches only statements that have been given back. One still in use would return to a new slot
// afterwards, so every user has to finish first.
void StatementCache::clear()
{
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& entry : statements_) {
        sqlite3_finalize(entry.second);  // a no-op for an empty slot
    }
    statements_.clear();
}

int SqlStatement::prepare(sqlite3* db, const char* sql)
{
    // Gives up any earlier statement, so one object can be prepared again and again.
    finalize();
    if (db == nullptr) {
        return SQLITE_MISUSE;
    }
    if (cache_ != nullptr) {
        stmt_ = cache_->take(sql);
        if (stmt_ != nullptr) {
            cachedSql_ = sql;
            return SQLITE_OK;
        }
    }
    const int code = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
    // cachedSql_ marks the statement for return to the cache, so it is set only after a successful
    // prepare.
    if (code == SQLITE_OK && cache_ != nullptr) {
        cachedSql_ = sql;
    }
    return code;
}

// Leaves cachedSql_ null, so finalize destroys this statement even when the object has a cache;
// legacy statements never mix with those from prepare.
int SqlStatement::prepareLegacy(sqlite3* db, const char* sql)
{
    finalize();
    if (db == nullptr) {
        return SQLITE_MISUSE;
    }
    return sqlite3_prepare(db, sql, -1, &stmt_, nullptr);
}

std::string SqlStatement::columnBytes(int column) const
{
    // The blob is fetched before its length, since fetching may convert the value and change its
    // size. A NULL column and an empty blob both give an empty string; columnIsNull tells them
    // apart.
    const void* data = sqlite3_column_blob(stmt_, column);
    const int length = sqlite3_column_bytes(stmt_, column);
    if (data == nullptr || length <= 0) {
        return {};
    }
    return std::string(static_cast<const char*>(data), static_cast<size_t>(length));
}

// Stops at the first zero byte, unlike columnBytes, and gives an empty string for NULL.
std::string SqlStatement::columnCString(int column) const
{
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

// Safe to repeat, as stmt_ is null after the first call. A statement going back to the cache gives
// SQLITE_OK whatever its last step returned; otherwise the code is that of sqlite3_finalize.
int SqlStatement::finalize()
{
    int code = SQLITE_OK;
    if (stmt_ != nullptr) {
        if (cachedSql_ != nullptr) {
            cache_->give(cachedSql_, stmt_);
        } else {
            code = sqlite3_finalize(stmt_);
        }
        stmt_ = nullptr;
    }
    cachedSql_ = nullptr;
    return code;
}

int stepInsert(SqlStatement& stmt, sqlite3* db, const std::string& table, int64_t* sequence)
{
    sqlite3_mutex* mutex = sqlite3_db_mutex(db);
    // The connection's mutex is recursive, so the step can lock it again inside this section. The
    // row number is read before leaving, because it belongs to the connection and not to the
    // statement.
    sqlite3_mutex_enter(mutex);
    const int code = stmt.step();
    const int64_t inserted = sqlite3_last_insert_rowid(db);
    sqlite3_mutex_leave(mutex);
    if (sequence != nullptr) {
        *sequence = code == SQLITE_DONE ? inserted : getSequenceNumber(db, table);
    }
    return code;
}

} // namespace duzi
