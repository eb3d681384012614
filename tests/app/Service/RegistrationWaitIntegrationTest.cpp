// The SIP layer's registration wait and the stack's log level, with the
// layer started as the program starts it and kamailio as the registrar. The
// main queue runs on a fake clock that the test moves; the SIP worker and
// kamailio run in real time.

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "../pjsipkit/Eventually.h"
#include "../pjsipkit/ProgramLayer.h"
#include "ServiceTestSupport.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/QVServiceManager/ServiceLogging.h"
#include "pjsipkit/SIPLogfileManager.h"
#include "pjsipkit/SIPRuntimeManager.h"
#include "pjsipkit/accounts/Account.h"
#include "platform/AppLifecycle.h"
#include "testsupport/KamailioServer.h"
#include "testsupport/TestCa.h"

namespace {

using namespace std::chrono_literals;
using AccountPtr = sip::SIPAccountManager::AccountPtr;

struct WaitOutcome {
    std::atomic<bool> done{false};
    AccountPtr account;  // written before `done`
    std::thread::id thread;
};

class RegistrationWait : public ::testing::Test {
protected:
    void SetUp() override {
        auto createdCa = testsupport::TestCa::create();
        ASSERT_TRUE(createdCa) << createdCa.error();
        ca = std::move(*createdCa);
        auto server = testsupport::KamailioServer::start(*ca, {.user = callstest::kUser, .password = callstest::kPassword});
        ASSERT_TRUE(server) << server.error();
        kamailio = std::move(*server);
        auto dir = testsupport::TempDir::create("regwait");
        ASSERT_TRUE(dir) << dir.error();
        data.emplace(std::move(*dir));
        platform::AppLifecycle::shared().set(platform::AppState::active);
        layer = std::make_unique<callstest::ProgramLayer>(data->path());
        ASSERT_TRUE(layer->startedOk);
        // From here on the main queue is the test's, on a fake clock.
        platform::MainQueue::install(loop);
    }
    void TearDown() override {
        if (HasFailure() && layer) {
            layer->dumpLog();
            std::cerr << kamailio->logTail(40) << "\n";
        }
        service.reset();
        loop->runPending();
        if (layer) platform::MainQueue::install(layer->mainLoop);
        layer.reset();
        platform::AppLifecycle::shared().set(platform::AppState::background);
    }

    // Starts a wait of `seconds`; the outcome fills in when it resumes.
    std::shared_ptr<WaitOutcome> wait(double seconds) {
        auto outcome = std::make_shared<WaitOutcome>();
        sip::SIPAccountManager::shared()->ensureDefaultAccountHasRegistration(seconds, [outcome](AccountPtr account) {
            outcome->account = std::move(account);
            outcome->thread = std::this_thread::get_id();
            outcome->done.store(true);
        });
        return outcome;
    }
    // Pumps the main queue until the wait resumed or armed its next poll
    // 0.1 s ahead (the SIP worker answers in real time); true when a poll
    // is armed.
    bool pollArmed() { return loop->fakeClock().nextDeadline() == now() + 100ms; }
    bool nextPollPending(const WaitOutcome& outcome) {
        EXPECT_TRUE(sipcoretest::eventually(
            [&] {
                loop->runPending();
                return outcome.done.load() || pollArmed();
            },
            20s));
        return !outcome.done.load() && pollArmed();
    }
    platform::Clock::time_point now() const { return loop->clock()->now(); }

    std::unique_ptr<testsupport::TestCa> ca;
    std::unique_ptr<testsupport::KamailioServer> kamailio;
    std::optional<testsupport::TempDir> data;
    std::unique_ptr<callstest::ProgramLayer> layer;
    std::shared_ptr<platform::ManualRunLoop> loop = std::make_shared<platform::ManualRunLoop>();
    std::shared_ptr<app::QVServiceManager> service;
};

TEST_F(RegistrationWait, PollsUntilTheDeadlineAndReturnsTheRegisteredDefaultAccount) {
    // A negative wait resumes with nothing at once, before asking anything.
    auto negative = wait(-1.0);
    EXPECT_TRUE(negative->done);
    EXPECT_EQ(negative->account, nullptr);
    EXPECT_FALSE(pollArmed());

    // No default account: asked at 0, 0.1, 0.2 and 0.3 s; at 0.4 s the
    // deadline (0.35 s) has passed and the wait resumes with nothing.
    const auto start = now();
    auto none = wait(0.35);
    int polls = 0;
    while (nextPollPending(*none)) {
        ++polls;
        loop->advance(100ms);
        ASSERT_LE(polls, 10);
    }
    EXPECT_TRUE(none->done);
    EXPECT_EQ(none->account, nullptr);
    EXPECT_EQ(polls, 4);
    EXPECT_EQ(now() - start, 400ms);
    EXPECT_TRUE(none->thread == std::this_thread::get_id()) << "the deadline check runs on the main queue";

    // An account that registers during the wait is returned.
    auto midway = wait(100000.0);
    ASSERT_TRUE(nextPollPending(*midway));
    auto added = std::async(std::launch::async, [this] { return layer->addAccount(kamailio->tcpPort()); });
    const auto realLimit = std::chrono::steady_clock::now() + 30s;
    while (nextPollPending(*midway) && std::chrono::steady_clock::now() < realLimit) loop->advance(100ms);
    ASSERT_EQ(added.wait_for(20s), std::future_status::ready);
    auto account = added.get();
    ASSERT_TRUE(account) << account.error().description();
    ASSERT_TRUE(midway->done);
    ASSERT_NE(midway->account, nullptr);
    EXPECT_EQ(midway->account, account.value());
    EXPECT_TRUE(midway->account->hasRegistration());
    EXPECT_NE(kamailio->process().stderrText().find("REGISTER received for"), std::string::npos);

    // Registered at the first check: returned without any pause.
    const auto before = now();
    auto registered = wait(3.0);
    ASSERT_TRUE(sipcoretest::eventually([&] { return registered->done.load(); }, 20s));
    EXPECT_EQ(registered->account, account.value());
    EXPECT_EQ(now(), before);
    EXPECT_FALSE(pollArmed());
}

TEST_F(RegistrationWait, StackLevelFollowsTheVerbosityOnlyAfterARunningRestartEnds) {
    ASSERT_TRUE(sip::SIPRuntimeManager::isReady());
    auto made = testsupport::TempDir::create("levels");
    ASSERT_TRUE(made);
    testsupport::TempDir folder = std::move(*made);
    auto settings = std::make_shared<framework::SharedDefaults>(std::make_shared<framework::SharedDefaultsAccess>(
        platform::DefaultsSuite::atPath(folder.path() / "shared.json"), std::nullopt));
    app::ServiceEnvironment env;
    env.logger = qvlogging::Logger::create("levels");
    env.keychain = apptest::makeMemoryKeychain(std::make_shared<platform::MemoryKeychain>(), env.logger);
    env.standardDefaults = platform::DefaultsSuite::atPath(folder.path() / "standard.json");
    env.sharedDefaults = settings;
    env.background = [](std::function<void()> work) { work(); };
    env.startNetworkMonitoring = [] {};
    // No SIP runtime wait and no level setter of its own: the SIP layer's.
    service = app::QVServiceManager::create(env);

    using V = qvlogging::VerbosityLevel;
    auto& logs = sip::SIPLogfileManager::shared();
    for (const auto& [verbosity, level] : std::vector<std::pair<V, std::int64_t>>{{V::verbose, 6}, {V::error, 2}, {V::off, 0},
                                                                                 {V::info, 4}, {V::error, 2}}) {
        SCOPED_TRACE(level);
        settings->preferedVerbosityLevel.setWrappedValue(verbosity);
        const std::int64_t before = logs.persistedLogLevel();
        sip::SIPRuntimeManager::setRestartUnderWay(true);
        service->logging().applySIPLogLevel();
        EXPECT_EQ(logs.persistedLogLevel(), before) << "handed over during the restart";
        sip::SIPRuntimeManager::setRestartUnderWay(false);
        EXPECT_EQ(logs.persistedLogLevel(), level);
        EXPECT_NE(logs.persistedLogLevel(), 1);
    }
    // With no restart running, the level goes over at once.
    settings->preferedVerbosityLevel.setWrappedValue(V::debug);
    service->logging().applySIPLogLevel();
    EXPECT_EQ(logs.persistedLogLevel(), 5);
}

}  // namespace
