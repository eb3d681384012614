/*
 * Stands in for the engine and its XMPP client, so that tests of the bridge can check how
 * arguments and results are converted. A test sets the answer fields, calls the bridge and then
 * reads the recording fields. Message lists are recorded under one mutex and the counters are
 * atomic, because bridge calls may overlap on several threads. Most remaining overrides return a
 * fixed value and record nothing.
 */
#pragma once
// An engine that records what the bridge asks of it and answers what the
// test sets, and an XMPP client that does the same for the client calls.
#include <atomic>
#include <chrono>
#include <thread>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "dazerer/ChatMain.h"
#include "dazerer/interfaceApp/AppInterface.h"

namespace bridgetest {

// Holds the last arguments of each recorded call, not a history; only stops adds up.
class FakeClient : public duzi::ChatMain {
public:
    bool updateKeyBundle(const std::string&, const duzi::DhPublicKey&, std::unique_ptr<duzi::PreKeys::PreKeyData>&,
                         std::unique_ptr<duzi::PreKeys::PreKeyList>&) override
    {
        // Reports failure and leaves both output pointers as they were.
        return false;
    }
    int getServerConnectionState() override { return 4; }
    bool configureHeartbeatMonitor(int receiveMs, int beatSeconds, int missed) override
    {
        // Stored before the limits are checked, so a test also sees arguments that are refused.
        // For example 100, 1, 2 is accepted, while 99, 1, 2 gives false but is still recorded.
        heartbeat = {receiveMs, beatSeconds, missed};
        return receiveMs >= 100 && beatSeconds >= 1 && missed >= 2;
    }
    std::unique_ptr<std::string> getRosterItem(const std::string& jid) override
    {
        // The address "none" plays the unknown contact and gives null. Any other is pasted into
        // the JSON unescaped, so test addresses must contain no quotes or backslashes.
        if (jid == "none") return nullptr;
        return std::make_unique<std::string>("{\"address\":\"" + jid + "\"}");
    }
    void subscribeToRoster(const std::string& jid, const std::string&, std::unique_ptr<std::list<std::string>> groups,
                           const std::string&) override
    {
        subscribed = jid;
        // The list is owned by this call and gone when it returns, so its items are copied. A null
        // list and an empty one are recorded alike.
        subscribedGroups = groups ? std::vector<std::string>(groups->begin(), groups->end()) : std::vector<std::string>{};
    }
    void stopClient(bool) override { ++stops; }

    std::vector<int> heartbeat;
    std::string subscribed;
    std::vector<std::string> subscribedGroups;
    std::atomic<int> stops{0};
};

// An engine built on three null constructor arguments; the overrides below use nothing but this
// class's own fields.
class FakeEngine : public duzi::AppInterface {
public:
    FakeEngine() : AppInterface(nullptr, nullptr, nullptr) {}

    std::unique_ptr<duzi::PreparedMessageList> prepareMessage(const std::string& d, const std::string& a,
                                                              const std::string& m, int32_t type,
                                                              int32_t* result) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        // The type is kept as text so that one call fits in a row of four strings, such as {d, a,
        // m, "1"}.
        prepared.push_back({d, a, m, std::to_string(type)});
        *result = prepareCode;
        auto list = std::make_unique<duzi::PreparedMessageList>();
        // Copies the records, so prepareAnswer serves any number of calls. The list is returned
        // whatever prepareCode says, so a test can combine an error code with a full or an empty
        // list.
        for (const auto& record : prepareAnswer) list->push_back(std::make_unique<duzi::PreparedMessageData>(record));
        return list;
    }
    int32_t doSendMessages(std::unique_ptr<std::vector<uint64_t>> ids) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        // Overwrites the ids of the previous call and needs a non-null list. The returned count
        // equals the number of ids, as if each had been sent.
        sent = *ids;
        return static_cast<int32_t>(ids->size());
    }
    int32_t removePreparedMessages(std::unique_ptr<std::vector<uint64_t>> ids) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        removed = *ids;
        return static_cast<int32_t>(ids->size());
    }
    int32_t receiveMessage(const std::string&) override
    {
        // This counter is shared by receiveMessage, getDeviceInfo, getNumPreKeys and
        // rescanUserDevices, so it tells that the engine was reached, not by which of them.
        ++calls;
        return 0;
    }
    bool queryMessages(int64_t since) override
    {
        queriedSince = since;
        return true;
    }
    std::unique_ptr<std::string> getKnownUsers() override { return nullptr; }
    const std::string& getOwnUser() const override { return ownUser; }
    std::unique_ptr<duzi::DeviceInfoData> getOwnDeviceInfo() override { return nullptr; }
    std::string getOwnDeviceId() const override { return "1234"; }
    std::unique_ptr<duzi::DeviceInfoDataList> getDeviceInfo(const std::string&) override
    {
        ++calls;
        auto list = std::make_unique<duzi::DeviceInfoDataList>();
        auto record = std::make_unique<duzi::DeviceInfoData>();
        // Only the id is filled in; the other fields keep what their constructor gave them.
        record->deviceId = std::make_unique<std::string>("77");
        list->push_back(std::move(record));
        return list;
    }
    int32_t newPreKeys(int32_t) override { return 0; }
    int32_t addSignedPreKey() override { return 0; }
    int32_t getNumPreKeys() override
    {
        // Counted before the sleep, so another thread can see that the call has entered while it
        // is still running.
        ++calls;
        // Long enough for a logoff to overlap.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return 100;
    }
    void retryReceivedMessages() override {}
    int32_t getErrorCode() const override { return -21; }
    // The byte FF never occurs in valid UTF-8, so the bridge has to cope with an error text that
    // is not proper text.
    std::string getErrorInfo() const override { return std::string("bad\xff", 4); }
    const std::string& mapErrorCodeToString(int32_t) const override { return errorText; }
    void rescanUserDevices(const std::string&) override { ++calls; }
    void reKeyDevice(const std::string&, const std::string&) override {}
    int32_t removeDeviceAndPrekeyBundle(const std::string& id) override
    {
        removedDevice = id;
        return 0;
    }
    std::pair<std::unique_ptr<duzi::ServerDeviceList>, int32_t> readDeviceListServer(const std::string&) override
    {
        auto list = std::make_unique<duzi::ServerDeviceList>();
        list->push_back(std::make_unique<duzi::ServerDeviceInfoData_>("5", "phone", "2024-01-01T00:00:00Z", "hw"));
        // Takes the name away again, leaving an entry whose devName is null beside fields that are
        // set.
        list->back()->devName.reset();
        // The list is handed over even when readListCode is an error, so the code alone must
        // decide.
        return {std::move(list), readListCode};
    }
    void disconnectClient() override {}
    void reConnectClient() override {}
    int32_t setNewClientAuth(const std::string&, const std::string&) override { return 0; }
    int32_t validateOwnDevice() override { return 0; }
    // Differs from the 0 of its neighbours, so a test can tell that this value was passed through.
    int32_t validatePreKeys() override { return -3; }
    int32_t checkCleanDeviceBundleData() override { return 0; }
    int32_t compareServerDeviceData() override { return 0; }
    int32_t storeGlobalStatusPep(int32_t, const std::string&) override { return 0; }
    int32_t storeAutoStatusPep(int32_t, const std::string&, int64_t) override { return 0; }
    int32_t storePhoneStatusPep(int32_t status, int64_t validUntil) override
    {
        phoneStored = {status, validUntil};
        return 0;
    }
    std::unique_ptr<duzi::GlobalStatusData_> loadGlobalStatusPep(const std::string&) override
    {
        auto record = std::make_unique<duzi::GlobalStatusData_>();
        record->status = loadStatus;
        record->autoStatus = 5;
        record->phoneStatus = 2;
        record->autoValidUntil = 0;
        // Not a multiple of 1000, so a conversion that drops the last three digits shows.
        // autoValidUntil above covers zero.
        record->phoneValidUntil = 1700000000999;
        *record->statusMessage = loadMessage;
        return record;
    }
    int32_t updatePreKeys() override { return 0; }
    int32_t checkAndRepairServerDeviceData(int32_t) override { return 0; }
    bool enableDatabaseGlobalLocking(bool) override { return false; }
    int32_t getDatabaseGlobalState() override { return 0; }
    int32_t setDatabaseGlobalFile(const std::string&) override { return 0; }
    void wakeupDatabaseGlobalLock() override { ++wakeups; }

    // Guards prepared, sent and removed while the engine is being called.
    std::mutex mutex;
    std::vector<std::vector<std::string>> prepared;
    int32_t prepareCode = 0;
    std::vector<duzi::PreparedMessageData> prepareAnswer;
    std::vector<uint64_t> sent, removed;
    int64_t queriedSince = 0;
    // Returned by reference from getOwnUser, as errorText is from mapErrorCodeToString, so both
    // must live as long as the engine.
    std::string ownUser = "alice@example.org";
    std::string errorText = "text of the code";
    std::string removedDevice;
    int32_t readListCode = 0;
    std::pair<int32_t, int64_t> phoneStored{0, 0};
    int32_t loadStatus = 0;
    std::string loadMessage;
    std::atomic<int> calls{0};
    std::atomic<int> wakeups{0};
};

}  // namespace bridgetest
