#pragma once
// The link to the maker's app-info service: the shared configuration that
// tunes the SIP layer's restarts and call-dump upload, one usage report a
// day, call dumps and metric payloads.
//
// The service's base address (https only) and the report word are settings
// of the build; without a base address nothing is sent (one info line per
// attempt), without a report word no report is made. Answers are bounded in
// size; a configuration that does not decode changes nothing. The day is
// marked only after a 2xx answer. Completions run on the HTTP client's
// thread. Thread-safe.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Service/ServiceLinks.h"
#include "framework/UserDefaults/AppProvisioningData.h"

namespace framework {
class SharedDefaults;
}
namespace platform {
class DefaultsSuite;
class HttpClient;
}  // namespace platform
namespace qvlogging {
class Logger;
}
namespace sip {
class SIPLogManager;
class SIPSettings;
}

namespace app {

// The application bundle's version texts ("CFBundleShortVersionString" and
// "CFBundleVersion"). The desktop build has no bundle dictionary: the texts
// are fixed when the build is configured (empty when configured empty).
struct Bundle {
    std::string appVersion;
    std::string buildNumber;
    static const Bundle& main();
};

class LogSendHelper final : public LogSendHelperLink, public std::enable_shared_from_this<LogSendHelper> {
public:
    static constexpr const char* kDayMarkerKey = "2497259";
    static constexpr std::size_t kMaxAnswerBytes = 64 * 1024;

    struct Options {
        std::optional<std::string> baseAddress;  // "https://host[:port]"
        std::optional<std::string> reportWord;
        std::shared_ptr<platform::HttpClient> http;
        std::shared_ptr<platform::DefaultsSuite> standardDefaults;
        std::shared_ptr<framework::SharedDefaults> sharedDefaults;
        sip::SIPSettings* sipSettings = nullptr;
        std::shared_ptr<qvlogging::Logger> logger;
        // Today as "yyyyMMdd" in local time; none: the system clock.
        std::function<std::string()> today;
        std::string osVersion;
        std::string appVersion = Bundle::main().appVersion;
        std::string buildNumber = Bundle::main().buildNumber;
        int pushType = 0;
    };

    // Options with the build's maker-service address and report word (none
    // when the build sets none) and the bundle's version texts.
    static Options buildOptions();
    static std::shared_ptr<LogSendHelper> create(Options options);

    // Fetches the shared configuration; the completion gets it decoded, or
    // nothing. loadSharedConfigAndApply() stores and applies a good one.
    void loadSharedConfig(std::function<void(std::optional<framework::AppProvisioningData>)> completion);
    void loadSharedConfigAndApply();
    // The stored configuration onto the SIP settings.
    void applyProvisioningToSIPSettings();
    // The log verbosity of the settings store as the SIP engine's log level:
    // persisted by the SIP log router, so an engine started afterwards
    // starts with it (the router applies it to a running one). Nulls: the
    // shared settings store and the SIP layer's router.
    static void applyLogSettingsToSIP(framework::SharedDefaults* settings = nullptr,
                                      sip::SIPLogManager* sipLog = nullptr);
    // The day's usage report (at most one a day, one at a time).
    void createLog(const std::string& server, std::int64_t rpcVersion) override;
    void sendDump(const std::string& dump);
    void sendMetric(const std::string& json);

    // Lowercase hex of AES-256-CBC (zero IV, PKCS#7) under SHA-256 of the
    // report word, of the text without scheme prefixes, "=" and ";".
    std::string encryptedInfoField(std::string text) const;
    static std::string dayMarker(const std::string& dateText);
    bool sendInProgress() const { return sendInProgress_; }

private:
    explicit LogSendHelper(Options options);
    std::optional<std::string> address(const std::string& path) const;
    std::string encryptedHex(const std::string& bytes) const;
    void post(const std::string& path, std::string body, std::string errorPrefix);

    Options options_;
    std::optional<std::vector<std::uint8_t>> key_;
    std::atomic<bool> sendInProgress_{false};
};

}  // namespace app
