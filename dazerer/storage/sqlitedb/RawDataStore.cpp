/*
 * Keeps raw received messages in an SQLite table until they are deleted by sequence number or by
 * age. Opening comes first: it gives the shared opener its texts, a lock and hooks, and one hook
 * turns an unencrypted store file into an encrypted one when a key is given. After that the calls
 * work on the one connection in db; those that insert, load or delete messages leave their result
 * in sqlCode. Failures are written to lastError and extendedErrorCode. Closing, which the
 * destructor also does, releases the cached statements before the connection.
 */
#include "dazerer/storage/RawDataStore.h"

#include "SqlStatement.h"
#include "StoreOpener.h"
#include "StoreTrace.h"
#include "dazerer/Logger.h"
#include "dazerer/storage/DbFunctions.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>

#define STORE_ERROR() recordError(__FILE__, __LINE__)
#define STORE_RECORD [this] { STORE_ERROR(); }

namespace duzi {

namespace {

// One lock for all instances in the process, so two stores cannot be in the opening phase, with
// its file rewrite, at the same time.
std::mutex rawStoreOpenLock;

const char* const dropReceivedRaw = "DROP TABLE receivedRaw;";
// AUTOINCREMENT keeps numbers of deleted rows from being used again, so a sequence held by a
// caller never comes to mean another message.
const char* const createReceivedRaw =
    "CREATE TABLE IF NOT EXISTS receivedRaw (sequence INTEGER PRIMARY KEY AUTOINCREMENT, rawData BLOB NOT NULL, uid "
    "VARCHAR, displayName VARCHAR, inserted TIMESTAMP DEFAULT(strftime('%s', 'NOW')));";
const char* const insertReceivedRawSql = "INSERT INTO receivedRaw (rawData, uid, displayName) VALUES (?1, ?2, ?3);";
const char* const selectReceivedRaw =
    "SELECT sequence, rawData, uid, displayName FROM receivedRaw ORDER BY sequence ASC;";
const char* const removeReceivedRaw = "DELETE FROM receivedRaw WHERE sequence=?1;";
const char* const cleanReceivedRaw = "DELETE FROM receivedRaw WHERE inserted < ?1;";

// A file that starts with SQLite's header is a store without encryption (an
// encrypted one starts with random bytes).
bool isPlainStoreFile(const std::string& path)
{
    // The 15 characters and their terminating zero fill the 16 bytes exactly, and the zero is part
    // of the header in the file, so all 16 are compared.
    static constexpr char kHeader[16] = "SQLite format 3";
    std::ifstream in(path, std::ios::binary);
    char header[sizeof kHeader] = {};
    // A missing file or one shorter than 16 bytes fails the read and counts as not plain.
    return in.read(header, sizeof header) && std::memcmp(header, kHeader, sizeof header) == 0;
}

// Rewrites a store without encryption into an encrypted one under the same
// name, rows and version kept; the plain file and its journals are removed.
// 0 or an SQLite code (the plain file is then left as it was).
int32_t encryptPlainStore(const std::string& path, const std::string& key)
{
    // Placed next to the original, so the rename at the end stays within one directory.
    const std::string target = path + ".encrypting";
    // A run that was cut short may have left this file behind; the export needs to start from an
    // empty database.
    std::remove(target.c_str());
    sqlite3* plain = nullptr;
    int32_t code = openConnection(path, &plain);
    // Runs a single statement for one step and folds SQLITE_ROW and SQLITE_DONE into SQLITE_OK, so
    // the steps below can be chained with one kind of check.
    const auto run = [plain](const std::string& sql, auto... args) {
        SqlStatement stmt;
        int32_t result = stmt.prepare(plain, sql.c_str());
        if constexpr (sizeof...(args) > 0) {
            if (result == SQLITE_OK) result = stmt.bind(args...);
        }
        if (result == SQLITE_OK) {
            result = stmt.step();
            if (result == SQLITE_ROW || result == SQLITE_DONE) result = SQLITE_OK;
        }
        return result;
    };
    if (code == SQLITE_OK) {
        int32_t stepCode = 0;
        // Read from the plain store up front, because sqlcipher_export copies schema and rows but
        // not the user version.
        const int32_t version = getUserVersion(plain, stepCode);
        code = run("ATTACH DATABASE ?1 AS encrypted KEY ?2;", target, SqlBlob{key});
        if (code == SQLITE_OK) code = run("SELECT sqlcipher_export('encrypted');");
        if (code == SQLITE_OK && version > 0)
            code = run("PRAGMA encrypted.user_version = " + std::to_string(version) + ";");
        // Runs after a failure too, and its result is not used: code keeps the first error.
        run("DETACH DATABASE encrypted;");
    }
    // Both files must be closed before the rename. Closing a null handle is a no-op, so a failed
    // open needs no case of its own.
    sqlite3_close(plain);
    // This is the switch: up to here the original file is still in place under its name, and a
    // failure only costs the new file.
    if (code == SQLITE_OK && std::rename(target.c_str(), path.c_str()) != 0) code = SQLITE_CANTOPEN;
    if (code != SQLITE_OK) {
        std::remove(target.c_str());
        return code;
    }
    // Left behind, these would carry the names of the encrypted store's own journals, and SQLite
    // would take them for its own.
    std::remove((path + "-wal").c_str());
    std::remove((path + "-shm").c_str());
    return SQLITE_OK;
}

} // namespace

RawDataStore::RawDataStore() : statements(std::make_unique<StatementCache>()) {}

RawDataStore::~RawDataStore()
{
    closeStore();
}

// May be called repeatedly: db is null after the first close, which also makes the destructor's
// call harmless after an explicit one.
void RawDataStore::closeStore()
{
    if (db != nullptr) {
        // A connection with statements still prepared would not close.
        statements->clear();
        sqlite3_close(db);
        db = nullptr;
    }
}

// Must run right after the failing call, as the connection only remembers its latest error. file
// and line are those of the place that used the macro.
void RawDataStore::recordError(const char* file, int line)
{
    extendedErrorCode = formatSqlError(lastError, sizeof(lastError), db, file, line);
}

// Without a key the rewrite is skipped and the store opens as it is; keyRequired is false for that
// reason.
int32_t RawDataStore::openStore(const std::string& path, const std::string& key)
{
    static const StoreOpenTexts texts{
        .entered = " --> Raw DB",
        .left = " <-- Raw DB",
        .alreadyOpen = nullptr,
        .alreadyOpenCode = SQLITE_CANTOPEN,
        .keyRequired = false,
        .openFailed = " Failed to open Raw DB: ",
        .openFailedWithInfo = false,
        .keyFailed = nullptr,
        .migrationLabel = "Raw DB",
        .migrationFailed = "",
        .unreadable = " <-- Raw DB cannot be read: ",
        .creationFailed = " <-- Raw DB table creation failed.",
        .updateFailed = " <-- Raw DB update failed, existing version: ",
        .updateFailedWithVersion = true,
        .versionNotSet = " <-- Raw DB: cannot set user version: ",
        .versionNotSetWithInfo = false,
    };
    // The hooks capture path and key by reference, so they are only valid while this call runs and
    // must not be kept.
    return StoreOpener::open(*this, {
        .texts = texts,
        .lock = rawStoreOpenLock,
        .path = path,
        .key = &key,
        .migrate = false,
        .record = STORE_RECORD,
        .beforeOpen =
            [this, &path, &key]() -> int32_t {
                // Returning 0 lets the opening go on. Once a store has been rewritten it no longer
                // starts with the plain header, so later openings leave by this way.
                if (key.empty() || path.empty() || !isPlainStoreFile(path)) {
                    return 0;
                }
                sqlCode = encryptPlainStore(path, key);
                // A nonzero code is reported to the opener, which keeps the failed rewrite apart
                // from the normal case of nothing to do.
                if (sqlCode != SQLITE_OK) {
                    LOGGER(ERROR, "openStore", " <-- Raw DB: cannot encrypt the store of an earlier version: ",
                           sqlCode);
                    return sqlCode;
                }
                LOGGER(INFO, "openStore", " Raw DB of an earlier version encrypted");
                return 0;
            },
        // Every received message is one insert and one delete.
        .finish =
            [this] {
                useWriteAheadLog(db);
                return 0;
            },
    });
}

// Starts with an empty table: rows of an existing one are dropped. Returns 0 on success and not
// SQLITE_DONE.
int32_t RawDataStore::createTables()
{
    StoreTrace trace(__func__, " -->  Raw DB", " <-- Raw DB ");
    {
        SqlStatement drop;
        // In a new database there is no table to drop and prepare already fails; that is expected,
        // so it is neither recorded nor returned. The block ends the drop statement before the
        // create is prepared.
        if (drop.prepare(db, dropReceivedRaw) == SQLITE_OK) {
            drop.step();
        }
    }
    SqlStatement create;
    int32_t code = create.prepare(db, createReceivedRaw);
    if (code == SQLITE_OK) {
        code = create.step();
    }
    if (code != SQLITE_DONE) {
        if (isSqlFailure(code)) {
            STORE_ERROR();
        }
        LOGGER(ERROR, __func__, " Raw DB, SQL error: ", code, ", ", lastError);
        return code;
    }
    trace.leave(code);
    return 0;
}

// There is only one schema version, so nothing is migrated: equal versions give 0, any difference
// gives 1. A new schema version needs its steps added here.
int32_t RawDataStore::updateDb(int32_t oldVersion, int32_t newVersion)
{
    StoreTrace trace(__func__, " --> Raw DB", " <-- Raw DB ");
    if (oldVersion != newVersion) {
        LOGGER(ERROR, __func__, ", Version numbers mismatch");
        return 1;
    }
    trace.leave(sqlCode);
    return 0;
}

// Common path of begin, commit and rollback. Success is SQLITE_DONE, not 0, and unlike the message
// calls it does not set sqlCode.
int32_t RawDataStore::runTransactionStatement(const char* sql)
{
    SqlStatement stmt;
    int32_t code = stmt.prepare(db, sql);
    if (isSqlFailure(code)) {
        STORE_ERROR();
        return code;
    }
    code = stmt.step();
    if (code != SQLITE_DONE && isSqlFailure(code)) {
        STORE_ERROR();
    }
    return code;
}

int32_t RawDataStore::beginTransaction()
{
    return runTransactionStatement(beginTransactionSql);
}

int32_t RawDataStore::commitTransaction()
{
    return runTransactionStatement(commitTransactionSql);
}

int32_t RawDataStore::rollbackTransaction()
{
    return runTransactionStatement(rollbackTransactionSql);
}

// The raw data is bound as a blob, so zero bytes survive. sequence receives the row's number,
// which deleteReceivedRawData takes later.
int32_t RawDataStore::insertReceivedRawData(const std::string& rawData, const std::string& uid,
                                            const std::string& displayName, int64_t* sequence)
{
    StoreTrace trace(__func__);
    const int32_t result = sqlCode = runInsert(statements.get(), db, STORE_RECORD, "receivedRaw", sequence, insertReceivedRawSql,
                                               SqlBlob{rawData}, uid, displayName);
    return trace.leave(result);
}

int32_t RawDataStore::loadReceivedRawData(StoredMsgList* rawMessages)
{
    StoreTrace trace(__func__);
    // Makes one list entry per row; the positions follow the column list of selectReceivedRaw. The
    // raw data is read as bytes with its length, the two names as C strings.
    auto readRow = [](const SqlStatement& row) {
        auto info = std::make_unique<StoredMsgInfo>();
        info->sequence = row.columnInt64(0);
        info->rawMsgData = row.columnBytes(1);
        info->uid = row.columnCString(2);
        info->displayName = row.columnCString(3);
        return info;
    };
    const int32_t result = sqlCode = appendAllRows(db, STORE_RECORD, selectReceivedRaw, rawMessages, readRow);
    return trace.leave(result);
}

// Removes one message; a number that is already gone matches no row and is no error.
int32_t RawDataStore::deleteReceivedRawData(int64_t sequence)
{
    return traceOnce({__func__, " -->", " <--"}, sqlCode, statements.get(), db, STORE_RECORD, removeReceivedRaw,
                     sequence);
}

// The cutoff is in seconds, the unit of the inserted default. Messages go by age alone, processed
// or not.
int32_t RawDataStore::cleanReceivedRawData(int64_t timestamp)
{
    return traceOnce(__func__, sqlCode, nullptr, db, STORE_RECORD, cleanReceivedRaw, timestamp);
}

} // namespace duzi
