// Ratchet store: life cycle, opening (key, format migration, schema version
// and update), the schema, transactions, save points and the conversation
// records.

#include "dazerer/storage/SQLiteStoreConv.h"

#include "StoreConvInternal.h"
#include "StoreOpener.h"
#include "dazerer/Logger.h"
#include "dazerer/Utilities.h"
#include "dazerer/storage/DbFunctions.h"

#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace duzi {

namespace {

std::mutex storeConvOpenLock;


const char* const dropConversations = "DROP TABLE Conversations;";
const char* const createConversations =
    "CREATE TABLE Conversations (name VARCHAR NOT NULL, longDevId VARCHAR NOT NULL, ownName VARCHAR NOT NULL, "
    "secondName VARCHAR,flags INTEGER, since TIMESTAMP, data BLOB, checkData BLOB,PRIMARY KEY(name, longDevId, "
    "ownName));";
const char* const dropStagedMk = "DROP TABLE stagedMk;";
const char* const createStagedMk =
    "CREATE TABLE stagedMk (name VARCHAR NOT NULL, longDevId VARCHAR NOT NULL, ownName VARCHAR NOT NULL,since "
    "TIMESTAMP, otherkey BLOB, ivkeymk BLOB, ivkeyhdr BLOB);";
const char* const dropPreKeys = "DROP TABLE PreKeys;";
const char* const createPreKeys =
    "CREATE TABLE PreKeys (keyid INTEGER NOT NULL PRIMARY KEY, preKeyData BLOB, signedKey BOOLEAN);";
const char* const dropMsgHash = "DROP TABLE MsgHash;";
const char* const createMsgHash = "CREATE TABLE MsgHash (msgHash BLOB NOT NULL PRIMARY KEY, since TIMESTAMP);";
const char* const dropMsgTrace = "DROP TABLE MsgTrace;";
const char* const createMsgTrace =
    "CREATE TABLE MsgTrace (name VARCHAR NOT NULL, messageId VARCHAR NOT NULL, deviceId VARCHAR NOT NULL, "
    "convstate VARCHAR NOT NULL, attributes VARCHAR NOT NULL, stored TIMESTAMP DEFAULT(STRFTIME('%Y-%m-%dT%H:%M:%f', "
    "'NOW')), flags INTEGER);";
const char* const dropUsedKeyIds = "DROP TABLE usedKeyIds;";
const char* const createUsedKeyIds =
    "CREATE TABLE IF NOT EXISTS UsedKeyIds (keyid INTEGER NOT NULL, usedAt INTEGER NOT NULL);";

const char* const beginSavepointSql = "SAVEPOINT %s;";
const char* const commitSavepointSql = "RELEASE SAVEPOINT %s;";
const char* const rollbackSavepointSql = "ROLLBACK TO SAVEPOINT %s;";

const char* const selectConvNames = "SELECT DISTINCT name FROM Conversations WHERE ownName=?1 ORDER BY name;";
const char* const selectConvDevices = "SELECT longDevId FROM Conversations WHERE name=?1 AND ownName=?2;";
// The same index range as selectConvDevices for each of the two names, in
// two seeks (an IN list would build a temporary table at every run), each
// row marked with the name it was read for.
const char* const selectConvDevicesOfTwo =
    "SELECT 1, longDevId FROM Conversations WHERE name=?1 AND ownName=?3 UNION ALL SELECT 2, longDevId FROM "
    "Conversations WHERE name=?2 AND ownName=?3;";
const char* const selectConversation =
    "SELECT data, rowid FROM Conversations WHERE name=?1 AND longDevId=?2 AND ownName=?3;";
// Whether the row is there, without reading its record (which spans pages).
const char* const selectConversationExists =
    "SELECT 1 FROM Conversations WHERE name=?1 AND longDevId=?2 AND ownName=?3;";
const char* const updateConversation =
    "UPDATE Conversations SET data=?1 WHERE name=?2 AND longDevId=?3 AND ownName=?4;";
const char* const insertConversation =
    "INSERT OR IGNORE INTO Conversations (name, secondName, longDevId, data, ownName) VALUES (?1, ?2, ?3, ?4, ?5);";
const char* const removeConversation = "DELETE FROM Conversations WHERE name=?1 AND longDevId=?2 AND ownName=?3;";
// The row's id and record length, and whether the table has triggers: a
// blob write passes them by, so with one only an update is the same.
const char* const selectConversationSlot =
    "SELECT rowid, length(data), (SELECT count(*) FROM sqlite_master WHERE type='trigger' AND "
    "tbl_name='Conversations' COLLATE NOCASE) FROM Conversations WHERE name=?1 AND longDevId=?2 AND ownName=?3 "
    "AND typeof(data)='blob';";
const char* const removeConversations = "DELETE FROM Conversations WHERE name=?1 AND ownName=?2;";

// A conversation record changes in its keys and counters from one store to
// the next, rarely in its length. It does not fit the page, so an UPDATE
// frees the record's overflow page and allocates it again, rewriting the
// free list and the file header too: four encrypted pages logged per commit
// where the changed bytes lie on two. A record of the stored length is
// written over the stored bytes instead (incremental blob I/O), in the same
// transaction and commit as the update would be. SQLITE_DONE when written,
// SQLITE_OK when the row is missing or has another length (the caller then
// updates as before), else the failing code. knownRow, where the caller has
// it, saves the first look-up; the check under the write lock stays.
int writeRecordInPlace(StatementCache* cache, sqlite3* db, const std::string& name, const std::string& devId,
                       const std::string& ownName, const std::string& data, std::optional<int64_t> knownRow)
{
    auto slot = [&](int64_t& rowid) {
        int64_t length = -1;
        int64_t triggers = -1;
        const int code = runOnce(
            cache, db, RecordFailures::PrepareOnly,
            [&](const SqlStatement& row) {
                rowid = row.columnInt64(0);
                length = row.columnInt64(1);
                triggers = row.columnInt64(2);
            },
            [] {}, selectConversationSlot, name, devId, ownName);
        return code == SQLITE_ROW && length == static_cast<int64_t>(data.size()) && triggers == 0;
    };
    int64_t rowid = knownRow.value_or(0);
    if (data.empty() || (!knownRow && !slot(rowid))) {
        return SQLITE_OK;
    }
    sqlite3_blob* blob = nullptr;
    const int opened = sqlite3_blob_open(db, "main", "Conversations", "data", rowid, 1, &blob);
    if (opened != SQLITE_OK) {
        sqlite3_blob_close(blob);
        // No such row, or no blob in it: the update decides. A lock held
        // elsewhere after the busy wait, or a failing file, would fail the
        // update as well, after a second wait.
        return opened == SQLITE_ERROR ? SQLITE_OK : opened;
    }
    // The open blob holds the write transaction: checked again under it, the
    // row is still this conversation's (another connection may have deleted
    // it and reused the row id since the first look) and of the same length.
    int64_t again = -1;
    const bool same = slot(again) && again == rowid;
    const int written = same ? sqlite3_blob_write(blob, data.data(), static_cast<int>(data.size()), 0) : SQLITE_OK;
    // Outside a transaction the close commits the write, or rolls back a
    // failed one.
    const int closed = sqlite3_blob_close(blob);
    if (!same) {
        return SQLITE_OK;
    }
    if (written != SQLITE_OK) {
        return written;
    }
    return closed == SQLITE_OK ? SQLITE_DONE : closed;
}

// A save point name goes into the statement text (SQLite cannot bind it), so
// only plain identifiers are accepted.
bool isSavepointName(const std::string& name)
{
    if (name.empty() || name.size() > 64 || std::isdigit(static_cast<unsigned char>(name[0])) != 0) {
        return false;
    }
    for (const char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_') {
            return false;
        }
    }
    return true;
}

// Staged keys are looked up, checked for duplicates, trimmed and deleted by
// conversation and key, and purged by age; without these indexes every
// insert scanned the whole table. Created in stores of every version, so the
// schema version stays.
void createStagedMkIndexes(sqlite3* db)
{
    createIndexes(db, {"CREATE INDEX IF NOT EXISTS idxStagedMkConv ON stagedMk (name, longDevId, ownName, ivkeymk);",
                       "CREATE INDEX IF NOT EXISTS idxStagedMkSince ON stagedMk (since);"});
}

} // namespace

struct SQLiteStoreConv::RecordRow {
    std::mutex lock;
    std::string name;
    std::string devId;
    std::string ownName;
    std::optional<int64_t> rowid;

    void remember(const std::string& n, const std::string& d, const std::string& o, std::optional<int64_t> row)
    {
        std::lock_guard<std::mutex> guard(lock);
        name = n;
        devId = d;
        ownName = o;
        rowid = row;
    }
    std::optional<int64_t> of(const std::string& n, const std::string& d, const std::string& o)
    {
        std::lock_guard<std::mutex> guard(lock);
        return rowid && name == n && devId == d && ownName == o ? rowid : std::nullopt;
    }
};

struct SQLiteStoreConv::SavepointTexts {
    // Few names are in use; past this many the texts are no longer kept.
    static constexpr size_t kMax = 32;
    std::mutex lock;
    // Nodes of a map stay where they are: a kept text's address is stable.
    std::map<std::string, std::string> texts;

    // The kept text, or null when there is no room for it.
    const char* of(const char* statement)
    {
        std::lock_guard<std::mutex> guard(lock);
        auto found = texts.find(statement);
        if (found == texts.end()) {
            if (texts.size() >= kMax) {
                return nullptr;
            }
            found = texts.emplace(statement, statement).first;
        }
        return found->second.c_str();
    }
};

SQLiteStoreConv::SQLiteStoreConv()
    : statements(std::make_unique<StatementCache>()),
      lastLoaded(std::make_unique<RecordRow>()),
      savepointTexts(std::make_unique<SavepointTexts>()),
      transactionOwner(std::make_unique<TransactionOwner>())
{
}

SQLiteStoreConv::~SQLiteStoreConv()
{
    closeStore();
    wipeKey();
}

void SQLiteStoreConv::closeStore()
{
    if (db != nullptr) {
        // A connection with statements still prepared would not close.
        statements->clear();
        sqlite3_close(db);
        db = nullptr;
        lastLoaded->remember({}, {}, {}, std::nullopt);
    }
}

void SQLiteStoreConv::wipeKey()
{
    wipeStoreKey(keyData);
}

bool SQLiteStoreConv::setKey(const std::string& key)
{
    return replaceStoreKey(keyData, key);
}

void SQLiteStoreConv::setTimeSource(TimeSource source)
{
    timeSource = std::move(source);
}

int64_t SQLiteStoreConv::nowMillis() const
{
    return timeSource ? timeSource() : Utilities::currentTimeMillis();
}

void SQLiteStoreConv::recordError(const char* file, int line) const
{
    extendedErrorCode = formatSqlError(lastError, sizeof(lastError), db, file, line);
}

int32_t SQLiteStoreConv::openStore(const std::string& path, bool migrate)
{
    static const StoreOpenTexts texts{
        .entered = " --> ratchet DB",
        .left = " <-- ratchet DB",
        .alreadyOpen = " <-- Crypto/ratchet DB was already open",
        .alreadyOpenCode = 0,
        .keyRequired = true,
        .openFailed = " Failed to open Ratchet DB: ",
        .openFailedWithInfo = false,
        .keyFailed = nullptr,
        .migrationLabel = "ratchet DB",
        .migrationFailed = " Ratchet DB migration failed, error code",
        .unreadable = nullptr,
        .creationFailed = " <-- Ratchet DB table creation failed.",
        .updateFailed = " <-- Ratchet DB update failed, existing version: ",
        .updateFailedWithVersion = true,
        .versionNotSet = " <-- Ratchet DB: cannot set user version: ",
        .versionNotSetWithInfo = true,
    };
    return StoreOpener::open(*this, {
        .texts = texts,
        .lock = storeConvOpenLock,
        .path = path,
        .key = keyData.get(),
        .migrate = migrate,
        .record = STORE_RECORD,
        .finish =
            [this] {
                createStagedMkIndexes(db);
                useWriteAheadLog(db);
                wipeKey();
                return 0;
            },
    });
}

int32_t SQLiteStoreConv::recreateTable(const char* dropSql, const char* createSql)
{
    {
        SqlStatement drop;
        if (drop.prepare(db, dropSql) == SQLITE_OK) {
            drop.step();
        }
    }
    SqlStatement create;
    int32_t code = create.prepare(db, createSql);
    if (code == SQLITE_OK) {
        code = create.step();
    }
    if (code != SQLITE_DONE) {
        if (isSqlFailure(code)) {
            STORE_ERROR();
        }
        LOGGER(ERROR, __func__, ", SQL error: ", code, ", ", lastError);
        return code;
    }
    return 0;
}

int32_t SQLiteStoreConv::createTables()
{
    StoreTrace trace(__func__);
    const char* const tables[][2] = {
        {dropConversations, createConversations}, {dropStagedMk, createStagedMk}, {dropPreKeys, createPreKeys},
        {dropMsgHash, createMsgHash},             {dropMsgTrace, createMsgTrace}, {dropUsedKeyIds, createUsedKeyIds},
    };
    for (const auto& table : tables) {
        const int32_t code = recreateTable(table[0], table[1]);
        if (code != 0) {
            return code;
        }
    }
    for (auto step : {&SQLiteStoreConv::createGroupTables, &SQLiteStoreConv::createMessageQueuesTables,
                      &SQLiteStoreConv::createVectorClockTables, &SQLiteStoreConv::createWaitForAckTables}) {
        const int32_t code = (this->*step)();
        if (code != 0) {
            LOGGER(ERROR, __func__, ", SQL error: ", code, ", ", lastError);
            return code;
        }
    }
    return trace.leave(0);
}

int32_t SQLiteStoreConv::updateDb(int32_t oldVersion, int32_t newVersion)
{
    StoreTrace trace(__func__, " --> ratchet db", " <-- ratchet db ");
    if (oldVersion == 8) {
        {
            SqlStatement drop;
            if (drop.prepare(db, dropUsedKeyIds) == SQLITE_OK) {
                drop.step();
            }
        }
        SqlStatement create;
        sqlCode = create.prepare(db, createUsedKeyIds);
        if (sqlCode == SQLITE_OK) {
            sqlCode = create.step();
        }
        if (isSqlFailure(sqlCode)) {
            STORE_ERROR();
        }
        if (sqlCode != SQLITE_DONE) {
            return sqlCode;
        }
        oldVersion = 9;
    }
    if (oldVersion == newVersion) {
        trace.leave(sqlCode);
        return 0;
    }
    LOGGER(ERROR, __func__, ", Version numbers mismatch, old: ", oldVersion, ", new: ", newVersion);
    return 1;
}

struct SQLiteStoreConv::TransactionOwner {
    std::mutex lock;
    std::condition_variable released;
    bool taken = false;
    // Set and cleared only by the thread that holds the gate for its
    // transaction; read by any thread to learn whether it is that one.
    std::atomic<std::thread::id> thread{};
};

bool SQLiteStoreConv::takeTransactionGate(std::chrono::milliseconds wait)
{
    std::unique_lock<std::mutex> guard(transactionOwner->lock);
    if (!transactionOwner->released.wait_for(guard, wait, [this] { return !transactionOwner->taken; })) {
        return false;
    }
    transactionOwner->taken = true;
    return true;
}

void SQLiteStoreConv::releaseTransactionGate()
{
    {
        std::lock_guard<std::mutex> guard(transactionOwner->lock);
        transactionOwner->taken = false;
    }
    transactionOwner->released.notify_all();
}

bool SQLiteStoreConv::inOwnTransaction() const { return transactionOwner->thread.load() == std::this_thread::get_id(); }

int32_t SQLiteStoreConv::runTransactionStatement(const char* sql, bool constantText, bool opens)
{
    const bool own = inOwnTransaction();
    if (opens && !own) {
        // Held by a transaction of another thread or by a write between
        // transactions; both end without waiting for this thread.
        {
            std::unique_lock<std::mutex> guard(transactionOwner->lock);
            transactionOwner->released.wait(guard, [this] { return !transactionOwner->taken; });
            transactionOwner->taken = true;
        }
        transactionOwner->thread = std::this_thread::get_id();
    } else if (!own) {
        // Ending a transaction this thread does not hold: nothing of ours.
        opens = false;
    }
    int32_t code = 0;
    {
        // The cache knows a statement by the address of its text: only the
        // constant texts may go there, never a formatted one in a buffer.
        SqlStatement stmt(constantText ? statements.get() : nullptr);
        code = stmt.prepare(db, sql);
        if (isSqlFailure(code)) {
            STORE_ERROR();
        } else {
            code = stmt.step();
            if (code != SQLITE_DONE && isSqlFailure(code)) {
                STORE_ERROR();
            }
        }
    }
    // A failed begin, a commit, a rollback, the release of the outermost
    // save point, or SQLite ending the transaction on an error: none is open.
    if ((own || opens) && (db == nullptr || sqlite3_get_autocommit(db) != 0)) {
        transactionOwner->thread = std::thread::id();
        releaseTransactionGate();
    }
    return code;
}

int32_t SQLiteStoreConv::beginTransaction()
{
    return runTransactionStatement(beginTransactionSql, true, true);
}

int32_t SQLiteStoreConv::commitTransaction()
{
    return runTransactionStatement(commitTransactionSql, true, false);
}

int32_t SQLiteStoreConv::rollbackTransaction()
{
    return runTransactionStatement(rollbackTransactionSql, true, false);
}

int32_t SQLiteStoreConv::runSavepointStatement(const char* format, const std::string& name, bool opens)
{
    if (!isSavepointName(name)) {
        std::snprintf(lastError, sizeof(lastError), "SQLite3 error: %s, line: %d, error message: %s\n", __FILE__,
                      __LINE__, "invalid save point name");
        extendedErrorCode = SQLITE_ERROR;
        return SQLITE_ERROR;
    }
    char statement[190];
    std::snprintf(statement, sizeof(statement), format, name.c_str());
    // A save point opened again and again (the staged keys of each message
    // that skipped some): kept, its statements are not compiled each time.
    if (const char* kept = savepointTexts->of(statement)) {
        return runTransactionStatement(kept, true, opens);
    }
    return runTransactionStatement(statement, false, opens);
}

// Outside a transaction a save point opens one.
int32_t SQLiteStoreConv::beginSavepoint(const std::string& name)
{
    return runSavepointStatement(beginSavepointSql, name, true);
}

int32_t SQLiteStoreConv::commitSavepoint(const std::string& name)
{
    return runSavepointStatement(commitSavepointSql, name, false);
}

int32_t SQLiteStoreConv::rollbackSavepoint(const std::string& name)
{
    return runSavepointStatement(rollbackSavepointSql, name, false);
}

// ---- conversations ----

std::unique_ptr<std::set<std::string>> SQLiteStoreConv::getKnownConversations(const std::string& ownName,
                                                                              int32_t* code)
{
    StoreTrace trace(__func__);
    auto names = std::make_unique<std::set<std::string>>();
    const int32_t result = sqlCode = forEachRow(
        statements.get(), db, RecordFailures::PrepareOnly,
        [&](const SqlStatement& row) { names->insert(row.columnBytes(0)); }, STORE_RECORD, selectConvNames, ownName);
    if (isSqlFailure(result)) {
        names->clear();
    }
    if (code != nullptr) {
        *code = result;
    }
    trace.leave(result);
    return names;
}

int32_t SQLiteStoreConv::getLongDeviceIds(const std::string& name, const std::string& ownName,
                                          std::list<std::string>& devIds)
{
    StoreTrace trace(__func__);
    auto addDevice = [&](const SqlStatement& row) {
        std::string id = row.columnBytes(0);
        if (isLongDeviceId(id)) {
            devIds.push_back(std::move(id));
        }
    };
    const int32_t result = sqlCode = forEachRow(statements.get(), db, RecordFailures::PrepareOnly, addDevice,
                                                STORE_RECORD, selectConvDevices, name, ownName);
    return trace.leave(result);
}

int32_t SQLiteStoreConv::getDeviceIdsOfTwo(const std::string& first, const std::string& second,
                                           const std::string& ownName, PartnerDevices& devices)
{
    StoreTrace trace(__func__);
    auto addDevice = [&](const SqlStatement& row) {
        (row.columnInt(0) == 1 ? devices.first : devices.second).push_back(row.columnBytes(1));
    };
    const int32_t result = sqlCode = forEachRow(statements.get(), db, RecordFailures::PrepareOnly, addDevice,
                                                STORE_RECORD, selectConvDevicesOfTwo, first, second, ownName);
    return trace.leave(result);
}

std::unique_ptr<std::string> SQLiteStoreConv::loadConversation(const std::string& name, const std::string& longDevId,
                                                               const std::string& ownName, int32_t* code)
{
    StoreTrace trace(__func__);
    std::unique_ptr<std::string> data;
    std::optional<int64_t> rowid;
    auto readData = [&](const SqlStatement& row) {
        data = std::make_unique<std::string>(row.columnBytes(0));
        rowid = row.columnInt64(1);
    };
    const std::string& devId = deviceOrDummy(longDevId);
    const int32_t result = sqlCode = runOnce(statements.get(), db, RecordFailures::All, readData, STORE_RECORD,
                                             selectConversation, name, devId, ownName);
    if (data) {
        LOGGER(DEBUGGING, __func__, " Conversation session found");
        lastLoaded->remember(name, devId, ownName, rowid);
    }
    if (code != nullptr) {
        *code = result;
    }
    trace.leave(result);
    return data;
}

int32_t SQLiteStoreConv::storeConversation(const std::string& name, const std::string& longDevId,
                                           const std::string& ownName, const std::string& data)
{
    StoreTrace trace(__func__);
    const std::string& devId = deviceOrDummy(longDevId);
    std::lock_guard<std::mutex> guard(storeConvOpenLock);

    // The row usually exists: one update does it. Each statement is atomic
    // on its own, so no save point is needed: a failed update changed
    // nothing, and an insert that another connection beat to the row (it
    // then ignores the conflict) is followed by one more update.
    auto update = [&]() {
        return stepOnce(statements.get(), db, updateConversation, SqlBlob{data}, name, devId, ownName);
    };
    int32_t result =
        writeRecordInPlace(statements.get(), db, name, devId, ownName, data, lastLoaded->of(name, devId, ownName));
    if (result == SQLITE_OK) {
        result = update();
        if (!isSqlFailure(result) && sqlite3_changes(db) < 1) {
            result =
                stepOnce(statements.get(), db, insertConversation, name, SqlNull{}, devId, SqlBlob{data}, ownName);
            if (!isSqlFailure(result) && sqlite3_changes(db) < 1) {
                result = update();
            }
        }
    }
    if (isSqlFailure(result)) {
        STORE_ERROR();
        LOGGER(ERROR, __func__, " Store conversation failed, rolling back transaction");
    }
    sqlCode = result;
    return trace.leave(result);
}

bool SQLiteStoreConv::hasConversation(const std::string& name, const std::string& longDevId,
                                      const std::string& ownName, int32_t* code)
{
    StoreTrace trace(__func__);
    const int32_t result = sqlCode = runOnce(statements.get(), db, STORE_RECORD, selectConversationExists, name,
                                             deviceOrDummy(longDevId), ownName);
    const bool found = result == SQLITE_ROW;
    if (code != nullptr) {
        *code = result;
    }
    LOGGER(DEBUGGING, __func__, " Found conversation: ", found);
    trace.leave(result);
    return found;
}

int32_t SQLiteStoreConv::deleteConversation(const std::string& name, const std::string& longDevId,
                                            const std::string& ownName)
{
    return traceOnce(__func__, sqlCode, statements.get(), db, STORE_RECORD, removeConversation,
                     name, deviceOrDummy(longDevId), ownName);
}

int32_t SQLiteStoreConv::deleteConversationsName(const std::string& name, const std::string& ownName)
{
    StoreTrace trace(__func__);
    if (isGroupMember(name)) {
        sqlCode = SQLITE_CONSTRAINT;
        trace.leave(sqlCode);
        return SQLITE_CONSTRAINT;
    }
    const int32_t result = sqlCode = runOnce(statements.get(), db, STORE_RECORD, removeConversations, name, ownName);
    return trace.leave(result);
}

} // namespace duzi
