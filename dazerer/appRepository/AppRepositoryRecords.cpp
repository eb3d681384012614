// Chat repository: conversations, events with their per-conversation
// numbers, objects and attachment status.

#include "dazerer/appRepository/AppRepository.h"

#include "AppRepositoryInternal.h"
#include "dazerer/Logger.h"
#include "dazerer/Utilities.h"
#include "dazerer/Uuid.h"
#include "dazerer/storage/DbFunctions.h"

#include <mutex>

namespace duzi {

namespace {

// Serialises the read-advance-insert of event numbers within the process;
// the immediate transaction does the same between processes.
std::mutex eventNumberLock;

// First half of storeConversation's upsert: it touches only data, so an existing conversation
// keeps its since, nextMsgNumber and state.
const char* const updateRepositoryConversation = "UPDATE conversations SET data=?1 WHERE name=?2;";
// Second half of the upsert: OR IGNORE leaves a row already stored under the name as it is, which
// relies on the name being unique in the table. strftime('%s', ?2, 'unixepoch') takes bound Unix
// seconds and yields the same count as text, so a bound 1000 comes out as '1000'; the event and
// object inserts use the same form.
const char* const insertRepositoryConversation =
    "INSERT OR IGNORE INTO conversations (name, since, nextMsgNumber, state, data)VALUES (?1, strftime('%s', ?2, "
    "'unixepoch'), ?3, ?4, ?5);";
// The reading statements with the columns of their row (RowQuery) or read
// from every row (ListQuery); the others run through traceOnce and runOnce.
constexpr RowQuery<std::string> selectRepositoryConversation{"SELECT data FROM conversations WHERE name=?1;"};
const char* const deleteConversationSql = "DELETE FROM conversations WHERE name=?1;";
const char* const selectConversationNames = "SELECT name FROM conversations;";
// nextMsgNumber holds the number the next event will get, not the last one handed out;
// getHighestEventNum and takeNextNumber both depend on that reading.
const char* const selectMsgNumber = "SELECT nextMsgNumber FROM conversations WHERE name =?1;";
const char* const updateMsgNumber = "UPDATE conversations SET nextMsgNumber=?1 WHERE name=?2;";

const char* const insertEventSql =
    "INSERT INTO events (eventid, inserted, msgNumber, state, data, convName)VALUES (?1, strftime('%s', ?2, "
    "'unixepoch'), ?3, ?4, ?5, ?6);";
// The parameter numbers do not follow their place in the text: ?4 stands second here but is the
// fourth argument in updateEvent. The event's msgNumber and inserted time are not in the SET list
// and so survive an update.
const char* const updateEventStateSql = "UPDATE events SET data=?1, state=?4 WHERE eventid=?2 AND convName=?3;";
constexpr RowQuery<std::string, int32_t> selectEvent{
    "SELECT data, msgNumber FROM events WHERE eventid=?1 AND convName=?2;"};
constexpr RowQuery<std::string> selectEventWithId{"SELECT data FROM events WHERE eventid=?1;"};
const char* const selectEventAllDesc = "SELECT data, msgNumber FROM events WHERE convName=?1 ORDER by msgNumber DESC;";
// The bound is inclusive, so the event numbered ?2 comes first if it exists. SQLite takes a
// negative LIMIT as no limit at all.
const char* const selectEventLimitDesc =
    "SELECT data, msgNumber FROM events WHERE convName=?1 AND msgNumber<=?2 ORDER BY msgNumber DESC LIMIT ?3;";
const char* const selectEventLimitAsc =
    "SELECT data, msgNumber FROM events WHERE convName=?1 AND msgNumber>=?2 ORDER BY msgNumber ASC LIMIT ?3;";
const char* const selectEventBetweenDesc =
    "SELECT data, msgNumber FROM events WHERE convName=?1 AND msgNumber BETWEEN ?2 AND ?3 ORDER BY msgNumber DESC;";
constexpr ListQuery selectEventsWithState{"SELECT data FROM events WHERE state=?1;"};
// This statement yields one column only, so readEvents must be given a null lastMsgNumber with it.
const char* const selectEventsUserWithState = "SELECT data FROM events WHERE convName=?1 AND state=?2;";
const char* const selectEventLimitDescTime =
    "SELECT data, msgNumber FROM events WHERE convName=?1 AND inserted >= ?2 ORDER BY inserted DESC LIMIT ?3;";
const char* const selectEventLimitAscTime =
    "SELECT data, msgNumber FROM events WHERE convName=?1 AND inserted <= ?2 ORDER BY inserted ASC LIMIT ?3;";
const char* const selectEventBetweenDescTime =
    "SELECT data, msgNumber FROM events WHERE convName=?1 AND inserted BETWEEN ?2 AND ?3 ORDER BY inserted DESC;";
// The second column here and in the three statements below is the time, not msgNumber. Passing a
// lastMsgNumber to readEvents with them would put a timestamp into it.
const char* const selectEventNewer =
    "SELECT data, inserted FROM events WHERE convName=?1 AND inserted >= ?2 ORDER BY inserted DESC;";
const char* const selectEventNewerLimit =
    "SELECT data, inserted FROM events WHERE convName=?1 AND inserted >= ?2 ORDER BY inserted DESC LIMIT ?3;";
const char* const selectEventOlder =
    "SELECT data, inserted FROM events WHERE convName=?1 AND inserted <= ?2 ORDER BY inserted ASC;";
const char* const selectEventOlderLimit =
    "SELECT data, inserted FROM events WHERE convName=?1 AND inserted <= ?2 ORDER BY inserted ASC LIMIT ?3;";
const char* const deleteEventSql = "DELETE FROM events WHERE eventid=?1 AND convName=?2;";
const char* const deleteEventNameSql = "DELETE FROM events WHERE convName=?1;";

const char* const insertObjectSql =
    "INSERT OR REPLACE INTO objects (objectid, inserted,  state, data, event, conv)VALUES (?1, strftime('%s', ?2, "
    "'unixepoch'), ?3, ?4, ?5, ?6);";
constexpr RowQuery<std::string> selectObject{"SELECT data FROM objects WHERE objectid=?1 AND event=?2 AND conv=?3;"};
constexpr ListQuery selectObjectsMsg{"SELECT data FROM objects WHERE event=?1 AND conv=?2;"};
// The column is spelled objectId here and objectid elsewhere; SQLite compares column names without
// regard to case, so both mean the same column.
constexpr RowQuery<std::string> selectObjectUser{"SELECT data FROM objects WHERE objectId=?1 AND conv=?2;"};
const char* const deleteObjectSql = "DELETE FROM objects WHERE objectid=?1 AND event=?2 AND conv=?3;";
const char* const deleteObjectMsgSql = "DELETE FROM objects WHERE event=?1 AND conv=?2;";
const char* const deleteObjectsWithNameSql = "DELETE FROM objects WHERE conv=?1;";

const char* const insertAttachmentStatusSql =
    "INSERT OR REPLACE INTO attachmentStatus (msgId, status, partnerName) VALUES (?1, ?2, ?3);";
const char* const deleteAttachmentStatusMsgIdSql = "DELETE FROM attachmentStatus WHERE msgId=?1;";
// An equality test never matches NULL, so a row stored without a partner is not reached through
// this statement, whatever name is bound.
const char* const deleteAttachmentStatusMsgIdSql2 = "DELETE FROM attachmentStatus WHERE msgId=?1 AND partnerName=?2;";
const char* const deleteAttachmentStatusWithStatusSql = "DELETE FROM attachmentStatus WHERE status=?1;";
const char* const deleteAttachmentStatusWithNameSql = "DELETE FROM attachmentStatus WHERE partnerName=?1;";
constexpr RowQuery<int32_t> selectAttachmentStatus{"SELECT status FROM attachmentStatus WHERE msgId=?1;"};
constexpr RowQuery<int32_t> selectAttachmentStatus2{
    "SELECT status FROM attachmentStatus WHERE msgId=?1 AND partnerName=?2;"};
const char* const selectMsgIdsWithStatus = "SELECT msgId, partnerName FROM attachmentStatus WHERE status=?1;";

// Unix seconds of a time-based UUID id; -1 for anything else.
int64_t uuidTime(const std::string& eventId)
{
    if (!Utilities::isUuid(eventId)) {
        return -1;
    }
    uuid_t uu;
    uuid_clear(uu);
    // Only version 1 UUIDs carry a clock reading, so the type is checked before uuid_time is used.
    // The negative result tells insertEvent to fall back to the current time.
    if (uuid_parse(eventId.c_str(), uu) != 0 || uuid_type(uu) != 1) {
        return -1;
    }
    return static_cast<int64_t>(uuid_time(uu, nullptr));
}

// Runs a statement without parameters, used here for the transaction commands. Success is
// SQLITE_DONE from the step, not SQLITE_OK; a failed prepare returns its own code and nothing is
// run.
int32_t runSimple(StatementCache* cache, sqlite3* db, const char* sql)
{
    SqlStatement stmt(cache);
    const int32_t code = stmt.prepare(db, sql);
    return code == SQLITE_OK ? stmt.step() : code;
}

} // namespace

// ---- conversations ----

int32_t AppRepository::storeConversation(const std::string& name, const std::string& conversation)
{
    StoreTrace trace(__func__, " --> app repository", " <-- app repository ");
    // The update's failure is of no account: the insert that follows reports.
    runOnce(statements.get(), db, [] {}, updateRepositoryConversation, SqlBlob{conversation}, name);
    // A new conversation starts with nextMsgNumber 1 and state 0, so its first event gets number
    // 1.
    const int32_t result = sqlCode = runOnce(statements.get(), db, REPO_RECORD, insertRepositoryConversation, name,
                                             nowSeconds(), int32_t{1}, int32_t{0}, SqlBlob{conversation});
    return trace.leave(result);
}

int32_t AppRepository::loadConversation(const std::string& name, std::string& conversation) const
{
    StoreTrace trace(__func__, " --> app repository", " <-- app repository ");
    return trace.leave(sqlCode = readRow(statements.get(), db, REPO_RECORD, selectRepositoryConversation,
                                         std::tie(conversation), name));
}

// Tells whether the conversation is stored. False covers both a missing row and a database error;
// a caller that must tell them apart passes code and looks for something other than SQLITE_DONE.
bool AppRepository::existConversation(const std::string& name, int32_t* code)
{
    StoreTrace trace(__func__);
    const int32_t result = sqlCode = findRow(statements.get(), db, REPO_RECORD, selectRepositoryConversation, name);
    if (code != nullptr) {
        *code = result;
    }
    trace.leave(result);
    return result == SQLITE_ROW;
}

// SQLite counts a DELETE that matches no row as a success, so the result does not show whether the
// conversation was there. The statement names only the conversations table; events and objects
// have their own deletions by name, deleteEventName and deleteObjectName.
int32_t AppRepository::deleteConversation(const std::string& name)
{
    return traceOnce(__func__, sqlCode, statements.get(), db, REPO_RECORD, deleteConversationSql, name);
}

// Returns null when the statement cannot be prepared, and an empty list when there are no
// conversations, so callers must test the pointer before using the list.
std::unique_ptr<std::list<std::string>> AppRepository::listConversations(int32_t* code) const
{
    StoreTrace trace(__func__);
    SqlStatement stmt(statements.get());
    const int32_t result = stmt.prepare(db, selectConversationNames);
    if (result != SQLITE_OK) {
        REPO_ERROR();
        sqlCode = result;
        if (code != nullptr) {
            *code = result;
        }
        trace.leave(result);
        return nullptr;
    }
    auto names = std::make_unique<std::list<std::string>>();
    while (stmt.step() == SQLITE_ROW) {
        names->push_back(stmt.columnBytes(0));
    }
    trace.leave(SQLITE_DONE);
    return names;
}

// Derives the highest number handed out from the counter instead of searching the events: a
// counter of 8 gives 7, and a new conversation with counter 1 gives 0. Deleted events still count.
// An unknown conversation or a failure gives -1, and sqlCode is left as it was.
int32_t AppRepository::getHighestEventNum(const std::string& name) const
{
    SqlStatement stmt(statements.get());
    if (stmt.prepareBind(db, selectMsgNumber, name) != SQLITE_OK) {
        REPO_ERROR();
        return -1;
    }
    if (stmt.step() != SQLITE_ROW) {
        return -1;
    }
    return stmt.columnInt(0) - 1;
}

// Reads the counter, stores it advanced by one and hands out the value read: a counter of 7
// becomes 8 and number is 7. Three outcomes matter to callers: SQLITE_DONE with a number,
// SQLITE_DONE with -1 for an unknown conversation, and an error code with -1. The read and the
// write are separate statements, so keeping others out in between is up to the caller, as
// insertEvent does with its lock and transaction.
int32_t AppRepository::takeNextNumber(const std::string& name, int32_t& number)
{
    number = -1;
    SqlStatement select(statements.get());
    int32_t code = select.prepareBind(db, selectMsgNumber, name);
    if (code != SQLITE_OK) {
        REPO_ERROR();
        return code;
    }
    code = select.step();
    if (code == SQLITE_DONE) {
        return SQLITE_DONE;  // no such conversation
    }
    if (code != SQLITE_ROW) {
        REPO_ERROR();
        return code;
    }
    const int32_t value = select.columnInt(0);
    // The value has been copied out, so the read is ended before the same row is updated;
    // otherwise the select would still be open on its row while the update runs.
    select.finalize();
    SqlStatement update(statements.get());
    code = update.prepareBind(db, updateMsgNumber, value + 1, name);
    if (code == SQLITE_OK) {
        code = update.step();
    }
    if (code != SQLITE_DONE) {
        // Handing out a number without advancing the counter would give it
        // twice.
        REPO_ERROR();
        return code;
    }
    // Set only after the update has succeeded, so a non-negative number also means that the
    // counter was advanced. The undo step in insertEvent relies on this.
    number = value;
    return SQLITE_DONE;
}

// Takes a number without storing an event, which leaves a gap in the conversation's numbering. The
// code of takeNextNumber is dropped, so -1 stands both for an unknown conversation and for a
// database error.
int32_t AppRepository::getNextSequenceNum(const std::string& name)
{
    int32_t number = -1;
    takeNextNumber(name, number);
    return number;
}

// ---- events ----

int32_t AppRepository::insertEvent(const std::string& name, const std::string& eventId, const std::string& event,
                                   int32_t state)
{
    StoreTrace trace(__func__);
    // The time inside a time-based id is preferred to the local clock, so an event that is stored
    // late still sorts by when its id was made.
    int64_t inserted = uuidTime(eventId);
    if (inserted < 0) {
        inserted = nowSeconds();
    }
    // Taken before the existence check, so that two threads storing the same id cannot both find
    // it missing and go on to insert it. The mutex is not recursive: nothing called from here may
    // take it again.
    std::lock_guard<std::mutex> guard(eventNumberLock);
    if (existEvent(name, eventId)) {
        return updateEvent(name, eventId, event, 0);
    }
    // Inside a caller's transaction the caller commits or rolls back (a
    // failed insert undoes its counter step itself); otherwise an immediate
    // transaction of our own.
    const bool nested = db != nullptr && sqlite3_get_autocommit(db) == 0;
    // A nested call starts out with SQLITE_DONE, the code a successful BEGIN gives, so that both
    // ways pass the same check below.
    int32_t result = nested ? SQLITE_DONE : runSimple(statements.get(), db, beginTransactionSql);
    if (result != SQLITE_DONE) {
        REPO_ERROR();
        sqlCode = result;
        LOGGER(ERROR, __func__, " cannot start transaction, code: ", result);
        return result;
    }
    int32_t number = -1;
    result = takeNextNumber(name, number);
    LOGGER(DEBUGGING, __func__, " data: ", eventId, ", state: ", state);
    if (result == SQLITE_DONE) {
        // An unknown conversation (number -1) fails here on the foreign key.
        SqlStatement stmt(statements.get());
        // The argument order must match ?1 to ?6 of the statement: id, time, number, state, data,
        // conversation.
        result = stmt.prepareBind(db, insertEventSql, eventId, inserted, number, state, SqlBlob{event}, name);
        if (result == SQLITE_OK) {
            result = stmt.step();
        }
        if (result != SQLITE_DONE) {
            REPO_ERROR();
        }
    }
    if (result == SQLITE_DONE) {
        if (!nested) {
            runSimple(statements.get(), db, commitTransactionSql);
        }
    } else {
        LOGGER(ERROR, __func__, "INSERT failed, rollback, code: ", result);
        if (!nested) {
            // Undoes the counter step along with the failed insert, so no number is lost.
            runSimple(statements.get(), db, rollbackTransactionSql);
        } else if (number >= 0) {
            // Hands the number back: the caller's transaction stays as it was.
            SqlStatement restore(statements.get());
            // Reached with a number only if the counter was advanced: with number 7 the counter
            // stands at 8 and goes back to 7. Rolling back here instead would discard the caller's
            // own earlier work. If takeNextNumber itself failed, number is -1 and there is nothing
            // to undo.
            if (restore.prepareBind(db, updateMsgNumber, number, name) == SQLITE_OK) {
                restore.step();
            }
        }
    }
    sqlCode = result;
    return trace.leave(result);
}

// Needs both the id and the conversation to match. As in existConversation, false also covers a
// database error, which code reveals.
bool AppRepository::existEvent(const std::string& name, const std::string& eventId, int32_t* code)
{
    StoreTrace trace(__func__);
    const int32_t result = sqlCode = findRow(statements.get(), db, REPO_RECORD, selectEvent, eventId, name);
    if (code != nullptr) {
        *code = result;
    }
    trace.leave(result);
    return result == SQLITE_ROW;
}

// Replaces data and state of a stored event while its number and time stay. An unknown id is no
// error to SQLite: the UPDATE then simply changes no row.
int32_t AppRepository::updateEvent(const std::string& name, const std::string& eventId, const std::string& event,
                                   int32_t state)
{
    return traceOnce(__func__, sqlCode, statements.get(), db, REPO_RECORD, updateEventStateSql,
                     SqlBlob{event}, eventId, name, state);
}

int32_t AppRepository::loadEvent(const std::string& name, const std::string& eventId, std::string& event,
                                 int32_t& msgNumber) const
{
    StoreTrace trace(__func__);
    // The tie takes the columns in the order of the SELECT, data and then msgNumber, while the
    // bound values follow the parameters, id before conversation. The method's own parameters run
    // the other way round.
    return trace.leave(
        sqlCode = readRow(statements.get(), db, REPO_RECORD, selectEvent, std::tie(event, msgNumber), eventId, name));
}

// Looks the event up by id in all conversations. The statement has no ORDER BY, so if several
// conversations held the same id, it would not be determined which row comes back.
int32_t AppRepository::loadEventWithId(const std::string& eventId, std::string& event)
{
    StoreTrace trace(__func__);
    return trace.leave(
        sqlCode = readRow(statements.get(), db, REPO_RECORD, selectEventWithId, std::tie(event), eventId));
}

// Common reader behind the event lists. The name is always ?1; second and third are bound to ?2
// and ?3 only when not null, and must match the parameters the statement has, because SQLite
// treats an unbound one as NULL and a comparison with NULL selects nothing. Rows are appended to
// events, which the caller must have created. A full read ends with SQLITE_DONE, also when no row
// matched.
int32_t AppRepository::readEvents(const char* sql, const std::string& name, const int64_t* second,
                                  const int64_t* third, std::unique_ptr<StringList>& events,
                                  int32_t* lastMsgNumber) const
{
    if (!events) {
        sqlCode = SQLITE_MISUSE;
        return SQLITE_MISUSE;
    }
    SqlStatement stmt(statements.get());
    int32_t result = stmt.prepareBind(db, sql, name);
    if (result == SQLITE_OK && second != nullptr) {
        result = stmt.bindInt64(2, *second);
    }
    if (result == SQLITE_OK && third != nullptr) {
        result = stmt.bindInt64(3, *third);
    }
    if (result != SQLITE_OK) {
        REPO_ERROR();
    } else {
        while ((result = stmt.step()) == SQLITE_ROW) {
            events->push_back(std::make_unique<std::string>(stmt.columnBytes(0)));
            // Overwritten with each row, so the value of the last row remains: the lowest number
            // for a list in descending msgNumber order, the highest for an ascending one. Without
            // rows the caller's value stays.
            if (lastMsgNumber != nullptr) {
                *lastMsgNumber = stmt.columnInt(1);
            }
        }
    }
    sqlCode = result;
    return result;
}

// Chooses the statement from offset, number and direction. Both -1 load everything, newest first.
// Direction -1 goes down from offset, 1 goes up from it, and any other value takes a fixed range
// of numbers. The first two count rows and so step over deleted events, while the range returns
// fewer rows when numbers in it are missing.
int32_t AppRepository::loadEvents(const std::string& name, int32_t offset, int32_t number, int32_t direction,
                                  std::unique_ptr<StringList>& events, int32_t& lastMsgNumber) const
{
    StoreTrace trace(__func__);
    int32_t result;
    if (offset == -1 && number == -1) {
        result = readEvents(selectEventAllDesc, name, nullptr, nullptr, events, &lastMsgNumber);
    } else if (direction == -1) {
        // An offset of -1 means from the newest event: with highest number 42 and number 10, this
        // loads 42 down to 33 if none is missing.
        int64_t start = offset == -1 ? getHighestEventNum(name) : offset;
        // The highest number is 0 for a conversation without events and -1 for an unknown one;
        // both are raised to 1, the lowest number given out.
        if (start <= 0) {
            start = 1;
        }
        const int64_t limit = number;
        result = readEvents(selectEventLimitDesc, name, &start, &limit, events, &lastMsgNumber);
    } else if (direction == 1) {
        const int64_t start = offset;
        const int64_t limit = number;
        result = readEvents(selectEventLimitAsc, name, &start, &limit, events, &lastMsgNumber);
    } else {
        const int64_t low = offset;
        // Both ends of BETWEEN are included, hence the minus one: offset 5 and number 3 give 5 to
        // 7, listed as 7, 6, 5. The sum is formed in 64 bits because two large 32-bit values could
        // overflow.
        const int64_t high = static_cast<int64_t>(offset) + number - 1;
        result = readEvents(selectEventBetweenDesc, name, &low, &high, events, &lastMsgNumber);
    }
    return trace.leave(result);
}

// Collects matching events from all conversations, in no defined order, since the statement has no
// ORDER BY. loadEventsUserWithState is the variant for one conversation.
int32_t AppRepository::loadEventsWithState(int32_t state, std::unique_ptr<StringList>& events) const
{
    StoreTrace trace(__func__);
    if (!events) {
        return sqlCode = SQLITE_MISUSE;
    }
    return trace.leave(sqlCode = readList(statements.get(), db, REPO_RECORD, selectEventsWithState, *events, state));
}

int32_t AppRepository::loadEventsUserWithState(const std::string& name, int32_t state,
                                               std::unique_ptr<StringList>& events) const
{
    StoreTrace trace(__func__);
    // Widened because readEvents takes its optional values as pointers to 64-bit integers.
    const int64_t value = state;
    const int32_t result = readEvents(selectEventsUserWithState, name, &value, nullptr, events, nullptr);
    return trace.leave(result);
}

// Like loadEvents but selecting by stored time. For directions -1 and 1, number is a count of
// rows; for any other direction it is a span in seconds.
int32_t AppRepository::loadEventsTimed(const std::string& name, int64_t time, int32_t number, int32_t direction,
                                       std::unique_ptr<StringList>& events, int32_t& lastMsgNumber) const
{
    StoreTrace trace(__func__);
    int32_t result;
    if (direction == -1) {
        const int64_t limit = number;
        result = readEvents(selectEventLimitDescTime, name, &time, &limit, events, &lastMsgNumber);
    } else if (direction == 1) {
        const int64_t limit = number;
        result = readEvents(selectEventLimitAscTime, name, &time, &limit, events, &lastMsgNumber);
    } else {
        // The window includes both ends: time 1000 and number 60 cover 1000 to 1060.
        const int64_t end = time + number;
        result = readEvents(selectEventBetweenDescTime, name, &time, &end, events, &lastMsgNumber);
    }
    return trace.leave(result);
}

// Loads events stored at or after time, newest first; a negative number means no limit. With a
// limit the newest ones win: for times 10, 20 and 30, time 10 and number 2 give 30 and 20.
int32_t AppRepository::loadEventsNewer(const std::string& name, int64_t time, int32_t number,
                                       std::unique_ptr<StringList>& events) const
{
    StoreTrace trace(__func__);
    const int64_t limit = number;
    const int32_t result = number < 0 ? readEvents(selectEventNewer, name, &time, nullptr, events, nullptr)
                                      : readEvents(selectEventNewerLimit, name, &time, &limit, events, nullptr);
    return trace.leave(result);
}

// Mirror of loadEventsNewer: events at or before time, oldest first. A limit therefore keeps the
// oldest: for times 10, 20 and 30, time 30 and number 2 give 10 and 20.
int32_t AppRepository::loadEventsOlder(const std::string& name, int64_t time, int32_t number,
                                       std::unique_ptr<StringList>& events) const
{
    StoreTrace trace(__func__);
    const int64_t limit = number;
    const int32_t result = number < 0 ? readEvents(selectEventOlder, name, &time, nullptr, events, nullptr)
                                      : readEvents(selectEventOlderLimit, name, &time, &limit, events, nullptr);
    return trace.leave(result);
}

// The conversation's counter is not lowered, so the number of a deleted event is not given out
// again.
int32_t AppRepository::deleteEvent(const std::string& name, const std::string& eventId)
{
    return traceOnce(__func__, sqlCode, statements.get(), db, REPO_RECORD, deleteEventSql, eventId, name);
}

// Removes the conversation's events but not its row, so the next event continues the old numbering
// instead of starting at 1.
int32_t AppRepository::deleteEventName(const std::string& name)
{
    return traceOnce(__func__, sqlCode, statements.get(), db, REPO_RECORD, deleteEventNameSql, name);
}

// ---- objects ----

int32_t AppRepository::insertObject(const std::string& name, const std::string& eventId, const std::string& objectId,
                                    const std::string& object)
{
    return traceOnce(__func__, sqlCode, statements.get(), db, REPO_RECORD, insertObjectSql,
                     objectId, nowSeconds(), int32_t{0}, SqlBlob{object}, eventId, name);
}

int32_t AppRepository::loadObject(const std::string& name, const std::string& eventId, const std::string& objectId,
                                  std::string& object) const
{
    StoreTrace trace(__func__);
    return trace.leave(sqlCode = readRow(statements.get(), db, REPO_RECORD, selectObject, std::tie(object), objectId,
                                         eventId, name));
}

bool AppRepository::existObject(const std::string& name, const std::string& eventId, const std::string& objectId,
                                int32_t* code) const
{
    StoreTrace trace(__func__);
    const int32_t result = sqlCode = findRow(statements.get(), db, REPO_RECORD, selectObject, objectId, eventId, name);
    if (code != nullptr) {
        *code = result;
    }
    trace.leave(result);
    return result == SQLITE_ROW;
}

int32_t AppRepository::loadObjects(const std::string& name, const std::string& eventId,
                                   std::unique_ptr<StringList>& objects) const
{
    StoreTrace trace(__func__);
    if (!objects) {
        return sqlCode = SQLITE_MISUSE;
    }
    return trace.leave(sqlCode =
                           readList(statements.get(), db, REPO_RECORD, selectObjectsMsg, *objects, eventId, name));
}

// Finds an object without knowing its event. loadObject needs all three names.
int32_t AppRepository::loadObjectUser(const std::string& name, const std::string& objectId,
                                      std::string& object) const
{
    StoreTrace trace(__func__);
    return trace.leave(
        sqlCode = readRow(statements.get(), db, REPO_RECORD, selectObjectUser, std::tie(object), objectId, name));
}

int32_t AppRepository::deleteObject(const std::string& name, const std::string& eventId, const std::string& objectId)
{
    return traceOnce(__func__, sqlCode, statements.get(), db, REPO_RECORD, deleteObjectSql, objectId, eventId, name);
}

int32_t AppRepository::deleteObjectMsg(const std::string& name, const std::string& eventId)
{
    return traceOnce(__func__, sqlCode, statements.get(), db, REPO_RECORD, deleteObjectMsgSql, eventId, name);
}

int32_t AppRepository::deleteObjectName(const std::string& name)
{
    return traceOnce(__func__, sqlCode, statements.get(), db, REPO_RECORD, deleteObjectsWithNameSql, name);
}

// ---- attachment status ----

int32_t AppRepository::storeAttachmentStatus(const std::string& msgId, const std::string& partnerName,
                                             int32_t status)
{
    StoreTrace trace(__func__);
    const int32_t result = sqlCode =
        partnerName.empty()
            ? runOnce(statements.get(), db, REPO_RECORD, insertAttachmentStatusSql, msgId, status, SqlNull{})
            : runOnce(statements.get(), db, REPO_RECORD, insertAttachmentStatusSql, msgId, status, partnerName);
    return trace.leave(result);
}

// An empty partner name removes all rows of the message, those with a partner included; a given
// name removes only that partner's row.
int32_t AppRepository::deleteAttachmentStatus(const std::string& msgId, const std::string& partnerName)
{
    StoreTrace trace(__func__);
    const int32_t result = sqlCode =
        partnerName.empty()
            ? runOnce(statements.get(), db, REPO_RECORD, deleteAttachmentStatusMsgIdSql, msgId)
            : runOnce(statements.get(), db, REPO_RECORD, deleteAttachmentStatusMsgIdSql2, msgId, partnerName);
    return trace.leave(result);
}

int32_t AppRepository::deleteWithAttachmentStatus(int32_t status)
{
    return traceOnce(__func__, sqlCode, statements.get(), db, REPO_RECORD, deleteAttachmentStatusWithStatusSql, status);
}

// Rows stored without a partner hold NULL and are not matched, so they stay.
int32_t AppRepository::deleteAttachmentStatusWithName(const std::string& partnerName)
{
    return traceOnce(__func__, sqlCode, statements.get(), db, REPO_RECORD, deleteAttachmentStatusWithNameSql,
                     partnerName);
}

int32_t AppRepository::loadAttachmentStatus(const std::string& msgId, const std::string& partnerName,
                                            int32_t& status)
{
    StoreTrace trace(__func__);
    // Preset so that a caller sees -1 when no row supplies a status. With an empty partner name
    // the lookup goes by message id alone and may find the row of any partner.
    status = -1;
    return trace.leave(
        sqlCode = partnerName.empty()
                      ? readRow(statements.get(), db, REPO_RECORD, selectAttachmentStatus, std::tie(status), msgId)
                      : readRow(statements.get(), db, REPO_RECORD, selectAttachmentStatus2, std::tie(status), msgId,
                                partnerName));
}

// Appends one text for each row with the status: the bare id for a row without a partner,
// otherwise id and partner joined by a colon, so id m1 with partner bob becomes m1:bob. An empty
// result is not an error and ends with SQLITE_DONE.
int32_t AppRepository::loadMsgsIdsWithAttachmentStatus(int32_t status, std::unique_ptr<StringList>& ids)
{
    StoreTrace trace(__func__);
    if (!ids) {
        sqlCode = SQLITE_MISUSE;
        return SQLITE_MISUSE;
    }
    SqlStatement stmt(statements.get());
    int32_t result = stmt.prepareBind(db, selectMsgIdsWithStatus, status);
    if (result != SQLITE_OK) {
        REPO_ERROR();
    } else {
        while ((result = stmt.step()) == SQLITE_ROW) {
            auto id = std::make_unique<std::string>(stmt.columnBytes(0));
            if (!stmt.columnIsNull(1)) {
                id->append(":").append(stmt.columnBytes(1));
            }
            ids->push_back(std::move(id));
        }
    }
    sqlCode = result;
    return trace.leave(result);
}

} // namespace duzi
