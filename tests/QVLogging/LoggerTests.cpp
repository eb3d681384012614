// Logging calls, tags, tagged loggers, filters, formatters and fatal.

#include "LogTestSupport.h"

#include <QVLogging/AppStateLogFormatter.h>
#include <QVLogging/AutoRotatingFileDestination.h>
#include <QVLogging/CustomTagFilter.h>
#include <QVLogging/FileLoggerQueue.h>
#include <QVLogging/LineRateLimit.h>
#include <QVLogging/Logger.h>
#include <QVLogging/LoggerDump.h>
#include <QVLogging/LoggerProvider.h>

#include <regex>
#include <thread>

namespace qvlogging::test {
namespace {

// Covers what decides whether and how a log call becomes a line: level gates, rate limit, tags,
// filters, formatters and the fatal stop. The logging tests create their own logger and, apart
// from the fatal one, add a capture from this helper, which switches off date, level, file, line
// and function name, so a captured line is the optional tag list, "> " and the message. Rate
// limiter, filters and state formatter are also called directly with hand-made times and details.
// The fatal test logs to a file in a process that dies, then reads that file.
std::shared_ptr<CaptureDestination> quietCapture(LogLevel level = LogLevel::verbose) {
    auto capture = std::make_shared<CaptureDestination>();
    capture->setShowDate(false);
    capture->setShowLevel(false);
    capture->setShowFileName(false);
    capture->setShowLineNumber(false);
    capture->setShowFunctionName(false);
    capture->setOutputLevel(level);
    capture->showTags = true;
    return capture;
}

// The warning threshold rejects info before its lambda runs, so the counter ends at 1, from the
// warning call alone. Callers may put costly work in such a lambda but must not rely on its side
// effects.
TEST(Logger, LevelsGateLinesAndMessagesAreEvaluatedOnlyWhenTaken) {
    auto logger = Logger::create("l");
    auto capture = quietCapture(LogLevel::warning);
    logger->add(capture);

    int evaluated = 0;
    logger->info([&] {
        ++evaluated;
        return std::string("info");
    });
    logger->warning([&] {
        ++evaluated;
        return std::string("warning");
    });
    logger->error(std::optional<std::string>());  // yields nothing: no line
    // As the level of a message, none yields no line, although this capture takes warnings and
    // above.
    logger->log(LogLevel::none, "never");
    EXPECT_EQ(evaluated, 1);
    EXPECT_EQ(capture->lines(), (std::vector<std::string>{"> warning"}));

    // As an output level, none shuts out emergency as well, so the count stays at the one warning
    // line.
    capture->setOutputLevel(LogLevel::none);
    logger->emergency("dropped");
    EXPECT_FALSE(logger->isEnabledFor(LogLevel::emergency));
    EXPECT_EQ(capture->lines().size(), 1u);
}

// A flood from one call site: the first lines of each second pass, the rest
// become one summary line with the count when the next second starts; other
// sites, severe lines and a logger without the bound are not touched.
TEST(Logger, TheLineRateLimitBoundsEachCallSitePerSecondWithOneSummary) {
    // The limit's seconds follow this clock, which moves only by advance(), so a flood stays
    // inside one second however long the test really takes.
    ManualClock clock;
    auto logger = Logger::create("l");
    logger->setClock(clock.clock());
    auto capture = quietCapture(LogLevel::verbose);
    logger->add(capture);
    logger->setLineRateLimit(3);
    // A dropped line's text is never built.
    int built = 0;
    // The single debug call in here is one call site however often flood() runs, so its rounds
    // share one count.
    const auto flood = [&](int lines) {
        for (int i = 0; i < lines; ++i) logger->debug([&] {
                ++built;
                return "new partner";
            });
    };
    // Three lines pass and 997 are dropped.
    flood(1000);
    EXPECT_EQ(built, 3);
    logger->info("other site");
    logger->severe("severe passes");
    EXPECT_EQ(capture->lines(), (std::vector<std::string>{"> new partner", "> new partner", "> new partner",
                                                          "> other site", "> severe passes"}));

    // The window is still open 999 ms after its first line, so this one is dropped too and the
    // count grows from 997 to 998.
    clock.advance(std::chrono::milliseconds(999));
    flood(1);
    EXPECT_EQ(capture->lines().size(), 5u) << "still the same second";
    // At exactly 1000 ms the window is over; the next line opens a new one.
    clock.advance(std::chrono::milliseconds(1));
    flood(1);
    auto lines = capture->lines();
    // Five lines from before plus two: the summary is written first, then the line that opened the
    // new second. The assert guards the indexing below.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_NE(lines[5].find("> 998 lines from "), std::string::npos) << lines[5];
    EXPECT_NE(lines[5].find("LoggerTests.cpp:"), std::string::npos) << lines[5];
    EXPECT_NE(lines[5].find(" dropped within one second"), std::string::npos) << lines[5];
    // The summary takes the level of the lines it stands for, so a destination that filters out
    // debug is not sent news of dropped debug lines.
    EXPECT_EQ(capture->details()[5].level, LogLevel::debug);
    EXPECT_EQ(lines[6], "> new partner");
    // Three texts were built in the first second and one in the next; writing the summary built
    // none.
    EXPECT_EQ(built, 4);

    // Zero lifts the bound: all 10 lines arrive although the site has already logged in this
    // second, giving 7 + 10 = 17.
    logger->setLineRateLimit(0);
    flood(10);
    EXPECT_EQ(capture->lines().size(), 17u);
}

// A flood from one site and then nothing: its summary comes on its own once
// the second is over, not with some later line.
TEST(Logger, TheSummaryOfAFloodComesWithoutALaterLine) {
    ManualClock clock;
    auto logger = Logger::create("l");
    logger->setClock(clock.clock());
    auto capture = quietCapture(LogLevel::verbose);
    logger->add(capture);
    logger->setLineRateLimit(2);
    for (int i = 0; i < 50; ++i) logger->info("burst");
    ASSERT_EQ(capture->lines().size(), 2u);
    // No log call follows this step, so the summary cannot ride on a later line.
    clock.advance(std::chrono::seconds(1));
    // Waits in real time, because the manual clock stands still from here on. The loop ends as
    // soon as the third line is in, and after 5 seconds it gives up and lets the assert below
    // fail.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (capture->lines().size() < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto lines = capture->lines();
    ASSERT_EQ(lines.size(), 3u);
    // 50 lines less the 2 admitted.
    EXPECT_NE(lines[2].find("> 48 lines from "), std::string::npos) << lines[2];
    EXPECT_EQ(capture->details()[2].level, LogLevel::info);
    // Over a second of real time gives a repeated summary the chance to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(capture->lines().size(), 3u) << "told once";
}

// A burst that no later line of its kind follows: a caller that steps gets
// its count once the window is over, once, in both forms of the limit.
TEST(LineRateLimit, TheEndOfABurstIsCountedAtAStepWithoutALaterLine) {
    using namespace std::chrono_literals;
    const TimePoint start = TimePoint{} + 1h;
    std::vector<LineRateLimit::Summary> ended;
    // Clears the vector before the step, so the returned size counts the summaries of this one
    // step and nothing left from earlier calls.
    const auto take = [&](LineRateLimit& limit, TimePoint at) {
        ended.clear();
        limit.takeEnded(at, ended);
        return ended.size();
    };

    // One line per one-second window: of the five "refused" lines, sent 10 ms apart, the first is
    // admitted and four are left out.
    LineRateLimit perKind(1, 1s, 4);
    for (int i = 0; i < 5; ++i) (void)perKind.admit("refused", LogLevel::info, start + i * 10ms, ended);
    (void)perKind.admit("quiet", LogLevel::info, start, ended);
    EXPECT_EQ(take(perKind, start + 999ms), 0u) << "the window still runs";
    // The window runs from the first line of the kind and is over at exactly one second. "quiet"
    // had its single line admitted, so it has nothing to report.
    ASSERT_EQ(take(perKind, start + 1s), 1u) << "only the kind with lines left out";
    EXPECT_EQ(ended[0].where, "refused");
    EXPECT_EQ(ended[0].dropped, 4u);
    EXPECT_EQ(take(perKind, start + 5s), 0u) << "told once";
    // The next line of the kind starts afresh and carries no count.
    EXPECT_TRUE(perKind.admit("refused", LogLevel::info, start + 6s, ended));
    // The last take() emptied the vector, so an entry here could only come from admit(), which
    // would mean a burst reported twice.
    EXPECT_TRUE(ended.empty());

    LogSource site;
    site.file = "Site.cpp";
    site.line = 7;
    // Without an explicit window the limit also works in seconds: nothing has ended after 500 ms,
    // and after 1 s the count is 10 - 2 = 8.
    LineRateLimit perSite(2);
    for (int i = 0; i < 10; ++i) (void)perSite.admit(site, LogLevel::debug, start, ended);
    EXPECT_EQ(take(perSite, start + 500ms), 0u);
    ASSERT_EQ(take(perSite, start + 1s), 1u);
    // A call site is reported as file and line joined by a colon, where the other form reports its
    // kind text.
    EXPECT_EQ(ended[0].where, "Site.cpp:7");
    EXPECT_EQ(ended[0].dropped, 8u);
    // admit() is called directly here, not through take(), so the summary just checked has to be
    // cleared by hand.
    ended.clear();
    EXPECT_TRUE(perSite.admit(site, LogLevel::debug, start + 1100ms, ended));
    EXPECT_TRUE(ended.empty()) << "not told again with the next line";
}

TEST(Logger, LifeCycleCallsAddTheLifeCycleTag) {
    auto logger = Logger::create("l");
    auto capture = quietCapture();
    logger->add(capture);

    logger->infoLC("started");
    // The caller's tags come first and "LC" is appended to them, not put in their place.
    logger->errorLC("failed", std::source_location::current(), UserInfo::tagged("pjsua"));
    const auto details = capture->details();
    ASSERT_EQ(details.size(), 2u);
    EXPECT_EQ(details[0].level, LogLevel::info);
    EXPECT_EQ(details[0].userInfo.tags, (std::vector<std::string>{"LC"}));
    EXPECT_EQ(details[1].level, LogLevel::error);
    EXPECT_EQ(details[1].userInfo.tags, (std::vector<std::string>{"pjsua", "LC"}));
}

TEST(Logger, AssertOnlyLogsAtSevere) {
    auto logger = Logger::create("l");
    auto capture = quietCapture();
    logger->add(capture);
    logger->assertLog("odd state");
    // Reaching this line shows that the call returned: it logs and does not stop the process.
    ASSERT_EQ(capture->details().size(), 1u);
    EXPECT_EQ(capture->details()[0].level, LogLevel::severe);
}

TEST(Logger, InfoDumpWritesTheValue) {
    auto logger = Logger::create("l");
    auto capture = quietCapture();
    logger->add(capture);
    infoDump(*logger, 42);
    EXPECT_EQ(capture->lines(), (std::vector<std::string>{"> 42"}));
}

TEST(TaggedLogger, LinesReachTheParentWithTheTagAdded) {
    auto parent = Logger::create("parent");
    auto capture = quietCapture();
    parent->add(capture);

    auto child = parent->taggedLogger(Tag{"c"});
    UserInfo callerInfo;
    callerInfo.tags = std::vector<std::string>{"a", "b"};
    child->info("hi", std::source_location::current(), callerInfo);

    // The child's tag goes behind the caller's, and the list is printed comma-separated without
    // spaces ahead of the message.
    EXPECT_EQ(capture->lines(), (std::vector<std::string>{"[a,b,c] > hi"}));
    EXPECT_EQ(callerInfo.tags, (std::vector<std::string>{"a", "b"}));  // the caller's own info is untouched
}

TEST(TaggedLogger, EachCallGivesANewLoggerAndBothSpellingsAgree) {
    auto parent = Logger::create("QVLogging.shared");
    auto first = parent->taggedLogger(Tag::pjsua());
    auto second = parent->tagedLogger(Tag::pjsua());
    // Compares the pointers, so a cached logger handed out twice would fail here.
    EXPECT_NE(first, second);
    EXPECT_NE(first->identifier(), second->identifier());
    // An identifier is the parent's identifier, the tag and an upper-case UUID, joined by
    // underscores. The UUID keeps two loggers with the same parent and tag apart.
    const std::regex form("QVLogging\\.shared_pjsua_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    EXPECT_TRUE(std::regex_match(first->identifier(), form)) << first->identifier();
    EXPECT_TRUE(std::regex_match(second->identifier(), form)) << second->identifier();
}

TEST(TaggedLogger, ItsOwnDebugLevelAndTheParentsLevelsBothGate) {
    auto parent = Logger::create("parent");
    auto everything = quietCapture(LogLevel::verbose);
    parent->add(everything);
    auto child = parent->taggedLogger(Tag{"t"});

    // The parent's destination takes verbose here, so the child itself must be what drops the
    // line.
    child->verbose("dropped by the tagging destination");
    EXPECT_TRUE(everything->lines().empty());

    auto infoOnly = quietCapture(LogLevel::info);
    // The verbose capture has to go first; left in place, it would still be a taker for the debug
    // line.
    parent->remove(everything);
    parent->add(infoOnly);
    child->debug("no parent destination takes debug");
    child->info("taken");
    EXPECT_EQ(infoOnly->lines(), (std::vector<std::string>{"[t] > taken"}));
}

TEST(TaggedLogger, KeepsItsParentAlive) {
    std::shared_ptr<CaptureDestination> capture = quietCapture();
    std::shared_ptr<Logger> child;
    {
        // The block ends the only direct reference to the parent. The child must hold it, or the
        // line below would have no way to the capture.
        auto parent = Logger::create("parent");
        parent->add(capture);
        child = parent->taggedLogger(Tag{"t"});
    }
    child->info("still delivered");
    EXPECT_EQ(capture->lines().size(), 1u);
}

TEST(TagFilters, CustomTagFilterPassesOnlyLinesCarryingItsTag) {
    const CustomTagFilter filter("x");
    EXPECT_EQ(filter.debugDescription(), "CustomTagFilter: x");
    // One matching tag among several is enough to pass, while an empty list and no list at all are
    // both dropped.
    struct Case {
        std::optional<std::vector<std::string>> tags;
        bool dropped;
    };
    const Case cases[] = {
        {std::vector<std::string>{"x"}, false},
        {std::vector<std::string>{"y", "x"}, false},
        {std::vector<std::string>{"y"}, true},
        {std::vector<std::string>{}, true},
        {std::nullopt, true},
    };
    for (const auto& c : cases) {
        LogDetails details;
        details.userInfo.tags = c.tags;
        EXPECT_EQ(filter.shouldExclude(details, "m"), c.dropped);
    }
}

TEST(TagFilters, IncludeAndExcludeModes) {
    const TagFilter include({"a", "b"}, TagFilter::Mode::include);
    const TagFilter exclude({"a", "b"}, TagFilter::Mode::exclude);
    // An empty exclude list drops nothing, not even tagged lines.
    const TagFilter excludeNothing({}, TagFilter::Mode::exclude);
    LogDetails untagged, taggedB, taggedC;
    taggedB.userInfo = UserInfo::tagged("b");
    taggedC.userInfo = UserInfo::tagged("c");
    // An untagged line matches no list: include mode drops it and exclude mode lets it through.
    EXPECT_TRUE(include.shouldExclude(untagged, ""));
    EXPECT_FALSE(include.shouldExclude(taggedB, ""));
    EXPECT_TRUE(include.shouldExclude(taggedC, ""));
    EXPECT_FALSE(exclude.shouldExclude(untagged, ""));
    EXPECT_TRUE(exclude.shouldExclude(taggedB, ""));
    EXPECT_FALSE(exclude.shouldExclude(taggedC, ""));
    EXPECT_FALSE(excludeNothing.shouldExclude(taggedB, ""));
}

TEST(AppStateLogFormatter, PrefixFollowsTheApplicationState) {
    AppStateLogFormatter formatter(ApplicationState::background);
    const LogDetails details;
    std::string message = "m";
    formatter.format(details, message);
    EXPECT_EQ(message, "\U0001F7E5 m");

    formatter.onWillEnterForeground();
    // format() changes the message in place, so without this reset the new sign would be put in
    // front of the old one.
    message = "m";
    formatter.format(details, message);
    EXPECT_EQ(message, "\U0001F7E6 m");

    formatter.onDidBecomeActive();
    // An empty message still gets the sign and its trailing space.
    message.clear();
    formatter.format(details, message);
    EXPECT_EQ(message, "\U0001F7E2 ");
    EXPECT_EQ(formatter.debugDescription(), "AppStateLogFormatter: \U0001F7E2 ");

    // Each event leads to the sign that the constructor gives for the matching state: resigning
    // active gives that of inactive, entering the background that of background.
    formatter.onWillResignActive();
    EXPECT_EQ(formatter.prefix(), "\U0001F7E8 ");
    formatter.onDidEnterBackground();
    EXPECT_EQ(formatter.prefix(), "\U0001F7E5 ");
    EXPECT_EQ(AppStateLogFormatter(ApplicationState::inactive).prefix(), "\U0001F7E8 ");
    EXPECT_EQ(AppStateLogFormatter(ApplicationState::unknown).prefix(), "\U0001F937 ");
}

TEST(AppStateLogFormatter, SignPrecedesTheMessagePartOfALine) {
    auto logger = Logger::create("l");
    auto capture = quietCapture();
    // With the level shown, the line proves that formatters work on the message alone: the sign
    // lands behind "[Info] > ", not at the start of the line.
    capture->setShowLevel(true);
    capture->setFormatters({std::make_shared<AppStateLogFormatter>(ApplicationState::active)});
    logger->add(capture);
    logger->info("ready");
    EXPECT_EQ(capture->lines(), (std::vector<std::string>{"[Info] > \U0001F7E2 ready"}));
}

TEST(LoggerProvider, OneSharedLoggerWithoutDestinations) {
    const auto& shared = LoggerProvider::shared();
    EXPECT_EQ(shared, LoggerProvider::shared());
    EXPECT_EQ(shared->identifier(), "QVLogging.shared");
}

// The fatal line reaches its file even though file writes are queued.
TEST(LoggerDeathTest, FatalWritesItsLineThenStops) {
    TempDir dir;
    const auto file = dir.path() / "fatal.log";
    // Everything is built inside the lambda because EXPECT_DEATH runs it in a child process; a
    // thread started beforehand in the parent would not survive a fork. The file path is shared,
    // so the parent can read what the child wrote.
    auto stopWith = [&](std::optional<std::string> message) {
        auto queue = std::make_shared<FileLoggerQueue>();
        auto logger = Logger::create("l");
        AutoRotatingFileDestination::Options options;
        options.file = file;
        auto destination = std::make_shared<AutoRotatingFileDestination>(options);
        destination->setLogQueue(queue);
        logger->add(destination);
        // A long backlog makes it likely that writes are still waiting in the queue when fatal()
        // is called.
        for (int i = 0; i < 1000; ++i) logger->error("before " + std::to_string(i));
        logger->fatal(message);
    };
    EXPECT_DEATH(stopWith(std::string("boom")), "Fatal error: boom");
    const auto messages = readMessages(file);
    // 1000 queued lines plus the fatal one: the stop loses none of the backlog, and the fatal line
    // comes last.
    ASSERT_EQ(messages.size(), 1001u);
    EXPECT_EQ(messages.back(), "boom");

    // Without a message, the text "fatal Error" takes its place.
    EXPECT_DEATH(stopWith(std::nullopt), "Fatal error: fatal Error");
}

}  // namespace
}  // namespace qvlogging::test
