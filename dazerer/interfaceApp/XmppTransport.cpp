#include "dazerer/interfaceApp/XmppTransport.h"

#include <list>

#include <nlohmann/json.hpp>

#include "dazerer/Logger.h"
#include "dazerer/interfaceApp/AppInterfaceImpl.h"
#include "dazerer/util/BoundedJson.h"

namespace duzi {

namespace {
// Notifications are built by the XMPP client; anything far larger or deeper
// is not one of them.
constexpr size_t kMaxNotificationSize = 1024 * 1024;

// Type and user of a device-list notification, checked against the stored
// sessions. A text that is not in the expected form keeps type 0 and the
// empty name.
int32_t checkDeviceList(AppInterfaceImpl& engine, const std::string& json, std::string& name)
{
    const auto parsed = parseBoundedJson(json, kMaxNotificationSize);
    if (!parsed || !parsed->is_object()) {
        LOGGER(WARNING, "notify", " Device list notification is not a JSON object, passed on unchecked");
        return 0;
    }
    const nlohmann::json& root = *parsed;
    const auto list = root.find("st_d_l");
    if (list == root.end() || list->is_null() || list->empty()) {
        return 0;
    }
    if (!list->is_object()) {
        LOGGER(WARNING, "notify", " Device list is not an object, passed on unchecked");
        return 0;
    }
    const auto address = list->find("address");
    if (address != list->end() && !address->is_string()) {
        LOGGER(WARNING, "notify", " Device list address is not a text, passed on unchecked");
        return 0;
    }
    const auto devices = list->find("devices");
    if (devices != list->end() && !devices->is_array()) {
        LOGGER(WARNING, "notify", " Device list devices are not an array, passed on unchecked");
        return 0;
    }
    const std::string user = address != list->end() ? address->get<std::string>() : std::string();
    const std::string& ownUser = engine.getOwnUser();
    const std::string ownDevice = engine.getOwnDeviceId();
    const bool isOwnUser = user == ownUser;
    auto& store = engine.getStore();

    size_t listed = 0;
    bool missingSession = false;
    if (devices != list->end()) {
        for (const auto& device : *devices) {
            std::string id;
            if (device.is_object()) {
                const auto devId = device.find("dev_id");
                if (devId != device.end() && devId->is_string()) {
                    id = devId->get<std::string>();
                }
            }
            if (isOwnUser && id == ownDevice) {
                continue;
            }
            ++listed;
            if (!store.hasConversation(user, id, ownUser)) {
                missingSession = true;
            }
        }
    }
    std::list<std::string> stored;
    store.getLongDeviceIds(user, ownUser, stored);
    name = user;
    return (missingSession || stored.size() != listed) ? 1 : 0;
}
} // namespace

void XmppTransport::sendMessage(const CmdQueueInfo_&)
{
    // Plain sends go through the XMPP client's own message path; the engine
    // never sends through the transport.
    LOGGER(DEBUGGING, __func__, " -->");
    LOGGER(DEBUGGING, __func__, " <--");
}

int32_t XmppTransport::receiveMessage(const std::string& descriptor)
{
    LOGGER(DEBUGGING, __func__, " -->");
    appInterface_->receiveMessage(descriptor);
    LOGGER(DEBUGGING, __func__, " <--");
    return 0;
}

// A sent message the server refused: reported to the application on the
// command thread, as every send status is.
void XmppTransport::messageReport(int64_t, int32_t code, const std::string& data)
{
    LOGGER(DEBUGGING, __func__, " --> ", code, ", ", data.size(), " bytes");
    auto job = std::make_unique<CmdQueueInfo_>();
    job->command = SendRefused;
    job->text1 = data;
    appInterface_->addMsgInfoToRunQueue(std::move(job));
}

void XmppTransport::notify(const std::string& data, bool deviceCheck)
{
    LOGGER(DEBUGGING, "notify", " --> ", appInterface_->xmppNotifyToApp());
    // Presence texts and roster names: the size only.
    LOGGER(VERBOSE, "notify", " data of ", data.size(), " bytes");
    if (!appInterface_->xmppNotifyToApp()) {
        return;
    }
    const auto& callback = appInterface_->notifyCallback_;
    if (!deviceCheck) {
        if (callback) {
            callback(0, std::string(), data);
        }
        LOGGER(DEBUGGING, "notify", " <-- no dev check");
        return;
    }
    std::string name;
    const int32_t type = checkDeviceList(*appInterface_, data, name);
    if (callback) {
        callback(type, name, data);
    }
    LOGGER(DEBUGGING, "notify", " <--");
}

} // namespace duzi
