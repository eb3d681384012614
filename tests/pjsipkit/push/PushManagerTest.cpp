// The push manager on a fed push registry, a hand-pumped main queue and a
// fake clock: token handling, the timeline of a push, the guard chain of
// the preparation for inactivity and the clean-up after a call.

#include "../MainLoopFixture.h"

#include <pjsipkit/SIPRuntimeManager.h>
#include <pjsipkit/SIPSettings.h>
#include <pjsipkit/calls/SIPCallManager.h>
#include <pjsipkit/push/SIPPushManager.h>

#include <platform/DefaultsSuite.h>
#include <platform/RuntimeLog.h>
#include <testsupport/TempDir.h>

#include <gmock/gmock.h>

#include <chrono>

namespace pushtest {
namespace {

using namespace std::chrono_literals;
using sip::SIPPushManager;
using AppState = sip::SIPAccountManager::AppState;
using Reason = SIPPushManager::InactivityReason;
using testing::ElementsAre;
using testing::IsEmpty;

// Records what the manager reports so that tests can compare it afterwards. Returning true lets
// the handling of each push go on.
struct Delegate : sip::SIPPushManagerDelegate {
    void pushManagerDidUpdateVoIPToken(SIPPushManager&, const std::string& token) override { tokens.push_back(token); }
    bool pushManagerShouldHandlePush(SIPPushManager&, const platform::PushPayload& payload,
                                     const std::string& type) override {
        pushes.emplace_back(payload, type);
        return true;
    }
    std::vector<std::string> tokens;
    std::vector<std::pair<platform::PushPayload, std::string>> pushes;
};

// Background task requests and endings, with the fake time they happened at.
struct Tasks : sip::SIPRuntimeManagerDelegate {
    explicit Tasks(platform::FakeClock& clock) : clock(clock) {}
    void runtimeManagerStartBackgroundTask(sip::SIPRuntimeManager&, const std::string& id) override {
        started.emplace_back(id, clock.now());
    }
    void runtimeManagerStopBackgroundTask(sip::SIPRuntimeManager&, const std::string& id) override {
        ended.emplace_back(id, clock.now());
    }
    // Held by reference, so the clock of the fixture's loop has to outlive each callback that
    // stamps a time.
    platform::FakeClock& clock;
    std::vector<std::pair<std::string, platform::Clock::time_point>> started;
    std::vector<std::pair<std::string, platform::Clock::time_point>> ended;
};

// Replaces the push manager's surroundings with lambdas over plain fields. A test steers the
// manager by changing a field such as appState or activeCalls, and reads counters such as resets
// to see what it did. Deferred work goes through the main queue, so it waits until the test calls
// runPending or advance.
class PushManagerTest : public sipcoretest::MainLoopFixture {
protected:
    void SetUp() override {
        MainLoopFixture::SetUp();
        auto dir = testsupport::TempDir::create("push");
        ASSERT_TRUE(dir) << dir.error();
        dir_.emplace(std::move(*dir));
        defaults = platform::DefaultsSuite::atPath(dir_->file("standard.json"));
        // Zero point for the times that at() and ended() report.
        start = loop->fakeClock().now();
        tasks = std::make_shared<Tasks>(loop->fakeClock());
        sip::SIPRuntimeManager::instance()->setDelegate(tasks);
        // Two registered accounts with ids 0 and 1. Two are needed to show that the transports
        // stay up while one of them is still registered.
        for (int i = 0; i < 2; ++i) {
            auto account = std::make_shared<sip::Account>();
            account->setPjsuaAccountId(i);
            account->registrationProgressInfo()->setState(sip::AccountRegistrationInfoState::registered);
            accounts.push_back(account);
        }
        manager = SIPPushManager::create(environment());
        manager->setDelegate(delegate);
    }
    void TearDown() override {
        // The runtime manager is a process-wide instance. The recorder is detached before the base
        // class tears down, because it refers to the clock of that fixture's loop.
        sip::SIPRuntimeManager::instance()->setDelegate({});
        MainLoopFixture::TearDown();
    }

    // Each call builds a fresh environment, but the lambdas capture the fixture and not the
    // values. A manager therefore sees field changes made after its creation, and several managers
    // made in turn share the same fields.
    SIPPushManager::Environment environment() {
        SIPPushManager::Environment env;
        env.defaults = defaults;
        // Keeps the newest registry at hand so that tests can feed it. A second registration
        // overwrites the field and thereby drops the fixture's reference to the first.
        env.makeRegistry = [this](platform::PushRegistry::CallbackQueue queue) {
            registry = std::make_shared<platform::FedPushRegistry>(std::move(queue));
            return registry;
        };
        env.applicationState = [this] { return appState; };
        env.allAccounts = [this] { return accounts; };
        env.isOneExternalCallRegistered = [this] { return externalCall; };
        // Answers later, and reads activeCalls when the queued job runs, not when the question is
        // asked. A test has to pump the loop before the manager can act on the count.
        env.countActiveCalls = [this](std::function<void(std::size_t)> completion) {
            platform::MainQueue::async([this, completion] { completion(activeCalls); });
        };
        env.countAllCalls = [this] { return activeCalls; };
        // Parks the completion instead of calling it. The test decides when each de-registration
        // ends, in which order and with what result; until then the manager keeps waiting.
        env.deregister = [this](const std::shared_ptr<sip::Account>& account, SIPPushManager::Completion completion) {
            deregistrations.emplace_back(account, std::move(completion));
        };
        env.unsubscribeAll = [this](std::function<void()> completion) {
            ++unsubscribes;
            platform::MainQueue::async(std::move(completion));
        };
        // Worker jobs share the main queue, so they run in a fixed order on the test's thread.
        env.onWorker = [](std::function<void()> work) { platform::MainQueue::async(std::move(work)); };
        // Converts seconds to whole milliseconds and cuts off the rest: 7.5 becomes 7500 ms. The
        // delay then runs on the fake clock.
        env.background = [](double seconds, std::function<void()> work) {
            platform::MainQueue::asyncAfter(std::chrono::milliseconds(static_cast<long long>(seconds * 1000)),
                                            std::move(work));
        };
        env.resetTransports = [this] { ++resets; };
        env.restartInProgress = [this] { return restarting; };
        env.deactivateAudioSession = [this] { ++deactivations; };
        env.isMuted = [this] { return muted; };
        env.unmute = [this] { muted = false; };
        return env;
    }
    void registered() {
        manager->registerForVoIPPush();
        loop->runPending();
        ASSERT_TRUE(registry);
    }
    double at(platform::Clock::time_point t) const { return std::chrono::duration<double>(t - start).count(); }
    // Lists when the tasks with this id prefix ended, in the order of ending, as whole tenths of a
    // second since SetUp. A task that ended after 3.5 s gives "35", which keeps comparisons free
    // of floating point.
    std::vector<std::string> ended(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& [id, t] : tasks->ended) {
            if (id.rfind(prefix, 0) == 0) out.push_back(std::to_string(static_cast<int>(at(t) * 10)));
        }
        return out;
    }
    // Finishes every waiting de-registration with `result`.
    void finishDeregistrations(sip::Result<void> result) {
        auto waiting = std::exchange(deregistrations, {});
        for (auto& [account, completion] : waiting) completion(result);
        loop->runPending();
    }
    // Counts the log lines that contain the fragment. Fragments may begin with the level, as in
    // "error:", to check that as well.
    std::size_t lines(const std::string& part) const { return log->matching(part).size(); }

    std::optional<testsupport::TempDir> dir_;
    std::shared_ptr<platform::DefaultsSuite> defaults;
    platform::Clock::time_point start;
    std::shared_ptr<Tasks> tasks;
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
    std::shared_ptr<platform::FedPushRegistry> registry;
    std::vector<std::shared_ptr<sip::Account>> accounts;
    std::vector<std::pair<std::shared_ptr<sip::Account>, SIPPushManager::Completion>> deregistrations;
    // The default lets a preparation pass the application state guard; tests that want it stopped
    // there switch to active.
    AppState appState = AppState::background;
    bool externalCall = false;
    std::size_t activeCalls = 0;
    int unsubscribes = 0;
    int resets = 0;
    bool restarting = false;
    int deactivations = 0;
    bool muted = false;
    // Declared last and so released first, while the fields its environment reads through the
    // fixture still exist.
    std::shared_ptr<SIPPushManager> manager;
};

TEST(PushTokenTest, BytesBecomeTwoLowerCaseHexDigitsEach) {
    std::vector<std::uint8_t> thirtyTwo;
    // The largest value is 31 * 8 + 3 = 251, so each one fits in a byte, and 32 bytes have to give
    // 64 digits.
    for (int i = 0; i < 32; ++i) thirtyTwo.push_back(static_cast<std::uint8_t>(i * 8 + 3));
    EXPECT_EQ(SIPPushManager::hexString(thirtyTwo).size(), 64u);
    EXPECT_EQ(SIPPushManager::hexString({0x0A}), "0a");
    EXPECT_EQ(SIPPushManager::hexString({0xFF, 0x00, 0xB7}), "ff00b7");
    EXPECT_EQ(SIPPushManager::hexString({}), "");
    EXPECT_EQ(SIPPushManager::inactivityReason("afterExternalCall"), Reason::afterExternalCall);
    // The name has to match exactly; with a capital B it yields no reason.
    EXPECT_FALSE(SIPPushManager::inactivityReason("Background"));
}

TEST(DesktopPushRegistryTest, DeliversNothingAndSaysSoOncePerProcess) {
    std::vector<std::string> lines;
    platform::RuntimeLog::setHandler([&](platform::LogLevel, std::string_view text) { lines.emplace_back(text); });
    int posted = 0;
    // Both registries are built while the handler is installed. The notice appears once per
    // process, so the second one must add no line.
    platform::DesktopPushRegistry first([&](std::function<void()>) { ++posted; });
    platform::DesktopPushRegistry second([&](std::function<void()>) { ++posted; });
    // The handler refers to the local vector, so it has to be gone before the test returns.
    platform::RuntimeLog::setHandler(nullptr);
    first.setDesiredPushTypes({platform::PushRegistry::kTypeVoIP});
    EXPECT_EQ(first.desiredPushTypes().size(), 1u);
    EXPECT_FALSE(first.pushToken(platform::PushRegistry::kTypeVoIP));
    EXPECT_EQ(posted, 0);
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(PushManagerTest, AFedRegistryDeliversOnlyDesiredTypesOnItsQueue) {
    registered();
    platform::PushToken token{1, 2, 3};
    // This type was never asked for, so its token must not arrive. Both tokens are fed before the
    // loop runs, which also shows that the wanted one waits for the queue.
    registry->feedToken(token, "PKPushTypeFileProvider");
    registry->feedToken(token, platform::PushRegistry::kTypeVoIP);
    EXPECT_THAT(delegate->tokens, IsEmpty());
    loop->runPending();
    EXPECT_THAT(delegate->tokens, ElementsAre("010203"));
    EXPECT_EQ(registry->pushToken(platform::PushRegistry::kTypeVoIP), token);
}

TEST_F(PushManagerTest, ATokenIsStoredReportedAndNeverLoggedInFull) {
    registered();
    EXPECT_EQ(registry->desiredPushTypes(), std::set<std::string>{platform::PushRegistry::kTypeVoIP});
    platform::PushToken token(32, 0x0A);
    registry->feedToken(token, platform::PushRegistry::kTypeVoIP);
    loop->runPending();
    const std::string hex = SIPPushManager::hexString(token);
    EXPECT_THAT(delegate->tokens, ElementsAre(hex));
    EXPECT_EQ(defaults->string("x-voippush"), hex);
    EXPECT_EQ(manager->voipPushToken(), hex);
    EXPECT_EQ(lines("new voip Token <redacted>"), 1u);
    // The full token is "0a" repeated 32 times, so this fragment would also turn up if just three
    // neighbouring bytes of it were logged.
    EXPECT_EQ(lines("0a0a0a"), 0u);

    // A second registration replaces (and releases) the first registry.
    std::weak_ptr<platform::FedPushRegistry> first = registry;
    registered();
    // Drops the fixture's own reference to the second registry. The manager must now be what keeps
    // that one alive, while the weak pointer shows that it let go of the first.
    registry.reset();
    loop->runPending();
    EXPECT_NE(manager->registry(), nullptr);
    EXPECT_TRUE(first.expired());
}

TEST_F(PushManagerTest, TheTokenIsReadThroughAndAnInvalidationRemovesIt) {
    EXPECT_FALSE(manager->voipPushToken());
    (void)defaults->set("x-voippush", platform::DefaultsValue("00ff"));
    // The value was written straight into the defaults, without any registration, so the manager
    // must look there on each read and not rely on a copy of its own.
    EXPECT_EQ(manager->voipPushToken(), "00ff");

    registered();
    registry->feedInvalidation(platform::PushRegistry::kTypeVoIP);
    loop->runPending();
    EXPECT_FALSE(manager->voipPushToken());
    EXPECT_FALSE(defaults->string("x-voippush"));
    // An invalidation is not reported as a token update, not even as one with an empty string.
    EXPECT_THAT(delegate->tokens, IsEmpty());
    EXPECT_EQ(lines("error:PKPushRegistry did invalidate token for VoIP"), 1u);
}

TEST_F(PushManagerTest, OtherPushTypesChangeNothing) {
    platform::FedPushRegistry other(nullptr);
    bool completed = false;
    // Calls the manager directly, because a fed registry would hold back a type that was not asked
    // for. Each of the two calls logs the warning once, and the push leaves neither a date nor a
    // completed callback.
    manager->pushRegistryDidUpdate(other, {1, 2}, "PKPushTypeFileProvider");
    manager->pushRegistryDidReceiveIncomingPush(other, {}, "PKPushTypeFileProvider", [&] { completed = true; });
    EXPECT_FALSE(manager->voipPushToken());
    EXPECT_FALSE(completed);
    EXPECT_FALSE(manager->lastPushDate());
    EXPECT_EQ(lines("warning:Voip Handling is Disabled in SIPSettings"), 2u);
}

TEST_F(PushManagerTest, APushCompletesAtOnceChecksAtNinePointFourAndEndsItsTaskLater) {
    appState = AppState::active;
    registered();
    bool completed = false;
    // The payload's completion must run with the first pump, before any fake time passes; the
    // later steps do not hold it up.
    registry->feedPush({{"X-VL-CALLID", platform::DefaultsValue("abc")}}, platform::PushRegistry::kTypeVoIP,
                       [&] { completed = true; });
    loop->runPending();
    EXPECT_TRUE(completed);
    ASSERT_EQ(delegate->pushes.size(), 1u);
    EXPECT_EQ(delegate->pushes[0].second, platform::PushRegistry::kTypeVoIP);
    ASSERT_EQ(tasks->started.size(), 1u);
    EXPECT_EQ(tasks->started[0].first, "PushBackground");
    EXPECT_EQ(lines("info:Push will wait 0.4 for net change"), 1u);
    EXPECT_EQ(lines("Push Payload: [\"X-VL-CALLID\": \"abc\"]"), 1u);

    // The check is due 9.4 s after the push, 0.4 s of which is the wait for a network change.
    // Stopping at 9399 ms and adding 1 ms pins the moment exactly. As the application is active,
    // the check logs its line and de-registers nothing.
    loop->advance(9399ms);
    EXPECT_EQ(lines("On After Call"), 0u);
    loop->advance(1ms);
    EXPECT_EQ(lines("error:On After Call AppState: active"), 1u);
    EXPECT_THAT(deregistrations, IsEmpty());
    loop->advance(9s);
    loop->advance(1500ms);
    // The clock stands at 9.4 + 9 + 1.5 = 19.9 s, so the task ended 10.5 s after the check.
    EXPECT_THAT(ended("PushBackground"), ElementsAre("199"));
}

TEST_F(PushManagerTest, ARecentStartIsReportedAsAProbableRestartForThePush) {
    // Uses the real system clock, not the fake one. The stored start date counts from a later zero
    // point than the system clock does, so the offset is subtracted to bring both onto one scale.
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
                       978307200.0;
    // A start 10 s ago brings the warning and one 100 s ago does not. The limit lies somewhere in
    // between and is not pinned here.
    for (const auto& [started, warned] : std::vector<std::pair<double, std::size_t>>{{now - 10, 1}, {now - 100, 0}}) {
        log->clear();
        (void)defaults->set("startupDate", platform::DefaultsValue(started));
        manager->pushRegistryDidReceiveIncomingPush(*std::make_shared<platform::FedPushRegistry>(nullptr), {},
                                                    platform::PushRegistry::kTypeVoIP, [] {});
        EXPECT_EQ(lines("info:Push Payload received. App Startup Time: "), 1u);
        EXPECT_EQ(lines("warning:Probably Restarted for Push. Restart Time: "), warned);
    }
    (void)defaults->remove("startupDate");
    log->clear();
    manager->pushRegistryDidReceiveIncomingPush(*std::make_shared<platform::FedPushRegistry>(nullptr), {},
                                                platform::PushRegistry::kTypeVoIP, [] {});
    // Without a stored start date the line is still written, with the earliest date in its place.
    EXPECT_EQ(lines("App Startup Time: 0001-01-01"), 1u);
}

// Each case changes the passing default state in one way, so the logged line tells which guard
// decided. Two of the cases go through to the de-registration, which shows where a guard has to
// let go.
TEST_F(PushManagerTest, TheGuardChainStopsWithItsLine) {
    struct Case {
        const char* name;
        Reason reason;
        std::function<void()> arrange;
        const char* line;
        bool deregisters;
    };
    const std::vector<Case> cases = {
        {"push 3 s ago", Reason::background, [this] {
             // 3 s lies inside the 5 s window after a push, so the preparation is left to the
             // later check. The last case uses 10 s, which lies outside it, and goes ahead.
             manager->setLastPushDate(loop->fakeClock().now() - 3s);
         },
         "warning:Will Not continue. Method will be executed in afterCall after 5 seconds after push. will not unregister account (sip)",
         false},
        {"no accounts", Reason::pushTimeout, [this] { accounts.clear(); },
         "info:No Accounts listed. Nothing to do. will not unregister account (sip)", false},
        {"external call", Reason::afterCall, [this] { externalCall = true; },
         "info:ExternnalCall is Active will not Deregister account", false},
        {"after call while active", Reason::afterCall, [this] { appState = AppState::active; },
         "info:Application State is not Background. currently AppState: active will not unregister account (sip)", false},
        {"background reason while active", Reason::background, [this] { appState = AppState::active; },
         "info:Application State is not Background. currently AppState: active but reason was background. unregister account (sip)",
         true},
        {"one call", Reason::afterExternalCall, [this] { activeCalls = 1; },
         "info:There are 1 Calls active. will not prepare for Inactivity.will not unregister account (sip)", false},
        {"push 10 s ago, background", Reason::pushTimeout, [this] {
             manager->setLastPushDate(loop->fakeClock().now() - 10s);
         },
         "info:Will prepare Account 0 for Inactiviy. Reason: pushTimeout. Will Deregister Account.", true},
    };
    // One case empties the list, so a copy restores it for the next. Only the pointers are copied;
    // the account objects stay the same.
    const auto allAccounts = accounts;
    for (const auto& c : cases) {
        accounts = allAccounts;
        appState = AppState::background;
        externalCall = false;
        activeCalls = 0;
        deregistrations.clear();
        // A new manager forgets the push date set by an earlier case. It has to exist before
        // arrange runs, because arrange sets the date through the manager field.
        manager = SIPPushManager::create(environment());
        c.arrange();
        log->clear();
        manager->prepareSIPForInactivty(c.reason);
        loop->runPending();
        EXPECT_EQ(lines(c.line), 1u) << c.name;
        // A preparation that goes ahead asks once for each of the two accounts; one that is
        // stopped asks for none.
        EXPECT_EQ(deregistrations.size(), c.deregisters ? 2u : 0u) << c.name;
    }
}

TEST_F(PushManagerTest, TwoAccountsInTheBackgroundAreDeregisteredUnsubscribedAndResetOnlyWhenNothingIsRegistered) {
    manager->prepareSIPForInactivty(Reason::background);
    loop->runPending();
    ASSERT_EQ(deregistrations.size(), 2u);
    EXPECT_EQ(lines("info:Task check: "), 2u);
    // The first account's de-registration finishes while the second is still registered.
    accounts[0]->registrationProgressInfo()->setState(sip::AccountRegistrationInfoState::unRegistered);
    // Both completions are taken out so that they can be finished one at a time, with fake time
    // passing in between.
    auto first = std::move(deregistrations[0]);
    auto second = std::move(deregistrations[1]);
    deregistrations.clear();
    first.second(sip::Result<void>::success());
    loop->runPending();
    EXPECT_EQ(unsubscribes, 1);
    EXPECT_EQ(lines("info:Will Reset Transport in 2.0"), 1u);
    loop->advance(2s);
    // The decision falls 2 s after the first completion, while account 1 is still registered, so
    // the reset is refused and not merely postponed. The second completion has to start a wait of
    // its own.
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(lines("error:There are currently registered accounts. will not reset."), 1u);

    accounts[1]->registrationProgressInfo()->setState(sip::AccountRegistrationInfoState::unRegistered);
    second.second(sip::Result<void>::success());
    loop->runPending();
    EXPECT_EQ(unsubscribes, 2);
    loop->advance(1999ms);
    EXPECT_EQ(resets, 0);
    loop->advance(1ms);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(lines("warning:PJR: Will Reset Transport. (RCH)"), 1u);
    // Each "UnsubscribeSIP-" task ends 1.5 s after its decision; "PushBackground" 7.5 s (+1.5) after each de-registration.
    loop->advance(10s);
    // The completions run at 0 s and 2 s, so the decisions fall at 2 s and 4 s, and 1.5 s later
    // the tasks end at 3.5 s and 5.5 s. The push tasks end 9 s after each completion, at 9 s and
    // 11 s.
    EXPECT_THAT(ended("UnsubscribeSIP-"), ElementsAre("35", "55"));
    EXPECT_THAT(ended("PushBackground"), ElementsAre("90", "110"));
}

TEST_F(PushManagerTest, AFailedDeregistrationMarksTheAccountAndResetsTheTransports) {
    manager->prepareSIPForInactivty(Reason::pushTimeout);
    loop->runPending();
    ASSERT_EQ(deregistrations.size(), 2u);
    auto first = std::move(deregistrations[0]);
    // Drops the second account's completion without calling it, so its de-registration never
    // finishes and what follows comes from the failure alone.
    deregistrations.clear();
    first.second(sip::Result<void>::failure(sip::SIPError::Code::timeout));
    loop->runPending();
    EXPECT_TRUE(accounts[0]->ignoreNextAutoLoginAfterPJSUARestart());
    EXPECT_FALSE(accounts[1]->ignoreNextAutoLoginAfterPJSUARestart());
    // Unlike after a success, the reset comes without the 2 s wait and although account 1 is still
    // registered. The subscriptions are not ended on this path.
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(unsubscribes, 0);
    EXPECT_EQ(lines("error:Error in Unregister Account SIP. timeout. prepareReason: pushTimeout"), 1u);
    EXPECT_EQ(lines("warning:PJR: On Account Timeout. No Restart Configured"), 1u);
}

TEST_F(PushManagerTest, AfterACallTheAudioSessionIsEndedOnlyWithoutCallsRestartOrCallKitMode) {
    struct Case {
        const char* name;
        std::size_t calls;
        bool restart;
        bool callKit;
        int deactivations;
    };
    for (const auto& c : std::vector<Case>{{"no call", 0, false, false, 1},
                                           {"a call left", 1, false, false, 0},
                                           {"restart", 0, true, false, 0},
                                           {"call kit mode", 0, false, true, 0}}) {
        deactivations = 0;
        activeCalls = c.calls;
        restarting = c.restart;
        muted = true;
        // Active, so the check that follows each call logs its line and stops before it would
        // de-register.
        appState = AppState::active;
        sip::SIPSettings::shared().setCallKitMode(c.callKit);
        log->clear();
        manager->deactivateAudioSessionAfterCall();
        loop->runPending();
        EXPECT_EQ(deactivations, c.deactivations) << c.name;
        // Unmuting depends on the remaining calls alone: it also happens during a restart and in
        // call kit mode, where the audio session is left as it is.
        EXPECT_EQ(muted, c.calls > 0) << c.name;
        EXPECT_EQ(lines("On After Call"), 0u) << c.name;
        loop->advance(500ms);
        EXPECT_EQ(lines("error:On After Call AppState: active"), 1u) << c.name;
    }
    sip::SIPSettings::shared().setCallKitMode(false);
    // The log was last cleared at the start of the call kit case, so this looks at that case
    // alone.
    EXPECT_EQ(lines("Will Not Deactivate AudioSession"), 0u);

    appState = AppState::background;
    activeCalls = 0;
    manager->deactivateAudioSessionAfterCall();
    loop->advance(500ms);
    EXPECT_EQ(lines("AfterCallWithCompletion after 0.75 seconds. Application in Background. -> backgroundNotification"), 1u);
    // The list is not cleared in this test, so two entries also prove that none of the active
    // cases above asked for a de-registration.
    EXPECT_EQ(deregistrations.size(), 2u);
}

// Follows the flag through false, true, true, false. Setting false at the start or repeating true
// must not ask; the one change from true to false asks exactly once.
TEST(ExternalCallHookTest, OnlyAFallingFlagAsksForThePreparation) {
    auto calls = sip::SIPCallManager::create(sip::CallEnvironment{nullptr, nullptr, &sip::CallEnvironment::systemNow});
    int asked = 0;
    sip::CallMediaHooks hooks;
    hooks.afterExternalCall = [&] { ++asked; };
    calls->setMediaHooks(hooks);
    calls->setIsOneExternalCallRegistered(false);
    EXPECT_EQ(asked, 0);
    calls->setIsOneExternalCallRegistered(true);
    calls->setIsOneExternalCallRegistered(true);
    EXPECT_EQ(asked, 0);
    calls->setIsOneExternalCallRegistered(false);
    EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace pushtest
