// The bridge's operations on the full engine: thin adapters that keep the
// engine alive for the call and give a neutral result without one.
#include <list>

#include "BridgeState.h"
#include "DazErerKit/AppInterfaceBridge.h"
#include "DazErerKit/MillisDate.h"
#include "dazerer/Constants.h"
#include "dazerer/interfaceApp/ErrorCodes.h"

namespace dazererkit {

using bridge::state;

namespace {

std::shared_ptr<bridge::HeldEngine> fullEngine() { return state().wrapper.get(); }

std::string textOrEmpty(const std::string& bytes) { return AppInterfaceBridge::toText(bytes).value_or(std::string()); }

std::string fieldText(const std::unique_ptr<std::string>& field)
{
    return field ? textOrEmpty(*field) : std::string();
}

std::unique_ptr<std::list<std::string>> groupList(const std::vector<std::string>& groups)
{
    return std::make_unique<std::list<std::string>>(groups.begin(), groups.end());
}

int64_t millisOrZero(std::optional<ChatDate> date) { return date ? timeIntervalSince1970Millis(*date) : 0; }

}  // namespace

// ---- messages ----

std::optional<std::vector<PreparedMessageDataBridge>> AppInterfaceBridge::prepareMessage(
    const Text& descriptor, const Text& attachmentDescriptor, const Text& attributes, int32_t messageType,
    std::optional<KitError>* error)
{
    auto held = fullEngine();
    if (!held) return std::nullopt;
    int32_t code = 0;
    auto prepared = held->engine->prepareMessage(descriptor.value_or(""), attachmentDescriptor.value_or(""),
                                                 attributes.value_or(""), messageType, &code);
    if (code < 0) {
        if (error != nullptr) *error = KitError{kAppInterfaceBridgeErrorDomain, code, "a Error in Prepairing Message"};
        return std::nullopt;
    }
    std::vector<PreparedMessageDataBridge> result;
    if (prepared) {
        for (const auto& record : *prepared) {
            result.emplace_back(record->transportId, textOrEmpty(record->receiverInfo));
        }
    }
    return result;
}

int32_t AppInterfaceBridge::doSendMessages(const std::vector<PreparedMessageDataBridge>& messages)
{
    auto held = fullEngine();
    if (!held) return duzi::NOT_INITIALIZED;
    auto ids = std::make_unique<std::vector<uint64_t>>();
    for (const auto& message : messages) ids->push_back(message.transportID());
    return held->engine->doSendMessages(std::move(ids));
}

int32_t AppInterfaceBridge::removePreparedMessages(const std::vector<uint64_t>& transportIds)
{
    auto held = fullEngine();
    if (!held) return duzi::NOT_INITIALIZED;
    return held->engine->removePreparedMessages(std::make_unique<std::vector<uint64_t>>(transportIds));
}

int32_t AppInterfaceBridge::receiveMessage(const std::string& descriptor)
{
    auto held = fullEngine();
    return held ? held->engine->receiveMessage(descriptor) : duzi::NOT_INITIALIZED;
}

void AppInterfaceBridge::retryReceivedMessages()
{
    if (auto held = fullEngine()) held->engine->retryReceivedMessages();
}

bool AppInterfaceBridge::queryMessagesSince(ChatDate since)
{
    auto held = fullEngine();
    return held && held->engine->queryMessages(timeIntervalSince1970Millis(since));
}

// ---- roster ----

std::string AppInterfaceBridge::getRosterItemForOtherUser(const std::string& user)
{
    auto held = fullEngine();
    if (!held || held->client == nullptr) return {};
    auto item = held->client->getRosterItem(user);
    return item ? textOrEmpty(*item) : std::string();
}

void AppInterfaceBridge::ackSubscriptionRequest(bool accept, const std::string& user)
{
    auto held = fullEngine();
    if (held && held->client != nullptr) held->client->ackSubscriptionRequest(user, accept);
}

void AppInterfaceBridge::subscribeToRosterWithOtherUser(const std::string& user, const std::string& name,
                                                        const std::vector<std::string>& groups,
                                                        const std::string& message)
{
    auto held = fullEngine();
    if (held && held->client != nullptr) held->client->subscribeToRoster(user, name, groupList(groups), message);
}

void AppInterfaceBridge::addToRosterWithOtherUser(const std::string& user, const std::string& name,
                                                  const std::vector<std::string>& groups)
{
    auto held = fullEngine();
    if (held && held->client != nullptr) held->client->addToRoster(user, name, groupList(groups));
}

void AppInterfaceBridge::synchronizeRooster()
{
    auto held = fullEngine();
    if (held && held->client != nullptr) held->client->synchronizeRoster();
}

// ---- connection ----

int32_t AppInterfaceBridge::getServerConnectionState()
{
    auto held = fullEngine();
    if (!held || held->client == nullptr) return duzi::NOT_INITIALIZED;
    return held->client->getServerConnectionState();
}

void AppInterfaceBridge::disconnectClient()
{
    if (auto held = fullEngine()) held->engine->disconnectClient();
}

void AppInterfaceBridge::reConnectClient()
{
    if (auto held = fullEngine()) held->engine->reConnectClient();
}

int32_t AppInterfaceBridge::setNewClientAuthWithUserId(const std::string& userId, const Text& password)
{
    if (!state().wrapper.present()) return -1;
    auto held = fullEngine();
    if (!held) return -2;
    return held->engine->setNewClientAuth(userId, password.value_or(""));
}

bool AppInterfaceBridge::configureHeartbeatMonitor(double receiveLoopTimeoutSeconds, double sendBeatsEverySeconds,
                                                   int32_t numberOfMissedBeats)
{
    auto held = fullEngine();
    if (!held || held->client == nullptr) {
        bridge::infoLog("Cannot Configure HeartBeat; Interface is null");
        return false;
    }
    return held->client->configureHeartbeatMonitor(static_cast<int>(receiveLoopTimeoutSeconds * 1000.0),
                                                   static_cast<int>(sendBeatsEverySeconds), numberOfMissedBeats);
}

// ---- own user, devices and keys ----

std::string AppInterfaceBridge::getOwnUser()
{
    auto held = fullEngine();
    return held ? textOrEmpty(held->engine->getOwnUser()) : std::string();
}

std::string AppInterfaceBridge::getOwnDeviceId()
{
    auto held = fullEngine();
    return held ? textOrEmpty(held->engine->getOwnDeviceId()) : std::string();
}

std::string AppInterfaceBridge::getKnownUsers()
{
    auto held = fullEngine();
    if (!held) return {};
    auto users = held->engine->getKnownUsers();
    return users ? textOrEmpty(*users) : std::string();
}

namespace {
DeviceInfo deviceInfoOf(const duzi::DeviceInfoData& record)
{
    DeviceInfo info;
    info.identityKey = fieldText(record.identityKey);
    info.deviceId = fieldText(record.deviceId);
    info.deviceName = fieldText(record.deviceName);
    info.creationTime = fieldText(record.creationTime);
    info.lastEncryptionTime = fieldText(record.lastEncryptionTime);
    info.lastDecryptionTime = fieldText(record.lastDecryptionTime);
    return info;
}
}  // namespace

std::optional<DeviceInfo> AppInterfaceBridge::getOwnDeviceInfo()
{
    auto held = fullEngine();
    if (!held) return std::nullopt;
    auto record = held->engine->getOwnDeviceInfo();
    if (!record) return std::nullopt;
    return deviceInfoOf(*record);
}

std::vector<DeviceInfo> AppInterfaceBridge::getDeviceInfoforUser(const std::string& user)
{
    std::vector<DeviceInfo> result;
    auto held = fullEngine();
    if (!held || user.empty()) return result;
    auto records = held->engine->getDeviceInfo(user);
    if (records) {
        for (const auto& record : *records) {
            if (record) result.push_back(deviceInfoOf(*record));
        }
    }
    return result;
}

std::optional<std::vector<ServerDeviceInfo>> AppInterfaceBridge::readDeviceListFromServerForUser(
    const std::string& user)
{
    std::vector<ServerDeviceInfo> result;
    auto held = fullEngine();
    if (!held) return result;
    auto [list, code] = held->engine->readDeviceListServer(user);
    if (code != 0) return std::nullopt;
    if (list) {
        for (const auto& device : *list) {
            if (!device) continue;
            ServerDeviceInfo info;
            info.deviceId = fieldText(device->devId);
            info.hwIdentifier = fieldText(device->hwIdentifier);
            if (device->created) info.creationTime = textOrEmpty(*device->created);
            if (device->devName) info.deviceName = textOrEmpty(*device->devName);
            result.push_back(std::move(info));
        }
    }
    return result;
}

int32_t AppInterfaceBridge::removeDeviceAndPrekeyBundle(const std::string& deviceId)
{
    if (deviceId.empty()) return -1;
    auto held = fullEngine();
    return held ? held->engine->removeDeviceAndPrekeyBundle(deviceId) : duzi::NOT_INITIALIZED;
}

void AppInterfaceBridge::rescanUserDevices(const std::string& user)
{
    if (user.empty()) return;
    if (auto held = fullEngine()) held->engine->rescanUserDevices(user);
}

void AppInterfaceBridge::reKeyDevice(const std::string& user, const std::string& deviceId)
{
    if (auto held = fullEngine()) held->engine->reKeyDevice(user, deviceId);
}

int32_t AppInterfaceBridge::newPreKeys(int32_t count)
{
    auto held = fullEngine();
    return held ? held->engine->newPreKeys(count) : duzi::NOT_INITIALIZED;
}

int32_t AppInterfaceBridge::addSignedPreKey()
{
    auto held = fullEngine();
    return held ? held->engine->addSignedPreKey() : duzi::NOT_INITIALIZED;
}

int32_t AppInterfaceBridge::getNumPreKeys()
{
    auto held = fullEngine();
    return held ? held->engine->getNumPreKeys() : duzi::NOT_INITIALIZED;
}

// ---- server device data and the database lock ----

int32_t AppInterfaceBridge::validatePreKeys()
{
    auto held = fullEngine();
    return held ? held->engine->validatePreKeys() : 0;
}

int32_t AppInterfaceBridge::updatePrekeys()
{
    auto held = fullEngine();
    return held ? held->engine->updatePreKeys() : 0;
}

int32_t AppInterfaceBridge::checkCleanDeviceBundleData()
{
    auto held = fullEngine();
    return held ? held->engine->checkCleanDeviceBundleData() : 0;
}

int32_t AppInterfaceBridge::checkAndRepairServerDeviceDataWithTasks(int32_t tasks)
{
    auto held = fullEngine();
    return held ? held->engine->checkAndRepairServerDeviceData(tasks) : 0;
}

void AppInterfaceBridge::wakeupDatabaseGlobalLock()
{
    if (auto held = fullEngine()) held->engine->wakeupDatabaseGlobalLock();
    if (auto limited = state().wrapperLimited.get()) limited->engine->wakeupDatabaseGlobalLock();
}

// ---- presence ----

int32_t AppInterfaceBridge::storeGlobalStatusPepWithStatus(int32_t status, const Text& message)
{
    auto held = fullEngine();
    return held ? held->engine->storeGlobalStatusPep(status, message.value_or("")) : duzi::NOT_INITIALIZED;
}

int32_t AppInterfaceBridge::storeAutoGlobalStatusPepWithStatus(int32_t status, const Text& message,
                                                               std::optional<ChatDate> validUntil)
{
    auto held = fullEngine();
    if (!held) return duzi::NOT_INITIALIZED;
    return held->engine->storeAutoStatusPep(status, message.value_or(""), millisOrZero(validUntil));
}

int32_t AppInterfaceBridge::storePhoneStatusPepWithStatus(int32_t status, std::optional<ChatDate> validUntil)
{
    auto held = fullEngine();
    return held ? held->engine->storePhoneStatusPep(status, millisOrZero(validUntil)) : duzi::NOT_INITIALIZED;
}

std::optional<GlobalPEPStateWrapper> AppInterfaceBridge::loadGlobalStatusPepForUser(const std::string& user)
{
    if (user.empty()) return std::nullopt;
    auto held = fullEngine();
    if (!held) return std::nullopt;
    auto record = held->engine->loadGlobalStatusPep(user);
    if (!record) return std::nullopt;
    GlobalPEPStateWrapper wrapper;
    if (record->statusMessage && !record->statusMessage->empty()) wrapper.message = toText(*record->statusMessage);
    if (record->autoMessage && !record->autoMessage->empty()) wrapper.autoMessage = toText(*record->autoMessage);
    wrapper.errorStatus = record->status < 0 ? record->status : 0;
    wrapper.state = pepStateFromInteger(record->status);
    wrapper.autoState = pepStateFromInteger(record->autoStatus);
    wrapper.phoneState = phoneStateFromInteger(record->phoneStatus);
    wrapper.autoStatusValidUntil = dateWithTimeIntervalSince1970Millis(record->autoValidUntil);
    wrapper.phoneStatusValidUntil = dateWithTimeIntervalSince1970Millis(record->phoneValidUntil);
    return wrapper;
}

int32_t AppInterfaceBridge::pepStateFromInteger(int64_t value)
{
    return value >= 1 && value <= 3 ? static_cast<int32_t>(value) : 0;
}

int32_t AppInterfaceBridge::phoneStateFromInteger(int64_t value)
{
    return value >= 1 && value <= 2 ? static_cast<int32_t>(value) : 0;
}

// ---- errors and texts ----

int32_t AppInterfaceBridge::getErrorCode()
{
    auto held = fullEngine();
    return held ? held->engine->getErrorCode() : 0;
}

AppInterfaceBridge::Text AppInterfaceBridge::getErrorInfo()
{
    auto held = fullEngine();
    if (!held) return std::string();
    return toText(held->engine->getErrorInfo());
}

std::string AppInterfaceBridge::mapErrorCodeToStringWithErrorCode(int32_t code)
{
    if (auto held = fullEngine()) return textOrEmpty(held->engine->mapErrorCodeToString(code));
    if (auto limited = state().wrapperLimited.get()) return textOrEmpty(limited->engine->mapErrorCodeToString(code));
    return textOrEmpty(duzi::mapErrorCodeToStringStatic(code));
}

}  // namespace dazererkit
