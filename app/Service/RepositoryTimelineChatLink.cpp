#include "app/Service/RepositoryTimelineChatLink.h"

#include "DazErerKit/UserConversationModel.h"

namespace app {

namespace {
platform::Error repositoryLinkError(const dazererkit::KitError& error) {
    return platform::Error{0, error.description};
}
}  // namespace

platform::Result<std::vector<TimelineConversationRef>> RepositoryTimelineChatLink::listConversations() {
    auto listed = repository_->listCovnersations();
    if (!listed) return repositoryLinkError(listed.error());
    return std::move(listed).value();
}

platform::Result<void> RepositoryTimelineChatLink::reloadMessages(const TimelineConversationRef& conversation,
                                                                  bool force) {
    if (!force && conversation->messages() && !framework::checkForNewMessage(*repository_, *conversation)) return {};
    auto page = repository_->loadMessages(conversation->userId(), dazererkit::StartingIndex::first(), -1,
                                          dazererkit::MessageConversationDirection::newestFirst);
    if (!page) return repositoryLinkError(page.error());
    for (const auto& message : page->messages) message->setConversation(conversation);
    dazererkit::setMessages(*conversation, std::move(page->messages));
    conversation->setLastLoadedMsgIndex(page->lastMessageIndex);
    return {};
}

platform::Result<TimelineConversationRef> RepositoryTimelineChatLink::conversation(const std::string& user) {
    auto found = repository_->conversation(user, false);
    if (!found) return repositoryLinkError(found.error());
    return std::move(found).value();
}

platform::Result<void> RepositoryTimelineChatLink::deleteAllEntries(const TimelineConversationRef& conversation) {
    auto removed = repository_->deleteAllEntries(conversation);
    if (!removed) return repositoryLinkError(removed.error());
    return {};
}

}  // namespace app
