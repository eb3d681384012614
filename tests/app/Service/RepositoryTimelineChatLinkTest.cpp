// The timelines' access to a real chat repository (a temporary SQLCipher
// file): stored conversations listed, their messages read again with and
// without force, a partner's conversation made on demand, a conversation's
// entries removed; the conversation as a timeline entry; its paged loading,
// and a reload racing the save of a new message.

#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_set>

#include "DazErerKit/UUID.h"
#include "app/Models/PersonalTimeline.h"
#include "app/Models/PersonalTimeline/UserConversationModelPaging.h"
#include "app/Service/RepositoryTimelineChatLink.h"
#include "TempChatStore.h"

namespace {

class RepositoryTimelineChatLinkTest : public apptest::TempChatStore {
protected:
    // A stored message of `remote`; incoming ones are delivered, not read.
    void store(const std::string& remote, bool incoming, bool error = false) {
        auto message = framework::createMessage(*repository_, "hi", dazererkit::UUID::timeBased().uuidString(), remote,
                                                incoming, true);
        ASSERT_TRUE(message);
        message->setIsErrorMessage(error);
        ASSERT_TRUE(repository_->save(message).ok());
    }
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
    // With nothing newer stored a list of 4 or more is read again only when
    // forced (a cut list shows which one did); a shorter one always is.
    auto cut = anna->messages();
    cut->erase(cut->begin());  // the newest four stay
    anna->setMessagesValue(cut);
    ASSERT_TRUE(link.reloadMessages(anna, false));
    EXPECT_EQ(app::conversationMessageCount(*anna), 4u) << "nothing newer: the list stays";
    cut->erase(cut->begin());
    anna->setMessagesValue(cut);
    ASSERT_TRUE(link.reloadMessages(anna, false));
    EXPECT_EQ(app::conversationMessageCount(*anna), 5u) << "three shown: read again";
    anna->setMessagesValue(cut);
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
    EXPECT_EQ(timeline->timelineEvents().messages.size(), 5u);
    EXPECT_EQ(timeline->calculateBadgecount().messages, 3);

    // A partner without a stored conversation gets a new one.
    auto bob = link.conversation("bob@pbx");
    ASSERT_TRUE(bob);
    EXPECT_EQ(bob.value()->userId(), "bob@pbx");

    ASSERT_TRUE(link.deleteAllEntries(anna));
    ASSERT_TRUE(link.reloadMessages(anna, true));
    EXPECT_EQ(app::conversationMessageCount(*anna), 0u);
}

// Paging over 30 stored messages of one partner (event numbers 1..30).
TEST_F(RepositoryTimelineChatLinkTest, PagingReloadsTheNewestAndWalksOlderPages) {
    for (int message = 0; message < 30; ++message) store("cem@pbx", message % 2 == 0);
    auto found = repository_->conversation("cem@pbx", true);
    ASSERT_TRUE(found);
    auto cem = found.value();
    auto shown = [&](std::size_t count) {
        framework::UserConversationModel::MessageList list;
        for (std::size_t index = 0; index < count; ++index)
            list.push_back(std::make_shared<framework::VelistoMessageModel>(dazererkit::UUID::timeBased()));
        cem->setMessagesValue(list);
    };

    // Reload: as many as shown, at least 10; 4 or more shown only when forced.
    const struct {
        std::size_t shown;
        bool force;
        std::size_t after;
    } reloads[] = {{3, false, 10}, {4, false, 4}, {25, false, 25}, {25, true, 25}, {4, true, 10}, {0, false, 10}};
    for (const auto& c : reloads) {
        shown(c.shown);
        const auto before = cem->messages();
        ASSERT_TRUE(app::reloadMessages(cem, *repository_, c.force)) << c.shown;
        EXPECT_EQ(cem->messages()->size(), c.after) << c.shown << (c.force ? " forced" : "");
        if (c.after == c.shown && !c.force) {
            EXPECT_EQ(cem->messages(), before) << "left alone";
        }
    }
    // The newest ones, oldest first, each pointing back at the conversation.
    const auto reloaded = cem->messages().value();
    EXPECT_TRUE(std::is_sorted(reloaded.begin(), reloaded.end(), [](const auto& a, const auto& b) {
        return a->creationDateNonOpt() < b->creationDateNonOpt();
    }));
    EXPECT_EQ(reloaded.front()->conversation(), cem);
    EXPECT_EQ(cem->lastLoadedMsgIndex(), std::optional<std::int32_t>(21)) << "events 30 down to 21";

    // Next pages: from the newest end without a stored position or at 0,
    // else from one before it; a page that ends where the last one did is
    // empty, though the repository gave a message.
    const auto untouched = cem->messages();
    const struct {
        std::optional<std::int32_t> stored;
        std::size_t page;
        std::optional<std::int32_t> after;
    } pages[] = {{std::nullopt, 30, 1}, {1, 0, 1}, {0, 30, 1}, {11, 10, 1}, {21, 20, 1}};
    for (const auto& c : pages) {
        cem->setLastLoadedMsgIndex(c.stored);
        auto page = app::loadNextMessages(cem, *repository_);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->size(), c.page) << (c.stored ? std::to_string(*c.stored) : "none");
        EXPECT_EQ(cem->lastLoadedMsgIndex(), c.after);
    }
    EXPECT_EQ(cem->messages(), untouched) << "the caller merges pages";

    // Unread only: incoming, not read; none without a list.
    shown(0);
    ASSERT_TRUE(app::reloadMessages(cem, *repository_, true));
    const auto loaded = cem->messages().value();
    (*std::find_if(loaded.begin(), loaded.end(), [](const auto& m) { return !m->outgoing(); }))
        ->setState(dazererkit::MessageStateModel::read);
    EXPECT_EQ(&app::unread(*cem), cem.get());
    EXPECT_EQ(cem->messages()->size(), 4u) << "five of ten incoming, one of them read";
    const auto trimmed = cem->messages().value();
    for (const auto& message : trimmed) EXPECT_FALSE(message->outgoing());
    cem->setMessagesValue(std::nullopt);
    app::unread(*cem);
    ASSERT_TRUE(cem->messages());
    EXPECT_TRUE(cem->messages()->empty());

    // A closed store: the failure reaches the caller and nothing changes.
    repository_->closeStore();
    shown(2);
    const auto kept = cem->messages();
    std::optional<dazererkit::KitError> error;
    EXPECT_FALSE(app::reloadMessagesWithForce(cem, *repository_, 1, &error));
    EXPECT_TRUE(error);
    EXPECT_EQ(cem->messages(), kept);
    cem->setLastLoadedMsgIndex(5);
    EXPECT_FALSE(app::loadNextMessages(cem, *repository_));
    EXPECT_EQ(cem->lastLoadedMsgIndex(), std::optional<std::int32_t>(5));
}

// The chat's queue saves a new message while a reload runs: after the
// reload read the store, or while it took its request and read the store
// (run here from the list's change the save makes). Either way the message
// is listed once both are done, once, in date order.
TEST_F(RepositoryTimelineChatLinkTest, AReloadRacingTheSaveOfANewMessageKeepsItListed) {
    for (int message = 0; message < 12; ++message) store("dan@pbx", true);
    auto found = repository_->conversation("dan@pbx", true);
    ASSERT_TRUE(found);
    auto dan = found.value();
    ASSERT_TRUE(app::reloadMessages(dan, *repository_, true));
    const auto lists = [](const std::optional<framework::UserConversationModel::MessageList>& list,
                          const dazererkit::UUID& identifier) {
        return list && std::any_of(list->begin(), list->end(),
                                   [&](const auto& message) { return message->eventIdentifier() == identifier; });
    };
    for (const bool duringTheRead : {false, true}) {
        const std::string label = duringTheRead ? "listed while the reload read" : "saved after the reload read";
        auto fresh = framework::createMessage(*repository_, "new", dazererkit::UUID::timeBased().uuidString(),
                                              "dan@pbx", true, true);
        ASSERT_TRUE(fresh);
        std::optional<app::ReloadRequest> request;
        std::optional<app::MessagePage> page;
        const auto reload = [&] {
            request = app::reloadRequest(*dan, true, true);
            auto read = app::readNewestMessages(*repository_, *request);
            ASSERT_TRUE(read.ok() && read.value());
            page = std::move(*read.value());
        };
        platform::Cancellable watch;
        if (duringTheRead) {
            watch = dan->messagesPublisher().publisher().subscribe([&](const auto& list) {
                if (!request && lists(list, fresh->eventIdentifier())) reload();
            });
        } else {
            reload();
        }
        ASSERT_TRUE(repository_->save(fresh).ok());
        watch.cancel();
        ASSERT_TRUE(page) << label;
        app::applyNewestMessages(dan, std::move(*page), request->listed);
        const auto listed = dan->messages().value_or(framework::UserConversationModel::MessageList{});
        EXPECT_TRUE(lists(listed, fresh->eventIdentifier())) << label;
        std::unordered_set<dazererkit::UUID> identifiers;
        for (const auto& message : listed) identifiers.insert(message->eventIdentifier());
        EXPECT_EQ(identifiers.size(), listed.size()) << label << ": listed twice";
        EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
            return *a->creationDate() < *b->creationDate();
        })) << label;
    }
}

}  // namespace
