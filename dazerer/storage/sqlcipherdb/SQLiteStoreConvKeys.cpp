// Ratchet store: staged message keys, pre-keys and used pre-key ids, message
// hashes and the message trace.

#include <limits>

#include "dazerer/storage/SQLiteStoreConv.h"

#include "StoreConvInternal.h"
#include "dazerer/Logger.h"

#include <nlohmann/json.hpp>

namespace duzi {

namespace {


// There is no ORDER BY, so the order in which staged keys come back is not part of the contract.
const char* const selectStagedMks = "SELECT ivkeymk FROM stagedMk WHERE name=?1 AND longDevId=?2 AND ownName=?3;";
// One statement per key that skips a key already stored; the index on
// (name, longDevId, ownName, ivkeymk) answers the check.
const char* const insertStagedMkSql =
    "INSERT INTO stagedMk (name, longDevId, ownName, since, otherkey, ivkeymk, ivkeyhdr) SELECT ?1, ?2, ?3, "
    "strftime('%s', ?4, 'unixepoch'), NULL, ?5, NULL WHERE NOT EXISTS (SELECT 0 FROM stagedMk WHERE name=?1 AND "
    "longDevId=?2 AND ownName=?3 AND ivkeymk=?5);";
// Rows are numbered in insertion order: all but the newest ?4 go.
const char* const trimStagedMksSql =
    "DELETE FROM stagedMk WHERE rowid IN (SELECT rowid FROM stagedMk WHERE name=?1 AND longDevId=?2 AND ownName=?3 "
    "ORDER BY rowid DESC LIMIT -1 OFFSET ?4);";
// Begin, rollback and commit must all name the same savepoint, hence one constant for the three
// calls in insertStagedMks.
const char* const stagedMkSavepoint = "stagedMkBatch";
// ?4 has to be bound as a blob, as the insert does: SQLite never treats a BLOB and a TEXT value as
// equal, so a key bound as text would match no row.
const char* const removeStagedMk = "DELETE FROM stagedMk WHERE name=?1 AND longDevId=?2 AND ownName=?3 AND ivkeymk=?4;";
const char* const removeStagedMkTime = "DELETE FROM stagedMk WHERE since < ?1;";

// Serves loadPreKey, which wants the data, and containsPreKey, which only wants to know whether a
// row exists.
constexpr RowQuery<std::string> selectPreKey{"SELECT preKeyData FROM PreKeys WHERE keyid=?1;"};
const char* const selectAllPreKeys = "SELECT preKeyData FROM PreKeys WHERE signedKey=?1;";
const char* const insertPreKey = "INSERT INTO PreKeys (keyId, preKeyData, signedKey) VALUES (?1, ?2, ?3);";
const char* const deletePreKey = "DELETE FROM PreKeys WHERE keyId=?1;";
constexpr RowQuery<int32_t> countPreKeys{"SELECT COUNT(*) FROM PreKeys WHERE signedKey=?1;"};

// usedAt holds milliseconds, unlike the since columns of this store, which hold seconds. A cutoff
// for cleanUsedKeyIdsSql must use the same unit.
const char* const insertUsedKeyIdsSql = "INSERT INTO UsedKeyIds (keyId, usedAt) VALUES (?1, ?2);";
const char* const selectOneUsedKeyIdSql = "SELECT keyId, usedAt FROM UsedKeyIds WHERE keyId = ?1;";
const char* const removeUsedKeyIdsSql = "DELETE FROM UsedKeyIds WHERE keyId = ?1;";
const char* const cleanUsedKeyIdsSql = "DELETE FROM UsedKeyIds WHERE usedAt < ?1;";

const char* const insertMsgHashSql =
    "INSERT INTO MsgHash (msgHash, since) VALUES (?1, strftime('%s', ?2, 'unixepoch'));";
const char* const selectMsgHash = "SELECT msgHash FROM MsgHash WHERE msgHash=?1;";
const char* const removeMsgHash = "DELETE FROM MsgHash WHERE since < ?1;";

// flags packs two booleans: bit 0 is attachment, bit 1 is received. insertMsgTrace encodes them
// and loadMsgTrace decodes them, so a new flag needs a change in both.
const char* const insertMsgTraceSql =
    "INSERT INTO MsgTrace (name, messageId, deviceId, convstate, attributes, flags) VALUES (?1, ?2, ?3, ?4, ?5, ?6);";
// loadMsgTrace reads these columns by position, 0 for name up to 6 for flags, so a column added or
// moved here must be followed there. The trailing space matters because the WHERE clause is joined
// on as an adjacent literal.
#define TRACE_COLUMNS "SELECT name, messageId, deviceId, convstate, attributes, STRFTIME('%Y-%m-%dT%H:%M:%f', stored), flags FROM MsgTrace "
const char* const selectMsgTraceMsgDevId = TRACE_COLUMNS "WHERE messageId=?1 AND deviceId=?2 ORDER BY ROWID ASC ;";
const char* const selectMsgTraceName = TRACE_COLUMNS "WHERE name=?1 ORDER BY ROWID ASC ;";
const char* const selectMsgTraceMsgId = TRACE_COLUMNS "WHERE messageId=?1 ORDER BY ROWID ASC ;";
const char* const selectMsgTraceDevId = TRACE_COLUMNS "WHERE deviceId=?1 ORDER BY ROWID ASC ;";
#undef TRACE_COLUMNS
// The age is compared as a number: a text comparison of second counts goes
// wrong as soon as the two differ in their number of digits.
const char* const removeMsgTrace = "DELETE FROM MsgTrace WHERE CAST(STRFTIME('%s', stored) AS INTEGER) < ?1;";

} // namespace

// ---- staged message keys ----

int32_t SQLiteStoreConv::loadStagedMks(const std::string& name, const std::string& longDevId,
                                       const std::string& ownName, std::list<std::string>& keys)
{
    // Found keys are appended; whatever the caller's list already holds stays in it.
    StoreTrace trace(__func__);
    SqlStatement stmt(statements.get());
    // An empty device id is mapped to the same marker the inserts use; without that, rows of a
    // conversation without a device would never be found.
    int32_t result = stmt.prepareBind(db, selectStagedMks, name, deviceOrDummy(longDevId), ownName);
    if (result == SQLITE_OK) {
        result = stmt.step();
        if (isSqlFailure(result)) {
            STORE_ERROR();
        }
        // Runs until a step yields something other than a row. That last code, SQLITE_DONE after a
        // full read, is what ends up in sqlCode, so an empty result is no error.
        while (result == SQLITE_ROW) {
            std::string key = stmt.columnBytes(0);
            if (!key.empty()) {
                keys.push_back(std::move(key));
            }
            result = stmt.step();
        }
    } else {
        STORE_ERROR();
    }
    sqlCode = result;
    return trace.leave(result);
}

// Stores one key unless the same conversation already has it. The caller can tell the cases apart:
// SQLITE_DONE means a new row, 0 means the key was there before.
int32_t SQLiteStoreConv::insertStagedMk(const std::string& name, const std::string& longDevId,
                                        const std::string& ownName, const std::string& mkivmac)
{
    StoreTrace trace(__func__);
    sqlCode = runOnce(statements.get(), db, STORE_RECORD, insertStagedMkSql, name, deviceOrDummy(longDevId), ownName,
                      nowSeconds(), SqlBlob{mkivmac});
    // A skipped key still ends with SQLITE_DONE, since the inner SELECT simply yields no row; only
    // the change count shows it. sqlite3_changes reports the connection's latest write, so nothing
    // may be written between the insert and this check.
    if (sqlCode == SQLITE_DONE && sqlite3_changes(db) == 0) {
        trace.leaveSaying(" <-- MK exists in DB, skip");
        sqlCode = 0;
        return 0;
    }
    return trace.leave(sqlCode);
}

// Stores a batch and trims the conversation to its newest maxKept keys, all inside one savepoint,
// so either everything takes effect or nothing does. With 2 rows stored, 4 new keys and maxKept 3,
// the table reaches 6 rows, the 3 oldest go and evicted becomes 3. A maxKept of 0 removes every
// key of the conversation, those just added included.
int32_t SQLiteStoreConv::insertStagedMks(const std::string& name, const std::string& longDevId,
                                         const std::string& ownName, const std::list<std::string>& keys,
                                         int64_t maxKept, int64_t* evicted)
{
    StoreTrace trace(__func__);
    // Set first, so that a caller sees 0 when the batch fails before the trim.
    if (evicted != nullptr) {
        *evicted = 0;
    }
    // Refers either to the caller's string or to a static marker; both outlive this call, so no
    // copy is needed.
    const std::string& devId = deviceOrDummy(longDevId);
    int32_t code = beginSavepoint(stagedMkSavepoint);
    if (isSqlFailure(code)) {
        return trace.leave(code);
    }
    // Taken once, so all keys of the batch get the same age and a later purge by time treats them
    // alike.
    const int64_t now = nowSeconds();
    for (const auto& key : keys) {
        // loadStagedMks drops empty keys as well, so a stored one would only take up a place in
        // the trim count.
        if (key.empty()) {
            continue;
        }
        code = runOnce(statements.get(), db, STORE_RECORD, insertStagedMkSql, name, devId, ownName, now, SqlBlob{key});
        if (isSqlFailure(code)) {
            break;
        }
    }
    // The trim comes after the last insert, so it counts the new rows too. It also runs when no
    // key was added, which enforces a lowered maxKept.
    if (!isSqlFailure(code)) {
        code = runOnce(statements.get(), db, STORE_RECORD, trimStagedMksSql, name, devId, ownName, maxKept);
        // Must directly follow the trim: the change count belongs to the last write on the
        // connection.
        if (!isSqlFailure(code) && evicted != nullptr) {
            *evicted = sqlite3_changes(db);
        }
    }
    if (isSqlFailure(code)) {
        // In SQLite, rolling back to a savepoint undoes its changes but leaves the savepoint
        // itself open. The commit that follows closes it; without it, later writes would still run
        // inside it.
        rollbackSavepoint(stagedMkSavepoint);
        commitSavepoint(stagedMkSavepoint);
        // Keeps the code of the statement that failed, not the outcome of the two cleanup calls
        // above.
        sqlCode = code;
        return trace.leave(code);
    }
    sqlCode = commitSavepoint(stagedMkSavepoint);
    return trace.leave(sqlCode);
}

// Removes exactly one key of a conversation. A key that is not stored is no error: the DELETE just
// matches no row.
int32_t SQLiteStoreConv::deleteStagedMk(const std::string& name, const std::string& longDevId,
                                        const std::string& ownName, const std::string& mkivmac)
{
    return traceOnce(__func__, sqlCode, statements.get(), db, STORE_RECORD, removeStagedMk, name,
                     deviceOrDummy(longDevId), ownName, SqlBlob{mkivmac});
}

// Works across all conversations. The timestamp is in seconds since the epoch, and a key staged
// exactly at that second stays.
int32_t SQLiteStoreConv::deleteStagedMk(int64_t timestamp)
{
    return traceOnce(__func__, sqlCode, statements.get(), db, STORE_RECORD, removeStagedMkTime, timestamp);
}

// Meant to be called often: it does real work at most once per STAGED_PURGE_INTERVAL_SECONDS while
// the clock runs forward, and otherwise returns 0 without touching the database or sqlCode.
int32_t SQLiteStoreConv::purgeStagedMks(int64_t maxAgeSeconds)
{
    const int64_t now = nowSeconds();
    const int64_t last = lastStagedPurge.load();
    // The minimum value stands for no purge yet and must be tested first, because subtracting it
    // from now would overflow. The now >= last test lets a purge run after the clock was set back;
    // otherwise purging would stop until the clock had caught up.
    if (last != std::numeric_limits<int64_t>::min() && now >= last && now - last < STAGED_PURGE_INTERVAL_SECONDS) {
        return 0;
    }
    // Noted before the delete runs, so the interval counts from the attempt, whatever its result.
    lastStagedPurge = now;
    // Turns an age into a point in time: with now at 1000000 and a maximum age of 3600, keys with
    // since below 996400 go.
    return deleteStagedMk(now - maxAgeSeconds);
}

// ---- pre-keys ----

int32_t SQLiteStoreConv::loadPreKey(int32_t preKeyId, std::string& preKeyData)
{
    StoreTrace trace(__func__);
    // std::tie passes preKeyData on as a reference, so the column is written straight into the
    // caller's string.
    sqlCode = readRow(statements.get(), db, STORE_RECORD, selectPreKey, std::tie(preKeyData), preKeyId);
    return trace.leave(sqlCode);
}

int32_t SQLiteStoreConv::loadAllPreKeys(std::list<std::string>& preKeys)
{
    return loadPreKeysInternal(preKeys, false);
}

int32_t SQLiteStoreConv::loadAllSignedPreKeys(std::list<std::string>& preKeys)
{
    return loadPreKeysInternal(preKeys, true);
}

// Shared by the two public loaders; the flag becomes the 1 or 0 that storePreKey wrote to
// signedKey. Rows are added to the end of the list and rows with empty data are left out.
int32_t SQLiteStoreConv::loadPreKeysInternal(std::list<std::string>& preKeys, bool signedKeys)
{
    StoreTrace trace(__func__);
    sqlCode = forEachRow(
        statements.get(), db, RecordFailures::PrepareOnly,
        [&](const SqlStatement& row) {
            std::string data = row.columnBytes(0);
            if (!data.empty()) {
                preKeys.push_back(std::move(data));
            }
        },
        STORE_RECORD, selectAllPreKeys, signedKeys ? 1 : 0);
    return trace.leave(sqlCode);
}

// The data is bound as a blob, so zero bytes inside it are kept. signedKey must stay 1 or 0, as
// the loaders and the count compare with exactly these values.
int32_t SQLiteStoreConv::storePreKey(int32_t preKeyId, const std::string& preKeyData, bool signedKey)
{
    return traceOnce(__func__, sqlCode, statements.get(), db, STORE_RECORD, insertPreKey, preKeyId,
                     SqlBlob{preKeyData}, signedKey ? 1 : 0);
}

// False means either that there is no such key or that the lookup failed; only code tells the two
// apart.
bool SQLiteStoreConv::containsPreKey(int32_t preKeyId, int32_t* code)
{
    StoreTrace trace(__func__);
    const int32_t result = sqlCode = findRow(statements.get(), db, STORE_RECORD, selectPreKey, preKeyId);
    const bool found = result == SQLITE_ROW;
    if (code != nullptr) {
        *code = result;
    }
    LOGGER(DEBUGGING, __func__, " Found preKey: ", found);
    trace.leave(result);
    return found;
}

// Deletes the key and then records its id as used. The returned code is that of the delete alone.
int32_t SQLiteStoreConv::removePreKey(int32_t preKeyId)
{
    StoreTrace trace(__func__, " -->", " <--");
    SqlStatement stmt(statements.get());
    int32_t result = stmt.prepareBind(db, deletePreKey, preKeyId);
    if (result != SQLITE_OK) {
        STORE_ERROR();
        sqlCode = result;
        return trace.leave(result);
    }
    result = stmt.step();
    if (isSqlFailure(result)) {
        STORE_ERROR();
    }
    // Ends the delete before insertUsedKeyId runs its own statement on the same connection.
    stmt.finalize();
    // The id counts as used even when the delete failed: it must never be
    // handed out again.
    insertUsedKeyId(preKeyId);
    // insertUsedKeyId has put its own result into sqlCode, so the delete's code is set again here.
    sqlCode = result;
    return trace.leave(result);
}

int32_t SQLiteStoreConv::insertUsedKeyId(int32_t preKeyId)
{
    return traceOnce({__func__, " -->", " <--"}, sqlCode, statements.get(), db, STORE_RECORD, insertUsedKeyIdsSql,
                     preKeyId, nowMillis());
}

// Counts the rows with signedKey 0. On failure the count stays at its initial 0, which looks like
// an empty table, so a caller that reacts to a low count should look at code too.
int32_t SQLiteStoreConv::countUnsignedPreKeys(int32_t* code)
{
    StoreTrace trace(__func__, " -->", " <--");
    int32_t count = 0;
    sqlCode = readRow(statements.get(), db, STORE_RECORD, countPreKeys, std::tie(count), 0);
    if (code != nullptr) {
        *code = sqlCode;
    }
    trace.leave(sqlCode);
    return count;
}

// usedAt is written only from a found row. For an unknown id it keeps the caller's value, so check
// the code before using it.
int32_t SQLiteStoreConv::selectUsedKeyId(int32_t preKeyId, int64_t& usedAt)
{
    StoreTrace trace(__func__, " -->", " <--");
    sqlCode = runOnce(
        statements.get(), db, RecordFailures::PrepareOnly,
        [&](const SqlStatement& row) { usedAt = row.columnInt64(1); }, STORE_RECORD, selectOneUsedKeyIdSql,
        static_cast<int64_t>(preKeyId));
    return trace.leave(sqlCode);
}

int32_t SQLiteStoreConv::removeUsedKeyId(int32_t preKeyId)
{
    StoreTrace trace(__func__, " -->", " <--");
    sqlCode = runOnce(statements.get(), db, RecordFailures::PrepareOnly, ignoreRow, STORE_RECORD, removeUsedKeyIdsSql,
                      preKeyId);
    return trace.leave(sqlCode);
}

// The cutoff is in milliseconds, to match what insertUsedKeyId stores. A value in seconds would be
// about a thousand times too small and remove nothing recent.
int32_t SQLiteStoreConv::cleanUsedKeyId(int64_t timestampMillis)
{
    StoreTrace trace(__func__, " -->", " <--");
    sqlCode = runOnce(statements.get(), db, RecordFailures::PrepareOnly, ignoreRow, STORE_RECORD, cleanUsedKeyIdsSql,
                      timestampMillis);
    return trace.leave(sqlCode);
}

// ---- message hashes ----

int32_t SQLiteStoreConv::insertMsgHash(const std::string& msgHash)
{
    // Hash and time go in together; the time in seconds is what deleteMsgHashes later compares
    // with.
    return traceOnce(__func__, sqlCode, statements.get(), db, STORE_RECORD, insertMsgHashSql, SqlBlob{msgHash},
                     nowSeconds());
}

// Has no separate yes or no: the row's content is ignored, and the answer has to be read from the
// returned code. The hash is bound as a blob, just as it was stored.
int32_t SQLiteStoreConv::hasMsgHash(const std::string& msgHash)
{
    StoreTrace trace(__func__);
    sqlCode = runOnce(statements.get(), db, RecordFailures::PrepareOnly, ignoreRow, STORE_RECORD, selectMsgHash,
                      SqlBlob{msgHash});
    return trace.leave(sqlCode);
}

int32_t SQLiteStoreConv::deleteMsgHashes(int64_t timestamp)
{
    return traceOnce(__func__, sqlCode, statements.get(), db, STORE_RECORD, removeMsgHash, timestamp);
}

// ---- message trace ----

int32_t SQLiteStoreConv::insertMsgTrace(const std::string& name, const std::string& messageId,
                                        const std::string& deviceId, const std::string& convState,
                                        const std::string& attributes, bool attachment, bool received)
{
    StoreTrace trace(__func__);
    // An attachment that was received gives 1 | 2 = 3; a sent message without an attachment gives
    // 0.
    const int32_t flags = (attachment ? 1 : 0) | (received ? 2 : 0);
    sqlCode = runOnce(statements.get(), db, STORE_RECORD, insertMsgTraceSql, name, messageId, deviceId, convState,
                      attributes, flags);
    return trace.leave(sqlCode);
}

// Appends one JSON text per trace row, oldest first. Empty arguments count as not given, and the
// first matching case below picks the single query that runs.
int32_t SQLiteStoreConv::loadMsgTrace(const std::string& name, const std::string& messageId,
                                      const std::string& deviceId, std::list<std::string>& records)
{
    StoreTrace trace(__func__);
    SqlStatement stmt(statements.get());
    int32_t result;
    // The order of these cases sets the precedence. Message and device id together win even over a
    // name; after that a name wins and a lone id beside it is ignored. With name "a", message "m"
    // and no device, all rows of "a" are returned, not just those of "m".
    if (!messageId.empty() && !deviceId.empty()) {
        result = stmt.prepareBind(db, selectMsgTraceMsgDevId, messageId, deviceId);
    } else if (!name.empty()) {
        result = stmt.prepareBind(db, selectMsgTraceName, name);
    } else if (!messageId.empty()) {
        result = stmt.prepareBind(db, selectMsgTraceMsgId, messageId);
    } else if (!deviceId.empty()) {
        result = stmt.prepareBind(db, selectMsgTraceDevId, deviceId);
    } else {
        // With nothing to search for, the call fails here instead of returning the whole table.
        sqlCode = SQLITE_ERROR;
        trace.leave(sqlCode);
        return SQLITE_ERROR;
    }
    if (result != SQLITE_OK) {
        STORE_ERROR();
        sqlCode = result;
        return trace.leave(result);
    }
    result = stmt.step();
    if (isSqlFailure(result)) {
        STORE_ERROR();
    }
    // Also reached after a failed step, so this log line alone does not prove that the table has
    // no match.
    if (result != SQLITE_ROW) {
        LOGGER(INFO, __func__, " <-- No message trace records for: ", name, messageId, deviceId);
    }
    while (result == SQLITE_ROW) {
        // Position 6 is the last of the shared trace columns. A stored 3 gives attachment and
        // received both true, a 2 only received.
        const int32_t flags = stmt.columnInt(6);
        nlohmann::json record;
        record["name"] = stmt.columnBytes(0);
        record["msgId"] = stmt.columnBytes(1);
        record["devId"] = stmt.columnBytes(2);
        record["state"] = stmt.columnBytes(3);
        record["attr"] = stmt.columnBytes(4);
        record["time"] = stmt.columnBytes(5);
        record["attachment"] = (flags & 1) != 0;
        record["received"] = (flags & 2) != 0;
        // Invalid UTF-8 in a caller's text is replaced, never thrown.
        records.push_back(record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        result = stmt.step();
    }
    sqlCode = result;
    return trace.leave(result);
}

// The timestamp is in seconds since the epoch; the statement converts the stored time to the same
// unit before it compares.
int32_t SQLiteStoreConv::deleteMsgTrace(int64_t timestamp)
{
    return traceOnce(__func__, sqlCode, statements.get(), db, STORE_RECORD, removeMsgTrace, timestamp);
}

} // namespace duzi
