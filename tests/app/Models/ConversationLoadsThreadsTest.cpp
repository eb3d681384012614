// A shown conversation's reloads and page loads over a real SQLCipher store
// while the main thread keeps reading and merging into the conversation, as
// the conversation screen does: the loads read the store on the global
// queue and change the conversation only on the main queue.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DazErerKit/UserConversationModel.h"
#include "TempChatStore.h"
#include "app/Models/PersonalTimeline/UserConversationModelLoading.h"
#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"
#include "platform/ManualRunLoop.h"
#include "testsupport/TestMainQueue.h"

namespace {

using MessageList = framework::UserConversationModel::MessageList;

app::ReadNewestMessages newestFrom(const std::shared_ptr<framework::ChatRepository>& repository) {
    return [repository](const app::ReloadRequest& request) -> platform::Result<std::optional<app::MessagePage>> {
        auto page = app::readNewestMessages(*repository, request);
        if (!page) return platform::Error{0, page.error().description};
        return std::move(page).value();
    };
}

app::ReadOlderMessages olderFrom(const std::shared_ptr<framework::ChatRepository>& repository) {
    return [repository](const std::string& user, std::optional<std::int32_t> index, int count)
               -> platform::Result<app::MessagePage> {
        auto page = app::readOlderMessages(*repository, user, index, count);
        if (!page) return platform::Error{0, page.error().description};
        return std::move(page).value();
    };
}

// Runs `steps` steps of `chatQueue` on a thread of its own and `read` here,
// as the main thread, again and again from the first step's end to the
// last's.
void readWhileTheChatQueueRuns(int steps, const std::function<void(int)>& chatQueue, const std::function<void()>& read) {
    std::atomic<bool> started{false};
    std::atomic<bool> reading{false};
    std::atomic<bool> finished{false};
    std::thread queue([&] {
        for (int n = 0; n < steps; ++n) {
            chatQueue(n);
            started = true;
            // On a busy machine the queue could run every step before the
            // main thread reads once; the rest of the steps wait for its
            // first read, so the two really overlap.
            while (n == 0 && !reading) std::this_thread::yield();
        }
        finished = true;
    });
    while (!started) std::this_thread::yield();
    do {
        read();
        reading = true;
    } while (!finished);
    queue.join();
}

class ConversationLoadsThreads : public apptest::TempChatStore {};

TEST_F(ConversationLoadsThreads, StoreReadsRunOffTheMainThreadAndTheConversationChangesOnlyOnIt) {
    testsupport::TestMainQueue mainQueue;
    auto loop = mainQueue.loop();
    for (int i = 0; i < 150; ++i)
        ASSERT_TRUE(repository_->save(framework::createMessage(*repository_, "stored " + std::to_string(i),
                                                              dazererkit::UUID::timeBased().uuidString(),
                                                              "alice@localhost", i % 2 == 0, false)).ok());
    auto conversation = std::make_shared<framework::UserConversationModel>("alice@localhost");
    std::atomic<int> changesOffMain{0};
    auto watch = conversation->messagesPublisher().publisher().subscribe([&](const auto&) {
        if (!platform::MainQueue::isMainThread()) ++changesOffMain;
    });

    // Each round: a forced reload and an older page at once, over pages
    // that overlap, the page merged on the main thread as the screen merges
    // it, while the main thread reads the list, the shown messages and the
    // position. The stored messages are in the repository's message cache
    // (they were made through it), as in the running program.
    constexpr int kRounds = 40;
    int finished = 0;
    int failed = 0;
    for (int round = 0; round < kRounds; ++round) {
        app::reloadMessagesOffMain(conversation, true, newestFrom(repository_), [&](platform::Result<void> done) {
            EXPECT_TRUE(platform::MainQueue::isMainThread());
            if (!done) ++failed;
            ++finished;
        });
        app::loadNextMessagesOffMain(conversation, 20, olderFrom(repository_),
                                     [&](platform::Result<MessageList> page) {
                                         EXPECT_TRUE(platform::MainQueue::isMainThread());
                                         if (!page) ++failed;
                                         auto merged = conversation->messages().value_or(MessageList{});
                                         for (const auto& message : page.value()) merged.push_back(message);
                                         dazererkit::setMessages(*conversation, std::move(merged));
                                         ++finished;
                                     });
        std::size_t seen = 0;
        for (int read = 0; read < 50; ++read) {
            if (auto list = conversation->messages()) {
                for (const auto& message : *list) seen += message->content().value_or("").size();
            }
            if (auto index = conversation->lastLoadedMsgIndex()) seen += static_cast<std::size_t>(*index);
            loop->runPending();
        }
        (void)seen;
    }
    ASSERT_TRUE(loop->runUntil([&] { return finished == 2 * kRounds; }));
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(changesOffMain, 0) << "the conversation changed off the main thread";

    // Settled, from an empty conversation: a forced reload holds the newest
    // ten, each pointing back at the conversation, and the position of the
    // oldest of them.
    conversation->setMessagesValue(std::nullopt);
    bool reloaded = false;
    app::reloadMessagesOffMain(conversation, true, newestFrom(repository_), [&](platform::Result<void>) { reloaded = true; });
    ASSERT_TRUE(loop->runUntil([&] { return reloaded; }));
    const auto list = conversation->messages().value_or(MessageList{});
    EXPECT_EQ(list.size(), 10u);
    for (const auto& message : list) EXPECT_EQ(message->conversation(), conversation);
    EXPECT_EQ(conversation->lastLoadedMsgIndex(), std::optional<std::int32_t>(141));
}

// Older pages merged on the main thread while the chat's queue saves the
// read state of listed messages into the same conversation, as it does
// while the user scrolls up a conversation he reads. A save puts its
// message into the cached conversation's list: one that put back the list
// it read before a merge lost that page on screen for good (the paging
// goes on from the page's index). Every stored message stays listed, the
// subscribers' last list is the conversation's, and the store keeps them.
TEST_F(ConversationLoadsThreads, OlderPagesMergedWhileReadStatesAreSavedLoseNoListedMessage) {
    const std::string user = "alice@localhost";
    constexpr std::size_t kStored = 300;
    const auto now = dazererkit::ChatDate::clock::now();
    std::vector<std::string> newest;  // the read states saved: the newest ten, listed in every round
    for (std::size_t i = 0; i < kStored; ++i) {
        auto message = framework::createMessage(*repository_, "stored " + std::to_string(i),
                                                dazererkit::UUID::timeBased().uuidString(), user, true, false,
                                                now - std::chrono::seconds(kStored - i));
        ASSERT_TRUE(message && repository_->save(message).ok());
        if (i + 10 >= kStored) newest.push_back(message->eventIdentifier().uuidString());
    }
    auto found = repository_->conversation(user, true);
    ASSERT_TRUE(found.ok());
    const auto conversation = *found;
    std::atomic<std::size_t> delivered{0};
    auto watch = conversation->messagesPublisher().publisher().subscribe(
        [&](const std::optional<MessageList>& list) { delivered = list ? list->size() : 0; });

    // As the chat service marks a message read: under the cached messages'
    // hold, the cached message loaded, changed and saved.
    std::atomic<bool> stop{false};
    std::atomic<int> saved{0};
    std::thread readStates([&] {
        for (std::size_t n = 0; !stop; ++n) {
            const auto hold = repository_->lockCachedMessages();
            auto stored = repository_->loadEvent(newest[n % newest.size()]);
            if (!stored) continue;
            (*stored)->setState(n % 2 ? dazererkit::MessageStateModel::read : dazererkit::MessageStateModel::delivered);
            if (repository_->save(*stored).ok()) ++saved;
        }
    });
    constexpr int kRounds = 12;
    std::vector<std::size_t> shortLists;
    for (int round = 0; round < kRounds && !testing::Test::HasFatalFailure(); ++round) {
        app::ReloadRequest request;
        request.user = user;
        request.force = true;
        request.listed = app::reloadRequest(*conversation, true).listed;
        auto start = app::readNewestMessages(*repository_, request);
        ASSERT_TRUE(start.ok() && start.value());
        app::applyNewestMessages(conversation, std::move(*start.value()), request.listed);
        for (int pages = 0; pages < 100; ++pages) {
            auto page = app::readOlderMessages(*repository_, user, conversation->lastLoadedMsgIndex(), 20);
            ASSERT_TRUE(page.ok());
            if (page.value().messages.empty()) break;
            app::mergeOlderMessages(*conversation, app::takeOlderMessages(conversation, std::move(page).value()));
        }
        const auto listed = conversation->messages().value_or(MessageList{}).size();
        if (listed != kStored) shortLists.push_back(listed);
    }
    stop = true;
    readStates.join();
    EXPECT_GT(saved.load(), 0);
    std::string lengths;
    for (const auto length : shortLists) lengths += " " + std::to_string(length);
    EXPECT_TRUE(shortLists.empty()) << shortLists.size() << " of " << kRounds << " rounds ended short of " << kStored
                                    << " messages:" << lengths;
    EXPECT_EQ(delivered.load(), conversation->messages().value_or(MessageList{}).size());
    auto all = repository_->loadMessageCopies(user, dazererkit::StartingIndex::first(), -1,
                                             dazererkit::MessageConversationDirection::newestFirst);
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(all.value().messages.size(), kStored) << "the store lost messages";
}

// The chat's queue marks a shown message read and unread again, as its read
// receipts and their failures do: under the cached messages' hold it loads
// the message (the very object the screen shows), changes its state and
// read time and saves it, while the main thread reads them. Under
// ThreadSanitizer: no race; and the last change is what both hold.
TEST_F(ConversationLoadsThreads, ReadStatesChangedOnTheChatQueueAreReadOnTheMainThreadWithoutARace) {
    auto shown = framework::createMessage(*repository_, "shown", dazererkit::UUID::timeBased().uuidString(),
                                          "alice@localhost", true, false);
    ASSERT_TRUE(shown && repository_->save(shown).ok());
    const auto identifier = shown->eventIdentifier().uuidString();
    constexpr int kMarks = 300;
    std::size_t reads = 0;
    readWhileTheChatQueueRuns(
        kMarks,
        [&](int n) {
            const auto hold = repository_->lockCachedMessages();
            auto stored = repository_->loadEvent(identifier);
            if (!stored) return;
            const bool read = n % 2 == 0;
            (*stored)->setState(read ? dazererkit::MessageStateModel::read : dazererkit::MessageStateModel::delivered);
            (*stored)->setReadTime(read ? std::optional(dazererkit::ChatDate::clock::now()) : std::nullopt);
            (void)repository_->save(*stored);
        },
        [&] {
            if (shown->state() == dazererkit::MessageStateModel::read) ++reads;
            if (shown->readTime()) ++reads;
            if (shown->deliveryTime()) ++reads;
        });
    (void)reads;
    auto last = repository_->loadEvent(identifier);
    ASSERT_TRUE(last.ok());
    EXPECT_EQ(last.value(), shown) << "the repository_ hands out the shown message itself";
    EXPECT_EQ(shown->state(), dazererkit::MessageStateModel::delivered);
    EXPECT_FALSE(shown->readTime());
    auto copy = repository_->loadEventCopy(identifier);
    ASSERT_TRUE(copy.ok());
    EXPECT_EQ(copy.value()->state(), dazererkit::MessageStateModel::delivered) << "the store holds the last change";
}

// Each load of a stored message on the chat's queue fills the cached
// conversation again from its record, the encryption setting and the
// partner's OMEMO flag among it, while the screen reads them on the main
// thread to draw its lock.
TEST_F(ConversationLoadsThreads, TheConversationRefilledOnTheChatQueueIsReadOnTheMainThreadWithoutARace) {
    auto stored = framework::createMessage(*repository_, "stored", dazererkit::UUID::timeBased().uuidString(),
                                           "alice@localhost", true, false);
    ASSERT_TRUE(stored && repository_->save(stored).ok());
    auto conversation = repository_->conversation("alice@localhost", true);
    ASSERT_TRUE(conversation.ok());
    const auto shown = conversation.value();
    shown->setEncryptionSetting(dazererkit::EncryptionSettingModel::possibleUse);
    shown->setHasOmemo(true);
    ASSERT_TRUE(repository_->store(*shown).ok());
    const auto identifier = stored->eventIdentifier().uuidString();
    std::size_t encrypted = 0;
    readWhileTheChatQueueRuns(
        300, [&](int) { EXPECT_TRUE(repository_->loadEvent(identifier).ok()); },
        [&] {
            if (shown->encryptionSetting() == dazererkit::EncryptionSettingModel::possibleUse) ++encrypted;
            if (shown->hasOmemo()) ++encrypted;
        });
    EXPECT_GT(encrypted, 0u);
    EXPECT_EQ(shown->encryptionSetting(), dazererkit::EncryptionSettingModel::possibleUse);
    EXPECT_TRUE(shown->hasOmemo());
    EXPECT_TRUE(shown->shouldUseOmemo());
}

// A listed message refilled from a record that holds other texts (the
// record written again with a corrected text, a name learnt since) on the
// chat's queue, while the screen reads its text and names on the main
// thread to draw its bubble.
TEST_F(ConversationLoadsThreads, AMessageRefilledWithOtherTextsIsReadOnTheMainThreadWithoutARace) {
    auto shown = framework::createMessage(*repository_, "the first text of the message, longer than a short string",
                                          dazererkit::UUID::timeBased().uuidString(), "alice@localhost", false, false);
    ASSERT_TRUE(shown);
    std::vector<framework::VelistoMessageModelCodingMirror> records(2, shown->codingMirror());
    records[0].senderName = "alice@localhost/the-first-of-her-resources";
    records[0].receiverName = "bob@localhost/the-first-of-his-resources";
    records[0].conversationName = "alice@localhost.the-first-conversation-name";
    records[1].content = "the second text, longer again than the first one was, so it does not fit in place";
    records[1].senderName = "alice@localhost/the-second-of-her-resources-and-longer";
    records[1].receiverName = "bob@localhost/the-second-of-his-resources-and-longer";
    records[1].conversationName = "alice@localhost.the-second-conversation-name-and-longer";
    std::size_t seen = 0;
    readWhileTheChatQueueRuns(
        400, [&](int n) { shown->fillWith(records[static_cast<std::size_t>(n % 2)]); },
        [&] {
            seen += shown->content().value_or("").size() + shown->senderName().value_or("").size() +
                    shown->receiverName().value_or("").size() + shown->conversationName().value_or("").size();
            // The bubble reads its shown part in place.
            seen += shown->readContent([](const std::optional<std::string>& text) { return text ? text->size() : 0; });
        });
    EXPECT_GT(seen, 0u);
    EXPECT_EQ(shown->content(), records[1].content) << "the last refill holds";
    EXPECT_EQ(shown->senderName(), records[1].senderName);
    EXPECT_EQ(shown->receiverName(), records[1].receiverName);
    EXPECT_EQ(shown->conversationName(), records[1].conversationName);
}

// A listed message refilled from a record whose attachment was learnt since
// (its descriptor and the stored file) or whose receive error changed, on
// the chat's queue, while the screen reads them on the main thread to draw
// the bubble's error line and attachment.
TEST_F(ConversationLoadsThreads, AMessageRefilledWithAnotherAttachmentIsReadOnTheMainThreadWithoutARace) {
    auto shown = framework::createMessage(*repository_, "an attachment", dazererkit::UUID::timeBased().uuidString(),
                                          "alice@localhost", false, false);
    ASSERT_TRUE(shown);
    std::vector<framework::VelistoMessageModelCodingMirror> records(2, shown->codingMirror());
    records[0].receiveError =
        dazererkit::ReceiveMsgErrorModel{"alice@localhost", "12", "m1", 0, 5, -7, "the first status of the error"};
    records[0].localAttachentData = framework::LocalData{"attachments/the-first-file-with-a-long-name.bin", std::nullopt};
    dazererkit::AttachmentDescriptorModel descriptor;
    descriptor.fileName = "the-second-file-with-a-longer-name-than-the-first.png";
    descriptor.baseUriRemote = "https://files.localhost/the-second-upload-with-a-long-path";
    records[1].attachmentDescriptor = descriptor;
    records[1].receiveError =
        dazererkit::ReceiveMsgErrorModel{"alice@localhost", "13", "m2", 0, 6, -8, "the second status, longer again"};
    records[1].localAttachentData =
        framework::LocalData{"attachments/the-second-file-with-a-longer-name-than-the-first.png", std::nullopt};
    std::size_t seen = 0;
    readWhileTheChatQueueRuns(
        400, [&](int n) { shown->fillWith(records[static_cast<std::size_t>(n % 2)]); },
        [&] {
            if (const auto error = shown->receiveError()) seen += error->statusMSG.size();
            if (const auto attachment = shown->attachmentDescriptor()) seen += attachment->fileName.value_or("").size();
            if (const auto local = shown->localAttachentData()) seen += local->pathInDocuments.size();
        });
    EXPECT_GT(seen, 0u);
    EXPECT_EQ(shown->receiveError(), records[1].receiveError) << "the last refill holds";
    ASSERT_TRUE(shown->attachmentDescriptor());
    EXPECT_EQ(shown->attachmentDescriptor()->fileName, descriptor.fileName);
    ASSERT_TRUE(shown->localAttachentData());
    EXPECT_EQ(shown->localAttachentData()->pathInDocuments, records[1].localAttachentData->pathInDocuments);
}

// The screen reloads a conversation (the store read on the global queue,
// the list replaced on the main queue) while the chat's queue saves new
// messages into it. A reload lists as many of the newest as were shown, so
// older ones leave the list; but the newest message a save listed before a
// reload changed the list is listed right after it, and once both stop the list
// holds the newest saved messages without a gap, each once.
TEST_F(ConversationLoadsThreads, ReloadsWhileNewMessagesAreSavedKeepTheNewestListed) {
    testsupport::TestMainQueue mainQueue;
    auto loop = mainQueue.loop();
    const std::string user = "alice@localhost";
    const auto store = [&](const std::string& text, const std::string& identifier) {
        auto message = framework::createMessage(*repository_, text, identifier, user, true, false);
        return message && repository_->save(message).ok();
    };
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(store("stored", dazererkit::UUID::timeBased().uuidString()));
    auto found = repository_->conversation(user, true);
    ASSERT_TRUE(found.ok());
    const auto conversation = *found;
    constexpr int kSaved = 80;
    std::vector<std::string> saved;
    for (int i = 0; i < kSaved; ++i) saved.push_back(dazererkit::UUID::timeBased().uuidString());
    std::map<std::string, int> order;
    for (int i = 0; i < kSaved; ++i) order.emplace(saved[static_cast<std::size_t>(i)], i);
    // A save lists its message on the chat's queue: the newest listed there.
    std::atomic<int> lastListed{-1};
    auto watch = conversation->messagesPublisher().publisher().subscribe([&](const std::optional<MessageList>& list) {
        if (platform::MainQueue::isMainThread() || !list || list->empty()) return;
        if (const auto at = order.find(list->back()->eventIdentifier().uuidString()); at != order.end())
            lastListed = std::max(lastListed.load(), at->second);
    });
    std::atomic<int> lastSaved{-1};
    std::thread chatQueue([&] {
        for (int i = 0; i < kSaved; ++i)
            if (store("new " + std::to_string(i), saved[static_cast<std::size_t>(i)])) lastSaved = i;
    });
    const auto lists = [&](const MessageList& list, const std::string& identifier) {
        return std::any_of(list.begin(), list.end(),
                           [&](const auto& message) { return message->eventIdentifier().uuidString() == identifier; });
    };
    int reloads = 0;
    std::vector<int> dropped;
    while (lastSaved.load() < kSaved - 1) {
        bool done = false;
        app::reloadMessagesOffMain(conversation, true, newestFrom(repository_), [&](platform::Result<void>) {
            const int last = lastListed.load();
            if (last >= 0 && !lists(conversation->messages().value_or(MessageList{}), saved[static_cast<std::size_t>(last)]))
                dropped.push_back(last);
            done = true;
        });
        ASSERT_TRUE(loop->runUntil([&] { return done; }));
        ++reloads;
    }
    chatQueue.join();
    loop->runPending();
    watch.cancel();
    std::string which;
    for (const int index : dropped) which += " " + std::to_string(index);
    EXPECT_TRUE(dropped.empty()) << dropped.size() << " of " << reloads << " reloads left out the newest message a save listed:"
                                 << which;
    const auto list = conversation->messages().value_or(MessageList{});
    std::set<std::string> listed;
    for (const auto& message : list) listed.insert(message->eventIdentifier().uuidString());
    EXPECT_EQ(listed.size(), list.size()) << "a message listed twice";
    const auto first = std::find_if(saved.begin(), saved.end(), [&](const auto& id) { return listed.count(id) > 0; });
    std::size_t gaps = 0;
    for (auto at = first; at != saved.end(); ++at) gaps += listed.count(*at) ? 0 : 1;
    EXPECT_NE(first, saved.end());
    EXPECT_EQ(gaps, 0u) << "saved messages missing between listed ones";
}

}  // namespace
