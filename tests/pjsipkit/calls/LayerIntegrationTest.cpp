// The layer's account and call managers joined on the real engine: the call
// side places calls from the account manager's registered account, and the
// account manager keeps the account registered in the background while a
// call is active.

#include "../accounts/AccountsHarness.h"
#include "RegisteredCallee.h"

#include <pjsipkit/calls/SIPCallManagerDelegate.h>

#include <testsupport/KamailioServer.h>
#include <testsupport/Sipp.h>
#include <testsupport/TestCa.h>
#include <testsupport/TestPaths.h>

namespace sipcoretest {
namespace {

using sip::CallInviteState;
using sip::SIPAccountManager;
using testsupport::KamailioServer;
using testsupport::Sipp;
using testsupport::TestCa;

struct StateRecorder : sip::SIPCallManagerDelegate {
    bool callManagerDidReceive(sip::SIPCallManager&, const std::shared_ptr<sip::Call>&,
                               const sip::CallAccount&) override {
        return true;
    }
    void callManagerDidUpdate(sip::SIPCallManager&, const std::shared_ptr<sip::Call>& call) override {
        std::lock_guard lock(mutex);
        states.push_back(call->inviteState());
    }
    void callManagerReceiveCallDump(sip::SIPCallManager&, const std::string&, const std::shared_ptr<sip::Call>&) override {}
    bool saw(CallInviteState state) {
        std::lock_guard lock(mutex);
        return std::find(states.begin(), states.end(), state) != states.end();
    }
    std::mutex mutex;
    std::vector<CallInviteState> states;
};

TEST(SIPLayerIntegrationTest, TheRegisteredAccountPlacesACallAndStaysRegisteredInTheBackgroundDuringIt) {
    auto ca = TestCa::create();
    ASSERT_TRUE(ca) << ca.error();
    auto kamailio = KamailioServer::start(**ca, {.user = "alice", .password = "secret"});
    ASSERT_TRUE(kamailio) << kamailio.error();

    auto callee = callstest::startRegisteredCallee(testsupport::sourcePath(PJSIPKIT_CALLS_TEST_DIR).string() + "/sipp/uas_answer_to_201.xml",
                                                   (*kamailio)->udpPort(), "201");
    ASSERT_TRUE(callee) << callee.error();

    AccountsHarness h({}, true);
    auto recorder = std::make_shared<StateRecorder>();
    h.calls->setDelegate(recorder);
    auto added = h.add("alice", "localhost:" + std::to_string((*kamailio)->tcpPort()), "secret");
    ASSERT_TRUE(added) << added.error().description() << "\n" << (*kamailio)->logTail();
    const auto account = added.value();

    // No account given: the call goes out from the account manager's default.
    std::promise<sip::Result<std::shared_ptr<sip::Call>>> made;
    h.calls->initiateCall("201", std::nullopt, {}, false, std::nullopt, [&](auto r) { made.set_value(r); });
    auto call = made.get_future().get();
    ASSERT_TRUE(call) << call.error().description();
    ASSERT_TRUE(call.value()->account());
    EXPECT_EQ(call.value()->account()->accountId, account->pjsuaAccountId());
    ASSERT_TRUE(eventually([&] { return recorder->saw(CallInviteState::confirmed); })) << (*callee)->log();
    ASSERT_TRUE(eventually([&] { return h.calls->isOneCallActive(); }));

    h.accounts->setApplicationState(SIPAccountManager::AppState::background);
    EXPECT_EQ(h.accounts->acountDeregistrationRule(*account), SIPAccountManager::DeregistrationRule::shouldBeRegistered);

    std::promise<bool> hungUp;
    h.calls->hangup(call.value(), std::nullopt, [&](bool ok) { hungUp.set_value(ok); });
    EXPECT_TRUE(hungUp.get_future().get());
    EXPECT_EQ((*callee)->wait(15s), 0) << (*callee)->log();
    ASSERT_TRUE(eventually([&] { return !h.calls->isOneCallActive(); }));
    EXPECT_EQ(h.accounts->acountDeregistrationRule(*account),
              SIPAccountManager::DeregistrationRule::shouldNotBeRegistered);
}

}  // namespace
}  // namespace sipcoretest
