// The engine object: construction, destruction order, the last error, the
// error texts and the operations that only forward to the XMPP client.
#include "dazerer/interfaceApp/AppInterfaceImpl.h"

#include <unistd.h>

#include <ctime>

#include "dazerer/Constants.h"
#include "dazerer/DerivationLabels.h"
#include "dazerer/Logger.h"
#include "dazerer/interfaceApp/ErrorCodes.h"

namespace duzi {

AppInterfaceImpl::AppInterfaceImpl(const std::string& ownUser, std::unique_ptr<SQLiteStoreConv> store,
                                   std::unique_ptr<RawDataStore> rawStore, RECV_FUNC receiveCallback,
                                   STATE_FUNC stateReportCallback, NOTIFY_FUNC notifyCallback)
    : AppInterface(std::move(receiveCallback), std::move(stateReportCallback), std::move(notifyCallback)),
      ownUser_(ownUser), store_(std::move(store)), rawStore_(std::move(rawStore)),
      clock_([] { return static_cast<int64_t>(::time(nullptr)); })
{
    errorMapInitialize();
}

AppInterfaceImpl::~AppInterfaceImpl()
{
    stopCommandThread();
    // The XMPP client goes before the stores it feeds; the transport it points
    // to outlives it.
    restServer_.reset();
    xmppClient_.reset();
    flushRawDeletes();
    rawStore_.reset();
    store_.reset();
    transport_.reset();
    if (lockFd_ >= 0) {
        ::close(lockFd_);
    }
}

void AppInterfaceImpl::errorMapInitialize()
{
    LOGGER(DEBUGGING, __func__, " -->");
    if (errorMapInitialized_) {
        return;
    }
    errorMapInitialized_ = true;
    LOGGER(INFO, "errorMapInitialize", "size before:", errorCodeMap_.size());
    _errorMapInitilize(errorCodeMap_);
    LOGGER(INFO, "errorMapInitialized size:", errorCodeMap_.size());
}

const std::string& AppInterfaceImpl::mapErrorCodeToString(int32_t errorCode) const
{
    static const std::string notInitialized("Error code map not yet initialized.");
    static const std::string unknown("Unknown error code.");
    if (!errorMapInitialized_) {
        return notInitialized;
    }
    const auto found = errorCodeMap_.find(errorCode);
    return found != errorCodeMap_.end() ? found->second : unknown;
}

int32_t AppInterfaceImpl::getErrorCode() const
{
    std::lock_guard<std::mutex> guard(errorMutex_);
    return errorCode_;
}

std::string AppInterfaceImpl::getErrorInfo() const
{
    std::lock_guard<std::mutex> guard(errorMutex_);
    return errorInfo_;
}

void AppInterfaceImpl::setErrorCode(int32_t code)
{
    std::lock_guard<std::mutex> guard(errorMutex_);
    errorCode_ = code;
}

void AppInterfaceImpl::setErrorInfo(const std::string& info)
{
    std::lock_guard<std::mutex> guard(errorMutex_);
    errorInfo_ = info;
}

std::unique_ptr<std::vector<uint64_t>> AppInterfaceImpl::extractTransportIds(const PreparedMessageList& prepared)
{
    auto ids = std::make_unique<std::vector<uint64_t>>();
    ids->reserve(prepared.size());
    for (const auto& record : prepared) {
        ids->push_back(record->transportId);
    }
    return ids;
}

bool AppInterfaceImpl::queryMessages(int64_t sinceMs)
{
    return hasXmppClient() && xmppClient_->queryMessages(sinceMs);
}

void AppInterfaceImpl::reConnectClient()
{
    if (hasXmppClient()) {
        xmppClient_->reConnectClient();
    }
}

// The three status items of the own global-status node; the client's code
// goes back unchanged. A phone status has no text of its own.
int32_t AppInterfaceImpl::storeGlobalStatusPep(int32_t status, const std::string& message)
{
    if (!hasXmppClient()) {
        return NOT_INITIALIZED;
    }
    return xmppClient_->storeGlobalStatusPep(ChatMain::CHOSEN_STATUS, status, message, 0);
}

int32_t AppInterfaceImpl::storeAutoStatusPep(int32_t status, const std::string& message, int64_t validUntil)
{
    if (!hasXmppClient()) {
        return NOT_INITIALIZED;
    }
    return xmppClient_->storeGlobalStatusPep(ChatMain::AUTO_STATUS, status, message, validUntil);
}

int32_t AppInterfaceImpl::storePhoneStatusPep(int32_t status, int64_t validUntil)
{
    if (!hasXmppClient()) {
        return NOT_INITIALIZED;
    }
    return xmppClient_->storeGlobalStatusPep(ChatMain::PHONE_STATUS, status, Empty, validUntil);
}

// Without a client: a record in its default state, never none. With one, the
// own status read here also becomes the own presence when it changed.
std::unique_ptr<GlobalStatusData_> AppInterfaceImpl::loadGlobalStatusPep(const std::string& user)
{
    if (!hasXmppClient()) {
        return std::make_unique<GlobalStatusData_>();
    }
    return xmppClient_->loadGlobalStatusPep(user, true);
}

} // namespace duzi
