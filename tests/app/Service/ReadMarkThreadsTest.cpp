// The chat service's read mark and its undoing on the message queue, on the
// very message a conversation screen shows, while the main thread keeps
// reading that message's state as the screen and its bubbles do: the stored
// message changes on the queue, the shown one only on the main queue.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "DazErerKit/UserConversationModel.h"
#include "QVLogging/Logger.h"
#include "app/Service/VelistoMessageHandler/VelistoMessageHandler.h"
#include "platform/MainQueue.h"
#include "platform/ManualRunLoop.h"
#include "testsupport/TestMainQueue.h"
#include "testsupport/TempDir.h"

namespace {

using State = dazererkit::MessageStateModel;
using Message = std::shared_ptr<framework::VelistoMessageModel>;
using Handler = app::VelistoMessageHandler;

// A chat service over the repository, with its background work run at once
// and its message queue given to `messageQueue` (none: the default queue).
std::shared_ptr<Handler> handlerOver(const std::shared_ptr<framework::ChatRepository>& repository,
                                     const std::filesystem::path& folder,
                                     std::function<void(std::function<void()>)> messageQueue = {}) {
    Handler::Environment env;
    env.logger = qvlogging::Logger::create("read-marks");
    env.applicationState = [] { return platform::AppState::active; };
    env.background = [](std::function<void()> work) { work(); };
    env.lockFolder = folder / "lock";
    std::filesystem::create_directories(env.lockFolder);
    auto handler = Handler::make(env);
    app::VelistoMessagingEnvironment messaging;
    messaging.appRepository = repository;
    messaging.concurrentMessageQueue = std::move(messageQueue);
    handler->installMessaging(messaging);
    return handler;
}

// A store of Bob's messages, opened on a hand-pumped main queue.
class ReadMarkThreads : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        ASSERT_TRUE(repository->openStore((dir->path() / "repository.db").string(), std::vector<std::uint8_t>(32, 5)).ok());
    }
    testsupport::TestMainQueue mainQueue;
    std::shared_ptr<platform::ManualRunLoop> loop = mainQueue.loop();
    decltype(testsupport::TempDir::create()) dir = testsupport::TempDir::create("readmarks");
    std::shared_ptr<framework::ChatRepository> repository = std::make_shared<framework::ChatRepository>();
    const std::string partner = "bob@localhost";
};

TEST_F(ReadMarkThreads, TheShownMessageChangesOnlyOnTheMainQueueAndInTheOrderOfTheMarks) {
    const std::string id = dazererkit::UUID::timeBased().uuidString();
    ASSERT_TRUE(repository->save(framework::createMessage(*repository, "hello", id, partner, true, true)).ok());
    // The screen shows copies of the stored messages, not the repository's own.
    auto page = repository->loadMessageCopies(partner, dazererkit::StartingIndex::first(), 10,
                                              dazererkit::MessageConversationDirection::newestFirst);
    ASSERT_TRUE(page && page->messages.size() == 1u);
    const Message shown = page->messages.front();
    ASSERT_EQ(shown->state(), State::delivered);

    auto handler = handlerOver(repository, dir->path());

    struct Step {
        const char* name;
        std::function<std::optional<std::string>()> run;
        State before, after;
        bool readTime;
    };
    const Step steps[] = {
        {"mark", [&] { return handler->markMessageRead(shown, id, partner); }, State::delivered, State::read, true},
        {"unmark", [&] { return handler->unmarkMessageRead(shown, id, partner); }, State::read, State::delivered, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // The step runs as on the handler's message queue while the main
        // thread reads the shown state, as the screen's willDisplay does.
        std::atomic<bool> done{false};
        std::optional<std::string> error;
        std::thread queue([&] {
            error = step.run();
            done = true;
        });
        // At least one read after the start, however soon the step ends.
        std::size_t reads = 0;
        do {
            reads += shown->state().has_value() ? 1 : 0;
        } while (!done);
        queue.join();
        EXPECT_GT(reads, 0u);
        EXPECT_EQ(error, std::nullopt);
        auto stored = repository->loadEvent(id);
        ASSERT_TRUE(stored);
        EXPECT_EQ((*stored)->state(), step.after);
        EXPECT_EQ((*stored)->readTime().has_value(), step.readTime);
        EXPECT_EQ(shown->state(), step.before) << "the shown message changed off the main thread";
        loop->runPending();
        EXPECT_EQ(shown->state(), step.after);
    }

    // Marked and unmarked before the main queue runs: it ends delivered.
    ASSERT_EQ(handler->markMessageRead(shown, id, partner), std::nullopt);
    ASSERT_EQ(handler->unmarkMessageRead(shown, id, partner), std::nullopt);
    loop->runPending();
    EXPECT_EQ(shown->state(), State::delivered);

    handler.reset();
    loop->runPending();
    repository->closeStore();
}

// The rows one scroll step shows ask for their read marks one after the
// other. The marks that wait for the message queue are stored as one burst:
// one job, one commit, one new list of the conversation (a long
// conversation was once published again, and drawn again, for each
// message), and every stored and shown message ends read.
TEST_F(ReadMarkThreads, TheMarksOfABurstOfShownMessagesAreSavedAndPublishedOnce) {
    constexpr int kMessages = 12;
    for (int i = 0; i < kMessages; ++i)
        ASSERT_TRUE(repository
                        ->save(framework::createMessage(*repository, "line " + std::to_string(i),
                                                        dazererkit::UUID::timeBased().uuidString(), partner, true, true))
                        .ok());
    auto page = repository->loadMessageCopies(partner, dazererkit::StartingIndex::first(), kMessages,
                                              dazererkit::MessageConversationDirection::newestFirst);
    ASSERT_TRUE(page && page->messages.size() == static_cast<std::size_t>(kMessages));
    auto conversation = repository->conversation(partner, true);
    ASSERT_TRUE(conversation);

    std::vector<std::function<void()>> queued;
    auto handler = handlerOver(repository, dir->path(), [&](std::function<void()> work) { queued.push_back(std::move(work)); });

    int published = 0;
    auto token = (*conversation)->messagesPublisher().publisher().subscribe([&](const auto&) { ++published; });
    published = 0;
    for (const auto& shown : page->messages) handler->scheduleReadReceipt(shown);
    ASSERT_EQ(queued.size(), 1u) << "one job for the burst";
    queued.front()();
    EXPECT_EQ(published, 1) << "one new list for the burst";
    const auto listed = (*conversation)->messages().value_or(framework::UserConversationModel::MessageList{});
    EXPECT_EQ(listed.size(), static_cast<std::size_t>(kMessages));
    for (const auto& shown : page->messages) {
        const auto stored = repository->loadEventCopy(shown->eventIdentifier().uuidString());
        ASSERT_TRUE(stored);
        EXPECT_EQ((*stored)->state(), State::read);
        EXPECT_TRUE((*stored)->readTime().has_value());
    }
    loop->runPending();
    for (const auto& shown : page->messages) EXPECT_EQ(shown->state(), State::read);

    // A mark asked for once the burst is taken comes in a job of its own.
    queued.clear();
    auto later = framework::createMessage(*repository, "later", dazererkit::UUID::timeBased().uuidString(), partner, true, true);
    ASSERT_TRUE(repository->save(later).ok());
    handler->scheduleReadReceipt(later);
    ASSERT_EQ(queued.size(), 1u);
    queued.front()();
    const auto stored = repository->loadEventCopy(later->eventIdentifier().uuidString());
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)->state(), State::read);

    token.cancel();
    handler.reset();
    loop->runPending();
    repository->closeStore();
}

}  // namespace
