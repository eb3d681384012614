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

}  // namespace
}  // namespace presencetest
