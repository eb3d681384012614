// Device commands that change sessions or server registration: rescan of a
// user's devices, re-key of one device, REST registration of this device.
// They run as command-queue jobs while their caller waits.
//
// Each waiting request draws a ticket that its jobs carry (the job
// sequence); a completion frees only the request with that ticket, so a late
// completion of an earlier request that gave up frees no later caller.
#include <algorithm>

#include "dazerer/Constants.h"
#include "dazerer/DhKeyPair.h"
#include "dazerer/Logger.h"
#include "dazerer/interfaceApp/AppInterfaceImpl.h"
#include "dazerer/interfaceApp/StructuredMessage.h"
#include "dazerer/keymanagment/KeyProvisioning.h"
#include "dazerer/ratchet/DuziConversation.h"

namespace duzi {

namespace {

constexpr int32_t kMaxPingedDevices = 10;

bool validAction(int32_t action) { return action >= ReKeyDone && action <= SyncDone; }

} // namespace

void AppInterfaceImpl::completeSendAction(int32_t action, int64_t ticket)
{
    if (validAction(action)) {
        std::lock_guard<std::mutex> guard(actionMutex_);
        completedTicket_[action] = std::max(completedTicket_[action], ticket);
    }
    // Also sets the kind's flag and wakes every waiter.
    sendActionCallback(action);
}

bool AppInterfaceImpl::runDeviceCommand(std::unique_ptr<CmdQueueInfo_> job, SendCallbackAction action,
                                        std::mutex& kindLock)
{
    if (isCommandThread()) {
        LOGGER(ERROR, __func__, " Called on the command thread, ignored");
        setErrorCode(WRONG_THREAD);
        return false;
    }
    std::lock_guard<std::mutex> kindGuard(kindLock);
    clearSendAction(action);
    int64_t ticket = 0;
    {
        std::lock_guard<std::mutex> guard(actionMutex_);
        ticket = ++nextTicket_[action];
    }
    job->sequence = ticket;
    addMsgInfoToRunQueue(std::move(job));
    std::unique_lock<std::mutex> lock(actionMutex_);
    const bool done = actionCondition_.wait_for(lock, deviceCommandWaitLimit_,
                                                [&] { return completedTicket_[action] >= ticket; });
    if (!done) {
        LOGGER(ERROR, __func__, " Device command did not complete in time, action: ", action);
    }
    return done;
}

void AppInterfaceImpl::rescanUserDevices(const std::string& userName)
{
    LOGGER(DEBUGGING, __func__, " -->");
    if (!initializationDone()) {
        LOGGER(WARNING, __func__, " Engine not running yet, rescan ignored");
        return;
    }
    auto job = std::make_unique<CmdQueueInfo_>();
    job->command = ReScanUserDevices;
    job->text1 = userName;
    runDeviceCommand(std::move(job), ReScanDone, rescanMutex_);
    LOGGER(DEBUGGING, __func__, " <--");
}

void AppInterfaceImpl::reKeyDevice(const std::string& userName, const std::string& deviceId)
{
    LOGGER(DEBUGGING, __func__, " -->");
    if (!store_ || !store_->isReady()) {
        LOGGER(ERROR, __func__, " Duzi conversation DB not ready.");
        return;
    }
    if (userName == ownUser_ && deviceId == ownDeviceId_) {
        return;
    }
    if (!initializationDone()) {
        LOGGER(WARNING, __func__, " Engine not running yet, re-key ignored");
        return;
    }
    auto job = std::make_unique<CmdQueueInfo_>();
    job->command = ReKeyDevice;
    job->text1 = userName;
    job->deviceIds = std::make_unique<std::list<std::string>>(1, deviceId);
    job->toSibling = userName == ownUser_;
    runDeviceCommand(std::move(job), ReKeyDone, reKeyMutex_);
    LOGGER(DEBUGGING, __func__, " <--");
}

void AppInterfaceImpl::synchronizeRestServer(const std::string& hwIdentifier)
{
    LOGGER(DEBUGGING, __func__, " -->");
    if (!initializationDone()) {
        // No command thread runs yet: waiting for it would never end. The
        // caller's thread does the work under the database lock instead.
        std::lock_guard<std::mutex> kindGuard(syncMutex_);
        const int32_t locked = lockDatabaseForWrite(true);
        runRestSync(hwIdentifier);
        if (locked == SUCCESS) {
            unlockDatabaseForWrite();
        }
        return;
    }
    auto job = std::make_unique<CmdQueueInfo_>();
    job->command = SyncRestServer;
    job->text1 = hwIdentifier;
    runDeviceCommand(std::move(job), SyncDone, syncMutex_);
    LOGGER(DEBUGGING, __func__, " <--");
}

int32_t AppInterfaceImpl::doFullScan()
{
    LOGGER(DEBUGGING, __func__, " -->");
    if (!store_ || !store_->isReady()) {
        LOGGER(WARNING, __func__, " Duzi conversation DB not ready.");
        return NOT_INITIALIZED;
    }
    if (isCommandThread()) {
        LOGGER(ERROR, __func__, " Called on the command thread, ignored");
        setErrorCode(WRONG_THREAD);
        return WRONG_THREAD;
    }
    int32_t sqlCode = 0;
    auto names = store_->getKnownConversations(ownUser_, &sqlCode);
    if ((sqlCode >= 1 && sqlCode <= 99) || !names) {
        LOGGER(WARNING, __func__, " No Duzi ratchet conversations, SQL code: ", sqlCode);
        return DATABASE_ERROR;
    }
    if (names->empty()) {
        LOGGER(WARNING, __func__, " No Duzi ratchet conversations, empty set.");
        return DATA_MISSING;
    }
    for (const auto& name : *names) {
        rescanUserDevices(name);
    }
    LOGGER(DEBUGGING, __func__, " <--");
    return SUCCESS;
}

void AppInterfaceImpl::reKeyDeviceCommand(const CmdQueueInfo_& job)
{
    LOGGER(DEBUGGING, __func__, " -->");
    auto done = [&] { completeSendAction(ReKeyDone, job.sequence); };
    if (!store_ || !store_->isReady()) {
        LOGGER(ERROR, __func__, " DUZI conversation DB not ready.");
        done();
        return;
    }
    if (!job.deviceIds || job.deviceIds->empty()) {
        done();
        return;
    }
    const std::string deviceId = job.deviceIds->front();
    auto conv = DuziConversation::loadConversation(ownUser_, job.text1, deviceId, *store_);
    if (!conv->isValid()) {
        done();
        return;
    }
    auto [list, code] = readDeviceListServer(job.text1);
    if (code != SUCCESS || !list) {
        done();
        return;
    }
    if (list->empty()) {
        store_->deleteConversationsName(job.text1, ownUser_);
        done();
        return;
    }
    const bool listed = std::any_of(list->begin(), list->end(),
                                    [&](const auto& entry) { return entry->devId && *entry->devId == deviceId; });
    if (!listed) {
        store_->deleteConversation(job.text1, deviceId, ownUser_);
        done();
        return;
    }
    conv->reset();
    conv->setPerformReKey(true);
    const int32_t stored = conv->storeConversation(*store_);
    if (stored < 0 || (stored >= 1 && stored <= 99)) {
        done();
        return;
    }
    queueMessageToSingleUserDevices(job.text1, generateMsgIdTime(), std::make_unique<std::list<std::string>>(1, deviceId),
                                    "", PING_COMMAND, "", "", MSG_CMD, false, ReKeyDone, job.sequence);
    LOGGER(DEBUGGING, __func__, " <--");
}

void AppInterfaceImpl::rescanUserDevicesCommand(const CmdQueueInfo_& job)
{
    LOGGER(DEBUGGING, __func__, " -->");
    const std::string& user = job.text1;
    auto [list, code] = readDeviceListServer(user);
    if (code != SUCCESS || !list || list->empty()) {
        completeSendAction(ReScanDone, job.sequence);
        return;
    }
    auto listed = [&](const std::string& id) {
        return std::any_of(list->begin(), list->end(),
                           [&](const auto& entry) { return entry->devId && *entry->devId == id; });
    };
    std::list<std::string> stored;
    store_->getLongDeviceIds(user, ownUser_, stored);
    for (const auto& id : stored) {
        if (listed(id)) {
            continue;
        }
        auto conv = DuziConversation::loadConversation(ownUser_, user, id, *store_);
        conv->deleteSecondaryRatchets(*store_);
        LOGGER(INFO, __func__, ": Remove conversation from database, device id: ", id, " user: ", user);
        store_->deleteConversation(user, id, ownUser_);
    }

    auto refresh = [&](DuziConversation& conv, const ServerDeviceInfoData_& entry) {
        const std::string name = entry.devName ? *entry.devName : std::string();
        const std::string created = entry.created ? *entry.created : std::string();
        if (conv.isValid() && (name != conv.getDeviceName() || created != conv.getDeviceCreationTime())) {
            conv.setDeviceName(name);
            conv.setDeviceCreationTime(created);
            conv.storeConversation(*store_);
        }
    };
    int32_t newDevices = 0;
    auto ping = std::make_unique<std::list<std::string>>();
    for (const auto& entry : *list) {
        if (!entry->devId) {
            continue;
        }
        const std::string& id = *entry->devId;
        if (user == ownUser_ && id == ownDeviceId_) {
            auto local = DuziConversation::loadLocalConversation(ownUser_, *store_);
            refresh(*local, *entry);
            continue;
        }
        if (!store_->hasConversation(user, id, ownUser_)) {
            if (newDevices < kMaxPingedDevices) {
                LOGGER(DEBUGGING, __func__, " Prepare 'Ping' to new device: ", id);
                ping->push_back(id);
            } else {
                LOGGER(WARNING, __func__, " Too many device detected on user account: ", user,
                       ", devices detected: ", newDevices, ", skipping id: ", id);
            }
            ++newDevices;
            continue;
        }
        auto conv = DuziConversation::loadConversation(ownUser_, user, id, *store_);
        refresh(*conv, *entry);
    }
    if (newDevices == 0) {
        completeSendAction(ReScanDone, job.sequence);
        LOGGER(DEBUGGING, __func__, " <-- no re-scan necessary for user: ", user);
        return;
    }
    queueMessageToSingleUserDevices(user, generateMsgIdTime(), std::move(ping), "", PING_COMMAND, "", "", MSG_CMD,
                                    false, ReScanDone, job.sequence);
    LOGGER(DEBUGGING, __func__, " <-- perform re-scan for user: ", user, ", new devices: ", newDevices);
}

void AppInterfaceImpl::synchronizeRestServerCommand(const CmdQueueInfo_& job)
{
    runRestSync(job.text1);
    completeSendAction(SyncDone, job.sequence);
}

void AppInterfaceImpl::runRestSync(const std::string& hwIdentifier)
{
    if (!hasRestServer()) {
        return;
    }
    auto local = DuziConversation::loadLocalConversation(ownUser_, *store_);
    if (!local->isValid() || !local->hasDHIs()) {
        LOGGER(WARNING, "REST server synchronization failed, crypto context of user not initialized: ", ownUser_);
        return;
    }
    const std::string localPart = localPartOf(ownUser_);
    auto [code, list] = restServer_->readDeviceList(localPart);
    (void)code;
    if (list && std::any_of(list->begin(), list->end(),
                            [&](const auto& entry) { return entry->devId && *entry->devId == ownDeviceId_; })) {
        return;
    }
    const DhPublicKey& identity = local->getDHIs().getPublicKey();
    const int32_t registered = restServer_->initializeUserData(localPart, std::string(), ownDeviceId_,
                                                               local->getDeviceName(), hwIdentifier, identity, identity);
    if (registered != SUCCESS) {
        LOGGER(WARNING, "Synchronization of REST server failed - user data, code: ", registered);
        return;
    }
    KeyProvisioning::updatePreKeys(ownDeviceId_, local->getDHIs(), *this, true);
}

} // namespace duzi
