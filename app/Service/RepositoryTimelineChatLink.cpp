/*
 * Passes the timelines' chat requests on to the chat repository and turns its errors into platform
 * errors. Reloading is the one request with several steps: build the request, read the newest
 * page, apply it to the conversation.
 */
#include "app/Service/RepositoryTimelineChatLink.h"

#include "app/Models/PersonalTimeline/UserConversationModelPaging.h"

namespace app {

namespace {
platform::Error repositoryLinkError(const dazererkit::KitError& error) {
    // The number is 0 for each error, so callers can tell failures apart only by the text.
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
    // A newer stored message than the ones shown forces the reload.
    const auto request = reloadRequest(*conversation, force, true);
    auto page = readNewestMessages(*repository_, request);
    if (!page) return repositoryLinkError(page.error());
    // A read without a page is a success: nothing is applied and the conversation keeps the
    // messages it has.
    if (*page) applyNewestMessages(conversation, std::move(**page), request.listed);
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
