// The OMEMO device list on PEP: one item "omemo-devices" holding a "List"
// of "device" elements with id, name, creation time and hardware id. Writes
// of the own list read it first and publish only after a read that
// succeeded, one at a time, so no write can drop the other devices.
#include <gloox/rostermanager.h>
#include <gloox/tag.h>

#include "dazerer/ChatMainImpl.h"
#include "dazerer/Logger.h"
#include "dazerer/Utilities.h"
#include "dazerer/XmppConstants.h"

namespace duzi {

namespace {

using ErrorPtr = std::unique_ptr<gloox::Error>;

ErrorPtr makeError(gloox::StanzaErrorType type, gloox::StanzaError condition)
{
    return std::make_unique<gloox::Error>(type, condition);
}

// The search compares whole node names, so a node that merely contains or extends the device list
// namespace does not count as a device list.
bool checkForDeviceListEntry(const std::list<std::string>& nodes)
{
    return std::find(nodes.begin(), nodes.end(), OMEMO_DEVICE_LIST_NS) != nodes.end();
}

// Reading another user's PEP needs their presence: "to" or "both".
bool mayReadPep(const gloox::RosterItem& item)
{
    // Only the direction from the user to the contact matters. A contact who is subscribed to the
    // user, but not the other way round, falls into the default branch and is refused. The "ToIn"
    // state passes because the user's own subscription already stands and only the contact's
    // request is pending.
    switch (item.subscription()) {
    case gloox::S10nTo:
    case gloox::S10nToIn:
    case gloox::S10nBoth:
        return true;
    default:
        return false;
    }
}

} // namespace

// Turns the complete list into one "List" element and publishes it under a fixed item id, so what
// is passed in becomes the whole list. Callers must therefore hand over each device that is to
// survive, not just the changed one. On success the request id is returned with a null error.
std::tuple<std::string, ErrorPtr> ChatMainImpl::createDeviceList(const gloox::JID& jid,
                                                                 std::unique_ptr<DeviceInfoList> devices)
{
    LOGGER(DEBUGGING, "createDeviceList", " -->");
    auto* list = new gloox::Tag("List", "xmlns", OMEMO_BASIC_NS);
    for (const auto& device : *devices) {
        if (!device) {
            continue;
        }
        // Constructing the tag with a parent attaches it to "List", which then owns it, so entries
        // are not deleted here.
        auto* entry = new gloox::Tag(list, "device");
        entry->addAttribute("id", *device->devId);
        entry->addAttribute("name", *device->devName);
        // An empty creation time means a new device and is stamped now; addDeviceToList relies on
        // this by passing "". Entries read from the server keep the time they came with.
        entry->addAttribute("created", device->created->empty() ? Utilities::getIsoTimeUtc() : *device->created);
        entry->addAttribute("hwidentifier", *device->hwIdentifier);
    }
    auto result = publishPepItem(jid, OMEMO_DEVICE_LIST_NS, "omemo-devices", list);
    if (result->error) {
        createAndSendHealthStatus(HEALTH_CODE_DEVICE_LIST_CREATE, GENERIC_ERROR,
                                  "Failed to create/update an Omemo device list.",
                                  getStanzaErrorName(result->error->error()),
                                  getStanzaErrorTypeName(result->error->type()));
        // Callers get the same general error whatever the cause. The actual condition and type are
        // reported only through the health status.
        return {std::string(), makeError(gloox::StanzaErrorTypeCancel, gloox::StanzaErrorUndefinedCondition)};
    }
    LOGGER(DEBUGGING, "createDeviceList", " <--");
    return {result->requestId, nullptr};
}

// The returned list is non-null even on failure, so an empty list alone does not tell "no devices"
// from "could not read"; callers have to test the error. For other users the roster and then the
// disco items are checked before the list itself is requested.
std::tuple<std::unique_ptr<DeviceInfoList>, ErrorPtr> ChatMainImpl::readDeviceList(const std::string& user)
{
    LOGGER(DEBUGGING, "readDeviceList", " -->");
    // Every prepared message reads its partner's list: the partner's address,
    // its bare form and the own address are parsed once and then kept, not
    // normalised again at each of the read's steps.
    gloox::JID jid;
    const bool parsed = recipientJids_.parse(user, jid);
    auto empty = [] { return std::make_unique<DeviceInfoList>(); };
    // These checks come before anything is sent. A call on the receive thread, a bad address and a
    // missing connection all end in the same error.
    if (onReceiveThread() || !parsed || !jid || getServerConnectionState() != CONNECTED) {
        createAndSendHealthStatus(HEALTH_CODE_DEVICE_LIST_READ, GENERIC_ERROR, failureText,
                                  "StanzaErrorUndefinedCondition", "StanzaErrorTypeCancel");
        return {empty(), makeError(gloox::StanzaErrorTypeCancel, gloox::StanzaErrorUndefinedCondition)};
    }
    gloox::JID bare;
    recipientJids_.parse(jid.bare(), bare);
    gloox::JID own;
    recipientJids_.parse(jidName, own);
    // The own list is always readable; prosody keeps no self roster item.
    if (jid.bare() != own.bare()) {
        std::string reason;
        {
            // The roster item belongs to the roster manager, so it is looked at only while the
            // lock is held. Just the reason text leaves the block, because the disco query further
            // down takes this lock itself. A null client counts as a user who is not in the
            // roster.
            GlooxGuard gloox(glooxLock_);
            const gloox::RosterItem* item = client ? client->rosterManager()->getRosterItem(bare) : nullptr;
            if (item == nullptr) {
                reason = "User not in my roster: ";
            } else if (!mayReadPep(*item)) {
                reason = "Missing authorization to read user's PEP data: ";
            }
        }
        if (!reason.empty()) {
            createAndSendHealthStatus(HEALTH_CODE_DEVICE_LIST_READ, NO_ROSTER_AUTH, reason, user, "");
            return {empty(), makeError(gloox::StanzaErrorTypeAuth, gloox::StanzaErrorForbidden)};
        }
        auto nodes = discoItemsOf(bare);
        // Two cases are kept apart: null nodes mean that the query failed and give an undefined
        // condition, while an answer without the device list node gives item-not-found.
        if (!nodes || !checkForDeviceListEntry(*nodes)) {
            createAndSendHealthStatus(HEALTH_CODE_DEVICE_LIST_READ, NO_DEVS_XMPP_ERROR,
                                      nodes ? "No device list in user's disco items: "
                                            : "Cannot read user's disco item: ",
                                      user, "");
            return {empty(), makeError(gloox::StanzaErrorTypeCancel, nodes ? gloox::StanzaErrorItemNotFound
                                                                           : gloox::StanzaErrorUndefinedCondition)};
        }
    }
    auto result = requestPepItems(bare, OMEMO_DEVICE_LIST_NS);
    if (!result->error) {
        LOGGER(DEBUGGING, "readDeviceList", " <--");
        return {result->deviceList ? std::move(result->deviceList) : empty(), nullptr};
    }
    // Item-not-found at this point is a success with no devices. It lets addDeviceToList start the
    // first list, since beginOwnListChange stops on a read error.
    if (result->error->error() == gloox::StanzaErrorItemNotFound) {
        return {empty(), nullptr};
    }
    createAndSendHealthStatus(HEALTH_CODE_DEVICE_LIST_READ, NO_DEVS_XMPP_ERROR, "Failed to read Omemo device list.",
                              getStanzaErrorName(result->error->error()),
                              getStanzaErrorTypeName(result->error->type()));
    return {empty(), makeError(result->error->type(), result->error->error())};
}

// Common start of each change to the own list: check, lock, read. Unlike readDeviceList it returns
// a null list on failure, so the error must be tested before the list is touched.
std::tuple<std::unique_ptr<DeviceInfoList>, ErrorPtr> ChatMainImpl::beginOwnListChange(
    const char* operation, std::unique_lock<std::mutex>& serial)
{
    const gloox::JID own(jidName);
    if (!usable(operation, &own)) {
        return {nullptr, makeError(gloox::StanzaErrorTypeCancel, gloox::StanzaErrorUndefinedCondition)};
    }
    // The lock is placed in the caller's variable and so lasts until the caller returns, past its
    // publish. With a lock local to this method, two adds could both read [A] and publish [A, B]
    // and [A, C], and the later one would drop a device.
    serial = std::unique_lock<std::mutex>(deviceListLock_);
    // A list that could not be read is never written over.
    auto [devices, readError] = readDeviceList(jidName);
    if (readError) {
        return {nullptr, makeError(gloox::StanzaErrorTypeCancel, readError->error())};
    }
    return {std::move(devices), nullptr};
}

// Adds a device under a new id. An entry with the same hardware id is treated as the same device
// registered again and is replaced.
std::tuple<std::string, ErrorPtr> ChatMainImpl::addDeviceToList(const std::string& deviceId,
                                                                const std::string& deviceName,
                                                                const std::string& hwIdentifier)
{
    LOGGER(DEBUGGING, "addDeviceToList", " -->");
    std::unique_lock<std::mutex> serial;
    auto [devices, readError] = beginOwnListChange("addDeviceToList", serial);
    if (readError) {
        return {std::string(), std::move(readError)};
    }
    // An empty result can mean that no node exists yet, so the node is ensured before the first
    // publish.
    if (devices->empty()) {
        if (auto error = ensurePepNode(OMEMO_DEVICE_LIST_NS)) {
            createAndSendHealthStatus(HEALTH_CODE_DEVICE_LIST_NODE, GENERIC_ERROR, "Creation of device list node failed.",
                                      getStanzaErrorName(error->error()), getStanzaErrorTypeName(error->type()));
            return {std::string(), makeError(gloox::StanzaErrorTypeCancel, error->error())};
        }
    }
    bool listed = false;
    std::string replacedId;
    for (const auto& device : *devices) {
        listed = listed || *device->devId == deviceId;
        // An empty hardware id matches nothing; otherwise devices that have none would be taken
        // for one another.
        if (!hwIdentifier.empty() && *device->hwIdentifier == hwIdentifier) {
            replacedId = *device->devId;
        }
    }
    if (listed) {
        return {std::string(), makeError(gloox::StanzaErrorTypeModify, gloox::StanzaErrorNotAcceptable)};
    }
    // Since the new id is known to be unlisted, the removal by id below cannot hit the entry
    // appended here. For example, with 1 (hw X) and 2 (hw Y) listed, adding 3 with hw X gives 1,
    // 2, 3 and then 2, 3.
    devices->push_back(std::make_unique<ServerDeviceInfoData_>(deviceId, deviceName, "", hwIdentifier));
    if (!replacedId.empty()) {
        devices->remove_if([&](const auto& device) { return *device->devId == replacedId; });
    }
    auto [requestId, error] = createDeviceList(gloox::JID(), std::move(devices));
    if (error) {
        return {std::string(), makeError(error->type(), error->error())};
    }
    // The old key bundle goes only after the new list is published. If the publish fails, the old
    // device stays listed and its bundle is left alone.
    if (!replacedId.empty()) {
        removeKeyBundleFromServer(replacedId);
    }
    LOGGER(DEBUGGING, "addDeviceToList", " <--");
    return {requestId, nullptr};
}

std::tuple<std::string, ErrorPtr> ChatMainImpl::updateDeviceList(const std::string& deviceId,
                                                                 const std::string& deviceName)
{
    LOGGER(DEBUGGING, "updateDeviceList", " -->");
    std::unique_lock<std::mutex> serial;
    auto [devices, readError] = beginOwnListChange("updateDeviceList", serial);
    if (readError) {
        return {std::string(), std::move(readError)};
    }
    if (devices->empty()) {
        return {std::string(), makeError(gloox::StanzaErrorTypeCancel, gloox::StanzaErrorItemNotFound)};
    }
    auto renamed = std::make_unique<DeviceInfoList>();
    std::unique_ptr<ServerDeviceInfoData_> entry;
    // Entries are moved out, which leaves null pointers in the list that was read; from here on
    // only "renamed" and "entry" may be used.
    for (auto& device : *devices) {
        if (*device->devId == deviceId) {
            entry = std::move(device);
        } else {
            renamed->push_back(std::move(device));
        }
    }
    if (!entry) {
        // Nothing to rename: the list stays as it is.
        return {std::string(), makeError(gloox::StanzaErrorTypeCancel, gloox::StanzaErrorItemNotFound)};
    }
    *entry->devName = deviceName;
    *entry->created = Utilities::getIsoTimeUtc();
    // The renamed device goes to the end with a fresh time, so renaming A in [A, B, C] publishes
    // [B, C, A]. Its id and hardware id are unchanged.
    renamed->push_back(std::move(entry));
    auto [requestId, error] = createDeviceList(gloox::JID(), std::move(renamed));
    if (error) {
        return {std::string(), makeError(error->type(), error->error())};
    }
    LOGGER(DEBUGGING, "updateDeviceList", " <--");
    return {requestId, nullptr};
}

// Publishes the list without the given id. An id that is not listed is no error: the same devices
// are published again. Removing the last device publishes an empty "List".
ErrorPtr ChatMainImpl::removeDeviceIdFromServer(const std::string& deviceId)
{
    LOGGER(DEBUGGING, "removeDeviceIdFromServer", " -->");
    std::unique_lock<std::mutex> serial;
    auto [devices, readError] = beginOwnListChange("removeDeviceIdFromServer", serial);
    if (readError) {
        // A name from a structured binding is not moved implicitly on return, so the move has to
        // be written out for this unique_ptr.
        return std::move(readError);
    }
    devices->remove_if([&](const auto& device) { return *device->devId == deviceId; });
    auto [requestId, error] = createDeviceList(gloox::JID(), std::move(devices));
    if (error) {
        return makeError(error->type(), error->error());
    }
    LOGGER(DEBUGGING, "removeDeviceIdFromServer", " <--");
    return nullptr;
}

} // namespace duzi
