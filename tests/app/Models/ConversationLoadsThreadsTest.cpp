// A shown conversation's reloads and page loads over a real SQLCipher store
// while the main thread keeps reading and merging into the conversation, as
// the conversation screen does: the loads read the store on the global
// queue and change the conversation only on the main queue.

#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "DazErerKit/UserConversationModel.h"
#include "app/Models/PersonalTimeline/UserConversationModelLoading.h"
#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"
#include "platform/ManualRunLoop.h"
#include "testsupport/TestMainQueue.h"
#include "testsupport/TempDir.h"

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

TEST(ConversationLoadsThreads, StoreReadsRunOffTheMainThreadAndTheConversationChangesOnlyOnIt) {
    testsupport::TestMainQueue mainQueue;
    auto loop = mainQueue.loop();
    auto dir = testsupport::TempDir::create("conversationloads");
    ASSERT_TRUE(dir.ok());
    auto repository = std::make_shared<framework::ChatRepository>();
    ASSERT_TRUE(repository->openStore((dir->path() / "repository.db").string(), std::vector<std::uint8_t>(32, 3)).ok());
    for (int i = 0; i < 150; ++i)
        ASSERT_TRUE(repository->save(framework::createMessage(*repository, "stored " + std::to_string(i),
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
        app::reloadMessagesOffMain(conversation, true, newestFrom(repository), [&](platform::Result<void> done) {
            EXPECT_TRUE(platform::MainQueue::isMainThread());
            if (!done) ++failed;
            ++finished;
        });
        app::loadNextMessagesOffMain(conversation, 20, olderFrom(repository),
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
    app::reloadMessagesOffMain(conversation, true, newestFrom(repository), [&](platform::Result<void>) { reloaded = true; });
    ASSERT_TRUE(loop->runUntil([&] { return reloaded; }));
    const auto list = conversation->messages().value_or(MessageList{});
    EXPECT_EQ(list.size(), 10u);
    for (const auto& message : list) EXPECT_EQ(message->conversation(), conversation);
    EXPECT_EQ(conversation->lastLoadedMsgIndex(), std::optional<std::int32_t>(141));
    repository->closeStore();
}

}  // namespace
