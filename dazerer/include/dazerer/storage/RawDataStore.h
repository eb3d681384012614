#pragma once
// The received-raw-message store: every message from the chat transport is
// written here exactly as it arrived, before any decryption, and deleted by
// sequence once it has been processed. A message may have travelled in the
// clear, so the store is encrypted with the chat database key as the other
// stores are (SQLCipher); a store an older version wrote without a key is
// encrypted once when it is opened with one. Codes as in the ratchet store:
// 1 to 99 are failures, 101 a completed write or an exhausted query.

#include "dazerer/storage/StoredMsgInfo.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

struct sqlite3;

namespace duzi {

class StatementCache;
struct StoreOpener;

class RawDataStore {
public:
    using StoredMsgList = std::list<std::unique_ptr<StoredMsgInfo>>;

    static constexpr int32_t DB_VERSION = 1;

    RawDataStore();
    ~RawDataStore();
    RawDataStore(const RawDataStore&) = delete;
    RawDataStore& operator=(const RawDataStore&) = delete;

    // 0 on success; 14 when already open; 1 for a stored version other than
    // 1; 26 when the file is not a store of this key; another SQLite code
    // otherwise. An empty path is an in-memory store; an empty key a store
    // without encryption (tests and tools only).
    int32_t openStore(const std::string& path, const std::string& key = std::string());
    bool isReady() const { return ready; }
    const char* getLastError() const { return lastError; }
    int32_t getExtendedErrorCode() const { return extendedErrorCode; }
    int32_t getSqlCode() const { return sqlCode; }

    int32_t beginTransaction();
    int32_t commitTransaction();
    int32_t rollbackTransaction();

    // sequence receives the new row's number (never reused).
    int32_t insertReceivedRawData(const std::string& rawData, const std::string& uid, const std::string& displayName,
                                  int64_t* sequence);
    // Rows in ascending sequence, raw data byte for byte.
    int32_t loadReceivedRawData(StoredMsgList* rawMessages);
    int32_t deleteReceivedRawData(int64_t sequence);
    // Every row inserted before timestamp (seconds since 1970).
    int32_t cleanReceivedRawData(int64_t timestamp);

private:
    // Opens the file through the steps below.
    friend struct StoreOpener;
    int32_t createTables();
    int32_t updateDb(int32_t oldVersion, int32_t newVersion);
    int32_t runTransactionStatement(const char* sql);
    void closeStore();
    void recordError(const char* file, int line);

    sqlite3* db = nullptr;
    // Prepared statements of the connection: every message is one insert
    // and one delete.
    std::unique_ptr<StatementCache> statements;
    bool ready = false;
    // Written by whichever thread ran the last statement.
    std::atomic<int32_t> sqlCode{0};
    std::atomic<int32_t> extendedErrorCode{0};
    char lastError[1000] = {};
};

} // namespace duzi
