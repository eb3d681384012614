#pragma once
// Sets up every log file of a process on a logger: the main file, the severe
// file, the life-cycle file (application only) and one file per tag set, all
// written by one shared write queue. Keeps the destinations for level changes
// and file listings. A subclass supplies the log directory.

#include <QVLogging/AppStateLogFormatter.h>
#include <QVLogging/Clock.h>
#include <QVLogging/CustomAutoRotatingFileDestination.h>
#include <QVLogging/FileTimes.h>
#include <QVLogging/Logger.h>
#include <QVLogging/Tag.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qvlogging {

class FileLoggerQueue;

// Who is logging: the identifier that names the files (none gives "default")
// and whether the process is a helper process (extension) of the application.
struct ProcessIdentity {
    std::optional<std::string> bundleIdentifier;
    bool isExtension = false;
};

class BaseLogConfiguration {
public:
    using Formatters = Destination::Formatters;
    using DestinationPtr = std::shared_ptr<CustomAutoRotatingFileDestination>;

    static constexpr std::uint64_t maxFileSizeDefault = 1048576;
    static constexpr std::uint8_t targetMaxLogFilesDefault = 20;
    static constexpr double maxTimeIntervalDefault = 86400;
    static constexpr int severeAgeFactor = 14;
    static constexpr int clearAfterDays = 28;

    // `sharedLogger` receives the tag-set files and the clean-up lines; none
    // means LoggerProvider::shared().
    explicit BaseLogConfiguration(ProcessIdentity identity = {}, std::shared_ptr<Logger> sharedLogger = nullptr);
    virtual ~BaseLogConfiguration();
    BaseLogConfiguration(const BaseLogConfiguration&) = delete;
    BaseLogConfiguration& operator=(const BaseLogConfiguration&) = delete;

    virtual std::filesystem::path logDirectory() const = 0;
    // Tag names sorted ascending and joined with nothing between them.
    virtual std::string fileNameSuffix(const std::vector<Tag>& tags) const;
    // Hook for each tag-set file, called before its filter is set.
    virtual void configure(CustomAutoRotatingFileDestination& destination, const std::vector<Tag>& tags);

    // Runs the configuration; with `includeAppStateFormatter` an
    // AppStateLogFormatter follows the given formatters. Excluded tags (when
    // given) are kept out of the main file; each tag set gets its own file.
    void configureLogger(const std::shared_ptr<Logger>& log, LogLevel currentLogLevel, Formatters formatters,
                         bool includeAppStateFormatter,
                         std::optional<std::vector<Tag>> excludedTagsInDefaultDestinations,
                         const std::vector<std::vector<Tag>>& createOwnFilsForTags);
    std::shared_ptr<Logger> configureAndReturnLogger(const std::shared_ptr<Logger>& log, LogLevel currentLogLevel,
                                                     Formatters formatters,
                                                     std::optional<std::vector<Tag>> excludedTagsInDefaultDestinations,
                                                     const std::vector<std::vector<Tag>>& createOwnFilsForTags);
    void createSingleTagedFileLogger(const std::vector<Tag>& tags, LogLevel currentLogLevel,
                                     const Formatters& formatters);
    // The standard settings: switches, shared queue, 1 MiB, one day, 20 files.
    void defaultConfigure(AutoRotatingFileDestination& fileLoggerDestination) const;

    // Sets the level of the main file and every tag-set file.
    void updateLogLevel(LogLevel currentLogLevel);

    DestinationPtr fileDestination_() const;
    DestinationPtr severfileDestination_() const;
    DestinationPtr appLifeCicleFileDestination_() const;
    std::vector<DestinationPtr> taggedFileDestinations() const;
    // Tag-set files in creation order, then severe, life-cycle and main.
    std::vector<DestinationPtr> allFileLoggers() const;
    const std::shared_ptr<FileLoggerQueue>& fileLoggerQueue() const { return fileLoggerQueue_; }
    // The state formatter made by the last configuration, if any; the
    // program forwards its life-cycle notifications to it.
    std::shared_ptr<AppStateLogFormatter> appStateFormatter() const;

    std::vector<std::filesystem::path> allFilesInLogDirectory() const;
    // Removes entries of the log directory created 28 or more days ago.
    // Entries whose date cannot be read stay.
    void clearOldLogFiles();
    // Where the clean-up that follows each configuration runs: the scheduler
    // is given the clean-up and runs it now or later, on any thread (a
    // program at its start holds it until its window is up, since the scan
    // competes with the first frame). None runs it within the configuration.
    // The configuration must outlive the clean-up handed over.
    using CleanUpScheduler = std::function<void(std::function<void()>)>;
    void setOldLogCleanUpScheduler(CleanUpScheduler scheduler);

    // The identifier lowercased, or "default".
    std::string generateBundleID() const;
    std::string fileName(const std::vector<Tag>& tags) const;
    std::string filemarker(const std::vector<Tag>& tags) const;

    const ProcessIdentity& processIdentity() const { return identity_; }
    void setProcessIdentity(ProcessIdentity identity);
    // The clock for file ages and clean-up.
    void setClock(Clock clock);
    void setFileDateReader(FileDateReader reader);
    // The application's state when a state formatter is created.
    void setApplicationStateReader(std::function<ApplicationState()> reader);

protected:
    const std::shared_ptr<Logger>& sharedLogger() const { return sharedLogger_; }

private:
    DestinationPtr makeDestination(const std::filesystem::path& file, std::string identifier, bool append) const;
    void forgetInstalledDestinations();
    TimePoint now() const;

    ProcessIdentity identity_;
    const std::shared_ptr<Logger> sharedLogger_;
    const std::shared_ptr<FileLoggerQueue> fileLoggerQueue_;
    Clock clock_;
    FileDateReader fileDateReader_;
    std::function<ApplicationState()> applicationStateReader_;
    CleanUpScheduler cleanUpScheduler_;

    mutable std::mutex mutex_;
    DestinationPtr mainDestination_;
    DestinationPtr severeDestination_;
    DestinationPtr lifeCycleDestination_;
    std::vector<DestinationPtr> taggedDestinations_;
    std::shared_ptr<AppStateLogFormatter> appStateFormatter_;
    std::weak_ptr<Logger> configuredLogger_;
};

}  // namespace qvlogging
