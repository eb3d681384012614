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

}  // namespace dazererkit
