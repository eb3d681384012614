// Crash reporting start-up: the settings switch, the stored choice (asking,
// always-send stored, sending without a question), the attachment filter,
// and the run marker across child processes killed by a signal or ended
// cleanly. Nothing leaves the machine: "sent" reports land in the outbox.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include <nlohmann/json.hpp>

#include "PbxRequests.h"
#include "PrivateProcessFolders.h"
#include "QVLogging/LoggerProvider.h"
#include "RestServiceFixture.h"
#include "ServiceTestSupport.h"
#include "app/Service/CrashReporting/CrashChoiceStore.h"
#include "app/Service/CrashReporting/CrashReportHandler.h"
#include "app/Service/QVServiceManager/ServiceLogging.h"
#include "testsupport/TempDir.h"

namespace {

using framework::CrashSendSetting;
using framework::EventTrackerEvent;

// Lines as the main log file writes them: the tag element follows the level.
constexpr const char* kTaggedFirst = "2026-12-17 10:00:00.001 [Info] [NP] [main] [A:1] a::f > first tagged";
// The tag element holds two tags here, so the filter has to find NP as one entry of a
// comma-separated list and not just as the whole text between the brackets.
constexpr const char* kTaggedSecond = "2026-12-17 10:00:00.003 [Error] [LC,NP] [main] [A:2] a::g > second tagged";

// Each test gets a new instance with its own folder, counters and settings. The callbacks handed
// to client and handler capture `this`, so neither may be used after the fixture is gone.
class CrashReportingTest : public testing::Test {
protected:
    void SetUp() override {
        auto made = testsupport::TempDir::create("crash");
        ASSERT_TRUE(made);
        folder = std::make_unique<testsupport::TempDir>(std::move(*made));
        logger->add(capture);
    }

    // Signal handlers are off by default because most clients here run in the test process itself.
    // Pass true just for options that go to runChild, where a forked child installs them.
    app::CrashReportingClient::Options clientOptions(bool withSignalHandlers = false) {
        app::CrashReportingClient::Options options;
        options.stateFolder = folder->path() / "state";
        options.outboxFolder = folder->path() / "outbox";
        // The counter belongs to the fixture, so two clients made in one test draw different ids.
        // The first call yields 10 + 1, giving a last group of 000000000011; the group keeps its
        // twelve digits for up to 89 calls.
        options.newUUID = [this] {
            ++uuids;
            return "00000000-0000-0000-0000-0000000000" + std::to_string(10 + uuids);
        };
        // A fixed clock makes times in log lines predictable: 1700000000 is 2023-11-14 22:13:20
        // UTC, the start time the SIGSEGV test looks for.
        options.now = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)); };
        options.installSignalHandlers = withSignalHandlers;
        return options;
    }

    // Builds a handler whose every outside effect ends in a field of this fixture. The settings
    // callbacks read their fields when called, so a test can change `disabled`, `choice` or
    // `wholeLogs` after the handler exists.
    std::shared_ptr<app::CrashReportHandler> handler(std::shared_ptr<app::CrashReportingClient> client) {
        app::CrashReportHandler::Environment env;
        env.client = std::move(client);
        env.appSecret = "11111111-2222-3333-4444-555555555555";
        env.reportingDisabled = [this] { return disabled; };
        env.crashSendSetting = [this] { return choice; };
        env.appendWholeLogs = [this] { return wholeLogs; };
        // Besides counting, this changes `choice`, as a real settings store would. That is how a
        // second handler in the same test comes to send without asking.
        env.storeAutoSend = [this] {
            ++autoSendStored;
            choice = CrashSendSetting::autoSend;
        };
        env.installEventExecutor = [this] { ++executorsInstalled; };
        env.connectSIPEvents = [this] { ++sipConnected; };
        env.track = [this](EventTrackerEvent event) { events.push_back(event); };
        // The limit is recorded but not applied: the whole of logText comes back whatever number
        // the handler asks for.
        env.recentLogText = [this](std::size_t limit) {
            lineLimits.push_back(limit);
            return logText;
        };
        // Returning false tells the handler that no alert could be shown. The alert is then
        // dropped and not recorded, so `alerts` holds just the ones a user could have answered.
        env.presentAlert = [this](app::AlertModel alert) {
            if (!hasWindow) return false;
            alerts.push_back(std::move(alert));
            return true;
        };
        env.logger = logger;
        return std::make_shared<app::CrashReportHandler>(env);
    }

    // A previous run that crashed with `signal` (0: killed without one).
    void previousRunCrashed(int signal) {
        // Writes the marker in the form the client reads at its next start. With SIGSEGV (11 on
        // Linux) the last line is "signal 11 1699999100", 100 seconds after the start line.
        // Opening the stream truncates the file, so a marker left by an earlier client in the same
        // test is replaced. It has to be called before the new client starts.
        std::filesystem::create_directories(folder->path() / "state");
        std::ofstream marker(folder->path() / "state" / app::CrashReportingClient::kMarkerName);
        marker << "start 1699999000\npid 4242\n";
        if (signal) marker << "signal " << signal << " 1699999100\n";
    }

    std::vector<std::filesystem::path> outbox() const {
        std::vector<std::filesystem::path> reports;
        // The folder need not exist when nothing was sent, and directory_iterator would throw on a
        // missing path. The order of the entries is unspecified, so tests count them or treat them
        // alike.
        if (!std::filesystem::exists(folder->path() / "outbox")) return reports;
        for (const auto& entry : std::filesystem::directory_iterator(folder->path() / "outbox")) reports.push_back(entry.path());
        return reports;
    }

    std::unique_ptr<testsupport::TempDir> folder;
    std::shared_ptr<qvlogging::Logger> logger = qvlogging::Logger::create("crash");
    std::shared_ptr<apptest::LogCapture> capture = std::make_shared<apptest::LogCapture>();
    bool disabled = false;
    bool wholeLogs = false;
    bool hasWindow = true;
    CrashSendSetting choice = CrashSendSetting::undecided;
    // Tagged and untagged lines alternate, and the last one has no newline. Filtering must
    // therefore drop lines one and three and join the other two with a single newline, with none
    // at the end.
    std::string logText = std::string("2026-12-17 10:00:00.000 [Info] [main] [Calls:7] f > an untagged line\n") +
                          kTaggedFirst + "\n2026-12-17 10:00:00.002 [Info] [main] [Calls:9] f > call to 0171 2345\n" +
                          kTaggedSecond;
    std::vector<app::AlertModel> alerts;
    std::vector<EventTrackerEvent> events;
    std::vector<std::size_t> lineLimits;
    // Counts and not flags, so that a callback run twice fails a test just as one that was not
    // run.
    int uuids = 0, autoSendStored = 0, executorsInstalled = 0, sipConnected = 0;
};

TEST_F(CrashReportingTest, SwitchOffStartsNothingAndEventsStayQueued) {
    disabled = true;
    // The crash marker is there on purpose: with it, the empty events and alerts below come from
    // the switch and not from a lack of anything to report.
    previousRunCrashed(SIGSEGV);
    auto client = std::make_shared<app::CrashReportingClient>(clientOptions());
    handler(client)->start();
    EXPECT_FALSE(client->started());
    EXPECT_EQ(executorsInstalled, 0);
    EXPECT_EQ(sipConnected, 0);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(alerts.empty());
    // Exactly one line, at severe level: the handler reports that it is switched off and logs
    // nothing of the crash it found no occasion to read.
    EXPECT_EQ(capture->lines().size(), 1u);
    EXPECT_EQ(capture->lines()[0].first, qvlogging::LogLevel::severe);
}

TEST_F(CrashReportingTest, UndecidedAsksAndLogsSendingAlways) {
    previousRunCrashed(SIGSEGV);
    auto client = std::make_shared<app::CrashReportingClient>(clientOptions());
    // Kept in a variable so that the handler is still alive when the alert is tapped further down.
    auto h = handler(client);
    h->start();
    EXPECT_TRUE(client->started());
    EXPECT_EQ(client->services(), (std::vector{app::ReportingService::crashes, app::ReportingService::analytics}));
    EXPECT_EQ(executorsInstalled, 1);
    EXPECT_EQ(sipConnected, 1);
    // An undecided choice logs "sending Always" and still puts the question, so this line alone
    // does not show that a report was sent.
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::info, "Crash Reporting sending Always"));
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::info, "Crash Reporter enabled: true"));
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::error, "Handling Error Report with confirmation Handler: 1"));
    ASSERT_EQ(alerts.size(), 1u);
    // The fatal checks on both sizes come before any indexing; a failure ends the test here
    // instead of reading past the end of a vector. Action 0 declines, and action 2 is the
    // always-send answer used in the next test.
    ASSERT_EQ(alerts[0].actions.size(), 3u);
    EXPECT_EQ(alerts[0].actions[0].style, app::AlertAction::Style::cancel);
    // While the question is open the report stays pending. The tap below settles it at once,
    // without any waiting.
    EXPECT_EQ(client->pendingReports().size(), 1u);
    // Don't send: nothing lands in the outbox.
    alerts[0].tap(0);
    EXPECT_TRUE(client->pendingReports().empty());
    EXPECT_TRUE(outbox().empty());
}

TEST_F(CrashReportingTest, AlwaysSendStoresTheChoiceAndTheNextReportGoesWithoutAQuestion) {
    choice = CrashSendSetting::alwaysAsk;
    previousRunCrashed(SIGABRT);
    {
        // The inner block destroys the first handler and client before the next marker is written,
        // so the two runs follow each other on the same state folder as two program starts would.
        auto client = std::make_shared<app::CrashReportingClient>(clientOptions());
        auto h = handler(client);
        h->start();
        EXPECT_TRUE(capture->has(qvlogging::LogLevel::info, "Crash Reporting Always Ask"));
        ASSERT_EQ(alerts.size(), 1u);
        // One tap has two effects, both finished when it returns: the choice is stored for later
        // runs and the current report is sent.
        alerts[0].tap(2);
        EXPECT_EQ(autoSendStored, 1);
        EXPECT_EQ(outbox().size(), 1u);
        EXPECT_TRUE(capture->has(qvlogging::LogLevel::info, "Will Send errorReport"));
        EXPECT_TRUE(capture->has(qvlogging::LogLevel::info, "Did Success sending Error Report"));
    }
    previousRunCrashed(SIGSEGV);
    auto client = std::make_shared<app::CrashReportingClient>(clientOptions());
    auto h = handler(client);
    h->start();
    // `alerts` still holds the question from the first run, so a size of one means that the second
    // run added none.
    EXPECT_EQ(alerts.size(), 1u);  // no second question
    ASSERT_EQ(outbox().size(), 2u);
    // One report was sent by the tap and one without a question; both must carry the same filtered
    // log.
    for (const auto& report : outbox()) {
        EXPECT_TRUE(std::filesystem::exists(report / "report.json"));
        std::ifstream in(report / "defaultLog.log");
        // The empty braces make a default iterator, which marks the end of the stream. If the
        // attachment is missing the text stays empty and the comparison fails.
        std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(text, std::string("NonPersonalLog: \n") + kTaggedFirst + "\n" + kTaggedSecond);
    }
    // Two entries mean that the log text was fetched once for each report sent, with a limit of
    // 1500 both times.
    EXPECT_EQ(lineLimits, (std::vector<std::size_t>{1500, 1500}));
}

TEST_F(CrashReportingTest, DisabledChoiceAnswersDontSendAndNoWindowLeavesReportsWaiting) {
    choice = CrashSendSetting::disabled;
    previousRunCrashed(SIGSEGV);
    auto client = std::make_shared<app::CrashReportingClient>(clientOptions());
    // Unlike the switch in `disabled`, this choice still lets the handler process the report: it
    // is discarded, leaving neither a pending report nor one in the outbox.
    handler(client)->start();
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::warning, "Crash Reporting is Disabled"));
    EXPECT_TRUE(outbox().empty());
    EXPECT_TRUE(client->pendingReports().empty());

    // Second case, with a new marker and client: a question is due but cannot be shown. No answer
    // is assumed, so the report is neither sent nor dropped.
    choice = CrashSendSetting::undecided;
    hasWindow = false;
    previousRunCrashed(SIGSEGV);
    auto waiting = std::make_shared<app::CrashReportingClient>(clientOptions());
    handler(waiting)->start();
    EXPECT_EQ(waiting->pendingReports().size(), 1u);
    EXPECT_TRUE(outbox().empty());
}

TEST_F(CrashReportingTest, AttachmentFilter) {
    struct Row {
        const char* line;
        bool kept;
    };
    // The rows fix the rule: NP must be a complete entry of a bracketed list that stands before
    // the " > " separator. "[LC,NP]" splits into LC and NP and matches, while "NPX" and the pair N
    // and P do not. A line with no separator is dropped even if it begins with [NP], since nothing
    // shows that the bracket is a tag.
    const std::vector<Row> rows{
        {"[Info] [NP] [main] [A:1] f > x", true},
        {"[Error] [LC,NP] [main] f > x", true},
        {"[Info] [NP,REST] f > x", true},
        {"[NP] > x", true},
        {"[Info] [main] [A:1] f > x", false},
        {"[Info] [NPX] [main] f > x", false},
        {"[Info] [N,P] f > x", false},
        // A marker inside the message (a contact's name, a chat text) is not a tag.
        {"[Info] [main] [A:1] f > Max [NP] 0171 2345", false},
        {"[NP] a line without decoration", false},
        {"", false},
    };
    // Printing the line with a failure tells which row broke.
    for (const auto& row : rows) EXPECT_EQ(app::CrashReportHandler::carriesNonPersonalTag(row.line), row.kept) << row.line;
    EXPECT_EQ(app::CrashReportHandler::attachmentText(logText, false),
              std::string("NonPersonalLog: \n") + kTaggedFirst + "\n" + kTaggedSecond);
    // With no matching line the heading remains, so an empty result can be told from a missing
    // attachment. The [NP] here follows the separator and counts as message text.
    EXPECT_EQ(app::CrashReportHandler::attachmentText("x\ny > [NP]", false), "NonPersonalLog: \n");
    // With the second argument true the text passes through unchanged, without filter or heading.
    EXPECT_EQ(app::CrashReportHandler::attachmentText("x\ny", true), "x\ny");
    wholeLogs = true;
    auto client = std::make_shared<app::CrashReportingClient>(clientOptions());
    // Goes through the handler's own callbacks, so this also covers that appendWholeLogs is
    // consulted. The client has not been started; building attachments does not need it.
    auto attachments = handler(client)->attachments(app::ErrorReport{});
    ASSERT_EQ(attachments.size(), 1u);
    EXPECT_EQ(attachments[0].fileName, "defaultLog.log");
    EXPECT_EQ(attachments[0].text, logText);
}

// A child process starts the client with its signal handlers and then ends
// as told; the next start reads the marker it left.
void runChild(const app::CrashReportingClient::Options& options, int signal) {
    // The child works on a copy of the parent's memory: what its callbacks change in the fixture,
    // such as the id counter, is not seen by the parent. Just the files in the state folder carry
    // over.
    const pid_t child = fork();
    // A fatal assertion in a helper returns from the helper alone; the calling test goes on.
    ASSERT_GE(child, 0);
    if (child == 0) {
        app::CrashReportingClient client(options);
        client.start("secret", {app::ReportingService::crashes});
        // For a non-zero signal the process is expected to die here, so markCleanExit below is not
        // reached and the marker stays behind.
        if (signal) ::raise(signal);
        client.markCleanExit();
        // _exit skips the exit handlers and stream buffers inherited from the test runner, and
        // keeps the child from returning into the remaining tests.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (signal) {
        // The client's handler may note the signal but must not swallow it or turn it into a
        // normal exit: the parent has to see death by the very signal that was raised.
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), signal);
    } else {
        ASSERT_TRUE(WIFEXITED(status));
    }
}

TEST_F(CrashReportingTest, RunKilledBySIGSEGVGivesCrashInLastSessionAndTheTenLines) {
    choice = CrashSendSetting::autoSend;
    // Here the marker comes from a real signal handler and not from previousRunCrashed, so writing
    // and reading are tested together.
    runChild(clientOptions(true), SIGSEGV);
    auto client = std::make_shared<app::CrashReportingClient>(clientOptions());
    handler(client)->start();
    EXPECT_EQ(events, std::vector{EventTrackerEvent::crashInLastSession});
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::error, "App Did Crash in Last Session"));
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::error, "signal: SIGSEGV"));
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::error, "exceptionName: SIGSEGV"));
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::error, "appStartTime: 2023-11-14 22:13:20 +0000"));
    int reportLines = 0;
    for (const char* head : {"IncidentIdentifier: ", "reporterKey: ", "signal: ", "exceptionName: ", "exceptionReason: ",
                             "appStartTime: ", "crashTime: ", "osVersion: ", "osBuild: ", "appProcessIdentifier: "}) {
        // rfind with position 0 matches at the start of the text only, so "signal: " is not
        // counted when it appears in the middle of another line. Ten heads with one line each give
        // the total of 10.
        for (const auto& [level, text] : capture->lines())
            if (level == qvlogging::LogLevel::error && text.rfind(head, 0) == 0) ++reportLines;
    }
    EXPECT_EQ(reportLines, 10);
    EXPECT_EQ(capture->count("crashTime: 0001"), 0);
    EXPECT_EQ(outbox().size(), 1u);
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::error, "shouldProcessErrorReport SIGSEGV Segmentation fault No AppKill"));
}

TEST_F(CrashReportingTest, CleanRunGivesNoCrashInLastSession) {
    runChild(clientOptions(true), 0);
    auto client = std::make_shared<app::CrashReportingClient>(clientOptions());
    handler(client)->start();
    // A clean end is tracked too, with its own event, so `events` is not empty here.
    EXPECT_EQ(events, std::vector{EventTrackerEvent::noCrashInLastSession});
    EXPECT_FALSE(client->hasCrashedInLastSession());
    // The run marker of this start is in place until its own clean end.
    EXPECT_TRUE(std::filesystem::exists(folder->path() / "state" / app::CrashReportingClient::kMarkerName));
    client->markCleanExit();
    EXPECT_FALSE(std::filesystem::exists(folder->path() / "state" / app::CrashReportingClient::kMarkerName));
}

TEST_F(CrashReportingTest, DamagedOrHugeMarkerIsReadBoundedAsAKilledRun) {
    std::filesystem::create_directories(folder->path() / "state");
    // None of these lines gives a usable signal: one is not a number, 999 is out of range, and the
    // tail is 100000 characters without a newline. What remains is a run that did not end cleanly,
    // reported as an app kill with an empty signal. The temporary stream closes at the end of the
    // statement, before the client reads the file.
    std::ofstream(folder->path() / "state" / app::CrashReportingClient::kMarkerName)
        << "signal x y\nsignal 999 1\npid -3\n" << std::string(100000, 'z');
    app::CrashReportingClient client(clientOptions());
    client.start("secret", {});
    // Fatal, because the lines below dereference the report.
    ASSERT_TRUE(client.hasCrashedInLastSession());
    EXPECT_TRUE(client.lastSessionCrashReport()->isAppKill);
    EXPECT_EQ(client.lastSessionCrashReport()->signal, "");
}

// Real lines: the program's log set-up in a private folder, the handler's
// lines and others written through the shared logger, and the attachment
// built from the service object's recent log text.
class NonPersonalLogLines : public ::testing::Test {
protected:
    // Runs once, ahead of the test body, so the private environment is installed before
    // configureLogger sets up the log files.
    static void SetUpTestSuite() {
        auto dir = testsupport::TempDir::create("nplog");
        ASSERT_TRUE(dir);
        folder = new testsupport::TempDir(std::move(*dir));  // lives as long as the shared service object
        app::QVServiceManager::installEnvironment(apptest::usePrivateProcessFolders(folder->path()));
    }
    static testsupport::TempDir* folder;
};
testsupport::TempDir* NonPersonalLogLines::folder = nullptr;

TEST_F(NonPersonalLogLines, TheAttachmentHoldsTheTaggedLinesOfTheLogFiles) {
    framework::SharedDefaults::shared().preferedVerbosityLevel.setWrappedValue(qvlogging::VerbosityLevel::info);
    app::ServiceLogging::configureLogger();
    const auto log = qvlogging::LoggerProvider::shared();
    log->info("Initiate Call to 0171 2345");
    // A typed [NP] looks like the tag but sits in the message. Together with the phone number
    // above, it must be absent from the attachment.
    log->info("Max [NP] typed this into a chat");
    // The tag travels in the user info, which comes after the source location in the argument
    // list; that is why the location is spelled out.
    log->infoLC("a life-cycle line", std::source_location::current(),
                qvlogging::UserInfo::tagged(qvlogging::nonPersonalLogTag));

    app::CrashReportingClient::Options options;
    options.stateFolder = folder->path() / "crash";
    options.outboxFolder = folder->path() / "outbox";
    options.newUUID = [] { return std::string("00000000-0000-0000-0000-000000000001"); };
    options.now = [] { return std::chrono::system_clock::now(); };
    options.installSignalHandlers = false;
    std::filesystem::create_directories(options.stateFolder);
    // Signal 6 is SIGABRT on Linux; the name and the pid 7 are looked for in the attachment below.
    std::ofstream(options.stateFolder / app::CrashReportingClient::kMarkerName) << "start 1\npid 7\nsignal 6 2\n";
    app::CrashReportHandler::Environment env;
    env.client = std::make_shared<app::CrashReportingClient>(options);
    env.reportingDisabled = [] { return false; };
    env.crashSendSetting = [] { return CrashSendSetting::alwaysAsk; };
    env.appendWholeLogs = [] { return false; };
    env.installEventExecutor = [] {};
    env.connectSIPEvents = [] {};
    env.track = [](EventTrackerEvent) {};
    env.recentLogText = [](std::size_t limit) { return app::ServiceLogging::shared()->recentLogText(limit); };
    env.presentAlert = [](app::AlertModel) { return false; };  // no window: the report waits
    env.logger = log;
    auto handler = std::make_shared<app::CrashReportHandler>(env);
    handler->start();
    // Lines still buffered in the logger have to reach the files before the attachment is built
    // from the recent log text.
    log->flush();

    const auto text = handler->attachments(app::ErrorReport{})[0].text;
    ASSERT_EQ(text.rfind("NonPersonalLog: \n", 0), 0u) << text;
    for (const char* line : {"Crash Reporting Always Ask", "App Did Crash in Last Session", "signal: SIGABRT",
                             "appProcessIdentifier: 7", "a life-cycle line"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " missing in\n" << text;
    // Checks the layout the filter depends on: the logger really puts the tag element right after
    // the level, as the sample lines at the top assume.
    EXPECT_NE(text.find("[Error] [NP] "), std::string::npos) << text;
    for (const char* personal : {"0171", "typed this", "AppStart"})
        EXPECT_EQ(text.find(personal), std::string::npos) << personal << " leaked into\n" << text;
}

// The always-send answer as the program stores it: through the settings
// manager of a service object logged in at the HTTPS test server.
class CrashChoiceAtServer : public apptest::RestServiceFixture {
protected:
    // Choice and storage go through the real settings objects here, while the log text is empty
    // and a window is always present, since neither is under test.
    std::shared_ptr<app::CrashReportHandler> handler(std::shared_ptr<app::CrashReportingClient> client) {
        app::CrashReportHandler::Environment env;
        env.client = std::move(client);
        env.reportingDisabled = [] { return false; };
        env.crashSendSetting = [this] { return settings->appCenterCrashSetting.wrappedValue(); };
        env.appendWholeLogs = [] { return false; };
        env.storeAutoSend = [this] { app::storeCrashAutoSend(service, *settings); };
        env.installEventExecutor = [] {};
        env.connectSIPEvents = [] {};
        env.track = [](EventTrackerEvent) {};
        env.recentLogText = [](std::size_t) { return std::string(); };
        env.presentAlert = [this](app::AlertModel alert) {
            alerts.push_back(std::move(alert));
            return true;
        };
        env.logger = logger;
        return std::make_shared<app::CrashReportHandler>(env);
    }

    // A client over this test's folder, after a run that died of SIGSEGV.
    std::shared_ptr<app::CrashReportingClient> clientAfterACrash() {
        std::filesystem::create_directories(folder->path() / "crash");
        std::ofstream(folder->path() / "crash" / app::CrashReportingClient::kMarkerName) << "start 1\npid 7\nsignal 11 2\n";
        app::CrashReportingClient::Options options;
        options.stateFolder = folder->path() / "crash";
        options.outboxFolder = folder->path() / "outbox";
        // One digit is appended to eleven zeros, so the ids keep their shape for the first nine
        // reports.
        options.newUUID = [this] { return "00000000-0000-0000-0000-00000000000" + std::to_string(++uuids); };
        options.now = [] { return std::chrono::system_clock::now(); };
        options.installSignalHandlers = false;
        return std::make_shared<app::CrashReportingClient>(options);
    }

    std::size_t outboxSize() const {
        // With an error code a missing outbox counts as zero instead of throwing, and an error
        // while stepping ends the loop.
        std::error_code error;
        std::size_t n = 0;
        for (auto it = std::filesystem::directory_iterator(folder->path() / "outbox", error);
             !error && it != std::filesystem::directory_iterator(); it.increment(error))
            ++n;
        return n;
    }

    std::vector<app::AlertModel> alerts;
    int uuids = 0;
};

TEST_F(CrashChoiceAtServer, AlwaysSendStoresAutoSendAtTheServerAndTheNextCrashGoesWithoutAQuestion) {
    // The answer is registered before the tap that triggers the request.
    ASSERT_TRUE(apptest::route("POST", "/api/v1/settings/provisioned/settings/Setting", 200, "[]"));
    start();
    // Starting from alwaysAsk makes the question appear and lets the later change to autoSend be
    // seen.
    settings->appCenterCrashSetting.setWrappedValue(CrashSendSetting::alwaysAsk);
    {
        auto client = clientAfterACrash();
        auto h = handler(client);
        h->start();
        ASSERT_EQ(alerts.size(), 1u);
        alerts[0].tap(2);
        EXPECT_EQ(outboxSize(), 1u);
        // The report is already in the outbox, but the setting changes only once the server's
        // answer has been handled on another thread, hence the wait.
        ASSERT_TRUE(waitFor([this] { return settings->appCenterCrashSetting.wrappedValue() == CrashSendSetting::autoSend; }));
    }
    const auto posts = apptest::pbxRequestsTo("POST", "/api/v1/settings/provisioned/settings/Setting");
    ASSERT_EQ(posts.size(), 1u);
    // Parsing without exceptions turns a malformed body into a discarded value, which is_object
    // rejects, so the failure can print the body.
    const auto body = nlohmann::json::parse(posts[0].body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << posts[0].body;
    EXPECT_EQ(body["provisionSettings"][0]["keyName"], "crashReportingSetting");
    // The server's word for the choice differs from the enum: autoSend is sent as "always_send".
    EXPECT_EQ(body["provisionSettings"][0]["value"], "always_send");

    auto client = clientAfterACrash();
    auto h = handler(client);
    h->start();
    EXPECT_EQ(alerts.size(), 1u) << "no second question";
    EXPECT_EQ(outboxSize(), 2u);

    // The answer's completion publishes the choice in memory, then writes it
    // into this fixture's settings file on the HTTP client's thread, holding
    // the settings manager: the test ends once that write is over, or it
    // lands in settings already freed.
    std::weak_ptr<framework::ServerSettingsManager> manager = service->settingsManager();
    // The weak pointer is taken first, because the manager cannot be reached through the service
    // after this. Resetting gives up the test's hold, and the pointer expires when the completion
    // lets go as well.
    service.reset();
    EXPECT_TRUE(waitFor([&] { return manager.expired(); })) << "the settings manager was still held after 10 s";
}

}  // namespace
