// Ratchet store: vector clocks, opaque records keyed by (id, type).

#include "dazerer/storage/SQLiteStoreConv.h"

#include "StoreConvInternal.h"
#include "dazerer/Logger.h"

namespace duzi {

namespace {

const char* const dropVectorClocks = "DROP TABLE VectorClocks;";
const char* const createVectorClocks =
    "CREATE TABLE if NOT EXISTS VectorClocks(id VARCHAR NOT NULL, type INTEGER, data BLOB, PRIMARY KEY(id, type));";
// Relies on the primary key (id, type): a second record for the same pair replaces the first,
// while another type under the same id gets its own row.
const char* const insertVectorClocksSql = "INSERT OR REPLACE INTO VectorClocks (id, type, data) VALUES (?1, ?2, ?3);";
const char* const selectVectorClocks = "SELECT data FROM VectorClocks WHERE id=?1 AND type=?2;";
const char* const removeVectorClock = "DELETE FROM VectorClocks WHERE id=?1 AND type=?2;";
const char* const removeVectorClocks = "DELETE FROM VectorClocks WHERE id=?1;";

} // namespace

// Drops all stored clocks before creating the table anew. Returns 0 on success, though the trace
// is given SQLITE_DONE.
int32_t SQLiteStoreConv::createVectorClockTables()
{
    StoreTrace trace(__func__, " --> ");
    const int32_t code = recreateTable(dropVectorClocks, createVectorClocks);
    if (code == 0) {
        trace.leave(SQLITE_DONE);
    }
    return code;
}

int32_t SQLiteStoreConv::insertReplaceVectorClock(const std::string& id, int32_t type, const std::string& vectorClock)
{
    return traceOnce({__func__, " --> "}, sqlCode, nullptr, db, STORE_RECORD, insertVectorClocksSql, id, type,
                     vectorClock);
}

// A null vectorClock is allowed and turns the call into a check by its code: SQLITE_ROW if the
// record exists, SQLITE_DONE if not.
int32_t SQLiteStoreConv::loadVectorClock(const std::string& id, int32_t type, std::string* vectorClock)
{
    StoreTrace trace(__func__, " --> ");
    SqlStatement stmt;
    int32_t result = stmt.prepareBind(db, selectVectorClocks, id, type);
    if (result == SQLITE_OK) {
        result = stmt.step();
        if (vectorClock != nullptr) {
            // Cleared before the row is looked at, so a missing record gives an empty string and
            // not the caller's old value. If the statement cannot be prepared, the string is left
            // alone.
            vectorClock->clear();
            if (result == SQLITE_ROW) {
                *vectorClock = stmt.columnBytes(0);
            }
        }
    }
    if (isSqlFailure(result)) {
        STORE_ERROR();
    }
    sqlCode = result;
    return trace.leave(result);
}

// Removes the record of one type; other types under the same id stay.
int32_t SQLiteStoreConv::deleteVectorClock(const std::string& id, int32_t type)
{
    return traceOnce({__func__, " --> "}, sqlCode, nullptr, db, STORE_RECORD, removeVectorClock, id, type);
}

// Removes the records of all types stored under the id.
int32_t SQLiteStoreConv::deleteVectorClocks(const std::string& id)
{
    return traceOnce({__func__, " --> "}, sqlCode, nullptr, db, STORE_RECORD, removeVectorClocks, id);
}

} // namespace duzi
