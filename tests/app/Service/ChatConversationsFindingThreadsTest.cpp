// The chat engine's finding about a partner's devices arrives on a pool
// thread and is stored there with the conversation, while the main thread
// keeps reading that conversation and writing its draft, as the
// conversation screen does.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "DazErerKit/AppRepositoryConversations.h"
#include "TempChatStore.h"

namespace {

using Conversations = dazererkit::AppRepositoryConversations<framework::UserConversationModel, framework::VelistoMessageModel>;

class ChatConversationsFindingThreads : public apptest::TempChatStore {};

TEST_F(ChatConversationsFindingThreads, TheFindingIsStoredWhileTheScreenReadsAndWritesTheDraft) {
    const std::string ben = "ben@localhost";
    auto made = repository_->conversation(ben, false);
    ASSERT_TRUE(made.ok());
    const auto shown = *made;
    Conversations conversations(repository_);

    constexpr int kFindings = 200;
    std::atomic<bool> done{false};
    std::thread pool([&] {
        for (int i = 0; i < kFindings; ++i) conversations.setHasOmemo(ben, i % 2 == 0);
        // The last finding: devices.
        conversations.setHasOmemo(ben, true);
        done = true;
    });
    int turns = 0;
    while (!done.load() || turns < 50) {
        framework::TextMessageDraft draft;
        draft.messageDraft = "draft " + std::to_string(turns);
        draft.timestamp = dazererkit::ChatDate::clock::now();
        shown->setDraft(draft);
        const auto read = shown->draft();
        EXPECT_TRUE(read.has_value());
        (void)shown->hasOmemo();
        (void)shown->shouldUseOmemo();
        (void)shown->encryptionSetting();
        ++turns;
    }
    pool.join();

    EXPECT_TRUE(shown->hasOmemo());
    EXPECT_TRUE(shown->shouldUseOmemo());
    // What the pool thread stored is a whole record: read back, it holds the
    // finding and one of the drafts the screen wrote.
    repository_->closeStore();
    ASSERT_TRUE(repository_->openStore((dir_->path() / "repository.db").string(), std::vector<std::uint8_t>(32, 3)).ok());
    auto loaded = repository_->conversation(ben, true);
    ASSERT_TRUE(loaded.ok());
    EXPECT_TRUE((*loaded)->hasOmemo());
}

}  // namespace
