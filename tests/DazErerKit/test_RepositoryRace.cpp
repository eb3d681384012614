// Closing and reopening the repository while other threads call it: every
// call either works on an open store or gets the answer without a store;
// none touches a store that is being destroyed. Also run under
// ThreadSanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <optional>
#include <utility>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DazErerKit/AppRepository.h"
#include "RepositoryTestModels.h"
#include "testsupport/TempDir.h"

namespace {

using dazererkit::AppRepositoryBridge;

TEST(RepositoryRace, CloseAndReopenRacingCalls)
{
    auto dir = testsupport::TempDir::create("reporace");
    ASSERT_TRUE(dir.ok());
    const std::string path = dir->file("repository.db").string();
    const std::vector<uint8_t> key(32, 0x21);
    ASSERT_EQ(AppRepositoryBridge::openStore(path, key), 0);
    ASSERT_EQ(AppRepositoryBridge::storeConversation("bob", "{}"), 101);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(AppRepositoryBridge::insertEvent("bob", "E" + std::to_string(i), "x"), 101);

    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::atomic<int> unexpected{0};
    auto caller = [&](int seed) {
        int round = seed;
        while (!stop.load()) {
            ++round;
            int32_t code = 0;
            int32_t last = 0;
            const auto events = AppRepositoryBridge::loadEvents("bob", -1, 5, -1, &code, &last);
            if (!((code == 101 && events.size() == 5) || (code == -4 && events.empty()))) ++unexpected;
            const int32_t stored = AppRepositoryBridge::storeAttachmentStatus("M" + std::to_string(round % 7), "bob", 1);
            if (stored != 101 && stored != -4) ++unexpected;
            const auto highest = AppRepositoryBridge::getHighestEventNumber("bob");
            if (highest != 20 && highest != 0) ++unexpected;
            ++answered;
        }
    };
    std::vector<std::thread> callers;
    for (int t = 0; t < 3; ++t) callers.emplace_back(caller, t * 1000);
    for (int cycle = 0; cycle < 8; ++cycle) {
        AppRepositoryBridge::closeStore();
        std::this_thread::yield();
        ASSERT_EQ(AppRepositoryBridge::openStore(path, key), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    AppRepositoryBridge::deleteStore();
    stop = true;
    for (auto& t : callers) t.join();
    EXPECT_GT(answered.load(), 0);
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_EQ(AppRepositoryBridge::getSqlCode(), AppRepositoryBridge::kNoStore);
}

TEST(RepositoryRace, FacadeClosedWhileOtherThreadsLoadAndSave)
{
    auto dir = testsupport::TempDir::create("reporace");
    ASSERT_TRUE(dir.ok());
    const std::string path = dir->file("repository.db").string();
    const std::vector<uint8_t> key(32, 0x22);
    dazererkit::AppRepository<repotest::TestConversation, repotest::TestMessage> repository;
    ASSERT_TRUE(repository.openStore(path, key).ok());

    std::atomic<bool> stop{false};
    std::atomic<int> unexpected{0};
    std::mutex seenMutex;
    std::vector<std::string> seen;  // what the unexpected failures were
    auto worker = [&](int index) {
        uint16_t seq = static_cast<uint16_t>(index * 10000);
        const std::string name = "user" + std::to_string(index);
        while (!stop.load()) {
            auto message = repository.createMessage(repotest::timeBasedId(1700000000 + seq, seq));
            ++seq;
            message->setConversationName(name);
            const auto saved = repository.save(message);
            const auto page = repository.loadMessages(name, dazererkit::StartingIndex::first(), 3,
                                                      dazererkit::MessageConversationDirection::newestFirst);
            // Failures are the store's absence or a conversation made in a
            // closed moment; never anything else.
            for (const dazererkit::KitError* error : {saved.ok() ? nullptr : &saved.error(),
                                                      page.ok() ? nullptr : &page.error()}) {
                if (!error) continue;
                const auto parsed = dazererkit::DazErerError::from(*error);
                if (!parsed || !parsed->code() || (*parsed->code() != -4 && *parsed->code() != 19)) {
                    ++unexpected;
                    std::lock_guard lock(seenMutex);
                    seen.push_back(!parsed ? error->domain + " " + std::to_string(error->code)
                                           : !parsed->code() ? "no code" : "code " + std::to_string(*parsed->code()));
                }
            }
            (void)repository.state();
        }
    };
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t) workers.emplace_back(worker, t);
    for (int cycle = 0; cycle < 8; ++cycle) {
        repository.closeStore();
        ASSERT_TRUE(repository.openStore(path, key).ok());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
    for (auto& t : workers) t.join();
    repository.closeStore();
    std::string listed;
    for (const auto& text : seen) listed += text + "; ";
    EXPECT_EQ(unexpected.load(), 0) << listed;
}

// A change of a shared cached message made under the repository's hold
// reaches the store although another thread loads the message between the
// change and the save: the load waits for the save, so it neither puts the
// stored text back into the message nor gets that text stored instead.
TEST(RepositoryRace, ALoadBetweenAChangeAndItsSaveWaitsForTheSave)
{
    auto dir = testsupport::TempDir::create("reporace");
    ASSERT_TRUE(dir.ok());
    dazererkit::AppRepository<repotest::TestConversation, repotest::TestMessage> repository;
    ASSERT_TRUE(repository.openStore(dir->file("repository.db").string(), std::vector<uint8_t>(32, 0x23)).ok());
    auto message = repository.createMessage(repotest::timeBasedId(1700000000, 1));
    message->setConversationName("bob");
    message->text = "as received";
    ASSERT_TRUE(repository.save(message).ok());

    std::atomic<bool> loadStarted{false};
    std::atomic<bool> loadDone{false};
    std::thread loader;
    {
        const auto hold = repository.lockCachedMessages();
        message->text = "with its attachment";
        loader = std::thread([&] {
            loadStarted = true;
            (void)repository.loadMessages("bob", dazererkit::StartingIndex::first(), 10,
                                          dazererkit::MessageConversationDirection::newestFirst);
            loadDone = true;
        });
        while (!loadStarted) std::this_thread::yield();
        // Time enough for the load to fill the message if nothing held it back.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(loadDone.load()) << "the load waits for the hold";
        ASSERT_TRUE(repository.save(message).ok());
    }
    loader.join();
    EXPECT_EQ(message->text, "with its attachment");
    const auto stored = repository.loadMessageCopies("bob", dazererkit::StartingIndex::first(), 10,
                                                     dazererkit::MessageConversationDirection::newestFirst);
    ASSERT_TRUE(stored.ok());
    ASSERT_EQ(stored->messages.size(), 1u);
    EXPECT_EQ(stored->messages[0]->text, "with its attachment");
    repository.closeStore();
}

// The first record written waits at this gate until the test opens it (the
// others pass), so a second caller can be sent in while a new
// conversation's record is being written.
struct RecordGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = true, waiting = false, open = false;
    void pass()
    {
        std::unique_lock lock(mutex);
        if (!std::exchange(armed, false)) return;
        waiting = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(5), [this] { return open; });
    }
    bool reached()
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [this] { return waiting; });
    }
    void openUp()
    {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        changed.notify_all();
    }
};

// While the repository is closed, a new conversation cannot be written, so
// no caller gets it: one handed to a second caller while the first caller's
// write was still failing would be held (by a screen) apart from the
// conversation the next caller makes, and never see what is stored on it.
TEST(RepositoryRace, ANewConversationWhoseRecordFailsIsHandedToNoCaller)
{
    dazererkit::AppRepository<repotest::TestConversation, repotest::TestMessage> repository;
    RecordGate gate;
    repotest::TestConversation::beforeRecord = [&gate] { gate.pass(); };
    std::optional<bool> firstGot, secondGot;
    std::thread first([&] { firstGot = repository.conversation("bob", false).ok(); });
    if (!gate.reached()) {
        gate.openUp();
        first.join();
        repotest::TestConversation::beforeRecord = nullptr;
        FAIL() << "the first call never wrote its record";
    }
    std::atomic<bool> secondDone{false};
    std::thread second([&] {
        secondGot = repository.conversation("bob", false).ok();
        secondDone = true;
    });
    // Time enough for the second call to come back if it does not wait.
    for (int i = 0; i < 30 && !secondDone; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    gate.openUp();
    first.join();
    second.join();
    repotest::TestConversation::beforeRecord = nullptr;
    EXPECT_EQ(firstGot, false);
    EXPECT_EQ(secondGot, false) << "a conversation whose record was never written was handed out";
    EXPECT_FALSE(repository.conversation("bob", true).ok());
}

// Two threads that load one stored conversation at once get one object: the
// first is held while its object is made, the second loads meanwhile. A
// second object put over the first in the cache would leave one caller
// apart from what the others store on the cached one.
TEST(RepositoryRace, TwoLoadsOfOneStoredConversationShareOneObject)
{
    auto dir = testsupport::TempDir::create("reporace");
    ASSERT_TRUE(dir.ok());
    dazererkit::AppRepository<repotest::TestConversation, repotest::TestMessage> repository;
    ASSERT_TRUE(repository.openStore(dir->file("repository.db").string(), std::vector<uint8_t>(32, 0x24)).ok());
    ASSERT_EQ(AppRepositoryBridge::storeConversation("bob", repotest::TestConversationMirror{"bob", {}, {}}.jsonText()), 101);
    RecordGate gate;
    repotest::TestConversation::onMade = [&gate] { gate.pass(); };
    const auto ask = [&](bool made) -> std::shared_ptr<repotest::TestConversation> {
        auto found = repository.conversation("bob", made);
        return found ? *found : nullptr;
    };
    std::shared_ptr<repotest::TestConversation> firstGot, secondGot;
    std::thread first([&] { firstGot = ask(false); });
    if (!gate.reached()) {
        gate.openUp();
        first.join();
        repotest::TestConversation::onMade = nullptr;
        FAIL() << "the first load made no conversation";
    }
    secondGot = ask(false);
    gate.openUp();
    first.join();
    repotest::TestConversation::onMade = nullptr;
    ASSERT_TRUE(firstGot && secondGot);
    EXPECT_EQ(firstGot.get(), secondGot.get()) << "the two loads got two objects";
    EXPECT_EQ(ask(true).get(), secondGot.get());
    repository.closeStore();
}

// A refill of the cached conversations from their records (as the
// timelines are made again) must not set back a status changed meanwhile:
// the refill is held between its read of the record and its fill while the
// new status is set and stored; then a change set before a refill and
// stored after it.
TEST(RepositoryRace, ARefillKeepsAStatusChangedSinceItsRead)
{
    auto dir = testsupport::TempDir::create("reporace");
    ASSERT_TRUE(dir.ok());
    const std::string path = dir->file("repository.db").string();
    const std::vector<uint8_t> key(32, 0x25);
    dazererkit::AppRepository<repotest::TestConversation, repotest::TestMessage> repository;
    ASSERT_TRUE(repository.openStore(path, key).ok());
    auto made = repository.conversation("bob", false);
    ASSERT_TRUE(made.ok());
    const auto bob = *made;
    bob->setStatus("away");
    ASSERT_TRUE(repository.store(*bob).ok());

    RecordGate gate;
    repotest::TestConversationMirror::onRecordRead = [&gate] { gate.pass(); };
    std::thread refill([&] { EXPECT_TRUE(repository.listCovnersations().ok()); });
    if (!gate.reached()) {
        gate.openUp();
        refill.join();
        repotest::TestConversationMirror::onRecordRead = nullptr;
        FAIL() << "the refill never read the record";
    }
    auto found = repository.conversation("bob", true);
    ASSERT_TRUE(found.ok());
    (*found)->setStatus("online");
    ASSERT_TRUE(repository.store(**found).ok());
    gate.openUp();
    refill.join();
    repotest::TestConversationMirror::onRecordRead = nullptr;
    EXPECT_EQ(bob->status(), "online") << "the refill put the status read before the change back";

    // Set, refilled, then stored: the store writes the new status.
    bob->setStatus("busy");
    ASSERT_TRUE(repository.listCovnersations().ok());
    EXPECT_EQ(bob->status(), "busy");
    ASSERT_TRUE(repository.store(*bob).ok());
    // Once stored, a refill takes what another writer stored in the record.
    ASSERT_TRUE(dazererkit::isDazErerSuccess(
        AppRepositoryBridge::storeConversation("bob", repotest::TestConversationMirror{"bob", {}, "gone"}.jsonText())));
    ASSERT_TRUE(repository.listCovnersations().ok());
    EXPECT_EQ(bob->status(), "gone");
    repository.closeStore();
}

}  // namespace
