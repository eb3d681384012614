// Outgoing calls on the real engine through kamailio to SIPp UASes: the
// Request-URI the proxy receives, ringing, answer, BYE, a busy callee and a
// CANCEL while the callee rings.

#include "CallsFixture.h"

#include <testsupport/TempDir.h>

#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <testsupport/TestPaths.h>

namespace callstest {
namespace {

using testsupport::Sipp;

class OutgoingCallsIntegrationTest : public CallsFixture {
protected:
    // A SIPp UAS registered with the proxy as "201", running `scenario` (a
    // file in sipp/); "transport=TCP" in its checks becomes `transport`.
    std::unique_ptr<Sipp> startCallee(const std::string& scenario, const std::string& transport = "TCP") {
        std::ifstream in(testsupport::sourcePath(PJSIPKIT_CALLS_TEST_DIR).string() + "/sipp/" + scenario);
        std::stringstream text;
        text << in.rdbuf();
        const std::string adapted =
            std::regex_replace(text.str(), std::regex("transport=TCP"), "transport=" + transport);
        auto dir = testsupport::TempDir::create("callee");
        if (!dir) {
            ADD_FAILURE() << dir.error();
            return nullptr;
        }
        calleeDir.emplace(std::move(*dir));
        std::ofstream(calleeDir->file(scenario)) << adapted;
        Sipp::Options uas;
        uas.scenario = calleeDir->file(scenario).string();
        uas.timeout = 20s;
        auto callee = Sipp::start(uas);
        if (!callee) {
            ADD_FAILURE() << callee.error();
            return nullptr;
        }
        Sipp::Options reg;
        reg.scenario = "uac_register.xml";
        reg.service = "201";
        reg.target = "127.0.0.1:" + std::to_string(kamailio->udpPort());
        reg.keys["contact_port"] = std::to_string((*callee)->port());
        auto registered = Sipp::run(reg);
        if (!registered || registered->exitCode != 0) {
            ADD_FAILURE() << (registered ? registered->log : registered.error());
            return nullptr;
        }
        return std::move(*callee);
    }

    sip::Result<std::shared_ptr<sip::Call>> call(const std::string& number) {
        std::promise<sip::Result<std::shared_ptr<sip::Call>>> made;
        manager->initiateCall(number, accounts->account(), {}, false, std::nullopt,
                              [&](auto r) { made.set_value(r); });
        return made.get_future().get();
    }

    bool hangup(const std::shared_ptr<sip::Call>& call) {
        std::promise<bool> hungUp;
        manager->hangup(call, std::nullopt, [&](bool ok) { hungUp.set_value(ok); });
        return hungUp.get_future().get();
    }

    std::optional<testsupport::TempDir> calleeDir;
};

// The dialled number, trimmed, reaches the proxy as
// sip:<number>@<server>:<port>;transport=<TCP|TLS>; the callee rings, answers,
// and our hang-up ends the call with BYE.
class OutgoingCallTest : public OutgoingCallsIntegrationTest, public testing::WithParamInterface<bool> {};

TEST_P(OutgoingCallTest, ReachesTheNumberConnectsAndEndsWithBye) {
    const bool tls = GetParam();
    auto callee = startCallee("uas_answer_to_201.xml", tls ? "TLS" : "TCP");
    ASSERT_TRUE(callee);
    startRuntime(tls);
    auto made = call(" 201 ");
    ASSERT_TRUE(made) << made.error().description();
    ASSERT_TRUE(eventually([&] { return delegate->saw(sip::CallInviteState::early); })) << callee->log();
    ASSERT_TRUE(eventually([&] { return delegate->saw(sip::CallInviteState::confirmed); })) << callee->log();
    EXPECT_EQ(made.value()->number(), "201");
    EXPECT_FALSE(made.value()->incoming());

    EXPECT_TRUE(hangup(made.value()));
    EXPECT_EQ(callee->wait(15s), 0) << callee->log();
    EXPECT_TRUE(eventually([&] { return delegate->saw(sip::CallInviteState::disconnected); }));
}

INSTANTIATE_TEST_SUITE_P(Transports, OutgoingCallTest, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "TLS" : "TCP"; });

TEST_F(OutgoingCallsIntegrationTest, OutgoingCallToABusyNumberEndsWith486) {
    auto callee = startCallee("uas_busy_201.xml");
    ASSERT_TRUE(callee);
    startRuntime();
    auto made = call("201");
    ASSERT_TRUE(made) << made.error().description();
    ASSERT_TRUE(eventually([&] { return delegate->saw(sip::CallInviteState::disconnected); })) << callee->log();
    EXPECT_EQ(made.value()->status(), 486);
    EXPECT_FALSE(delegate->saw(sip::CallInviteState::confirmed));
    EXPECT_EQ(callee->wait(15s), 0) << callee->log();
}

TEST_F(OutgoingCallsIntegrationTest, HangingUpWhileTheCalleeRingsSendsCancel) {
    auto callee = startCallee("uas_ring_until_cancel.xml");
    ASSERT_TRUE(callee);
    startRuntime();
    auto made = call("201");
    ASSERT_TRUE(made) << made.error().description();
    ASSERT_TRUE(eventually([&] { return delegate->saw(sip::CallInviteState::early); })) << callee->log();

    EXPECT_TRUE(hangup(made.value()));
    // The callee's scenario only completes when a CANCEL arrived.
    EXPECT_EQ(callee->wait(15s), 0) << callee->log();
    EXPECT_TRUE(eventually([&] { return delegate->saw(sip::CallInviteState::disconnected); }));
    EXPECT_FALSE(delegate->saw(sip::CallInviteState::confirmed));
}

}  // namespace
}  // namespace callstest
