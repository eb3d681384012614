#pragma once
// The application's log set-up: the folder "logs" of the application-group
// container, the decoration of the chat-library and SIP files, and the level
// that follows the user's verbosity.

#include <QVLogging/BaseLogConfiguration.h>
#include <QVLogging/LogZIPFileCreation.h>
#include <QVLogging/VerbosityLevel.h>

#include <mutex>
#include <string>

namespace qvlogging {

class LogConfiguration : public BaseLogConfiguration {
public:
    explicit LogConfiguration(std::string appGroupIdentifier = {}, ProcessIdentity identity = {},
                              std::shared_ptr<Logger> sharedLogger = nullptr);

    // The process's configuration, on the shared logger.
    static LogConfiguration& shared();

    // The application group whose container holds the log folder.
    void setAppGroupIdentifier(std::string identifier);
    std::string appGroupIdentifier() const;

    // <app-group container>/logs; when the container is unavailable,
    // <XDG state home>/calvoria/logs.
    std::filesystem::path logDirectory() const override;
    // "dazerer" files show date, identifier and tags only; "pjsua" files
    // drop thread and line number. Only the first tag counts.
    void configure(CustomAutoRotatingFileDestination& destination, const std::vector<Tag>& tags) override;

    // Writes the five probe lines under the old levels, then applies the
    // level of `verbosity` to the main and tag-set files.
    void resetLoggerLogLevel(VerbosityLevel verbosity);

    // A ZIP of the files and the info text ("iOSLogs_<UTC time>.zip" with
    // "App_Info.txt") in the default working folder.
    static ZipResult generateZIPFile(const std::vector<std::filesystem::path>& urls, const std::string& info);

private:
    mutable std::mutex groupMutex_;
    std::string appGroupIdentifier_;
};

// Helper processes of the application keep their lines to themselves.
struct ExtensionLog {
    static void log(std::string_view) {}
};

}  // namespace qvlogging
