// Ratchet store: group updates sent to a device and not yet acknowledged.

#include "dazerer/storage/SQLiteStoreConv.h"

#include "StoreConvInternal.h"
#include "dazerer/Logger.h"

namespace duzi {

namespace {

const char* const dropWaitForAck = "DROP TABLE waitForAck;";
// All four identifying columns form the key, so one update can wait for several devices, and for
// one device under several types, but each combination exists once. since is not part of it.
const char* const createWaitForAck =
    "CREATE TABLE IF NOT EXISTS waitForAck (groupId VARCHAR NOT NULL, deviceId BLOB NOT NULL, updateId BLOB NOT NULL, "
    "updateType INTEGER, since TIMESTAMP, PRIMARY KEY(groupId, deviceId, updateId, updateType))";
// Without OR REPLACE, a combination that is already waiting is refused as a constraint error and
// keeps its first since.
const char* const insertWaitForAck =
    "INSERT INTO waitForAck (groupId, deviceId, updateId, updateType, since) VALUES (?1, ?2, ?3, ?4, ?5);";
const char* const removeWaitForAck =
    "DELETE FROM waitForAck WHERE groupId=?1 AND deviceId=?2 AND updateId=?3 AND updateType=?4;";
const char* const removeWaitForAckType = "DELETE FROM waitForAck WHERE groupId=?1 AND deviceId=?2 AND updateType=?3;";
const char* const removeWaitForAckGroup = "DELETE FROM waitForAck WHERE groupId=?1;";
// EXISTS makes this return exactly one row whether or not anything matches, so no match is a 0 in
// the second column and not a missing row. The two shorter queries below have the same shape, and
// runExists serves all three.
const char* const hasWaitForAck =
    "SELECT NULL, CASE EXISTS (SELECT 0 FROM waitForAck WHERE groupId=?1 AND deviceId=?2 AND updateId=?3 AND "
    "updateType=?4) WHEN 1 THEN 1 ELSE 0 END;";
const char* const hasWaitForAckGroupUpdate =
    "SELECT NULL, CASE EXISTS (SELECT 0 FROM waitForAck WHERE groupId=?1 AND updateId=?2) WHEN 1 THEN 1 ELSE 0 END;";
const char* const hasWaitForAckGroupDevice =
    "SELECT NULL, CASE EXISTS (SELECT 0 FROM waitForAck WHERE groupId=?1 AND deviceId=?2) WHEN 1 THEN 1 ELSE 0 END;";
const char* const cleanWaitForAck = "DELETE FROM waitForAck WHERE since < ?1;";

} // namespace

// Everything still waiting is forgotten, since the table is dropped first.
int32_t SQLiteStoreConv::createWaitForAckTables()
{
    StoreTrace trace(__func__);
    const int32_t code = recreateTable(dropWaitForAck, createWaitForAck);
    return trace.leave(code);
}

// Device and update id are bound as blobs. Every other statement on this table must bind them the
// same way, because in SQLite a text value never equals a blob, even with the same bytes.
int32_t SQLiteStoreConv::insertWaitAck(const std::string& groupId, const std::string& deviceId,
                                       const std::string& updateId, int32_t updateType)
{
    return traceOnce(__func__, sqlCode, nullptr, db, STORE_RECORD, insertWaitForAck,
                     groupId, SqlBlob{deviceId}, SqlBlob{updateId}, updateType, nowSeconds());
}

// Needs all four parts to match. An acknowledgement that arrives twice does no harm: the second
// delete finds no row.
int32_t SQLiteStoreConv::removeWaitAck(const std::string& groupId, const std::string& deviceId,
                                       const std::string& updateId, int32_t updateType)
{
    return traceOnce(__func__, sqlCode, nullptr, db, STORE_RECORD, removeWaitForAck,
                     groupId, SqlBlob{deviceId}, SqlBlob{updateId}, updateType);
}

// Clears every waiting update of one type for the device, whatever its update id; other types keep
// waiting.
int32_t SQLiteStoreConv::removeWaitAckWithType(const std::string& groupId, const std::string& deviceId,
                                               int32_t updateType)
{
    return traceOnce(__func__, sqlCode, nullptr, db, STORE_RECORD, removeWaitForAckType,
                     groupId, SqlBlob{deviceId}, updateType);
}

// Ends the wait for all devices and all updates of the group.
int32_t SQLiteStoreConv::removeWaitAckWithGroup(const std::string& groupId)
{
    return traceOnce(__func__, sqlCode, nullptr, db, STORE_RECORD, removeWaitForAckGroup, groupId);
}

// Asks about one exact combination. found starts as false and stays so when the query fails, so a
// caller that takes false as acknowledged must check code first.
bool SQLiteStoreConv::hasWaitAck(const std::string& groupId, const std::string& deviceId,
                                 const std::string& updateId, int32_t updateType, int32_t* code)
{
    StoreTrace trace(__func__);
    bool found = false;
    const int32_t result = sqlCode = runExists(nullptr, db, found, STORE_RECORD, hasWaitForAck, groupId,
                                               SqlBlob{deviceId}, SqlBlob{updateId}, updateType);
    if (code != nullptr) {
        *code = result;
    }
    trace.leave(result);
    return found;
}

// True as long as at least one device of the group has not acknowledged the update. With three
// devices waiting, it turns false only after the third row is removed.
bool SQLiteStoreConv::hasWaitAckGroupUpdate(const std::string& groupId, const std::string& updateId, int32_t* code)
{
    StoreTrace trace(__func__);
    bool found = false;
    const int32_t result = sqlCode =
        runExists(nullptr, db, found, STORE_RECORD, hasWaitForAckGroupUpdate, groupId, SqlBlob{updateId});
    if (code != nullptr) {
        *code = result;
    }
    trace.leave(result);
    return found;
}

// True while the device still owes the group an acknowledgement for any update of any type.
bool SQLiteStoreConv::hasWaitAckGroupDevice(const std::string& groupId, const std::string& deviceId, int32_t* code)
{
    StoreTrace trace(__func__);
    bool found = false;
    const int32_t result = sqlCode =
        runExists(nullptr, db, found, STORE_RECORD, hasWaitForAckGroupDevice, groupId, SqlBlob{deviceId});
    if (code != nullptr) {
        *code = result;
    }
    trace.leave(result);
    return found;
}

// Gives up on updates sent before the timestamp, in seconds, for all groups. Afterwards the
// has-queries answer as if those updates had been acknowledged.
int32_t SQLiteStoreConv::cleanWaitAck(int64_t timestamp)
{
    return traceOnce(__func__, sqlCode, nullptr, db, STORE_RECORD, cleanWaitForAck, timestamp);
}

} // namespace duzi
