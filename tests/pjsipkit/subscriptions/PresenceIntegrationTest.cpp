// Presence subscriptions on the real engine through kamailio to SIPp
// notifiers registered as the watched number.

#include "PresenceHarness.h"

#include <future>
#include <set>

namespace presencetest {
namespace {

using sip::SIPSubscriptionManagerBuddyState;
using Target = sip::SIPSubscription::TargetConnectionState;

// Follows one subscription from the first note to its removal, with a single dialog at the
// notifier.
TEST(PresenceIntegrationTest, NotesReachTheDelegateAndRemoveSendsExpiresZero) {
    Peers peers;
    // The note texts don't share their names with the states: "On the phone" becomes unavailable,
    // while "Unavailable" is not among the recognised notes and becomes offline. That is why the
    // list wanted below ends with unavailable, offline.
    const auto error = Peers::start(peers, "uas_presence_notifier.xml",
                                    {{"note1", "Ready"}, {"note2", "Ringing"}, {"note3", "On the phone"},
                                     {"note4", "Unavailable"}});
    ASSERT_TRUE(error.empty()) << error;
    // Declared after the peers and so destroyed before them: the engine shuts down while the
    // server and the notifier still exist.
    PresenceHarness h;
    auto added = h.add("alice", peers.server(), "secret");
    ASSERT_TRUE(added) << added.error().description() << "\n" << peers.kamailio->logTail();

    auto subscribed = h.update("201", Target::connected);
    ASSERT_TRUE(subscribed) << subscribed.error().description() << "\n" << peers.notifier->log();
    const std::vector<SIPSubscriptionManagerBuddyState> wanted = {
        SIPSubscriptionManagerBuddyState::available, SIPSubscriptionManagerBuddyState::ringing,
        SIPSubscriptionManagerBuddyState::unavailable, SIPSubscriptionManagerBuddyState::offline};
    // The subscription's success says nothing about the later notes, which arrive in NOTIFYs of
    // their own, so the list is polled.
    ASSERT_TRUE(eventually([&] { return inOrder(h.recorder->states("201"), wanted); }, 10s))
        << peers.notifier->log();
    // This is the object that update worked on, not a new one, so its state and buddy id can be
    // checked before and after the removal.
    auto subscription = h.subscriptions->generateOrGetSubscription("201");
    EXPECT_EQ(subscription->currentState(), sip::SIPSubscription::ConnectionState::connected);

    auto removed = h.update("201", Target::disconnected);
    EXPECT_TRUE(removed) << removed.error().description();
    // SIPp ends with 0 only when its calls succeeded, so this checks the notifier's side of the
    // removal as well as the local one.
    EXPECT_EQ(peers.notifier->wait(10s), 0) << peers.notifier->log();
    EXPECT_FALSE(subscription->buddy_id());
    EXPECT_EQ(subscription->targetState(), Target::disconnected);
}

// The notifier refuses the subscription, and the caller must get that as a status code error
// rather than as a time-out.
TEST(PresenceIntegrationTest, ARefusedSubscriptionGivesTheErrorStatusCode) {
    Peers peers;
    const auto error = Peers::start(peers, "uas_presence_refused.xml");
    ASSERT_TRUE(error.empty()) << error;
    PresenceHarness h;
    auto added = h.add("alice", peers.server(), "secret");
    ASSERT_TRUE(added) << added.error().description();

    auto subscribed = h.update("201", Target::connected);
    ASSERT_FALSE(subscribed);
    EXPECT_EQ(subscribed.error().code(), sip::SIPError::Code::receivedErrorStatusCode)
        << subscribed.error().description() << "\n" << peers.notifier->log();
    auto subscription = h.subscriptions->generateOrGetSubscription("201");
    // Polled because the result and the change of state need not become visible at the same
    // moment.
    EXPECT_TRUE(eventually(
        [&] { return subscription->currentState() == sip::SIPSubscription::ConnectionState::disconnected; }));
}

// The number's target is connected before and after the deregistration. The second update must
// still open a new dialog, and the force refresh flag set by the deregistration is what asks for
// it.
TEST(PresenceIntegrationTest, AfterADeregistrationTheNextAddSubscribesAgain) {
    Peers peers;
    // Two subscriptions (two dialogs) of the number, one after the other.
    const auto error = Peers::start(peers, "uas_presence_notifier.xml",
                                    {{"note1", "Ready"}, {"note2", "Ringing"}, {"note3", "On the phone"},
                                     {"note4", "Ready"}},
                                    40s, 2);
    ASSERT_TRUE(error.empty()) << error;
    PresenceHarness h;
    auto added = h.add("alice", peers.server(), "secret");
    ASSERT_TRUE(added) << added.error().description();
    const auto account = added.value();
    using State = SIPSubscriptionManagerBuddyState;
    // The fourth note is "Ready" here, so each round ends with available and not with offline as
    // in the first test.
    const std::vector<State> notes = {State::available, State::ringing, State::unavailable, State::available};

    ASSERT_TRUE(h.update("201", Target::connected));
    // The first round has to be complete before the account deregisters, otherwise its missing
    // states would break the combined list checked later.
    ASSERT_TRUE(eventually([&] { return inOrder(h.recorder->states("201"), notes); }));
    auto subscription = h.subscriptions->generateOrGetSubscription("201");
    ASSERT_TRUE(h.await([&](auto done) { h.accounts->deregister(account, done); }));
    EXPECT_TRUE(subscription->needsForceRefresh());
    // An add needs a registered account, so the registration has to be back before the number is
    // updated again.
    ASSERT_TRUE(h.await([&](auto done) { h.accounts->registerAccount(account, 0, done); }));

    auto again = h.update("201", Target::connected);
    ASSERT_TRUE(again) << again.error().description() << "\n" << peers.notifier->log();
    // The recorder still holds the first round, so the wanted list is both rounds in a row, eight
    // states. The first round's four reports can't satisfy it alone.
    auto twice = notes;
    twice.insert(twice.end(), notes.begin(), notes.end());
    ASSERT_TRUE(eventually([&] { return inOrder(h.recorder->states("201"), twice); })) << peers.notifier->log();
    // The flag is used up by the refresh; if it stayed set, the next add would replace the buddy
    // once more.
    EXPECT_FALSE(subscription->needsForceRefresh());
    EXPECT_TRUE(h.update("201", Target::disconnected));
    // The notifier was started for two calls, so it finishes only when both the dialog before the
    // deregistration and the one after it are done.
    EXPECT_EQ(peers.notifier->wait(15s), 0) << peers.notifier->log();
}

// Several numbers subscribed together, each with its own dialog at one
// notifier: the engine's reports must reach the number whose dialog they
// belong to, and a number that leaves and comes back must neither take
// another's buddy nor find its own old one.
TEST(PresenceIntegrationTest, NumbersSubscribedTogetherKeepTheirOwnReportsWhenOneLeavesAndReturns) {
    constexpr int kNumbers = 5;
    // Gives 201 for index 0 up to 205 for index 4.
    auto number = [](int i) { return std::to_string(201 + i); };
    auto ca = testsupport::TestCa::create();
    ASSERT_TRUE(ca) << ca.error();
    auto kamailio = testsupport::KamailioServer::start(**ca, {.user = "alice", .password = "secret"});
    ASSERT_TRUE(kamailio) << kamailio.error();
    testsupport::Sipp::Options notifierOptions;
    notifierOptions.scenario =
        testsupport::sourcePath(PJSIPKIT_SUBSCRIPTIONS_TEST_DIR).string() + "/sipp/uas_presence_ready.xml";
    notifierOptions.calls = kNumbers + 1;  // the returning number opens a second dialog
    notifierOptions.timeout = 60s;
    auto notifier = testsupport::Sipp::start(notifierOptions);
    ASSERT_TRUE(notifier) << notifier.error();
    // Each number registers with the same contact port, so the one notifier receives the
    // subscriptions of all five.
    for (int i = 0; i < kNumbers; ++i) {
        testsupport::Sipp::Options reg;
        reg.scenario = "uac_register.xml";
        reg.service = number(i);
        reg.target = "127.0.0.1:" + std::to_string((*kamailio)->udpPort());
        reg.keys["contact_port"] = std::to_string((*notifier)->port());
        auto registered = testsupport::Sipp::run(reg);
        // The log exists only when the run gave a result, so the message picks between the log and
        // the error in the same way as the condition.
        ASSERT_TRUE(registered && registered->exitCode == 0) << (registered ? registered->log : registered.error());
    }
    PresenceHarness h;
    auto added = h.add("alice", "localhost:" + std::to_string((*kamailio)->tcpPort()), "secret");
    ASSERT_TRUE(added) << added.error().description();

    // All asked for at once, as a contact list does, not one after the other.
    std::vector<sip::SIPSubscriptionManager::SubscriptionPtr> subscriptions;
    // Sized once and not changed afterwards, because the callbacks refer to the vector and pick
    // their promise by index. A promise takes one value only, so a completion that ran twice would
    // throw.
    std::vector<std::promise<sip::Result<void>>> outcomes(kNumbers);
    for (int i = 0; i < kNumbers; ++i) {
        subscriptions.push_back(h.subscriptions->generateOrGetSubscription(number(i)));
        // Calls the manager directly, since the harness's own update would wait for each number
        // before asking for the next.
        h.subscriptions->update(subscriptions.back(), Target::connected,
                                [&outcomes, i](sip::Result<void> r) { outcomes[i].set_value(r); });
    }
    for (int i = 0; i < kNumbers; ++i) {
        auto outcome = outcomes[i].get_future();
        ASSERT_EQ(outcome.wait_for(20s), std::future_status::ready) << number(i) << "\n" << (*notifier)->log();
        const auto result = outcome.get();
        ASSERT_TRUE(result) << number(i) << ": " << result.error().description();
    }
    const auto ready = std::vector<SIPSubscriptionManagerBuddyState>{SIPSubscriptionManagerBuddyState::available};
    // A set drops duplicates, so five entries at the end prove five different buddy ids.
    std::set<std::int32_t> ids;
    for (int i = 0; i < kNumbers; ++i) {
        ASSERT_TRUE(eventually([&] { return inOrder(h.recorder->states(number(i)), ready); })) << number(i);
        ASSERT_TRUE(subscriptions[i]->buddy_id()) << number(i);
        ids.insert(*subscriptions[i]->buddy_id());
    }
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kNumbers)) << "two numbers share a buddy";
    // Every dialog has sent its one NOTIFY: from here on a number's states
    // change only by what is done to it.
    std::vector<std::vector<SIPSubscriptionManagerBuddyState>> settled;
    // Snapshot per number, compared again after the middle one has left and returned.
    for (int i = 0; i < kNumbers; ++i) settled.push_back(h.recorder->states(number(i)));

    // The middle number leaves while the others stay.
    const int leaving = kNumbers / 2;
    // Copied now because the removal clears the subscription's id.
    const auto leftId = *subscriptions[leaving]->buddy_id();
    ASSERT_TRUE(h.update(number(leaving), Target::disconnected));
    EXPECT_FALSE(subscriptions[leaving]->buddy_id());
    for (int i = 0; i < kNumbers; ++i) {
        if (i == leaving) continue;
        EXPECT_TRUE(subscriptions[i]->buddy_id()) << number(i);
        EXPECT_EQ(subscriptions[i]->currentState(), sip::SIPSubscription::ConnectionState::connected) << number(i);
    }

    // It comes back on a new buddy and a new dialog, and only it hears of it.
    auto back = h.update(number(leaving), Target::connected);
    ASSERT_TRUE(back) << back.error().description() << "\n" << (*notifier)->log();
    ASSERT_TRUE(subscriptions[leaving]->buddy_id());
    EXPECT_NE(*subscriptions[leaving]->buddy_id(), leftId);
    // The set also holds the ids of the numbers that stayed, so this rules out taking over another
    // number's buddy as well.
    EXPECT_EQ(ids.count(*subscriptions[leaving]->buddy_id()), 0u);
    // One more available than before the removal. A state reported for the removal itself may lie
    // between, since inOrder skips what it doesn't look for.
    auto twice = settled[leaving];
    twice.push_back(SIPSubscriptionManagerBuddyState::available);
    ASSERT_TRUE(eventually([&] { return inOrder(h.recorder->states(number(leaving)), twice); }))
        << "the returning number's own report";
    for (int i = 0; i < kNumbers; ++i) {
        if (i != leaving) {
            // Exact equality and not inOrder: a single stray report delivered to a number that
            // stayed would make the lists differ.
            EXPECT_EQ(h.recorder->states(number(i)), settled[i]) << number(i);
        }
    }

    // Every open dialog must end for the notifier to finish: these five plus the one closed
    // earlier make its six calls.
    for (int i = 0; i < kNumbers; ++i) EXPECT_TRUE(h.update(number(i), Target::disconnected)) << number(i);
    EXPECT_EQ((*notifier)->wait(20s), 0) << (*notifier)->log();
}

}  // namespace
}  // namespace presencetest
