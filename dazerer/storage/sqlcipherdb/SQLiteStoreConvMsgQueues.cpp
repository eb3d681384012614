// Ratchet store: the temporary-message table (decrypted messages not yet
// accepted by the application) and the unused receivedRaw table of the
// schema.

#include "dazerer/storage/SQLiteStoreConv.h"

#include "StoreConvInternal.h"
#include "dazerer/Logger.h"
#include "dazerer/storage/DbFunctions.h"

namespace duzi {

namespace {

const char* const convDropReceivedRaw = "DROP TABLE receivedRaw;";
const char* const convCreateReceivedRaw =
    "CREATE TABLE IF NOT EXISTS receivedRaw (sequence INTEGER PRIMARY KEY AUTOINCREMENT, rawData BLOB NOT NULL, uid "
    "VARCHAR, displayName VARCHAR, inserted TIMESTAMP DEFAULT(strftime('%s', 'NOW')));";
const char* const dropTempMsg = "DROP TABLE TempMsg;";
// AUTOINCREMENT keeps SQLite from giving out a sequence again after its row is deleted, so a late
// deleteTempMsg with an old number cannot hit a newer message.
const char* const createTempMsg =
    "CREATE TABLE IF NOT EXISTS TempMsg (sequence INTEGER PRIMARY KEY AUTOINCREMENT, messageData VARCHAR NOT NULL, "
    "supplementData VARCHAR, msgType INTEGER, inserted TIMESTAMP DEFAULT(strftime('%s', 'NOW')));";
const char* const insertTempMsgSql = "INSERT INTO TempMsg (messageData, supplementData, msgType) VALUES (?1, ?2, ?3);";
// Ascending sequence hands the messages back in the order they were stored. The row reader in
// loadTempMsg depends on these column positions.
const char* const selectTempMsg =
    "SELECT sequence, messageData, supplementData, msgType FROM TempMsg ORDER BY sequence ASC;";
const char* const removeTempMsg = "DELETE FROM TempMsg WHERE sequence=?1;";
const char* const cleanTempMsgSql = "DELETE FROM TempMsg WHERE inserted < ?1;";

} // namespace

// Recreating drops the old tables, so waiting messages are lost; it belongs to setting up a
// database, not to normal use. The second table is only tried when the first succeeded, and the
// result is 0 or the first failing code.
int32_t SQLiteStoreConv::createMessageQueuesTables()
{
    StoreTrace trace(__func__);
    int32_t code = recreateTable(convDropReceivedRaw, convCreateReceivedRaw);
    if (code == 0) {
        code = recreateTable(dropTempMsg, createTempMsg);
    }
    // Success is 0 for the caller, while the trace is given SQLITE_DONE, the code a finished
    // statement has.
    if (code == 0) {
        trace.leave(SQLITE_DONE);
    }
    return code;
}

// The new row's number is handed out through sequence; it is the handle deleteTempMsg needs once
// the message is dealt with.
int32_t SQLiteStoreConv::insertTempMsg(const std::string& messageData, const std::string& supplementData,
                                       int32_t msgType, int64_t* sequence)
{
    StoreTrace trace(__func__);
    const int32_t result = sqlCode = runInsert(statements.get(), db, STORE_RECORD, "TempMsg", sequence, insertTempMsgSql, messageData,
                                               supplementData, msgType);
    return trace.leave(result);
}

int32_t SQLiteStoreConv::loadTempMsg(StoredMsgList* messages)
{
    StoreTrace trace(__func__);
    auto readRow = [](const SqlStatement& row) {
        auto info = std::make_unique<StoredMsgInfo>();
        info->sequence = row.columnInt64(0);
        // With its stored length: a zero byte inside the data survives.
        info->rawMsgData = row.columnBytes(1);
        // The supplement data travels in the uid field, as this table has no sender column. Code
        // that reads the list must expect it there.
        info->uid = row.columnCString(2);
        info->msgType = row.columnInt(3);
        return info;
    };
    const int32_t result = sqlCode = appendAllRows(db, STORE_RECORD, selectTempMsg, messages, readRow);
    return trace.leave(result);
}

int32_t SQLiteStoreConv::deleteTempMsg(int64_t sequence)
{
    return traceOnce({__func__, " -->", " <--"}, sqlCode, statements.get(), db, STORE_RECORD, removeTempMsg, sequence);
}

// Removes messages by age whether or not they were accepted; the cutoff is in seconds, like the
// default of the inserted column.
int32_t SQLiteStoreConv::cleanTempMsg(int64_t timestamp)
{
    return traceOnce(__func__, sqlCode, nullptr, db, STORE_RECORD, cleanTempMsgSql, timestamp);
}

} // namespace duzi
