// Disconnecting once the command queue drained.
#include "dazerer/Constants.h"
#include "dazerer/Logger.h"
#include "dazerer/interfaceApp/AppInterfaceImpl.h"

namespace duzi {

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
        std::unique_lock<std::mutex> lock(commandQueueMutex_);
        queueEmptyCondition_.wait(lock, [this] { return commandQueue_.empty() || !commandThreadActive_; });
    }
    if (hasXmppClient()) {
        xmppClient_->disconnectClient();
    }
    LOGGER(DEBUGGING, __func__, " <--");
}

} // namespace duzi
