// Queries about known partners, devices and own pre-keys, small key
// maintenance, and new client credentials. They read the ratchet store on the
// caller's thread and never go through the command queue.
#include <nlohmann/json.hpp>

#include "dazerer/Constants.h"
#include "dazerer/DhKeyPair.h"
#include "dazerer/DhPublicKey.h"
#include "dazerer/Logger.h"
#include "dazerer/Utilities.h"
#include "dazerer/interfaceApp/AppInterfaceImpl.h"
#include "dazerer/keymanagment/KeyProvisioning.h"
#include "dazerer/ratchet/DuziConversation.h"
#include "dazerer/util/Base64.h"

namespace duzi {

namespace {

// Base64 of the 32 raw key bytes, without the curve-type byte.
std::unique_ptr<std::string> deviceIdentityText(const DhPublicKey& key)
{
    const std::string raw = key.getPublicKey();
    char out[64];
    const size_t length = b64Encode(reinterpret_cast<const uint8_t*>(raw.data()), raw.size(), out, sizeof(out));
    return std::make_unique<std::string>(out, length);
}

void fillDeviceTimes(const DuziConversation& conv, DeviceInfoData& info)
{
    info.deviceName = std::make_unique<std::string>(conv.getDeviceName());
    info.creationTime = std::make_unique<std::string>(conv.getDeviceCreationTime());
    info.lastEncryptionTime = std::make_unique<std::string>(conv.getEncryptionTime());
    info.lastDecryptionTime = std::make_unique<std::string>(conv.getDecryptionTime());
}

} // namespace

std::unique_ptr<std::string> AppInterfaceImpl::getKnownUsers()
{
    LOGGER(DEBUGGING, __func__, " -->");
    if (!store_ || !store_->isReady()) {
        LOGGER(ERROR, __func__, " Duzi conversation DB not ready.");
        return nullptr;
    }
    int32_t sqlCode = 0;
    auto names = store_->getKnownConversations(ownUser_, &sqlCode);
    if ((sqlCode >= 1 && sqlCode <= 99) || !names) {
        LOGGER(INFO, __func__, " No known Duzi conversations.");
        return nullptr;
    }
    if (names->empty()) {
        return nullptr;
    }
    nlohmann::json users = nlohmann::json::array();
    for (const auto& name : *names) {
        users.push_back(name);
    }
    nlohmann::json result;
    result["users"] = std::move(users);
    LOGGER(DEBUGGING, __func__, " <--");
    return std::make_unique<std::string>(result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::unique_ptr<DeviceInfoData> AppInterfaceImpl::getOwnDeviceInfo()
{
    LOGGER(DEBUGGING, __func__, " -->");
    auto local = DuziConversation::loadLocalConversation(ownUser_, *store_);
    if (!local->isValid() || !local->hasDHIs()) {
        LOGGER(INFO, __func__, " <-- No own conversation.");
        setErrorInfo("Failed to read own conversation from database");
        setErrorCode(local->getErrorCode());
        return nullptr;
    }
    auto info = std::make_unique<DeviceInfoData>();
    info->identityKey = deviceIdentityText(local->getDHIs().getPublicKey());
    info->deviceId = std::make_unique<std::string>(ownDeviceId_);
    fillDeviceTimes(*local, *info);
    LOGGER(DEBUGGING, __func__, " <--");
    return info;
}

std::unique_ptr<DeviceInfoDataList> AppInterfaceImpl::getDeviceInfo(const std::string& user)
{
    LOGGER(DEBUGGING, __func__, " -->");
    std::list<std::string> ids;
    store_->getLongDeviceIds(user, ownUser_, ids);
    auto result = deviceInfoOf(user, ids);
    LOGGER(DEBUGGING, __func__, " <--");
    return result;
}

std::unique_ptr<DeviceInfoDataList> AppInterfaceImpl::deviceInfoOf(const std::string& user,
                                                                   const std::list<std::string>& ids)
{
    auto result = std::make_unique<DeviceInfoDataList>();
    for (const auto& id : ids) {
        auto conv = DuziConversation::loadConversation(ownUser_, user, id, *store_);
        setErrorCode(conv->getErrorCode());
        if (conv->getErrorCode() != SUCCESS || !conv->isValid()) {
            setErrorInfo("Failed to read conversation from database");
            result->clear();
            return result;
        }
        if (!conv->hasDHIr()) {
            continue;
        }
        auto info = std::make_unique<DeviceInfoData>();
        info->identityKey = deviceIdentityText(conv->getDHIr());
        info->deviceId = std::make_unique<std::string>(id);
        fillDeviceTimes(*conv, *info);
        result->push_back(std::move(info));
    }
    return result;
}

int32_t AppInterfaceImpl::newPreKeys(int32_t number)
{
    LOGGER(DEBUGGING, __func__, " -->");
    auto local = DuziConversation::loadLocalConversation(ownUser_, *store_);
    if (!local->isValid() || !local->hasDHIs()) {
        return NO_OWN_ID;
    }
    return KeyProvisioning::addNewPreKeys(number, ownDeviceId_, local->getDHIs(), *this);
}

int32_t AppInterfaceImpl::addSignedPreKey()
{
    LOGGER(DEBUGGING, __func__, " -->");
    auto local = DuziConversation::loadLocalConversation(ownUser_, *store_);
    if (!local->isValid() || !local->hasDHIs()) {
        return NO_OWN_ID;
    }
    return KeyProvisioning::addSignedPreKey(ownDeviceId_, local->getDHIs(), *this);
}

int32_t AppInterfaceImpl::getNumPreKeys()
{
    LOGGER(DEBUGGING, __func__, " -->");
    std::list<std::string> keys;
    const int32_t code = store_->loadAllPreKeys(keys);
    for (auto& key : keys) {
        Utilities::wipeString(key);
    }
    if (code >= 1 && code <= 99) {
        LOGGER(INFO, __func__, " Cannot read pre-keys, SQL code: ", code);
        setErrorCode(code);
        setErrorInfo(store_->getLastError());
        return DATABASE_ERROR;
    }
    LOGGER(DEBUGGING, __func__, " <--");
    return static_cast<int32_t>(keys.size());
}

int32_t AppInterfaceImpl::setNewClientAuth(const std::string& userId, const std::string& password)
{
    LOGGER(DEBUGGING, __func__, " -->");
    if (userId.empty() || password.empty()) {
        return ILLEGAL_ARGUMENT;
    }
    if (!hasXmppClient()) {
        return NOT_INITIALIZED;
    }
    xmppClient_->stopClient(true);
    xmppClient_->setJidName(userId, password);
    xmppClient_->startClient();
    LOGGER(DEBUGGING, __func__, " <--");
    return SUCCESS;
}

} // namespace duzi
