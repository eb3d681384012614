// The repository bridge on a temporary SQLCipher file: its own codes, the
// answers without a store, a damaged file set aside, codes and texts passed
// through, and the millisecond and identifier date helpers.

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "DazErerKit/AppRepositoryBridge.h"
#include "DazErerKit/MillisDate.h"
#include "DazErerKit/UUID.h"
#include "RepositoryTestModels.h"
#include "testsupport/TempDir.h"

#include <sqlcipher/sqlite3.h>

namespace {

using dazererkit::AppRepositoryBridge;

// Exercises the bridge's static functions against a database file in a temporary folder. The open
// store is shared by all calls, so the tests depend on order: openStore first, then reads and
// writes, then closeStore or deleteStore. The helper expectAnswersWithoutStore is run wherever no
// store should be open, before the first open, after closing, after a refused open and after
// deletion. Other tests open a file in an older cipher format, damage a file on disk, and follow
// result codes and texts through the store. The date test at the end uses no store at all.
class AppRepositoryBridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The result is checked before its value is moved out. A fatal failure in SetUp also keeps
        // the test body from running, so no test sees a null dir_.
        auto dir = testsupport::TempDir::create("repobridge");
        ASSERT_TRUE(dir.ok());
        dir_ = std::make_unique<testsupport::TempDir>(std::move(dir.value()));
        path_ = dir_->file("repository.db").string();
    }
    // The store belongs to static functions and would outlive the fixture object. Closing it here
    // gives the next test a start without a store, and it happens before dir_ is destroyed.
    void TearDown() override { AppRepositoryBridge::closeStore(); }

    std::unique_ptr<testsupport::TempDir> dir_;
    std::string path_;
    // 32 bytes is the length openStore accepts; the first test shows 0, 16, 31 and 33 refused.
    std::vector<uint8_t> key_ = std::vector<uint8_t>(32, 0x5a);
};

// Every operation's answer without a store; `code` starts at 1234 and shows
// whether the operation wrote it.
void expectAnswersWithoutStore()
{
    using B = AppRepositoryBridge;
    // One row for each operation. The call is wrapped so that the table can be run again at every
    // point without a store, and the name is printed when a row fails.
    struct Row {
        const char* name;
        std::function<int32_t()> call;
        int32_t expected;
    };
    // Booleans and list sizes are cast to int32_t so that one table holds them all. Most
    // operations answer -4 here, but the queries for existence, highest number and list answer 0,
    // so a caller cannot tell from 0 alone that no store is open.
    const std::vector<Row> rows = {
        {"getSqlCode", [] { return B::getSqlCode(); }, -4},
        {"storeConversation", [] { return B::storeConversation("a", "{}"); }, -4},
        {"deleteConversation", [] { return B::deleteConversation("a"); }, -4},
        {"insertEvent", [] { return B::insertEvent("a", "e", "x"); }, -4},
        {"updateEvent", [] { return B::updateEvent("a", "e", "x"); }, -4},
        {"getHighestEventNumber", [] { return B::getHighestEventNumber("a"); }, 0},
        {"deleteEvent", [] { return B::deleteEvent("a", "e"); }, -4},
        {"deleteEventName", [] { return B::deleteEventName("a"); }, -4},
        {"insertObject", [] { return B::insertObject("a", "e", "o", "x"); }, -4},
        {"deleteObject", [] { return B::deleteObject("a", "e", "o"); }, -4},
        {"deleteObjectMessage", [] { return B::deleteObjectMessage("a", "e"); }, -4},
        {"deleteObjectName", [] { return B::deleteObjectName("a"); }, -4},
        {"storeAttachmentStatus", [] { return B::storeAttachmentStatus("m", "a", 1); }, -4},
        {"deleteAttachmentStatus", [] { return B::deleteAttachmentStatus("m", "a"); }, -4},
        {"deleteWithAttachmentStatus", [] { return B::deleteWithAttachmentStatus(1); }, -4},
        {"deleteAttachmentStatusWithName", [] { return B::deleteAttachmentStatusWithName("a"); }, -4},
        {"existConversation", [] { return int32_t(B::existConversation("a")); }, 0},
        {"existEvent", [] { return int32_t(B::existEvent("a", "e")); }, 0},
        {"existObject", [] { return int32_t(B::existObject("a", "e", "o")); }, 0},
        {"listConversations", [] { return int32_t(B::listConversations().size()); }, 0},
    };
    for (const auto& row : rows) EXPECT_EQ(row.call(), row.expected) << row.name;

    // 1234 is none of the codes expected in these tests, so finding it afterwards shows that the
    // call did not write to the caller's variable.
    int32_t code = 1234;
    EXPECT_EQ(B::loadConversation("a", &code), std::string());
    EXPECT_EQ(code, 1234);  // left as the caller set it
    EXPECT_EQ(B::loadObject("a", "e", "o", &code), std::string());
    EXPECT_TRUE(B::loadObjects("a", "e", &code).empty());
    EXPECT_TRUE(B::loadMessageIDsWithAttachmentStatus(1, &code).empty());
    EXPECT_EQ(code, 1234);
    // The code comes back as the return value here, and the output variable keeps its 55. With a
    // store open, a missing entry sets it to -1 instead.
    int32_t status = 55;
    EXPECT_EQ(B::loadAttachmentStatus("m", "a", &status), -4);
    EXPECT_EQ(status, 55);
    // Unlike the loads above, the two event loads do write the code, so a caller gets -4 from them
    // without having set anything beforehand.
    EXPECT_EQ(B::loadEventWithId("e", &code), std::string());
    EXPECT_EQ(code, -4);
    // Reset because the call before wrote -4. Without this, a loadEvents that left the code alone
    // would still pass the check below.
    code = 1234;
    int32_t last = 77;
    EXPECT_TRUE(B::loadEvents("a", -1, 10, -1, &code, &last).empty());
    EXPECT_EQ(code, -4);
    EXPECT_EQ(last, 77);
    EXPECT_EQ(B::getLastError(), "");
    EXPECT_EQ(B::getSqlCode(), B::kNoStore);
}

TEST_F(AppRepositoryBridgeTest, OwnCodesAndTheAnswersWithoutAStore)
{
    expectAnswersWithoutStore();
    // Lengths below and above 32, with 31 and 33 as the nearest neighbours. The check after the
    // loop shows that no refused call opened a store.
    for (size_t length : {0u, 16u, 31u, 33u}) {
        EXPECT_EQ(AppRepositoryBridge::openStore(path_, std::vector<uint8_t>(length, 1)), -1) << length;
    }
    EXPECT_EQ(AppRepositoryBridge::getSqlCode(), AppRepositoryBridge::kNoStore);

    ASSERT_EQ(AppRepositoryBridge::openStore(path_, key_), 0);
    // 101 is SQLite's SQLITE_DONE: the write statement ran to its end. The bridge hands this code
    // on, so success for a write is 101 and not 0.
    ASSERT_EQ(AppRepositoryBridge::storeConversation("bob", "{}"), 101);
    // A wrong-length key leaves the open store alone; a second open answers 0.
    EXPECT_EQ(AppRepositoryBridge::openStore(path_, std::vector<uint8_t>(31, 1)), -1);
    EXPECT_TRUE(AppRepositoryBridge::existConversation("bob"));
    // Both path and key differ from the open store's. The answer is 0, yet bob is still found
    // afterwards, so the first store stays in use and a caller must close it before changing
    // files.
    EXPECT_EQ(AppRepositoryBridge::openStore(dir_->file("other.db").string(), std::vector<uint8_t>(32, 9)), 0);
    EXPECT_TRUE(AppRepositoryBridge::existConversation("bob"));
    AppRepositoryBridge::closeStore();
    AppRepositoryBridge::closeStore();  // nothing without a store
    expectAnswersWithoutStore();

    // The right file with the wrong key opens in neither way: -3, no store.
    EXPECT_EQ(AppRepositoryBridge::openStore(path_, std::vector<uint8_t>(32, 0x11)), -3);
    // A failed open must leave nothing half open. The right key finds bob again further down, so
    // the failed attempt did not harm the stored data either.
    expectAnswersWithoutStore();
    // Neither does a file that is no database.
    ASSERT_TRUE(testsupport::writeTextFile(dir_->file("junk.db"), std::string(4096, 'j')).ok());
    // 4096 bytes of the letter j: the file exists and can be read, but it cannot be decrypted to a
    // database. The answer is the same -3 as for a wrong key.
    EXPECT_EQ(AppRepositoryBridge::openStore(dir_->file("junk.db").string(), key_), -3);
    expectAnswersWithoutStore();

    // The stored data is still there with the right key; delete closes too.
    ASSERT_EQ(AppRepositoryBridge::openStore(path_, key_), 0);
    EXPECT_TRUE(AppRepositoryBridge::existConversation("bob"));
    AppRepositoryBridge::deleteStore();
    expectAnswersWithoutStore();
}

// First builds a file with SQLCipher directly, then proves that the default settings cannot read
// it, and then lets the bridge open it. The middle step matters: without it the test would also
// pass if the file were already in the current format.
TEST_F(AppRepositoryBridgeTest, AnOlderCipherFormatOpensOnTheSecondAttempt)
{
    // Written with the older format's key derivation (4000 rounds), which
    // the first, direct open cannot read.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_key(db, key_.data(), static_cast<int>(key_.size())), SQLITE_OK);
    // The iteration count has to be set after the key and before the first access to the database,
    // because SQLCipher derives the page key on that access. The CREATE TABLE is what first writes
    // pages with the 4000 rounds.
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA kdf_iter = 4000; CREATE TABLE old (x INTEGER); INSERT INTO old VALUES (7);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // sqlite3_key answers SQLITE_OK although the derivation does not fit, since nothing is read
    // yet. The mismatch shows with the first query, as SQLITE_NOTADB.
    ASSERT_EQ(sqlite3_key(db, key_.data(), static_cast<int>(key_.size())), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr), SQLITE_NOTADB);
    sqlite3_close(db);

    ASSERT_EQ(AppRepositoryBridge::openStore(path_, key_), 0) << AppRepositoryBridge::getLastError();
    // A successful write shows that the store is usable after the second attempt, not just open.
    EXPECT_EQ(AppRepositoryBridge::storeConversation("bob", "{}"), 101);
    AppRepositoryBridge::closeStore();
    // Now in the current format: the first attempt reads it.
    ASSERT_EQ(AppRepositoryBridge::openStore(path_, key_), 0);
    EXPECT_TRUE(AppRepositoryBridge::existConversation("bob"));
}

// The start of the file stays intact so that the key still fits, and a later part is overwritten.
// openStore then has to notice the damage, move the file aside under a new name and begin an empty
// store, still answering 0.
TEST_F(AppRepositoryBridgeTest, ADatabaseDamagedAfterItsFirstPageIsSetAsideAndANewOneBegun)
{
    using B = AppRepositoryBridge;
    ASSERT_EQ(B::openStore(path_, key_), 0);
    ASSERT_EQ(B::storeConversation("bob", "{}"), 101);
    // 100 events of 2000 bytes are about 200000 bytes of text, or more than 48 blocks of 4096, so
    // the block overwritten below lies well inside the file.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(B::insertEvent("bob", "E" + std::to_string(i), std::string(2000, 'x')), 101);
    B::closeStore();
    // Intact: opened as it is.
    ASSERT_EQ(B::openStore(path_, key_), 0);
    // No value means that no file was set aside. This is the counterpart to the damaged case,
    // which goes through the same openStore call.
    EXPECT_EQ(B::takeSetAsideStore(), std::nullopt);
    B::closeStore();

    // Taken while the store is closed, so the size is final. It is compared later with the size of
    // the file set aside.
    const auto size = std::filesystem::file_size(path_);
    ASSERT_GT(size, 20u * 4096u);
    {
        // Opening for both reading and writing keeps the content; output alone would empty the
        // file. The braces close the stream, which flushes the bytes before openStore reads them.
        std::fstream file(path_, std::ios::in | std::ios::out | std::ios::binary);
        // Offset 40960. One block of 4096 bytes is replaced and the file keeps its length.
        file.seekp(10 * 4096);
        file << std::string(4096, '\x5a');
    }
    ASSERT_EQ(B::openStore(path_, key_), 0) << B::getLastError();
    // Taking the path also clears it, which the second call below shows. A caller has to keep this
    // value if it wants to report the file later.
    const auto aside = B::takeSetAsideStore();
    ASSERT_TRUE(aside);
    // rfind with position 0 tests for a prefix: the new name is the old path with ".corrupt-" and
    // a further ending.
    EXPECT_EQ(aside->rfind(path_ + ".corrupt-", 0), 0u) << *aside;
    EXPECT_EQ(std::filesystem::file_size(*aside), size) << "kept as it was";
    EXPECT_EQ(B::takeSetAsideStore(), std::nullopt) << "reported once";
    // The new store starts empty. The writes after this show that its tables exist and accept
    // data.
    EXPECT_FALSE(B::existConversation("bob"));
    EXPECT_EQ(B::storeConversation("bob", "{}"), 101);
    EXPECT_EQ(B::insertEvent("bob", "new", "stored"), 101);
}

// Follows SQLite's codes through the bridge: 100 (SQLITE_ROW) when a row was read, 101
// (SQLITE_DONE) when a statement ended without one or a list was read to its end, and 19
// (SQLITE_CONSTRAINT) when a delete is refused.
TEST_F(AppRepositoryBridgeTest, StoreCodesAndTextsPassThrough)
{
    using B = AppRepositoryBridge;
    ASSERT_EQ(B::openStore(path_, key_), 0);
    int32_t code = 0;
    int32_t last = 77;
    // A conversation without events: empty page, 101, last number kept.
    ASSERT_EQ(B::storeConversation("bob", "{\"n\":1}"), 101);
    EXPECT_TRUE(B::loadEvents("bob", -1, 10, -1, &code, &last).empty());
    EXPECT_EQ(code, 101);
    EXPECT_EQ(last, 77);
    // 0 means that the conversation exists but has no events, while -1 below means that there is
    // no such conversation.
    EXPECT_EQ(B::getHighestEventNumber("bob"), 0);
    EXPECT_EQ(B::getHighestEventNumber("nobody"), -1);

    // The caller passes no number. The store numbers the events as they are inserted, so E1 to E5
    // get 1 to 5.
    for (int i = 1; i <= 5; ++i) {
        ASSERT_EQ(B::insertEvent("bob", "E" + std::to_string(i), "event " + std::to_string(i)), 101);
    }
    EXPECT_EQ(B::getHighestEventNumber("bob"), 5);
    EXPECT_TRUE(B::existEvent("bob", "E2"));
    EXPECT_FALSE(B::existEvent("carol", "E2"));
    EXPECT_EQ(B::updateEvent("bob", "E2", "event two"), 101);
    EXPECT_EQ(B::loadEventWithId("E2", &code), "event two");
    EXPECT_EQ(code, 100);

    // Set to 0 so that the 4 expected below can only have come from loadEvents.
    last = 0;
    // Start -1 with direction -1 begins at the newest event and goes back. With a limit of 2 that
    // gives numbers 5 and 4, and last receives the number of the final event returned, 4.
    EXPECT_EQ(B::loadEvents("bob", -1, 2, -1, &code, &last), (std::vector<std::string>{"event 5", "event 4"}));
    EXPECT_EQ(code, 101);
    EXPECT_EQ(last, 4);
    // Start 2, limit 2, direction 1 gives numbers 2 and 3 in rising order. The updated text
    // appears in its old place, so updateEvent keeps the event's number.
    EXPECT_EQ(B::loadEvents("bob", 2, 2, 1, &code, &last), (std::vector<std::string>{"event two", "event 3"}));
    EXPECT_EQ(last, 3);
    // A limit of -1 means no limit: all five events are returned.
    EXPECT_EQ(B::loadEvents("bob", -1, -1, 1, &code, &last).size(), 5u);

    // Texts end at a zero byte both ways; text that is not UTF-8 is none.
    EXPECT_EQ(B::insertEvent("bob", "Z", std::string("cut\0off", 7)), 101);
    // The length 7 puts the zero byte inside the string that was inserted; only the three
    // characters before it come back.
    EXPECT_EQ(B::loadEventWithId("Z", &code), "cut");
    EXPECT_EQ(B::storeConversation(std::string("carol\0x", 7), "{}"), 101);
    EXPECT_TRUE(B::existConversation("carol"));
    ASSERT_EQ(B::insertEvent("carol", "bad", "\xff\xfe"), 101);
    // The bytes FF and FE cannot occur in UTF-8. The insert accepts them and the row is found,
    // hence 100, but the text comes back as no value. Callers have to check the value as well as
    // the code.
    EXPECT_EQ(B::loadEventWithId("bad", &code), std::nullopt);
    EXPECT_EQ(code, 100);
    ASSERT_EQ(B::insertEvent("carol", "good", "gr\xc3\xbc\xc3\x9f"), 101);
    // carol has two events, but the one with unreadable text is left out of the list, so a page
    // can hold fewer entries than there are rows.
    EXPECT_EQ(B::loadEvents("carol", -1, -1, -1, &code, &last), std::vector<std::string>{"gr\xc3\xbc\xc3\x9f"});
    EXPECT_EQ(B::listConversations(), (std::vector<std::string>{"bob", "carol"}));

    // A conversation with events is refused by the store (constraint 19).
    EXPECT_EQ(B::deleteConversation("carol"), 19);
    EXPECT_EQ(B::getSqlCode(), 19);
    EXPECT_NE(B::getLastError(), "");

    // Objects and attachment states.
    EXPECT_EQ(B::insertObject("bob", "E1", "O1", "object"), 101);
    EXPECT_TRUE(B::existObject("bob", "E1", "O1"));
    EXPECT_EQ(B::loadObject("bob", "E1", "O1", &code), "object");
    EXPECT_EQ(B::loadObjects("bob", "E1", &code), std::vector<std::string>{"object"});
    EXPECT_EQ(B::deleteEvent("bob", "E1"), 19);  // its object holds it
    // Removes the objects of the event, after which the delete refused just above goes through
    // with 101.
    EXPECT_EQ(B::deleteObjectMessage("bob", "E1"), 101);
    EXPECT_EQ(B::deleteEvent("bob", "E1"), 101);
    EXPECT_EQ(B::storeAttachmentStatus("M1", "bob", 2), 101);
    EXPECT_EQ(B::storeAttachmentStatus("M2", "", 2), 101);
    int32_t status = 0;
    EXPECT_EQ(B::loadAttachmentStatus("M1", "bob", &status), 100);
    EXPECT_EQ(status, 2);
    auto ids = B::loadMessageIDsWithAttachmentStatus(2, &code);
    // Sorted so that the comparison does not depend on the order in which the store returns the
    // identifiers.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"M1:bob", "M2"}));
    EXPECT_EQ(B::deleteAttachmentStatusWithName("bob"), 101);
    // With a store open, a missing entry gives 101 and the status is overwritten with -1.
    EXPECT_EQ(B::loadAttachmentStatus("M1", "bob", &status), 101);
    EXPECT_EQ(status, -1);
    // The order is forced by the constraints seen above: objects before their events, and events
    // before their conversation. Otherwise the deletes would answer 19.
    EXPECT_EQ(B::deleteObjectName("bob"), 101);
    EXPECT_EQ(B::deleteEventName("bob"), 101);
    EXPECT_EQ(B::deleteConversation("bob"), 101);
    EXPECT_EQ(B::loadConversation("bob", &code), std::string());
    EXPECT_EQ(code, 101);
}

TEST(RepositoryDates, MillisecondsAndIdentifierTimes)
{
    using std::chrono::seconds;
    using dazererkit::ChatDate;
    // Zero milliseconds stands for no date, so 1 January 1970 itself cannot be expressed this way.
    EXPECT_EQ(dazererkit::dateWithTimeIntervalSince1970Millis(0), std::nullopt);
    // Whole seconds, cut towards zero: 1999 gives 1, and -1999 gives -1 rather than -2.
    EXPECT_EQ(dazererkit::dateWithTimeIntervalSince1970Millis(1999), ChatDate(seconds(1)));
    EXPECT_EQ(dazererkit::dateWithTimeIntervalSince1970Millis(-1999), ChatDate(seconds(-1)));
    EXPECT_EQ(dazererkit::dateWithTimeIntervalSince1970Millis(1700000000123), ChatDate(seconds(1700000000)));
    // The way back also cuts towards zero: 1500 microseconds give 1 millisecond and -1500 give -1.
    EXPECT_EQ(dazererkit::timeIntervalSince1970Millis(ChatDate(std::chrono::microseconds(1500))), 1);
    EXPECT_EQ(dazererkit::timeIntervalSince1970Millis(ChatDate(std::chrono::microseconds(-1500))), -1);
    EXPECT_EQ(dazererkit::timeIntervalSince1970Millis(ChatDate(seconds(1700000000))), 1700000000000);

    constexpr uint64_t kEpochTicks = repotest::kUuidEpochTicks;
    using repotest::uuidWithTicks;
    // Ticks are 100 nanoseconds, so 10000000 make a second. The added 9999999 is one tick short of
    // the next second and is dropped, not rounded up.
    EXPECT_EQ(uuidWithTicks(kEpochTicks + 1'700'000'000ULL * 10'000'000 + 9'999'999).dateFromTimeBased().time_since_epoch(),
              seconds(1'700'000'000));
    // The version is not tested; a time before 1970 wraps far ahead.
    EXPECT_EQ(uuidWithTicks(kEpochTicks + 10'000'000ULL * 42, 4).dateFromTimeBased().time_since_epoch(), seconds(42));

    // A time past what the clock's time points hold (a time before 1970, a
    // random identifier read as time-based, the field's largest value) is
    // the latest date they hold: later than any plausible date, and the
    // same once it meets the clock.
    const auto latest = std::chrono::floor<seconds>(ChatDate::max());
    // The first entry lies one second before 1970, the second is a random identifier whose bits
    // are read as a time, and the third fills all 60 bits of the timestamp field.
    const dazererkit::UUID farAhead[] = {
        uuidWithTicks(kEpochTicks - 10'000'000ULL),
        *dazererkit::UUID::parse("0F8FAD5B-D9CB-469F-A165-70867728950E"),
        uuidWithTicks((uint64_t(1) << 60) - 1),
    };
    for (const auto& id : farAhead) {
        const auto date = id.dateFromTimeBased();
        EXPECT_EQ(date.time_since_epoch(), latest.time_since_epoch()) << id.uuidString();
        // The conversion to ChatDate goes to the clock's own, finer unit, where a larger count of
        // seconds would overflow. This is why the limit has to be applied while still counting in
        // seconds.
        EXPECT_EQ(ChatDate(date), latest) << id.uuidString();
        EXPECT_GT(ChatDate(date), ChatDate(seconds(1'700'000'000))) << id.uuidString();
    }
    // The last second the clock holds stays as it reads.
    const uint64_t lastTicks = kEpochTicks + uint64_t(latest.time_since_epoch().count()) * 10'000'000ULL;
    // The boundary itself: this tick count stands for exactly the last whole second the clock can
    // hold.
    EXPECT_EQ(uuidWithTicks(lastTicks).dateFromTimeBased().time_since_epoch(), latest.time_since_epoch());
}

}  // namespace
