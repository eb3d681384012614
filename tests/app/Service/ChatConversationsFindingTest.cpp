// The chat engine's finding that a partner has devices, set through its view
// of the program's conversations over a real chat store: it holds across the
// record being read into the shared conversation again (as each load of its
// messages does) and across a new start.

#include <gtest/gtest.h>

#include <memory>

#include "DazErerKit/AppRepositoryConversations.h"
#include "TempChatStore.h"

namespace {

using Conversations = dazererkit::AppRepositoryConversations<framework::UserConversationModel, framework::VelistoMessageModel>;

class ChatConversationsFindingTest : public apptest::TempChatStore {};

TEST_F(ChatConversationsFindingTest, APartnersDevicesKeepTheConversationEncryptedAcrossReloads) {
    const std::string ben = "ben@localhost";
    auto made = repository_->conversation(ben, false);
    ASSERT_TRUE(made.ok());
    const auto shown = *made;
    ASSERT_FALSE(shown->shouldUseOmemo());

    Conversations conversations(repository_);
    conversations.setHasOmemo(ben, true);
    EXPECT_TRUE(shown->shouldUseOmemo());

    // The stored record read into the cached conversation again.
    auto all = repository_->listCovnersations();
    ASSERT_TRUE(all.ok());
    ASSERT_EQ(all->size(), 1u);
    EXPECT_EQ(all->front(), shown);
    EXPECT_TRUE(shown->shouldUseOmemo()) << "a reload undid the finding";
    EXPECT_EQ(conversations.hasOmemo(ben), true);

    // And after a new start, from the record alone.
    const auto path = (dir_->path() / "repository.db").string();
    repository_->closeStore();
    ASSERT_TRUE(repository_->openStore(path, std::vector<std::uint8_t>(32, 3)).ok());
    auto loaded = repository_->conversation(ben, true);
    ASSERT_TRUE(loaded.ok());
    EXPECT_NE(*loaded, shown);
    EXPECT_TRUE((*loaded)->shouldUseOmemo());

    // A partner without devices any more takes the conversation out again,
    // also on record.
    conversations.setHasOmemo(ben, false);
    EXPECT_FALSE((*loaded)->shouldUseOmemo());
    ASSERT_TRUE(repository_->listCovnersations().ok());
    EXPECT_FALSE((*loaded)->shouldUseOmemo());
}

}  // namespace
