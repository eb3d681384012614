#pragma once
// The service object's logging: the application's log files at launch, the
// SIP stack's log level, the diagnostic header a log upload and the log
// files begin with, and the newest lines the crash reporter attaches. The
// service object owns it; a caller that holds only the service object's
// pointer reaches it through serviceLogging(), the process's through
// ServiceLogging::shared().

#include <cstddef>
#include <memory>
#include <string>

namespace app {

class QVServiceManager;

class ServiceLogging {
public:
    static constexpr std::size_t kCrashReportLineLimit = 1500;
    static constexpr const char* kAppStartText = "QVDEV: App Start";
    // The label of the header's last row, double quote included.
    static constexpr const char* kMicrophonePermissionLabel = "\"\nMicrophone-Permission: ";

    // `owner` outlives this object (it holds it).
    explicit ServiceLogging(QVServiceManager& owner) : owner_(owner) {}
    ServiceLogging(const ServiceLogging&) = delete;
    ServiceLogging& operator=(const ServiceLogging&) = delete;

    // The process's service object's logging (made with it).
    static std::shared_ptr<ServiceLogging> shared();

    // The newest log lines of the application and of the SIP stack, at most
    // `lineLimit` each, for the crash reporter.
    std::string recentLogText(std::size_t lineLimit);
    // Hands the SIP stack the level of the verbosity setting once the SIP
    // runtime is ready; callable any number of times.
    void applySIPLogLevel();
    // Sets up the application's log files once at launch, on the main
    // thread: the main, severe and life-cycle files at the verbosity
    // setting's level, with "pjsua" and "dazerer" lines kept out of them,
    // and one file each for "pjsua", "dazerer" and "REST" lines. Then writes
    // the app-start line and the diagnostic header (error level, so every
    // verbosity shows them) and hands the SIP layer the application logger
    // tagged "pjsua". A repeated call replaces the files instead of doubling
    // lines. Makes the shared instance (for its header) when none exists.
    static void configureLogger();
    // The diagnostic header, built anew from the current state (version,
    // system, device, codec, verbosity, accounts, server, microphone), one
    // "Label: value" row per line; absent values are empty. Changes nothing.
    std::string logHeader();

private:
    QVServiceManager& owner_;
};

// The logging of `manager`, sharing its ownership (none for none).
std::shared_ptr<ServiceLogging> serviceLogging(const std::shared_ptr<QVServiceManager>& manager);

}  // namespace app
