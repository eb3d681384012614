#pragma once
// The crash-reporting and usage-analytics client of this program. Nothing
// leaves the machine: a run marker in the state folder tells whether the
// previous run crashed (it is removed at a clean quit; a fatal signal adds
// its number and time with async-signal-safe writes), and "sending" a report
// stores it with its attachments in a local outbox folder.
//
// Threads: start, the answer to the confirmation and the markers run on the
// calling thread (the main thread in the program); the signal handler only
// writes to a descriptor opened at start.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace app {

struct ErrorReport {
    std::string incidentIdentifier;
    std::string reporterKey;
    std::string signal;
    std::optional<std::string> exceptionName;
    std::optional<std::string> exceptionReason;
    std::optional<std::chrono::system_clock::time_point> appStartTime;
    std::optional<std::chrono::system_clock::time_point> appErrorTime;
    std::string osVersion;
    std::string osBuild;
    long appProcessIdentifier = 0;
    bool isAppKill = false;
    std::string description() const;
};

struct ErrorAttachment {
    std::string fileName;
    std::string text;
};

enum class UserConfirmation { dontSend, send, always };
enum class ReportingService { crashes, analytics };

class CrashesDelegate {
public:
    virtual ~CrashesDelegate() = default;
    virtual bool shouldProcess(const ErrorReport& report) = 0;
    virtual void willSend(const ErrorReport& report) = 0;
    virtual void didSucceedSending(const ErrorReport& report) = 0;
    virtual void didFailSending(const ErrorReport& report, const std::optional<std::string>& error) = 0;
    virtual std::vector<ErrorAttachment> attachments(const ErrorReport& report) = 0;
};

class CrashReportingClient {
public:
    // Given the waiting reports; true: the application answers itself.
    using ConfirmationHandler = std::function<bool(const std::vector<ErrorReport>&)>;

    struct Options {
        std::filesystem::path stateFolder;   // the run marker
        std::filesystem::path outboxFolder;  // stored reports
        std::function<std::string()> newUUID;
        std::function<std::chrono::system_clock::time_point()> now;
        bool installSignalHandlers = true;
    };

    static constexpr const char* kMarkerName = "running.marker";
    static constexpr std::size_t kMaxMarkerBytes = 4096;

    explicit CrashReportingClient(Options options);
    ~CrashReportingClient();
    CrashReportingClient(const CrashReportingClient&) = delete;
    CrashReportingClient& operator=(const CrashReportingClient&) = delete;

    static std::optional<std::string> sdkVersion() { return std::string("1.0"); }

    // Reads and replaces the run marker, then offers a report of the
    // previous run's crash to the confirmation handler.
    void start(const std::string& appSecret, const std::vector<ReportingService>& services);
    bool started() const { return started_; }
    const std::vector<ReportingService>& services() const { return services_; }

    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isEnabled() const { return enabled_; }
    void setUserConfirmationHandler(ConfirmationHandler handler) { confirmationHandler_ = std::move(handler); }
    void setDelegate(std::weak_ptr<CrashesDelegate> delegate) { delegate_ = std::move(delegate); }

    bool hasCrashedInLastSession() const { return lastSessionCrashReport_.has_value(); }
    const std::optional<ErrorReport>& lastSessionCrashReport() const { return lastSessionCrashReport_; }

    // The answer to the waiting reports: send stores them in the outbox.
    void notify(UserConfirmation confirmation);
    // Reports offered and not answered yet.
    const std::vector<ErrorReport>& pendingReports() const { return pending_; }

    // A clean quit: the run marker goes.
    void markCleanExit();

    // The test report developers ask for: a report named "TestCrash" is
    // stored in the outbox at once, as a sent crash report would be; the
    // program goes on. Nothing before start.
    void generateTestCrash();
    // The client started last and still alive, or none. Main thread.
    static CrashReportingClient* startedInstance();

private:
    void readPreviousRun();
    void writeMarker();
    void storeReport(const ErrorReport& report);

    Options options_;
    bool started_ = false;
    bool enabled_ = false;
    std::vector<ReportingService> services_;
    ConfirmationHandler confirmationHandler_;
    std::weak_ptr<CrashesDelegate> delegate_;
    std::optional<ErrorReport> lastSessionCrashReport_;
    std::vector<ErrorReport> pending_;
    int markerFd_ = -1;
};

// The crash reporting's folder in the program's state folder
// ($XDG_STATE_HOME, else ~/.local/state): "calvoria/crash".
std::filesystem::path crashReportingStateFolder();

}  // namespace app
