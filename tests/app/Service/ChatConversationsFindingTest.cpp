// The chat engine's finding that a partner has devices, set through its view
// of the program's conversations over a real chat store: it holds across the
// record being read into the shared conversation again (as each load of its
// messages does) and across a new start, and it is stored from another
// thread than the screen's (also run under ThreadSanitizer).

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "DazErerKit/AppRepositoryConversations.h"
#include "TempChatStore.h"

namespace {

using Conversations = dazererkit::AppRepositoryConversations<framework::UserConversationModel, framework::VelistoMessageModel>;

class ChatConversationsFindingTest : public apptest::TempChatStore {};

TEST_F(ChatConversationsFindingTest, APartnersDevicesKeepTheConversationEncryptedAcrossReloads) {
    const std::string ben = "ben@localhost";
    Conversations conversations(repository_);
    std::weak_ptr<framework::UserConversationModel> released;
    {
        auto made = repository_->conversation(ben, false);
        ASSERT_TRUE(made.ok());
        const auto shown = *made;
        ASSERT_FALSE(shown->shouldUseOmemo());

        conversations.setHasOmemo(ben, true);
        EXPECT_TRUE(shown->shouldUseOmemo());

        // The stored record read into the cached conversation again.
        auto all = repository_->listCovnersations();
        ASSERT_TRUE(all.ok());
        ASSERT_EQ(all->size(), 1u);
        EXPECT_EQ(all->front(), shown);
        EXPECT_TRUE(shown->shouldUseOmemo()) << "a reload undid the finding";
        EXPECT_EQ(conversations.hasOmemo(ben), true);
        released = shown;
    }

    // And after a new start, from the record alone (nothing holds the
    // conversation any more, as in a new process).
    const auto path = (dir_->path() / "repository.db").string();
    repository_->closeStore();
    ASSERT_TRUE(released.expired());
    ASSERT_TRUE(repository_->openStore(path, std::vector<std::uint8_t>(32, 3)).ok());
    auto loaded = repository_->conversation(ben, true);
    ASSERT_TRUE(loaded.ok());
    EXPECT_TRUE((*loaded)->shouldUseOmemo());

    // A partner without devices any more takes the conversation out again,
    // also on record.
    conversations.setHasOmemo(ben, false);
    EXPECT_FALSE((*loaded)->shouldUseOmemo());
    ASSERT_TRUE(repository_->listCovnersations().ok());
    EXPECT_FALSE((*loaded)->shouldUseOmemo());
}

// The finding arrives on a pool thread and is stored there while the main
// thread keeps reading the conversation and writing its draft, as the
// conversation screen does.
TEST_F(ChatConversationsFindingTest, TheFindingIsStoredWhileTheScreenReadsAndWritesTheDraft) {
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
