// The chat repository facade over test models on a temporary SQLCipher
// file: open and delegate rules, conversations, saving and deleting
// messages, paging; and the module's error texts, directions and states.

#include <future>
#include <gtest/gtest.h>

#include <limits>
#include <mutex>

#include <QVLogging/Destination.h>
#include <QVLogging/LoggerProvider.h>

#include "DazErerKit/AppRepository.h"
#include "RepositoryTestModels.h"
#include "testsupport/TempDir.h"

namespace {

using dazererkit::AppRepositoryBridge;
using dazererkit::AppRepositoryState;
using dazererkit::DazErerError;
using dazererkit::MessageConversationDirection;
using dazererkit::StartingIndex;
using repotest::TestConversation;
using repotest::TestMessage;
using Repository = dazererkit::AppRepository<TestConversation, TestMessage>;

// Keeps the states in the order they are reported, so a test can check how often the delegate was
// called as well as what it was told.
struct StateRecorder : dazererkit::AppRepositoryDelegate {
    std::vector<AppRepositoryState> states;
    void appRepositoryDidChangeState(AppRepositoryState state) override { states.push_back(state); }
};

// Collects the warning lines of the shared logger while attached.
class WarningCapture final : public qvlogging::Destination {
public:
    // The level is set to verbose so that filtering is left to output() below.
    WarningCapture() : Destination("repository-warnings") { setOutputLevel(qvlogging::LogLevel::verbose); }
    std::vector<std::string> warnings() const
    {
        // The lock is held while the vector is copied, so a line logged from another thread cannot
        // change it halfway through.
        std::lock_guard lock(mutex_);
        return lines_;
    }

protected:
    void output(const qvlogging::LogDetails& details, std::string_view) override
    {
        std::lock_guard lock(mutex_);
        // Stores the bare message, not the second argument, so a test can compare the whole line
        // exactly.
        if (details.level == qvlogging::LogLevel::warning) lines_.emplace_back(details.message);
    }

private:
    // Mutable because warnings() is const and still has to lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// The DazErerError case and code behind a module error.
std::pair<DazErerError::Case, std::optional<int32_t>> dazErer(const dazererkit::KitError& error)
{
    // An error of another kind fails the test here but does not stop it. The fallback pair then
    // gives the caller something to compare, where reading the empty result would be undefined.
    const auto parsed = DazErerError::from(error);
    EXPECT_TRUE(parsed) << error.domain << " " << error.description;
    if (!parsed) return {DazErerError::Case::missingEventIdentifier, std::nullopt};
    return {parsed->kind(), parsed->code()};
}

// Each test gets its own fixture object, with a fresh directory, path and repository. The store
// behind the repository is reached through static bridge calls and so is shared by the tests of
// one process, which is why it must be closed between them.
class AppRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto dir = testsupport::TempDir::createInMemory("repofacade");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a
        // null dir_.
        ASSERT_TRUE(dir.ok());
        dir_ = std::make_unique<testsupport::TempDir>(std::move(dir.value()));
        path_ = dir_->file("repository.db").string();
    }
    // Runs before the members are destroyed, so the database file is closed before dir_ goes. It
    // also covers tests that end with the store open or stop early at a failed assertion.
    void TearDown() override { AppRepositoryBridge::closeStore(); }

    // The assertion leaves this helper alone: if opening fails, the calling test is marked as
    // failed but carries on.
    void open() { ASSERT_TRUE(repository_.openStore(path_, key_).ok()); }

    // Builds a message whose time sits in its identifier and, if dated, in its creation date as
    // well. With dated false the identifier is the sole source of time, which the paging test
    // relies on. The text follows seq, so message("dave", base + 5, 7, false) reads "m7". The
    // object comes from the repository's cache, so a second call with the same seconds and seq
    // would change the first message, not make another.
    std::shared_ptr<TestMessage> message(const std::string& conversation, int64_t seconds, uint16_t seq,
                                         bool dated = true)
    {
        auto m = repository_.createMessage(repotest::timeBasedId(seconds, seq));
        m->setConversationName(conversation);
        if (dated) m->setCreationDate(repotest::dateOf(double(seconds)));
        m->setSenderName(conversation);
        m->text = "m" + std::to_string(seq);
        return m;
    }
    static std::vector<std::string> texts(const Repository::LoadMessageResult& page)
    {
        std::vector<std::string> out;
        // A message without text shows up as "?" in the comparison, so it cannot pass unnoticed or
        // shorten the list.
        for (const auto& m : page.messages) out.push_back(m->text.value_or("?"));
        return out;
    }

    std::unique_ptr<testsupport::TempDir> dir_;
    std::string path_;
    // 32 bytes, a length the store accepts; the first test shows 16 bytes being refused.
    std::vector<uint8_t> key_ = std::vector<uint8_t>(32, 0x33);
    // Declared after dir_ and therefore destroyed before it.
    Repository repository_;
};

TEST_F(AppRepositoryTest, OpenCloseDelegateAndWaitingCompletion)
{
    // This pointer is the one strong reference the test keeps, so resetting it at the end must
    // destroy the recorder.
    auto recorder = std::make_shared<StateRecorder>();
    repository_.update(recorder);
    EXPECT_EQ(repository_.state(), AppRepositoryState::closed);

    std::vector<std::string> calls;
    // Both completions are registered while the store is closed. There is room for one waiting
    // completion: the second replaces the first, so after opening the list holds "second" alone.
    repository_.notifyOnOpen([&](AppRepositoryState s) { calls.push_back(s == AppRepositoryState::openend ? "first" : "?"); });
    repository_.notifyOnOpen([&](AppRepositoryState s) { calls.push_back(s == AppRepositoryState::openend ? "second" : "?"); });

    // A short key: withCode -1, still closed, nobody told.
    const auto refused = repository_.openStore(path_, std::vector<uint8_t>(16, 1));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(dazErer(refused.error()), std::make_pair(DazErerError::Case::withCode, std::optional<int32_t>(-1)));
    // The module error's own code stays 0 for withCode; the -1 has to be taken back out through
    // DazErerError::from, as the helper does.
    EXPECT_EQ(refused.error().code, 0);
    EXPECT_EQ(repository_.state(), AppRepositoryState::closed);
    EXPECT_TRUE(recorder->states.empty());
    // The refused open must not use up the waiting completion either, because the successful open
    // below still has to run it.
    EXPECT_TRUE(calls.empty());

    open();
    EXPECT_EQ(repository_.state(), AppRepositoryState::openend);
    EXPECT_EQ(recorder->states, std::vector<AppRepositoryState>{AppRepositoryState::openend});
    EXPECT_EQ(calls, std::vector<std::string>{"second"});

    // Open again, even elsewhere with another key: nothing happens.
    EXPECT_TRUE(repository_.openStore(dir_->file("other.db").string(), std::vector<uint8_t>(32, 2)).ok());
    EXPECT_EQ(recorder->states.size(), 1u);
    // The second path was not even created, so the call returned before touching the file system.
    EXPECT_FALSE(std::filesystem::exists(dir_->file("other.db")));

    // While open a completion runs at once, and only then.
    repository_.notifyOnOpen([&](AppRepositoryState) { calls.push_back("now"); });
    EXPECT_EQ(calls, (std::vector<std::string>{"second", "now"}));

    repository_.closeStore();
    // Closing a closed store succeeds, but the state did not change, so the delegate hears of one
    // close and not two.
    EXPECT_TRUE(repository_.closeStore("ignored").ok());
    EXPECT_EQ(recorder->states, (std::vector<AppRepositoryState>{AppRepositoryState::openend, AppRepositoryState::closed}));
    EXPECT_EQ(AppRepositoryBridge::getSqlCode(), AppRepositoryBridge::kNoStore);
    open();
    // Neither completion runs again on a second open: the waiting one was used up by the first,
    // and "now" ran at once without being kept.
    EXPECT_EQ(calls.size(), 2u);
    // The store must be closed before the next step. Opening an open store succeeds whatever the
    // key, so the wrong key would never be tried.
    repository_.closeStore();

    // The wrong key: withCode -3 with the library's text.
    const auto wrong = repository_.openStore(path_, std::vector<uint8_t>(32, 0x44));
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(dazErer(wrong.error()).second, -3);
    // rfind with position 0 is a prefix test. The library's own text follows the prefix and is not
    // fixed here.
    EXPECT_EQ(wrong.error().description.rfind("Dazerer: -3 ", 0), 0u);
    EXPECT_EQ(repository_.state(), AppRepositoryState::closed);

    // The delegate is held weakly: once gone it is not called.
    std::weak_ptr<StateRecorder> gone = recorder;
    recorder.reset();
    // Fails if the repository held a strong reference. The open that follows then has to work with
    // no delegate left to call.
    EXPECT_TRUE(gone.expired());
    open();
    EXPECT_EQ(repository_.state(), AppRepositoryState::openend);
}

TEST_F(AppRepositoryTest, ConversationsAreMadeStoredCachedAndListed)
{
    // Without a store: lists are empty, making a conversation fails with -4
    // and leaves nothing cached.
    EXPECT_TRUE(repository_.listConversationNames().empty());
    // The flag says whether the conversation must already exist: false makes a missing one, true
    // reports it as an error.
    const auto noStore = repository_.conversation("bob", false);
    ASSERT_FALSE(noStore.ok());
    EXPECT_EQ(dazErer(noStore.error()).second, -4);
    // With the flag true the missing store does not show: the answer is the same
    // conversationDoesNotExist as with an open store, not -4.
    EXPECT_EQ(dazErer(repository_.conversation("carol", true).error()).first,
              DazErerError::Case::conversationDoesNotExist);

    open();
    const auto missing = repository_.conversation("bob", true);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().description, "DazErer: conversationDoesNotExist");
    // Looking up a missing conversation must not create a record as a side effect.
    EXPECT_TRUE(repository_.listConversationNames().empty());

    const auto made = repository_.conversation("bob", false);
    ASSERT_TRUE(made.ok());
    // The results hold shared pointers, so this compares object identity and not content.
    EXPECT_EQ(*repository_.conversation("bob", true), *made);  // cached
    (*made)->note = "remember";
    ASSERT_TRUE(repository_.store(**made).ok());
    EXPECT_EQ(repository_.listConversationNames(), std::vector<std::string>{"bob"});

    // Closing empties the cache: the record comes back from the database,
    // into the object still held since.
    repository_.closeStore();
    (*made)->note = "never stored";
    open();
    const auto loaded = repository_.conversation("bob", true);
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(*loaded, *made);
    // The note changed after closing is overwritten by the stored one. Unsaved changes to a
    // conversation are lost when it is loaded again, even for code that kept its pointer.
    EXPECT_EQ((*loaded)->note, "remember");
    // Making a conversation also stores it: there is no store call for carol, yet she is listed
    // here and again after bob is deleted.
    ASSERT_TRUE(repository_.conversation("carol", false).ok());
    const auto all = repository_.listCovnersations();
    ASSERT_TRUE(all.ok());
    ASSERT_EQ(all->size(), 2u);
    EXPECT_EQ((*all)[0], *loaded);

    ASSERT_TRUE(repository_.deleteConversation("bob").ok());
    EXPECT_EQ(repository_.listConversationNames(), std::vector<std::string>{"carol"});
    // The test still holds bob's object, but deletion removes him from the cache too, so the
    // lookup cannot find the old pointer.
    EXPECT_FALSE(repository_.conversation("bob", true).ok());

    // A stored record that is no conversation fails in its decoder.
    ASSERT_EQ(AppRepositoryBridge::storeConversation("broken", "[1]"), 101);
    const auto broken = repository_.conversation("broken", true);
    ASSERT_FALSE(broken.ok());
    // The decoder's error comes through with its own domain and is not wrapped in a DazErerError.
    EXPECT_EQ(broken.error().domain, "test");
    // One unreadable record fails the whole list; it is not skipped, unlike an unreadable event in
    // a page of messages.
    EXPECT_FALSE(repository_.listCovnersations().ok());
}

TEST_F(AppRepositoryTest, SaveInsertsThenUpdatesAndDeleteIsRefusedUntilEmptied)
{
    open();
    const auto id = repotest::timeBasedId(1700000000, 1);
    // The identifier is the cache key: asking twice gives one object, so changes made through
    // either pointer are seen by both.
    EXPECT_EQ(repository_.createMessage(id), repository_.createMessage(id));

    // No name anywhere.
    auto lost = repository_.createMessage(repotest::timeBasedId(1700000000, 9));
    // This message has no conversation name, sender or receiver, and none is passed in, so neither
    // saving nor deleting can tell where it belongs.
    EXPECT_EQ(repository_.save(lost).error().description, "DazErer: noConversationForMessage");
    EXPECT_EQ(repository_.deleteMessage(lost).error().description, "DazErer: noConversationForMessage");

    // A message without its own name takes the conversation's, so its stored
    // form can be read back; the conversation is made and stored.
    auto bob = std::make_shared<TestConversation>("bob");
    auto first = repository_.createMessage(id);
    first->text = "hello";
    first->setCreationDate(repotest::dateOf(1700000000));
    first->setOutgoing(true);
    first->setReceiverName("bob");
    ASSERT_TRUE(repository_.save(first, bob).ok());
    EXPECT_EQ(first->conversationName(), "bob");
    EXPECT_EQ(repository_.listConversationNames(), std::vector<std::string>{"bob"});
    const auto owner = first->conversation();
    ASSERT_TRUE(owner);
    ASSERT_TRUE(owner->messages());
    EXPECT_EQ(owner->messages()->size(), 1u);
    // Events are numbered from 1 within their conversation, so the highest number shows how many
    // inserts took place.
    EXPECT_EQ(AppRepositoryBridge::getHighestEventNumber("bob"), 1);

    // Saved again: updated in place, still one event and one list entry.
    first->text = "hello again";
    ASSERT_TRUE(repository_.save(first).ok());
    // This is how an update is told from an insert: a second insert would have raised the number
    // to 2.
    EXPECT_EQ(AppRepositoryBridge::getHighestEventNumber("bob"), 1);
    EXPECT_EQ(owner->messages()->size(), 1u);
    EXPECT_TRUE(repository_.existsEvent(id.uuidString(), "bob"));
    // An event is looked up by identifier and conversation together, so the same identifier under
    // another name is not found.
    EXPECT_FALSE(repository_.existsEvent(id.uuidString(), "carol"));

    // Read back: the cached object, in its stored conversation.
    const auto loaded = repository_.loadEvent(id.uuidString());
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(*loaded, first);
    EXPECT_EQ((*loaded)->text, "hello again");
    EXPECT_EQ((*loaded)->conversation(), owner);

    auto second = message("bob", 1700000100, 2);
    ASSERT_TRUE(repository_.save(second).ok());
    EXPECT_EQ(owner->messages()->size(), 2u);

    // The database refuses the conversation while it has events.
    const auto refused = repository_.deleteConversation("bob");
    ASSERT_FALSE(refused.ok());
    // 19 is SQLite's constraint error, passed on unchanged as the code.
    EXPECT_EQ(dazErer(refused.error()).second, 19);
    // Hangs an object and an attachment status on the second event, so emptying the conversation
    // is tried with dependent rows present and not just plain events.
    ASSERT_EQ(AppRepositoryBridge::insertObject("bob", second->eventIdentifier().uuidString(), "O", "x"), 101);
    ASSERT_EQ(AppRepositoryBridge::storeAttachmentStatus(second->eventIdentifier().uuidString(), "bob", 1), 101);
    ASSERT_TRUE(repository_.deleteAllEntries(owner).ok());
    // The list must be present and empty. An absent list is a different value of the optional and
    // would fail this comparison.
    EXPECT_EQ(owner->messages(), std::optional<TestConversation::MessageList>(TestConversation::MessageList{}));
    EXPECT_TRUE(repository_.deleteConversation("bob").ok());
    EXPECT_TRUE(repository_.listConversationNames().empty());
}

// A burst saved as one step: every event written (new ones inserted, stored
// ones updated), each conversation's list changed once for all of its
// messages, and a message without a conversation refused alone.
TEST_F(AppRepositoryTest, SaveAllWritesEveryEventAndChangesEachListOnce)
{
    open();
    std::vector<std::shared_ptr<TestMessage>> burst;
    // Odd numbers go to bob and even ones to carol, so bob gets m1 and m3, carol m2 and m4, and
    // their messages alternate in the burst.
    for (uint16_t seq = 1; seq <= 4; ++seq) burst.push_back(message(seq % 2 ? "bob" : "carol", 1700000000 + seq, seq));
    ASSERT_TRUE(repository_.save(burst[0]).ok());  // stored before: updated
    const auto bob = burst[0]->conversation();
    ASSERT_TRUE(bob);
    burst[0]->text = "changed";
    auto lost = repository_.createMessage(repotest::timeBasedId(1700000009, 9));
    // Put in the middle, giving m1, m2, lost, m3, m4, so the messages after it show that a refusal
    // does not stop the rest. Positions 0 and 1 stay as they were for the lookups below.
    burst.insert(burst.begin() + 2, lost);
    // Read after the single save of m1, which may have written the list too; the burst is measured
    // from here.
    const int bobWrites = bob->listWrites;

    const auto results = repository_.saveAll(burst);
    // Results match the input by position, so a caller can tell which message was refused.
    ASSERT_EQ(results.size(), burst.size());
    for (std::size_t index = 0; index < burst.size(); ++index) {
        if (burst[index] == lost) {
            ASSERT_FALSE(results[index].ok());
            EXPECT_EQ(results[index].error().description, "DazErer: noConversationForMessage");
        } else {
            EXPECT_TRUE(results[index].ok()) << index;
        }
    }
    EXPECT_EQ(bob->listWrites, bobWrites + 1) << "one change of bob's list for his messages";
    ASSERT_TRUE(bob->messages());
    EXPECT_EQ(bob->messages()->size(), 2u);
    const auto carol = burst[1]->conversation();
    ASSERT_TRUE(carol);
    ASSERT_TRUE(carol->messages());
    EXPECT_EQ(carol->messages()->size(), 2u);
    EXPECT_EQ(AppRepositoryBridge::getHighestEventNumber("bob"), 2) << "the stored one updated, one inserted";
    EXPECT_EQ(AppRepositoryBridge::getHighestEventNumber("carol"), 2);
    // Copies are read so that the texts come from the store and not from the objects changed in
    // memory. A count of -1 sets no limit.
    const auto page = repository_.loadMessageCopies("bob", StartingIndex::first(), -1, MessageConversationDirection::oldestFirst);
    ASSERT_TRUE(page.ok());
    EXPECT_EQ(texts(*page), (std::vector<std::string>{"changed", "m3"}));
}

TEST_F(AppRepositoryTest, DeleteTakesTheRemoteUsersConversation)
{
    open();
    auto carol = repository_.conversation("carol", false);
    ASSERT_TRUE(carol.ok());
    // Outgoing: the receiver names the conversation; incoming: the sender.
    auto out = message("carol", 1700000000, 1);
    out->setOutgoing(true);
    // The helper had set the sender to carol; an outgoing message needs the local user there and
    // carol as the receiver.
    out->setSenderName("me");
    out->setReceiverName("carol");
    auto in = message("carol", 1700000010, 2);
    ASSERT_TRUE(repository_.save(out).ok());
    ASSERT_TRUE(repository_.save(in).ok());
    ASSERT_EQ((*carol)->messages()->size(), 2u);

    ASSERT_TRUE(repository_.deleteMessage(out).ok());
    EXPECT_FALSE(repository_.existsEvent(out->eventIdentifier().uuidString(), "carol"));
    ASSERT_EQ((*carol)->messages()->size(), 1u);
    EXPECT_EQ((*carol)->messages()->front(), in);
    ASSERT_TRUE(repository_.deleteMessage(in).ok());
    EXPECT_TRUE((*carol)->messages()->empty());
    // The message object stays cached.
    EXPECT_EQ(repository_.createMessage(out->eventIdentifier()), out);

    // A conversation that cannot be read: the event goes, a warning says
    // why the list stays, and the delete succeeds.
    ASSERT_EQ(AppRepositoryBridge::storeConversation("ghost", "[1]"), 101);
    auto haunted = message("ghost", 1700000020, 3);
    // Inserted through the bridge with a body that is not JSON, so the delete has to work from the
    // message's identifier and conversation alone.
    ASSERT_EQ(AppRepositoryBridge::insertEvent("ghost", haunted->eventIdentifier().uuidString(), "x"), 101);
    auto capture = std::make_shared<WarningCapture>();
    qvlogging::LoggerProvider::shared()->add(capture);
    EXPECT_TRUE(repository_.deleteMessage(haunted).ok());
    // Detached before the lines are checked, so the shared logger does not carry the capture into
    // later tests.
    qvlogging::LoggerProvider::shared()->remove(capture);
    EXPECT_FALSE(repository_.existsEvent(haunted->eventIdentifier().uuidString(), "ghost"));
    EXPECT_EQ(capture->warnings(), std::vector<std::string>{"DazErerWarn: AppRepository: conversation not found for "
                                                            "delete. will not remove message from conversation"});
}

TEST_F(AppRepositoryTest, PagesAreOldestFirstWithUndatedFirstAndTheLastIndex)
{
    open();
    ASSERT_TRUE(repository_.conversation("dave", false).ok());
    const auto empty = repository_.loadMessages("dave", StartingIndex::first(), 10, MessageConversationDirection::newestFirst);
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->messages.empty());
    // Event numbers start at 1, so 0 cannot be mistaken for the index of a message.
    EXPECT_EQ(empty->lastMessageIndex, 0);

    // Stored out of time order: event numbers 1..5 hold times 10,50,20,40,30.
    const int64_t base = 1700000000;
    const int64_t offsets[] = {10, 50, 20, 40, 30};
    for (uint16_t i = 0; i < 5; ++i) {
        ASSERT_TRUE(repository_.save(message("dave", base + offsets[i], uint16_t(i + 1))).ok());
    }
    // One request and its expected page. A row's last is the number of the final event reached in
    // the reading direction, not of the last message in the sorted page.
    struct Case {
        StartingIndex start;
        int64_t count;
        MessageConversationDirection direction;
        std::vector<std::string> texts;  // oldest first
        int32_t last;
    };
    using D = MessageConversationDirection;
    // Events are picked by number, starting with the start index itself, and then sorted by time.
    // Newest first with count 2 picks events 5 and 4, at times 30 and 40, giving m5, m4 and last
    // index 4. From 3 it picks 3 and 2, at 20 and 50, giving m3, m2 and last index 2. A start of 0
    // is answered like 1. With -1 all five are read down to event 1.
    const std::vector<Case> cases = {
        {StartingIndex::first(), 2, D::newestFirst, {"m5", "m4"}, 4},
        {StartingIndex::first(), 2, D::oldestFirst, {"m1", "m2"}, 2},
        {StartingIndex::at(3), 2, D::newestFirst, {"m3", "m2"}, 2},
        {StartingIndex::at(3), 2, D::oldestFirst, {"m3", "m4"}, 4},
        {StartingIndex::at(0), 5, D::newestFirst, {"m1"}, 1},
        {StartingIndex::first(), -1, D::newestFirst, {"m1", "m3", "m5", "m4", "m2"}, 1},
    };
    for (const auto& c : cases) {
        const auto page = repository_.loadMessages("dave", c.start, c.count, c.direction);
        ASSERT_TRUE(page.ok());
        EXPECT_EQ(texts(*page), c.texts) << c.count << " " << int(c.direction);
        EXPECT_EQ(page->lastMessageIndex, c.last) << c.count << " " << int(c.direction);
        const auto copies = repository_.loadMessageCopies("dave", c.start, c.count, c.direction);
        ASSERT_TRUE(copies.ok());
        EXPECT_EQ(texts(*copies), c.texts) << "copies " << c.count << " " << int(c.direction);
        EXPECT_EQ(copies->lastMessageIndex, c.last) << "copies " << c.count << " " << int(c.direction);
    }

    // The newest stored message (the last saved), cached and changed in
    // memory as a shown message may be: a page of copies leaves it alone and
    // hands out another object; a cached page hands out that object, filled
    // again from the store.
    const auto newest = repository_.createMessage(repotest::timeBasedId(base + 30, 5));
    newest->text = "shown";
    const auto copies = repository_.loadMessageCopies("dave", StartingIndex::first(), 1, MessageConversationDirection::newestFirst);
    ASSERT_TRUE(copies.ok());
    ASSERT_EQ(copies->messages.size(), 1u);
    EXPECT_NE(copies->messages.front(), newest);
    EXPECT_EQ(copies->messages.front()->eventIdentifier(), newest->eventIdentifier());
    EXPECT_EQ(copies->messages.front()->text, "m5");
    EXPECT_EQ(newest->text, "shown");
    // Reading the copies must not have replaced the cache entry with one of them.
    EXPECT_EQ(repository_.createMessage(newest->eventIdentifier()), newest);
    const auto cached = repository_.loadMessages("dave", StartingIndex::first(), 1, MessageConversationDirection::newestFirst);
    ASSERT_TRUE(cached.ok());
    ASSERT_EQ(cached->messages.size(), 1u);
    EXPECT_EQ(cached->messages.front(), newest);
    EXPECT_EQ(newest->text, "m5");

    // One message as a copy, read on another thread while a save holds the
    // cached messages: it waits for no hold, leaves the shown message alone
    // and loads no conversation into it.
    newest->text = "shown";
    // Held by this thread while the read runs on another, so a read that needed the same lock
    // would be stuck.
    auto hold = repository_.lockCachedMessages();
    // The async policy forces a real thread. A deferred task would not start until get(), and the
    // wait below would report deferred instead of ready.
    auto single = std::async(std::launch::async, [&] { return repository_.loadEventCopy(newest->eventIdentifier().uuidString()); });
    // Ten seconds is an upper limit, not a delay: the wait ends as soon as the copy is read.
    ASSERT_EQ(single.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "waited for the hold";
    hold.unlock();
    const auto copy = single.get();
    ASSERT_TRUE(copy.ok());
    EXPECT_NE(*copy, newest);
    EXPECT_EQ((*copy)->text, "m5");
    EXPECT_EQ((*copy)->conversation(), nullptr);
    EXPECT_EQ(newest->text, "shown");
    EXPECT_FALSE(repository_.loadEventCopy("no-such-event").ok());
    ASSERT_TRUE(repository_.loadEvent(newest->eventIdentifier().uuidString()).ok());
    // The plain load, unlike the copy, fills the cached object again and so drops the text changed
    // in memory.
    EXPECT_EQ(newest->text, "m5");

    // Messages of one second keep the order they were stored in, however
    // the page was read.
    ASSERT_TRUE(repository_.save(message("erin", base + 200, 8)).ok());
    ASSERT_TRUE(repository_.save(message("erin", base + 200, 9)).ok());
    // Newest first reads m9 before m8, and their equal times give a sort nothing to go by. Sorting
    // the rows as read could therefore leave m9 in front; the expected order has to come from the
    // event numbers.
    for (const auto& [count, direction] : std::vector<std::pair<int64_t, D>>{
             {2, D::newestFirst}, {2, D::oldestFirst}, {-1, D::newestFirst}}) {
        const auto page = repository_.loadMessageCopies("erin", StartingIndex::first(), count, direction);
        ASSERT_TRUE(page.ok());
        EXPECT_EQ(texts(*page), (std::vector<std::string>{"m8", "m9"})) << count << " " << int(direction);
    }

    // Undated messages come first and then carry their identifiers' times;
    // an event that cannot be read is left out.
    ASSERT_TRUE(repository_.save(message("dave", base + 100, 6, false)).ok());
    ASSERT_TRUE(repository_.save(message("dave", base + 5, 7, false)).ok());
    // This becomes event 8, after m6 and m7 as events 6 and 7. The page of four below covers
    // events 8 to 5, so the unreadable one uses up a place and three messages remain.
    ASSERT_EQ(AppRepositoryBridge::insertEvent("dave", "junk", "not json"), 101);
    auto conversation = repository_.conversation("dave", true);
    ASSERT_TRUE(conversation.ok());
    (*conversation)->setMessagesValue(std::nullopt);
    const auto page = repository_.loadMessages(*conversation, StartingIndex::first(), 4, D::newestFirst);
    ASSERT_TRUE(page.ok());
    ASSERT_EQ(page->messages.size(), 3u);
    // m6 stands before m5 although its identifier's time is later, base + 100 against base + 30.
    // The order is settled while the two are still undated; the times are filled in afterwards.
    EXPECT_EQ(texts(*page), (std::vector<std::string>{"m7", "m6", "m5"}));
    for (const auto& m : page->messages) ASSERT_TRUE(m->creationDate());
    EXPECT_EQ(page->messages[0]->creationDate(), dazererkit::ChatDate(std::chrono::seconds(base + 5)));
    EXPECT_EQ(page->messages[1]->creationDate(), dazererkit::ChatDate(std::chrono::seconds(base + 100)));
    // The conversation's list took them, sorted by time.
    ASSERT_TRUE((*conversation)->messages());
    // The list was absent before the call, so it now holds just this page's three messages and not
    // the others stored for dave.
    EXPECT_EQ((*conversation)->messages()->size(), 3u);
    EXPECT_EQ((*conversation)->messages()->front()->text, "m7");

    // Beyond 32 bits: withCode -36, the database is not asked.
    const auto big = uint64_t(std::numeric_limits<int32_t>::max()) + 1;
    // The values lie one step outside the range on either side: 2147483648 as start and as count,
    // and -2147483649 as count.
    for (const auto& [start, count] : std::vector<std::pair<StartingIndex, int64_t>>{
             {StartingIndex::at(big), 1}, {StartingIndex::first(), int64_t(big)},
             {StartingIndex::first(), int64_t(std::numeric_limits<int32_t>::min()) - 1}}) {
        const auto refused = repository_.loadMessages("dave", start, count, D::newestFirst);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(dazErer(refused.error()).second, -36);
    }
    // 2147483647 itself is accepted, so the limit is inclusive; a start far beyond the last event
    // is no error.
    EXPECT_TRUE(repository_.loadMessages("dave", StartingIndex::at(big - 1), 1, D::newestFirst).ok());

    // Without a store a page fails with -4.
    repository_.closeStore();
    const auto closed = repository_.loadMessages("dave", StartingIndex::first(), 1, D::newestFirst);
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(dazErer(closed.error()).second, -4);
}

TEST(DazErerErrorTexts, CasesNumbersAndTexts)
{
    using C = DazErerError::Case;
    // The numbers are the codes each case carries in a module error, and from() uses them to find
    // the case again, so changing one breaks the way back.
    const std::vector<std::tuple<C, int64_t, std::string>> plain = {
        {C::conversationDoesNotExist, 1, "DazErer: conversationDoesNotExist"},
        {C::noConversationForMessage, 2, "DazErer: noConversationForMessage"},
        {C::missingEventIdentifier, 3, "DazErer: missingEventIdentifier"},
        {C::wrongFormat, 4, "DazErer: wrongFormat"},
        {C::missingConversationIdentifier, 5, "DazErer: missingConversationIdentifier"},
        {C::codingError, 6, "DazErer: codingError"},
    };
    for (const auto& [kind, number, text] : plain) {
        const DazErerError error(kind);
        EXPECT_EQ(error.errorDescription(), text);
        // The conversion is implicit, so a DazErerError can be returned wherever a module error is
        // expected.
        const dazererkit::KitError kit = error;
        EXPECT_EQ(kit.domain, "DazErerKit.DazErerError");
        EXPECT_EQ(kit.code, number);
        EXPECT_EQ(kit.description, text);
        EXPECT_EQ(DazErerError::from(kit)->kind(), kind);
        EXPECT_FALSE(DazErerError::from(kit)->code());
    }
    // The coded texts begin with "Dazerer", the plain ones with "DazErer". The spelling differs
    // and is compared exactly, as is the space left at the end when the text is empty.
    EXPECT_EQ(DazErerError::withCode(0, "").errorDescription(), "Dazerer: 0 ");
    EXPECT_EQ(DazErerError::withCode(-4, "x").errorDescription(), "Dazerer: -4 x");
    const dazererkit::KitError coded = dazererkit::dazErerErrorForCode(-600);
    EXPECT_EQ(coded.description.rfind("Dazerer: -600 ", 0), 0u);
    // The code must bring some text of its own after the prefix, though its wording is left open.
    EXPECT_GT(coded.description.size(), std::string("Dazerer: -600 ").size());
    EXPECT_EQ(coded.code, 0);
    const auto back = DazErerError::from(coded);
    ASSERT_TRUE(back);
    // The code survives the round trip although the module error's own code is 0.
    EXPECT_EQ(back->code(), -600);
    EXPECT_EQ(back->errorDescription(), coded.description);
    EXPECT_FALSE(DazErerError::from(dazererkit::KitError{"JSONInitable", 1, "x"}));
    // Within the right domain, 0 stands for withCode and 1 to 6 for the plain cases, so 7 has no
    // case to return.
    EXPECT_FALSE(DazErerError::from(dazererkit::KitError{"DazErerKit.DazErerError", 7, "x"}));

    // 0, 100 and 101 are SQLite's OK, ROW and DONE, and all three count as success; 1 becomes an
    // error that keeps its number.
    EXPECT_TRUE(dazererkit::resultForCode(0).ok());
    EXPECT_TRUE(dazererkit::resultForCode(100).ok());
    EXPECT_TRUE(dazererkit::resultForCode(101).ok());
    EXPECT_EQ(DazErerError::from(dazererkit::resultForCode(1).error())->code(), 1);

    // The directions are 1 and -1, so 0 lies between them and is refused, not taken as a default.
    EXPECT_EQ(dazererkit::messageConversationDirectionFromRaw(0), std::nullopt);
    EXPECT_EQ(dazererkit::messageConversationDirectionFromRaw(1), MessageConversationDirection::oldestFirst);
    EXPECT_EQ(dazererkit::messageConversationDirectionFromRaw(-1), MessageConversationDirection::newestFirst);
    EXPECT_EQ(dazererkit::appRepositoryStateFromRaw(2), std::nullopt);
    // Fixes the raw values: open is 0 and closed is 1, so a zero state means open. With just these
    // two states, 2 is refused above.
    EXPECT_EQ(static_cast<int64_t>(AppRepositoryState::openend), 0);
    EXPECT_EQ(static_cast<int64_t>(AppRepositoryState::closed), 1);
    EXPECT_EQ(dazererkit::appRepositoryStateFromRaw(0), AppRepositoryState::openend);
}

}  // namespace
