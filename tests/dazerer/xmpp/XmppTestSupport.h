#pragma once
// A transport that records the client's notifications, and a capture of the
// library's log lines, for tests against a real XMPP server.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dazerer/Transport.h"

namespace xmpptest {

class RecordingTransport : public duzi::Transport {
public:
    void sendMessage(const duzi::CmdQueueInfo_&) override {}
    int32_t receiveMessage(const std::string&) override { return 0; }
    void messageReport(int64_t, int32_t, const std::string&) override {}
    void notify(const std::string& data, bool deviceCheck) override;

    // Runs inside notify, on the client's receive thread.
    std::function<void(const std::string&)> onNotify;

    // Waits until a recorded notification (JSON) satisfies match; the first
    // match, or a null JSON after the time-out.
    nlohmann::json waitFor(const std::function<bool(const nlohmann::json&)>& match,
                           std::chrono::milliseconds timeout = std::chrono::seconds(15));
    // Health notifications with this code so far.
    int countHealth(int code, const std::string& reason = std::string());
    std::vector<std::string> all();
    void clear();

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> notes_;
    std::vector<bool> deviceChecks_;
};

bool isHealth(const nlohmann::json& j, int code, const std::string& reason = std::string());

// Installs itself as the library's log callback (verbose) for its life.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    static std::string text();
    static int count(const std::string& needle);
};

} // namespace xmpptest
