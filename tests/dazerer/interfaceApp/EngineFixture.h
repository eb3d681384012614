#pragma once
// Engines on stores in a private folder, a recording XMPP client, recording
// application callbacks and a capture of the library's log lines.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dazerer/ChatMain.h"
#include "dazerer/interfaceApp/AppInterfaceImpl.h"
#include "testsupport/TempDir.h"

namespace enginetest {

// An XMPP client that only records the calls the engine forwards.
class RecordingChatMain : public duzi::ChatMain {
public:
    bool updateKeyBundle(const std::string&, const duzi::DhPublicKey&,
                         std::unique_ptr<duzi::PreKeys::PreKeyData>&,
                         std::unique_ptr<duzi::PreKeys::PreKeyList>&) override
    {
        return false;
    }
    bool queryMessages(int64_t sinceMs) override
    {
        queriedSince.push_back(sinceMs);
        return queryAnswer;
    }
    void reConnectClient() override { ++reconnects; }
    int storeGlobalStatusPep(WhatToStore what, int status, const std::string& message, long long validUntil) override
    {
        stored.push_back({what, status, message, validUntil});
        return storeAnswer;
    }
    std::unique_ptr<duzi::GlobalStatusData_> loadGlobalStatusPep(const std::string& user,
                                                                 bool updateOwnPresence) override
    {
        loaded.emplace_back(user, updateOwnPresence);
        auto record = std::make_unique<duzi::GlobalStatusData_>();
        record->status = 3;
        return record;
    }
    void disconnectClient() override { ++disconnects; }
    // The client's life, in call order: "stop", "jid <id>", "start".
    void stopClient(bool) override { lifecycle.push_back("stop"); }
    void setJidName(const std::string& jid, const std::string&) override { lifecycle.push_back("jid " + jid); }
    int startClient() override
    {
        lifecycle.push_back("start");
        return duzi::XMPP_CONNECTION_FAILED;
    }

    struct Stored {
        WhatToStore what;
        int status;
        std::string message;
        long long validUntil;
        bool operator==(const Stored&) const = default;
    };
    std::vector<Stored> stored;
    int storeAnswer = 0;
    std::vector<std::pair<std::string, bool>> loaded;
    std::vector<int64_t> queriedSince;
    bool queryAnswer = true;
    int reconnects = 0;
    int disconnects = 0;
    std::vector<std::string> lifecycle;
};

struct StateReport {
    int64_t id;
    int32_t code;
    std::string json;
};

struct Notification {
    int32_t type;
    std::string name;
    std::string json;
    std::thread::id thread{};  // the thread that notified
};

// Thread-safe recorder of what the engine hands to the application.
class Recorder {
public:
    void addReport(StateReport report);
    void addNotification(Notification notification);
    std::vector<StateReport> reports() const;
    std::vector<Notification> notifications() const;
    // Waits (bounded) until at least count reports arrived.
    bool waitForReports(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    bool waitForNotifications(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Runs inside the state callback, on the command thread, before recording.
    std::function<void(const StateReport&)> onReport;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<StateReport> reports_;
    std::vector<Notification> notifications_;
};

// Collects every line of the library's logger while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> lines() const;
    size_t count(const std::string& part) const;

private:
    static void callback(void* context, const char* tag, const char* message);
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override;
    // A new engine on fresh stores; initialised means initDone_ set and the
    // command thread started.
    std::unique_ptr<duzi::AppInterfaceImpl> makeEngine(bool initialised, const std::string& ownUser = "alice");
    std::string path(const std::string& name) const;

    std::unique_ptr<testsupport::TempDir> dir_;
    Recorder recorder_;
    int storeCount_ = 0;
};

// A send job of the given transport id; with an action when asked.
std::unique_ptr<duzi::CmdQueueInfo_> sendJob(uint64_t transportId, const std::string& receiver = "bob",
                                             int32_t action = 0);
std::unique_ptr<duzi::CmdQueueInfo_> job(int32_t command);

// 32 bytes of store key.
const std::string& storeKey();

} // namespace enginetest
