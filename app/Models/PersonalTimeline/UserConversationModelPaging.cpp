#include "app/Models/PersonalTimeline/UserConversationModelPaging.h"

#include <algorithm>

#include "DazErerKit/UserConversationModel.h"
#include "QVLogging/Logger.h"
#include "QVLogging/LoggerProvider.h"

namespace app {

namespace {

using MessageList = framework::UserConversationModel::MessageList;

qvlogging::Logger& log() { return *qvlogging::LoggerProvider::shared(); }

// The dated messages of a page, each pointing back at its conversation.
MessageList keptMessages(const std::shared_ptr<framework::UserConversationModel>& conversation, MessageList page) {
    std::erase_if(page, [](const auto& message) { return !message || !message->creationDate(); });
    for (const auto& message : page) message->setConversation(conversation);
    return page;
}

}  // namespace

dazererkit::KitResult<MessageList> loadNextMessages(const std::shared_ptr<framework::UserConversationModel>& conversation,
                                                    framework::ChatRepository& repository) {
    const auto stored = conversation->lastLoadedMsgIndex();
    const std::string& user = conversation->userId();
    log().info("Next-Loading Messages for Conversation " + user + " lastIndex: " +
               (stored ? std::to_string(*stored) : std::string("none")));
    const auto start = !stored || *stored <= 0 ? dazererkit::StartingIndex::first()
                                               : dazererkit::StartingIndex::at(static_cast<std::uint64_t>(*stored - 1));
    auto page = repository.loadMessages(user, start, kMessagePageSize, dazererkit::MessageConversationDirection::newestFirst);
    if (!page) return page.error();
    auto kept = keptMessages(conversation, std::move(page->messages));
    log().info("Next-Loading Messages for Conversation " + user + " loaded " +
               std::to_string(kept.size()) + " Messages");
    // The same end as last time: the position did not move, nothing is new.
    if (stored && *stored == page->lastMessageIndex) return MessageList{};
    conversation->setLastLoadedMsgIndex(page->lastMessageIndex);
    return kept;
}

dazererkit::KitResult<dazererkit::Done> reloadMessages(const std::shared_ptr<framework::UserConversationModel>& conversation,
                                                       framework::ChatRepository& repository, bool force) {
    const auto held = conversation->messages();
    const std::size_t count = held ? held->size() : 0;
    const std::string& user = conversation->userId();
    if (!force && count >= kReloadSkipCount) {
        log().info("Re-Loading Messages for Conversation " + user + " Will not Load. already " +
                   std::to_string(count) + " Messages");
        return dazererkit::Done{};
    }
    if (force) {
        log().warning("Re-Loading Messages for " + user + " with Force settting");
    } else {
        log().info("Re-Loading Messages for Conversation " + user);
    }
    // Never fewer than 10, never fewer than the conversation shows.
    const auto wanted = std::max<std::int64_t>(kMinimumReloadCount, static_cast<std::int64_t>(count));
    auto page = repository.loadMessages(user, dazererkit::StartingIndex::first(), wanted,
                                        dazererkit::MessageConversationDirection::newestFirst);
    if (!page) {
        log().info("Error Loadung Messages for Conversation " + user + " " + page.error().description);
        return page.error();
    }
    auto kept = keptMessages(conversation, std::move(page->messages));
    const auto loaded = kept.size();
    conversation->setLastLoadedMsgIndex(page->lastMessageIndex);
    dazererkit::setMessages(*conversation, std::move(kept));
    log().info("Did Load Messages for Conversation " + user + " " + std::to_string(loaded));
    return dazererkit::Done{};
}

bool reloadMessagesWithForce(const std::shared_ptr<framework::UserConversationModel>& conversation,
                             framework::ChatRepository& repository, int force, std::optional<dazererkit::KitError>* error) {
    auto done = reloadMessages(conversation, repository, force != 0);
    if (!done && error) *error = done.error();
    return static_cast<bool>(done);
}

framework::UserConversationModel& unread(framework::UserConversationModel& conversation) {
    auto list = conversation.messages().value_or(MessageList{});
    std::erase_if(list, [](const auto& message) {
        return !message || message->outgoing() || message->state() == dazererkit::MessageStateModel::read;
    });
    dazererkit::setMessages(conversation, std::move(list));
    return conversation;
}

}  // namespace app
