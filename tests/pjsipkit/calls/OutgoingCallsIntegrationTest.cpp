// Outgoing calls on the real engine through kamailio to SIPp UASes: the
// Request-URI the proxy receives, ringing, answer, BYE, a busy callee and a
// CANCEL while the callee rings.

#include "CallsFixture.h"
#include "RegisteredCallee.h"

#include <testsupport/LoopbackListener.h>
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
    // `number` other than 201: a number no earlier case registered, whose
    // calls are not forked to callees that have gone.
    std::unique_ptr<Sipp> startCallee(const std::string& scenario, const std::string& transport = "TCP",
                                      const std::string& number = "201") {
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
        uas.extraArgs = {"-trace_logs", "-log_file", calleeDir->file("callee.log").string()};
        auto callee = Sipp::start(uas);
        if (!callee) {
            ADD_FAILURE() << callee.error();
            return nullptr;
        }
        Sipp::Options reg;
        reg.scenario = "uac_register.xml";
        reg.service = number;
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

// A call leaves only for the account's own server: a number too long to
// dial, a call address naming another host, and an address the engine
// would cut are refused before anything is sent; a host that is no server
// of the account hears nothing.
TEST_F(OutgoingCallsIntegrationTest, CallsGoOnlyToTheAccountsServer) {
    auto foreign = testsupport::LoopbackListener::open("127.0.0.3", 0);
    ASSERT_TRUE(foreign);
    startRuntime();
    const std::string port = std::to_string(foreign->port());
    // 1 008 zeros, the octal 127.0.0.3 and 81 nines: cut after 1 019
    // characters it read as the host 127.0.0.3.
    const std::string octalHost = std::string(1008, '0') + "17700000003" + std::string(81, '9');
    for (const auto& number : {std::string(65, '1'), octalHost, std::string(32767, '7')}) {
        auto made = call(number);
        ASSERT_FALSE(made) << number.size();
        EXPECT_EQ(made.error().code(), sip::SIPError::Code::invalidNumberHandle) << number.size();
    }
    const std::int32_t account = accounts->account().accountId;
    const std::string server = "localhost:" + std::to_string(kamailio->tcpPort());
    std::vector<std::pair<std::string, bool>> outcomes;
    sip::SIPDispatch::syncOnWorkerThread([&] {
        sip::SIPStack* stack = harness->agent->stack();
        for (const auto& uri : {"sip:201@127.0.0.3:" + port + ";transport=TCP", "sip:201@127.0.0.3:" + port,
                                "sip:" + octalHost + "@127.0.0.3:" + port})
            outcomes.emplace_back(uri.substr(0, 40), stack->makeCall(account, uri, true).ok());
        outcomes.emplace_back("cut user part", stack->callUri(octalHost + octalHost, server, false).ok());
        const auto fits = stack->callUri("201", server, false);
        outcomes.emplace_back("user part that fits", fits.ok());
        // An address once built is handed out again: only for the same
        // user part, server and transport, and never for one refused.
        const auto again = stack->callUri("201", server, false);
        const auto overTls = stack->callUri("201", server, true);
        outcomes.emplace_back("the same again", fits.ok() && again.ok() && again.value() == fits.value());
        outcomes.emplace_back("over TLS its own", fits.ok() && overTls.ok() && overTls.value() != fits.value());
        outcomes.emplace_back("cut user part again", stack->callUri(octalHost + octalHost, server, false).ok());
    });
    const std::vector<std::pair<std::string, bool>> expected{
        {outcomes[0].first, false}, {outcomes[1].first, false}, {outcomes[2].first, false},
        {"cut user part", false}, {"user part that fits", true}, {"the same again", true},
        {"over TLS its own", true}, {"cut user part again", false}};
    EXPECT_EQ(outcomes, expected);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(foreign->heard(), 0) << "the foreign host heard a request";
    EXPECT_EQ(harness->log->matching("Call refused: its address names a host other than the account's server").size(), 3u);
    for (const auto& line : harness->log->lines()) EXPECT_EQ(line.find(std::string(100, '0')), std::string::npos) << "a number was logged";
}

// A callee that transfers the call to an address naming another host: the
// call the engine places for the transfer goes out through the account's
// server (which refuses to relay it), and the other host hears nothing.
TEST_F(OutgoingCallsIntegrationTest, ATransferToAnotherHostGoesThroughTheAccountsServer) {
    auto foreign = testsupport::LoopbackListener::open("127.0.0.3", 0);
    ASSERT_TRUE(foreign);
    auto callee = startRegisteredCallee(testsupport::sourcePath(PJSIPKIT_CALLS_TEST_DIR).string() +
                                            "/sipp/uas_refer_elsewhere.xml",
                                        kamailio->udpPort(), "207", {{"foreign_port", std::to_string(foreign->port())}});
    ASSERT_TRUE(callee) << callee.error();
    startRuntime();
    auto made = call("207");
    ASSERT_TRUE(made) << made.error().description();
    ASSERT_TRUE(eventually([&] { return delegate->saw(sip::CallInviteState::confirmed); })) << (*callee)->log();
    (*callee)->wait(15s);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(foreign->heard(), 0) << "the transfer's call reached the other host\n" << (*callee)->log();
    const std::string toServer = "message sent to [TCP://localhost:" + std::to_string(kamailio->tcpPort()) + "]";
    const auto sent = harness->log->matching("INVITE sip:201@127.0.0.3:" + std::to_string(foreign->port()));
    EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [&](const std::string& line) {
        return line.find(toServer) != std::string::npos;
    })) << "the transfer's call went to the account's server (" << sent.size() << " sent)\n" << (*callee)->log();
}

// A callee behind the proxy that challenges the call in a realm the
// registrar never used gets no digest of the account's password: the call
// ends with the 401 and one log line.
TEST_F(OutgoingCallsIntegrationTest, AChallengeInAForeignRealmGetsNoDigest) {
    auto callee = startCallee("uas_challenge_foreign_realm.xml", "TCP", "209");
    ASSERT_TRUE(callee);
    startRuntime();
    auto made = call("209");
    ASSERT_TRUE(made) << made.error().description();
    // Ended by the layer instead of waiting for credentials.
    ASSERT_TRUE(eventually([&] { return delegate->saw(sip::CallInviteState::disconnected); })) << callee->log();
    EXPECT_FALSE(delegate->saw(sip::CallInviteState::confirmed));
    // The callee's scenario fails on any INVITE sent again (with or without credentials).
    EXPECT_EQ(callee->wait(15s), 0) << callee->log();
    EXPECT_EQ(harness->log->matching("Call ended: its challenge was not answered").size(), 1u);
    EXPECT_EQ(harness->log->matching("Digest challenge to INVITE not answered: a realm the registrar never used").size(), 1u);
}

}  // namespace
}  // namespace callstest
