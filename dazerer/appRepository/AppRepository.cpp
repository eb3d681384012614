// Chat repository: the instance, opening (key, format migration, foreign
// keys, schema version), the schema and transactions.

#include "dazerer/appRepository/AppRepository.h"

#include "AppRepositoryInternal.h"
#include "StoreOpener.h"
#include "dazerer/Logger.h"
#include "dazerer/Utilities.h"
#include "dazerer/storage/DbFunctions.h"

#include <mutex>

namespace duzi {

namespace {

// Guards the creation of the instance in getStore and is also handed to the opener by openStore.
// It is not recursive, so code that runs while it is held must not call getStore.
std::mutex appRepositoryOpenLock;

const char* const createRepositoryConversations =
    "CREATE TABLE IF NOT EXISTS conversations(name VARCHAR NOT NULL PRIMARY KEY, since TIMESTAMP, nextMsgNumber "
    "UNSIGNED INTEGER, state INTEGER, data BLOB);";
// The key is the pair of event and conversation, so the same eventid may occur once in each of two
// conversations.
const char* const createEvents =
    "CREATE TABLE IF NOT EXISTS events (eventid VARCHAR NOT NULL, inserted TIMESTAMP, msgNumber UNSIGNED INTEGER, "
    "state INTEGER, data BLOB,convName VARCHAR NOT NULL, PRIMARY KEY(eventid, convName), FOREIGN KEY(convName) "
    "REFERENCES conversations(name));";
// Refers to the event by its full pair. With foreign keys on, the event row must exist before its
// objects, and since no cascade is declared, the objects must be deleted before the event, and the
// events before their conversation.
const char* const createObjects =
    "CREATE TABLE IF NOT EXISTS objects (objectid VARCHAR NOT NULL, inserted TIMESTAMP, state INTEGER, data "
    "BLOB,event VARCHAR NOT NULL, conv VARCHAR NOT NULL, PRIMARY KEY(objectid, event), FOREIGN KEY(event, conv) "
    "REFERENCES events(eventid, convName));";
// Has no foreign key, so deleting an event or a conversation leaves its rows here in place.
const char* const createAttachmentStatus =
    "CREATE TABLE IF NOT EXISTS attachmentStatus (msgId VARCHAR NOT NULL, partnerName VARCHAR, status INTEGER, "
    "PRIMARY KEY(msgId));";

// Paging reads a conversation's events by number and by time, newest first;
// without these indexes every page scanned the whole events table. Created
// in stores of every version, so the schema version stays.
void createEventIndexes(sqlite3* db)
{
    createIndexes(db, {"CREATE INDEX IF NOT EXISTS idxEventsConvNumber ON events (convName, msgNumber);",
                       "CREATE INDEX IF NOT EXISTS idxEventsConvInserted ON events (convName, inserted);"});
}

// Whether every page of the database reads back and its structure holds: a
// file damaged after its first page opens as if fine and then fails every
// write that reaches the damage.
bool pagesReadBack(sqlite3* db)
{
    SqlStatement stmt;
    if (stmt.prepare(db, "PRAGMA quick_check;") != SQLITE_OK || stmt.step() != SQLITE_ROW) {
        return false;
    }
    // An intact database answers with the single row "ok"; otherwise the rows describe problems,
    // so the first row decides.
    return stmt.columnCString(0) == "ok";
}

int32_t enableForeignKeys(sqlite3* db)
{
    SqlStatement stmt;
    const int32_t code = stmt.prepareLegacy(db, "PRAGMA foreign_keys=ON;");
    return isSqlFailure(code) ? code : stmt.step();
}

} // namespace

AppRepository* AppRepository::instance_ = nullptr;

AppRepository* AppRepository::getStore()
{
    // Without the lock, two threads making the first call could each create an instance.
    std::lock_guard<std::mutex> guard(appRepositoryOpenLock);
    if (instance_ == nullptr) {
        instance_ = new AppRepository();
    }
    return instance_;
}

AppRepository::AppRepository() : statements(std::make_unique<StatementCache>()) {}

AppRepository::~AppRepository()
{
    closeStore();
    wipeKey();
    // The next getStore then creates a new instance; pointers handed out earlier are dangling.
    if (instance_ == this) {
        instance_ = nullptr;
    }
}

void AppRepository::closeStore()
{
    // The cached statements must go first: sqlite3_close refuses to close a connection that still
    // has prepared statements, and the handle would then be lost when `db` is set to null.
    statements->clear();
    if (db != nullptr) {
        sqlite3_close(db);
        db = nullptr;
    }
}

void AppRepository::wipeKey()
{
    wipeStoreKey(keyData);
}

bool AppRepository::setKey(const std::string& key)
{
    return replaceStoreKey(keyData, key);
}

void AppRepository::setTimeSource(TimeSource source)
{
    timeSource = std::move(source);
}

int64_t AppRepository::nowSeconds() const
{
    // Both sources count milliseconds, and the integer division drops the rest: 1999 gives 1.
    return (timeSource ? timeSource() : Utilities::currentTimeMillis()) / 1000;
}

void AppRepository::recordError(const char* file, int line) const
{
    formatSqlError(lastError, sizeof(lastError), db, file, line);
}

int32_t AppRepository::openStore(const std::string& path, bool migrate)
{
    static const StoreOpenTexts texts{
        .entered = " --> app repository",
        .left = " <--",
        .alreadyOpen = " <-- Message DB was already open",
        .alreadyOpenCode = 0,
        // Without a key the messages would be stored in the clear.
        .keyRequired = true,
        .openFailed = " Open app repository failed, error code: ",
        .openFailedWithInfo = true,
        .keyFailed = " App repository set key failed, error code: ",
        .migrationLabel = "app repository",
        .migrationFailed = " App repository migration failed, error code",
        .unreadable = nullptr,
        .creationFailed = " <-- App reository table creation failed.",
        .updateFailed = " App repository update failed.",
        .updateFailedWithVersion = false,
        .versionNotSet = " <-- App repository: cannot set user version: ",
        .versionNotSetWithInfo = true,
    };
    // The key pointer is read at this moment, so setKey has to be called before openStore. The two
    // callbacks work on this object's `db`, and a non-zero result from either reports a failure.
    return StoreOpener::open(*this, {
        .texts = texts,
        .lock = appRepositoryOpenLock,
        .path = path,
        .key = keyData.get(),
        .migrate = migrate,
        .record = REPO_RECORD,
        .afterKey =
            [this]() -> int32_t {
                sqlCode = enableForeignKeys(db);
                if (!isSqlFailure(sqlCode)) {
                    return 0;
                }
                REPO_ERROR();
                LOGGER(ERROR, "openStore", "  App repository: cannot enable foreign keys: ", sqlCode, ", info: ",
                       sqlite3_errmsg(db));
                return sqlCode;
            },
        .finish =
            [this]() -> int32_t {
                // The check reads the whole database, so opening takes longer as the store grows.
                // It comes before the index creation so that nothing is written to a damaged file
                // at this step.
                if (!pagesReadBack(db)) {
                    LOGGER(ERROR, "openStore", " <-- App repository damaged: its integrity check failed");
                    closeStore();
                    // Set after closing, so the caller finds SQLITE_CORRUPT both in the result and
                    // in `sqlCode`, with `db` already null.
                    sqlCode = SQLITE_CORRUPT;
                    return sqlCode;
                }
                createEventIndexes(db);
                // The key is needed only for opening. Once it is wiped, opening again after
                // closeStore takes a new setKey.
                wipeKey();
                return 0;
            },
    });
}

int32_t AppRepository::createTables()
{
    StoreTrace trace(__func__, " --> app repository", " <-- app repository");
    // Parents come before the tables that refer to them. IF NOT EXISTS makes a repeated run
    // harmless, and the first failure ends the loop, so later tables are not attempted.
    for (const char* sql : {createRepositoryConversations, createEvents, createObjects, createAttachmentStatus}) {
        SqlStatement stmt;
        sqlCode = stmt.prepare(db, sql);
        if (sqlCode == SQLITE_OK) {
            sqlCode = stmt.step();
        }
        // A failed prepare leaves its own code in `sqlCode`, so this one test covers both steps; a
        // CREATE TABLE that worked ends in SQLITE_DONE, not SQLITE_OK.
        if (sqlCode != SQLITE_DONE) {
            REPO_ERROR();
            LOGGER(ERROR, __func__, ", SQL error: ", sqlCode, ", ", lastError);
            return sqlCode;
        }
    }
    trace.leave();
    return 0;
}

// Holds no upgrade steps: equal versions give 0, any other pair, such as 1 and 2, is logged and
// gives 1. Raising the schema version therefore needs its conversion added here, or existing
// stores are refused.
int32_t AppRepository::updateDb(int32_t oldVersion, int32_t newVersion)
{
    StoreTrace trace(__func__, " --> app repository", " <-- app repository");
    if (oldVersion == newVersion) {
        trace.leave();
        return 0;
    }
    LOGGER(ERROR, __func__, ", Version numbers mismatch");
    return 1;
}

// Shared by begin, commit and rollback. It turns SQLITE_DONE into 0, so callers test for zero, and
// passes any other code on. The code stays local: `sqlCode` keeps the value of the operation
// before it, for example the error that led to a rollback.
int32_t AppRepository::runTransactionStatement(const char* sql)
{
    SqlStatement stmt;
    int32_t code = stmt.prepare(db, sql);
    if (code == SQLITE_OK) {
        code = stmt.step();
    }
    if (code == SQLITE_DONE) {
        return 0;
    }
    REPO_ERROR();
    return code;
}

int32_t AppRepository::beginTransaction()
{
    return runTransactionStatement(beginTransactionSql);
}

int32_t AppRepository::commitTransaction()
{
    return runTransactionStatement(commitTransactionSql);
}

int32_t AppRepository::rollbackTransaction()
{
    return runTransactionStatement(rollbackTransactionSql);
}

} // namespace duzi
