// The state a message handler shares with its deferred work, behind one
// lock: the handler's own files reach it, nobody else.

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DazErerKit/DBLockChangeObserver.h"
#include "DazErerKit/MessageHandler.h"

namespace dazererkit {

struct MessageHandler::Shared {
    std::mutex mutex;
    bool started = false;
    bool startupInProgress = false;  // also set while a log-off runs: the two never overlap
    bool startsRefused = false;      // no start until the process ends (a reset deletes the databases)
    bool connected = false;
    bool queryMessagesActive = false;
    // Grows at the beginning of every start and log-off: deferred and
    // background work runs only in the session it was made in.
    uint64_t session = 0;
    uint64_t startAttempt = 0;  // names the watchdog of one start
    std::optional<std::string> ownUserId;
    std::vector<std::pair<uint64_t, std::function<void()>>> callbacks;
    std::vector<std::shared_ptr<TimeoutableCompletion<std::monostate>>> connectTimeouts;
    std::vector<std::shared_ptr<TimeoutableCompletion<std::monostate>>> disconnectTimeouts;

    // Queues the completion on waits (connectTimeouts or disconnectTimeouts)
    // for the bridge's next connection change; refuses it at once, outside
    // the lock (it may call the handler again), when the handler has not
    // started. Returns whether it was queued.
    bool queueConnectionWait(std::vector<std::shared_ptr<TimeoutableCompletion<std::monostate>>>& waits,
                             double timeoutSeconds, Completion& completion);
    uint64_t retryTimer = 0;  // the pending retry of a query chain, 0 for none
    std::function<void(QurryResult)> retryCompletion;
    HttpHandler httpHandler;
    ReceiveHandler receiveHandler;
    StateHandler stateHandler;
    NotifyHandler notifiyHandler;
    std::unique_ptr<DBLockChangeObserver> dbLockObserver;
    std::weak_ptr<MessageHandlerDelegate> delegate;
    std::weak_ptr<MessageHandlerConversations> conversations;
};

}  // namespace dazererkit
