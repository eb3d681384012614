/*
 * Splits each load in three: what the read needs is copied on the calling thread, the store is
 * read on the global queue, and the result is applied on the main queue. The captured shared
 * pointer keeps the conversation alive until done has run.
 */
#include "app/Models/PersonalTimeline/UserConversationModelLoading.h"

#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"

namespace app {

using MessageList = framework::UserConversationModel::MessageList;

void reloadMessagesOffMain(const std::shared_ptr<framework::UserConversationModel>& conversation, bool force,
                           ReadNewestMessages read, std::function<void(platform::Result<void>)> done) {
    // The true lets a newer stored message force the reload even when force is false.
    auto request = reloadRequest(*conversation, force, true);
    platform::GlobalQueue::async([conversation, read = std::move(read), done = std::move(done),
                                  request = std::move(request)]() mutable {
        auto page = read(request);
        platform::MainQueue::async([conversation, done = std::move(done), page = std::move(page),
                                    listed = std::move(request.listed)]() mutable {
            if (!page) return done(page.error());
            // An empty optional means the reload was skipped; list and position stay as they are
            // and done still reports success.
            if (page.value()) applyNewestMessages(conversation, std::move(*page.value()), listed);
            done(platform::Result<void>{});
        });
    });
}

void loadNextMessagesOffMain(const std::shared_ptr<framework::UserConversationModel>& conversation, int count,
                             ReadOlderMessages read, std::function<void(platform::Result<MessageList>)> done) {
    // The index moves only when the page is taken on the main queue, so a second call before that
    // starts from the same position.
    platform::GlobalQueue::async([conversation, count, read = std::move(read), done = std::move(done),
                                  user = conversation->userId(), index = conversation->lastLoadedMsgIndex()]() mutable {
        auto page = read(user, index, count);
        platform::MainQueue::async([conversation, done = std::move(done), page = std::move(page)]() mutable {
            if (!page) return done(page.error());
            done(takeOlderMessages(conversation, std::move(page).value()));
        });
    });
}

}  // namespace app
