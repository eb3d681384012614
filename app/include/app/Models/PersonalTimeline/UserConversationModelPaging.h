#pragma once
// Paged loading of a chat conversation's messages from the chat repository.
//
// - reloadMessages: the conversation's newest messages replace its list
//   (ordered by time and published): as many as it shows, at least 10.
//   Without force a conversation that shows 4 or more is left alone.
// - loadNextMessages: the next older page of 100, from one position before
//   the last one loaded (from the newest end before any load or at
//   position 0); the list is not touched, the caller merges the page. A
//   page that ends where the last one ended is empty: nothing is new.
// - unread: the list trimmed to the incoming messages not read (also those
//   without a state).
// Messages without a creation date are dropped from every load; repository
// failures reach the caller unchanged (the reload logs them first). Runs on
// the caller's thread, one conversation at a time.

#include <memory>
#include <optional>
#include <vector>

#include "DazErerKit/KitError.h"
#include "framework/DazErer/AppRepostoryExtensions.h"
#include "framework/DazErer/UserConversation.h"

namespace app {

inline constexpr std::int64_t kMessagePageSize = 100;
inline constexpr std::int64_t kMinimumReloadCount = 10;
inline constexpr std::size_t kReloadSkipCount = 4;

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
