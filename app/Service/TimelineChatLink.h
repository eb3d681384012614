#pragma once
// What the timelines need of the chat service's repository: the user's
// conversations, a conversation's messages read again, one partner's
// conversation, and the removal of one conversation's entries. The chat
// service provides it (RepositoryTimelineChatLink over its repository);
// without one the timelines have no conversations. Calls run on the
// caller's thread.

#include <memory>
#include <string>
#include <vector>

#include "app/Models/ConversationTimelineEntry.h"
#include "platform/Result.h"

namespace app {

class TimelineChatLink {
public:
    virtual ~TimelineChatLink() = default;
    virtual platform::Result<std::vector<TimelineConversationRef>> listConversations() = 0;
    // reloadMessages(force:) of the conversation: its newest messages from
    // the store; without force only when the store has a newer one.
    virtual platform::Result<void> reloadMessages(const TimelineConversationRef& conversation, bool force) = 0;
    // The partner's conversation, made when there is none.
    virtual platform::Result<TimelineConversationRef> conversation(const std::string& user) = 0;
    virtual platform::Result<void> deleteAllEntries(const TimelineConversationRef& conversation) = 0;
};

}  // namespace app
