/*
 * Decides where the process keeps its logs, which parts of a line a tagged file shows, how the log
 * level changes and how the logs are packed. The app group identifier can change while other
 * threads read it, so groupMutex_ guards it and readers get a copy.
 */
#include "QVLogging/LogConfiguration.h"

#include <platform/Paths.h>

namespace qvlogging {
namespace {
constexpr const char* kLogConfigurationFile = "QVRCore/LogConfiguration";
}

LogConfiguration::LogConfiguration(std::string appGroupIdentifier, ProcessIdentity identity,
                                   std::shared_ptr<Logger> sharedLogger)
    : BaseLogConfiguration(std::move(identity), std::move(sharedLogger)),
      appGroupIdentifier_(std::move(appGroupIdentifier)) {}

LogConfiguration& LogConfiguration::shared() {
    // Built on the first call; the language makes concurrent first calls wait for that one
    // construction.
    static LogConfiguration configuration;
    return configuration;
}

void LogConfiguration::setAppGroupIdentifier(std::string identifier) {
    std::lock_guard lock(groupMutex_);
    appGroupIdentifier_ = std::move(identifier);
}

std::string LogConfiguration::appGroupIdentifier() const {
    std::lock_guard lock(groupMutex_);
    return appGroupIdentifier_;
}

std::filesystem::path LogConfiguration::logDirectory() const {
    // The container is looked up on each call, so a new identifier affects later calls, not paths
    // already handed out.
    if (auto container = platform::appGroupContainer(appGroupIdentifier())) return *container / "logs";
    // Without the shared container the process still keeps its logs.
    return platform::xdgStateHome() / "calvoria" / "logs";
}

void LogConfiguration::configure(CustomAutoRotatingFileDestination& destination, const std::vector<Tag>& tags) {
    if (tags.empty()) return;
    // The first tag alone picks the layout: a list with pjsua first and dazerer second gets the
    // pjsua layout. With other tags the destination keeps its settings.
    const std::string& first = tags.front().name;
    if (first == Tag::dazerer().name) {
        // The chat library decorates its own lines.
        destination.setShowLogIdentifier(true);
        destination.setShowFunctionName(false);
        destination.setShowThreadName(false);
        destination.setShowLevel(false);
        destination.setShowFileName(false);
        destination.setShowLineNumber(false);
    } else if (first == Tag::pjsua().name) {
        destination.setShowThreadName(false);
        destination.setShowLineNumber(false);
    }
}

void LogConfiguration::resetLoggerLogLevel(VerbosityLevel verbosity) {
    const auto& log = sharedLogger();
    // Shared by the five records below, so they all carry the same line number.
    const LogSource here("resetLoggerLogLevel()", kLogConfigurationFile, __LINE__);
    // Which of these reach the files shows the levels in force before the change.
    log->error("QVServiceManager Setting Loglevel print out in Error", here);
    log->warning("QVServiceManager Setting Loglevel print out in Warning", here);
    log->info("QVServiceManager Setting Loglevel print out in Info", here);
    log->debug("QVServiceManager Setting Loglevel print out in Debug", here);
    log->verbose("QVServiceManager Setting Loglevel print out in Verbose", here);
    updateLogLevel(currentLogLevel(verbosity));
}

ZipResult LogConfiguration::generateZIPFile(const std::vector<std::filesystem::path>& urls, const std::string& info) {
    // The flag adds the current UTC time to the archive name. An empty info string still produces
    // an App_Info.txt, since it arrives as an optional that holds a value.
    return LogZIPFileCreation::generateZIPFile(urls, "iOSLogs", LogZIPFileCreation::defaultWorkingDir(), true,
                                               "App_Info.txt", info);
}

}  // namespace qvlogging
