// Querying the messages stored on the server since the last query, with
// retries that back off.

#include <algorithm>
#include <utility>

#include <platform/GlobalQueue.h>
#include <platform/MainQueue.h>

#include "DazErerKit/DazErerLogger.h"
#include "DazErerKit/JsonDate.h"
#include "DazErerKit/MessageHandler.h"

#include "MessageHandlerShared.h"

namespace dazererkit {

namespace {
constexpr const char* kLastQueryTimeKey = "lastQueryTime";
constexpr int32_t kServerConnected = 4;
}  // namespace

const char* MessageHandler::name(QurryResult result)
{
    switch (result) {
    case QurryResult::done: return "done";
    case QurryResult::error: return "error";
    case QurryResult::otherJobInProgress: return "otherJobInProgress";
    }
    return "error";
}

void MessageHandler::querryStoredMessagesWithRetrys(std::function<void(QurryResult)> completion, int retries,
                                                    const UUID& uuid)
{
    DazErerLogger::warn("Will Querry Stored Messages. Number of Possible retries: " + std::to_string(retries) +
                        " with id " + uuid.uuidString());
    std::weak_ptr<MessageHandler> weak = weak_from_this();
    runStoredMessageQuery([weak, completion, retries, uuid](QurryResult result) {
        if (retries < 1 || result != QurryResult::error) {
            completion(result);
            return;
        }
        auto self = weak.lock();
        if (!self) {
            completion(result);
            return;
        }
        const double delay = std::max(1.0, 5.0 - static_cast<double>(retries));
        DazErerLogger::warn("Error in Querry Messages. Will retry in " + std::to_string(static_cast<int>(delay)) +
                            " seconds with id " + uuid.uuidString());
        platform::MainQueue::async([weak, completion, retries, uuid, delay] {
            auto self = weak.lock();
            if (!self) return;
            std::function<void(QurryResult)> replaced;
            uint64_t timer = 0;
            {
                std::lock_guard lock(self->shared_->mutex);
                replaced = std::exchange(self->shared_->retryCompletion, completion);
                timer = ++self->shared_->retryTimer;
            }
            // A chain whose pending retry is replaced ends here, not silently.
            if (replaced) replaced(QurryResult::otherJobInProgress);
            const auto pause = std::chrono::duration_cast<platform::Clock::duration>(
                std::chrono::duration<double>(delay * delay));
            platform::MainQueue::asyncAfter(pause, [weak, retries, uuid, timer] {
                auto self = weak.lock();
                if (!self) return;
                std::function<void(QurryResult)> own;
                {
                    std::lock_guard lock(self->shared_->mutex);
                    if (self->shared_->retryTimer != timer) return;
                    own = std::exchange(self->shared_->retryCompletion, nullptr);
                }
                platform::GlobalQueue::async([weak, own, retries, uuid] {
                    if (auto engine = weak.lock()) engine->querryStoredMessagesWithRetrys(own, retries - 1, uuid);
                });
            });
        });
    });
}

// With no mark yet (a first start of the account here), the first query
// asks from this start's beginning, not from its own time: the start
// registers the device on a first connection and closes it to connect again
// as that device, and what the server handed to the first connection as it
// closed is read by nobody; only the server's archive has it.
void MessageHandler::markFirstQueryStart()
{
    auto defaults = defaults_ ? defaults_ : platform::DefaultsSuite::standard();
    if (!defaults || defaults->object(kLastQueryTimeKey)) return;
    const double seconds = std::chrono::duration<double>(now_().time_since_epoch()).count();
    if (!defaults->set(kLastQueryTimeKey, platform::DefaultsValue(seconds)))
        DazErerLogger::warn("The start's mark for the first query of stored messages was not stored");
}

void MessageHandler::runStoredMessageQuery(std::function<void(QurryResult)> completion)
{
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->connected) {
            completion(QurryResult::error);
            return;
        }
        if (shared_->queryMessagesActive) {
            completion(QurryResult::otherJobInProgress);
            return;
        }
    }
    if (bridge_->getServerConnectionState() != kServerConnected) {
        DazErerLogger::warn("Querry Stored Messges. State is not connected");
        completion(QurryResult::error);
        return;
    }
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->queryMessagesActive) {
            completion(QurryResult::otherJobInProgress);
            return;
        }
        shared_->queryMessagesActive = true;
    }
    auto self = shared_from_this();
    platform::GlobalQueue::async([self, completion] {
        const ChatDate mark = self->now_();
        auto defaults = self->defaults_ ? self->defaults_ : platform::DefaultsSuite::standard();
        ChatDate since = mark;
        if (defaults) {
            if (const auto stored = defaults->object(kLastQueryTimeKey)) {
                if (const auto* seconds = stored->get<double>()) {
                    since = ChatDate(std::chrono::duration_cast<ChatDate::duration>(
                        std::chrono::duration<double>(*seconds)));
                }
            }
        }
        DazErerLogger::info("Will Querry Messages since " +
                            formatInternetDate(std::chrono::floor<std::chrono::seconds>(since)));
        // The library answers when the server has sent its final answer, so
        // a true here means the messages are in: only then the mark moves.
        const bool accepted = self->bridge_->queryMessagesSince(since);
        if (!accepted) {
            {
                std::lock_guard lock(self->shared_->mutex);
                self->shared_->queryMessagesActive = false;
            }
            DazErerLogger::warn("Querry Stored Messges: queryMessagesSince Returned false");
            completion(QurryResult::error);
            return;
        }
        if (defaults) {
            const double seconds = std::chrono::duration<double>(mark.time_since_epoch()).count();
            (void)defaults->set(kLastQueryTimeKey, platform::DefaultsValue(seconds));
        }
        {
            std::lock_guard lock(self->shared_->mutex);
            self->shared_->queryMessagesActive = false;
        }
        completion(QurryResult::done);
    });
}

}  // namespace dazererkit
