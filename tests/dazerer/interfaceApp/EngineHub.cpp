/*
 * Connects several engines inside one process without a chat server. Each HubDevice owns an engine
 * whose client is a HubChatMain, and that client turns network calls into calls on the shared
 * EngineHub, which holds device lists and key bundles in memory. A message runs from the sending
 * engine through the client to route(), which hands a copy to the engine of each target device.
 * The hub guards its state with one mutex and each device guards its recorded callbacks with
 * another; neither is held while code that may call back is running.
 */
#include "EngineHub.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "dazerer/Constants.h"
#include "dazerer/DhKeyPair.h"
#include "dazerer/Ec255PublicKey.h"
#include "dazerer/EcCurve.h"
#include "dazerer/Utilities.h"
#include "dazerer/XmppConstants.h"
#include "dazerer/keymanagment/KeyProvisioning.h"
#include "dazerer/ratchet/DuziConversation.h"

namespace enginehub {

namespace {

// "alice" and "7" give "alice|7". With an empty device id the result is the prefix "alice|", which
// bundleDeviceIds() searches for; the separator keeps it from matching "alice2|7".
std::string hubKey(const std::string& user, const std::string& deviceId) { return user + "|" + deviceId; }

// The hub keys its data by bare address, so "bob/7" becomes "bob" and a name without a slash stays
// as it is.
std::string bareOf(const std::string& jid)
{
    const size_t slash = jid.find('/');
    return slash == std::string::npos ? jid : jid.substr(0, slash);
}

// The client of one device. user_ and deviceId_ name the sender of what it routes and the owner of
// what it publishes; the hub is held by reference and must outlive it.
class HubChatMain : public duzi::ChatMain {
public:
    HubChatMain(EngineHub& hub, std::string user, std::string deviceId)
        : hub_(hub), user_(std::move(user)), deviceId_(std::move(deviceId))
    {
    }

    int getServerConnectionState() override { return CONNECTED; }

    bool updateKeyBundle(const std::string& deviceId, const duzi::DhPublicKey& identityKey,
                         std::unique_ptr<duzi::PreKeys::PreKeyData>& signedPreKey,
                         std::unique_ptr<duzi::PreKeys::PreKeyList>& preKeys) override
    {
        // Copies only the public halves of the keys, by value, so the hub's record does not depend
        // on the engine's key objects.
        EngineHub::StoredBundle bundle;
        bundle.identity = identityKey.getPublicKey();
        bundle.signedId = signedPreKey->keyId;
        bundle.signedKey = signedPreKey->keyPair->getPublicKey().getPublicKey();
        bundle.signature = *signedPreKey->signature;
        for (const auto& key : *preKeys) {
            bundle.preKeys.emplace_back(key->keyId, key->keyPair->getPublicKey().getPublicKey());
        }
        hub_.publishBundle(user_, deviceId, std::move(bundle));
        return true;
    }

    std::tuple<std::unique_ptr<duzi::KeyProvisioning::KeyBundleOmemo>, int> readKeyBundle(
        const std::string& user, const std::string& deviceId) override
    {
        auto bundle = hub_.bundle(bareOf(user), deviceId);
        // No bundle is an ordinary answer here, for example after forgetBundle(), and is reported
        // as an error code with a null pointer.
        if (!bundle) {
            return {nullptr, duzi::NO_KEY_BUNDLE_XMPP_ERROR};
        }
        return {std::move(bundle), duzi::SUCCESS};
    }

    std::unique_ptr<std::list<std::string>> getDiscoItems(const std::string& jid) override
    {
        auto names = std::make_unique<std::list<std::string>>();
        // The names come from the published bundles, not from the device list, so a device that
        // was unlisted but still has a bundle appears here.
        for (const auto& id : hub_.bundleDeviceIds(bareOf(jid))) {
            names->push_back(duzi::OMEMO_BUNDLE_NS + ":" + id);
        }
        return names;
    }

    std::tuple<std::string, std::unique_ptr<gloox::Error>> addDeviceToList(const std::string& deviceId,
                                                                           const std::string& deviceName,
                                                                           const std::string&) override
    {
        // Adding the same device id again replaces its entry, so the list gets no duplicate. The
        // null error returned below means success.
        hub_.setListEntry(user_, {deviceId, deviceName, ""});
        return {"hub-list-" + deviceId, nullptr};
    }

    std::unique_ptr<gloox::Error> removeDeviceIdFromServer(const std::string& deviceId) override
    {
        // Only the list entry goes; the key bundle stays until removeKeyBundleFromServer() is
        // called.
        hub_.unlist(user_, deviceId);
        return nullptr;
    }

    std::unique_ptr<gloox::Error> removeKeyBundleFromServer(const std::string& deviceId) override
    {
        hub_.forgetBundle(user_, deviceId);
        return nullptr;
    }

    std::tuple<std::unique_ptr<duzi::DeviceInfoList>, std::unique_ptr<gloox::Error>> readDeviceList(
        const std::string& user) override
    {
        auto list = std::make_unique<duzi::DeviceInfoList>();
        for (const auto& entry : hub_.listEntries(bareOf(user))) {
            list->push_back(std::make_unique<duzi::ServerDeviceInfoData_>(entry.deviceId, entry.name, entry.created, ""));
        }
        return {std::move(list), nullptr};
    }

    int32_t sendOmemoMessage(std::unique_ptr<duzi::OmemoMsgData_> data, uint32_t messageType) override
    {
        // A message without a receiver or without any key is refused before anything is routed or
        // recorded.
        if (!data || data->receiver.empty() || !data->keys || data->keys->empty()) {
            return duzi::XMPP_CANNOT_SEND;
        }
        nlohmann::json d;
        d[duzi::ADDRESS] = user_;
        d[duzi::ADDRESS_FULL] = user_ + "/" + deviceId_;
        d[duzi::MESSAGE_ID] = data->messageId;
        d[duzi::XMPP_ID] = "";
        d[duzi::SECURE] = true;
        d[duzi::CONTENT] = *data->payload;
        // Both command and sync messages get the first text, since || binds tighter than the
        // conditional operator.
        d[duzi::XMPP_CONTENT] =
            messageType == duzi::MSG_CMD || messageType == duzi::MSG_SYNC ? "Encrypted command" : "Encrypted message";
        d[duzi::OMEMO_SRC_ID] = data->sourceDeviceId;
        d[duzi::OMEMO_IV] = data->iv;
        nlohmann::json keys = nlohmann::json::array();
        // All key entries travel in one array, each tagged with the device id it is for, because
        // route() gives the same array to every target.
        for (const auto& key : *data->keys) {
            keys.push_back(
                {{duzi::OMEMO_PRE, key->preKey}, {duzi::OMEMO_RID, key->receiverDeviceId}, {duzi::OMEMO_KEY_DATA, key->keyData}});
        }
        d[duzi::OMEMO_KEYS] = std::move(keys);
        hub_.route(user_, deviceId_, bareOf(data->receiver), d);
        // Success means that the hub took the message. It is returned as well when the message is
        // held or no device matches the receiver.
        return duzi::SUCCESS;
    }

    int32_t sendMessage(const std::string& recipient, const std::string& message, const std::string& subject,
                        const std::string& messageId) override
    {
        if (recipient.empty() || message.empty() || messageId.empty()) {
            return duzi::XMPP_CANNOT_SEND;
        }
        nlohmann::json d;
        // An id that is not a UUID, such as "abc", is replaced by a generated one, while XMPP_ID
        // keeps the caller's id.
        d[duzi::MESSAGE_ID] = duzi::Utilities::isUuid(messageId) ? messageId : duzi::Utilities::generateUuidTime();
        d[duzi::XMPP_ID] = messageId;
        d[duzi::ADDRESS] = user_;
        d[duzi::ADDRESS_FULL] = user_ + "/" + deviceId_;
        d[duzi::CONTENT] = message;
        d[duzi::SUBJECT] = subject;
        d[duzi::SECURE] = false;
        hub_.route(user_, deviceId_, bareOf(recipient), d);
        return duzi::SUCCESS;
    }

private:
    EngineHub& hub_;
    std::string user_;
    std::string deviceId_;
};

} // namespace

HubDevice::HubDevice(EngineHub& hub, const std::string& user, const std::string& deviceId, const std::string& folder)
    : hub_(hub), user_(user), deviceId_(deviceId)
{
    auto store = std::make_unique<duzi::SQLiteStoreConv>();
    store->setKey(std::string(32, 'k'));
    // User and device id are part of the file names because all devices of a hub share one folder.
    // EXPECT is used since a constructor cannot contain googletest's fatal assertions.
    EXPECT_EQ(0, store->openStore(folder + "/conv-" + user + "-" + deviceId + ".db"));
    auto raw = std::make_unique<duzi::RawDataStore>();
    EXPECT_EQ(0, raw->openStore(folder + "/raw-" + user + "-" + deviceId + ".db"));

    auto identity = duzi::EcCurve::generateKeyPair(duzi::Curve25519);
    auto local = duzi::DuziConversation::loadLocalConversation(user, *store);
    local->setDHIs(std::make_unique<const duzi::DhKeyPair>(*identity));
    local->setLocalDeviceId(deviceId);
    // The identity must be stored while the store is still held here; it moves into the engine
    // below.
    EXPECT_EQ(0, local->storeConversation(*store));

    engine_ = std::make_unique<duzi::AppInterfaceImpl>(
        user, std::move(store), std::move(raw),
        [this](const std::string& descriptor, const std::string& attachment, const std::string& attributes) {
            std::function<void()> onDelivery;
            {
                std::lock_guard<std::mutex> guard(mutex_);
                // The hook is copied under the lock and called without it, so it may call methods
                // of this device. A status it sets already applies to the current delivery, as
                // receiveStatus_ is read afterwards.
                onDelivery = onDelivery_;
            }
            if (onDelivery) {
                onDelivery();
            }
            std::lock_guard<std::mutex> guard(mutex_);
            // With a nonzero status the message is not recorded and waitDelivered() does not count
            // it; the engine just gets the status back.
            if (receiveStatus_ == 0) {
                delivered_.push_back({descriptor, attachment, attributes});
                changed_.notify_all();
            }
            return receiveStatus_;
        },
        [this](int64_t id, int32_t code, const std::string& json) {
            std::lock_guard<std::mutex> guard(mutex_);
            reports_.push_back({id, code, json});
            changed_.notify_all();
        },
        [this](int32_t, const std::string& name, const std::string& json) {
            std::lock_guard<std::mutex> guard(mutex_);
            notices_.push_back(name + " " + json);
        });
    engine_->xmppClient_ = std::make_unique<HubChatMain>(hub, user, deviceId);
    engine_->ownDeviceId_ = deviceId;
    // Comes after the client is attached, so that the new key set can reach the hub, and before
    // the command thread starts.
    EXPECT_EQ(0, duzi::KeyProvisioning::createInitialSet(deviceId, *identity, *engine_));
    engine_->initDone_ = true;
    engine_->checkStartRunThread();
}

HubDevice::~HubDevice() = default;

std::vector<Delivered> HubDevice::delivered() const
{
    // The copy is made under the lock, so a test can walk through it while callbacks go on adding.
    std::lock_guard<std::mutex> guard(mutex_);
    return delivered_;
}

std::vector<Report> HubDevice::reports() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return reports_;
}

std::vector<std::string> HubDevice::notices() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return notices_;
}

bool HubDevice::waitDelivered(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Counts every accepted message since the device was created, including those that came before
    // the call. Returns false on timeout.
    return changed_.wait_for(lock, timeout, [&] { return delivered_.size() >= count; });
}

bool HubDevice::waitReports(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return reports_.size() >= count; });
}

void HubDevice::drain()
{
    // Polls at most 1000 times with 5 ms between, so it gives up after about five seconds and
    // returns without telling whether the queue became empty.
    for (int i = 0; i < 1000 && !engine_->cmdQueueEmpty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void HubDevice::setReceiveStatus(int32_t status)
{
    std::lock_guard<std::mutex> guard(mutex_);
    receiveStatus_ = status;
}

void HubDevice::setOnDelivery(std::function<void()> onDelivery)
{
    std::lock_guard<std::mutex> guard(mutex_);
    onDelivery_ = std::move(onDelivery);
}

EngineHub::EngineHub()
{
    auto dir = testsupport::TempDir::createInMemory("hub");
    EXPECT_TRUE(dir.ok());
    dir_ = std::make_unique<testsupport::TempDir>(std::move(dir.value()));
    // The device databases are created in this folder, so dir_ must live until the devices are
    // gone; the destructor clears them before members are destroyed.
    folder_ = dir_->path().string();
}

EngineHub::~EngineHub()
{
    // Every engine's command thread stops before any engine goes away: a job
    // of one may still hand a message to another.
    std::vector<std::unique_ptr<HubDevice>> devices;
    {
        // From here on route() drops messages. The devices are moved out so that the lock is free
        // while their threads stop: a running job may still be calling route() and would otherwise
        // block the stop.
        std::lock_guard<std::mutex> guard(mutex_);
        closing_ = true;
        devices.swap(devices_);
    }
    for (auto& device : devices) {
        device->engine().stopCommandThread();
    }
    devices.clear();
}

HubDevice& EngineHub::addDevice(const std::string& user, const std::string& deviceId)
{
    // Built before the lock is taken, because publishing the key set during construction calls
    // publishBundle(), which locks the same non-recursive mutex.
    auto device = std::make_unique<HubDevice>(*this, user, deviceId, folder_);
    std::lock_guard<std::mutex> guard(mutex_);
    auto& list = lists_[user];
    // An entry that already exists for this id is kept, along with any name it has.
    if (std::none_of(list.begin(), list.end(), [&](const ListEntry& entry) { return entry.deviceId == deviceId; })) {
        list.push_back({deviceId, "", ""});
    }
    devices_.push_back(std::move(device));
    // The reference stays valid when more devices are added, since the vector holds pointers and
    // only the pointers move.
    return *devices_.back();
}

void EngineHub::setHold(bool hold)
{
    std::lock_guard<std::mutex> guard(mutex_);
    // Affects only messages routed from now on. Turning hold off does not deliver what is in
    // held_; it stays there until clearHeld().
    hold_ = hold;
}

std::vector<EngineHub::Stanza> EngineHub::held()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return held_;
}

void EngineHub::clearHeld()
{
    std::lock_guard<std::mutex> guard(mutex_);
    held_.clear();
}

std::vector<EngineHub::Stanza> EngineHub::sent()
{
    std::lock_guard<std::mutex> guard(mutex_);
    // Holds one entry per target device, not per message, and includes the copies that were held
    // back.
    return sent_;
}

void EngineHub::publishBundle(const std::string& user, const std::string& deviceId, StoredBundle bundle)
{
    std::lock_guard<std::mutex> guard(mutex_);
    // A new bundle replaces the old one completely, while the counter goes up with every
    // publication and is not reset by forgetBundle().
    bundles_[hubKey(user, deviceId)] = std::move(bundle);
    ++publications_[hubKey(user, deviceId)];
}

int EngineHub::bundlePublications(const std::string& user, const std::string& deviceId)
{
    std::lock_guard<std::mutex> guard(mutex_);
    // For a device that never published, the lookup creates a counter of 0 and returns that.
    return publications_[hubKey(user, deviceId)];
}

void EngineHub::forgetBundle(const std::string& user, const std::string& deviceId)
{
    std::lock_guard<std::mutex> guard(mutex_);
    bundles_.erase(hubKey(user, deviceId));
}

void EngineHub::corruptSignature(const std::string& user, const std::string& deviceId)
{
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = bundles_.find(hubKey(user, deviceId));
    if (found != bundles_.end() && !found->second.signature.empty()) {
        // Flips the lowest bit of the first byte, so 0x50 becomes 0x51 and the length stays the
        // same. A second call restores the signature.
        found->second.signature[0] ^= 0x01;
    }
}

// Builds new key objects on each call and gives them to the caller. Pre-keys are not used up:
// every reader gets the full published list. The lock is held throughout because the stored bundle
// is read by reference.
std::unique_ptr<duzi::KeyProvisioning::KeyBundleOmemo> EngineHub::bundle(const std::string& user,
                                                                         const std::string& deviceId)
{
    std::lock_guard<std::mutex> guard(mutex_);
    const auto found = bundles_.find(hubKey(user, deviceId));
    if (found == bundles_.end()) {
        return nullptr;
    }
    const StoredBundle& stored = found->second;
    auto out = std::make_unique<duzi::KeyProvisioning::KeyBundleOmemo>();
    // Only a pointer is passed, without a length, so the stored string must hold the complete key.
    out->identityKey = std::make_unique<const duzi::Ec255PublicKey>(
        reinterpret_cast<const uint8_t*>(stored.identity.data()));
    out->signedPreKey = std::make_unique<duzi::KeyProvisioning::PreKeyData>();
    out->signedPreKey->keyId = stored.signedId;
    out->signedPreKey->key =
        std::make_unique<const duzi::Ec255PublicKey>(reinterpret_cast<const uint8_t*>(stored.signedKey.data()));
    out->signature = std::make_unique<std::string>(stored.signature);
    for (const auto& [id, key] : stored.preKeys) {
        auto data = std::make_unique<duzi::KeyProvisioning::PreKeyData>();
        data->keyId = id;
        data->key = std::make_unique<const duzi::Ec255PublicKey>(reinterpret_cast<const uint8_t*>(key.data()));
        out->preKeys->push_back(std::move(data));
    }
    return out;
}

std::vector<EngineHub::ListEntry> EngineHub::listEntries(const std::string& user)
{
    std::lock_guard<std::mutex> guard(mutex_);
    const auto found = lists_.find(user);
    // Uses find() so that asking about an unknown user gives an empty list without creating one.
    return found == lists_.end() ? std::vector<ListEntry>{} : found->second;
}

std::vector<std::string> EngineHub::deviceIds(const std::string& user)
{
    std::vector<std::string> ids;
    // listEntries() takes the mutex and returns a copy, so this method must not lock the mutex
    // itself.
    for (const auto& entry : listEntries(user)) {
        ids.push_back(entry.deviceId);
    }
    return ids;
}

void EngineHub::setListEntry(const std::string& user, const ListEntry& entry)
{
    std::lock_guard<std::mutex> guard(mutex_);
    auto& list = lists_[user];
    for (auto& existing : list) {
        if (existing.deviceId == entry.deviceId) {
            // Replacing in place keeps the device's position in the list; an unknown id is
            // appended at the end.
            existing = entry;
            return;
        }
    }
    list.push_back(entry);
}

void EngineHub::unlist(const std::string& user, const std::string& deviceId)
{
    std::lock_guard<std::mutex> guard(mutex_);
    auto& list = lists_[user];
    // The remaining entries keep their order, and an id that is not listed changes nothing.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const ListEntry& entry) { return entry.deviceId == deviceId; }),
               list.end());
}

std::vector<std::string> EngineHub::bundleDeviceIds(const std::string& user)
{
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<std::string> ids;
    const std::string prefix = hubKey(user, "");
    for (const auto& [key, bundle] : bundles_) {
        // For user "alice" the key "alice|7" matches the prefix and yields "7".
        if (key.compare(0, prefix.size(), prefix) == 0) {
            ids.push_back(key.substr(prefix.size()));
        }
    }
    return ids;
}

// Works in two phases: under the lock it picks the targets and records their copies, then it
// delivers without the lock.
void EngineHub::route(const std::string& fromUser, const std::string& fromDevice, const std::string& toUser,
                      const nlohmann::json& descriptor)
{
    std::vector<std::pair<HubDevice*, std::string>> targets;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (closing_) {
            return;
        }
        for (const auto& device : devices_) {
            // All devices of the addressed user receive the message, and the sender's other
            // devices get a copy when it goes to someone else. With alice on 1 and 2 and bob on 5,
            // a message from alice/1 to bob reaches 5 and, as a copy, 2. One from alice/1 to alice
            // reaches only 2, as receiver and without ADDRESS_CC.
            const bool receiver = device->user() == toUser;
            const bool carbon = device->user() == fromUser && toUser != fromUser;
            if ((!receiver && !carbon) || (device->user() == fromUser && device->deviceId() == fromDevice)) {
                continue;
            }
            // Each target gets its own copy, as the fields set below differ between devices.
            nlohmann::json copy = descriptor;
            copy[duzi::SIBLING_DEVICE] = device->user() == fromUser;
            if (carbon) {
                copy[duzi::ADDRESS_CC] = toUser;
            }
            const std::string text = copy.dump();
            sent_.push_back({device->user(), device->deviceId(), text});
            if (hold_) {
                held_.push_back({device->user(), device->deviceId(), text});
            } else {
                targets.emplace_back(device.get(), text);
            }
        }
    }
    // Runs without the lock because a receiving engine may call the hub again, for instance to
    // send or to read a bundle. The raw pointers rely on devices leaving the hub only in its
    // destructor, which first stops all command threads.
    for (auto& [device, text] : targets) {
        device->engine().receiveMessage(text);
    }
}

} // namespace enginehub
