#pragma once
// Paged loading of a chat conversation's messages from the chat repository.
//
// - reloadMessages: the conversation's newest messages replace its list
//   (ordered by time and published): as many as it shows, at least 10.
//   Without force a conversation that shows 4 or more is left alone. A
//   message listed after the request was taken (saved meanwhile, perhaps
//   after the store was read) stays listed, told by its identifier.
// - loadNextMessages: the next older page of 100, from one position before
//   the last one loaded (from the newest end before any load or at
//   position 0); the list is not touched, the caller merges the page. A
//   page that ends where the last one ended is empty: nothing is new.
// - unread: the list trimmed to the incoming messages not read (also those
//   without a state).
// Messages without a creation date are dropped from every load; repository
// failures reach the caller unchanged (the reload logs them first).
//
// Each load is a store read that touches no conversation and no shown
// message, so it may run on any thread (readNewestMessages and
// readOlderMessages read fresh copies, not the repository's cached message
// objects), and an apply that changes the conversation on the
// conversation's own thread (applyNewestMessages, takeOlderMessages).
// reloadMessages and loadNextMessages run both on the caller's thread; a
// screen reads off the main thread and applies on it
// (UserConversationModelLoading.h).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DazErerKit/KitError.h"
#include "framework/DazErer/AppRepostoryExtensions.h"
#include "framework/DazErer/UserConversation.h"

namespace app {

inline constexpr std::int64_t kMessagePageSize = 100;
inline constexpr std::int64_t kMinimumReloadCount = 10;
inline constexpr std::size_t kReloadSkipCount = 4;

// Stored messages of one partner, oldest first, with the store index of the
// oldest of them; no index: nothing new was read.
struct MessagePage {
    framework::UserConversationModel::MessageList messages;
    std::optional<std::int32_t> lastMessageIndex;
};

// What a reload needs to know of the conversation, taken on its thread.
struct ReloadRequest {
    std::string user;
    std::size_t shownCount = 0;
    bool force = false;
    // A newest stored message other than `newestShown` forces the reload.
    bool forceWhenNewerStored = false;
    std::optional<dazererkit::UUID> newestShown;
    // The identifiers listed when the request was taken.
    std::vector<dazererkit::UUID> listed;
};

// forceWhenNewerStored applies only to a conversation that holds a list.
ReloadRequest reloadRequest(const framework::UserConversationModel& conversation, bool force,
                            bool forceWhenNewerStored = false);

// The newest messages the request asks for; none when the conversation is
// left alone.
dazererkit::KitResult<std::optional<MessagePage>> readNewestMessages(framework::ChatRepository& repository,
                                                                     const ReloadRequest& request);
// The page becomes the conversation's list and position, with the listed
// messages that are neither in the page nor among `listedAtRequest` (the
// request's `listed`) put in by date, as one change of the list.
void applyNewestMessages(const std::shared_ptr<framework::UserConversationModel>& conversation, MessagePage page,
                         const std::vector<dazererkit::UUID>& listedAtRequest);

// Up to `count` messages older than the one at store index `lastLoadedIndex`
// (none or 0: the newest); store indexes start at 1, so below 1 there is
// nothing. A page that ends where the last one did is empty, without index.
dazererkit::KitResult<MessagePage> readOlderMessages(framework::ChatRepository& repository, const std::string& user,
                                                     std::optional<std::int32_t> lastLoadedIndex,
                                                     std::int64_t count = kMessagePageSize);
// The page's position becomes the conversation's (when it has one) and its
// messages point back at the conversation; they are returned for merging.
framework::UserConversationModel::MessageList takeOlderMessages(
    const std::shared_ptr<framework::UserConversationModel>& conversation, MessagePage page);

// An older page merged into the conversation's list and published once, as
// one step against the list's other writers (a message's save on the chat's
// queue replaces its entry meanwhile): `added` are the page's messages not
// listed yet, each once, in date order when the list keeps it; `merged` the
// new list. The page goes in front when none of it is later than the
// oldest listed message (`older`), else into date order, before listed
// messages of its dates (or after an unordered list).
struct MergedPage {
    framework::UserConversationModel::MessageList added;
    framework::UserConversationModel::MessageList merged;
    bool older = false;
};
MergedPage mergeOlderMessages(framework::UserConversationModel& conversation,
                              const framework::UserConversationModel::MessageList& page);

dazererkit::KitResult<framework::UserConversationModel::MessageList> loadNextMessages(
    const std::shared_ptr<framework::UserConversationModel>& conversation, framework::ChatRepository& repository);

dazererkit::KitResult<dazererkit::Done> reloadMessages(
    const std::shared_ptr<framework::UserConversationModel>& conversation, framework::ChatRepository& repository,
    bool force);

// The reload as a flag and an optional error slot (force when non-zero).
bool reloadMessagesWithForce(const std::shared_ptr<framework::UserConversationModel>& conversation,
                             framework::ChatRepository& repository, int force, std::optional<dazererkit::KitError>* error);

// The same conversation, its list trimmed.
framework::UserConversationModel& unread(framework::UserConversationModel& conversation);

}  // namespace app
