// Preparing SIP for inactivity on the real engine through kamailio: going
// to the background deregisters the account, ends the presence
// subscriptions and closes the connection to the PBX.

#include "../SocketTable.h"
#include "../subscriptions/PresenceHarness.h"

#include <pjsipkit/calls/SIPCallManagerDelegate.h>
#include <pjsipkit/push/SIPPushManager.h>
#include "testsupport/TestPaths.h"

namespace presencetest {
namespace {

using Target = sip::SIPSubscription::TargetConnectionState;
using AppState = sip::SIPAccountManager::AppState;

// The layer's harness with a push manager joined as the layer's start joins it.
class InactivityHarness : public PresenceHarness {
public:
    // Joins a push manager to the managers the base harness has already built. The service manager
    // is then initiated again with the push manager in its set and the other managers handed over
    // from the current one, so the test keeps working on the same account, call and subscription
    // objects.
    InactivityHarness() {
        auto environment = sip::SIPLayer::pushEnvironment(accounts, calls, subscriptions);
        // Has to happen before create, which takes the environment by move. It points the push
        // manager at the harness's own defaults instead of the ones the layer would supply.
        environment.defaults = defaults;
        pushManager = sip::SIPPushManager::create(std::move(environment));
        sip::SIPLayer::join(accounts, calls, subscriptions, pushManager);
        auto current = sip::SIPServiceManager::shared();
        sip::SIPServiceManager::initiateWithManagers(sip::SIPServiceManager::Managers{
            current->runtimeManager(), pushManager, current->logManager(), current->settings(),
            current->stunManager(), current->accountManager(), current->callManager(), current->buddyManager(),
            current->transportManager()});
    }
    std::shared_ptr<sip::SIPPushManager> pushManager;
};

// True while one of the listed sockets is a TCP socket to the given remote port in state 1. The
// prefix test accepts each table whose name begins with "tcp"; a socket in another state does not
// count as connected.
bool connectedTo(std::uint16_t port) {
    for (const auto& socket : sipcoretest::ownSockets()) {
        if (socket.table.rfind("tcp", 0) == 0 && socket.remotePort == port && socket.state == 1) return true;
    }
    return false;
}

TEST(InactivityIntegrationTest, TheBackgroundDeregistersUnsubscribesAndClosesTheConnection) {
    Peers peers;
    const auto error = Peers::start(peers, "uas_presence_notifier.xml",
                                    {{"note1", "Ready"}, {"note2", "Ringing"}, {"note3", "On the phone"}, {"note4", "Ready"}});
    ASSERT_TRUE(error.empty()) << error;
    InactivityHarness h;
    auto added = h.add("alice", peers.server(), "secret");
    ASSERT_TRUE(added) << added.error().description();
    auto subscribed = h.update("201", Target::connected);
    ASSERT_TRUE(subscribed) << subscribed.error().description() << "\n" << peers.notifier->log();
    // The last note has arrived: the notifier now waits for the un-SUBSCRIBE.
    using State = sip::SIPSubscriptionManagerBuddyState;
    ASSERT_TRUE(eventually([&] {
        return inOrder(h.recorder->states("201"), {State::available, State::ringing, State::unavailable, State::available});
    }));
    // Without this check the later wait for a closed connection would also pass if none had ever
    // been open.
    ASSERT_TRUE(connectedTo(peers.kamailio->tcpPort()));

    // This one call has to set off the whole chain; the test itself never calls the push manager.
    h.accounts->setApplicationState(AppState::background);
    // The notifier ends once it has seen the un-SUBSCRIBE (Expires 0).
    EXPECT_EQ(peers.notifier->wait(15s), 0) << peers.notifier->log();
    EXPECT_TRUE(eventually([&] { return !h.log->matching("PJR: Will Reset Transport. (RCH)").empty(); }, 10s));
    EXPECT_TRUE(eventually([&] { return !connectedTo(peers.kamailio->tcpPort()); }, 10s));
    // Read once, without polling: the transport reset logged above is refused while an account is
    // still registered, so the state has settled by now.
    EXPECT_EQ(added.value()->registrationProgressInfo()->state(), sip::AccountRegistrationInfoState::unRegistered);

    // With the registration gone, a call for alice has to be refused. The scenario carries that
    // expectation, so exit code 0 means the refusal arrived, not that somebody answered.
    testsupport::Sipp::Options call;
    call.scenario = testsupport::sourcePath(PJSIPKIT_PUSH_TEST_DIR).string() + "/sipp/uac_invite_not_found.xml";
    call.service = "alice";
    call.target = "127.0.0.1:" + std::to_string(peers.kamailio->udpPort());
    auto refused = testsupport::Sipp::run(call);
    ASSERT_TRUE(refused) << refused.error();
    EXPECT_EQ(refused->exitCode, 0) << refused->log;
}

// Accepts each offered call and answers it 0.2 s later instead of inside the callback. The delayed
// work holds the call by shared pointer but the manager by plain pointer, so the manager must
// outlive that delay.
struct Answering : sip::SIPCallManagerDelegate {
    bool callManagerDidReceive(sip::SIPCallManager& manager, const std::shared_ptr<sip::Call>& call,
                               const sip::CallAccount&) override {
        ++offered;
        auto* calls = &manager;
        sip::Dispatch::sleepForBackground(0.2, [calls, call] { calls->answer(call, [](sip::Result<void>) {}); });
        return true;
    }
    void callManagerDidUpdate(sip::SIPCallManager&, const std::shared_ptr<sip::Call>&) override {}
    void callManagerReceiveCallDump(sip::SIPCallManager&, const std::string&, const std::shared_ptr<sip::Call>&) override {}
    // Atomic so that the test can read the count whichever thread delivers the offer.
    std::atomic<int> offered{0};
};

TEST(InactivityIntegrationTest, AnInviteWithoutPushIdIsStillOfferedOnTheDesktop) {
    sip::SIPSettings::shared().setIgnoreIncomingCallsWithoutQVPushID(true);
    auto ca = testsupport::TestCa::create();
    ASSERT_TRUE(ca) << ca.error();
    auto kamailio = testsupport::KamailioServer::start(**ca, {.user = "alice", .password = "secret"});
    ASSERT_TRUE(kamailio) << kamailio.error();
    InactivityHarness h;
    auto answering = std::make_shared<Answering>();
    // Set before the account is added, so that no call can come in while nobody is there to answer
    // it.
    h.calls->setDelegate(answering);
    auto added = h.add("alice", "localhost:" + std::to_string((*kamailio)->tcpPort()), "secret");
    ASSERT_TRUE(added) << added.error().description();

    testsupport::Sipp::Options call;
    call.scenario = "uac_invite.xml";
    call.service = "alice";
    call.target = "127.0.0.1:" + std::to_string((*kamailio)->udpPort());
    call.timeout = 20s;
    auto answered = testsupport::Sipp::run(call);
    ASSERT_TRUE(answered) << answered.error();
    EXPECT_EQ(answered->exitCode, 0) << answered->log;
    EXPECT_EQ(answering->offered.load(), 1);
    // The setting lives in a shared object, so it is put back for the tests that run later in the
    // same process.
    sip::SIPSettings::shared().setIgnoreIncomingCallsWithoutQVPushID(false);
}

}  // namespace
}  // namespace presencetest
