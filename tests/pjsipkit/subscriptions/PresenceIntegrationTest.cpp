// Presence subscriptions on the real engine through kamailio to SIPp
// notifiers registered as the watched number.

#include "PresenceHarness.h"

namespace presencetest {
namespace {

using sip::SIPSubscriptionManagerBuddyState;
using Target = sip::SIPSubscription::TargetConnectionState;

TEST(PresenceIntegrationTest, NotesReachTheDelegateAndRemoveSendsExpiresZero) {
    Peers peers;
    const auto error = Peers::start(peers, "uas_presence_notifier.xml",
                                    {{"note1", "Ready"}, {"note2", "Ringing"}, {"note3", "On the phone"},
                                     {"note4", "Unavailable"}});
    ASSERT_TRUE(error.empty()) << error;
    PresenceHarness h;
    auto added = h.add("alice", peers.server(), "secret");
    ASSERT_TRUE(added) << added.error().description() << "\n" << peers.kamailio->logTail();

    auto subscribed = h.update("201", Target::connected);
    ASSERT_TRUE(subscribed) << subscribed.error().description() << "\n" << peers.notifier->log();
    const std::vector<SIPSubscriptionManagerBuddyState> wanted = {
        SIPSubscriptionManagerBuddyState::available, SIPSubscriptionManagerBuddyState::ringing,
        SIPSubscriptionManagerBuddyState::unavailable, SIPSubscriptionManagerBuddyState::offline};
    ASSERT_TRUE(eventually([&] { return inOrder(h.recorder->states("201"), wanted); }, 10s))
        << peers.notifier->log();
    auto subscription = h.subscriptions->generateOrGetSubscription("201");
    EXPECT_EQ(subscription->currentState(), sip::SIPSubscription::ConnectionState::connected);

    auto removed = h.update("201", Target::disconnected);
    EXPECT_TRUE(removed) << removed.error().description();
    EXPECT_EQ(peers.notifier->wait(10s), 0) << peers.notifier->log();
    EXPECT_FALSE(subscription->buddy_id());
    EXPECT_EQ(subscription->targetState(), Target::disconnected);
}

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
    EXPECT_TRUE(eventually(
        [&] { return subscription->currentState() == sip::SIPSubscription::ConnectionState::disconnected; }));
}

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
    const std::vector<State> notes = {State::available, State::ringing, State::unavailable, State::available};

    ASSERT_TRUE(h.update("201", Target::connected));
    ASSERT_TRUE(eventually([&] { return inOrder(h.recorder->states("201"), notes); }));
    auto subscription = h.subscriptions->generateOrGetSubscription("201");
    ASSERT_TRUE(h.await([&](auto done) { h.accounts->deregister(account, done); }));
    EXPECT_TRUE(subscription->needsForceRefresh());
    ASSERT_TRUE(h.await([&](auto done) { h.accounts->registerAccount(account, 0, done); }));

    auto again = h.update("201", Target::connected);
    ASSERT_TRUE(again) << again.error().description() << "\n" << peers.notifier->log();
    auto twice = notes;
    twice.insert(twice.end(), notes.begin(), notes.end());
    ASSERT_TRUE(eventually([&] { return inOrder(h.recorder->states("201"), twice); })) << peers.notifier->log();
    EXPECT_FALSE(subscription->needsForceRefresh());
    EXPECT_TRUE(h.update("201", Target::disconnected));
    EXPECT_EQ(peers.notifier->wait(15s), 0) << peers.notifier->log();
}

}  // namespace
}  // namespace presencetest
