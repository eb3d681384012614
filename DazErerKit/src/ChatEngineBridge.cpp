#include "DazErerKit/ChatEngineBridge.h"

#include <utility>

namespace dazererkit {

void AppInterfaceBridgeEngine::setHttpHelperFunc(AppInterfaceBridge::HttpHelperFunc block)
{
    AppInterfaceBridge::setHttpHelperFunc(std::move(block));
}
void AppInterfaceBridgeEngine::setReceiveCallback(AppInterfaceBridge::ReceiveCallback block)
{
    AppInterfaceBridge::setReceiveCallback(std::move(block));
}
void AppInterfaceBridgeEngine::setStateReportCallback(AppInterfaceBridge::StateReportCallback block)
{
    AppInterfaceBridge::setStateReportCallback(std::move(block));
}
void AppInterfaceBridgeEngine::setNotifyCallback(AppInterfaceBridge::NotifyCallback block)
{
    AppInterfaceBridge::setNotifyCallback(std::move(block));
}
int AppInterfaceBridgeEngine::startWithSetupData(const SetupData& setup, const ExtendedSetupData& extended,
                                                 std::optional<KitError>* error)
{
    return AppInterfaceBridge::startWithSetupData(setup, extended, error);
}
void AppInterfaceBridgeEngine::logoffFromChatWithDBName(const std::string& dbName, bool removeDevice)
{
    AppInterfaceBridge::logoffFromChatWithDBName(dbName, removeDevice);
}
int32_t AppInterfaceBridgeEngine::setNewClientAuthWithUserId(const std::string& userId, const std::string& password)
{
    return AppInterfaceBridge::setNewClientAuthWithUserId(userId, password);
}
std::string AppInterfaceBridgeEngine::getOwnUser() { return AppInterfaceBridge::getOwnUser(); }
std::string AppInterfaceBridgeEngine::mapErrorCodeToStringWithErrorCode(int32_t code)
{
    return AppInterfaceBridge::mapErrorCodeToStringWithErrorCode(code);
}
void AppInterfaceBridgeEngine::wakeupDatabaseGlobalLock() { AppInterfaceBridge::wakeupDatabaseGlobalLock(); }
int32_t AppInterfaceBridgeEngine::getServerConnectionState() { return AppInterfaceBridge::getServerConnectionState(); }
bool AppInterfaceBridgeEngine::queryMessagesSince(ChatDate since) { return AppInterfaceBridge::queryMessagesSince(since); }
void AppInterfaceBridgeEngine::disconnectClient() { AppInterfaceBridge::disconnectClient(); }
void AppInterfaceBridgeEngine::reConnectClient() { AppInterfaceBridge::reConnectClient(); }
std::optional<std::vector<PreparedMessageDataBridge>> AppInterfaceBridgeEngine::prepareMessage(
    const std::string& descriptor, const AppInterfaceBridge::Text& attachmentDescriptor,
    const AppInterfaceBridge::Text& attributes, int32_t messageType, std::optional<KitError>* error)
{
    return AppInterfaceBridge::prepareMessage(descriptor, attachmentDescriptor, attributes, messageType, error);
}
int32_t AppInterfaceBridgeEngine::doSendMessages(const std::vector<PreparedMessageDataBridge>& messages)
{
    return AppInterfaceBridge::doSendMessages(messages);
}

std::vector<DeviceInfo> AppInterfaceBridgeEngine::getDeviceInfoforUser(const std::string& user)
{
    return AppInterfaceBridge::getDeviceInfoforUser(user);
}
std::optional<DeviceInfo> AppInterfaceBridgeEngine::getOwnDeviceInfo() { return AppInterfaceBridge::getOwnDeviceInfo(); }
std::optional<std::vector<ServerDeviceInfo>> AppInterfaceBridgeEngine::readDeviceListFromServerForUser(
    const std::string& user)
{
    return AppInterfaceBridge::readDeviceListFromServerForUser(user);
}
std::string AppInterfaceBridgeEngine::getOwnDeviceId() { return AppInterfaceBridge::getOwnDeviceId(); }

int32_t AppInterfaceBridgeEngine::storeGlobalStatusPepWithStatus(int32_t status, const AppInterfaceBridge::Text& message)
{
    return AppInterfaceBridge::storeGlobalStatusPepWithStatus(status, message);
}
int32_t AppInterfaceBridgeEngine::storeAutoGlobalStatusPepWithStatus(int32_t status, const AppInterfaceBridge::Text& message,
                                                                     std::optional<ChatDate> validUntil)
{
    return AppInterfaceBridge::storeAutoGlobalStatusPepWithStatus(status, message, validUntil);
}
int32_t AppInterfaceBridgeEngine::storePhoneStatusPepWithStatus(int32_t status, std::optional<ChatDate> validUntil)
{
    return AppInterfaceBridge::storePhoneStatusPepWithStatus(status, validUntil);
}
std::optional<GlobalPEPStateWrapper> AppInterfaceBridgeEngine::loadGlobalStatusPepForUser(const std::string& user)
{
    return AppInterfaceBridge::loadGlobalStatusPepForUser(user);
}
std::string AppInterfaceBridgeEngine::getRosterItemForOtherUser(const std::string& user)
{
    return AppInterfaceBridge::getRosterItemForOtherUser(user);
}
void AppInterfaceBridgeEngine::ackSubscriptionRequest(bool accept, const std::string& user)
{
    AppInterfaceBridge::ackSubscriptionRequest(accept, user);
}
void AppInterfaceBridgeEngine::subscribeToRosterWithOtherUser(const std::string& user, const std::string& name,
                                                              const std::vector<std::string>& groups,
                                                              const std::string& message)
{
    AppInterfaceBridge::subscribeToRosterWithOtherUser(user, name, groups, message);
}
void AppInterfaceBridgeEngine::addToRosterWithOtherUser(const std::string& user, const std::string& name,
                                                        const std::vector<std::string>& groups)
{
    AppInterfaceBridge::addToRosterWithOtherUser(user, name, groups);
}
void AppInterfaceBridgeEngine::synchronizeRooster() { AppInterfaceBridge::synchronizeRooster(); }
int32_t AppInterfaceBridgeEngine::validatePreKeys() { return AppInterfaceBridge::validatePreKeys(); }
int32_t AppInterfaceBridgeEngine::updatePrekeys() { return AppInterfaceBridge::updatePrekeys(); }
int32_t AppInterfaceBridgeEngine::checkCleanDeviceBundleData() { return AppInterfaceBridge::checkCleanDeviceBundleData(); }
int32_t AppInterfaceBridgeEngine::checkAndRepairServerDeviceDataWithTasks(int32_t tasks)
{
    return AppInterfaceBridge::checkAndRepairServerDeviceDataWithTasks(tasks);
}
void AppInterfaceBridgeEngine::rescanUserDevices(const std::string& user) { AppInterfaceBridge::rescanUserDevices(user); }
void AppInterfaceBridgeEngine::reKeyDevice(const std::string& user, const std::string& deviceId)
{
    AppInterfaceBridge::reKeyDevice(user, deviceId);
}
int32_t AppInterfaceBridgeEngine::removeDeviceAndPrekeyBundle(const std::string& deviceId)
{
    return AppInterfaceBridge::removeDeviceAndPrekeyBundle(deviceId);
}
void AppInterfaceBridgeEngine::retryReceivedMessages() { AppInterfaceBridge::retryReceivedMessages(); }

}  // namespace dazererkit
