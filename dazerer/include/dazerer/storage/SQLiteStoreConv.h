#pragma once
// The ratchet store: the library's encrypted database (SQLCipher) of
// conversation ratchet states, staged message keys, own pre-keys, used
// pre-key ids, received-message hashes, the message trace, temporary
// messages, vector clocks, groups, members and pending acknowledgements.
//
// Life cycle: construct, setKey (32 bytes), openStore. A store that was never
// keyed refuses to open (-1). Every operation returns SQLite's result code of
// its last step; callers count a code as a failure only when it lies in 1 to
// 99 (0, 100 = row found and 101 = done are success). Failures also leave a
// text in getLastError() and SQLite's extended code in
// getExtendedErrorCode(). Payloads are opaque byte strings.
//
// Group and member records are nlohmann JSON objects; callers that read them
// include <nlohmann/json.hpp>.

#include "dazerer/storage/StoredMsgInfo.h"

#include <atomic>
#include <limits>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <chrono>
#include <set>
#include <string>
#include <utility>

#include <nlohmann/json_fwd.hpp>

struct sqlite3;

namespace duzi {

class StatementCache;
struct StoreOpener;

// Keys of the group and member records.
inline constexpr const char* GROUP_ID = "grpId";
inline constexpr const char* GROUP__NAME = "name";
inline constexpr const char* GROUP_OWNER = "ownerId";
inline constexpr const char* GROUP_DESC = "desc";
inline constexpr const char* GROUP_MAX_MEMBERS = "maxMbr";
inline constexpr const char* GROUP_MEMBER_COUNT = "mbrCnt";
inline constexpr const char* GROUP_ATTRIBUTE = "grpA";
inline constexpr const char* GROUP_MOD_TIME = "grpMT";
inline constexpr const char* GROUP_BURN_SEC = "BSec";
inline constexpr const char* GROUP_BURN_MODE = "BMode";
inline constexpr const char* GROUP_AVATAR = "Ava";
inline constexpr const char* MEMBER_ID = "mbrId";
inline constexpr const char* MEMBER_ATTRIBUTE = "mbrA";
inline constexpr const char* MEMBER_MOD_TIME = "mbrMT";

class SQLiteStoreConv {
public:
    using JsonList = std::list<std::unique_ptr<nlohmann::json>>;
    using StoredMsgList = std::list<std::unique_ptr<StoredMsgInfo>>;
    // Milliseconds since 1970; the store's "now" for the times it writes.
    using TimeSource = std::function<int64_t()>;

    static constexpr int32_t DB_VERSION = 9;

    SQLiteStoreConv();
    ~SQLiteStoreConv();
    SQLiteStoreConv(const SQLiteStoreConv&) = delete;
    SQLiteStoreConv& operator=(const SQLiteStoreConv&) = delete;

    // ---- opening, schema, transactions ----

    // Keeps a private copy of a key of exactly 32 bytes; false (and nothing
    // kept) for any other length. A copy from an earlier call is wiped.
    bool setKey(const std::string& key);
    // 0 on success (also when already open); -1 without a key; 1 for a
    // schema version other than 8 or 9 or an unreadable database (wrong key);
    // the migration's value or another SQLite code otherwise. An empty path
    // opens a private in-memory database. With migrate set, an older
    // SQLCipher file format is converted first.
    int32_t openStore(const std::string& path, bool migrate = false);
    void closeStore();
    bool isReady() const { return ready; }
    const char* getLastError() const { return lastError; }
    int32_t getExtendedErrorCode() const { return extendedErrorCode; }
    int32_t getSqlCode() const { return sqlCode; }
    // Replaces the clock (tests); null restores the system clock.
    void setTimeSource(TimeSource source);

    int32_t beginTransaction();
    int32_t commitTransaction();
    int32_t rollbackTransaction();
    // Save point names are SQL identifiers: letters, digits and "_", at most
    // 64 characters, not starting with a digit; anything else gives 1.
    int32_t beginSavepoint(const std::string& name);
    int32_t commitSavepoint(const std::string& name);
    int32_t rollbackSavepoint(const std::string& name);
    // A transaction (or a save point opened outside one) is the work of the
    // thread that began it: a transaction another thread begins waits until
    // it has ended. A thread whose writes are no part of an open transaction
    // takes the gate over them (BetweenTransactions), or the owner's
    // rollback would undo them too. A thread holding the gate begins no
    // transaction of its own.
    // Waits at most `wait` for the gate; false when it stayed taken.
    bool takeTransactionGate(std::chrono::milliseconds wait);
    void releaseTransactionGate();
    // Whether the calling thread began the transaction that is open.
    bool inOwnTransaction() const;

    // ---- conversations (an empty device id means "__DUMMY__") ----

    std::unique_ptr<std::set<std::string>> getKnownConversations(const std::string& ownName, int32_t* sqlCode = nullptr);
    // Device ids that are not empty and contain no "_".
    static bool isLongDeviceId(const std::string& id) { return !id.empty() && id.find('_') == std::string::npos; }
    int32_t getLongDeviceIds(const std::string& name, const std::string& ownName, std::list<std::string>& devIds);
    // The stored device ids (as stored, unfiltered) of two partners at once,
    // each partner's in the order getLongDeviceIds reads them; one statement
    // costs less than two. Equal names fill both lists.
    struct PartnerDevices {
        std::list<std::string> first, second;
    };
    int32_t getDeviceIdsOfTwo(const std::string& first, const std::string& second, const std::string& ownName,
                              PartnerDevices& devices);
    std::unique_ptr<std::string> loadConversation(const std::string& name, const std::string& longDevId,
                                                  const std::string& ownName, int32_t* sqlCode = nullptr);
    int32_t storeConversation(const std::string& name, const std::string& longDevId, const std::string& ownName,
                              const std::string& data);
    bool hasConversation(const std::string& name, const std::string& longDevId, const std::string& ownName,
                         int32_t* sqlCode = nullptr);
    int32_t deleteConversation(const std::string& name, const std::string& longDevId, const std::string& ownName);
    // 19 and nothing deleted while the partner is a member of any group.
    int32_t deleteConversationsName(const std::string& name, const std::string& ownName);

    // ---- staged message keys ----

    int32_t loadStagedMks(const std::string& name, const std::string& longDevId, const std::string& ownName,
                          std::list<std::string>& keys);
    // 0 and nothing stored when the key is already stored for the conversation.
    int32_t insertStagedMk(const std::string& name, const std::string& longDevId, const std::string& ownName,
                           const std::string& mkivmac);
    // Stores keys (those not stored yet) in one save point, then keeps at
    // most maxKept staged keys of the conversation: the oldest beyond that
    // are deleted and their number given in evicted. The whole batch is
    // rolled back on a failure.
    int32_t insertStagedMks(const std::string& name, const std::string& longDevId, const std::string& ownName,
                            const std::list<std::string>& keys, int64_t maxKept, int64_t* evicted = nullptr);
    int32_t deleteStagedMk(const std::string& name, const std::string& longDevId, const std::string& ownName,
                           const std::string& mkivmac);
    // Every staged key stored before timestamp (seconds since 1970).
    int32_t deleteStagedMk(int64_t timestamp);
    // Every staged key older than maxAgeSeconds by the store's time, at most
    // once per STAGED_PURGE_INTERVAL_SECONDS: the age limit is counted in
    // days, and a purge at every message was a write transaction of its own
    // each time. A time source that went back purges at once. The delete's
    // code, or 0 when it was not yet due.
    static constexpr int64_t STAGED_PURGE_INTERVAL_SECONDS = 60;
    int32_t purgeStagedMks(int64_t maxAgeSeconds);

    // ---- pre-keys and used key ids ----

    int32_t loadPreKey(int32_t preKeyId, std::string& preKeyData);
    int32_t loadAllPreKeys(std::list<std::string>& preKeys);
    int32_t loadAllSignedPreKeys(std::list<std::string>& preKeys);
    // 19 for an id that exists.
    int32_t storePreKey(int32_t preKeyId, const std::string& preKeyData, bool signedKey = false);
    bool containsPreKey(int32_t preKeyId, int32_t* sqlCode = nullptr);
    // Deletes the pre-key and records its id as used.
    int32_t removePreKey(int32_t preKeyId);
    int32_t insertUsedKeyId(int32_t preKeyId);
    int32_t countUnsignedPreKeys(int32_t* sqlCode = nullptr);
    // 100 with usedAt (milliseconds) set, 101 when the id was never used.
    int32_t selectUsedKeyId(int32_t preKeyId, int64_t& usedAt);
    int32_t removeUsedKeyId(int32_t preKeyId);
    int32_t cleanUsedKeyId(int64_t timestampMillis);

    // ---- message hashes and trace ----

    // 19 for a hash that exists.
    int32_t insertMsgHash(const std::string& msgHash);
    // 100 when stored, 101 when not.
    int32_t hasMsgHash(const std::string& msgHash);
    int32_t deleteMsgHashes(int64_t timestamp);
    int32_t insertMsgTrace(const std::string& name, const std::string& messageId, const std::string& deviceId,
                           const std::string& convState, const std::string& attributes, bool attachment,
                           bool received);
    // Compact JSON records {"attachment","attr","devId","msgId","name",
    // "received","state","time"} in insertion order; 1 when all three
    // selectors are empty.
    int32_t loadMsgTrace(const std::string& name, const std::string& messageId, const std::string& deviceId,
                         std::list<std::string>& records);
    int32_t deleteMsgTrace(int64_t timestamp);

    // ---- temporary messages and vector clocks ----

    // sequence receives the new row's number (never reused).
    int32_t insertTempMsg(const std::string& messageData, const std::string& supplementData, int32_t msgType,
                          int64_t* sequence);
    // Rows in ascending sequence.
    int32_t loadTempMsg(StoredMsgList* messages);
    int32_t deleteTempMsg(int64_t sequence);
    // Every temporary message inserted before timestamp (seconds).
    int32_t cleanTempMsg(int64_t timestamp);

    int32_t insertReplaceVectorClock(const std::string& id, int32_t type, const std::string& vectorClock);
    // 100 found (vectorClock set), 101 not found (vectorClock emptied).
    int32_t loadVectorClock(const std::string& id, int32_t type, std::string* vectorClock);
    int32_t deleteVectorClock(const std::string& id, int32_t type);
    int32_t deleteVectorClocks(const std::string& id);

    // ---- groups, members, change sets, pending acknowledgements ----

    int32_t insertGroup(const std::string& groupUuid, const std::string& name, const std::string& ownerUuid,
                        const std::string& description, int32_t maxMembers);
    int32_t deleteGroup(const std::string& groupUuid);
    bool hasGroup(const std::string& groupUuid, int32_t* sqlCode = nullptr);
    int32_t listAllGroups(JsonList& groups);
    int32_t listAllGroupsWithMember(const std::string& memberUuid, JsonList& groups);
    std::unique_ptr<nlohmann::json> listGroup(const std::string& groupUuid, int32_t* sqlCode = nullptr);
    int32_t modifyGroupMaxMembers(const std::string& groupUuid, int32_t maxMembers);
    // (attributes, lastModified) or (0, 0).
    std::pair<int32_t, int64_t> getGroupAttribute(const std::string& groupUuid, int32_t* sqlCode = nullptr) const;
    int32_t setGroupAttribute(const std::string& groupUuid, int32_t attributeMask);
    int32_t clearGroupAttribute(const std::string& groupUuid, int32_t attributeMask);
    int32_t setGroupName(const std::string& groupUuid, const std::string& name);
    int32_t setGroupBurnTime(const std::string& groupUuid, int64_t burnTime, int32_t burnMode);
    int32_t setGroupAvatarInfo(const std::string& groupUuid, const std::string& avatarInfo);

    // The member operations keep the group's member count in one transaction
    // (a save point when the caller already has a transaction open).
    int32_t insertMember(const std::string& groupUuid, const std::string& memberUuid);
    int32_t deleteMember(const std::string& groupUuid, const std::string& memberUuid);
    int32_t deleteAllMembers(const std::string& groupUuid);
    int32_t getAllGroupMembers(const std::string& groupUuid, JsonList& members);
    int32_t getAllGroupMemberUuids(const std::string& groupUuid, std::list<std::string>& uuids);
    std::unique_ptr<nlohmann::json> getGroupMember(const std::string& groupUuid, const std::string& memberUuid,
                                                   int32_t* sqlCode = nullptr);
    std::pair<int32_t, int64_t> getMemberAttribute(const std::string& groupUuid, const std::string& memberUuid,
                                                   int32_t* sqlCode = nullptr);
    int32_t setMemberAttribute(const std::string& groupUuid, const std::string& memberUuid, int32_t attributeMask);
    int32_t clearMemberAttribute(const std::string& groupUuid, const std::string& memberUuid, int32_t attributeMask);
    // SHA-256 over the ids of members with attribute bit 1, ascending, each
    // once; 32 bytes to hash.
    int32_t memberListHash(const std::string& groupUuid, uint8_t* hash);
    bool isMemberOfGroup(const std::string& groupUuid, const std::string& memberUuid, int32_t* sqlCode = nullptr);
    bool isGroupMember(const std::string& memberUuid, int32_t* sqlCode = nullptr);

    // 19 when the group already has a change set.
    int32_t insertChangeSet(const std::string& groupUuid, const std::string& changeSet);
    int32_t removeChangeSet(const std::string& groupUuid);
    // 101 in both cases; changeSet set only when one is stored.
    int32_t getGroupChangeSet(const std::string& groupUuid, std::string* changeSet);

    int32_t insertWaitAck(const std::string& groupId, const std::string& deviceId, const std::string& updateId,
                          int32_t updateType);
    int32_t removeWaitAck(const std::string& groupId, const std::string& deviceId, const std::string& updateId,
                          int32_t updateType);
    int32_t removeWaitAckWithType(const std::string& groupId, const std::string& deviceId, int32_t updateType);
    int32_t removeWaitAckWithGroup(const std::string& groupId);
    bool hasWaitAck(const std::string& groupId, const std::string& deviceId, const std::string& updateId,
                    int32_t updateType, int32_t* sqlCode = nullptr);
    bool hasWaitAckGroupUpdate(const std::string& groupId, const std::string& updateId, int32_t* sqlCode = nullptr);
    bool hasWaitAckGroupDevice(const std::string& groupId, const std::string& deviceId, int32_t* sqlCode = nullptr);
    // Rows inserted before timestamp (seconds).
    int32_t cleanWaitAck(int64_t timestamp);

private:
    // Opens the file through the steps below.
    friend struct StoreOpener;
    int32_t createTables();
    int32_t updateDb(int32_t oldVersion, int32_t newVersion);
    int32_t createGroupTables();
    int32_t createMessageQueuesTables();
    int32_t createVectorClockTables();
    int32_t createWaitForAckTables();
    int32_t loadPreKeysInternal(std::list<std::string>& preKeys, bool signedKeys);
    // A statement that opens a transaction takes the gate first unless the
    // thread's own transaction is open; the gate is let go once none is.
    int32_t runTransactionStatement(const char* sql, bool constantText, bool opens);
    int32_t runSavepointStatement(const char* format, const std::string& name, bool opens);
    // Drops (result ignored) and creates one table; 0 or the failing code.
    int32_t recreateTable(const char* dropSql, const char* createSql);
    // Opens the member operations' transaction: BEGIN, or a save point inside
    // a caller's transaction. finishMemberChange commits or rolls back.
    bool beginMemberChange();
    void finishMemberChange(bool nested, bool commit);
    int64_t nowMillis() const;
    int64_t nowSeconds() const { return nowMillis() / 1000; }
    void recordError(const char* file, int line) const;
    void wipeKey();

    sqlite3* db = nullptr;
    // Prepared statements of the connection, reused from call to call.
    std::unique_ptr<StatementCache> statements;
    // The row of the conversation loaded last: storing it back after the
    // ratchet step goes to its bytes without looking the row up first.
    struct RecordRow;
    std::unique_ptr<RecordRow> lastLoaded;
    // The texts of the save point statements run so far, kept so that the
    // statement cache (which knows a text by its address) can hold them.
    struct SavepointTexts;
    std::unique_ptr<SavepointTexts> savepointTexts;
    struct TransactionOwner;
    std::unique_ptr<TransactionOwner> transactionOwner;
    std::unique_ptr<std::string> keyData;
    bool ready = false;
    // Written by whichever thread ran the last statement: the command
    // thread and callers that read or prepare use one store.
    mutable std::atomic<int32_t> sqlCode{0};
    mutable std::atomic<int32_t> extendedErrorCode{0};
    mutable char lastError[1000] = {};
    TimeSource timeSource;
    std::atomic<int64_t> lastStagedPurge{std::numeric_limits<int64_t>::min()};
};

} // namespace duzi
