// A call up on the SIP layer (started as the program starts it) while the
// PBX goes away: kamailio restarted (its registrations gone with it), or
// the network down for 10 s in the test's own namespace (see
// OwnNetworkNamespace.cpp; every route to the servers gone, then back with
// the same addresses). The call goes on or ends with a BYE the SIPp callee
// takes, the account is registered at kamailio within 5 s of its return,
// and the next call reaches a callee registered after the outage.

#include <gtest/gtest.h>

#include <net/if.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <iostream>
#include <string>
#include <thread>

#include "../pjsipkit/Eventually.h"
#include "../pjsipkit/ProgramLayer.h"
#include "DefaultRoute.h"
#include "KamailioAppFixture.h"
#include "OutgoingCallLinks.h"
#include "RegisteredCallee.h"
#include "app/Util/Extensions/ProgramOutgoingCalls.h"
#include "pjsipkit/calls/SIPCallManager.h"
#include "testsupport/TestPaths.h"

// Named: the sources of a test program are built together.
namespace callthroughoutages {

using namespace std::chrono_literals;

constexpr const char* kLink = "calvoria-ns0";

bool ip(const std::string& arguments) { return std::system(("ip " + arguments + " >/dev/null 2>&1").c_str()) == 0; }

struct Outage {
    const char* label;
    // False when this machine cannot have it.
    std::function<bool()> possible;
    std::function<bool(testsupport::KamailioServer&)> drop;
    std::chrono::seconds length;
    std::function<bool(testsupport::KamailioServer&)> back;
};

// Whether the namespace had its default route when the network went down.
bool routedBefore = false;

class CallThroughOutage : public apptest::KamailioAppTest, public testing::WithParamInterface<Outage> {
protected:
    void SetUp() override {
        if (!GetParam().possible()) GTEST_SKIP() << "needs a network namespace of its own";
        startPeers("calloutage");
        if (HasFatalFailure()) return;
        auto env = app::makeProgramOutgoingCallEnvironment({}, std::make_shared<apptest::RecordingAlerts>(), logger);
        env.dialer = std::make_shared<apptest::NoDialer>();
        env.sip = std::make_shared<apptest::LoggedInLink>();
        env.ipTelephonyActive = [] { return true; };
        manager = std::make_shared<app::OutgoingCallManager>(std::move(env));
        layer = std::make_unique<callstest::ProgramLayer>(data->path(), [](sip::SIPLayerDelegates&) {});
        ASSERT_TRUE(layer->startedOk);
    }
    void TearDown() override { stopPeers(); }

    bool registered() const {
        auto found = kamailio->registeredContacts(callstest::kUser);
        return found && !found->empty();
    }
    // The call to 201 that starts after `started` calls, once it is up.
    sip::SIPCallManager::CallPtr callUp(int started) {
        manager->makeCall("201", "201", app::OutgoingCallType::sip);
        if (!sipcoretest::eventually([&] { return capture->count("call started. with call uuid: ") > started; }, 20s))
            return nullptr;
        for (const auto& call : sip::SIPCallManager::shared()->cachedCallList()) {
            if (call->inviteState() == sip::CallInviteState::disconnected) continue;
            if (sipcoretest::eventually([&] { return call->inviteState() == sip::CallInviteState::confirmed; }, 20s))
                return call;
        }
        return nullptr;
    }
    static bool hangUp(const sip::SIPCallManager::CallPtr& call) {
        std::promise<bool> done;
        sip::SIPCallManager::shared()->hangup(call, std::nullopt, [&](bool ok) { done.set_value(ok); });
        return done.get_future().get();
    }
    std::string scenario() const {
        return testsupport::sourcePath(APP_TEST_SIPP_DIR).string() + "/uas_answer_reinvites_until_bye.xml";
    }

    std::shared_ptr<app::OutgoingCallManager> manager;
};

TEST_P(CallThroughOutage, TheCallGoesOnOrEndsWithAByeAndTheNextCallWorks) {
    const Outage& outage = GetParam();
    auto first = callstest::startRegisteredCallee(scenario(), kamailio->udpPort(), "201");
    ASSERT_TRUE(first) << first.error();
    auto added = layer->addAccount(kamailio->tcpPort());
    ASSERT_TRUE(added) << added.error().description();
    ASSERT_TRUE(sipcoretest::eventually([&] { return registered(); }, 20s));
    const auto call = callUp(0);
    ASSERT_TRUE(call);
    // The ACK past the proxy first: one the outage takes with it leaves
    // this callee (which never gives up on it) waiting for good.
    std::this_thread::sleep_for(1s);

    ASSERT_TRUE(outage.drop(*kamailio));
    std::this_thread::sleep_for(outage.length);
    ASSERT_TRUE(outage.back(*kamailio));
    EXPECT_TRUE(sipcoretest::eventually([&] { return registered(); }, 5s)) << "registered after the outage";
    // A while after the return: the call holds, or the engine has ended it.
    std::this_thread::sleep_for(5s);
    const bool wentOn = call->inviteState() != sip::CallInviteState::disconnected;
    std::cerr << outage.label << ": " << (wentOn ? "the call went on" : "the engine ended the call") << "\n";
    if (wentOn) {
        EXPECT_TRUE(hangUp(call));
    }
    // Either way the callee took a BYE.
    EXPECT_EQ((*first)->wait(15s), 0) << (*first)->log();

    auto second = callstest::startRegisteredCallee(scenario(), kamailio->udpPort(), "201");
    ASSERT_TRUE(second) << second.error();
    const auto next = callUp(1);
    ASSERT_TRUE(next) << "the next call";
    EXPECT_NE(next->uuid(), call->uuid());
    EXPECT_TRUE(hangUp(next));
    EXPECT_EQ((*second)->wait(15s), 0) << (*second)->log();
}

const std::string link = kLink;

INSTANTIATE_TEST_SUITE_P(
    Outages, CallThroughOutage,
    testing::Values(
        Outage{"kamailio restarted", [] { return true; },
               [](testsupport::KamailioServer& server) {
                   server.stopServing();
                   return true;
               },
               3s, [](testsupport::KamailioServer& server) { return static_cast<bool>(server.serveAgain()); }},
        Outage{"the network down for 10 s", [] { return ::geteuid() == 0 && ::if_nametoindex(kLink) != 0; },
               [](testsupport::KamailioServer&) {
                   routedBefore = apptest::hasDefaultRoute();
                   return ip("link set lo down") && ip("link set " + link + " down");
               },
               10s,
               [](testsupport::KamailioServer&) {
                   return ip("link set lo up") && ip("link set " + link + " up") &&
                          (!routedBefore || ip("route replace default via 10.213.1.1 dev " + link));
               }}),
    [](const testing::TestParamInfo<Outage>& info) { return info.index == 0 ? "KamailioRestart" : "NetworkDown"; });

}  // namespace callthroughoutages
