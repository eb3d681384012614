// Log routing by engine level, the persisted level, masking of credentials
// and the engine events that stand for log markers.

#include "LogCollector.h"

#include "EngineLogging.h"

#include <pjsipkit/SIPDispatch.h>
#include <pjsipkit/SIPLogfileManager.h>
#include <pjsipkit/SIPServiceManager.h>
#include <pjsipkit/SIPSettings.h>

#include <platform/DefaultsSuite.h>
#include <platform/FakeClock.h>

#include <linphone/logging.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <utility>
#include <vector>

namespace {

using sip::SIPLogfileManager;

class SIPLogfileManagerTest : public testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("sip-logfile-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(folder);
        defaults = platform::DefaultsSuite::atPath(folder / "standard.json");
        sip::SIPLogger::shared().setExternalLogger(log);
        manager = std::make_shared<SIPLogfileManager>(defaults, &settings, clock,
                                                      [this](std::int32_t level) { applied.push_back(level); });
    }
    void TearDown() override {
        sip::SIPLogger::shared().setExternalLogger(nullptr);
        sip::SIPServiceManager::reset();
        std::filesystem::remove_all(folder);
    }
    // Waits until the worker has run what was handed to it.
    void drainWorker() { sip::SIPDispatch::syncOnWorkerThread([] {}); }

    static inline int counter = 0;
    std::filesystem::path folder;
    std::shared_ptr<platform::DefaultsSuite> defaults;
    sip::SIPSettings settings;
    std::shared_ptr<platform::FakeClock> clock = std::make_shared<platform::FakeClock>();
    std::shared_ptr<sipcoretest::LogCollector> log = std::make_shared<sipcoretest::LogCollector>();
    std::vector<std::int32_t> applied;
    std::shared_ptr<SIPLogfileManager> manager;
};

TEST_F(SIPLogfileManagerTest, LinesAreRoutedByEngineLevel) {
    const std::pair<int, const char*> table[] = {{0, "severe"}, {1, "severe"}, {2, "error"},   {3, "warning"},
                                                 {4, "info"},   {5, "info"},   {6, "debug"},   {7, "verbose"},
                                                 {-1, "verbose"}};
    for (auto [level, routed] : table) {
        log->clear();
        manager->logMessage("line", level);
        EXPECT_EQ(log->lines(), std::vector<std::string>{std::string(routed) + ":line"}) << level;
    }
}

TEST_F(SIPLogfileManagerTest, EngineLevelsMapOntoTheLayersLevels) {
    EXPECT_EQ(sip::stackLevelForEngineLevel(LinphoneLogLevelFatal), 0);
    EXPECT_EQ(sip::stackLevelForEngineLevel(LinphoneLogLevelError), 1);
    EXPECT_EQ(sip::stackLevelForEngineLevel(LinphoneLogLevelWarning), 2);
    EXPECT_EQ(sip::stackLevelForEngineLevel(LinphoneLogLevelMessage), 4);
    EXPECT_EQ(sip::stackLevelForEngineLevel(LinphoneLogLevelTrace), 5);
    EXPECT_EQ(sip::stackLevelForEngineLevel(LinphoneLogLevelDebug), 6);
    // SIP messages (engine "message" lines) show from level 4 on.
    EXPECT_FALSE(sip::engineMaskForStackLevel(3) & LinphoneLogLevelMessage);
    EXPECT_TRUE(sip::engineMaskForStackLevel(4) & LinphoneLogLevelMessage);
    EXPECT_FALSE(sip::engineMaskForStackLevel(5) & LinphoneLogLevelDebug);
    EXPECT_TRUE(sip::engineMaskForStackLevel(6) & LinphoneLogLevelDebug);
    EXPECT_EQ(sip::engineMaskForStackLevel(0), static_cast<unsigned>(LinphoneLogLevelFatal));
    // Read back from the engine: 2 and 3 show the same lines, above 6 is 6.
    const std::int32_t before = sip::SIPLogfileManager::engineLogLevel();
    for (const auto& [applied, read] : std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 4}, {5, 5}, {6, 6}, {9, 6}}) {
        sip::applyEngineLogLevel(applied);
        EXPECT_EQ(sip::SIPLogfileManager::engineLogLevel(), read) << applied;
    }
    sip::applyEngineLogLevel(before);
}

TEST_F(SIPLogfileManagerTest, CredentialsAreMaskedInEveryLine) {
    const std::string message =
        "REGISTER sip:localhost SIP/2.0\r\n"
        "Authorization: Digest username=\"alice\", response=\"0123abcd\"\r\n"
        "proxy-authorization:Digest nonce=\"x\", response=\"feed\"\r\n"
        "X-Authorization-Hint: keep\r\n"
        "Content-Length: 0\r\n";
    manager->logMessage(message, 4);
    const auto lines = log->lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].find("response="), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("Authorization: Digest ***\r\n"), std::string::npos);
    EXPECT_NE(lines[0].find("proxy-authorization:Digest ***\r\n"), std::string::npos);
    EXPECT_NE(lines[0].find("X-Authorization-Hint: keep"), std::string::npos);
    EXPECT_EQ(SIPLogfileManager::maskCredentials("no secrets here"), "no secrets here");
    EXPECT_EQ(SIPLogfileManager::maskCredentials("Authorization: Basic abc"), "Authorization: Basic ***");
}

TEST_F(SIPLogfileManagerTest, LevelRequestsPersistAndApplyOnlyChanges) {
    settings.setDisableCallDumpCreation(true);
    manager->setLevelForLogging(5);
    drainWorker();
    EXPECT_EQ(manager->savedLogLevel(), 5);
    EXPECT_EQ(defaults->integer(SIPLogfileManager::kLogLevelKey), 5);
    EXPECT_EQ(applied, std::vector<std::int32_t>{5});

    manager->setLevelForLogging(5);  // already persisted: nothing more
    drainWorker();
    EXPECT_EQ(applied.size(), 1u);

    // A fresh object over the same suite reads the persisted level.
    SIPLogfileManager other(defaults, &settings, clock, [](std::int32_t) {});
    EXPECT_EQ(other.persistedLogLevel(), 5);

    // Call dumps need the engine's level-4 lines.
    settings.setDisableCallDumpCreation(false);
    log->clear();
    manager->setLevelForLogging(2);
    drainWorker();
    EXPECT_EQ(manager->savedLogLevel(), 4);
    EXPECT_EQ(applied.back(), 4);
    EXPECT_EQ(log->matching("Call Dump Creation is enabled. Will use loglevel 4").size(), 1u);
    EXPECT_EQ(log->matching("Will Update PJ_LOG Level to 2 (LogLevel)").size(), 1u);

    // Nothing persisted yet and level 0 requested: nothing stored or applied.
    settings.setDisableCallDumpCreation(true);
    auto freshSuite = platform::DefaultsSuite::atPath(folder / "other.json");
    std::vector<std::int32_t> none;
    SIPLogfileManager fresh(freshSuite, &settings, clock, [&](std::int32_t l) { none.push_back(l); });
    fresh.setLevelForLogging(0);
    drainWorker();
    EXPECT_EQ(fresh.savedLogLevel(), 0);
    EXPECT_FALSE(freshSuite->integer(SIPLogfileManager::kLogLevelKey));
    EXPECT_TRUE(none.empty());
}

TEST_F(SIPLogfileManagerTest, InviteToRingingIsTimed) {
    manager->stackInviteReceived();
    clock->advance(std::chrono::milliseconds(100));
    manager->stackInviteReceived();  // the later INVITE counts
    clock->advance(std::chrono::milliseconds(1250));
    manager->stackRingingSent();
    manager->stackRingingSent();  // no INVITE since: no duration
    EXPECT_EQ(log->lines(), (std::vector<std::string>{"info:Received Invite", "info:Received Invite",
                                                      "info:send ringing", "info:Duration: 1.25",
                                                      "info:send ringing"}));
}

class CountingCallManager : public sip::CoreSIPCallManager {
public:
    int onIncomingCall(LinphoneAccount*, LinphoneCall*) override { return 1; }
    int onCallState(LinphoneCall*) override { return 1; }
    int onCallState(LinphoneCall*, int, const std::string&) override { return 1; }
    bool shouldRingBackForCall(LinphoneCall*) override { return true; }
    void createCallDumps() override { ++dumps; }
    std::atomic<int> dumps{0};
};

TEST_F(SIPLogfileManagerTest, MediaEventsReachTheirHandlers) {
    auto calls = std::make_shared<CountingCallManager>();
    sip::SIPServiceManager::Managers managers;
    managers.call = calls;
    sip::SIPServiceManager::initiateWithManagers(managers);
    int mediaErrors = 0;
    manager->setOnMediaError170488Detected([&] { ++mediaErrors; });
    manager->stackMediaErrorDetected();
    EXPECT_EQ(mediaErrors, 1);

    settings.setDisableCallDumpCreation(true);
    manager->stackCallMediaEnded();
    EXPECT_EQ(calls->dumps.load(), 0);
    settings.setDisableCallDumpCreation(false);
    manager->stackCallMediaEnded();
    EXPECT_EQ(calls->dumps.load(), 1);

    manager->setOnMediaError170488Detected(nullptr);  // back to doing nothing
    manager->stackMediaErrorDetected();
    EXPECT_EQ(mediaErrors, 1);
}

}  // namespace
