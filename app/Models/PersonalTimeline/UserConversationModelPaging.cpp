#include "app/Models/PersonalTimeline/UserConversationModelPaging.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>

#include "DazErerKit/UserConversationModel.h"
#include "QVLogging/Logger.h"
#include "QVLogging/LoggerProvider.h"

namespace app {

namespace {

using MessageList = framework::UserConversationModel::MessageList;

qvlogging::Logger& pagingLog() { return *qvlogging::LoggerProvider::shared(); }

// The dated messages of a read.
MessageList datedMessages(MessageList page) {
    std::erase_if(page, [](const auto& message) { return !message || !message->creationDate(); });
    return page;
}

}  // namespace

ReloadRequest reloadRequest(const framework::UserConversationModel& conversation, bool force,
                            bool forceWhenNewerStored) {
    ReloadRequest request;
    request.user = conversation.userId();
    request.force = force;
    const auto held = conversation.messages();
    request.shownCount = held ? held->size() : 0;
    request.forceWhenNewerStored = forceWhenNewerStored && held;
    if (held && !held->empty() && held->back()) request.newestShown = held->back()->eventIdentifier();
    if (held) {
        request.listed.reserve(held->size());
        for (const auto& message : *held)
            if (message) request.listed.push_back(message->eventIdentifier());
    }
    return request;
}

dazererkit::KitResult<std::optional<MessagePage>> readNewestMessages(framework::ChatRepository& repository,
                                                                     const ReloadRequest& request) {
    const std::string& user = request.user;
    const bool force = request.force || (request.forceWhenNewerStored &&
                                         framework::checkForNewMessage(repository, user, request.newestShown));
    if (!force && request.shownCount >= kReloadSkipCount) {
        pagingLog().info("Re-Loading Messages for Conversation " + user + " Will not Load. already " +
                   std::to_string(request.shownCount) + " Messages");
        return std::optional<MessagePage>{};
    }
    if (force) {
        pagingLog().warning("Re-Loading Messages for " + user + " with Force settting");
    } else {
        pagingLog().info("Re-Loading Messages for Conversation " + user);
    }
    // Never fewer than 10, never fewer than the conversation shows.
    const auto wanted = std::max<std::int64_t>(kMinimumReloadCount, static_cast<std::int64_t>(request.shownCount));
    auto page = repository.loadMessageCopies(user, dazererkit::StartingIndex::first(), wanted,
                                             dazererkit::MessageConversationDirection::newestFirst);
    if (!page) {
        pagingLog().info("Error Loadung Messages for Conversation " + user + " " + page.error().description);
        return page.error();
    }
    MessagePage read{datedMessages(std::move(page->messages)), page->lastMessageIndex};
    pagingLog().info("Did Load Messages for Conversation " + user + " " + std::to_string(read.messages.size()));
    return std::optional<MessagePage>(std::move(read));
}

void applyNewestMessages(const std::shared_ptr<framework::UserConversationModel>& conversation, MessagePage page,
                         const std::vector<dazererkit::UUID>& listedAtRequest) {
    for (const auto& message : page.messages) message->setConversation(conversation);
    conversation->setLastLoadedMsgIndex(page.lastMessageIndex);
    const auto before = dazererkit::detail::createdBefore<framework::VelistoMessageModel>;
    MessageList list = std::move(page.messages);
    if (!std::is_sorted(list.begin(), list.end(), before)) std::stable_sort(list.begin(), list.end(), before);
    // The chat's queue saves messages into the list between the request and
    // this change: they are kept, not replaced by the older read. Messages
    // listed at the request and not read again (older than the page) go, as
    // the reload's list is the newest ones. Dates have whole seconds, so a
    // message is told by its identifier.
    conversation->changeMessages([&](std::optional<MessageList>& held) {
        MessageList kept;
        if (held) {
            std::unordered_set<dazererkit::UUID> read;
            read.reserve(list.size());
            for (const auto& message : list) read.insert(message->eventIdentifier());
            for (const auto& message : *held)
                if (message && !read.count(message->eventIdentifier())) kept.push_back(message);
        }
        if (!kept.empty()) {
            const std::unordered_set<dazererkit::UUID> requested(listedAtRequest.begin(), listedAtRequest.end());
            for (const auto& message : kept)
                if (!requested.count(message->eventIdentifier()))
                    dazererkit::detail::placeMessage(list, message, list.size());
        }
        held = std::move(list);
    });
}

dazererkit::KitResult<MessagePage> readOlderMessages(framework::ChatRepository& repository, const std::string& user,
                                                     std::optional<std::int32_t> lastLoadedIndex, std::int64_t count) {
    pagingLog().info("Next-Loading Messages for Conversation " + user + " lastIndex: " +
                     (lastLoadedIndex ? std::to_string(*lastLoadedIndex) : std::string("none")));
    const bool fromNewest = !lastLoadedIndex || *lastLoadedIndex <= 0;
    if (!fromNewest && *lastLoadedIndex == 1) return MessagePage{};
    const auto start = fromNewest ? dazererkit::StartingIndex::first()
                                  : dazererkit::StartingIndex::at(static_cast<std::uint64_t>(*lastLoadedIndex - 1));
    auto page = repository.loadMessageCopies(user, start, count, dazererkit::MessageConversationDirection::newestFirst);
    if (!page) return page.error();
    MessagePage read{datedMessages(std::move(page->messages)), page->lastMessageIndex};
    pagingLog().info("Next-Loading Messages for Conversation " + user + " loaded " +
                     std::to_string(read.messages.size()) + " Messages");
    // Nothing stored, or the same end as last time: the position does not
    // move, nothing is new.
    if (page->lastMessageIndex == 0 || (lastLoadedIndex && *lastLoadedIndex == page->lastMessageIndex))
        return MessagePage{};
    return read;
}

MessageList takeOlderMessages(const std::shared_ptr<framework::UserConversationModel>& conversation, MessagePage page) {
    if (page.lastMessageIndex) conversation->setLastLoadedMsgIndex(page.lastMessageIndex);
    for (const auto& message : page.messages) message->setConversation(conversation);
    return std::move(page.messages);
}

MergedPage mergeOlderMessages(framework::UserConversationModel& conversation, const MessageList& loaded) {
    MergedPage result;
    conversation.changeMessages([&](std::optional<MessageList>& held) {
        MessageList current = held.value_or(MessageList{});
        // Only the page's identifiers go into a set: the conversation's
        // thousands are looked up in it.
        std::unordered_set<dazererkit::UUID> fresh;
        MessageList page;
        for (const auto& message : loaded)
            if (message && fresh.insert(message->eventIdentifier()).second) page.push_back(message);
        for (const auto& message : current)
            if (message) fresh.erase(message->eventIdentifier());
        std::erase_if(page, [&](const auto& message) { return !fresh.count(message->eventIdentifier()); });
        // A list in date order (as the conversation keeps it) takes the page
        // by a merge and stays in order; an unordered one gets the page
        // after it. The page was stored before every listed message, so
        // among equal dates (whole seconds: a burst shares one) its messages
        // come first, as the timeline and the screen place them: a page no
        // later than the oldest listed message goes in front, and the merge
        // takes the page's message of a tied date before the listed one.
        const auto before = dazererkit::detail::createdBefore<framework::VelistoMessageModel>;
        const bool sorted = std::is_sorted(current.begin(), current.end(), before);
        if (sorted) std::stable_sort(page.begin(), page.end(), before);
        result.older = sorted && !page.empty() && (current.empty() || !before(current.front(), page.back()));
        MessageList merged;
        merged.reserve(current.size() + page.size());
        if (result.older) {
            merged = page;
            merged.insert(merged.end(), current.begin(), current.end());
        } else if (sorted) {
            std::merge(page.begin(), page.end(), current.begin(), current.end(), std::back_inserter(merged), before);
        } else {
            merged = std::move(current);
            merged.insert(merged.end(), page.begin(), page.end());
            std::stable_sort(merged.begin(), merged.end(), before);
        }
        held = merged;
        result.merged = std::move(merged);
        result.added = std::move(page);
    });
    return result;
}

dazererkit::KitResult<MessageList> loadNextMessages(const std::shared_ptr<framework::UserConversationModel>& conversation,
                                                    framework::ChatRepository& repository) {
    auto page = readOlderMessages(repository, conversation->userId(), conversation->lastLoadedMsgIndex());
    if (!page) return page.error();
    return takeOlderMessages(conversation, std::move(page).value());
}

dazererkit::KitResult<dazererkit::Done> reloadMessages(const std::shared_ptr<framework::UserConversationModel>& conversation,
                                                       framework::ChatRepository& repository, bool force) {
    const auto request = reloadRequest(*conversation, force);
    auto page = readNewestMessages(repository, request);
    if (!page) return page.error();
    if (*page) applyNewestMessages(conversation, std::move(**page), request.listed);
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
