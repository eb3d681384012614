// The launch with the program's own neighbours in a fresh home: the SIP
// layer comes up with the program's settings, the stored values are
// written, and termination takes the SIP layer down again. The launch runs
// in a process of its own, as the program's does: it moves the process's
// home and folders and brings the process's shared settings, SIP layer and
// services up over them, which no later test in the same process could
// undo.

#include <gtest/gtest.h>

#include <QVLogging/Destination.h>
#include <QVLogging/LogConfiguration.h>
#include <QVLogging/LoggerProvider.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "PbxServer.h"
#include "TestKeychain.h"
#include "app/Service/BackgroundScheduler.h"
#include "app/Service/ProgramCallControl.h"
#include "app/Service/LogSendHelper.h"
#include "framework/Keychain/RESTUserData.h"
#include "platform/MemoryKeychain.h"
#include "app/Shell/AppDelegate.h"
#include "app/Shell/FirstWindowGate.h"
#include "app/Shell/DeviceIdentifier.h"
#include "app/Shell/ProcessNeighbours.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "pjsipkit/SIPLogfileManager.h"
#include "pjsipkit/SIPRuntimeManager.h"
#include "pjsipkit/SIPSettings.h"
#include "pjsipkit/accounts/SIPAccountManager.h"
#include "platform/BackgroundTaskScheduler.h"
#include "platform/DefaultsSuite.h"
#include "platform/MainQueue.h"
#include "platform/ManualRunLoop.h"
#include "testsupport/OwnProcessTest.h"
#include "testsupport/TestMainQueue.h"
#include "platform/NotificationCenter.h"
#include "testsupport/TempDir.h"

namespace {

using namespace std::chrono_literals;

class LaunchLines final : public qvlogging::Destination {
public:
    LaunchLines() : Destination("launch-lines") { setOutputLevel(qvlogging::LogLevel::verbose); }
    bool has(const std::string& text) {
        std::lock_guard lock(mutex_);
        for (const auto& line : lines_)
            if (line == text) return true;
        return false;
    }

protected:
    void output(const qvlogging::LogDetails& details, std::string_view) override {
        std::lock_guard lock(mutex_);
        lines_.push_back(details.message);
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Names the fresh home to the launch's own process; without it (a run of
// every disabled test) the launch does not run in the test's process.
constexpr const char* kLaunchHomeEnv = "CALVORIA_TEST_LAUNCH_HOME";

TEST(ProcessLaunch, AFreshHomeGetsTheProgramsSIPSettingsAndStoredValues) {
    auto home = testsupport::TempDir::create("launch");
    ASSERT_TRUE(home);
    const auto root = home->path().string();
    auto ran = testsupport::runTestInItsOwnProcess(
        "ProcessLaunchInItsProcess.DISABLED_AFreshHomeGetsTheProgramsSIPSettingsAndStoredValues",
        {{kLaunchHomeEnv, root},
         {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
         {"HOME", root},
         {"XDG_DATA_HOME", root + "/data"},
         {"XDG_CONFIG_HOME", root + "/config"},
         {"XDG_CACHE_HOME", root + "/cache"},
         {"CALVORIA_APP_GROUP_DIR", root + "/group"}},
        80s);
    ASSERT_TRUE(ran) << ran.error();
}

TEST(ProcessLaunchInItsProcess, DISABLED_AFreshHomeGetsTheProgramsSIPSettingsAndStoredValues) {
    if (!std::getenv(kLaunchHomeEnv)) GTEST_SKIP() << "the launch runs in a process of its own";

    testsupport::TestMainQueue mainQueue;
    auto loop = mainQueue.loop();
    auto lines = std::make_shared<LaunchLines>();
    qvlogging::LoggerProvider::shared()->add(lines);
    // A stored login at the test PBX, which reports an old server version.
    ASSERT_TRUE(apptest::resetPbx(false));
    ASSERT_TRUE(apptest::route("GET", "/api/version", 200, R"({"apiVersion":9,"buildInfos":"b","serverVersion":"2.16"})"));
    app::ServiceEnvironment environment;
    environment.keychain = apptest::makeMemoryKeychain(std::make_shared<platform::MemoryKeychain>(),
                                                       qvlogging::LoggerProvider::shared());
    ASSERT_TRUE(environment.keychain
                    ->updateRestUserData(std::make_shared<framework::RESTUserData>(apptest::serverHost(),
                                                                                  apptest::validStoredToken()))
                    .ok());
    environment.restOptions.transport.caFile = apptest::pbx().server->caFile();
    // A stored verbosity of debug (configuration version 4 keeps it).
    ASSERT_TRUE(platform::DefaultsSuite::standard()->set("X-Q-CN", std::int64_t{4}).ok());
    framework::SharedDefaults::shared().preferedVerbosityLevel.setWrappedValue(qvlogging::VerbosityLevel::debug);
    int unsupported = 0;
    auto observer = platform::NotificationCenter::defaultCenter().addObserver(
        "unsupportedServerVersion", [&unsupported](const auto&) { ++unsupported; });
    auto neighbours =
        std::make_shared<app::ProcessNeighbours>(std::vector<std::string>{"Calvoria"}, std::move(environment));
    // A log file of a run two months ago.
    auto& logConfiguration = qvlogging::LogConfiguration::shared();
    const auto oldLog = logConfiguration.logDirectory() / "two-months-old.log";
    std::filesystem::create_directories(oldLog.parent_path());
    std::ofstream(oldLog) << "old\n";
    logConfiguration.setFileDateReader([oldLog](const std::filesystem::path& file) -> std::optional<qvlogging::TimePoint> {
        if (file == oldLog) return std::chrono::system_clock::now() - std::chrono::hours(24 * 60);
        return qvlogging::fileCreationDate(file);
    });
    platform::NotificationCenter center;
    {
        app::AppDelegate delegate(neighbours, center);
        ASSERT_TRUE(delegate.didFinishLaunching());
        // The scan for old logs competes with the first frame: it waits.
        EXPECT_TRUE(std::filesystem::exists(oldLog)) << "the old logs were cleared before the first window";
        // No window comes up here: the SIP set-up and the version read, held
        // for the first window, start when the gate's longest wait ends.
        loop->advance(app::FirstWindowGate::kLongestWait);
        // The log step ran before the SIP set-up: the engine's start level.
        EXPECT_EQ(platform::DefaultsSuite::standard()->integer(sip::SIPLogfileManager::kLogLevelKey), 5);
        auto& sip = sip::SIPSettings::shared();
        // The SIP set-up runs on a background queue; its effects are polled.
        const auto eventually = [&loop](const std::function<bool()>& done) {
            const auto end = std::chrono::steady_clock::now() + 20s;
            while (!done() && std::chrono::steady_clock::now() < end) {
                loop->runPending();
                std::this_thread::sleep_for(10ms);
            }
            return done();
        };
        ASSERT_TRUE(eventually([] { return sip::SIPAccountManager::shared()->accountTimeout() == 2.4; }));
        EXPECT_TRUE(eventually([&oldLog] { return !std::filesystem::exists(oldLog); }))
            << "the old logs were not cleared after the first window";
        EXPECT_TRUE(eventually([&lines] { return lines->has("Did Configure Opus: true"); }));
        // The engine's media error reaches the SIP event receiver.
        sip::SIPLogfileManager::shared().onMediaError170488Detected()();
        EXPECT_TRUE(lines->has("Detected 170488 Error. This might be an SRTP Missconfiguration"));
        EXPECT_TRUE(framework::SharedDefaults::shared().srtpErrorMode.wrappedValue());
        // The screens' dial requests come with the program's call control.
        ASSERT_TRUE(app::ProgramCallControl::shared());
        EXPECT_TRUE(app::ProgramCallControl::shared()->outgingCallUIHelper());
        const auto& bundle = app::Bundle::main();
        EXPECT_EQ(sip.appName(), "Calvoria macOS " + bundle.appVersion + "_B" + bundle.buildNumber);
        EXPECT_EQ(sip.appIdentifier(), app::deviceIdentifierHash().value_or("default"));
        EXPECT_EQ(sip.poolSize(), 200);
        EXPECT_TRUE(sip.callKitMode());
        EXPECT_TRUE(sip.reinviteCallsAfterNetChange());
        EXPECT_TRUE(sip.ignoreIncomingCallsWithoutQVPushID());
        EXPECT_FALSE(sip.ignoreDuplicateIncomingCalls());
        EXPECT_EQ(framework::SharedDefaults::shared().identifierForVendorAndApp.wrappedValue(), app::deviceIdentifierHash());
        EXPECT_TRUE(platform::DefaultsSuite::standard()->object("startupDate"));
        EXPECT_FALSE(framework::SharedDefaults::shared().enableFixedStatusFeature.wrappedValue());
        EXPECT_TRUE(lines->has("Did Finish Launching Finished with Options: [:]"));
        EXPECT_TRUE(eventually([&unsupported] { return unsupported == 1; }));
        EXPECT_TRUE(lines->has(std::string("didRegsitererror ") + app::ProcessNeighbours::kNoRemoteNotificationService));

        // Entering the background asks for the next refresh ten minutes
        // ahead; on the main queue's clock it then runs.
        delegate.handleDidEnterBackground();
        const auto& refresh = app::BackgroundScheduler::shared().identifier();
        const auto pending = platform::BackgroundTaskScheduler::shared().pendingTaskRequests();
        ASSERT_EQ(pending.size(), 1u);
        EXPECT_EQ(pending[0].identifier, refresh);
        EXPECT_NEAR(std::chrono::duration<double>(pending[0].earliestBeginDate - std::chrono::system_clock::now()).count(),
                    600.0, 5.0);
        loop->advance(599s);
        EXPECT_FALSE(lines->has("-> " + refresh));
        loop->advance(1s);
        EXPECT_TRUE(lines->has("-> " + refresh));

        delegate.applicationWillTerminate();
        EXPECT_TRUE(lines->has("did close Dazerer DB"));
    }
    loop->runPending();
    logConfiguration.setFileDateReader(nullptr);
    qvlogging::LoggerProvider::shared()->remove(lines);
}

}  // namespace
