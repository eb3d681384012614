// Disconnecting once the command queue drained.
#include "dazerer/Constants.h"
#include "dazerer/Logger.h"
#include "dazerer/interfaceApp/AppInterfaceImpl.h"

namespace duzi {

namespace {
constexpr std::chrono::seconds kDisconnectDrainLimit{30};
} // namespace

void AppInterfaceImpl::disconnectClient()
{
    LOGGER(DEBUGGING, __func__, " -->");
    // Waiting for the queue to drain on the command thread would wait for
    // ever: the running job is the caller.
    if (isCommandThread()) {
        LOGGER(ERROR, __func__, " Called on the command thread, not disconnecting");
        setErrorCode(WRONG_THREAD);
        return;
    }
    {
        // Bounded: a queue that waits for the database lock of another
        // process does not drain, and the disconnect must still happen.
        std::unique_lock<std::mutex> lock(commandQueueMutex_);
        if (!queueEmptyCondition_.wait_for(lock, kDisconnectDrainLimit,
                                           [this] { return commandQueue_.empty() || !commandThreadActive_; })) {
            LOGGER(WARNING, __func__, " The command queue did not drain in time, disconnecting with ",
                   commandQueue_.size(), " jobs queued");
        }
    }
    if (hasXmppClient()) {
        xmppClient_->disconnectClient();
    }
    LOGGER(DEBUGGING, __func__, " <--");
}

} // namespace duzi
