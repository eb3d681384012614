#pragma once
// Database functions shared by the ratchet store and the received-raw-message
// store, and the transaction texts both run.

#include <cstdint>
#include <string>

struct sqlite3;

namespace duzi {

extern const char* const beginTransactionSql;
extern const char* const commitTransactionSql;
extern const char* const rollbackTransactionSql;

// The AUTOINCREMENT value last given to a row of table (0 when none was).
int64_t getSequenceNumber(sqlite3* db, const std::string& table);

// The database's user_version, or -1 when the read failed; stepCode receives
// the step's code (1 for a wrong key or a file that is not a database).
int32_t getUserVersion(sqlite3* db, int32_t& stepCode);

// Writes user_version; the step's code (101 on success).
int32_t setUserVersion(sqlite3* db, int32_t version);

// Switches a file store to the write-ahead log with fully synced commits;
// logs and keeps the mode where that is not possible.
void useWriteAheadLog(sqlite3* db);

} // namespace duzi
