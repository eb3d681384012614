// Chat repository: opening, foreign keys, event numbering and paging,
// objects and attachment status.

#include "StorageTestSupport.h"
#include "dazerer/Uuid.h"
#include "dazerer/appRepository/AppRepository.h"

#include <algorithm>

using duzi::AppRepository;
using namespace storagetest;

namespace {

using StringList = AppRepository::StringList;

// Copies the strings out of their unique_ptrs, in list order, so that EXPECT_EQ compares contents
// and not pointer addresses. Neither the list nor an element may be null, since both are
// dereferenced unchecked.
std::vector<std::string> texts(const std::unique_ptr<StringList>& list)
{
    std::vector<std::string> out;
    for (const auto& s : *list) {
        out.push_back(*s);
    }
    return out;
}

// Deletes the single instance at the end of each test.
class Repository : public ::testing::Test {
protected:
    // The instance is fetched again instead of being remembered, so this also works after a test
    // has called reset(): getStore() then makes a new instance, which is deleted at once.
    void TearDown() override { delete AppRepository::getStore(); }

    // Keys and opens the single instance. The checks are EXPECTs, so after a failed open the test
    // goes on with the pointer that comes back.
    AppRepository* open(const std::string& path, const std::string& key = kKey)
    {
        AppRepository* repo = AppRepository::getStore();
        EXPECT_TRUE(repo->setKey(key));
        EXPECT_EQ(0, repo->openStore(path)) << repo->getLastError();
        return repo;
    }
    // Closes the store in mid-test, so that the file can be looked at through RawDb or opened
    // again. Pointers taken earlier dangle afterwards; fetch the instance again with open() or
    // getStore().
    void reset() { delete AppRepository::getStore(); }
};

// An open in-memory repository with conversation "bob" and events "e1".."eN".
class RepositoryEvents : public Repository {
protected:
    void SetUp() override
    {
        // The empty path gives the in-memory database, so these tests share no file and leave none
        // behind.
        repo = open("");
        // The lambda holds the address of clock. The fixture's members outlive TearDown(), which
        // deletes the repository, so the time source stays valid as long as it can be called.
        repo->setTimeSource(clock.source());
        // The calls return SQLite result codes: 101 is SQLITE_DONE, 100 is SQLITE_ROW (a record
        // was found) and 19 is SQLITE_CONSTRAINT.
        ASSERT_EQ(101, repo->storeConversation("bob", "conv"));
    }
    // In a conversation that has had no events, event i gets message number i, which the paging
    // tests rely on. A failed ASSERT leaves only this helper, not the calling test.
    void addEvents(int count)
    {
        for (int i = 1; i <= count; ++i) {
            const std::string number = std::to_string(i);
            ASSERT_EQ(101,
                      repo->insertEvent("bob", std::string("e").append(number), std::string("event ").append(number), 5));
        }
    }
    // Passes last straight through, so a caller can preset it and see whether loadEvents wrote to
    // it.
    std::vector<std::string> page(int32_t offset, int32_t number, int32_t direction, int32_t& last)
    {
        auto events = std::make_unique<StringList>();
        EXPECT_EQ(101, repo->loadEvents("bob", offset, number, direction, events, last));
        return texts(events);
    }
    // Not owned here: TearDown() deletes the same object through getStore().
    AppRepository* repo = nullptr;
    ManualClock clock;
};

// Expected texts with both ends included, counting down when from is the larger: (14, 10) gives
// event 14, 13, 12, 11, 10, and (1, 1) gives one entry.
std::vector<std::string> eventRange(int from, int to)
{
    std::vector<std::string> out;
    for (int i = from; from <= to ? i <= to : i >= to; from <= to ? ++i : --i) {
        out.push_back("event " + std::to_string(i));
    }
    return out;
}

} // namespace

TEST_F(Repository, RefusesToOpenWithoutAKey)
{
    TestFolder folder;
    AppRepository* repo = AppRepository::getStore();
    EXPECT_EQ(repo, AppRepository::getStore());
    // One byte below and one above the accepted 32. A refused key leaves the instance without one,
    // which is why the open below gives -1.
    EXPECT_FALSE(repo->setKey(std::string(31, 'k')));
    EXPECT_FALSE(repo->setKey(std::string(33, 'k')));
    EXPECT_EQ(-1, repo->openStore(folder.file("chat.db"), true));
    EXPECT_FALSE(repo->isReady());
    // The refusal has to come before SQLite touches the path, as opening would otherwise leave a
    // file behind.
    EXPECT_FALSE(std::filesystem::exists(folder.file("chat.db")));
}

TEST_F(Repository, KeyedOpenCreatesVersionOneAndReopens)
{
    TestFolder folder;
    const std::string path = folder.file("chat.db");
    AppRepository* repo = open(path);
    // Opening a repository that is already open reports success. RawDataStore answers 14 in the
    // same situation.
    EXPECT_EQ(0, repo->openStore(path));
    repo->storeConversation("bob", "record");
    reset();
    {
        RawDb raw(path, kKey);
        EXPECT_EQ(1, raw.queryInt("PRAGMA user_version;"));
        // Indexes are listed in sqlite_master too, so the type filter is needed to count tables
        // alone.
        EXPECT_EQ(4, raw.queryInt("SELECT COUNT(*) FROM sqlite_master WHERE type='table';"));
    }
    repo = open(path);
    std::string data;
    EXPECT_EQ(100, repo->loadConversation("bob", data));
    EXPECT_EQ("record", data);
}

TEST_F(Repository, WrongKeyGivesOneAndKeepsTheInstanceKeyed)
{
    TestFolder folder;
    const std::string path = folder.file("chat.db");
    open(path);
    reset();
    AppRepository* repo = AppRepository::getStore();
    ASSERT_TRUE(repo->setKey(kOtherKey));
    // A key that does not fit gives 1, while a missing key gives -1.
    EXPECT_EQ(1, repo->openStore(path));
    EXPECT_FALSE(repo->isReady());
    EXPECT_EQ(1, repo->openStore(path, true));
    // The right key on the same instance still opens it.
    ASSERT_TRUE(repo->setKey(kKey));
    EXPECT_EQ(0, repo->openStore(path));
}

TEST_F(Repository, NewerVersionIsRefusedAndClosed)
{
    TestFolder folder;
    const std::string path = folder.file("chat.db");
    open(path);
    reset();
    {
        RawDb raw(path, kKey);
        // The raw connection needs the right key to change the version; the store was closed
        // first, so nothing else has the file open.
        raw.exec("PRAGMA user_version = 2;");
    }
    AppRepository* repo = AppRepository::getStore();
    ASSERT_TRUE(repo->setKey(kKey));
    EXPECT_EQ(1, repo->openStore(path));
    EXPECT_FALSE(repo->isReady());
    std::string data;
    // After the refusal the instance has no open database, and calls on it must report
    // SQLITE_MISUSE.
    EXPECT_EQ(SQLITE_MISUSE, repo->loadConversation("bob", data));
}

TEST_F(RepositoryEvents, ForeignKeysGuardParentsAndChildren)
{
    // No conversation "nobody" exists, so the foreign key of the events table rejects the row.
    EXPECT_EQ(19, repo->insertEvent("nobody", "e1", "x", 0));
    EXPECT_FALSE(repo->existEvent("nobody", "e1"));
    addEvents(1);
    EXPECT_EQ(19, repo->insertObject("bob", "missing-event", "o1", "obj"));
    EXPECT_EQ(101, repo->insertObject("bob", "e1", "o1", "obj"));
    EXPECT_EQ(101, repo->storeAttachmentStatus("e1", "bob", 3));
    // Event e1 still refers to the conversation, and object o1 to the event, so both deletes are
    // refused until the children are gone.
    EXPECT_EQ(19, repo->deleteConversation("bob"));
    EXPECT_EQ(19, repo->deleteEvent("bob", "e1"));

    // The chat layer's order: status, objects, events, then the conversation.
    EXPECT_EQ(101, repo->deleteAttachmentStatusWithName("bob"));
    // Objects refer to events and events to the conversation; taking a parent first would give 19,
    // as above.
    EXPECT_EQ(101, repo->deleteObjectName("bob"));
    EXPECT_EQ(101, repo->deleteEventName("bob"));
    EXPECT_EQ(101, repo->deleteConversation("bob"));
    EXPECT_FALSE(repo->existConversation("bob"));
}

TEST_F(RepositoryEvents, EventsAreNumberedInOrderAndNumbersAreNeverReused)
{
    // A known conversation without events gives 0, an unknown one -1.
    EXPECT_EQ(0, repo->getHighestEventNum("bob"));
    EXPECT_EQ(-1, repo->getHighestEventNum("nobody"));
    addEvents(3);
    EXPECT_EQ(3, repo->getHighestEventNum("bob"));
    EXPECT_EQ(101, repo->deleteEvent("bob", "e3"));
    // The number comes from the conversation's counter, not from the rows: it stays 3 although e2
    // is now the newest event, so e4 becomes number 4.
    EXPECT_EQ(3, repo->getHighestEventNum("bob"));
    EXPECT_EQ(101, repo->insertEvent("bob", "e4", "event 4", 0));
    std::string event;
    int32_t number = 0;
    EXPECT_EQ(100, repo->loadEvent("bob", "e4", event, number));
    EXPECT_EQ(4, number);
    // Storing the conversation again keeps its counter.
    EXPECT_EQ(101, repo->storeConversation("bob", "conv v2"));
    EXPECT_EQ(4, repo->getHighestEventNum("bob"));
    std::string conv;
    repo->loadConversation("bob", conv);
    EXPECT_EQ("conv v2", conv);
}

TEST_F(RepositoryEvents, ExistingEventIdReplacesPayloadAndResetsState)
{
    addEvents(2);
    // Storing a known id returns 101 just as a new one does, but keeps message number 1 and does
    // not advance the counter, which stays at 2.
    EXPECT_EQ(101, repo->insertEvent("bob", "e1", "replaced", 9));
    std::string event;
    int32_t number = 0;
    EXPECT_EQ(100, repo->loadEvent("bob", "e1", event, number));
    EXPECT_EQ("replaced", event);
    EXPECT_EQ(1, number);
    auto withState = std::make_unique<StringList>();
    // The state 9 passed with the replacement is not kept: the event is found under state 0. Event
    // e2 still has state 5 and so is not listed.
    repo->loadEventsUserWithState("bob", 0, withState);
    EXPECT_EQ(std::vector<std::string>{"replaced"}, texts(withState));
    EXPECT_EQ(2, repo->getHighestEventNum("bob"));
    // This lookup takes the event id alone, without a conversation name.
    EXPECT_EQ(100, repo->loadEventWithId("e2", event));
    EXPECT_EQ("event 2", event);
}

TEST_F(RepositoryEvents, PagingByNumber)
{
    addEvents(50);
    struct Case {
        // offset is the message number to start from, -1 meaning the newest; number is how many
        // events to read; direction is -1 for older, 1 for newer and 0 for a closed range.
        int32_t offset, number, direction;
        std::vector<std::string> expected;
        // Number of the last event delivered, from which a caller pages on: the newest 20 of 50
        // end at 31, so the next older page starts at 30.
        int32_t last;
    };
    // The closed range {10, 5, 0} covers 10 to 10 + 5 - 1 = 14 but is delivered from 14 down, so
    // its last is 10, where the forward read of the same events ends at 14.
    const Case cases[] = {
        {-1, -1, -1, eventRange(50, 1), 1},   // everything, newest first
        {-1, 20, -1, eventRange(50, 31), 31}, // newest page
        {30, 20, -1, eventRange(30, 11), 11}, // next older page
        {10, 5, 1, eventRange(10, 14), 14},   // forwards
        {10, 5, 0, eventRange(14, 10), 10},   // closed range, newest first
        {0, 3, -1, eventRange(1, 1), 1},      // a start below 1 becomes 1
        {48, -1, 1, eventRange(48, 50), 50},  // negative count: no limit
    };
    for (const auto& c : cases) {
        // A value no read here delivers, so a call that fails to set last shows up.
        int32_t last = -7;
        EXPECT_EQ(c.expected, page(c.offset, c.number, c.direction, last))
            << c.offset << "/" << c.number << "/" << c.direction;
        EXPECT_EQ(c.last, last) << c.offset << "/" << c.number << "/" << c.direction;
    }
    int32_t last = -7;
    auto events = std::make_unique<StringList>();
    EXPECT_EQ(101, repo->loadEvents("nobody", -1, 20, -1, events, last));
    EXPECT_TRUE(events->empty());
    // With no rows the call still returns 101 but leaves last untouched; callers must look at the
    // list before they use last.
    EXPECT_EQ(-7, last);
}

TEST_F(RepositoryEvents, InsertionTimeComesFromTimeBasedIdsAndPagesByTime)
{
    // The clock is set to real time because the time-based id carries a real timestamp; the
    // clock's fixed start value would not be one day after it.
    clock.millis = static_cast<int64_t>(time(nullptr)) * 1000;
    duzi::uuid_t uu;
    // The offset is in microseconds: 86400 seconds times 1000000 is one day back.
    duzi::uuid_generate_time_with_offset(-86400LL * 1000000, uu);  // made yesterday
    // 36 characters of UUID text and the terminating null.
    char text[37];
    duzi::uuid_unparse(uu, text);
    const int64_t yesterday = static_cast<int64_t>(duzi::uuid_time(uu, nullptr));
    ASSERT_EQ(101, repo->insertEvent("bob", text, "old", 0));
    duzi::uuid_generate_random(uu);
    duzi::uuid_unparse(uu, text);
    ASSERT_EQ(101, repo->insertEvent("bob", text, "random id", 0));
    ASSERT_EQ(101, repo->insertEvent("bob", "plain-id", "plain", 0));
    // The random id and the plain one carry no time, so both events get the clock's time, here in
    // seconds.
    const int64_t now = clock.millis / 1000;

    auto newer = std::make_unique<StringList>();
    // The bound is inclusive: both events were inserted at exactly now and are found. The same
    // holds for the older read at yesterday.
    EXPECT_EQ(101, repo->loadEventsNewer("bob", now, -1, newer));
    EXPECT_EQ(2u, newer->size());
    auto older = std::make_unique<StringList>();
    EXPECT_EQ(101, repo->loadEventsOlder("bob", yesterday, -1, older));
    EXPECT_EQ(std::vector<std::string>{"old"}, texts(older));
    auto none = std::make_unique<StringList>();
    // A count of 0 returns nothing even though every event is newer than time 0; a negative count
    // means no limit.
    EXPECT_EQ(101, repo->loadEventsNewer("bob", 0, 0, none));
    EXPECT_TRUE(none->empty());

    auto timed = std::make_unique<StringList>();
    int32_t last = 0;
    EXPECT_EQ(101, repo->loadEventsTimed("bob", yesterday, 10, 1, timed, last));
    EXPECT_EQ(std::vector<std::string>{"old"}, texts(timed));
    EXPECT_EQ(1, last);
    // Emptied so that the size below counts the rows of the second read only.
    timed->clear();
    EXPECT_EQ(101, repo->loadEventsTimed("bob", yesterday, 1, -1, timed, last));
    EXPECT_EQ(1u, timed->size());
}

TEST_F(RepositoryEvents, InsertEventInsideACallersTransactionLeavesItToTheCaller)
{
    ASSERT_EQ(0, repo->beginTransaction());
    EXPECT_EQ(101, repo->insertEvent("bob", "e1", "inside", 0));
    // A failing insert must not end the caller's transaction either: SQLite refuses a rollback
    // when no transaction is active.
    EXPECT_EQ(19, repo->insertEvent("nobody", "e2", "fails", 0));
    EXPECT_EQ(0, repo->rollbackTransaction());
    EXPECT_FALSE(repo->existEvent("bob", "e1"));
    // The counter's advance is undone together with the row, so the number is free again.
    EXPECT_EQ(0, repo->getHighestEventNum("bob"));
}

TEST_F(RepositoryEvents, ObjectsBelongToTheirEvent)
{
    addEvents(2);
    // The length is given because the literal contains a null byte, at which the string would
    // otherwise end after "bin".
    EXPECT_EQ(101, repo->insertObject("bob", "e1", "o1", std::string("bin\0ary", 7)));
    EXPECT_EQ(101, repo->insertObject("bob", "e1", "o2", "second"));
    // An object id is unique only within its event, so this o1 stands beside that of e1, while the
    // next insert replaces the latter.
    EXPECT_EQ(101, repo->insertObject("bob", "e2", "o1", "other event"));
    EXPECT_EQ(101, repo->insertObject("bob", "e1", "o1", "replaced"));
    std::string object;
    EXPECT_EQ(100, repo->loadObject("bob", "e1", "o1", object));
    EXPECT_EQ("replaced", object);
    EXPECT_TRUE(repo->existObject("bob", "e2", "o1"));
    auto objects = std::make_unique<StringList>();
    EXPECT_EQ(101, repo->loadObjects("bob", "e1", objects));
    EXPECT_EQ(2u, objects->size());
    // Finds the object by conversation and object id, without naming the event.
    EXPECT_EQ(100, repo->loadObjectUser("bob", "o2", object));
    EXPECT_EQ(101, repo->deleteObject("bob", "e1", "o2"));
    EXPECT_FALSE(repo->existObject("bob", "e1", "o2"));
    // Removes the remaining objects of e1 in one call; o1 of e2 has to survive it.
    EXPECT_EQ(101, repo->deleteObjectMsg("bob", "e1"));
    EXPECT_FALSE(repo->existObject("bob", "e1", "o1"));
    EXPECT_TRUE(repo->existObject("bob", "e2", "o1"));
}

TEST_F(Repository, AttachmentStatusRows)
{
    AppRepository* repo = open("");
    EXPECT_EQ(101, repo->storeAttachmentStatus("m1", "", 1));
    EXPECT_EQ(101, repo->storeAttachmentStatus("m2", "bob", 1));
    EXPECT_EQ(101, repo->storeAttachmentStatus("m3", "amy", 2));
    auto ids = std::make_unique<StringList>();
    EXPECT_EQ(101, repo->loadMsgsIdsWithAttachmentStatus(1, ids));
    auto listed = texts(ids);
    // Sorted because the order of the rows is not part of what is tested. An entry with a partner
    // is listed as id:partner, one without as the bare id.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ((std::vector<std::string>{"m1", "m2:bob"}), listed);

    int32_t status = 0;
    EXPECT_EQ(100, repo->loadAttachmentStatus("m2", "bob", status));
    EXPECT_EQ(1, status);
    EXPECT_EQ(101, repo->loadAttachmentStatus("m2", "amy", status));
    // When no row matches, the call returns 101 instead of 100 and overwrites status with -1.
    EXPECT_EQ(-1, status);
    EXPECT_EQ(101, repo->loadAttachmentStatus("unknown", "", status));
    EXPECT_EQ(-1, status);

    // A new status for the message replaces its row, whatever the partner.
    EXPECT_EQ(101, repo->storeAttachmentStatus("m2", "amy", 4));
    // An empty partner name matches the message's row whoever the partner is; the row now belongs
    // to amy.
    EXPECT_EQ(100, repo->loadAttachmentStatus("m2", "", status));
    EXPECT_EQ(4, status);
    // The partner does not match, so nothing is deleted, yet the result is 101: success does not
    // mean that a row was removed. The load below shows it is still there.
    EXPECT_EQ(101, repo->deleteAttachmentStatus("m2", "bob"));
    EXPECT_EQ(100, repo->loadAttachmentStatus("m2", "", status));
    EXPECT_EQ(101, repo->deleteAttachmentStatus("m2", ""));
    EXPECT_EQ(101, repo->loadAttachmentStatus("m2", "", status));
    // Deletes by status value. Only m1 still has status 1; m3 has 2 and stays until the delete by
    // name.
    EXPECT_EQ(101, repo->deleteWithAttachmentStatus(1));
    EXPECT_EQ(101, repo->loadAttachmentStatus("m1", "", status));
    EXPECT_EQ(101, repo->deleteAttachmentStatusWithName("amy"));
    EXPECT_EQ(101, repo->loadAttachmentStatus("m3", "", status));
}

TEST_F(Repository, ConversationListIsEmptyNotNull)
{
    AppRepository* repo = open("");
    int32_t code = 0;
    auto names = repo->listConversations(&code);
    ASSERT_NE(nullptr, names);
    EXPECT_TRUE(names->empty());
    repo->storeConversation("bob", "");
    repo->storeConversation("amy", "");
    // The result code pointer may be left out.
    names = repo->listConversations();
    EXPECT_EQ(2u, names->size());
}
