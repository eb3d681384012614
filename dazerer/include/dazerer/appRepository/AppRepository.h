#pragma once
// The chat repository: the application's encrypted message database
// (SQLCipher, foreign keys on) with conversations, their numbered events,
// objects stored with an event, and an attachment status per message id.
// One process-wide instance: getStore() makes it, setKey() keys it,
// openStore() opens it, and deleting the instance closes it. A repository
// that holds no key refuses to open (-1): it never stores anything in the
// clear.
//
// Codes are SQLite's: 100 = a row was found, 101 = done (also a write that
// matched nothing or a read that found nothing), 1 to 99 = failure (19 for a
// foreign-key or key violation). Payloads are opaque byte strings.

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

struct sqlite3;

namespace duzi {

class StatementCache;
struct StoreOpener;

class AppRepository {
public:
    using StringList = std::list<std::unique_ptr<std::string>>;
    // Milliseconds since 1970; the repository's "now" for the times it writes.
    using TimeSource = std::function<int64_t()>;

    static constexpr int32_t DB_VERSION = 1;

    // The instance, made on first use. Never null.
    static AppRepository* getStore();
    // Closes the connection, wipes a key still held, clears the instance.
    ~AppRepository();
    AppRepository(const AppRepository&) = delete;
    AppRepository& operator=(const AppRepository&) = delete;

    // Keeps a copy of a key of exactly 32 bytes; false for any other length.
    bool setKey(const std::string& key);
    // 0 on success (also when already open); -1 without a key; 1 for an
    // unreadable file (wrong key) or a version other than 1; the migration's
    // value or another SQLite code otherwise. An empty path is in-memory.
    int32_t openStore(const std::string& path, bool migrate = false);
    bool isReady() const { return ready; }
    int32_t getSqlCode() const { return sqlCode; }
    const char* getLastError() const { return lastError; }
    void setTimeSource(TimeSource source);

    // 0 on success, else the failing code.
    int32_t beginTransaction();
    int32_t commitTransaction();
    int32_t rollbackTransaction();

    // ---- conversations ----
    // A new row starts its event numbers at 1; an existing one gets the new
    // data only.
    int32_t storeConversation(const std::string& name, const std::string& conversation);
    int32_t loadConversation(const std::string& name, std::string& conversation) const;
    bool existConversation(const std::string& name, int32_t* sqlCode = nullptr);
    // 19 while the conversation has events.
    int32_t deleteConversation(const std::string& name);
    // Never null on success (empty list for an empty repository).
    std::unique_ptr<std::list<std::string>> listConversations(int32_t* sqlCode = nullptr) const;
    // The last event number given (0 without events), -1 when unknown.
    int32_t getHighestEventNum(const std::string& name) const;
    // Takes the next event number (-1 when the conversation is unknown or the
    // counter cannot advance).
    int32_t getNextSequenceNum(const std::string& name);

    // ---- events ----
    // A new id gets the next number of its conversation (19 when the
    // conversation does not exist); an existing id gets the new data and
    // state 0 and keeps its number. The insertion time is that of a
    // time-based UUID id, else now.
    int32_t insertEvent(const std::string& name, const std::string& eventId, const std::string& event, int32_t state);
    bool existEvent(const std::string& name, const std::string& eventId, int32_t* sqlCode = nullptr);
    int32_t updateEvent(const std::string& name, const std::string& eventId, const std::string& event, int32_t state);
    int32_t loadEvent(const std::string& name, const std::string& eventId, std::string& event,
                      int32_t& msgNumber) const;
    int32_t loadEventWithId(const std::string& eventId, std::string& event);
    // Paging by number. offset -1 and number -1: all, newest first.
    // direction -1: at most number events at or below offset (offset -1: the
    // newest), newest first. direction 1: at most number events at or above
    // offset, oldest first. Other: the events offset .. offset+number-1,
    // newest first. lastMsgNumber ends as the number of the last row given.
    int32_t loadEvents(const std::string& name, int32_t offset, int32_t number, int32_t direction,
                       std::unique_ptr<StringList>& events, int32_t& lastMsgNumber) const;
    int32_t loadEventsWithState(int32_t state, std::unique_ptr<StringList>& events) const;
    int32_t loadEventsUserWithState(const std::string& name, int32_t state, std::unique_ptr<StringList>& events) const;
    // Paging by insertion time (seconds): direction -1 at or after time,
    // newest first; 1 at or before time, oldest first; other: time ..
    // time+number seconds, newest first.
    int32_t loadEventsTimed(const std::string& name, int64_t time, int32_t number, int32_t direction,
                            std::unique_ptr<StringList>& events, int32_t& lastMsgNumber) const;
    // number < 0: no limit; 0: nothing.
    int32_t loadEventsNewer(const std::string& name, int64_t time, int32_t number,
                            std::unique_ptr<StringList>& events) const;
    int32_t loadEventsOlder(const std::string& name, int64_t time, int32_t number,
                            std::unique_ptr<StringList>& events) const;
    // 19 while objects of the event exist.
    int32_t deleteEvent(const std::string& name, const std::string& eventId);
    int32_t deleteEventName(const std::string& name);

    // ---- objects ----
    // 19 when the event does not exist in that conversation.
    int32_t insertObject(const std::string& name, const std::string& eventId, const std::string& objectId,
                         const std::string& object);
    int32_t loadObject(const std::string& name, const std::string& eventId, const std::string& objectId,
                       std::string& object) const;
    bool existObject(const std::string& name, const std::string& eventId, const std::string& objectId,
                     int32_t* sqlCode = nullptr) const;
    int32_t loadObjects(const std::string& name, const std::string& eventId,
                        std::unique_ptr<StringList>& objects) const;
    int32_t loadObjectUser(const std::string& name, const std::string& objectId, std::string& object) const;
    int32_t deleteObject(const std::string& name, const std::string& eventId, const std::string& objectId);
    int32_t deleteObjectMsg(const std::string& name, const std::string& eventId);
    int32_t deleteObjectName(const std::string& name);

    // ---- attachment status ----
    // An empty partner name is stored as NULL.
    int32_t storeAttachmentStatus(const std::string& msgId, const std::string& partnerName, int32_t status);
    int32_t deleteAttachmentStatus(const std::string& msgId, const std::string& partnerName);
    int32_t deleteWithAttachmentStatus(int32_t status);
    int32_t deleteAttachmentStatusWithName(const std::string& partnerName);
    // status is -1 unless a row is found (100).
    int32_t loadAttachmentStatus(const std::string& msgId, const std::string& partnerName, int32_t& status);
    // "msgId" or "msgId:partnerName" per row.
    int32_t loadMsgsIdsWithAttachmentStatus(int32_t status, std::unique_ptr<StringList>& ids);

private:
    // Opens the file through the steps below.
    friend struct StoreOpener;
    AppRepository();

    int32_t createTables();
    static int32_t updateDb(int32_t oldVersion, int32_t newVersion);
    int32_t runTransactionStatement(const char* sql);
    // Reads the counter and advances it: 101 with number set (-1 when the
    // conversation does not exist), else the failing code.
    int32_t takeNextNumber(const std::string& name, int32_t& number);
    int32_t readEvents(const char* sql, const std::string& name, const int64_t* second, const int64_t* third,
                       std::unique_ptr<StringList>& events, int32_t* lastMsgNumber) const;
    void closeStore();
    void wipeKey();
    int64_t nowSeconds() const;
    void recordError(const char* file, int line) const;

    sqlite3* db = nullptr;
    std::unique_ptr<std::string> keyData;
    bool ready = false;
    mutable int32_t sqlCode = 0;
    mutable char lastError[1000] = {};
    TimeSource timeSource;
    // Prepared record statements of the open connection, reused.
    std::unique_ptr<StatementCache> statements;

    static AppRepository* instance_;
};

} // namespace duzi
