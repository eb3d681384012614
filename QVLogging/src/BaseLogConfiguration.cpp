/*
 * Sets up the log files of a process: a main file, one for severe messages, one for life cycle
 * messages and one for each requested tag set. configureAndReturnLogger() takes off what an
 * earlier call installed, builds and attaches the destinations, and last sees to the removal of
 * old files. Main, severe and life cycle files hang on the logger passed in, tag files on
 * sharedLogger_, and all of them write through one file queue. mutex_ guards the settings and
 * stored destinations; it is released before loggers or the scheduler are called, as their work
 * can lead back here.
 */
#include "QVLogging/BaseLogConfiguration.h"

#include "QVLogging/FileLoggerQueue.h"
#include "QVLogging/LoggerProvider.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include "platform/Paths.h"

namespace qvlogging {
namespace fs = std::filesystem;
namespace {

constexpr const char* kOwnFile = "QVLogging/BaseLogConfiguration";
constexpr const char* kAppendMarker = "-- ** ** ** --";
constexpr std::uint64_t kConstructionMaxFileSize = 1048576;
constexpr double kConstructionMaxTimeInterval = 600;
constexpr std::uint8_t kConstructionTargetMaxLogFiles = 10;

std::vector<std::string> namesOf(const std::vector<Tag>& tags) {
    std::vector<std::string> names;
    names.reserve(tags.size());
    for (const auto& tag : tags) names.push_back(tag.name);
    return names;
}

void createDirectoryIfMissing(const fs::path& dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) platform::createPrivateFolders(dir, ec);  // a failure shows when files open
}

}  // namespace

BaseLogConfiguration::BaseLogConfiguration(ProcessIdentity identity, std::shared_ptr<Logger> sharedLogger)
    : identity_(std::move(identity)),
      sharedLogger_(sharedLogger ? std::move(sharedLogger) : LoggerProvider::shared()),
      fileLoggerQueue_(std::make_shared<FileLoggerQueue>("FileLoggerQueue")),
      clock_(systemClock()),
      fileDateReader_(fileCreationDate),
      applicationStateReader_([] { return ApplicationState::active; }) {}

BaseLogConfiguration::~BaseLogConfiguration() {
    // The destinations leave the loggers before the last flush, so that no further lines reach the
    // queue through them.
    forgetInstalledDestinations();
    fileLoggerQueue_->flush();
}

void BaseLogConfiguration::setProcessIdentity(ProcessIdentity identity) {
    std::lock_guard lock(mutex_);
    identity_ = std::move(identity);
}

void BaseLogConfiguration::setClock(Clock clock) {
    std::lock_guard lock(mutex_);
    clock_ = clock ? std::move(clock) : systemClock();
}

void BaseLogConfiguration::setFileDateReader(FileDateReader reader) {
    std::lock_guard lock(mutex_);
    fileDateReader_ = reader ? std::move(reader) : FileDateReader(fileCreationDate);
}

void BaseLogConfiguration::setOldLogCleanUpScheduler(CleanUpScheduler scheduler) {
    std::lock_guard lock(mutex_);
    cleanUpScheduler_ = std::move(scheduler);
}

void BaseLogConfiguration::setApplicationStateReader(std::function<ApplicationState()> reader) {
    std::lock_guard lock(mutex_);
    // An empty reader is ignored, as configureLogger() calls the stored one without a test.
    if (reader) applicationStateReader_ = std::move(reader);
}

TimePoint BaseLogConfiguration::now() const {
    std::lock_guard lock(mutex_);
    return clock_();
}

std::string BaseLogConfiguration::generateBundleID() const {
    std::string id;
    {
        std::lock_guard lock(mutex_);
        id = identity_.bundleIdentifier.value_or("default");
    }
    // tolower() needs a value in the range of unsigned char, hence the parameter type. Tag files
    // get this lower-case form; the main, severe and life cycle files keep the identifier as
    // given.
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return id;
}

std::string BaseLogConfiguration::fileNameSuffix(const std::vector<Tag>& tags) const {
    auto names = namesOf(tags);
    // Sorting makes the name independent of tag order: net, db and db, net both give "dbnet".
    std::sort(names.begin(), names.end());
    std::string suffix;
    for (const auto& name : names) suffix += name;
    return suffix;
}

std::string BaseLogConfiguration::fileName(const std::vector<Tag>& tags) const {
    // "My.App" with those two tags gives "my.app.dbnet.log".
    return generateBundleID() + "." + fileNameSuffix(tags) + ".log";
}

std::string BaseLogConfiguration::filemarker(const std::vector<Tag>& tags) const {
    return generateBundleID() + "." + fileNameSuffix(tags);
}

// Does nothing here. createSingleTagedFileLogger() calls it after setting limits, level and
// formatters, which it may change; filters and tag display are set after it and win.
void BaseLogConfiguration::configure(CustomAutoRotatingFileDestination&, const std::vector<Tag>&) {}

BaseLogConfiguration::DestinationPtr BaseLogConfiguration::makeDestination(const fs::path& file, std::string identifier,
                                                                           bool append) const {
    AutoRotatingFileDestination::Options options;
    options.file = file;
    options.identifier = std::move(identifier);
    options.shouldAppend = append;
    options.appendMarker = std::string(kAppendMarker);
    options.maxFileSize = kConstructionMaxFileSize;
    options.maxTimeInterval = kConstructionMaxTimeInterval;
    options.targetMaxLogFiles = kConstructionTargetMaxLogFiles;
    // Every destination made here is given the file queue (defaultConfigure)
    // before it is used.
    options.startsOnItsQueue = true;
    {
        std::lock_guard lock(mutex_);
        // The clock is copied, so setClock() affects only destinations made later.
        options.clock = clock_;
    }
    return std::make_shared<CustomAutoRotatingFileDestination>(std::move(options));
}

// Callers must set limits and display options of their own after this call, or they are
// overwritten. Level, formatters, filters and tag display are left alone, so those may be set on
// either side of it. Handing over the queue also asks for the delayed start of the file.
void BaseLogConfiguration::defaultConfigure(AutoRotatingFileDestination& destination) const {
    destination.setShowLogIdentifier(false);
    destination.setShowFunctionName(true);
    destination.setShowThreadName(true);
    destination.setShowLevel(true);
    destination.setShowFileName(true);
    destination.setShowLineNumber(true);
    destination.setShowDate(true);
    destination.setLogQueue(fileLoggerQueue_);
    destination.setMaxFileSize(maxFileSizeDefault);
    destination.setTargetMaxLogFiles(targetMaxLogFilesDefault);
    destination.setMaxTimeInterval(maxTimeIntervalDefault);
}

void BaseLogConfiguration::forgetInstalledDestinations() {
    std::vector<DestinationPtr> tagged;
    DestinationPtr main, severe, lifeCycle;
    std::shared_ptr<Logger> configured;
    {
        // The members are emptied under the lock and the loggers called after it, with the local
        // copies keeping the destinations alive.
        std::lock_guard lock(mutex_);
        tagged = std::exchange(taggedDestinations_, {});
        main = std::exchange(mainDestination_, nullptr);
        severe = std::exchange(severeDestination_, nullptr);
        lifeCycle = std::exchange(lifeCycleDestination_, nullptr);
        // Held weakly: if the logger is already gone, there is nothing to take the destinations
        // off.
        configured = configuredLogger_.lock();
        configuredLogger_.reset();
    }
    // A repeated configuration replaces the earlier files instead of doubling
    // every line.
    for (const auto& destination : tagged) sharedLogger_->remove(destination);
    if (configured) {
        for (const auto& destination : {main, severe, lifeCycle}) {
            if (destination) configured->remove(destination);
        }
    }
}

void BaseLogConfiguration::configureLogger(const std::shared_ptr<Logger>& log, LogLevel currentLogLevel,
                                           Formatters formatters, bool includeAppStateFormatter,
                                           std::optional<std::vector<Tag>> excludedTagsInDefaultDestinations,
                                           const std::vector<std::vector<Tag>>& createOwnFilsForTags) {
    if (includeAppStateFormatter) {
        ApplicationState state;
        {
            std::lock_guard lock(mutex_);
            state = applicationStateReader_();
        }
        auto formatter = std::make_shared<AppStateLogFormatter>(state);
        formatters.push_back(formatter);
        // Ends with this block, because configureAndReturnLogger() takes mutex_ itself.
        std::lock_guard lock(mutex_);
        appStateFormatter_ = std::move(formatter);
    }
    configureAndReturnLogger(log, currentLogLevel, std::move(formatters), std::move(excludedTagsInDefaultDestinations),
                             createOwnFilsForTags);
}

std::shared_ptr<Logger> BaseLogConfiguration::configureAndReturnLogger(
    const std::shared_ptr<Logger>& log, LogLevel currentLogLevel, Formatters formatters,
    std::optional<std::vector<Tag>> excludedTagsInDefaultDestinations,
    const std::vector<std::vector<Tag>>& createOwnFilsForTags) {
    // A null logger returns before the earlier destinations are removed, so they stay in use.
    if (!log) return log;
    forgetInstalledDestinations();

    const fs::path dir = logDirectory();
    createDirectoryIfMissing(dir);
    ProcessIdentity identity;
    {
        std::lock_guard lock(mutex_);
        identity = identity_;
    }
    const std::string id = identity.bundleIdentifier.value_or("default");
    const bool extension = identity.isExtension;

    // For "my.app" an extension writes "my.app.log" and continues it on each start; an app writes
    // "my.app.app.log" and begins afresh, with the previous file archived.
    auto main = makeDestination(dir / (id + (extension ? ".log" : ".app.log")), "advancedLogger.rollingfileDestination",
                                extension);
    main->setOutputLevel(currentLogLevel);
    main->setFormatters(formatters);
    main->setShowTags(true);
    if (excludedTagsInDefaultDestinations) {
        main->addFilter(
            std::make_shared<TagFilter>(namesOf(*excludedTagsInDefaultDestinations), TagFilter::Mode::exclude));
    }

    // Each of these sends an "AppStart" line through sharedLogger_. The new main destination is
    // not attached yet, so if log is that same logger, these lines stay out of the main file.
    for (const auto& tags : createOwnFilsForTags) createSingleTagedFileLogger(tags, currentLogLevel, formatters);

    defaultConfigure(*main);
    {
        std::lock_guard lock(mutex_);
        mainDestination_ = main;
        configuredLogger_ = log;
    }
    log->add(main);

    auto severe = makeDestination(dir / (id + ".severe.log"), "advancedLogger.rollingfileDestinationSEVERE", true);
    severe->setOutputLevel(LogLevel::severe);
    defaultConfigure(*severe);
    // Must follow defaultConfigure(): the factor applies to the interval set there, and the
    // product would otherwise be overwritten.
    severe->setMaxTimeInterval(severe->maxTimeInterval() * severeAgeFactor);
    severe->setFormatters(formatters);
    severe->setShowTags(true);
    {
        std::lock_guard lock(mutex_);
        severeDestination_ = severe;
    }
    log->add(severe);

    if (!extension) {
        // An extension gets no life cycle file. The low level leaves the choice to the tag filter;
        // as each line let in has that tag, it is not shown.
        auto lifeCycle =
            makeDestination(dir / (id + ".lifecycle.log"), "advancedLogger.rollingfileDestinationIALC", false);
        lifeCycle->setOutputLevel(LogLevel::verbose);
        defaultConfigure(*lifeCycle);
        lifeCycle->setFormatters(formatters);
        lifeCycle->setFilters({std::make_shared<TagFilter>(std::vector<std::string>{Tag::appLifeCycleTag().name},
                                                           TagFilter::Mode::include)});
        lifeCycle->setShowTags(false);
        {
            std::lock_guard lock(mutex_);
            lifeCycleDestination_ = lifeCycle;
        }
        log->add(lifeCycle);
    }

    const LogSource here("configureLogger", kOwnFile, __LINE__);
    // Logged as errors although nothing failed; the two lines mark the directory and the start of
    // the run.
    log->error(dir.string(), here);
    log->error("AppStart", here);

    CleanUpScheduler schedule;
    {
        std::lock_guard lock(mutex_);
        schedule = cleanUpScheduler_;
    }
    // Called on a copy and without the lock, since a scheduler may run the task at once and
    // clearOldLogFiles() takes mutex_. The task holds a plain this, so the configuration has to
    // outlive it. Without a scheduler the clean-up runs here, before the method returns.
    if (schedule)
        schedule([this] { clearOldLogFiles(); });
    else
        clearOldLogFiles();
    return log;
}

void BaseLogConfiguration::createSingleTagedFileLogger(const std::vector<Tag>& tags, LogLevel currentLogLevel,
                                                       const Formatters& formatters) {
    const fs::path dir = logDirectory();
    createDirectoryIfMissing(dir);
    const std::string suffix = fileNameSuffix(tags);

    auto destination = makeDestination(dir / (generateBundleID() + "." + suffix + ".log"),
                                       "advancedLogger.rollingfileDestination_" + suffix, false);
    defaultConfigure(*destination);
    destination->setOutputLevel(currentLogLevel);
    destination->setFormatters(formatters);
    configure(*destination, tags);
    destination->setFilters({std::make_shared<TagFilter>(namesOf(tags), TagFilter::Mode::include)});
    // With a single tag, each line in the file carries it, so showing it would add nothing.
    destination->setShowTags(tags.size() != 1);
    {
        std::lock_guard lock(mutex_);
        taggedDestinations_.push_back(destination);
    }
    sharedLogger_->add(destination);

    // The line must carry the tags, or the include filter set above would keep it out of its own
    // file.
    UserInfo info;
    info.tags = namesOf(tags);
    sharedLogger_->error("AppStart", LogSource("createSingleTagedFileLogger", kOwnFile, __LINE__), std::move(info));
}

void BaseLogConfiguration::updateLogLevel(LogLevel currentLogLevel) {
    std::lock_guard lock(mutex_);
    // The severe and life cycle files keep their fixed levels.
    if (mainDestination_) mainDestination_->setOutputLevel(currentLogLevel);
    for (const auto& destination : taggedDestinations_) destination->setOutputLevel(currentLogLevel);
}

BaseLogConfiguration::DestinationPtr BaseLogConfiguration::fileDestination_() const {
    std::lock_guard lock(mutex_);
    return mainDestination_;
}

BaseLogConfiguration::DestinationPtr BaseLogConfiguration::severfileDestination_() const {
    std::lock_guard lock(mutex_);
    return severeDestination_;
}

BaseLogConfiguration::DestinationPtr BaseLogConfiguration::appLifeCicleFileDestination_() const {
    std::lock_guard lock(mutex_);
    return lifeCycleDestination_;
}

std::vector<BaseLogConfiguration::DestinationPtr> BaseLogConfiguration::taggedFileDestinations() const {
    std::lock_guard lock(mutex_);
    return taggedDestinations_;
}

std::vector<BaseLogConfiguration::DestinationPtr> BaseLogConfiguration::allFileLoggers() const {
    std::lock_guard lock(mutex_);
    std::vector<DestinationPtr> all = taggedDestinations_;
    // Tag files come first and the main file last; a destination that was not made is null and
    // left out.
    for (const auto& destination : {severeDestination_, lifeCycleDestination_, mainDestination_}) {
        if (destination) all.push_back(destination);
    }
    return all;
}

std::shared_ptr<AppStateLogFormatter> BaseLogConfiguration::appStateFormatter() const {
    std::lock_guard lock(mutex_);
    return appStateFormatter_;
}

std::vector<fs::path> BaseLogConfiguration::allFilesInLogDirectory() const {
    const fs::path dir = logDirectory();
    std::vector<fs::path> files;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    // An unreadable or missing directory gives an empty list; an error on the way ends it early.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) files.push_back(dir / it->path().filename());
    return files;
}

void BaseLogConfiguration::clearOldLogFiles() {
    const fs::path dir = logDirectory();
    FileDateReader readDate;
    {
        std::lock_guard lock(mutex_);
        // The lock ends with this block because now() takes it again; the reader then runs on a
        // copy.
        readDate = fileDateReader_;
    }
    const TimePoint current = now();
    const LogSource here("clearOldLogFiles", kOwnFile, __LINE__);

    // Collected before anything is deleted, as it is unspecified whether a running
    // directory_iterator notices changes in the directory.
    std::vector<fs::path> entries;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(it->path());

    for (const auto& entry : entries) {
        std::error_code existsError;
        // symlink_status() looks at the link itself, so a link whose target is gone still counts
        // as present.
        if (!fs::exists(fs::symlink_status(entry, existsError))) continue;
        // An entry whose age cannot be told is kept: removing it could take a
        // live log with it.
        const auto created = readDate(entry);
        if (!created) continue;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(current - *created).count();
        const auto days = seconds / 86400;  // truncated toward zero
        // 172799 s count as 1 day and 172800 s as 2, so an entry goes once it has completed
        // clearAfterDays full days.
        if (days < clearAfterDays) continue;
        const std::string name = entry.filename().string();
        sharedLogger_->warning([&] { return "Remove Old File in Log Direcotry: " + name; }, here);
        std::error_code removeError;
        // A folder goes with all its contents. An error is ignored, so one stubborn entry does not
        // stop the others; the next clean-up tries it again.
        fs::remove_all(entry, removeError);
    }
    sharedLogger_->verbose("done", here);
}

}  // namespace qvlogging
