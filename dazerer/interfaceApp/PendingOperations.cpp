// Operations whose work belongs to the message, device and key-server parts
// of the engine. Until those land they answer as an engine without an XMPP
// client does: NOT_INITIALIZED or their neutral result. The thread checks of
// the waiting operations are final.
#include "dazerer/Constants.h"
#include "dazerer/Logger.h"
#include "dazerer/interfaceApp/AppInterfaceImpl.h"

namespace duzi {

void AppInterfaceImpl::rescanUserDevices(const std::string&)
{
    if (isCommandThread()) {
        LOGGER(ERROR, __func__, " Called on the command thread, ignored");
        setErrorCode(WRONG_THREAD);
    }
}

void AppInterfaceImpl::reKeyDevice(const std::string&, const std::string&)
{
    if (isCommandThread()) {
        LOGGER(ERROR, __func__, " Called on the command thread, ignored");
        setErrorCode(WRONG_THREAD);
    }
}

int32_t AppInterfaceImpl::removeDeviceAndPrekeyBundle(const std::string&) { return NOT_INITIALIZED; }

std::pair<std::unique_ptr<ServerDeviceList>, int32_t> AppInterfaceImpl::readDeviceListServer(const std::string&)
{
    return {nullptr, NOT_INITIALIZED};
}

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

int32_t AppInterfaceImpl::validateOwnDevice() { return NOT_INITIALIZED; }

int32_t AppInterfaceImpl::validatePreKeys() { return NOT_INITIALIZED; }

int32_t AppInterfaceImpl::checkCleanDeviceBundleData() { return NOT_INITIALIZED; }

int32_t AppInterfaceImpl::compareServerDeviceData() { return NOT_INITIALIZED; }

// The XMPP client does not offer the global-status node yet: the status
// operations answer as without a client.
int32_t AppInterfaceImpl::storeGlobalStatusPep(int32_t, const std::string&) { return NOT_INITIALIZED; }

int32_t AppInterfaceImpl::storeAutoStatusPep(int32_t, const std::string&, int64_t) { return NOT_INITIALIZED; }

int32_t AppInterfaceImpl::storePhoneStatusPep(int32_t, int64_t) { return NOT_INITIALIZED; }

std::unique_ptr<GlobalStatusData_> AppInterfaceImpl::loadGlobalStatusPep(const std::string&)
{
    return std::make_unique<GlobalStatusData_>();
}

int32_t AppInterfaceImpl::updatePreKeys() { return NOT_INITIALIZED; }

int32_t AppInterfaceImpl::checkAndRepairServerDeviceData(int32_t) { return NOT_INITIALIZED; }

// Job bodies.

// A device command that ends without sending still wakes its caller.
void AppInterfaceImpl::reKeyDeviceCommand(const CmdQueueInfo_&) { sendActionCallback(ReKeyDone); }

void AppInterfaceImpl::rescanUserDevicesCommand(const CmdQueueInfo_&) { sendActionCallback(ReScanDone); }

void AppInterfaceImpl::synchronizeRestServerCommand(const CmdQueueInfo_&) { sendActionCallback(SyncDone); }

} // namespace duzi
