/*
 * Places SIP calls between SIPp processes, first directly and then through Kamailio, and judges
 * them by their exit codes. The answering side is started in the background and must exist before
 * a caller or a registration can name its port, while the calling side is run to its end. After a
 * successful call both ends are checked, the callee through wait.
 */
#include <gtest/gtest.h>

#include "testsupport/KamailioServer.h"
#include "testsupport/Sipp.h"
#include "testsupport/TestCa.h"

using namespace std::chrono_literals;
using testsupport::Sipp;

namespace {

Sipp::Options uas() {
    Sipp::Options o;
    o.scenario = "uas_answer.xml";
    return o;
}

// The user to call goes into service, while target is the host:port the call is sent to: the
// callee itself or the proxy.
Sipp::Options call(const std::string& user, const std::string& target) {
    Sipp::Options o;
    o.scenario = "uac_invite.xml";
    o.service = user;
    o.target = target;
    return o;
}

TEST(Sipp, UasAnswersACallFromAUacDirectly) {
    auto callee = Sipp::start(uas());
    ASSERT_TRUE(callee) << callee.error();
    auto caller = Sipp::run(call("bob", "127.0.0.1:" + std::to_string((*callee)->port())));
    ASSERT_TRUE(caller) << caller.error();
    EXPECT_EQ(caller->exitCode, 0) << caller->log;
    EXPECT_EQ((*callee)->wait(15s), 0) << (*callee)->log();
}

TEST(Sipp, CallThroughKamailioReachesTheRegisteredUas) {
    auto ca = testsupport::TestCa::create();
    ASSERT_TRUE(ca) << ca.error();
    auto proxy = testsupport::KamailioServer::start(**ca);
    ASSERT_TRUE(proxy) << proxy.error();
    const std::string target = "127.0.0.1:" + std::to_string((*proxy)->udpPort());

    auto callee = Sipp::start(uas());
    ASSERT_TRUE(callee) << callee.error();
    // Register bob with the UAS's address as contact.
    Sipp::Options reg;
    reg.scenario = "uac_register.xml";
    reg.service = "bob";
    reg.target = target;
    // The callee's port is known once it has started, so registration comes after the start. This
    // port leads the proxy to the callee when bob is called.
    reg.keys["contact_port"] = std::to_string((*callee)->port());
    auto registered = Sipp::run(reg);
    ASSERT_TRUE(registered) << registered.error();
    ASSERT_EQ(registered->exitCode, 0) << registered->log;

    // An unregistered user is not found: the call fails.
    auto missed = Sipp::run(call("nobody", target));
    ASSERT_TRUE(missed) << missed.error();
    // The exit code alone does not tell why the call failed; the 404 in the log ties it to the
    // unknown user.
    EXPECT_EQ(missed->exitCode, 1);
    EXPECT_NE(missed->log.find("404"), std::string::npos) << missed->log;

    auto caller = Sipp::run(call("bob", target));
    ASSERT_TRUE(caller) << caller.error();
    EXPECT_EQ(caller->exitCode, 0) << caller->log << (*proxy)->logTail();
    EXPECT_EQ((*callee)->wait(15s), 0) << (*callee)->log();
}

TEST(Sipp, UnknownScenarioIsAClearError) {
    Sipp::Options o;
    o.scenario = "no_such_scenario.xml";
    auto run = Sipp::run(o);
    ASSERT_FALSE(run);
    EXPECT_NE(run.error().find("no_such_scenario.xml"), std::string::npos);
}

}  // namespace
