// Disconnecting once the queue drained, and the status operations, which
// answer as an engine without an XMPP client does until the client offers
// the global-status node.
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

// The XMPP client does not offer the global-status node yet: the status
// operations answer as without a client.
int32_t AppInterfaceImpl::storeGlobalStatusPep(int32_t, const std::string&) { return NOT_INITIALIZED; }

int32_t AppInterfaceImpl::storeAutoStatusPep(int32_t, const std::string&, int64_t) { return NOT_INITIALIZED; }

int32_t AppInterfaceImpl::storePhoneStatusPep(int32_t, int64_t) { return NOT_INITIALIZED; }

std::unique_ptr<GlobalStatusData_> AppInterfaceImpl::loadGlobalStatusPep(const std::string&)
{
    return std::make_unique<GlobalStatusData_>();
}

} // namespace duzi
