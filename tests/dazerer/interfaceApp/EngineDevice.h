#pragma once
// One device as the program creates it against a real chat server: stores in
// its own folder, an own identity on first start (device-list entry and
// initial pre-keys published), the transport and XMPP client attached, the
// engine started. Received messages are appended, one JSON object a line,
// to "inbox.jsonl" in the folder and reports to "reports.jsonl" (unless
// `keepReports` is off), so that another process can follow them.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dazerer/interfaceApp/AppInterfaceImpl.h"

namespace enginedevice {

struct DeviceConfig {
    std::string user;      // bare JID
    std::string deviceId;  // decimal
    std::string password;
    std::filesystem::path folder;
    std::string host;
    uint16_t port = 0;
    std::string caFile;
    // False: reports reach only the report hook, no file. A benchmark that
    // times a group of send jobs up to their last report would otherwise
    // time a file write after every report but the last.
    bool keepReports = true;
};

class EngineDevice {
public:
    using DeliverHook = std::function<void(const std::string&)>;
    using ReportHook = std::function<void(int64_t, int32_t)>;
    // The hooks run first in the receive and state-report callbacks.
    explicit EngineDevice(const DeviceConfig& config, DeliverHook onDeliver = nullptr, ReportHook onReport = nullptr);
    ~EngineDevice();

    bool started() const { return started_; }
    duzi::AppInterfaceImpl& engine() { return *engine_; }
    // Accepts the subscription requests that arrived so far and asks for a
    // subscription back (not on the client's receive thread); how many.
    int acceptSubscriptions();
    // (type, name) of every notification so far.
    std::vector<std::pair<int32_t, std::string>> notifications();
    // Prepares and releases one secure message; the prepare code.
    int32_t send(const std::string& to, const std::string& msgId, const std::string& text);

private:
    void append(const char* file, const std::string& line);

    DeviceConfig config_;
    DeliverHook onDeliver_;
    ReportHook onReport_;
    std::unique_ptr<duzi::AppInterfaceImpl> engine_;
    bool started_ = false;
    std::mutex requestsMutex_;
    std::vector<std::string> requests_;
    std::vector<std::pair<int32_t, std::string>> notifications_;
};

// The JSON lines of a file in a device folder (empty when none yet).
std::vector<std::string> readLines(const std::filesystem::path& file);

} // namespace enginedevice
