// Device lists on the servers and the checks that keep the own device
// reachable: own id listed on both servers, published one-time pre-keys
// equal to the stored ones, list entries and bundle nodes in pairs.
#include <algorithm>
#include <map>

#include "dazerer/Constants.h"
#include "dazerer/Logger.h"
#include "dazerer/XmppConstants.h"
#include "dazerer/interfaceApp/AppInterfaceImpl.h"
#include "dazerer/keymanagment/KeyProvisioning.h"
#include "dazerer/ratchet/DuziConversation.h"

namespace duzi {

namespace {

bool listHasDevice(const ServerDeviceList& list, const std::string& deviceId)
{
    return std::any_of(list.begin(), list.end(),
                       [&](const auto& entry) { return entry->devId && *entry->devId == deviceId; });
}

// Compares key ids only: the published one-time pre-keys against the stored.
int32_t validatePreKeysHelper(const KeyProvisioning::KeyBundleOmemo& bundle, SQLiteStoreConv& store)
{
    PreKeys::PreKeyList stored;
    const int32_t code = KeyProvisioning::readPreKeysFromDatabase(stored, false, store);
    if (code >= 1 && code <= 99) {
        LOGGER(ERROR, "Error reading pre-keys from database, code: ", code, ", message: ", store.getLastError());
        return DATABASE_ERROR;
    }
    if (bundle.preKeys->size() != stored.size()) {
        LOGGER(WARNING, "Sizes of pre-key lists don't match: server: ", bundle.preKeys->size(),
               ", database: ", stored.size());
        return GENERIC_ERROR;
    }
    for (const auto& key : stored) {
        if (std::none_of(bundle.preKeys->begin(), bundle.preKeys->end(),
                         [&](const auto& published) { return published->keyId == key->keyId; })) {
            LOGGER(WARNING, "Missing key id in server list: ", key->keyId);
            return DATA_MISSING;
        }
    }
    for (const auto& published : *bundle.preKeys) {
        if (std::none_of(stored.begin(), stored.end(),
                         [&](const auto& key) { return key->keyId == published->keyId; })) {
            LOGGER(WARNING, "Missing key id in database list: ", published->keyId);
            return DATA_MISSING;
        }
    }
    return SUCCESS;
}

} // namespace

std::unique_ptr<ServerDeviceList> AppInterfaceImpl::readDeviceListServerRest(const std::string& user)
{
    if (!hasRestServer()) {
        return nullptr;
    }
    auto [code, list] = restServer_->readDeviceList(localPartOf(user.empty() ? ownUser_ : user));
    (void)code;
    return std::move(list);
}

std::unique_ptr<ServerDeviceList> AppInterfaceImpl::readDeviceListServerXmpp(const std::string& user)
{
    auto [list, error] = xmppClient_->readDeviceList(user.empty() ? ownUser_ : user);
    if (error) {
        return nullptr;
    }
    return std::move(list);
}

std::pair<std::unique_ptr<ServerDeviceList>, int32_t> AppInterfaceImpl::readDeviceListServer(const std::string& user)
{
    LOGGER(DEBUGGING, __func__, " -->");
    if (!hasXmppClient()) {
        return {nullptr, NOT_INITIALIZED};
    }
    auto list = readDeviceListServerRest(user);
    if (!list) {
        list = readDeviceListServerXmpp(user);
    }
    if (!list) {
        return {nullptr, NO_DEVS_FOUND};
    }
    LOGGER(DEBUGGING, __func__, " <--");
    return {std::move(list), SUCCESS};
}

int32_t AppInterfaceImpl::validateOwnDeviceRest()
{
    if (!hasRestServer()) {
        return SUCCESS;
    }
    auto list = readDeviceListServerRest(ownUser_);
    if (list && listHasDevice(*list, ownDeviceId_)) {
        LOGGER(DEBUGGING, __func__, " <-- found");
        return SUCCESS;
    }
    return DEVICE_NOT_REST;
}

int32_t AppInterfaceImpl::validateOwnDeviceXmpp()
{
    auto list = readDeviceListServerXmpp(ownUser_);
    if (list && listHasDevice(*list, ownDeviceId_)) {
        LOGGER(DEBUGGING, __func__, " <-- found");
        return SUCCESS;
    }
    return DEVICE_NOT_XMPP;
}

int32_t AppInterfaceImpl::validateOwnDevice()
{
    LOGGER(DEBUGGING, __func__, " -->");
    if (!hasXmppClient()) {
        return NOT_INITIALIZED;
    }
    const int32_t rest = validateOwnDeviceRest();
    const int32_t xmpp = validateOwnDeviceXmpp();
    if (rest == SUCCESS && xmpp == SUCCESS) {
        LOGGER(DEBUGGING, __func__, " <--");
        return SUCCESS;
    }
    if (rest != SUCCESS) {
        LOGGER(WARNING, "No device id (REST): ", ownUser_, ", device id: ", ownDeviceId_, " code: ", rest, ": ",
               mapErrorCodeToString(rest));
        return rest;
    }
    LOGGER(WARNING, "No device id (XMPP): ", ownUser_, ", device id: ", ownDeviceId_, " code: ", xmpp, ": ",
           mapErrorCodeToString(xmpp));
    return xmpp;
}

int32_t AppInterfaceImpl::validatePreKeys()
{
    LOGGER(DEBUGGING, __func__, " -->");
    if (!hasXmppClient()) {
        return NOT_INITIALIZED;
    }
    auto [bundle, code] = xmppClient_->readKeyBundle(ownUser_, ownDeviceId_);
    if (code != SUCCESS || !bundle) {
        const int32_t failure = code != SUCCESS ? code : NO_KEY_BUNDLE_XMPP_ERROR;
        LOGGER(WARNING, "No pre-key bundle available (XMPP): ", ownUser_, ", device id: ", ownDeviceId_,
               " code: ", failure, ": ", mapErrorCodeToString(failure));
        return failure;
    }
    return validatePreKeysHelper(*bundle, *store_);
}

int32_t AppInterfaceImpl::compareServerDeviceData()
{
    LOGGER(DEBUGGING, __func__, " -->");
    if (!hasXmppClient()) {
        return NOT_INITIALIZED;
    }
    if (!hasRestServer()) {
        return SUCCESS;
    }
    auto [restCode, rest] = restServer_->readDeviceList(localPartOf(ownUser_));
    (void)restCode;
    if (!rest) {
        return NO_DEVS_FOUND;
    }
    auto [xmpp, error] = xmppClient_->readDeviceList(ownUser_);
    if (error || !xmpp) {
        return NO_DEVS_XMPP_ERROR;
    }
    bool differ = false;
    if (rest->size() != xmpp->size()) {
        LOGGER(ERROR, __func__, " Number of devices differ between XMPP and REST server");
        differ = true;
    }
    for (const auto& device : *rest) {
        if (device->devId && !listHasDevice(*xmpp, *device->devId)) {
            LOGGER(ERROR, __func__, " Device on REST server: ", *device->devId, " not found on XMPP server");
            differ = true;
        }
    }
    for (const auto& device : *xmpp) {
        if (device->devId && !listHasDevice(*rest, *device->devId)) {
            LOGGER(ERROR, __func__, " Device on XMPP server: ", *device->devId, " not found on REST server");
            differ = true;
        }
    }
    LOGGER(DEBUGGING, __func__, " <--");
    return differ ? CORRUPT_DATA : SUCCESS;
}

int32_t AppInterfaceImpl::checkCleanDeviceBundleData()
{
    LOGGER(DEBUGGING, __func__, " -->");
    if (!hasXmppClient()) {
        return NOT_INITIALIZED;
    }
    if (xmppClient_->getServerConnectionState() != ChatMain::CONNECTED) {
        return XMPP_DISCONNECTED;
    }
    std::map<std::string, int> table;
    int32_t result = SUCCESS;
    auto list = readDeviceListServerXmpp(ownUser_);
    if (list && xmppClient_->getServerConnectionState() == ChatMain::CONNECTED) {
        for (const auto& device : *list) {
            if (device->devId) {
                table[*device->devId] |= 1;
            }
        }
    } else {
        LOGGER(ERROR, "Read device list failed: ", ownUser_);
        result = CORRUPT_DATA;
    }
    auto names = xmppClient_->getDiscoItems(ownUser_);
    if (names && xmppClient_->getServerConnectionState() == ChatMain::CONNECTED) {
        for (const auto& name : *names) {
            const std::string deviceId = bundleNodeDevice(name);
            if (!deviceId.empty()) {
                table[deviceId] |= 2;
            }
        }
    } else {
        LOGGER(ERROR, "Cannot get disco-items (key bundle names) for: ", ownUser_, ".");
        result = CORRUPT_DATA;
    }
    if (result != SUCCESS) {
        return result;
    }
    for (const auto& [deviceId, bits] : table) {
        // This device is never an orphan: a missing list entry or bundle of
        // its own is republished by the own-device repair, while removing the
        // other half would take this device off the server.
        if (bits != 3 && deviceId != ownDeviceId_) {
            removeDeviceAndPrekeyBundle(deviceId);
            result = CORRUPT_DATA;
        }
    }
    LOGGER(DEBUGGING, __func__, " <--");
    return result;
}

int32_t AppInterfaceImpl::removeDeviceAndPrekeyBundle(const std::string& deviceId)
{
    LOGGER(DEBUGGING, __func__, " -->");
    if (!hasXmppClient()) {
        return NOT_INITIALIZED;
    }
    if (hasRestServer()) {
        restServer_->removeDeviceIdFromServer(deviceId);
    }
    bool failed = false;
    if (xmppClient_->removeDeviceIdFromServer(deviceId)) {
        LOGGER(ERROR, "ERROR: Failed to remove Omemo device id: ", deviceId);
        failed = true;
    }
    if (xmppClient_->removeKeyBundleFromServer(deviceId)) {
        LOGGER(ERROR, "ERROR: Failed to remove Omemo key bundle for device: ", deviceId);
        failed = true;
    }
    LOGGER(DEBUGGING, __func__, " <--");
    return failed ? GENERIC_ERROR : SUCCESS;
}

int32_t AppInterfaceImpl::updatePreKeys()
{
    LOGGER(DEBUGGING, __func__, " -->");
    auto local = DuziConversation::loadLocalConversation(ownUser_, *store_);
    if (!local->isValid() || !local->hasDHIs()) {
        return NO_OWN_ID;
    }
    return KeyProvisioning::updatePreKeys(ownDeviceId_, local->getDHIs(), *this, true);
}

int32_t AppInterfaceImpl::checkAndRepairServerDeviceData(int32_t task)
{
    LOGGER(DEBUGGING, __func__, " -->");
    if (!hasXmppClient()) {
        return NOT_INITIALIZED;
    }
    if (xmppClient_->getServerConnectionState() != ChatMain::CONNECTED) {
        return XMPP_DISCONNECTED;
    }
    if (isCommandThread()) {
        LOGGER(ERROR, __func__, " Called on the command thread, ignored");
        setErrorCode(WRONG_THREAD);
        return WRONG_THREAD;
    }
    const int32_t clean = checkCleanDeviceBundleData();
    if (clean != SUCCESS) {
        return clean;
    }
    switch (task) {
    case 1:
        return checkAndRepairServerDeviceId();
    case 2:
        return doFullScan();
    case 3: {
        const int32_t repair = checkAndRepairServerDeviceId();
        if (repair < 0) {
            LOGGER(WARNING, "Device id data inconsistent, repair was no possible: do not perform full scan.");
            return repair;
        }
        return doFullScan();
    }
    default:
        return ILLEGAL_ARGUMENT;
    }
}

int32_t AppInterfaceImpl::checkAndRepairServerDeviceId()
{
    const int32_t rest = validateOwnDeviceRest();
    const int32_t xmpp = validateOwnDeviceXmpp();
    const int32_t preKeys = validatePreKeys();
    if (rest == SUCCESS && xmpp == SUCCESS && preKeys == SUCCESS) {
        return SUCCESS;
    }
    auto local = DuziConversation::loadLocalConversation(ownUser_, *store_);
    if (!local->isValid() || !local->hasDHIs()) {
        LOGGER(WARNING, "Device id repair failed, crypto context of user not initialized: ", ownUser_);
        return SESSION_NOT_INITED;
    }
    const std::string hw = local->getHwIdentifier();
    if (hw.empty()) {
        LOGGER(WARNING, "Device id repair failed, no hardware identifier set.");
        return DATA_MISSING;
    }
    if (rest != SUCCESS) {
        LOGGER(INFO, "Device id check on REST server failed, try to repair/sync device data on REST server.");
        synchronizeRestServer(hw);
    }
    bool republished = false;
    if (xmpp != SUCCESS) {
        LOGGER(INFO, "Device id check on XMPP server failed, try to repair device data on XMPP server.");
        auto [requestId, error] = xmppClient_->addDeviceToList(ownDeviceId_, local->getDeviceName(), hw);
        (void)requestId;
        if (error) {
            LOGGER(WARNING, "Device id repair on XMPP server failed.");
            return CORRUPT_DATA;
        }
        if (KeyProvisioning::updatePreKeys(ownDeviceId_, local->getDHIs(), *this, false) != SUCCESS) {
            LOGGER(WARNING, "Pre-key update on XMPP server failed during device data repair.");
            return CORRUPT_DATA;
        }
        republished = true;
    }
    if (!republished && preKeys != SUCCESS &&
        KeyProvisioning::updatePreKeys(ownDeviceId_, local->getDHIs(), *this, false) != SUCCESS) {
        LOGGER(WARNING, "Pre-key update (existing device) on XMPP server failed during device data repair.");
        return CORRUPT_DATA;
    }
    if (validateOwnDeviceRest() == SUCCESS && validateOwnDeviceXmpp() == SUCCESS) {
        return 2;
    }
    return CORRUPT_DATA;
}

} // namespace duzi
