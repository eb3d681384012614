#pragma once
// The application's side of crash reporting and usage analytics: starts the
// client with its two services unless the settings switch disables it,
// installs the usage-event sender as the event tracker's executor, turns
// SIP-layer events into usage events, decides by the user's stored choice
// whether the previous run's crash report is "sent" (stored in the local
// outbox), asks when the choice is open, and attaches a log excerpt that,
// unless whole logs are allowed, holds only the lines marked free of
// personal data.
//
// Every line it writes is free of personal data and carries the
// non-personal tag (qvlogging::nonPersonalLogTag).
//
// Threads: start-up on the main thread; the confirmation handler and the
// delegate callbacks on the thread the client calls them on.

#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "QVLogging/Logger.h"
#include "app/Service/CrashReporting/CrashReportingClient.h"
#include "app/Models/QVAlertViewControllerProvider.h"
#include "framework/EventTracker/EventTrackerEvent.h"
#include "framework/UserDefaults/SettingEnums/CrashSendSetting.h"

namespace app {

class CrashReportHandler final : public CrashesDelegate, public std::enable_shared_from_this<CrashReportHandler> {
public:
    static constexpr std::size_t kAttachmentLineLimit = 1500;
    static constexpr const char* kAttachmentFileName = "defaultLog.log";

    struct Environment {
        std::shared_ptr<CrashReportingClient> client;
        std::string appSecret;
        std::function<bool()> reportingDisabled;             // the settings switch
        std::function<framework::CrashSendSetting()> crashSendSetting;
        std::function<bool()> appendWholeLogs;
        // Stores autoSend, also in the server's per-user setting.
        std::function<void()> storeAutoSend;
        std::function<void()> installEventExecutor;
        std::function<void()> connectSIPEvents;
        std::function<void(framework::EventTrackerEvent)> track;
        std::function<std::string(std::size_t lineLimit)> recentLogText;
        // Shows the alert on the first window's root; false without one.
        std::function<bool(AlertModel)> presentAlert;
        std::shared_ptr<qvlogging::Logger> logger;
    };

    explicit CrashReportHandler(Environment environment);

    void start();
    void handleCrash(const ErrorReport& details);
    // The client's confirmation handler.
    bool confirm(const std::vector<ErrorReport>& reports);

    bool shouldProcess(const ErrorReport& report) override;
    void willSend(const ErrorReport& report) override;
    void didSucceedSending(const ErrorReport& report) override;
    void didFailSending(const ErrorReport& report, const std::optional<std::string>& error) override;
    std::vector<ErrorAttachment> attachments(const ErrorReport& report) override;

    // The attachment's text from a log text: unchanged with whole logs,
    // else "NonPersonalLog: \n" and the lines that carry the non-personal tag.
    static std::string attachmentText(const std::string& logText, bool wholeLogs);
    // Whether a written log line carries the non-personal tag: one of the
    // bracketed elements before the message ("> ") lists it. A message
    // that merely contains the marker does not count.
    static bool carriesNonPersonalTag(std::string_view line);

private:
    using Level = qvlogging::LogLevel;
    void logNonPersonal(Level level, std::string text,
                        const qvlogging::LogSource& source = std::source_location::current());
    Environment env_;
};

}  // namespace app
