// The timelines' access to a real chat repository (a temporary SQLCipher
// file): stored conversations listed, their messages read again with and
// without force, a partner's conversation made on demand, a conversation's
// entries removed; and the conversation as a timeline entry.

#include <gtest/gtest.h>

#include "DazErerKit/UUID.h"
#include "app/Models/PersonalTimeline.h"
#include "app/Service/RepositoryTimelineChatLink.h"
#include "testsupport/TempDir.h"

namespace {

class RepositoryTimelineChatLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto dir = testsupport::TempDir::create("timelinechat");
        ASSERT_TRUE(dir.ok());
        dir_ = std::make_unique<testsupport::TempDir>(std::move(dir.value()));
        ASSERT_TRUE(repository_->openStore((dir_->path() / "repository.db").string(), std::vector<std::uint8_t>(32, 3)).ok());
    }
    void TearDown() override { repository_->closeStore(); }

    // A stored message of `remote`; incoming ones are delivered, not read.
    void store(const std::string& remote, bool incoming, bool error = false) {
        auto message = framework::createMessage(*repository_, "hi", dazererkit::UUID::timeBased().uuidString(), remote,
                                                incoming, true);
        ASSERT_TRUE(message);
        message->setIsErrorMessage(error);
        ASSERT_TRUE(repository_->save(message).ok());
    }

    std::unique_ptr<testsupport::TempDir> dir_;
    std::shared_ptr<framework::ChatRepository> repository_ = std::make_shared<framework::ChatRepository>();
};

TEST_F(RepositoryTimelineChatLinkTest, StoredConversationsReloadAndBecomeTimelineEntries) {
    store("anna@pbx", true);
    store("anna@pbx", false);
    store("anna@pbx", true, true);
    store("anna@pbx", true, true);
    app::RepositoryTimelineChatLink link(repository_);

    auto listed = link.listConversations();
    ASSERT_TRUE(listed) << listed.error().message;
    ASSERT_EQ(listed.value().size(), 1u);
    auto anna = listed.value().front();
    EXPECT_EQ(anna->userId(), "anna@pbx");

    // A conversation without a list loads; one that holds the newest stored
    // message loads again only when forced.
    anna->setMessagesValue(std::nullopt);
    ASSERT_TRUE(link.reloadMessages(anna, false));
    ASSERT_EQ(app::conversationMessageCount(*anna), 4u);
    // One normal unread message and two unread error messages counting as one.
    EXPECT_EQ(app::conversationUnreadMessageCount(*anna), 2);
    const auto list = anna->messages();
    ASSERT_TRUE(link.reloadMessages(anna, false));
    EXPECT_EQ(anna->messages()->front(), list->front()) << "nothing newer: the list stays";
    store("anna@pbx", true);
    ASSERT_TRUE(link.reloadMessages(anna, false));
    EXPECT_EQ(app::conversationMessageCount(*anna), 5u);
    // With nothing newer stored only a forced reload reads the list again
    // (a cut list shows which one did).
    auto cut = anna->messages();
    cut->erase(cut->begin(), cut->end() - 1);  // the newest stays
    anna->setMessagesValue(cut);
    ASSERT_TRUE(link.reloadMessages(anna, false));
    EXPECT_EQ(app::conversationMessageCount(*anna), 1u) << "nothing newer: the list stays";
    ASSERT_TRUE(link.reloadMessages(anna, true));
    EXPECT_EQ(app::conversationMessageCount(*anna), 5u) << "forced: read again";
    EXPECT_EQ(app::conversationLatestMessageDate(*anna), anna->messages()->back()->creationDateNonOpt());

    // As a timeline entry: the partner as contact (a placeholder named after
    // the chat user, unknown to the contact index), kept in the conversation.
    const auto contact = app::conversationContact(*anna);
    EXPECT_EQ(contact, app::conversationContact(*anna));
    EXPECT_EQ(contact->uniqueIdentifier(), "anna@pbx");
    auto timeline = std::make_shared<app::PersonalTimeline>(contact);
    timeline->setStoredConversation(anna);
    timeline->endUpdates();
    EXPECT_EQ(timeline->timelineEvents().messages, 5u);
    EXPECT_EQ(timeline->calculateBadgecount().messages, 3);

    // A partner without a stored conversation gets a new one.
    auto bob = link.conversation("bob@pbx");
    ASSERT_TRUE(bob);
    EXPECT_EQ(bob.value()->userId(), "bob@pbx");

    ASSERT_TRUE(link.deleteAllEntries(anna));
    ASSERT_TRUE(link.reloadMessages(anna, true));
    EXPECT_EQ(app::conversationMessageCount(*anna), 0u);
}

}  // namespace
