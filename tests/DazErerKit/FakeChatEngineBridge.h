/*
 * Replaces the library under the chat engine: calls going down are logged as short texts, and
 * callbacks going up are fired by the test. The engine installs its blocks through the setters,
 * and the fire methods copy a block under the mutex and run it on a new thread, waiting for it to
 * end. Answers come from plain fields or from replaceable hooks. The mutex is not recursive, so
 * hooks and blocks run only after it is released; they may call back into the bridge.
 */
#pragma once
// A bridge double for the chat engine: records what the engine asks of the
// library, answers as a test sets it up, and fires the library's callbacks
// from threads of its own, as the library does.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DazErerKit/ChatEngineBridge.h"

namespace enginetest {

using namespace dazererkit;

// The fields are public so that a test can set answers before the engine runs. Those that are
// atomic can also be changed while it is running.
class FakeChatEngineBridge : public ChatEngineBridge {
public:
    // ---- set up by tests ----
    std::function<int(std::optional<KitError>*)> onStart = [](std::optional<KitError>*) { return 0; };
    std::atomic<int32_t> connectionState{4};
    // Decides what queryMessagesSince returns; the call is already recorded when it runs.
    std::function<bool(ChatDate)> onQuery = [](ChatDate) { return true; };
    std::function<std::optional<std::vector<PreparedMessageDataBridge>>(const std::string&, std::optional<KitError>*)>
        onPrepare = [](const std::string&, std::optional<KitError>*) {
            // An empty list, not an empty optional: preparing succeeds but yields no messages. A
            // test returns std::nullopt to play a failure.
            return std::optional<std::vector<PreparedMessageDataBridge>>(std::vector<PreparedMessageDataBridge>{});
        };
    // By default every message counts as sent, so three messages give 3.
    std::function<int32_t(const std::vector<PreparedMessageDataBridge>&)> onSend =
        [](const std::vector<PreparedMessageDataBridge>& m) { return static_cast<int32_t>(m.size()); };
    int32_t authCode = 0;
    std::atomic<int> stateReads{0};

    // ---- recorded ----
    std::mutex mutex;
    // One log for all threads, in the order in which the calls took the mutex. Use recorded() to
    // read it while the engine may still be working.
    std::vector<std::string> calls;
    std::string startedLockFile;  // the lock file of the last start
    // Gains one entry for each "query" in calls, under the same lock, so the two can be matched by
    // position. descriptors goes with "prepare" and sent with "send" in the same way.
    std::vector<ChatDate> querySince;
    std::vector<std::string> descriptors;
    std::vector<std::vector<PreparedMessageDataBridge>> sent;

    // ---- library threads ----
    // Runs `fire` on a thread of its own and waits for it.
    static void fromLibraryThread(const std::function<void()>& fire) { std::thread(fire).join(); }

    void fireState(int64_t id, int32_t code, const std::string& info)
    {
        // Works on a copy, so the engine may replace or clear its callback while this one runs.
        // Without a callback nothing is fired.
        auto block = state();
        if (block) fromLibraryThread([&] { block(id, code, info); });
    }
    void fireNotify(int32_t type, const std::string& user, const std::optional<std::string>& data)
    {
        auto block = notify();
        if (block) fromLibraryThread([&] { block(type, user, data); });
    }
    void fireHealth(int32_t code)
    {
        // Builds the notification the way the library words it: code 3 gives
        // {"st_health":{"code":3}}, sent for the same user that getOwnUser names.
        fireNotify(0, "me@x", std::string(R"({"st_health":{"code":)") + std::to_string(code) + "}}");
    }
    int32_t fireReceive(const AppInterfaceBridge::Text& d, const AppInterfaceBridge::Text& a,
                        const AppInterfaceBridge::Text& at)
    {
        // Written by the other thread and read after the join, which makes the plain int enough.
        int32_t result = 0;
        // There is no check for an empty block as in fireState, because a result is needed: the
        // engine must have installed its receive callback first.
        auto block = receive();
        fromLibraryThread([&] { result = block(d, a, at); });
        return result;
    }

    AppInterfaceBridge::StateReportCallback state()
    {
        std::lock_guard lock(mutex);
        return stateBlock;
    }
    AppInterfaceBridge::NotifyCallback notify()
    {
        std::lock_guard lock(mutex);
        return notifyBlock;
    }
    AppInterfaceBridge::ReceiveCallback receive()
    {
        std::lock_guard lock(mutex);
        return receiveBlock;
    }
    AppInterfaceBridge::HttpHelperFunc http()
    {
        std::lock_guard lock(mutex);
        return httpBlock;
    }
    // Returns a copy, so a test can compare it at leisure while other threads go on adding.
    std::vector<std::string> recorded()
    {
        std::lock_guard lock(mutex);
        return calls;
    }

    // ---- ChatEngineBridge ----
    void setHttpHelperFunc(AppInterfaceBridge::HttpHelperFunc block) override { set(httpBlock, std::move(block), "http"); }
    // An empty block is accepted too. It clears the slot and is logged like any other, so "set
    // receive" alone does not tell installing from clearing.
    void setReceiveCallback(AppInterfaceBridge::ReceiveCallback block) override
    {
        set(receiveBlock, std::move(block), "receive");
    }
    void setStateReportCallback(AppInterfaceBridge::StateReportCallback block) override
    {
        set(stateBlock, std::move(block), "state");
    }
    void setNotifyCallback(AppInterfaceBridge::NotifyCallback block) override
    {
        set(notifyBlock, std::move(block), "notify");
    }
    int startWithSetupData(const SetupData& setup, const ExtendedSetupData&, std::optional<KitError>* error) override
    {
        {
            // The inner scope frees the mutex before record takes it again; holding it across both
            // would deadlock.
            std::lock_guard lock(mutex);
            startedLockFile = setup.dbLockFilePath();
        }
        record("start");
        // The hook runs last and unlocked, so it can fail the start through the error pointer, or
        // block while other threads use the bridge.
        return onStart(error);
    }
    void logoffFromChatWithDBName(const std::string& dbName, bool removeDevice) override
    {
        // Gives "logoff db" or "logoff db remove" for a database named db.
        record("logoff " + dbName + (removeDevice ? " remove" : ""));
    }
    int32_t setNewClientAuthWithUserId(const std::string&, const std::string&) override { return authCode; }
    std::string getOwnUser() override { return "me@x"; }
    std::string mapErrorCodeToStringWithErrorCode(int32_t code) override { return "text " + std::to_string(code); }
    void wakeupDatabaseGlobalLock() override { record("wakeup"); }
    int32_t getServerConnectionState() override
    {
        // Counted here and not added to calls, so repeated polling of the state does not disturb a
        // comparison of the call log.
        ++stateReads;
        return connectionState;
    }
    bool queryMessagesSince(ChatDate since) override
    {
        {
            std::lock_guard lock(mutex);
            querySince.push_back(since);
            calls.push_back("query");
        }
        // Outside the lock, so the hook may fire callbacks or read recorded() before it answers.
        return onQuery(since);
    }
    void disconnectClient() override { record("disconnect"); }
    void reConnectClient() override { record("reconnect"); }
    std::optional<std::vector<PreparedMessageDataBridge>> prepareMessage(const std::string& descriptor,
                                                                         const AppInterfaceBridge::Text&,
                                                                         const AppInterfaceBridge::Text&, int32_t,
                                                                         std::optional<KitError>* error) override
    {
        {
            std::lock_guard lock(mutex);
            descriptors.push_back(descriptor);
            // Logged before the hook runs, so a prepare that fails or blocks is already visible.
            calls.push_back("prepare");
        }
        return onPrepare(descriptor, error);
    }
    int32_t doSendMessages(const std::vector<PreparedMessageDataBridge>& messages) override
    {
        {
            std::lock_guard lock(mutex);
            // Keeps a whole batch as one entry, which shows how the engine grouped its messages.
            sent.push_back(messages);
            calls.push_back("send");
        }
        return onSend(messages);
    }

    // devices
    std::map<std::string, std::optional<std::vector<ServerDeviceInfo>>> serverLists;
    std::string ownDeviceId = "own";
    std::vector<DeviceInfo> getDeviceInfoforUser(const std::string& user) override
    {
        record("devices " + user);
        std::vector<DeviceInfo> devices(knownDevices.load());
        // The ids count from 1 and do not depend on the user: with knownDevices at 2 everybody has
        // d1 and d2, and with 0 the list is empty.
        for (std::size_t i = 0; i < devices.size(); ++i) devices[i].deviceId = "d" + std::to_string(i + 1);
        return devices;
    }
    std::optional<DeviceInfo> getOwnDeviceInfo() override
    {
        DeviceInfo device;
        // The same field answers getOwnDeviceId, so both ways of asking agree.
        device.deviceId = ownDeviceId;
        return device;
    }
    std::optional<std::vector<ServerDeviceInfo>> readDeviceListFromServerForUser(const std::string& user) override
    {
        std::lock_guard lock(mutex);
        calls.push_back("server devices " + user);
        const auto it = serverLists.find(user);
        // A user without an entry gives no list, just like an entry that holds std::nullopt. To
        // play a server that answers with no devices, store an empty vector.
        return it == serverLists.end() ? std::nullopt : it->second;
    }
    std::string getOwnDeviceId() override { return ownDeviceId; }

    // presence, roster and maintenance: recorded as texts
    std::function<std::optional<GlobalPEPStateWrapper>(const std::string&)> onLoad =
        [](const std::string&) { return std::optional<GlobalPEPStateWrapper>(GlobalPEPStateWrapper{}); };
    // Called by the three store methods with the text they are about to log. A hook that blocks
    // therefore holds back both the log entry and the return to the engine.
    std::function<void(const std::string&)> onPublish = [](const std::string&) {};
    std::string rosterText;
    // Shared by validatePreKeys, updatePrekeys and checkCleanDeviceBundleData, so a test sets one
    // result for all three.
    std::atomic<int32_t> preKeyCode{0};
    std::atomic<int32_t> repairCode{0};
    std::atomic<std::size_t> knownDevices{1};

    // The quotes keep an empty text apart from a missing one: "" gives '' and no text gives -.
    static std::string textOr(const AppInterfaceBridge::Text& text) { return text ? "'" + *text + "'" : "-"; }
    static std::string millisOr(std::optional<ChatDate> date)
    {
        // A missing date and the epoch itself both read 0. Parts of a millisecond are cut off.
        return date ? std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(date->time_since_epoch()).count())
                    : "0";
    }
    static std::string joined(const std::vector<std::string>& list)
    {
        std::string out = "[";
        // The bracket already makes the length 1, so a comma is added only once something follows
        // it: a and b give [a,b], and no items give [].
        for (const auto& item : list) out += (out.size() > 1 ? "," : "") + item;
        return out + "]";
    }
    int32_t storeGlobalStatusPepWithStatus(int32_t status, const AppInterfaceBridge::Text& message) override
    {
        const std::string call = "global " + std::to_string(status) + " " + textOr(message);
        onPublish(call);
        record(call);
        return 0;
    }
    int32_t storeAutoGlobalStatusPepWithStatus(int32_t status, const AppInterfaceBridge::Text& message,
                                               std::optional<ChatDate> validUntil) override
    {
        // For status 2, text hi and a date 1500 ms after the epoch this reads: auto 2 'hi' 1500.
        const std::string call = "auto " + std::to_string(status) + " " + textOr(message) + " " + millisOr(validUntil);
        onPublish(call);
        record(call);
        return 0;
    }
    int32_t storePhoneStatusPepWithStatus(int32_t status, std::optional<ChatDate> validUntil) override
    {
        const std::string call = "phone " + std::to_string(status) + " " + millisOr(validUntil);
        onPublish(call);
        record(call);
        return 0;
    }
    std::optional<GlobalPEPStateWrapper> loadGlobalStatusPepForUser(const std::string& user) override
    {
        record("load " + user);
        return onLoad(user);
    }
    std::string getRosterItemForOtherUser(const std::string& user) override
    {
        record("roster " + user);
        // Taken only after record has released the mutex, since record locks it for itself.
        std::lock_guard lock(mutex);
        return rosterText;
    }
    void ackSubscriptionRequest(bool accept, const std::string& user) override
    {
        record(std::string("ack ") + (accept ? "yes " : "no ") + user);
    }
    void subscribeToRosterWithOtherUser(const std::string& user, const std::string& name,
                                        const std::vector<std::string>& groups, const std::string& message) override
    {
        // An empty message still leaves the blank before it, so the expected text then ends in a
        // space.
        record("subscribe " + user + " " + name + " " + joined(groups) + " " + message);
    }
    void addToRosterWithOtherUser(const std::string& user, const std::string& name,
                                  const std::vector<std::string>& groups) override
    {
        record("add " + user + " " + name + " " + joined(groups));
    }
    void synchronizeRooster() override { record("sync roster"); }
    int32_t validatePreKeys() override
    {
        record("validate");
        return preKeyCode;
    }
    int32_t updatePrekeys() override
    {
        record("update prekeys");
        return preKeyCode;
    }
    int32_t checkCleanDeviceBundleData() override
    {
        record("check clean");
        return preKeyCode;
    }
    int32_t checkAndRepairServerDeviceDataWithTasks(int32_t tasks) override
    {
        // The task number is logged as given, and repairCode is returned whatever it is.
        record("repair " + std::to_string(tasks));
        return repairCode;
    }
    void rescanUserDevices(const std::string& user) override { record("rescan " + user); }
    void reKeyDevice(const std::string& user, const std::string& deviceId) override
    {
        record("rekey " + user + " " + deviceId);
    }
    int32_t removeDeviceAndPrekeyBundle(const std::string& deviceId) override
    {
        record("remove " + deviceId);
        return 0;
    }

private:
    // Takes the mutex itself, so it must never be called by code that already holds it. Methods
    // that store an argument together with the log entry push to calls directly.
    void record(std::string call)
    {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
    template <class B>
    void set(B& slot, B block, const char* name)
    {
        // Slot and log entry change under one lock, so whoever reads "set state" in the log also
        // finds the block in place.
        std::lock_guard lock(mutex);
        slot = std::move(block);
        calls.push_back(std::string("set ") + name);
    }

    // Written only through set and read only through the copying accessors above, both under the
    // mutex.
    AppInterfaceBridge::HttpHelperFunc httpBlock;
    AppInterfaceBridge::ReceiveCallback receiveBlock;
    AppInterfaceBridge::StateReportCallback stateBlock;
    AppInterfaceBridge::NotifyCallback notifyBlock;
};

}  // namespace enginetest
