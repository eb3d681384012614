#pragma once
// Engines that talk through an in-memory hub instead of a chat server: each
// device's XMPP client publishes its bundle and device list in the hub, and
// an OMEMO or plain message is turned into the received descriptor the real
// client writes and handed to the receiving engines (carbons to the sender's
// other devices with "sibling" true).
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dazerer/ChatMain.h"
#include "dazerer/interfaceApp/AppInterfaceImpl.h"
#include "testsupport/TempDir.h"

namespace enginehub {

struct Delivered {
    std::string descriptor;
    std::string attachment;
    std::string attributes;
};

struct Report {
    int64_t id;
    int32_t code;
    std::string json;
};

class EngineHub;

// One device: its engine, its stores and what the application saw.
class HubDevice {
public:
    HubDevice(EngineHub& hub, const std::string& user, const std::string& deviceId, const std::string& folder);
    ~HubDevice();

    duzi::AppInterfaceImpl& engine() { return *engine_; }
    const std::string& user() const { return user_; }
    const std::string& deviceId() const { return deviceId_; }

    std::vector<Delivered> delivered() const;
    std::vector<Report> reports() const;
    std::vector<std::string> notices() const;
    bool waitDelivered(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    bool waitReports(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Waits until the command queue ran every job queued so far.
    void drain();

    // The status the receive callback answers (0 takes the message).
    void setReceiveStatus(int32_t status);
    // Called on the command thread with each delivery, before it is counted.
    void setOnDelivery(std::function<void()> onDelivery);

private:
    EngineHub& hub_;
    std::string user_;
    std::string deviceId_;
    std::unique_ptr<duzi::AppInterfaceImpl> engine_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Delivered> delivered_;
    std::vector<Report> reports_;
    std::vector<std::string> notices_;
    int32_t receiveStatus_ = 0;
    std::function<void()> onDelivery_;
};

class EngineHub {
public:
    EngineHub();
    ~EngineHub();

    // A new device with identity, initial pre-keys, bundle and list entry.
    HubDevice& addDevice(const std::string& user, const std::string& deviceId);

    // Hold mode: sent stanzas are kept (see held()) instead of delivered.
    void setHold(bool hold);
    struct Stanza {
        std::string toUser;
        std::string toDevice;
        std::string descriptor;
    };
    std::vector<Stanza> held();
    void clearHeld();
    // Every descriptor sent so far (delivered or held).
    std::vector<Stanza> sent();

    // Called by the devices' clients.
    struct StoredBundle {
        std::string identity;  // raw public key bytes
        int32_t signedId = 0;
        std::string signedKey;
        std::string signature;
        std::vector<std::pair<int32_t, std::string>> preKeys;
    };
    void publishBundle(const std::string& user, const std::string& deviceId, StoredBundle bundle);
    std::unique_ptr<duzi::KeyProvisioning::KeyBundleOmemo> bundle(const std::string& user,
                                                                   const std::string& deviceId);
    // The user's device list on the server: every device added, in order,
    // unless taken off; entries may carry a name and creation time, or have
    // no device behind them.
    struct ListEntry {
        std::string deviceId;
        std::string name;
        std::string created;
    };
    std::vector<ListEntry> listEntries(const std::string& user);
    std::vector<std::string> deviceIds(const std::string& user);
    // Adds the entry, or sets the name and time of the entry with its id.
    void setListEntry(const std::string& user, const ListEntry& entry);
    void unlist(const std::string& user, const std::string& deviceId);
    // Device ids of the user's published bundle nodes, listed or not.
    std::vector<std::string> bundleDeviceIds(const std::string& user);
    void route(const std::string& fromUser, const std::string& fromDevice, const std::string& toUser,
               const nlohmann::json& descriptor);
    int bundlePublications(const std::string& user, const std::string& deviceId);
    void forgetBundle(const std::string& user, const std::string& deviceId);
    // Flips a bit of the published signed pre-key's signature.
    void corruptSignature(const std::string& user, const std::string& deviceId);

    const std::string& folder() const { return folder_; }

private:
    std::unique_ptr<testsupport::TempDir> dir_;
    std::string folder_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<HubDevice>> devices_;
    std::map<std::string, StoredBundle> bundles_;
    std::map<std::string, std::vector<ListEntry>> lists_;
    std::map<std::string, int> publications_;
    std::vector<Stanza> held_;
    std::vector<Stanza> sent_;
    bool hold_ = false;
    bool closing_ = false;
};

} // namespace enginehub
