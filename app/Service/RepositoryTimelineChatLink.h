#pragma once
// The timelines' access to the chat repository: the repository's
// conversations and their messages, as the chat service hands it to the
// service manager. The repository must stay open while this is in use.

#include <memory>

#include "app/Service/TimelineChatLink.h"
#include "framework/DazErer/AppRepostoryExtensions.h"

namespace app {

class RepositoryTimelineChatLink final : public TimelineChatLink {
public:
    explicit RepositoryTimelineChatLink(std::shared_ptr<framework::ChatRepository> repository)
        : repository_(std::move(repository)) {}

    platform::Result<std::vector<TimelineConversationRef>> listConversations() override;
    // The conversation's newest messages (see reloadMessages of the
    // paging); a newer stored message than the ones shown forces it.
    platform::Result<void> reloadMessages(const TimelineConversationRef& conversation, bool force) override;
    platform::Result<TimelineConversationRef> conversation(const std::string& user) override;
    platform::Result<void> deleteAllEntries(const TimelineConversationRef& conversation) override;

private:
    std::shared_ptr<framework::ChatRepository> repository_;
};

}  // namespace app
