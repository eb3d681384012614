#pragma once
// A shown conversation's loads with the store read off the main thread. The
// conversation has no locks and the main thread reads it all the time, so
// each load takes what it needs of the conversation on the calling (main)
// thread, reads the store on the global queue, and changes the conversation
// back on the main queue, where `done` then runs. A load whose read fails
// leaves the conversation alone and hands the error to `done`.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Models/PersonalTimeline/UserConversationModelPaging.h"
#include "platform/Result.h"

namespace app {

// The store reads, as the screen's services give them (see
// UserConversationModelPaging.h): the newest messages a reload asks for
// (none: left alone), and a page older than a store index.
using ReadNewestMessages = std::function<platform::Result<std::optional<MessagePage>>(const ReloadRequest& request)>;
using ReadOlderMessages = std::function<platform::Result<MessagePage>(
    const std::string& user, std::optional<std::int32_t> lastLoadedIndex, int count)>;

// reloadMessages with the newer-stored rule: the list is replaced on the
// main queue, then done(outcome).
void reloadMessagesOffMain(const std::shared_ptr<framework::UserConversationModel>& conversation, bool force,
                           ReadNewestMessages read, std::function<void(platform::Result<void>)> done);

// loadNextMessages: the page's position becomes the conversation's on the
// main queue; done gets the page's messages to merge (the list itself is
// not touched).
void loadNextMessagesOffMain(const std::shared_ptr<framework::UserConversationModel>& conversation, int count,
                             ReadOlderMessages read,
                             std::function<void(platform::Result<framework::UserConversationModel::MessageList>)> done);

}  // namespace app
