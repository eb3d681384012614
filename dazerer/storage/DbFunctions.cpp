#include "dazerer/storage/DbFunctions.h"

#include "SqlStatement.h"
#include "dazerer/Logger.h"

#include <cstdio>

namespace duzi {

// Immediate: the write lock is taken at the start, so a transaction that reads
// and then writes never meets another process's writer half-way (which SQLite
// answers with SQLITE_BUSY at once, without waiting).
const char* const beginTransactionSql = "BEGIN IMMEDIATE TRANSACTION;";
const char* const commitTransactionSql = "COMMIT;";
const char* const rollbackTransactionSql = "ROLLBACK TRANSACTION;";

int64_t getSequenceNumber(sqlite3* db, const std::string& table)
{
    SqlStatement stmt;
    if (isSqlFailure(stmt.prepare(db, "select seq from sqlite_sequence where name=?1;"))) {
        return 0;
    }
    stmt.bindText(1, table);
    if (stmt.step() != SQLITE_ROW) {
        return 0;
    }
    return stmt.columnInt64(0);
}

int32_t getUserVersion(sqlite3* db, int32_t& stepCode)
{
    SqlStatement stmt;
    stepCode = stmt.prepareLegacy(db, "PRAGMA user_version;");
    if (isSqlFailure(stepCode)) {
        return -1;
    }
    stepCode = stmt.step();
    return stepCode == SQLITE_ROW ? stmt.columnInt(0) : -1;
}

int32_t setUserVersion(sqlite3* db, int32_t version)
{
    char statement[90];
    std::snprintf(statement, sizeof(statement), "PRAGMA user_version = %d", version);
    SqlStatement stmt;
    const int code = stmt.prepareLegacy(db, statement);
    if (isSqlFailure(code)) {
        return code;
    }
    return stmt.step();
}

// Every received message and every stored ratchet state is a commit, so
// commits must be cheap: with the write-ahead log a commit appends the changed
// pages to one file instead of writing, syncing and deleting a rollback
// journal. synchronous stays FULL: the log is synced at every commit, so a
// stored row survives a power loss as well as a crash; a ratchet state that
// went back would reuse message keys, a received message that went missing is
// lost. A store that cannot switch (an in-memory database) keeps its mode.
void useWriteAheadLog(sqlite3* db)
{
    SqlStatement mode;
    if (mode.prepare(db, "PRAGMA journal_mode=WAL;") != SQLITE_OK || mode.step() != SQLITE_ROW) {
        LOGGER(WARNING, __func__, " <-- journal mode unchanged: ", sqlite3_errmsg(db));
        return;
    }
    const std::string now = mode.columnCString(0);
    mode.finalize();
    SqlStatement sync;
    if (sync.prepare(db, "PRAGMA synchronous=FULL;") != SQLITE_OK || sync.step() != SQLITE_DONE) {
        LOGGER(WARNING, __func__, " <-- synchronous mode unchanged: ", sqlite3_errmsg(db));
    }
    LOGGER(DEBUGGING, __func__, " <-- journal mode: ", now);
}

} // namespace duzi
