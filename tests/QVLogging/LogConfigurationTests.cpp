// The log file set-up: names, routing of lines to files, levels, clean-up.

#include "LogTestSupport.h"

#include <QVLogging/BaseLogConfiguration.h>
#include <QVLogging/ChatLibLogBridge.h>
#include <QVLogging/FileLoggerQueue.h>
#include <QVLogging/LogConfiguration.h>
#include <QVLogging/VersionCompare.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <future>
#include <map>
#include <regex>
#include <thread>

namespace qvlogging::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The order of the names is kept, because the expectations below depend on it: the hook test gets
// different switches for {"pjsua", "dazerer"} than for the same two tags reversed.
std::vector<Tag> tags(std::initializer_list<const char*> names) {
    std::vector<Tag> list;
    for (const char* n : names) list.push_back(Tag{n});
    return list;
}

// Pins the log folder to a path the test owns, so no environment variable decides where files go.
// The hook records its calls and sets values on purpose that the base class is expected to
// replace.
class DirConfiguration : public BaseLogConfiguration {
public:
    DirConfiguration(fs::path dir, ProcessIdentity identity, std::shared_ptr<Logger> shared)
        : BaseLogConfiguration(std::move(identity), std::move(shared)), dir_(std::move(dir)) {}
    fs::path logDirectory() const override { return dir_; }
    // The value set here is the reverse of what the test expects at the end. For {"REST"} the hook
    // sets true and the final setting is false; for {"b", "a"} and the empty set it sets false and
    // the final setting is true. A base class that ran the hook last would therefore fail the
    // test.
    void configure(CustomAutoRotatingFileDestination& destination, const std::vector<Tag>& set) override {
        hookCalls.push_back(destination.identifier());
        destination.setShowTags(set.size() == 1);  // overwritten afterwards
        // Clears any filter present when the hook runs. The tagged file must still end up with one
        // filter, so the base class has to install it after this call.
        destination.setFilters({});
    }
    // One identifier per hook call, in call order; the size shows how often the hook ran.
    std::vector<std::string> hookCalls;

private:
    fs::path dir_;
};

// The folder is declared before the logger, so it is destroyed after it. Configurations local to a
// test body are gone before TearDown runs.
struct ConfigurationFixture : ::testing::Test {
    TempDir dir;
    std::shared_ptr<Logger> logger = Logger::create("QVLogging.test");

    // The variable has to be set before a configuration resolves its group folder; logs() below
    // spells out the path that results.
    void SetUp() override {
        ::setenv("CALVORIA_APP_GROUP_DIR", dir.path().c_str(), 1);
        // A constant date lets the tests compare whole decorated lines, such as "D
        // [QVLogging.test] >  db: chat line".
        logger->setDateFormatter([](TimePoint) { return std::string("D"); });
    }
    // The environment belongs to the whole process, so a value left behind would point later tests
    // at a deleted folder.
    void TearDown() override { ::unsetenv("CALVORIA_APP_GROUP_DIR"); }

    // The application's own set-up, as it configures the shared logger.
    void configureApplication(LogConfiguration& configuration, LogLevel level = LogLevel::verbose) {
        // The fifth argument names the tags kept out of the main file, the sixth the tag sets that
        // get a file of their own. "REST" is in the second list but not the first, so its lines
        // land in both files.
        configuration.configureLogger(logger, level, {}, false, tags({"pjsua", "dazerer"}),
                                      {tags({"pjsua"}), tags({"dazerer"}), tags({"REST"})});
    }
    // The group name used by the tests, "group.test", becomes a folder inside the container, with
    // the logs one level below it.
    fs::path logs() const { return dir.path() / "group.test" / "logs"; }
};

// Covers three shapes of tag set: one tag, two tags given out of order, and none. Tags are sorted
// and joined for the name, so {"b", "a"} gives "ab", and the empty set leaves nothing between the
// two dots of "com.example.app..log".
TEST_F(ConfigurationFixture, NamesIdentifiersAndSettingsOfEveryFile) {
    DirConfiguration configuration(dir.path(), {"Com.Example.App", false}, logger);
    configuration.configureLogger(logger, LogLevel::info, {}, false, tags({"pjsua"}),
                                  {tags({"REST"}), tags({"b", "a"}), tags({})});
    // Files are opened on the queue, so listing the folder without waiting for it could miss some.
    configuration.fileLoggerQueue()->flush();

    // The list is in byte order, where upper case sorts before lower case. That puts the three
    // files that keep the identifier's spelling ahead of the tagged ones, which use its lower-case
    // form.
    EXPECT_EQ(fileNames(dir.path()),
              (std::vector<std::string>{"Com.Example.App.app.log", "Com.Example.App.lifecycle.log",
                                        "Com.Example.App.severe.log", "com.example.app..log",
                                        "com.example.app.REST.log", "com.example.app.ab.log"}));

    struct Expected {
        const char* identifier;
        LogLevel level;
        bool showTags;
        double maxAge;
    };
    // The order is part of the check: tagged files as configured, then severe, life-cycle and
    // main. The severe file's age limit is 14 times that of the others, and the severe and
    // life-cycle files keep their own levels although info was asked for.
    const std::vector<Expected> expected{
        {"advancedLogger.rollingfileDestination_REST", LogLevel::info, false, 86400},
        {"advancedLogger.rollingfileDestination_ab", LogLevel::info, true, 86400},
        {"advancedLogger.rollingfileDestination_", LogLevel::info, true, 86400},
        {"advancedLogger.rollingfileDestinationSEVERE", LogLevel::severe, true, 1209600},
        {"advancedLogger.rollingfileDestinationIALC", LogLevel::verbose, false, 86400},
        {"advancedLogger.rollingfileDestination", LogLevel::info, true, 86400},
    };
    const auto all = configuration.allFileLoggers();
    // Stops the test on a mismatch, since the loop uses one index for both lists.
    ASSERT_EQ(all.size(), expected.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(expected[i].identifier);
        EXPECT_EQ(all[i]->identifier(), expected[i].identifier);
        EXPECT_EQ(all[i]->outputLevel(), expected[i].level);
        EXPECT_EQ(all[i]->showTags(), expected[i].showTags);
        EXPECT_EQ(all[i]->maxTimeInterval(), expected[i].maxAge);
        EXPECT_EQ(all[i]->maxFileSize(), 1048576u);
        EXPECT_EQ(all[i]->targetMaxLogFiles(), 20);
        EXPECT_EQ(all[i]->logQueue(), configuration.fileLoggerQueue());
        EXPECT_FALSE(all[i]->showLogIdentifier());
    }
    // The hook ran for each tag set; the filter it cleared was set again.
    EXPECT_EQ(configuration.hookCalls.size(), 3u);
    EXPECT_EQ(all[0]->filters().size(), 1u);

    // The lower-case identifier is the stem of tagged names: the marker adds the joined tags and
    // the file name adds ".log" to that.
    EXPECT_EQ(configuration.generateBundleID(), "com.example.app");
    EXPECT_EQ(configuration.fileName(tags({"b", "a"})), "com.example.app.ab.log");
    EXPECT_EQ(configuration.filemarker(tags({"REST"})), "com.example.app.REST");
    EXPECT_EQ(configuration.allFilesInLogDirectory().size(), 6u);
}

// An extension's main file has no ".app" part in its name, and an existing one is continued
// instead of archived. The line written beforehand must stay first, followed by the separator that
// marks a new start.
TEST_F(ConfigurationFixture, AnExtensionAppendsItsMainFileAndHasNoLifeCycleFile) {
    const fs::path main = dir.path() / "Com.Example.App.log";
    { std::ofstream(main) << "earlier line\n"; }
    DirConfiguration configuration(dir.path(), {"Com.Example.App", true}, logger);
    configuration.configureLogger(logger, LogLevel::info, {}, false, std::nullopt, {tags({"pjsua"})});
    configuration.fileLoggerQueue()->flush();

    EXPECT_EQ(configuration.appLifeCicleFileDestination_(), nullptr);
    const auto all = configuration.allFileLoggers();
    // One tagged file, the severe file and the main file; the absent life-cycle file must not show
    // up as a null entry.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], configuration.taggedFileDestinations().at(0));
    EXPECT_EQ(all[1], configuration.severfileDestination_());
    EXPECT_EQ(all[2], configuration.fileDestination_());
    const auto lines = readLines(main);
    // Three lines are the old one, the separator and at least one from this start. The assertion
    // also guards the indexing below.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "earlier line");
    EXPECT_EQ(lines[1], "-- ** ** ** --");
    EXPECT_FALSE(fs::exists(dir.path() / "Com.Example.App.lifecycle.log"));
}

// An empty identity must still give usable names, with "default" standing where the identifier
// would be in main and tagged files alike.
TEST_F(ConfigurationFixture, WithoutIdentifierTheFilesAreNamedDefault) {
    DirConfiguration configuration(dir.path(), {}, logger);
    configuration.configureLogger(logger, LogLevel::info, {}, false, std::nullopt, {tags({"x"})});
    configuration.fileLoggerQueue()->flush();
    EXPECT_TRUE(fs::exists(dir.path() / "default.app.log"));
    EXPECT_TRUE(fs::exists(dir.path() / "default.x.log"));
}

// The files' start (the last run's file archived, the new one opened) is
// the file queue's work, not the caller's: at the program's start the
// caller is the main thread before its first window. Lines logged before
// the queue gets to it still reach the new file, and the old one is still
// archived. A destination whose file is a pipe nobody reads holds the
// queue's thread in its start meanwhile.
TEST_F(ConfigurationFixture, TheFilesAreStartedOnTheQueueAndTheLinesBeforeStillReachThem) {
    { std::ofstream(dir.path() / "Com.Example.App.app.log") << "earlier run\n"; }
    // Opening a pipe for writing blocks until some reader opens it, which gives the test a way to
    // stall the queue's thread for as long as it likes.
    const fs::path pipe = dir.path() / "held.pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    DirConfiguration configuration(dir.path(), {"Com.Example.App", false}, logger);
    AutoRotatingFileDestination::Options held;
    held.file = pipe;
    held.identifier = "held";
    held.startsOnItsQueue = true;
    auto holder = std::make_shared<AutoRotatingFileDestination>(held);
    // Must come before configureLogger: the holder's start has to be queued ahead of the real
    // files' starts, or those could finish before the checks are made.
    holder->setLogQueue(configuration.fileLoggerQueue());

    std::promise<void> release;
    // Opening the read end lets the blocked start go on. If configureLogger did wait for the
    // queue, the ten seconds would run out, the files would be started, and the two checks before
    // the release would fail instead of the test hanging.
    std::thread reader([&pipe, released = release.get_future()] {
        // Bounded, so that a caller that does wait for the queue ends too.
        released.wait_for(10s);
        const int fd = ::open(pipe.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    });
    configuration.configureLogger(logger, LogLevel::info, {}, false, std::nullopt, {tags({"REST"})});
    logger->info("before the files");
    // Has to run before the release. While the queue is held, the old file must be untouched and
    // the tagged file must not exist.
    EXPECT_EQ(readLines(dir.path() / "Com.Example.App.app.log"), (std::vector<std::string>{"earlier run"}))
        << "the caller archived the last run's file";
    EXPECT_FALSE(fs::exists(dir.path() / "com.example.app.REST.log")) << "the caller opened a file";

    // Release, join, flush, in this order: a flush before the release would wait on a queue that
    // is still held.
    release.set_value();
    reader.join();
    configuration.fileLoggerQueue()->flush();
    const auto main = configuration.fileDestination_();
    ASSERT_TRUE(main);
    const auto archives = main->archivedLogFiles();
    // Exactly one archive, holding just the earlier run's line, shows that the late start still
    // moved the old file aside before new lines were written.
    ASSERT_EQ(archives.size(), 1u);
    EXPECT_EQ(readLines(archives[0]), (std::vector<std::string>{"earlier run"}));
    const auto lines = readLines(dir.path() / "Com.Example.App.app.log");
    // Searches for the text anywhere, since the new file also holds start-up lines and each line
    // carries its decoration.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("before the files") != std::string::npos; }))
        << "a line logged before the file was started was lost";
    EXPECT_TRUE(fs::exists(dir.path() / "com.example.app.REST.log"));
}

// Sends one line down each route and then reads every file in full, so a line that strays into a
// wrong file fails the test as surely as one that is lost.
TEST_F(ConfigurationFixture, EachLineReachesItsFiles) {
    LogConfiguration configuration("group.test", {"Com.Example.App", false}, logger);
    configureApplication(configuration);

    logger->info("plain");
    logger->taggedLogger(Tag::pjsua())->info("sip line");
    makeChatLibLogSink(logger)("db", "chat line");
    logger->info("rest line", std::source_location::current(), UserInfo::tagged("REST"));
    logger->errorLC("lifecycle line");
    logger->error("an error");
    logger->severe("a severe");
    configuration.fileLoggerQueue()->flush();

    // The first three messages come from the set-up itself: the log folder, "AppStart" and "done".
    // "sip line" and the chat line are absent because their tags are excluded here, while "rest
    // line" appears both here and in its own file.
    EXPECT_EQ(readMessages(logs() / "Com.Example.App.app.log"),
              (std::vector<std::string>{logs().string(), "AppStart", "done", "plain", "rest line", "lifecycle line",
                                        "an error", "a severe"}));
    // Takes severe lines alone; "an error" is one level too low, and no "AppStart" is written
    // here.
    EXPECT_EQ(readMessages(logs() / "Com.Example.App.severe.log"), (std::vector<std::string>{"a severe"}));
    EXPECT_EQ(readMessages(logs() / "com.example.app.pjsua.log"), (std::vector<std::string>{"AppStart", "sip line"}));
    // The space before "db" belongs to the message. The raw line has two spaces after ">", and
    // readMessages strips just the first.
    EXPECT_EQ(readMessages(logs() / "com.example.app.dazerer.log"),
              (std::vector<std::string>{"AppStart", " db: chat line"}));
    EXPECT_EQ(readMessages(logs() / "com.example.app.REST.log"), (std::vector<std::string>{"AppStart", "rest line"}));

    // Decoration per file: the life-cycle file shows no tags while the main
    // file does; the SIP file drops thread and line; the chat-library file
    // shows only date and logger identifier.
    const auto lifeCycle = readLines(logs() / "Com.Example.App.lifecycle.log");
    // A single line shows that neither the set-up's messages nor ordinary errors reach the
    // life-cycle file.
    ASSERT_EQ(lifeCycle.size(), 1u);
    EXPECT_TRUE(std::regex_match(lifeCycle[0], std::regex(R"(D \[Error\] \[main\] \[LogConfigurationTests:\d+\] \S+ > lifecycle line)")))
        << lifeCycle[0];
    const auto main = readLines(logs() / "Com.Example.App.app.log");
    // Index 5 follows from the message list above: folder, "AppStart", "done", "plain", "rest
    // line", then this line. Unlike the life-cycle file's copy, it carries the [LC] tag.
    EXPECT_TRUE(std::regex_match(main.at(5), std::regex(R"(D \[Error\] \[LC\] \[main\] \[LogConfigurationTests:\d+\] \S+ > lifecycle line)")))
        << main.at(5);
    const auto sip = readLines(logs() / "com.example.app.pjsua.log");
    // Index 0 is "AppStart". The pattern has no thread part and no number after the file name, so
    // either one showing up would break the match.
    EXPECT_TRUE(std::regex_match(sip.at(1), std::regex(R"(D \[Info\] \[LogConfigurationTests\] \S+ > sip line)")))
        << sip.at(1);
    EXPECT_EQ(readLines(logs() / "com.example.app.dazerer.log").at(1), "D [QVLogging.test] >  db: chat line");
}

// A level change applies to the main and tagged files. The severe file must stay at severe and the
// life-cycle file at verbose, or lowering the verbosity would change what those two collect.
TEST_F(ConfigurationFixture, LevelChangesLeaveTheSevereAndLifeCycleFilesAlone) {
    LogConfiguration configuration("group.test", {"App", false}, logger);
    configuration.updateLogLevel(LogLevel::error);  // nothing configured yet: no effect, no failure
    configureApplication(configuration);
    configuration.updateLogLevel(LogLevel::warning);
    EXPECT_EQ(configuration.fileDestination_()->outputLevel(), LogLevel::warning);
    for (const auto& tagged : configuration.taggedFileDestinations()) EXPECT_EQ(tagged->outputLevel(), LogLevel::warning);
    EXPECT_EQ(configuration.severfileDestination_()->outputLevel(), LogLevel::severe);
    EXPECT_EQ(configuration.appLifeCicleFileDestination_()->outputLevel(), LogLevel::verbose);
}

// Tells a missing list from an empty one: std::nullopt installs no filter, while an empty vector
// installs one that has nothing to exclude.
TEST_F(ConfigurationFixture, ExcludedTagsGiveTheMainFileAFilterOnlyWhenGiven) {
    DirConfiguration none(dir.path() / "a", {"App", false}, logger);
    none.configureLogger(logger, LogLevel::info, {}, false, std::nullopt, {});
    EXPECT_TRUE(none.fileDestination_()->filters().empty());

    DirConfiguration empty(dir.path() / "b", {"App", false}, logger);
    empty.configureLogger(logger, LogLevel::info, {}, false, std::vector<Tag>{}, {});
    const auto filters = empty.fileDestination_()->filters();
    ASSERT_EQ(filters.size(), 1u);
    LogDetails tagged;
    tagged.userInfo = UserInfo::tagged("anything");
    // With no tags to match, a line with an arbitrary tag has to pass.
    EXPECT_FALSE(filters[0]->shouldExclude(tagged, ""));
}

// Formatters run in list order, each on the result of the one before, and the state formatter
// comes last. Two wrappers turn "x" into "<<x>>", and the state mark is then put in front, outside
// the brackets.
TEST_F(ConfigurationFixture, TheStateFormatterFollowsTheGivenFormattersInEveryFile) {
    struct Upper final : LogFormatter {
        // Wraps the text instead of changing its case, so the nesting shows how many times it ran.
        void format(const LogDetails&, std::string& m) const override { m = "<" + m + ">"; }
        std::string debugDescription() const override { return "Upper"; }
    };
    DirConfiguration configuration(dir.path(), {"App", false}, logger);
    // A fixed state makes the mark predictable; the reader is set before the logger is configured
    // and its first lines are written.
    configuration.setApplicationStateReader([] { return ApplicationState::background; });
    configuration.configureLogger(logger, LogLevel::info, {std::make_shared<Upper>(), std::make_shared<Upper>()}, true,
                                  std::nullopt, {tags({"t"})});
    for (const auto& destination : configuration.allFileLoggers()) {
        const auto formatters = destination->formatters();
        // Two given formatters plus the state formatter, which the fourth argument, true, switches
        // on.
        ASSERT_EQ(formatters.size(), 3u);
        EXPECT_EQ(formatters[2], configuration.appStateFormatter());
    }
    logger->info("x");
    configuration.fileLoggerQueue()->flush();
    EXPECT_EQ(readMessages(dir.path() / "App.app.log").back(), "\U0001F7E5 <<x>>");
}

// A second set-up must take the earlier destinations off the logger. If they stayed, the
// destination count would grow and one log call could be written more than once.
TEST_F(ConfigurationFixture, ConfiguringAgainReplacesTheEarlierFiles) {
    LogConfiguration configuration("group.test", {"App", false}, logger);
    configureApplication(configuration);
    const auto count = logger->destinations().size();
    configureApplication(configuration);
    EXPECT_EQ(logger->destinations().size(), count);
    logger->info("once");
    configuration.fileLoggerQueue()->flush();
    const auto messages = readMessages(logs() / "App.app.log");
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "once"), 1);
}

// Adds a hand-set clock, invented file dates and a captured copy of the log. The configuration is
// declared last and so destroyed first, while the clock and the date table it refers to still
// exist.
struct CleanUpFixture : ConfigurationFixture {
    ManualClock clock{fixedInstant()};
    // Keyed by bare file name. An empty value stands for a file whose date can't be read.
    std::map<std::string, std::optional<TimePoint>> dates;
    std::shared_ptr<CaptureDestination> capture = std::make_shared<CaptureDestination>();
    std::unique_ptr<DirConfiguration> configuration;

    // The base set-up has to be called by hand, because this override replaces it.
    void SetUp() override {
        ConfigurationFixture::SetUp();
        capture->setOutputLevel(LogLevel::verbose);
        capture->showMessageOnly();
        logger->add(capture);
        configuration = std::make_unique<DirConfiguration>(dir.path(), ProcessIdentity{"App", false}, logger);
        configuration->setClock(clock.clock());
    }
    // Creates a real file, but the date given is just noted in the table. It has no effect until
    // useFakeDates installs the reader.
    void touch(const std::string& name, std::optional<TimePoint> created) {
        std::ofstream(dir.path() / name) << "x";
        dates[name] = created;
    }
    // The reader looks the table up at call time, so entries added later count too. A name that
    // isn't listed gives no date, the same as one listed without a date.
    void useFakeDates() {
        configuration->setFileDateReader([this](const fs::path& p) -> std::optional<TimePoint> {
            const auto it = dates.find(p.filename().string());
            return it == dates.end() ? std::nullopt : it->second;
        });
    }
};

// The limit is inclusive: an age of exactly 28 days is removed, 27 days and 23 hours is kept.
// Dates in the future and unreadable dates are kept as well.
TEST_F(CleanUpFixture, RemovesEntriesTwentyEightDaysOldAndKeepsTheRest) {
    const TimePoint now = clock.now();
    touch("exactly28.log", now - 28 * 24h);
    touch("almost28.log", now - 28 * 24h + 1h);
    touch("future.log", now + 1h);
    touch("unknown.log", std::nullopt);  // no readable date: kept
    // The nested folder makes sure that an old directory is removed with its contents, which a
    // plain, non-recursive remove could not do.
    fs::create_directories(dir.path() / "oldFolder" / "inner");
    dates["oldFolder"] = now - 40 * 24h;
    useFakeDates();

    configuration->clearOldLogFiles();
    EXPECT_EQ(fileNames(dir.path()), (std::vector<std::string>{"almost28.log", "future.log", "unknown.log"}));
    const auto lines = capture->lines();
    // Each removal is logged once with the entry's bare name, for folders as for files, and "done"
    // closes the run.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "> Remove Old File in Log Direcotry: exactly28.log"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "> Remove Old File in Log Direcotry: oldFolder"), 1);
    EXPECT_EQ(lines.back(), "> done");
}

// Uses the built-in date reader and moves the clock instead of the file. The first run sees an age
// of about 27 days and 23 hours and keeps the file; two hours more make it 28 days and 1 hour, and
// the file goes.
TEST_F(CleanUpFixture, UsesTheFilesRealDatesAgainstTheClock) {
    std::ofstream(dir.path() / "live.log") << "x";
    clock.set(std::chrono::system_clock::now() + 27 * 24h + 23h);
    configuration->clearOldLogFiles();
    EXPECT_TRUE(fs::exists(dir.path() / "live.log"));
    clock.advance(2h);
    configuration->clearOldLogFiles();
    EXPECT_FALSE(fs::exists(dir.path() / "live.log"));
}

// Backdating the modification time pulls the two sources apart: utimensat can't alter a birth
// time, so the date returned tells which one was used.
TEST(FileTimes, BirthTimeWhereRecordedElseModificationTime) {
    TempDir dir;
    const fs::path file = dir.path() / "f.log";
    std::ofstream(file) << "x";
    // The minute of slack allows for file timestamps that lag slightly behind the system clock.
    const auto before = std::chrono::system_clock::now() - 1min;
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};  // 2001-09-09
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, 0), 0);

    const auto date = fileCreationDate(file);
    ASSERT_TRUE(date.has_value());
    // Whether a birth time is recorded depends on the file system. The mask returned by statx says
    // so, and the test picks its expectation accordingly instead of assuming one.
    struct statx info {};
    ASSERT_EQ(::statx(AT_FDCWD, file.c_str(), 0, STATX_BTIME, &info), 0);
    if ((info.stx_mask & STATX_BTIME) != 0) {
        EXPECT_GT(*date, before);  // birth time: just now, whatever the modification time says
    } else {
        EXPECT_EQ(*date, TimePoint(std::chrono::seconds(1000000000)));
    }
    // A missing file gives an empty result, not an exception.
    EXPECT_FALSE(fileCreationDate(dir.path() / "missing").has_value());
}

// A usable group name leads to the shared container. "../not a group" must not become part of a
// path, so the folder falls back to the one below XDG_STATE_HOME.
TEST_F(ConfigurationFixture, LogFolderIsInTheAppGroupContainerElseInTheStateFolder) {
    EXPECT_EQ(LogConfiguration("group.test").logDirectory(), logs());

    ::setenv("XDG_STATE_HOME", (dir.path() / "state").c_str(), 1);
    LogConfiguration noGroup("../not a group");
    EXPECT_EQ(noGroup.logDirectory(), dir.path() / "state" / "calvoria" / "logs");
    // The identity is set after construction but before configureLogger, which is when the file
    // names are made from it.
    noGroup.setProcessIdentity({"App", false});
    noGroup.configureLogger(logger, LogLevel::info, {}, false, std::nullopt, {});
    noGroup.fileLoggerQueue()->flush();
    EXPECT_TRUE(fs::exists(dir.path() / "state" / "calvoria" / "logs" / "App.app.log"));
    ::unsetenv("XDG_STATE_HOME");
}

// The same two tags in both orders give different switches, so position decides and not
// membership. With "pjsua" first, thread and line number go; with "dazerer" first, just the date
// and logger identifier stay; other tags and the empty set leave the defaults alone.
TEST(LogConfigurationHook, OnlyTheFirstTagDecidesTheSwitches) {
    TempDir dir;
    LogConfiguration configuration;
    struct Case {
        std::vector<Tag> tags;
        bool identifier, function, thread, level, file, line;
    };
    const Case cases[] = {
        {tags({"pjsua", "dazerer"}), false, true, false, true, true, false},
        {tags({"dazerer", "pjsua"}), true, false, false, false, false, false},
        {tags({"REST"}), false, true, true, true, true, true},
        {tags({}), false, true, true, true, true, true},
    };
    for (const auto& c : cases) {
        AutoRotatingFileDestination::Options options;
        options.file = dir.path() / "f.log";
        // A new destination per case keeps switches set by one case from leaking into the next.
        CustomAutoRotatingFileDestination destination(options);
        // Defaults first, then the hook, since the hook merely changes the switches that differ;
        // in the other order the defaults could undo it.
        configuration.defaultConfigure(destination);
        configuration.configure(destination, c.tags);
        SCOPED_TRACE(c.tags.empty() ? "" : c.tags[0].name);
        EXPECT_EQ(destination.showLogIdentifier(), c.identifier);
        EXPECT_EQ(destination.showFunctionName(), c.function);
        EXPECT_EQ(destination.showThreadName(), c.thread);
        EXPECT_EQ(destination.showLevel(), c.level);
        EXPECT_EQ(destination.showFileName(), c.file);
        EXPECT_EQ(destination.showLineNumber(), c.line);
        EXPECT_TRUE(destination.showDate());
    }
}

// The mapping to logger levels is not one to one: error and warning both give the logger's
// warning, while the chat library keeps them apart. Raw value 1 is a gap between off and error.
TEST(VerbosityLevel, MapsToLoggerAndChatLibraryLevels) {
    struct Row {
        int raw;
        VerbosityLevel level;
        LogLevel logger;
        ChatLibLogLevel chat;
        const char* key;
    };
    const Row rows[] = {
        {0, VerbosityLevel::off, LogLevel::none, ChatLibLogLevel::off, "log_level_off"},
        {2, VerbosityLevel::error, LogLevel::warning, ChatLibLogLevel::error, "log_level_error"},
        {3, VerbosityLevel::warning, LogLevel::warning, ChatLibLogLevel::warning, "log_level_warning"},
        {4, VerbosityLevel::info, LogLevel::info, ChatLibLogLevel::info, "log_level_info"},
        {5, VerbosityLevel::debug, LogLevel::debug, ChatLibLogLevel::debug, "log_level_debug"},
        {6, VerbosityLevel::verbose, LogLevel::verbose, ChatLibLogLevel::verbose, "log_level_verbose"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(verbosityFromRawValue(row.raw), row.level);
        EXPECT_EQ(rawValue(row.level), row.raw);
        EXPECT_EQ(currentLogLevel(row.level), row.logger);
        EXPECT_EQ(dazErerLoglevel(row.level), row.chat);
        EXPECT_EQ(localizationKey(row.level), row.key);
        EXPECT_FALSE(localizedDescription(row.level).empty());
    }
    // Checks the gap at 1 and the values just outside both ends; they must give nothing, not the
    // nearest level.
    for (int raw : {1, 7, -1}) EXPECT_FALSE(verbosityFromRawValue(raw).has_value()) << raw;
}

// The probes are written before the new level takes effect, so what appears depends on the level
// being left. The "error" setting maps to the logger's warning level, which is why "warning kept"
// passes and "info dropped" doesn't.
TEST_F(ConfigurationFixture, ResetLevelWritesProbesUnderTheOldLevelThenApplies) {
    LogConfiguration configuration("group.test", {"App", false}, logger);
    configureApplication(configuration);

    configuration.resetLoggerLogLevel(VerbosityLevel::error);  // all five probes pass under verbose
    logger->warning("warning kept");
    logger->info("info dropped");
    configuration.resetLoggerLogLevel(VerbosityLevel::off);  // error and warning probes pass
    logger->severe("nothing now");
    configuration.resetLoggerLogLevel(VerbosityLevel::verbose);  // no probe passes
    logger->verbose("verbose again");
    configuration.fileLoggerQueue()->flush();

    auto messages = readMessages(logs() / "App.app.log");
    // Leaves the probes and the test's own lines, so the comparison starts at the first reset.
    messages.erase(messages.begin(), messages.begin() + 3);  // directory, "AppStart", "done"
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "QVServiceManager Setting Loglevel print out in Error",
                            "QVServiceManager Setting Loglevel print out in Warning",
                            "QVServiceManager Setting Loglevel print out in Info",
                            "QVServiceManager Setting Loglevel print out in Debug",
                            "QVServiceManager Setting Loglevel print out in Verbose",
                            "warning kept",
                            "QVServiceManager Setting Loglevel print out in Error",
                            "QVServiceManager Setting Loglevel print out in Warning",
                            "verbose again",
                        }));
    const auto main = readLines(logs() / "App.app.log");
    // Index 3 is the first probe, right after the three set-up lines. Its recorded source must be
    // the configuration's own code and function, not this test.
    EXPECT_NE(main.at(3).find("[LogConfiguration:"), std::string::npos) << main.at(3);
    EXPECT_NE(main.at(3).find("] resetLoggerLogLevel() > "), std::string::npos) << main.at(3);
}

// The library is reached through two callbacks, one taking the level and one taking the sink. The
// test keeps what each is given, then plays the library's part by calling the sink.
TEST_F(ConfigurationFixture, ChatLibraryGetsItsLevelAndASinkIntoItsOwnFile) {
    LogConfiguration configuration("group.test", {"App", false}, logger);
    configureApplication(configuration);
    std::optional<ChatLibLogLevel> level;
    ChatLibLogSink sink;
    resetLoggingLevelInDazerer(VerbosityLevel::debug,
                               {[&](ChatLibLogLevel l) { level = l; }, [&](ChatLibLogSink s) { sink = std::move(s); }},
                               logger);
    // The sink is called further down, so the test can't go on without one.
    ASSERT_TRUE(sink);
    EXPECT_EQ(level, ChatLibLogLevel::debug);
    sink("DazErerVerbose", "message from the library");
    configuration.fileLoggerQueue()->flush();

    EXPECT_EQ(readMessages(logs() / "app.dazerer.log"),
              (std::vector<std::string>{"AppStart", " DazErerVerbose: message from the library"}));
    const auto main = readLines(logs() / "App.app.log");
    // Still the last line of the main file although the sink was used later, because the chat
    // line's tag is excluded there.
    EXPECT_TRUE(std::regex_match(main.back(),
                                 std::regex(R"(D \[Error\] \[\S+\] \[LogConfiguration:\d+\] resetLoggingLevelInDazerer\(level:\) > Reset Logging function in DazErer Debug)")))
        << main.back();
}

// Parts are compared as numbers, so 2.9 comes before 2.17. Missing, empty or non-numeric parts
// count as 0: "2..1" equals "2.0.1" and "2.x1" equals "2.0". A leading "v" and trailing text such
// as " beta" are ignored.
TEST(VersionCompare, TolerantDottedComparison) {
    struct Case {
        const char* version;
        const char* other;
        VersionOrder order;
    };
    const Case cases[] = {
        {"2.17", "2.17", VersionOrder::same},        {"2.9", "2.17", VersionOrder::ascending},
        {"2.17.1", "2.17", VersionOrder::descending}, {"3", "2.17", VersionOrder::descending},
        {"v2.18 beta", "2.18", VersionOrder::same},   {"2..1", "2.0.1", VersionOrder::same},
        {"2.x1", "2.0", VersionOrder::same},          {"", "0", VersionOrder::same},
        {"2.17.0.0", "2.17", VersionOrder::same},     {"1.2", "1.10", VersionOrder::ascending},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareSystemVersion(c.version, c.other), c.order) << c.version << " vs " << c.other;
    }
    // The second argument is the minimum: an equal or later version passes, and 2.9 fails against
    // 2.17.
    EXPECT_TRUE(versionSuppored("2.17", "2.17"));
    EXPECT_FALSE(versionSuppored("2.9", "2.17"));
    EXPECT_TRUE(versionSuppored("2.17.1", "2.17"));
    EXPECT_TRUE(versionSuppored("3", "2.17"));
}

}  // namespace
}  // namespace qvlogging::test
