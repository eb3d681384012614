/*
 * Connects the crash reporting client to the user's send setting, the alert and the log. start
 * installs the confirmation handler and the delegate, starts the client and logs details of a
 * crash in the last session. The client then calls back: confirm answers from the setting or asks
 * the user, and attachments supplies the log text. Unless whole logs are allowed, that text is cut
 * down to the lines carrying the non-personal tag, the same tag this class puts on its own
 * messages.
 */
#include "app/Service/CrashReporting/CrashReportHandler.h"

#include <ctime>
#include <sstream>

#include "framework/L10n/L10n.h"

namespace app {

namespace {

// An absent time is written as a fixed year-one date so the log line keeps its format. The
// formatted text has 25 characters for a four-digit year, which fits the buffer with its
// terminator.
std::string crashDateDescription(const std::optional<std::chrono::system_clock::time_point>& time) {
    if (!time) return "0001-01-01 00:00:00 +0000";
    const std::time_t seconds = std::chrono::system_clock::to_time_t(*time);
    std::tm utc{};
    // gmtime_r writes into the local struct, whereas gmtime would share one static buffer between
    // threads.
    gmtime_r(&seconds, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
    return text;
}

}  // namespace

CrashReportHandler::CrashReportHandler(Environment environment) : env_(std::move(environment)) {}

// The tag decides what leaves with a report, as attachmentText keeps tagged lines. Text passed
// here must therefore hold no personal data.
void CrashReportHandler::logNonPersonal(Level level, std::string text, const qvlogging::LogSource& source) {
    env_.logger->log(level, std::move(text), source, qvlogging::UserInfo::tagged(qvlogging::nonPersonalLogTag));
}

void CrashReportHandler::start() {
    // Returns before the client is touched: no handler is installed, nothing is started and no
    // crash event is tracked.
    if (env_.reportingDisabled()) {
        logNonPersonal(Level::severe, "Crash and usage reporting is disabled by the setting exp_DisableAppcenter");
        return;
    }
    logNonPersonal(Level::info, "Crash reporting client version " + CrashReportingClient::sdkVersion().value_or("-"));
    // The client keeps the handler and the delegate, so both refer to this object weakly and do
    // not prolong its life.
    std::weak_ptr<CrashReportHandler> weak = weak_from_this();
    // Installed before the client starts, so that reports it finds at startup already meet the
    // confirmation handler.
    env_.client->setUserConfirmationHandler([weak](const std::vector<ErrorReport>& reports) {
        auto self = weak.lock();
        return self ? self->confirm(reports) : true;
    });
    env_.client->setDelegate(weak);
    env_.connectSIPEvents();
    logNonPersonal(Level::info, "Start crash reporting with the beta identifier");
    env_.client->start(env_.appSecret, {ReportingService::crashes, ReportingService::analytics});
    env_.client->setEnabled(true);
    env_.installEventExecutor();
    using framework::CrashSendSetting;
    // This switch only logs the setting. The decision about sending is made in confirm, which
    // reads the setting again.
    switch (env_.crashSendSetting()) {
        case CrashSendSetting::disabled: logNonPersonal(Level::warning, "Crash Reporting is Disabled"); break;
        case CrashSendSetting::alwaysAsk: logNonPersonal(Level::info, "Crash Reporting Always Ask"); break;
        case CrashSendSetting::undecided:
        case CrashSendSetting::autoSend: logNonPersonal(Level::info, "Crash Reporting sending Always"); break;
    }
    logNonPersonal(Level::info,
                   std::string("Crash Reporter enabled: ") + (env_.client->isEnabled() ? "true" : "false"));
    // One of the two events is tracked on each start that gets this far, so sessions after a crash
    // can be compared with those without one.
    if (env_.client->hasCrashedInLastSession()) {
        env_.track(framework::EventTrackerEvent::crashInLastSession);
        logNonPersonal(Level::error, "App Did Crash in Last Session");
        if (const auto& report = env_.client->lastSessionCrashReport()) handleCrash(*report);
    } else {
        env_.track(framework::EventTrackerEvent::noCrashInLastSession);
    }
}

// Logs the report field by field under the non-personal tag, so these lines also pass the
// attachment filter. A missing exception name or reason is logged as empty text.
void CrashReportHandler::handleCrash(const ErrorReport& details) {
    logNonPersonal(Level::error, "IncidentIdentifier: " + details.incidentIdentifier);
    logNonPersonal(Level::error, "reporterKey: " + details.reporterKey);
    logNonPersonal(Level::error, "signal: " + details.signal);
    logNonPersonal(Level::error, "exceptionName: " + details.exceptionName.value_or(""));
    logNonPersonal(Level::error, "exceptionReason: " + details.exceptionReason.value_or(""));
    logNonPersonal(Level::error, "appStartTime: " + crashDateDescription(details.appStartTime));
    logNonPersonal(Level::error, "crashTime: " + crashDateDescription(details.appErrorTime));
    logNonPersonal(Level::error, "osVersion: " + details.osVersion);
    logNonPersonal(Level::error, "osBuild: " + details.osBuild);
    logNonPersonal(Level::error, "appProcessIdentifier: " + std::to_string(details.appProcessIdentifier));
}

// The two fixed settings answer the client at once. The other two put up an alert, and the answer
// follows when the user picks an action.
bool CrashReportHandler::confirm(const std::vector<ErrorReport>& reports) {
    logNonPersonal(Level::error, "Handling Error Report with confirmation Handler: " + std::to_string(reports.size()));
    auto client = env_.client;
    switch (env_.crashSendSetting()) {
        case framework::CrashSendSetting::disabled: client->notify(UserConfirmation::dontSend); return true;
        case framework::CrashSendSetting::autoSend: client->notify(UserConfirmation::send); return true;
        case framework::CrashSendSetting::undecided:
        case framework::CrashSendSetting::alwaysAsk: break;
    }
    using framework::L10n;
    AlertModel alert;
    alert.title = L10n::appCenterUserConfirmationMessageTitle();
    alert.message = L10n::appCenterUserConfirmationMessageText();
    // The actions capture the client and not this, so an answer still reaches the client if the
    // handler is gone by then.
    alert.actions.push_back({L10n::appCenterUserConfirmationActionDontSend(), AlertAction::Style::cancel,
                             [client](const AlertAction&) { client->notify(UserConfirmation::dontSend); }});
    alert.actions.push_back({L10n::appCenterUserConfirmationActionSend(), AlertAction::Style::defaultStyle,
                             [client](const AlertAction&) { client->notify(UserConfirmation::send); }});
    alert.actions.push_back({L10n::appCenterConfirmationActionAlwaysSend(), AlertAction::Style::defaultStyle,
                             [client, store = env_.storeAutoSend](const AlertAction&) {
                                 // The choice is stored before the pending reports are released.
                                 // Later calls of confirm can then answer from the setting without
                                 // an alert.
                                 store();
                                 client->notify(UserConfirmation::send);
                             }});
    env_.presentAlert(std::move(alert));
    // Returned while the question may still be open: the actual answer goes through notify, not
    // through this value.
    return true;
}

// Filters nothing out. It logs the report and lets it through, leaving the decision to confirm.
bool CrashReportHandler::shouldProcess(const ErrorReport& report) {
    logNonPersonal(Level::error, "shouldProcessErrorReport " + report.exceptionName.value_or("nil") + " " +
                report.exceptionReason.value_or("nil") + " " + (report.isAppKill ? "AppKill" : "No AppKill"));
    return true;
}

void CrashReportHandler::willSend(const ErrorReport&) { logNonPersonal(Level::info, "Will Send errorReport"); }

void CrashReportHandler::didSucceedSending(const ErrorReport&) {
    logNonPersonal(Level::info, "Did Success sending Error Report");
}

void CrashReportHandler::didFailSending(const ErrorReport& report, const std::optional<std::string>& error) {
    logNonPersonal(Level::error,
                   "Did Fail Sending Error Report: " + error.value_or("nil") + " \n" + report.description());
}

std::vector<ErrorAttachment> CrashReportHandler::attachments(const ErrorReport&) {
    // The line limit applies before filtering, so the attachment may hold far fewer than
    // kAttachmentLineLimit lines.
    return {ErrorAttachment{kAttachmentFileName,
                            attachmentText(env_.recentLogText(kAttachmentLineLimit), env_.appendWholeLogs())}};
}

// Whole logs are returned unchanged and without the heading. Otherwise the filter works line by
// line, so a continuation line of a longer message is dropped unless it carries the tag itself.
std::string CrashReportHandler::attachmentText(const std::string& logText, bool wholeLogs) {
    if (wholeLogs) return logText;
    std::string kept;
    std::istringstream lines(logText);
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
        if (!carriesNonPersonalTag(line)) continue;
        // Puts the line break between kept lines only, so the text neither starts nor ends with an
        // added one.
        if (!first) kept += "\n";
        kept += line;
        first = false;
    }
    // The heading is there even if no line was kept, which tells an empty result from a missing
    // attachment.
    return "NonPersonalLog: \n" + kept;
}

// Looks for the tag as a whole element of a bracketed, comma-separated list ahead of the message.
// For a tag T, "12:00 [x,T] main> hello" is cut to "12:00 [x,T] main", the list "x,T" is split,
// and its second element matches.
bool CrashReportHandler::carriesNonPersonalTag(std::string_view line) {
    // Only the part before the first "> " counts, so a message that merely quotes the tag in
    // brackets is not taken for a tagged one. A line without this separator is rejected.
    const auto messageAt = line.find("> ");
    if (messageAt == std::string_view::npos) return false;
    std::string_view decoration = line.substr(0, messageAt);
    while (true) {
        const auto open = decoration.find('[');
        if (open == std::string_view::npos) return false;
        const auto close = decoration.find(']', open);
        if (close == std::string_view::npos) return false;
        std::string_view element = decoration.substr(open + 1, close - open - 1);
        while (!element.empty()) {
            const auto comma = element.find(',');
            // Compares whole elements without trimming, so "T2" or " T" does not match T. Without
            // a comma, substr takes the rest of the list as the last element.
            if (element.substr(0, comma) == qvlogging::nonPersonalLogTag) return true;
            if (comma == std::string_view::npos) break;
            element.remove_prefix(comma + 1);
        }
        // Moves past the closing bracket to try the next list. The text gets shorter each round,
        // so the loop ends once no complete pair of brackets is left.
        decoration.remove_prefix(close + 1);
    }
}

}  // namespace app
