// The account manager over an engine double: registration events to states,
// the rule table, tasks that always end (also with a silent registrar),
// joins, waits, removal and re-adding after a restart. Time runs on the main
// loop's fake clock.

#include "../MainLoopFixture.h"
#include "FakeAccountStack.h"

#include <pjsipkit/SIPDispatch.h>
#include <pjsipkit/SIPEventHelper.h>
#include <pjsipkit/SIPRuntimeManager.h>
#include <pjsipkit/SIPServiceManager.h>
#include <pjsipkit/accounts/SIPAccountManager.h>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace sipcoretest {
namespace {

using sip::PjsuaRegInfo;
using sip::Result;
using sip::SIPAccountManager;
using State = sip::AccountRegistrationInfoState;
using AccountPtr = SIPAccountManager::AccountPtr;

// Counts transport resets. The manager is not given this object directly: it is registered with
// the service manager in SetUp. The counter is atomic because a reset may come from another thread
// than the test's.
class CountingPush : public sip::CoreSIPPushManager {
public:
    void resetAndFreeTCPTransport() override { ++resets; }
    void registerForVoIPPush() override {}
    std::atomic<int> resets{0};
};

// Counts the timeout event and ignores the other events.
class EventCounter : public sip::SIPEventHelperDelegate {
public:
    void eventHelper(sip::SIPEventHelper&, sip::SIPEventHelperEvent event,
                     const std::optional<sip::SIPEventMetadata>&) override {
        if (event == sip::SIPEventHelper::Event::manualAccountTimeout) ++timeouts;
    }
    std::atomic<int> timeouts{0};
};

// A completion's outcome, filled on whatever thread delivers it.
struct Outcome {
    std::atomic<int> calls{0};
    std::optional<sip::SIPError> error;
    std::mutex mutex;
    // The returned completion points to this Outcome, so the object must live until the last
    // delivery. The error is stored before calls goes up, so a test that polls calls and sees 1
    // will also find the error.
    SIPAccountManager::Completion completion() {
        return [this](Result<void> r) {
            std::lock_guard lock(mutex);
            if (!r) error = r.error();
            ++calls;
        };
    }
    // Asks for exactly one call, so a completion that is delivered twice makes this false even
    // when both results were successes.
    bool ok() {
        std::lock_guard lock(mutex);
        return calls == 1 && !error;
    }
    // Gives nothing both for a success and for an outcome that has not come yet, so wait for calls
    // before reading it.
    std::optional<sip::SIPError::Code> code() {
        std::lock_guard lock(mutex);
        return error ? std::optional(error->code()) : std::nullopt;
    }
};

class AccountManagerTest : public MainLoopFixture {
protected:
    // The process-wide parts are put in place first, and the account manager is created last, when
    // the push manager and the event delegate can already be reached.
    void SetUp() override {
        MainLoopFixture::SetUp();
        sip::SIPRuntimeManager::resetForTesting();
        sip::SIPRuntimeManager::setAppRunning(true);
        sip::SIPServiceManager::initiateWithManagers(sip::SIPServiceManager::Managers{
            sip::SIPRuntimeManager::instance(), push, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr});
        sip::SIPEventHelper::shared().setDelegate(events);
        SIPAccountManager::Options options;
        // The options hold functions, not values: the manager asks again when it needs an answer,
        // so a test can change callActive or lastPush after the manager was made.
        options.stack = [this] { return &engine; };
        // The application state then changes just when a test calls setApplicationState.
        options.followLifecycle = false;
        options.hooks.isOneCallActive = [this] { return callActive.load(); };
        options.hooks.lastPushDate = [this] { return lastPush; };
        manager = SIPAccountManager::create(options);
    }
    // The empty worker job waits for work queued before it, and runPending then delivers what that
    // work posted to the main loop. Both happen while the manager still exists; the shared objects
    // are reset after it.
    void TearDown() override {
        sip::SIPDispatch::syncOnWorkerThread([] {});
        loop->runPending();
        manager.reset();
        sip::SIPEventHelper::shared().setDelegate(nullptr);
        sip::SIPServiceManager::reset();
        sip::SIPRuntimeManager::resetForTesting();
        MainLoopFixture::TearDown();
    }

    // Plays one registration event from the engine and returns once the manager has handled it on
    // the worker thread, so checks can follow directly. A 2xx code first updates the engine's own
    // record, registered if the expiration is above 0; other codes leave that record as it was.
    // PjsuaRegInfo takes the expiration before the code, the reverse of the order here.
    void deliver(std::int32_t id, std::int64_t code, std::int64_t expiration) {
        if (code >= 200 && code < 300) engine.setRegistered(id, expiration > 0);
        sip::SIPDispatch::syncOnWorkerThread([&] { manager->onAccountState(id, PjsuaRegInfo{expiration, code}); });
    }
    // The server answers every request at once with 200.
    void answerEveryRequest() {
        // The reply is posted as a separate job instead of being delivered inside the request
        // call. A registration is granted for 600 s, and an unregistration is answered with
        // expiration 0.
        engine.onRequest = [this](std::int32_t id, bool renew) {
            sip::SIPDispatch::async([this, id, renew] { deliver(id, 200, renew ? 600 : 0); });
        };
    }
    // Adds an account and waits until its registration has completed; the result is null if that
    // failed, so callers check it. Automatic answers are switched off again at the end, which
    // means that later requests stay open until the test delivers a reply or turns the answers
    // back on.
    AccountPtr addRegistered(const std::string& user) {
        answerEveryRequest();
        std::atomic<int> done{0};
        AccountPtr added;
        auto config = sip::SIPAccountConfig::make(user, "pbx.test", "pw", sip::TransportType::TCP, "*", false,
                                                  false, 600);
        manager->addAcccountWithConfigation(*config, false, std::nullopt, [&](Result<AccountPtr> r) {
            if (r) added = r.value();
            ++done;
        });
        EXPECT_TRUE(waitFor([&] { return done.load() == 1; }));
        // Lets the worker and the main loop finish what the registration started before the
        // answering function is removed below.
        sip::SIPDispatch::syncOnWorkerThread([] {});
        loop->runPending();
        engine.onRequest = nullptr;
        return added;
    }
    // Runs the main loop until `predicate` holds (results may also arrive
    // on the worker without posting to the main loop).
    bool waitFor(const std::function<bool()>& predicate) {
        // The limit is 10 s of real time. Waiting does not move the loop's fake clock, so a
        // registration timeout does not run out here; for that a test has to call loop->advance.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            loop->runPending();
            if (predicate()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return predicate();
    }

    // Declared before the manager, which gets a pointer to it through the options, so the engine
    // is destroyed after the manager.
    FakeAccountStack engine;
    std::shared_ptr<CountingPush> push = std::make_shared<CountingPush>();
    std::shared_ptr<EventCounter> events = std::make_shared<EventCounter>();
    std::atomic<bool> callActive{false};
    std::optional<platform::Clock::time_point> lastPush;
    std::shared_ptr<SIPAccountManager> manager;
};

TEST_F(AccountManagerTest, DefaultRuleKeepsRegistrationUnlessIdleInTheBackground) {
    struct Case {
        SIPAccountManager::AppState state;
        bool call;
        std::optional<int> pushAgeSeconds;
        SIPAccountManager::DeregistrationRule rule;
    };
    using A = SIPAccountManager::AppState;
    constexpr auto keep = SIPAccountManager::DeregistrationRule::shouldBeRegistered;
    constexpr auto drop = SIPAccountManager::DeregistrationRule::shouldNotBeRegistered;
    // In the background without a call, the age of the last push decides: 4 s keeps the
    // registration and 6 s drops it, as does having no push at all.
    const std::vector<Case> cases = {
        {A::active, false, std::nullopt, keep}, {A::inactive, false, std::nullopt, keep},
        {A::background, true, std::nullopt, keep}, {A::background, false, 4, keep},
        {A::background, false, -10, keep},  // a push date in the future counts as recent
        {A::background, false, 6, drop},       {A::background, false, std::nullopt, drop},
    };
    for (const auto& c : cases) {
        manager->setApplicationState(c.state);
        callActive = c.call;
        // Clears the date of the case before, which could otherwise still count as a recent push.
        lastPush.reset();
        // Measured on the fake clock, so the age is exact; -10 gives a date 10 s ahead.
        if (c.pushAgeSeconds) lastPush = loop->clock()->now() - std::chrono::seconds(*c.pushAgeSeconds);
        sip::Account account;
        EXPECT_EQ(manager->acountDeregistrationRule(account), c.rule)
            << SIPAccountManager::text(c.state) << " call " << c.call;
    }
}

TEST_F(AccountManagerTest, RegistrationEventsMapToStates) {
    AccountPtr account = addRegistered("201");
    ASSERT_TRUE(account);
    const std::int32_t id = account->pjsuaAccountId();
    struct Case {
        std::int64_t code, expiration;
        State expected;
    };
    // The rows run in order on one account, so 100 and 302 are met while it is registered. A 2xx
    // code with expiration 0 means unregistered, and 299 with 1 s left still counts as registered.
    // For errors the code decides, not the expiration: 401 with 600 is an error, and 408 has a
    // timeout state of its own.
    const std::vector<Case> cases = {
        {200, 3600, State::registered}, {100, 0, State::registered},       {302, 0, State::registered},
        {403, 0, State::errorDefaultSIP}, {200, 0, State::unRegistered},   {408, 600, State::errorTimeout},
        {503, 0, State::errorDefaultSIP}, {299, 1, State::registered},     {401, 600, State::errorDefaultSIP},
    };
    for (const auto& c : cases) {
        deliver(id, c.code, c.expiration);
        EXPECT_EQ(account->registrationProgressInfo()->state(), c.expected) << c.code << "/" << c.expiration;
    }
    // Unknown ids change nothing and still answer 1.
    int answer = 0;
    sip::SIPDispatch::syncOnWorkerThread([&] { answer = manager->onAccountState(77, PjsuaRegInfo{600, 200}); });
    EXPECT_EQ(answer, 1);
}

TEST_F(AccountManagerTest, ConnectedFollowsAnyRegisteredAccountAndPublishesChangesOnly) {
    std::vector<bool> published;
    std::mutex mutex;
    auto token = manager->connectedPublisher().subscribe([&](bool v) {
        std::lock_guard lock(mutex);
        published.push_back(v);
    });
    AccountPtr first = addRegistered("201");
    AccountPtr second = addRegistered("202");
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(manager->connected());
    // The 403 delivered next does not touch the engine's record, because deliver updates it for
    // 2xx codes alone, so the record is cleared by hand first.
    engine.setRegistered(second->pjsuaAccountId(), false);
    deliver(second->pjsuaAccountId(), 403, 0);
    EXPECT_TRUE(manager->connected());
    deliver(first->pjsuaAccountId(), 200, 600);  // a renewal
    {
        std::lock_guard lock(mutex);
        // The first false is the value before any account was registered, and true comes with the
        // first account. The second account, its failure and the renewal leave the value unchanged
        // and so add no entry.
        EXPECT_EQ(published, (std::vector<bool>{false, true}));
    }
    {
        std::lock_guard lock(engine.mutex);
        engine.accounts[first->pjsuaAccountId()].wanted = false;
    }
    // The second account has already failed, so losing the first one leaves no registered account
    // and connected must turn false.
    deliver(first->pjsuaAccountId(), 200, 0);
    EXPECT_FALSE(manager->connected());
    std::lock_guard lock(mutex);
    EXPECT_EQ(published, (std::vector<bool>{false, true, false}));
}

TEST_F(AccountManagerTest, ARegistrationCompletesWithConnectedAlreadyUpToDate) {
    answerEveryRequest();
    std::atomic<int> done{0};
    std::atomic<bool> connectedAtCompletion{false};
    auto config = sip::SIPAccountConfig::make("201", "pbx.test", "pw", sip::TransportType::TCP, "*", false, false, 600);
    manager->addAcccountWithConfigation(*config, false, std::nullopt, [&](Result<AccountPtr> r) {
        // Reads connected inside the completion. If the manager updated it after calling the
        // completion, this would store false, and a check made later by the test could not tell.
        connectedAtCompletion = r && manager->connected();
        ++done;
    });
    ASSERT_TRUE(waitFor([&] { return done.load() == 1; }));
    EXPECT_TRUE(connectedAtCompletion.load());
    sip::SIPDispatch::syncOnWorkerThread([] {});
    engine.onRequest = nullptr;
}

TEST_F(AccountManagerTest, SilentRegistrarTimesOutResetsTransportsAndFreesTheTaskQueue) {
    AccountPtr account = addRegistered("201");
    ASSERT_TRUE(account);
    manager->setApplicationState(SIPAccountManager::AppState::active);
    loop->runPending();
    sip::SIPDispatch::syncOnWorkerThread([] {});
    // The foreground registered once more; from now on the registrar is silent.
    ASSERT_TRUE(waitFor([&] { return account->registrationProgressInfo()->hasArmedTimeout(); }));
    Outcome first;
    manager->addRegisterTask(account, first.completion());
    // Ends the registration begun by the foreground change with its timeout. The task added above
    // waits for that and then arms a timeout of its own.
    loop->advance(std::chrono::milliseconds(3600));
    ASSERT_TRUE(waitFor([&] { return account->registrationProgressInfo()->hasArmedTimeout(); }));
    // Pins the length of the timeout: nothing may be reported at 3599 ms, and the one millisecond
    // that follows makes it 3600.
    loop->advance(std::chrono::milliseconds(3599));
    EXPECT_EQ(first.calls, 0);
    loop->advance(std::chrono::milliseconds(1));
    // Two registrations have timed out, the foreground's and the task's, so at least two transport
    // resets are expected.
    ASSERT_TRUE(waitFor([&] { return first.calls == 1 && push->resets >= 2; }));
    EXPECT_EQ(first.code(), sip::SIPError::Code::unknownRegistrationError);
    EXPECT_EQ(account->registrationProgressInfo()->state(), State::errorTimeout);
    EXPECT_GE(events->timeouts, 2);

    // The next task starts: the queue was not left busy.
    Outcome second;
    const int before = engine.registerRequests;
    manager->addRegisterTask(account, second.completion());
    ASSERT_TRUE(waitFor([&] { return engine.registerRequests == before + 1; }));
    deliver(account->pjsuaAccountId(), 200, 600);
    ASSERT_TRUE(waitFor([&] { return second.calls == 1; }));
    EXPECT_TRUE(second.ok());
}

TEST_F(AccountManagerTest, TimeoutInTheBackgroundDoesNotResetTransports) {
    AccountPtr account = addRegistered("201");
    ASSERT_TRUE(account);
    // With the default rule an idle account in the background, without a call or a push, should
    // not be registered. This rule keeps it wanted, so the registration below is really tried and
    // can time out.
    manager->setAcountDeregistrationRule(
        [](const sip::Account&) { return SIPAccountManager::DeregistrationRule::shouldBeRegistered; });
    manager->setApplicationState(SIPAccountManager::AppState::background);
    Outcome outcome;
    manager->registerAccount(account, 0, outcome.completion());
    ASSERT_TRUE(waitFor([&] { return account->registrationProgressInfo()->hasArmedTimeout(); }));
    loop->advance(std::chrono::milliseconds(3600));
    ASSERT_TRUE(waitFor([&] { return outcome.calls == 1; }));
    // A check that nothing happened needs all queued work done first; otherwise a late reset would
    // come after the check and go unnoticed.
    sip::SIPDispatch::syncOnWorkerThread([] {});
    loop->runPending();
    EXPECT_EQ(outcome.code(), sip::SIPError::Code::unknownRegistrationError);
    EXPECT_EQ(push->resets, 0);
}

TEST_F(AccountManagerTest, RegistrationInProgressIsJoinedAndRefusalFailsAtOnce) {
    AccountPtr account = addRegistered("201");
    ASSERT_TRUE(account);
    const int before = engine.registerRequests;
    Outcome a, b;
    manager->registerAccount(account, 0, a.completion());
    manager->registerAccount(account, 0, b.completion());
    sip::SIPDispatch::syncOnWorkerThread([] {});
    ASSERT_TRUE(waitFor([&] { return account->registrationProgressInfo()->state() == State::registrationInProgress; }));
    sip::SIPDispatch::syncOnWorkerThread([] {});
    // Two calls were made but one request went out: the second call joined the registration
    // already running.
    EXPECT_EQ(engine.registerRequests, before + 1);
    deliver(account->pjsuaAccountId(), 200, 600);
    // The single reply completes both callers. No wait is needed, because deliver returns after
    // the manager has handled the event.
    EXPECT_TRUE(a.ok());
    EXPECT_TRUE(b.ok());

    // The engine now turns requests down itself. The clock is not advanced in this test, so the
    // failure has to come from the refusal and not from a timeout.
    engine.refuseRequests = -5;
    Outcome refused;
    manager->registerAccount(account, 1, refused.completion());  // one retry, refused again
    ASSERT_TRUE(waitFor([&] { return refused.calls == 1; }));
    EXPECT_EQ(refused.code(), sip::SIPError::Code::unknownRegistrationError);
    EXPECT_EQ(log->matching("Error in Register Account number of Retries: 1").size(), 1u);
}

TEST_F(AccountManagerTest, DeregistrationSkipsUnregisteredAndWaitsForARunningRegistration) {
    AccountPtr account = addRegistered("201");
    ASSERT_TRUE(account);
    // Nothing registered at the server: success without a request.
    {
        std::lock_guard lock(engine.mutex);
        // Changes the engine's record while the account itself still holds the state from its
        // registration. The deregistration must go by the engine here, and so sends nothing.
        engine.accounts[account->pjsuaAccountId()].wanted = false;
    }
    Outcome skipped;
    manager->deregister(account, skipped.completion());
    ASSERT_TRUE(waitFor([&] { return skipped.calls == 1; }));
    EXPECT_TRUE(skipped.ok());
    EXPECT_EQ(engine.unregisterRequests, 0);

    // During a registration: unregister after it has ended.
    Outcome registration, deregistration;
    manager->registerAccount(account, 0, registration.completion());
    ASSERT_TRUE(waitFor([&] { return account->registrationProgressInfo()->state() == State::registrationInProgress; }));
    manager->deregister(account, 0, deregistration.completion());
    sip::SIPDispatch::syncOnWorkerThread([] {});
    // The registration is still open, so the unregistration may not have been sent yet.
    EXPECT_EQ(engine.unregisterRequests, 0);
    // Ends the registration and marks the account registered in the engine again, so the waiting
    // deregistration has something to undo and sends its request.
    deliver(account->pjsuaAccountId(), 200, 600);
    ASSERT_TRUE(waitFor([&] { return engine.unregisterRequests == 1; }));
    EXPECT_TRUE(registration.ok());
    deliver(account->pjsuaAccountId(), 200, 0);
    ASSERT_TRUE(waitFor([&] { return deregistration.calls == 1; }));
    EXPECT_TRUE(deregistration.ok());
    EXPECT_EQ(account->registrationProgressInfo()->state(), State::unRegistered);
}

TEST_F(AccountManagerTest, RemovalWaitsForRegistrationAndRemoveAllReportsFailures) {
    AccountPtr first = addRegistered("201");
    AccountPtr second = addRegistered("202");
    ASSERT_TRUE(first && second);
    Outcome registration, removal;
    manager->registerAccount(first, 0, registration.completion());
    ASSERT_TRUE(waitFor([&] { return first->registrationProgressInfo()->state() == State::registrationInProgress; }));
    manager->remove(first, removal.completion());
    sip::SIPDispatch::syncOnWorkerThread([] {});
    loop->runPending();
    // Both queues have been emptied and the removal still has not reported, so it is held back by
    // the open registration and not just late.
    EXPECT_EQ(removal.calls, 0);
    // A registration that ends with an error releases the waiting removal as well, and the removal
    // itself succeeds.
    deliver(first->pjsuaAccountId(), 503, 0);
    ASSERT_TRUE(waitFor([&] { return removal.calls == 1; }));
    EXPECT_TRUE(removal.ok());
    EXPECT_EQ(manager->allAccounts(), std::vector<AccountPtr>{second});

    AccountPtr third = addRegistered("203");
    // One of the two removals will fail. The other account must go all the same, the failure is
    // what the completion reports, and the account that could not be removed stays on the list.
    engine.failRemovalOf = second->pjsuaAccountId();
    Outcome all;
    manager->removeAllAccounts(all.completion());
    ASSERT_TRUE(waitFor([&] { return all.calls == 1; }));
    EXPECT_EQ(all.code(), sip::SIPError::Code::pjError);
    EXPECT_EQ(manager->allAccounts(), std::vector<AccountPtr>{second});

    engine.failRemovalOf = -100;
    Outcome rest;
    manager->removeAllAccounts(rest.completion());
    ASSERT_TRUE(waitFor([&] { return rest.calls == 1; }));
    EXPECT_TRUE(rest.ok());
    Outcome none;
    manager->removeAllAccounts(none.completion());
    EXPECT_TRUE(none.ok());  // at once, on the calling thread
}

// The program's end waits for the removals on the main thread: reported
// where they finish, they need no turn of the main queue; by default they
// come on it.
TEST_F(AccountManagerTest, RemoveAllReportsOnTheMainQueueOrWhereTheRemovalsFinish) {
    ASSERT_TRUE(addRegistered("201"));
    Outcome onMain;
    manager->removeAllAccounts(onMain.completion());
    sip::SIPDispatch::syncOnWorkerThread([] {});
    // The removal may have finished on the worker by now, but its report waits for a turn of the
    // main loop, which runPending gives it below.
    EXPECT_EQ(onMain.calls, 0);
    loop->runPending();
    EXPECT_TRUE(onMain.ok());

    ASSERT_TRUE(addRegistered("202"));
    Outcome finished;
    manager->removeAllAccounts(finished.completion(), SIPAccountManager::RemovalReport::whereFinished);
    // waitFor would run the main loop and hide a report that depends on it, so this sleeps and
    // looks again, for about 5 s at most.
    for (int i = 0; i < 1000 && finished.calls == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(finished.ok());
    EXPECT_TRUE(manager->allAccounts().empty());
}

TEST_F(AccountManagerTest, AddingReusesAFreshAccountAndRemovesTheOthers) {
    AccountPtr a = addRegistered("201");
    AccountPtr b = addRegistered("202");
    ASSERT_TRUE(a && b);
    const int before = engine.registerRequests;
    // Same configuration, STUN differs, registration still fresh for 600 s.
    auto same = sip::SIPAccountConfig::make("202", "pbx.test", "pw", sip::TransportType::TCP, "*", false, true, 600);
    std::atomic<int> done{0};
    AccountPtr got;
    // Asks for at least 60 s of remaining registration. The account has 600, so it is handed back
    // without a request, and the true argument removes the other account.
    manager->addAcccountWithConfigation(*same, true, 60.0, [&](Result<AccountPtr> r) {
        if (r) got = r.value();
        ++done;
    });
    ASSERT_TRUE(waitFor([&] { return done == 1; }));
    EXPECT_EQ(got, b);
    EXPECT_EQ(engine.registerRequests, before);  // nothing sent
    ASSERT_TRUE(waitFor([&] { return manager->allAccounts() == std::vector<AccountPtr>{b}; }));

    // A registration expiring sooner than asked for is renewed by a task.
    answerEveryRequest();
    done = 0;
    // 6000 s is more than the 600 s left, so this time one request goes out, again for the same
    // account object.
    manager->addAcccountWithConfigation(*same, false, 6000.0, [&](Result<AccountPtr> r) {
        if (r) got = r.value();
        ++done;
    });
    ASSERT_TRUE(waitFor([&] { return done == 1; }));
    EXPECT_EQ(got, b);
    EXPECT_EQ(engine.registerRequests, before + 1);
}

TEST_F(AccountManagerTest, ReAddAfterRestartRegistersEveryAccountAndCompletesOnce) {
    AccountPtr a = addRegistered("201");
    AccountPtr b = addRegistered("202");
    ASSERT_TRUE(a && b);
    // Marks one of the two accounts to be left unregistered once after the restart; the flag is
    // checked to be cleared again below.
    b->setIgnoreNextAutoLoginAfterPJSUARestart(true);
    engine.forgetAll();  // a restarted engine knows no account
    answerEveryRequest();
    std::atomic<int> completions{0};
    manager->reAddAllAccountsAfterRestart([&] { ++completions; });
    const bool readded = waitFor([&] { return manager->numberOfAccounts() == 2 && completions == 1; });
    ASSERT_TRUE(readded) << manager->numberOfAccounts() << " accounts, " << completions << " completions\n"
                         << testing::PrintToString(log->lines());
    // Empties both queues and then counts again, so that a second completion arriving late would
    // be seen.
    sip::SIPDispatch::syncOnWorkerThread([] {});
    loop->runPending();
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(b->ignoreNextAutoLoginAfterPJSUARestart());
    const auto accounts = manager->allAccounts();
    ASSERT_EQ(accounts.size(), 2u);
    int registered = 0;
    for (const auto& account : accounts) {
        // The test still holds the old object, so a new one cannot have got the same address by
        // chance.
        EXPECT_NE(account, a);  // new objects
        if (account->registrationProgressInfo()->state() == State::registered) ++registered;
    }
    EXPECT_EQ(registered, 1);  // the marked one came back unregistered
    EXPECT_EQ(log->matching("PJR: More Than one Account can result in wrong timinng in Completion.").size(), 1u);
}

// The engine start marks the accounts it found; one added to the new engine
// while it starts is registered once, and with nothing marked the start still
// completes.
TEST_F(AccountManagerTest, ReAddAfterRestartLeavesAnAccountAddedDuringTheStart) {
    AccountPtr old = addRegistered("201");
    ASSERT_TRUE(old);
    // The mark falls between the two additions: 201 is on the list for the restart and 202 is not.
    manager->markAccountsForRestart();
    AccountPtr fresh = addRegistered("202");  // into the engine now starting
    ASSERT_TRUE(fresh);
    answerEveryRequest();
    const int before = engine.registerRequests;
    std::atomic<int> completions{0};
    manager->reAddAllAccountsAfterRestart([&] { ++completions; });
    ASSERT_TRUE(waitFor([&] { return completions == 1 && manager->numberOfAccounts() == 2; }))
        << completions << " completions, " << manager->numberOfAccounts() << " accounts";
    sip::SIPDispatch::syncOnWorkerThread([] {});
    loop->runPending();
    // Registering 202 a second time would make this before + 2.
    EXPECT_EQ(engine.registerRequests, before + 1);  // the marked account only
    const auto accounts = manager->allAccounts();
    EXPECT_NE(std::find(accounts.begin(), accounts.end(), fresh), accounts.end());  // kept as it was
    EXPECT_EQ(std::find(accounts.begin(), accounts.end(), old), accounts.end());   // added again

    std::atomic<int> removed{0};
    manager->removeAllAccounts([&](Result<void>) { ++removed; });
    ASSERT_TRUE(waitFor([&] { return removed == 1 && manager->numberOfAccounts() == 0; }));
    // The mark is now taken with no account at all. The re-add has nothing to wait for and must
    // complete before it returns, which is why the count is checked without waiting.
    manager->markAccountsForRestart();
    std::atomic<int> emptyCompletions{0};
    manager->reAddAllAccountsAfterRestart([&] { ++emptyCompletions; });
    EXPECT_EQ(emptyCompletions, 1);
}

// A failed start drops its list: a later re-add without a new mark takes every
// listed account, not only those of the start that failed.
TEST_F(AccountManagerTest, FailedStartForgetsTheAccountsItMarked) {
    AccountPtr old = addRegistered("201");
    ASSERT_TRUE(old);
    manager->markAccountsForRestart();
    AccountPtr later = addRegistered("202");
    ASSERT_TRUE(later);
    // Without this call the re-add would take just 201, the account marked above. With the mark
    // dropped it takes 201 and 202.
    manager->forgetAccountsMarkedForRestart();
    engine.forgetAll();
    answerEveryRequest();
    const int before = engine.registerRequests;
    std::atomic<int> completions{0};
    manager->reAddAllAccountsAfterRestart([&] { ++completions; });
    ASSERT_TRUE(waitFor([&] { return completions == 1 && manager->numberOfAccounts() == 2; }))
        << completions << " completions, " << manager->numberOfAccounts() << " accounts";
    sip::SIPDispatch::syncOnWorkerThread([] {});
    loop->runPending();
    // Two requests show that both accounts were registered again, against one in the test above,
    // where the mark was kept.
    EXPECT_EQ(engine.registerRequests, before + 2);
    for (const auto& account : manager->allAccounts()) {
        // Both accounts come back as new objects; the test holds on to the old ones, so comparing
        // addresses is reliable.
        EXPECT_NE(account, old);
        EXPECT_NE(account, later);
    }
}

}  // namespace
}  // namespace sipcoretest
