/*
 * Looks for a timeline in three stages: the cached list, then timelines assembled from the cached
 * calls, voicemails and at most one chat conversation, then a new one. The chat link is asked only
 * when the cached list gave no match. A favourite goes its own way through identifiers, while a
 * speed-dial key and a conversation share one matcher that compares numbers and the chat address.
 */
#include "app/Service/QVServiceManager/TimelineLookup.h"

#include <optional>
#include <string>

#include "app/Service/QVServiceManager/CallHistoryItemManager.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/QVServiceManager/ServiceTimelines.h"
#include "app/Service/TimelineChatLink.h"
#include "framework/Contacts/Kurzwahl.h"
#include "framework/Contacts/VelistoFavorit.h"

namespace app {

namespace {

using Timelines = PersonalTimelineCache::TimelineList;

// The conversation of the chat user, made when there is none; none without
// a chat; an error when the store could not answer.
platform::Result<PersonalTimelineCache::Conversations> chatOf(const std::optional<std::string>& user,
                                                              QVServiceManager& manager) {
    PersonalTimelineCache::Conversations conversations;
    const auto& chat = manager.environment().timelineChat;
    // An empty user name counts as none. The empty list is a success, so the caller goes on to
    // assemble timelines from calls and voicemails alone.
    if (!user || user->empty() || !chat) return conversations;
    auto found = chat->conversation(*user);
    if (!found) return found.error();
    conversations.push_back(std::move(found).value());
    return conversations;
}

Timelines assembled(const PersonalTimelineCache::Conversations& conversations, bool removeEmpty,
                    QVServiceManager& manager) {
    // A list that is not cached counts as empty, so the assembly works with whatever is there.
    return PersonalTimelineCache::assignEntriesToTimelines(
        CallHistoryItemManager::shared().lastCachedCallHistoryItems().value_or(std::vector<CallItem::Ptr>{}),
        manager.cachedVoiceMails().value_or(std::vector<QVVoiceMail::Ptr>{}), conversations, removeEmpty, {});
}

PersonalTimeline::Ptr fresh(std::shared_ptr<framework::Contact> contact) {
    auto made = std::make_shared<PersonalTimeline>(std::move(contact));
    made->endUpdates();
    return made;
}

// The general form: `entry` is matched by its numbers, and by its chat
// address against a timeline's conversation (numbers do not name chats).
PersonalTimeline::Ptr matchingTimeline(framework::Contact& entry, const std::optional<std::string>& chatUser,
                                       std::shared_ptr<framework::Contact> contact, QVServiceManager& manager) {
    // The chat address is compared only when the numbers gave no match. An empty address is ruled
    // out first, otherwise it would equal the empty user id of some conversation.
    const auto belongs = [&entry, &chatUser](const PersonalTimeline& timeline) {
        if (PersonalTimelineCache::matches(entry, timeline)) return true;
        const auto conversation = timeline.storedConversation();
        return chatUser && !chatUser->empty() && conversation && conversation->userId() == *chatUser;
    };
    // value_or gives the list by value, so the loop's range keeps it alive although the optional
    // it came from may be gone.
    for (const auto& timeline : manager.timelines().timelineCache().timelineList().value_or(Timelines{}))
        if (belongs(*timeline)) return timeline;
    const auto conversations = chatOf(chatUser, manager);
    if (!conversations) return nullptr;
    for (const auto& timeline : assembled(conversations.value(), false, manager))
        if (belongs(*timeline)) return timeline;
    // Both callers below pass a contact, so null from here needs a caller that has none.
    return contact ? fresh(std::move(contact)) : nullptr;
}

}  // namespace

PersonalTimeline::Ptr makeTimeline(const std::shared_ptr<framework::VelistoFavorit>& favorit,
                                   QVServiceManager& manager) {
    const std::string identifier = favorit->uniqueIdentifier();
    for (const auto& timeline : manager.timelines().timelineCache().timelineList().value_or(Timelines{}))
        if (timeline->hasIdentifier(identifier)) return timeline;
    const auto conversations = chatOf(favorit->imUser(), manager);
    // Unlike the general matcher, a failed chat lookup still gives a timeline here, so the
    // favourite can be opened without its chat.
    if (!conversations) return fresh(favorit);
    for (const auto& timeline : assembled(conversations.value(), true, manager))
        if (timeline->hasIdentifier(identifier)) return timeline;
    return fresh(favorit);
}

PersonalTimeline::Ptr makeTimeline(const std::shared_ptr<framework::Kurzwahl>& key, QVServiceManager& manager) {
    std::shared_ptr<framework::Contact> contact = key->contact();
    if (!contact) contact = key;
    // The key's own numbers and chat address decide the match; the linked contact serves only a
    // newly made timeline.
    return matchingTimeline(*key, key->imUser(), std::move(contact), manager);
}

PersonalTimeline::Ptr makeTimeline(const TimelineConversationRef& conversation, QVServiceManager& manager) {
    auto partner = conversationContact(*conversation);
    return matchingTimeline(*partner, conversation->userId(), partner, manager);
}

}  // namespace app
