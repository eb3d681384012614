#pragma once
// What the timelines need of the chat service's repository: the user's
// conversations and the removal of one conversation's entries. The chat
// service provides it; without one the timelines have no conversations.

#include <memory>
#include <vector>

#include "app/Models/TimelineConversation.h"
#include "platform/Result.h"

namespace app {

class TimelineChatLink {
public:
    virtual ~TimelineChatLink() = default;
    virtual platform::Result<std::vector<std::shared_ptr<TimelineConversation>>> listConversations() = 0;
    virtual platform::Result<void> deleteAllEntries(const std::shared_ptr<TimelineConversation>& conversation) = 0;
};

}  // namespace app
