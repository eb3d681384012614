// The subscription manager on an engine double, a hand-pumped main queue and
// a fake clock: worker hand-overs run on the main queue, so every step and
// every time-out is driven by the test.

#include "../MainLoopFixture.h"
#include "FakeBuddyStack.h"

#include <pjsipkit/subscriptions/SIPSubscriptionManager.h>

#include <gmock/gmock.h>

namespace subscriptionstest {
namespace {

using namespace std::chrono_literals;
using sip::SIPSubscription;
using sip::SIPSubscriptionManager;
using sip::StackSubscriptionState;
using State = sip::SIPSubscriptionManagerBuddyState;
using Target = SIPSubscription::TargetConnectionState;
using Connection = SIPSubscription::ConnectionState;
using AppState = sip::SIPAccountManager::AppState;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

// Needs no lock, unlike a recorder on the real engine: the manager's queued work runs on the main
// queue that the test itself pumps.
struct Recorder : sip::SIPSubscriptionManagerDelegate {
    void subscribtinManager(SIPSubscriptionManager&, State state, const std::string& number) override {
        reports.emplace_back(state, number);
    }
    std::vector<std::pair<State, std::string>> reports;
};

// One completion's outcome: how often it ran and with what.
struct Outcome {
    // Counts the runs, because a completion must run exactly once; both checks below fail on a
    // second run even if the result is right.
    int count = 0;
    std::optional<sip::Result<void>> result;
    // The callback keeps a pointer to this object, so an Outcome must not be copied or moved while
    // its completion is pending.
    SIPSubscriptionManager::Completion completion() {
        return [this](sip::Result<void> r) {
            ++count;
            result = r;
        };
    }
    bool succeeded() const { return count == 1 && result && result->ok(); }
    bool failedWith(sip::SIPError::Code code) const {
        return count == 1 && result && !result->ok() && result->error().code() == code;
    }
};

class SubscriptionManagerTest : public sipcoretest::MainLoopFixture {
protected:
    // Builds a manager whose whole surroundings are replaceable: the engine, the default account,
    // the application state and the queues all come from the environment.
    void SetUp() override {
        MainLoopFixture::SetUp();
        account->setPjsuaAccountId(0);
        setRegistered(true);
        SIPSubscriptionManager::Environment env;
        env.stack = [this] { return &engine; };
        // Read at each call, as is the application state below, so a test can change the members
        // after the manager has been created.
        env.defaultAccount = [this] { return hasDefault ? account : nullptr; };
        env.applicationState = [this] { return appState; };
        env.generateUri = [](const sip::Account&, const std::string& number) {
            return sip::Result<std::string>::success("sip:" + number + "@pbx;transport=TCP");
        };
        // Both the worker and the background hand-over only queue the work. Nothing handed over
        // runs until the test pumps the loop, which makes the states between two steps observable.
        env.onWorker = [](std::function<void()> work) { platform::MainQueue::async(std::move(work)); };
        env.background = [](std::function<void()> work) { platform::MainQueue::async(std::move(work)); };
        env.refreshQueue = sip::WorkQueue::main();
        manager = SIPSubscriptionManager::create(std::move(env));
        manager->setDelegate(recorder);
    }

    // Sets the stack's account info and the registration progress together, so both sources tell
    // the manager the same. Registered means status 200 with 600 seconds left; otherwise the
    // status is 0 and no expiry is given.
    void setRegistered(bool registered) {
        sip::StackAccountInfo info;
        info.isDefault = true;
        info.hasRegistration = registered;
        info.expires = registered ? 600 : sip::StackAccountInfo::kExpiresNotSpecified;
        info.status = registered ? 200 : 0;
        account->refreshInfos(info);
        account->registrationProgressInfo()->setState(registered ? sip::AccountRegistrationInfoState::registered
                                                                 : sip::AccountRegistrationInfoState::unRegistered);
    }

    // Adds `number` (target connected) and runs until its buddy is in the engine.
    std::shared_ptr<SIPSubscription> added(const std::string& number, Outcome& outcome) {
        // The completion is normally still open on return, since the add waits for an active
        // report. With an unregistered account no buddy has been added yet and only the retry is
        // waiting.
        auto subscription = manager->generateOrGetSubscription(number);
        manager->update(subscription, Target::connected, outcome.completion());
        loop->runPending();
        return subscription;
    }
    // The engine reports a change of buddy `id`.
    void report(std::int32_t id, StackSubscriptionState state, const std::string& note = "", int code = 0) {
        // The engine double must hold the new state first: the manager is told only the id and has
        // to read the rest from the engine.
        engine.set(id, state, note, code);
        manager->handleBuddyChange(id);
        loop->runPending();
    }
    void advance(std::chrono::milliseconds d) { loop->advance(d); }

    FakeBuddyStack engine;
    std::shared_ptr<sip::Account> account = std::make_shared<sip::Account>();
    bool hasDefault = true;
    AppState appState = AppState::active;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<SIPSubscriptionManager> manager;
};

TEST(SubscriptionModelTest, NumbersAreTrimmedStatesHaveTheirTextsAndBuddyStatesTheirRawValues) {
    SIPSubscription subscription(" 201\n");
    EXPECT_EQ(subscription.phoneHandle(), "201");
    EXPECT_EQ(subscription.targetState(), Target::disconnected);
    EXPECT_EQ(subscription.currentState(), Connection::disconnected);
    EXPECT_FALSE(subscription.buddy_id());
    // State texts are matched exactly, so "Connected" with a capital gives nothing.
    EXPECT_EQ(SIPSubscription::connectionState("disconnecting"), Connection::disconnecting);
    EXPECT_FALSE(SIPSubscription::connectionState("Connected"));
    // Raw values outside the known states give an empty optional and no default state.
    EXPECT_FALSE(sip::buddyState(5));
    ASSERT_EQ(sip::buddyState(2), State::unavailable);
    EXPECT_STREQ(sip::description(State::unavailable), "onPhone(unavailable)");
    EXPECT_STREQ(sip::description(State::available), "ready(available)");
}

TEST(SubscriptionModelTest, NotesMapToStatesInAnyCase) {
    // Case is ignored, but spaces are not: "ready " with a trailing space is already unknown.
    // Whatever isn't one of the three recognised notes gives offline, including "Unavailable" and
    // the empty note.
    const std::vector<std::pair<std::string, State>> cases = {
        {"ready", State::available},     {"READY", State::available},       {"Ringing", State::ringing},
        {"On The Phone", State::unavailable}, {"on the phone", State::unavailable}, {"", State::offline},
        {"Unavailable", State::offline}, {"ready ", State::offline},        {"Online", State::offline},
    };
    for (const auto& [note, state] : cases) {
        EXPECT_EQ(SIPSubscriptionManager::buddyStateForNote(note), state) << note;
    }
}

TEST_F(SubscriptionManagerTest, TheSameNumberGivesTheSameObject) {
    // The text is trimmed before the lookup; otherwise the padded and the plain form would become
    // two subscriptions of one number.
    auto padded = manager->generateOrGetSubscription("  201 \n");
    EXPECT_EQ(padded, manager->generateOrGetSubscription("201"));
    EXPECT_EQ(padded->phoneHandle(), "201");
}

TEST_F(SubscriptionManagerTest, RegistrationRuleFollowsTargetApplicationStateAndRegistration) {
    struct Case {
        Target target;
        AppState state;
        bool registered;
        SIPSubscriptionManager::RegistrationRule rule;
    };
    using Rule = SIPSubscriptionManager::RegistrationRule;
    // A disconnected target is refused even when all else is fine. The connected target needs only
    // the registration, while connectedInForeground also needs the active state, and inactive
    // counts like background.
    const std::vector<Case> cases = {
        {Target::disconnected, AppState::active, true, Rule::registerNotAllowed},
        {Target::connectedInForeground, AppState::background, true, Rule::registerNotAllowed},
        {Target::connectedInForeground, AppState::inactive, true, Rule::registerNotAllowed},
        {Target::connectedInForeground, AppState::active, true, Rule::registerAllowed},
        {Target::connectedInForeground, AppState::active, false, Rule::registerNotAllowed},
        {Target::connected, AppState::background, true, Rule::registerAllowed},
        {Target::connected, AppState::active, false, Rule::registerNotAllowed},
    };
    SIPSubscription subscription("201");
    for (const auto& c : cases) {
        subscription.setTargetState(c.target);
        appState = c.state;
        setRegistered(c.registered);
        EXPECT_EQ(manager->defaultRegistrationRule(*account, subscription), c.rule)
            << static_cast<int>(c.target) << " " << sip::SIPAccountManager::text(c.state) << " " << c.registered;
    }
    // Drops what the table's cases logged, so that the exact list below covers a single call.
    log->clear();
    appState = AppState::background;
    subscription.setTargetState(Target::connectedInForeground);
    // The account is still unregistered from the last case, yet the expected lines speak only of
    // the application state: that check comes first and settles the answer.
    manager->defaultRegistrationRule(*account, subscription);
    EXPECT_THAT(log->lines(), ElementsAre("error:Application State: AppState: background@registrationRule",
                                          "error:SubscriptionRule: Application State AppState: background@registrationRule",
                                          "error:SubscriptionRule: subscription  not allowed@registrationRule"));
}

TEST_F(SubscriptionManagerTest, ActiveReportCompletesThePendingAddAndReachesTheDelegate) {
    Outcome add;
    auto subscription = added("201", add);
    EXPECT_THAT(engine.takeCalls(), ElementsAre("add sip:201@pbx;transport=TCP"));
    // The engine double hands out ids from 0, so 0 is a valid buddy and must not be taken for
    // "none".
    ASSERT_EQ(subscription->buddy_id(), 0);
    EXPECT_EQ(subscription->currentState(), Connection::connecting);
    // Having the buddy in the engine is not success; the add stays open until the engine reports
    // the subscription active.
    EXPECT_EQ(add.count, 0);

    report(0, StackSubscriptionState::active, "READY");
    EXPECT_TRUE(add.succeeded());
    EXPECT_EQ(subscription->currentState(), Connection::connected);
    EXPECT_THAT(recorder->reports, ElementsAre(std::pair{State::available, std::string("201")}));
    // The note was sent as "READY" and is logged in lower case, the form in which it is compared.
    EXPECT_FALSE(log->matching("Will send state ready(available) for 201 to Delegate (statusText: ready)").empty());
    // Goes past the add's ten second time-out to show that it doesn't complete a second time.
    advance(20s);
    EXPECT_EQ(add.count, 1);
}

TEST_F(SubscriptionManagerTest, PendingInCallNoteReportsUnavailableAndTouchesNoCompletion) {
    Outcome add;
    auto subscription = added("201", add);
    // A pending report already carries a usable note, so the delegate gets it, but only an active
    // report finishes the add and makes the connection connected.
    report(0, StackSubscriptionState::pending, "On THE phone");
    EXPECT_EQ(add.count, 0);
    EXPECT_EQ(subscription->currentState(), Connection::connecting);
    EXPECT_THAT(recorder->reports, ElementsAre(std::pair{State::unavailable, std::string("201")}));
}

TEST_F(SubscriptionManagerTest, ErrorTerminationFailsThePendingAddAndCompletesThePendingRemove) {
    Outcome add;
    auto subscription = added("201", add);
    // Changes only the engine, without telling the manager. The remove therefore finds an active
    // subscription, which it must unsubscribe and wait for; an inactive one would be deleted at
    // once.
    engine.set(0, StackSubscriptionState::active);
    // A remove that runs as a child of the add's task while the add waits.
    auto active = account->asyncTaskQueue().activeTask();
    ASSERT_TRUE(active);
    Outcome remove;
    manager->remove(subscription, active->uuid, remove.completion());
    loop->runPending();
    EXPECT_THAT(engine.takeCalls(), ElementsAre("add sip:201@pbx;transport=TCP", "unsubscribe 0"));
    EXPECT_EQ(remove.count, 0);

    // One report settles both: 403 is the answer the add fails with, and the end of the
    // subscription is just what the remove was waiting for.
    report(0, StackSubscriptionState::terminated, "", 403);
    EXPECT_TRUE(add.failedWith(sip::SIPError::Code::receivedErrorStatusCode));
    EXPECT_TRUE(remove.succeeded());
    EXPECT_EQ(subscription->currentState(), Connection::disconnected);
    EXPECT_THAT(recorder->reports, ElementsAre(std::pair{State::offline, std::string("201")}));
    // The buddy is deleted only after the termination has been reported, and the subscription then
    // gives up its id.
    EXPECT_THAT(engine.takeCalls(), ElementsAre("delete 0"));
    EXPECT_FALSE(subscription->buddy_id());
    EXPECT_FALSE(subscription->needsForceRefresh());
}

TEST_F(SubscriptionManagerTest, NormalTerminationLeavesThePendingAddToItsTimeout) {
    Outcome add;
    auto subscription = added("201", add);
    // 200 is no error, so there is nothing to fail the add with. The connection still becomes
    // disconnected, and the caller hears only when the ten seconds are over.
    report(0, StackSubscriptionState::terminated, "", 200);
    EXPECT_EQ(add.count, 0);
    EXPECT_EQ(subscription->currentState(), Connection::disconnected);
    advance(10s);
    EXPECT_TRUE(add.failedWith(sip::SIPError::Code::timeout));
}

TEST_F(SubscriptionManagerTest, ReportsForUnknownIdsOrEmptyNumbersReachNobody) {
    // The engine has no buddy 42, so the manager can't read any state for it.
    manager->handleBuddyChange(42);
    EXPECT_FALSE(log->matching("Error in Handling Buddy State 42").empty());

    // Placed in the engine directly, so the buddy is readable but no subscription of the manager
    // holds its id. The report is logged and dropped.
    engine.buddies[7] = FakeBuddyStack::Buddy{"sip:9@pbx", {"sip:9@pbx", "ready", StackSubscriptionState::active, 0}};
    log->clear();
    manager->handleBuddyChange(7);
    EXPECT_THAT(log->lines(), ElementsAre("error:No Number in map for Buddy id 7@handleBuddyChange(_:)"));

    Outcome add;
    // A blank is trimmed to an empty number. It still gets a buddy, but its reports are dropped
    // before they reach the completion or the delegate.
    auto empty = added(" ", add);
    ASSERT_EQ(empty->phoneHandle(), "");
    ASSERT_TRUE(empty->buddy_id());
    report(*empty->buddy_id(), StackSubscriptionState::active, "ready");
    EXPECT_EQ(add.count, 0);
    EXPECT_THAT(recorder->reports, IsEmpty());
}

TEST_F(SubscriptionManagerTest, AReusedBuddyIdReportsOnlyForTheNumberThatHoldsItNow) {
    // Buddy 0 of "201" ends while its subscription is not active: deleted at once.
    Outcome first;
    auto old = added("201", first);
    ASSERT_EQ(old->buddy_id(), 0);
    Outcome removed;
    // Queued behind the add that is still waiting, so it can't run before that add ends.
    manager->update(old, Target::disconnected, removed.completion());
    advance(10s);  // the add's time-out frees the account's queue
    loop->runPending();
    EXPECT_TRUE(removed.succeeded());
    EXPECT_FALSE(old->buddy_id());

    // The engine gives the freed id 0 to "202".
    Outcome second;
    auto next = added("202", second);
    ASSERT_EQ(next->buddy_id(), 0);
    report(0, StackSubscriptionState::active, "ringing");
    EXPECT_TRUE(second.succeeded());
    // The lookup by id must give the new holder; a leftover entry for "201" would send the report
    // to the wrong number.
    EXPECT_EQ(manager->subscription(0), next);
    EXPECT_THAT(recorder->reports, ElementsAre(std::pair{State::ringing, std::string("202")}));
    // The old subscription was deleted without a termination report, so it stays at disconnecting.
    // Had the report for id 0 reached it too, it would now be connected.
    EXPECT_EQ(old->currentState(), Connection::disconnecting);
}

TEST_F(SubscriptionManagerTest, AnAddedIdIsTakenFromAStaleHolder) {
    Outcome first;
    auto old = added("201", first);
    // The buddy disappears from the engine without the manager (an engine restart).
    engine.buddies.erase(0);
    Outcome second;
    // Lets the first add time out, since the second one waits for the account's queue.
    advance(10s);
    auto next = added("202", second);
    ASSERT_EQ(next->buddy_id(), 0);
    // An id may have one holder only. Without taking it back, an operation on "201" would act on
    // the buddy of "202".
    EXPECT_FALSE(old->buddy_id());
    EXPECT_EQ(manager->subscription(0), next);
}

TEST_F(SubscriptionManagerTest, NewBuddyTimesOutAfterTenSecondsAndALaterAddSubscribesTheExistingOne) {
    Outcome add;
    auto subscription = added("201", add);
    advance(9900ms);
    // 9900 ms and the following 100 ms make exactly the ten seconds allowed for a new buddy.
    EXPECT_EQ(add.count, 0);
    advance(100ms);
    EXPECT_TRUE(add.failedWith(sip::SIPError::Code::timeout));
    // The time-out ends only the caller's wait. The buddy and the connecting state stay, which is
    // why the next add can subscribe the existing one.
    EXPECT_EQ(subscription->currentState(), Connection::connecting);
    EXPECT_TRUE(engine.buddyIsValid(0));
    // Empties the recorded calls, so the next check sees only what the second add does.
    engine.takeCalls();

    Outcome again;
    manager->update(subscription, Target::connected, again.completion());
    loop->runPending();
    EXPECT_THAT(engine.takeCalls(), ElementsAre("subscribe 0"));
    // An existing buddy gets a much shorter wait than a new one: 199 + 1 = 200 ms.
    advance(199ms);
    EXPECT_EQ(again.count, 0);
    advance(1ms);
    EXPECT_TRUE(again.failedWith(sip::SIPError::Code::timeout));
    // The engine goes on; a later report still arrives.
    report(0, StackSubscriptionState::active, "ready");
    EXPECT_EQ(subscription->currentState(), Connection::connected);
    EXPECT_THAT(recorder->reports, ElementsAre(std::pair{State::available, std::string("201")}));
}

TEST_F(SubscriptionManagerTest, RemovingAnActiveSubscriptionDeletesTheBuddyOnTheReportOrAfterHalfASecond) {
    Outcome add;
    auto subscription = added("201", add);
    report(0, StackSubscriptionState::active, "ready");
    // Set by hand to show that a remove clears it: a buddy that is going away needs no refresh.
    subscription->setNeedsForceRefresh(true);
    engine.takeCalls();

    Outcome remove;
    manager->update(subscription, Target::disconnected, remove.completion());
    loop->runPending();
    EXPECT_THAT(engine.takeCalls(), ElementsAre("unsubscribe 0"));
    EXPECT_EQ(subscription->currentState(), Connection::disconnecting);
    EXPECT_FALSE(subscription->needsForceRefresh());
    // 499 + 1 = 500 ms is how long the remove waits for the engine to report the end.
    advance(499ms);
    EXPECT_EQ(remove.count, 0);
    advance(1ms);
    loop->runPending();
    // The caller is told of the time-out although the buddy is then deleted anyway, so a failed
    // remove doesn't mean that the number still has a buddy.
    EXPECT_TRUE(remove.failedWith(sip::SIPError::Code::timeout));
    EXPECT_THAT(engine.takeCalls(), ElementsAre("delete 0"));
    EXPECT_FALSE(subscription->buddy_id());
    EXPECT_EQ(subscription->targetState(), Target::disconnected);
}

TEST_F(SubscriptionManagerTest, RemovingANumberWithoutBuddySucceeds) {
    Outcome remove;
    manager->update(manager->generateOrGetSubscription("201"), Target::disconnected, remove.completion());
    loop->runPending();
    // Nothing to remove counts as success, so callers needn't check for a buddy first.
    EXPECT_TRUE(remove.succeeded());
    EXPECT_FALSE(log->matching("201 <- No Subscription for 201 to remove").empty());
}

// Covers both ends of the retry: the account is still unregistered when it comes, or has
// registered in the meantime.
TEST_F(SubscriptionManagerTest, AnUnregisteredAccountIsRetriedOnceAfterOneAndAHalfSeconds) {
    setRegistered(false);
    Outcome add;
    auto subscription = added("201", add);
    // The retry comes at 1499 + 1 = 1500 ms. It is the only one, so the add fails then and the
    // engine has not been called.
    advance(1499ms);
    EXPECT_EQ(add.count, 0);
    advance(1ms);
    loop->runPending();
    EXPECT_TRUE(add.failedWith(sip::SIPError::Code::accountNotRegistered));
    EXPECT_THAT(engine.takeCalls(), IsEmpty());

    Outcome retried;
    manager->update(subscription, Target::connected, retried.completion());
    loop->runPending();
    // Changed while the add is waiting, so the check at the retry passes and the buddy is added
    // without a new call to update.
    setRegistered(true);
    advance(1500ms);
    loop->runPending();
    EXPECT_THAT(engine.takeCalls(), ElementsAre("add sip:201@pbx;transport=TCP"));
}

TEST_F(SubscriptionManagerTest, ForcedRefreshRemovesAndAddsTheBuddyAfterATenthOfASecond) {
    Outcome add;
    auto subscription = added("201", add);
    // The add times out and leaves a buddy that never became active. The forced refresh can
    // therefore delete it without an unsubscribe.
    advance(10s);
    engine.takeCalls();
    manager->markSubscriptionsForForceRefresh();

    Outcome again;
    manager->update(subscription, Target::connected, again.completion());
    loop->runPending();
    EXPECT_THAT(engine.takeCalls(), ElementsAre("delete 0"));
    EXPECT_FALSE(log->matching(" Need Force Refresh for Sip Subcription").empty());
    // Between the delete and the new add lies a pause of 99 + 1 = 100 ms, during which the engine
    // must not be called.
    advance(99ms);
    EXPECT_THAT(engine.takeCalls(), IsEmpty());
    advance(1ms);
    loop->runPending();
    EXPECT_THAT(engine.takeCalls(), ElementsAre("add sip:201@pbx;transport=TCP"));
    // The freed id 0 has been given out again, so the report for the new buddy uses the same
    // number as the old one.
    report(0, StackSubscriptionState::active, "ready");
    EXPECT_TRUE(again.succeeded());
}

TEST_F(SubscriptionManagerTest, WithoutDefaultAccountTheTargetStaysAndTheCallerLearnsWhy) {
    hasDefault = false;
    auto subscription = manager->generateOrGetSubscription("201");
    Outcome add;
    manager->update(subscription, Target::connected, add.completion());
    // The loop is not pumped first: without an account the completion runs inside update itself,
    // before any work is queued.
    EXPECT_TRUE(add.failedWith(sip::SIPError::Code::invalidAccountId));
    EXPECT_EQ(subscription->targetState(), Target::disconnected);
}

TEST_F(SubscriptionManagerTest, ForegroundNumbersRefusedInTheBackgroundAreSubscribedByTheRefresh) {
    appState = AppState::background;
    Outcome add;
    auto subscription = manager->generateOrGetSubscription("201");
    manager->update(subscription, Target::connectedInForeground, add.completion());
    loop->runPending();
    EXPECT_TRUE(add.failedWith(sip::SIPError::Code::subscriptionNotAllowedBecauseOfState));
    // The target is stored although the add was refused. The later refresh relies on it to know
    // which numbers to subscribe.
    EXPECT_EQ(subscription->targetState(), Target::connectedInForeground);

    // A refresh in the background runs into the same rule and adds nothing, so calling it too
    // early does no harm.
    manager->refreshSubscriptionsAfterRegisterInForground();
    loop->runPending();
    EXPECT_THAT(engine.takeCalls(), IsEmpty());

    appState = AppState::active;
    manager->refreshSubscriptionsAfterRegisterInForground();
    loop->runPending();
    EXPECT_THAT(engine.takeCalls(), ElementsAre("add sip:201@pbx;transport=TCP"));
    report(0, StackSubscriptionState::active, "ready");
    EXPECT_FALSE(log->matching("---").empty());
}

TEST_F(SubscriptionManagerTest, UnsubscribeAllRemovesEveryNumberAndKeepsTargets) {
    log->clear();
    bool done = false;
    // With no numbers the completion runs before the call returns, and nothing is logged.
    manager->unsubscribeAll(std::nullopt, [&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_TRUE(log->matching("unsubscribe All").empty());

    Outcome a, b;
    auto first = added("201", a);
    report(0, StackSubscriptionState::active, "ready");
    auto second = added("202", b);
    report(1, StackSubscriptionState::active, "ready");
    engine.takeCalls();
    done = false;
    manager->unsubscribeAll(std::nullopt, [&] { done = true; });
    // Starts the first removal only. The engine double reports no end, so each number uses up its
    // full 500 ms and the completion comes after 2 x 500 ms.
    loop->runPending();
    // One number after the other, each waiting its half second for the engine.
    advance(500ms);
    EXPECT_FALSE(done);
    advance(500ms);
    loop->runPending();
    EXPECT_TRUE(done);
    // Compared without regard to order, because which of the two numbers goes first is not part of
    // the rule.
    EXPECT_THAT(engine.takeCalls(), UnorderedElementsAre("unsubscribe 0", "delete 0", "unsubscribe 1", "delete 1"));
    // A number removed through update gets the target disconnected; here the targets stay and
    // still tell which numbers are wanted.
    EXPECT_EQ(first->targetState(), Target::connected);
    EXPECT_EQ(second->targetState(), Target::connected);
    EXPECT_EQ(log->matching("unsubscribe All <-").size(), 1u);
}

}  // namespace
}  // namespace subscriptionstest
