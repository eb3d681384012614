#pragma once
// A scripted chat for the contact screens: fixed devices and roster entry,
// and a record of every request; its "background" runs work at once, so a
// test sees each read and request in order.

#include <optional>
#include <string>
#include <vector>

#include "app/ViewController/Kontakte/View/ContactChatServices.h"

namespace apptest {

struct ScriptedContactChat {
    std::vector<dazererkit::DeviceInfo> devices;
    // After a rescan the list is this one, when set.
    std::optional<std::vector<dazererkit::DeviceInfo>> devicesAfterRescan;
    std::optional<dazererkit::RosterDataModel> roster;
    int deviceReads = 0;
    std::vector<std::string> requests;  // "rescan <user>", "rekey <user> <device>", ...

    app::ContactChatServices services() {
        app::ContactChatServices s;
        s.deviceInfo = [this](const std::optional<std::string>&) {
            ++deviceReads;
            return devices;
        };
        s.rescanUserDevices = [this](const std::string& user) {
            requests.push_back("rescan " + user);
            if (devicesAfterRescan) devices = *devicesAfterRescan;
        };
        s.rekeyDevice = [this](const std::string& user, const std::string& device) {
            requests.push_back("rekey " + user + " " + device);
        };
        s.rosterItem = [this](const std::string&) { return roster; };
        s.addToRoster = [this](const std::string& user, const std::string& name) {
            requests.push_back("add " + user + " " + name);
        };
        s.subscribeToRoster = [this](const std::string& user, const std::string& name, const std::string& message) {
            requests.push_back("subscribe " + user + " " + name + " " + message);
        };
        s.ackSubscriptionRequest = [this](const std::string& user, bool accept) {
            requests.push_back("ack " + user + (accept ? " yes" : " no"));
        };
        s.handleRosterSubscription = [this](const std::string& user) { requests.push_back("handle " + user); };
        s.background = [](std::function<void()> work) { work(); };
        return s;
    }

    static dazererkit::DeviceInfo device(std::string id) {
        dazererkit::DeviceInfo d;
        d.deviceId = std::move(id);
        d.deviceName = "Phone";
        return d;
    }
    // A roster entry in the RFC 6121 state `subsType` (0 none, see the model).
    static dazererkit::RosterDataModel entry(int64_t subsType) {
        dazererkit::RosterDataModel r;
        r.address = "bob@chat.example";
        r.subsType = subsType;
        return r;
    }
};

}  // namespace apptest
