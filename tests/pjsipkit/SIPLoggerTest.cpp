#include <pjsipkit/SIPLogger.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using sip::MessageProducer;
using sip::SIPLogger;
using sip::SIPLogLevel;
using sip::SIPLogUserInfo;

const SIPLogLevel kLevels[] = {SIPLogLevel::error, SIPLogLevel::info,    SIPLogLevel::warning,
                               SIPLogLevel::debug, SIPLogLevel::verbose, SIPLogLevel::severe};

const char* levelName(SIPLogLevel l) {
    switch (l) {
        case SIPLogLevel::error: return "error";
        case SIPLogLevel::info: return "info";
        case SIPLogLevel::warning: return "warning";
        case SIPLogLevel::debug: return "debug";
        case SIPLogLevel::verbose: return "verbose";
        case SIPLogLevel::severe: return "severe";
    }
    return "?";
}

// Records which operation was called and, when asked, evaluates the message.
struct RecordingLogger : sip::SIPLoggerProtocol {
    bool evaluate = true;
    std::vector<std::string> calls;  // "op:message"
    std::vector<std::string> functions, files;
    std::vector<std::int64_t> lines;
    std::size_t lastUserInfoSize = 0;

    void record(const char* op, MessageProducer m, const char* fn, const char* file, std::int64_t line,
                const SIPLogUserInfo& info) {
        std::string text;
        if (evaluate) text = m().value_or("<none>");
        calls.push_back(std::string(op) + ":" + text);
        functions.emplace_back(fn);
        files.emplace_back(file);
        lines.push_back(line);
        lastUserInfoSize = info.size();
    }
    void error(MessageProducer m, const char* fn, const char* f, std::int64_t l, const SIPLogUserInfo& u) override {
        record("error", m, fn, f, l, u);
    }
    void info(MessageProducer m, const char* fn, const char* f, std::int64_t l, const SIPLogUserInfo& u) override {
        record("info", m, fn, f, l, u);
    }
    void warning(MessageProducer m, const char* fn, const char* f, std::int64_t l, const SIPLogUserInfo& u) override {
        record("warning", m, fn, f, l, u);
    }
    void debug(MessageProducer m, const char* fn, const char* f, std::int64_t l, const SIPLogUserInfo& u) override {
        record("debug", m, fn, f, l, u);
    }
    void verbose(MessageProducer m, const char* fn, const char* f, std::int64_t l, const SIPLogUserInfo& u) override {
        record("verbose", m, fn, f, l, u);
    }
    void severe(MessageProducer m, const char* fn, const char* f, std::int64_t l, const SIPLogUserInfo& u) override {
        record("severe", m, fn, f, l, u);
    }
};

struct HookRecord {
    std::vector<std::string> calls;  // "hook:message"
};

std::shared_ptr<const sip::SIPLogHook> hook(HookRecord& record, std::string name) {
    return std::make_shared<const sip::SIPLogHook>([&record, name](MessageProducer m, const sip::SIPLogMessageMetaData&) {
        record.calls.push_back(name + ":" + m().value_or("<none>"));
    });
}

void installAllHooks(SIPLogger& logger, HookRecord& r) {
    logger.setErrorLogger(hook(r, "errorHook"));
    logger.setInfoLogger(hook(r, "infoHook"));
    logger.setWarningLogger(hook(r, "warningHook"));
    logger.setVerboseLogger(hook(r, "verboseHook"));
}

std::string captureConsole(SIPLogger& logger, SIPLogLevel level, MessageProducer m) {
    testing::internal::CaptureStdout();
    logger.log(level, m, "fn", "file.cpp", 1);
    return testing::internal::GetCapturedStdout();
}

TEST(SIPLogger, ExternalLoggerTakesEveryLevelBeforeHooks) {
    SIPLogger logger;
    auto external = std::make_shared<RecordingLogger>();
    HookRecord hooks;
    installAllHooks(logger, hooks);
    logger.setExternalLogger(external);
    testing::internal::CaptureStdout();
    for (SIPLogLevel level : kLevels) logger.log(level, [] { return "m"; }, "f", "x.cpp", 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_THAT(external->calls,
                testing::ElementsAre("error:m", "info:m", "warning:m", "debug:m", "verbose:m", "severe:m"));
    EXPECT_TRUE(hooks.calls.empty());
}

// Without an application logger: the level's hook, else the console with its code.
TEST(SIPLogger, HooksThenConsoleByLevel) {
    struct Case {
        SIPLogLevel level;
        const char* hookCall;     // with all hooks installed
        const char* consoleCode;  // with no sink at all
    };
    const Case cases[] = {
        {SIPLogLevel::error, "errorHook:m", " E: "},     {SIPLogLevel::info, "infoHook:m", " I: "},
        {SIPLogLevel::warning, "warningHook:m", " W: "}, {SIPLogLevel::debug, nullptr, " V: "},
        {SIPLogLevel::verbose, "verboseHook:m", " V: "}, {SIPLogLevel::severe, "errorHook:m", " S>: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(levelName(c.level));
        SIPLogger hooked;
        HookRecord record;
        installAllHooks(hooked, record);
        const std::string printed = captureConsole(hooked, c.level, [] { return "m"; });
        if (c.hookCall) {
            EXPECT_THAT(record.calls, testing::ElementsAre(c.hookCall));
            EXPECT_EQ(printed, "");
        } else {
            EXPECT_TRUE(record.calls.empty());  // debug has no hook: console even with hooks
            EXPECT_TRUE(printed.ends_with(std::string(c.consoleCode) + "m\n")) << printed;
        }
        SIPLogger bare;
        const std::string line = captureConsole(bare, c.level, [] { return "m"; });
        EXPECT_TRUE(line.ends_with(std::string(c.consoleCode) + "m\n")) << line;
    }
}

TEST(SIPLogger, ConsoleLineIsTimeOfDayCodeAndMessage) {
    SIPLogger logger;
    const std::string line = captureConsole(logger, SIPLogLevel::info, [] { return "hello world"; });
    // Local time of day with seconds and the zone name, then the code and the text.
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(\d{2}:\d{2}:\d{2}.* \S+ I: hello world\n)"))) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    // A producer without a value prints nothing.
    EXPECT_EQ(captureConsole(logger, SIPLogLevel::info, [] { return std::optional<std::string>(); }), "");
}

TEST(SIPLogger, MessageIsFormattedOnlyWhenASinkEvaluatesIt) {
    SIPLogger logger;
    int formatted = 0;
    auto producer = [&] {
        ++formatted;
        return std::string("costly");
    };
    auto quiet = std::make_shared<RecordingLogger>();
    quiet->evaluate = false;  // an application logger that filters the level out
    logger.setExternalLogger(quiet);
    logger.debug(producer, "f");
    EXPECT_EQ(formatted, 0);

    // A hook evaluating twice formats twice: nothing is cached.
    SIPLogger hooked;
    hooked.setInfoLogger(std::make_shared<const sip::SIPLogHook>([](MessageProducer m, const sip::SIPLogMessageMetaData&) {
        (void)m();
        (void)m();
    }));
    hooked.info(producer, "f");
    EXPECT_EQ(formatted, 2);
}

TEST(SIPLogger, CallSiteAndUserInfoReachSinksButNotTheConsole) {
    SIPLogger logger;
    auto external = std::make_shared<RecordingLogger>();
    logger.setExternalLogger(external);
    const SIPLogUserInfo info{{"k", std::any(1)}};
    logger.log(SIPLogLevel::warning, [] { return "w"; }, "handle(x:)", "Some.cpp", 42, info);
    logger.info([] { return "i"; }, "named(_:)");
    const int here = __LINE__ - 1;
    ASSERT_EQ(external->calls.size(), 2u);
    EXPECT_EQ(external->functions[0], "handle(x:)");
    EXPECT_EQ(external->files[0], "Some.cpp");
    EXPECT_EQ(external->lines[0], 42);
    EXPECT_EQ(external->functions[1], "named(_:)");
    EXPECT_TRUE(external->files[1].ends_with("SIPLoggerTest.cpp"));
    EXPECT_EQ(external->lines[1], here);
    EXPECT_EQ(external->lastUserInfoSize, 0u);

    SIPLogger hooked;
    std::size_t seenInfo = 0;
    std::string seenFunction;
    hooked.setErrorLogger(std::make_shared<const sip::SIPLogHook>(
        [&](MessageProducer, const sip::SIPLogMessageMetaData& meta) {
            seenInfo = meta.userInfo().size();
            seenFunction = meta.functionName();
        }));
    hooked.log(SIPLogLevel::severe, [] { return "s"; }, "fatal()", "F.cpp", 7, info);
    EXPECT_EQ(seenInfo, 1u);
    EXPECT_EQ(seenFunction, "fatal()");

    SIPLogger bare;
    testing::internal::CaptureStdout();
    bare.log(SIPLogLevel::error, [] { return "plain"; }, "fatal()", "F.cpp", 7, info);
    const std::string line = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(line.ends_with(" E: plain\n")) << line;
    EXPECT_EQ(line.find("fatal"), std::string::npos);
    EXPECT_EQ(line.find("F.cpp"), std::string::npos);
}

TEST(SIPLogger, StackLevelsMapOntoLoggerLevels) {
    struct Case {
        int stack;
        SIPLogLevel level;
    };
    const Case cases[] = {{0, SIPLogLevel::severe}, {1, SIPLogLevel::severe},  {2, SIPLogLevel::error},
                          {3, SIPLogLevel::warning}, {4, SIPLogLevel::info},   {5, SIPLogLevel::info},
                          {6, SIPLogLevel::debug},   {7, SIPLogLevel::verbose}, {-1, SIPLogLevel::verbose}};
    for (const auto& c : cases) EXPECT_EQ(sip::sipLogLevelForStackLevel(c.stack), c.level) << c.stack;
}

// Sinks replaced while other threads log: each call finishes with the sink it
// took, which stays alive until then (run under ThreadSanitizer in CI).
TEST(SIPLogger, SinksCanBeReplacedWhileOtherThreadsLog) {
    SIPLogger logger;
    struct Counting : RecordingLogger {
        std::atomic<int> n{0};
        void info(MessageProducer m, const char*, const char*, std::int64_t, const SIPLogUserInfo&) override {
            (void)m();
            ++n;
        }
    };
    std::vector<std::weak_ptr<Counting>> made;
    auto first = std::make_shared<Counting>();
    made.push_back(first);
    logger.setExternalLogger(std::move(first));
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            while (!stop) logger.info([] { return "x"; }, "f");
        });
    }
    for (int i = 0; i < 500; ++i) {
        auto next = std::make_shared<Counting>();
        made.push_back(next);
        logger.setExternalLogger(next);
    }
    stop = true;
    for (auto& t : threads) t.join();
    logger.setExternalLogger(nullptr);
    for (auto& w : made) EXPECT_TRUE(w.expired());
}

}  // namespace
