// Message preparation: the descriptor check, the receiving devices, one send
// job per message parked under a transport id until the application releases
// or discards it.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "dazerer/Constants.h"
#include "dazerer/GoodRandom.h"
#include "dazerer/Logger.h"
#include "dazerer/XmppConstants.h"
#include "dazerer/interfaceApp/AppInterfaceImpl.h"
#include "dazerer/keymanagment/KeyProvisioning.h"
#include "dazerer/ratchet/DuziConversation.h"
#include "dazerer/storage/SQLiteStoreConv.h"
#include "dazerer/util/BoundedJson.h"
#include "dazerer/util/JsonScanner.h"

namespace duzi {

namespace {

// Parked jobs live outside any engine: a job prepared by one engine instance
// may be released after a new one took its place.
std::map<uint64_t, std::unique_ptr<CmdQueueInfo_>>& preparedMessages()
{
    static std::map<uint64_t, std::unique_ptr<CmdQueueInfo_>> jobs;
    return jobs;
}

std::mutex& preparedMessagesLock()
{
    static std::mutex lock;
    return lock;
}

constexpr uint64_t kTransportRandomMask = 0xFFFFFF00ULL;
constexpr long kSignedPreKeyMaxAge = 1209600;
// The signed pre-key lives two weeks, but reading and parsing the stored
// keys cost about a third of prepare's local work: prepare looks at them at
// most once a minute of the engine's clock (at once when the clock went back).
constexpr int64_t kSignedPreKeyRecheckSeconds = 60;

std::unique_ptr<DeviceInfoData> createIdDevInfo(const ServerDeviceInfoData_& server)
{
    auto device = std::make_unique<DeviceInfoData>();
    device->deviceId = std::make_unique<std::string>(server.devId ? *server.devId : std::string());
    return device;
}

bool checkForKeyBundle(const std::string& deviceId, const std::list<std::string>& names)
{
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& name) { return AppInterfaceImpl::bundleNodeDevice(name) == deviceId; });
}

// The devices of one list this engine sends to: the partner decides how
// long the list is, and every device taken costs requests and a key.
constexpr size_t kMaxDevicesPerList = 32;

int32_t createIdDevInfoRest(const std::string& address, AppInterfaceImpl& engine,
                            std::unique_ptr<DeviceInfoDataList>& out)
{
    out = std::make_unique<DeviceInfoDataList>();
    if (!engine.hasRestServer()) {
        return SUCCESS;
    }
    auto [code, list] = engine.restServer().readDeviceList(AppInterfaceImpl::localPartOf(address));
    if (!list) {
        out.reset();
        return code;
    }
    for (const auto& server : *list) {
        if (out->size() == kMaxDevicesPerList) {
            LOGGER(WARNING, "createIdDevInfoRest", " Device list of ", address, " longer than ", kMaxDevicesPerList,
                   " devices: the rest is left out");
            break;
        }
        out->push_back(createIdDevInfo(*server));
    }
    LOGGER(DEBUGGING, "createIdDevInfoRest", " <-- Number of found devices (REST): ", out->size());
    return SUCCESS;
}

// stored: the partner's device ids that have a session, read after the
// server's list (a session the command thread set up meanwhile counts).
std::unique_ptr<DeviceInfoDataList> createIdDevInfoXmpp(const DeviceInfoList& servers, const std::string& address,
                                                        const std::list<std::string>& stored, AppInterfaceImpl& engine)
{
    auto out = std::make_unique<DeviceInfoDataList>();
    // The address's key bundle names, asked for once, when a device without
    // a session needs them.
    std::unique_ptr<std::list<std::string>> names;
    bool namesAsked = false;
    size_t taken = 0;
    for (const auto& server : servers) {
        const std::string id = server->devId ? *server->devId : std::string();
        if (id.empty()) {
            continue;
        }
        if (++taken > kMaxDevicesPerList) {
            LOGGER(WARNING, "createIdDevInfoXmpp", " Device list of ", address, " longer than ", kMaxDevicesPerList,
                   " devices: the rest is left out");
            break;
        }
        if (std::find(stored.begin(), stored.end(), id) != stored.end()) {
            out->push_back(createIdDevInfo(*server));
            continue;
        }
        if (!namesAsked && engine.hasXmppClient()) {
            names = engine.xmppClient().getDiscoItems(address);
            namesAsked = true;
        }
        if (names && checkForKeyBundle(id, *names)) {
            out->push_back(createIdDevInfo(*server));
            continue;
        }
        LOGGER(WARNING, "No pre-key bundle available for recipient (createIdDevInfo): ", address, ", device id: ", id);
    }
    LOGGER(DEBUGGING, "createIdDevInfoXmpp", " <-- Number of found devices (XMPP): ", out->size());
    return out;
}


// The application's descriptor in its usual form (the five members as text,
// a boolean or null, anything else passed over) read straight into its
// fields; false leaves it to the general reader and the fields untouched.
bool scanMsgDescriptor(const std::string& text, std::string& address, std::string& msgId, std::string& content,
                       std::string& subject, bool& secure)
{
    if (text.size() > JSON_DEFAULT_MAX_BYTES) {
        return false;
    }
    JsonScanner s(text, 16);
    std::string values[4];
    const char* const names[4] = {ADDRESS, MESSAGE_ID, CONTENT, SUBJECT};
    bool flag = false;
    uint64_t seen = 0;
    const bool ok = s.object([&](std::string_view name) {
        for (int i = 0; i < 4; ++i) {
            if (name == names[i]) {
                if (!firstTime(seen, i)) {
                    return false;
                }
                return s.peek() == 'n' ? s.literal("null") : s.string(values[i]);
            }
        }
        if (name == SECURE) {
            if (!firstTime(seen, 4)) {
                return false;
            }
            const char c = s.peek();
            return c == 'n' ? s.literal("null") : (c == 't' || c == 'f') && s.boolean(flag);
        }
        return s.skipValue(1);
    });
    if (!ok || !s.atEnd()) {
        return false;
    }
    address = std::move(values[0]);
    msgId = std::move(values[1]);
    content = std::move(values[2]);
    subject = std::move(values[3]);
    secure = flag;
    return true;
}

} // namespace

std::string AppInterfaceImpl::localPartOf(const std::string& address)
{
    const size_t at = address.find('@');
    std::string local = at == std::string::npos ? address : address.substr(0, at);
    const size_t slash = local.find('/');
    return slash == std::string::npos ? local : local.substr(0, slash);
}

std::string AppInterfaceImpl::bundleNodeDevice(const std::string& name)
{
    if (name.compare(0, OMEMO_BUNDLE_NS.size(), OMEMO_BUNDLE_NS) != 0) {
        return std::string();
    }
    const size_t colon = name.find(':');
    if (colon == std::string::npos || name.find(':', colon + 1) != std::string::npos) {
        return std::string();
    }
    return name.substr(colon + 1);
}

int32_t AppInterfaceImpl::parseMsgDescriptor(const std::string& messageDescriptor, std::string& address,
                                             std::string& msgId, std::string& content, std::string& subject,
                                             bool& secure)
{
    // The required members, checked after either reader (the general one
    // checks the secure flag's kind only after them).
    const auto missing = [&]() -> int32_t {
        const char* name = address.empty() ? ADDRESS : msgId.empty() ? MESSAGE_ID : nullptr;
        if (name != nullptr) {
            setErrorInfo(name);
            return JS_FIELD_MISSING;
        }
        return SUCCESS;
    };
    if (scanMsgDescriptor(messageDescriptor, address, msgId, content, subject, secure)) {
        return missing();
    }
    auto parsed = parseBoundedJson(messageDescriptor);
    if (!parsed || !parsed->is_object()) {
        setErrorInfo("Message descriptor is not a JSON object.");
        LOGGER(ERROR, __func__, " <-- JSON parse error, descriptor length: ", messageDescriptor.size());
        return GENERIC_ERROR;
    }
    const nlohmann::json& json = *parsed;
    if (!readOptionalText(json, ADDRESS, address) || !readOptionalText(json, MESSAGE_ID, msgId) ||
        !readOptionalText(json, CONTENT, content) || !readOptionalText(json, SUBJECT, subject)) {
        setErrorInfo("Message descriptor member of wrong type.");
        return GENERIC_ERROR;
    }
    if (const int32_t code = missing(); code != SUCCESS) {
        return code;
    }
    if (!readOptionalBool(json, SECURE, secure)) {
        setErrorInfo("Message descriptor member of wrong type.");
        return GENERIC_ERROR;
    }
    return SUCCESS;
}

std::unique_ptr<PreparedMessageList> AppInterfaceImpl::prepareMessage(const std::string& messageDescriptor,
                                                                      const std::string& attachmentDescriptor,
                                                                      const std::string& messageAttributes,
                                                                      int32_t messageType, int32_t* result)
{
    auto list = std::make_unique<PreparedMessageList>();
    const int32_t code =
        prepareMessageInternal(messageDescriptor, attachmentDescriptor, messageAttributes, messageType, *list);
    setErrorCode(code);
    if (result != nullptr) {
        *result = code;
    }
    if (code != SUCCESS) {
        list->clear();
    }
    return list;
}

int32_t AppInterfaceImpl::collectReceiverDevices(const std::string& address, DeviceInfoDataList& devices,
                                                 std::optional<std::list<std::string>>* ownIds)
{
    std::unique_ptr<DeviceInfoDataList> rest;
    if (createIdDevInfoRest(address, *this, rest) == SUCCESS && rest && !rest->empty()) {
        devices.splice(devices.end(), *rest);
        return SUCCESS;
    }
    auto [servers, error] = xmppClient_->readDeviceList(address);
    if (error) {
        setErrorInfo("No OMEMO device, XMPP error. User: " + address);
        return NO_DEVS_XMPP_ERROR;
    }
    if (!servers || servers->empty()) {
        setErrorInfo("No OMEMO device in XMPP OMEMO device list for user: " + address);
        return NO_DEVS_FOUND;
    }
    // The partner's sessions and the own account's devices in one read. A
    // failed read finds no session, as the single reads did.
    SQLiteStoreConv::PartnerDevices stored;
    store_->getDeviceIdsOfTwo(address, ownUser_, ownUser_, stored);
    if (ownIds != nullptr) {
        // The own ids as getLongDeviceIds gives them.
        stored.second.remove_if([](const std::string& id) { return !SQLiteStoreConv::isLongDeviceId(id); });
        *ownIds = std::move(stored.second);
    }
    auto filtered = createIdDevInfoXmpp(*servers, address, stored.first, *this);
    devices.splice(devices.end(), *filtered);
    if (devices.empty()) {
        setErrorInfo("No valid OMEMO devices available for user: " + address);
        return NO_VALID_OMEMO_DEVICE;
    }
    return SUCCESS;
}

int32_t AppInterfaceImpl::prepareMessageInternal(const std::string& messageDescriptor,
                                                 const std::string& attachmentDescriptor,
                                                 const std::string& messageAttributes, int32_t messageType,
                                                 PreparedMessageList& result)
{
    LOGGER(DEBUGGING, __func__, " -->");
    if (!hasXmppClient()) {
        LOGGER(ERROR, __func__, " Library not initialized.");
        return NOT_INITIALIZED;
    }
    setErrorCode(SUCCESS);
    std::string address, msgId, content, subject;
    bool secure = false;
    int32_t code = parseMsgDescriptor(messageDescriptor, address, msgId, content, subject, secure);
    if (code != SUCCESS) {
        LOGGER(ERROR, __func__, " Wrong JSON data, error code: ", code);
        return code;
    }
    if (!secure) {
        code = xmppClient_->sendMessage(address, content, subject, msgId);
        if (code != SUCCESS) {
            setErrorInfo("XMPP send failure");
            return code;
        }
        auto record = std::make_unique<PreparedMessageData>();
        record->transportId = TRANSPORT_ID_NON_SECURE;
        record->receiverInfo = address;
        result.push_back(std::move(record));
        return SUCCESS;
    }
    // Types beyond the three would be OR-ed into the count and random bits
    // of the transport id.
    if (messageType < MSG_NORMAL || messageType > MSG_SYNC) {
        setErrorInfo("Unknown message type.");
        return ILLEGAL_ARGUMENT;
    }
    bool siblingMode = false;
    std::string receiver = address;
    if (messageType == MSG_SYNC) {
        siblingMode = true;
        receiver = ownUser_;
    } else if (messageType == MSG_CMD) {
        if (address == ownUser_) {
            setErrorInfo("Cannot send a MSG_CMD to own account.");
            return ILLEGAL_ARGUMENT;
        }
    } else {
        siblingMode = address == ownUser_;
    }

    // The own devices come with the partner's sessions from one read where
    // the partner's list is the server's; otherwise they are read alone.
    DeviceInfoDataList receivers;
    std::optional<std::list<std::string>> ownIds;
    if (!siblingMode) {
        code = collectReceiverDevices(address, receivers, messageType != MSG_CMD ? &ownIds : nullptr);
        if (code != SUCCESS) {
            return code;
        }
    }
    std::unique_ptr<DeviceInfoDataList> ownDevices;
    if (messageType != MSG_CMD) {
        ownDevices = ownIds ? deviceInfoOf(ownUser_, *ownIds) : getDeviceInfo(ownUser_);
    }
    if (!ownDevices) {
        ownDevices = std::make_unique<DeviceInfoDataList>();
    }
    if (siblingMode && ownDevices->empty()) {
        LOGGER(DEBUGGING, __func__, " <-- no sibling device");
        return SUCCESS;
    }

    // The own identity is read (a load and parse of the local state, a fifth
    // of prepare's own work) only when the signed pre-key is checked: it is
    // needed for nothing else here, and a check less than a minute ago found
    // it.
    const int64_t now = currentTimeSeconds();
    const int64_t checkedAt = signedPreKeyCheckedAt_.load();
    if (isDue(checkedAt, now, kSignedPreKeyRecheckSeconds)) {
        auto local = DuziConversation::loadLocalConversation(ownUser_, *store_);
        if (!local->isValid() || !local->hasDHIs()) {
            setErrorInfo("Check/update signed pre-key failed.");
            return local->getErrorCode() != SUCCESS ? local->getErrorCode() : NO_OWN_ID;
        }
        code = KeyProvisioning::checkAddSignedPreKey(ownDeviceId_, local->getDHIs(), kSignedPreKeyMaxAge, *this);
        if (code != SUCCESS) {
            setErrorInfo("Check/update signed pre-key failed.");
            return code;
        }
        signedPreKeyCheckedAt_ = now;
    }

    auto job = std::make_unique<CmdQueueInfo_>();
    job->command = SendMessage;
    job->text1 = receiver;
    job->text3 = msgId;
    job->text4 = content;
    job->text5 = subject;
    job->text6 = attachmentDescriptor;
    job->text7 = messageAttributes;
    job->deviceIds = std::make_unique<std::list<std::string>>();
    job->siblingDeviceIds = std::make_unique<std::list<std::string>>();
    job->intValue = NoAction;
    job->toSibling = siblingMode;

    auto record = std::make_unique<PreparedMessageData>();
    uint64_t count = 0;
    for (const auto& device : receivers) {
        const std::string id = device->deviceId ? *device->deviceId : std::string();
        if (count > 0) {
            record->receiverInfo.append("|");
        }
        record->receiverInfo.append(id);
        job->deviceIds->push_back(id);
        ++count;
    }
    for (const auto& device : *ownDevices) {
        if (!device->deviceId || *device->deviceId == ownDeviceId_) {
            continue;
        }
        job->siblingDeviceIds->push_back(*device->deviceId);
        ++count;
    }
    const uint64_t countAndType = ((count & 15U) << 4) | static_cast<uint64_t>(messageType);
    record->transportId = queuePreparedMessage(std::move(job), countAndType);
    result.push_back(std::move(record));
    LOGGER(DEBUGGING, __func__, " <-- ", result.size());
    return SUCCESS;
}

uint64_t AppInterfaceImpl::queuePreparedMessage(std::unique_ptr<CmdQueueInfo_> job, uint64_t countAndType)
{
    std::lock_guard<std::mutex> guard(preparedMessagesLock());
    auto& jobs = preparedMessages();
    // An id already waiting, or the plain message's id, is drawn again: the
    // caller must be able to release exactly the job it got back.
    for (;;) {
        uint64_t random = 0;
        if (randomWord_) {
            random = randomWord_();
        } else {
            uint8_t bytes[8];
            GoodRandom::getRandomData(bytes, sizeof(bytes));
            std::memcpy(&random, bytes, sizeof(random));
        }
        const uint64_t id = (random & kTransportRandomMask) | countAndType;
        if (id != TRANSPORT_ID_NON_SECURE && jobs.find(id) == jobs.end()) {
            job->transportMsgId = id;
            jobs.emplace(id, std::move(job));
            return id;
        }
        LOGGER(INFO, __func__, " Transport id taken, drawing again");
    }
}

int32_t AppInterfaceImpl::doSendMessages(std::unique_ptr<std::vector<uint64_t>> transportIds)
{
    LOGGER(DEBUGGING, __func__, " -->");
    if (!transportIds || transportIds->empty()) {
        return 0;
    }
    CmdQueueList jobs;
    {
        std::lock_guard<std::mutex> guard(preparedMessagesLock());
        auto& parked = preparedMessages();
        for (const uint64_t id : *transportIds) {
            if (id == TRANSPORT_ID_NON_SECURE) {
                continue;
            }
            const auto found = parked.find(id);
            if (found != parked.end()) {
                jobs.push_back(std::move(found->second));
                parked.erase(found);
            }
        }
    }
    const auto count = static_cast<int32_t>(jobs.size());
    addMsgInfosToRunQueue(jobs);
    LOGGER(DEBUGGING, __func__, " <--, ", count);
    return count;
}

int32_t AppInterfaceImpl::removePreparedMessages(std::unique_ptr<std::vector<uint64_t>> transportIds)
{
    if (!transportIds || transportIds->empty()) {
        return 0;
    }
    int32_t count = 0;
    {
        std::lock_guard<std::mutex> guard(preparedMessagesLock());
        for (const uint64_t id : *transportIds) {
            count += preparedMessages().erase(id) > 0 ? 1 : 0;
        }
    }
    LOGGER(DEBUGGING, __func__, " <--, ", count);
    return count;
}

} // namespace duzi
