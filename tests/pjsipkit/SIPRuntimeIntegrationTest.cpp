// The runtime on the real engine against kamailio (TCP, TLS with the test CA)
// and a SIPp registrar.

#include "Eventually.h"
#include "RuntimeHarness.h"
#include "SocketTable.h"

#include <testsupport/KamailioServer.h>
#include <testsupport/Ports.h>
#include <testsupport/Sipp.h>
#include <testsupport/TestCa.h>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <testsupport/TestPaths.h>

namespace sipcoretest {
namespace {

using testsupport::KamailioServer;
using testsupport::TestCa;

// Local ports of this process's established TCP connections to `port`.
std::set<std::uint16_t> connectionsTo(std::uint16_t port) {
    std::set<std::uint16_t> local;
    for (const auto& s : ownSockets()) {
        if ((s.table == "tcp" || s.table == "tcp6") && s.remotePort == port && s.state == 1) local.insert(s.localPort);
    }
    return local;
}


class SIPRuntimeIntegrationTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        auto created = TestCa::create();
        ASSERT_TRUE(created) << created.error();
        ca = std::move(*created).release();
        auto server = KamailioServer::start(*ca, {.user = "alice", .password = "secret"});
        ASSERT_TRUE(server) << server.error();
        kamailio = std::move(*server).release();
    }
    static void TearDownTestSuite() {
        delete kamailio;
        delete ca;
    }
    static inline TestCa* ca = nullptr;
    static inline KamailioServer* kamailio = nullptr;
};

TEST_F(SIPRuntimeIntegrationTest, StartsWithTcpAndTlsListeningAndNoUdpAndRegistersOverTcp) {
    RuntimeHarness harness;
    harness.accounts->configure({"sip:bob@localhost", kamailio->tcpUri()});
    std::atomic<int> completions{0};
    harness.createAgent();
    sip::SIPRuntimeManager::runWhenRunning([&](sip::Result<void> r) { completions += r ? 1 : 100; });
    ASSERT_TRUE(harness.waitStarted());

    int tcp = 0, tls = 0, udp = 0;
    harness.onEngine([&](LinphoneCore* core) {
        LinphoneTransports* used = linphone_core_get_transports_used(core);
        tcp = linphone_transports_get_tcp_port(used);
        tls = linphone_transports_get_tls_port(used);
        udp = linphone_transports_get_udp_port(used);
        linphone_transports_unref(used);
    });
    EXPECT_GT(tcp, 0);
    EXPECT_GT(tls, 0);
    EXPECT_LE(udp, 0);
    const auto sockets = ownSockets();
    auto listening = [&](int port) {
        return std::any_of(sockets.begin(), sockets.end(), [&](const SocketEntry& s) {
            return (s.table == "tcp" || s.table == "tcp6") && s.state == 10 && s.localPort == port;
        });
    };
    EXPECT_TRUE(listening(tcp));
    EXPECT_TRUE(listening(tls));
    for (const auto& s : sockets) {
        EXPECT_FALSE(s.table.rfind("udp", 0) == 0 && (s.localPort == tcp || s.localPort == tls || s.localPort == 5060))
            << "UDP SIP socket on " << s.localPort;
    }

    EXPECT_EQ(harness.accounts->waitForResults(1), std::vector<std::int64_t>{200});
    EXPECT_EQ(completions.load(), 1);
    EXPECT_EQ(harness.push->pushRegistrations.load(), 1);
    EXPECT_EQ(harness.push->resets.load(), 1);
    // Both listeners are tracked by the transport manager.
    EXPECT_EQ(harness.transports->transports().size(), 2u);
}

TEST_F(SIPRuntimeIntegrationTest, RegisterCarriesTheUserAgentText) {
    testsupport::Sipp::Options uas;
    uas.scenario = testsupport::sourcePath(PJSIPKIT_TEST_DIR).string() + "/sipp/uas_register_user_agent.xml";
    uas.transport = testsupport::Sipp::Transport::Tcp;
    uas.timeout = std::chrono::seconds(15);
    auto registrar = testsupport::Sipp::start(uas);
    ASSERT_TRUE(registrar) << registrar.error();
    RuntimeHarness harness;
    harness.accounts->configure(
        {"sip:bob@127.0.0.1", "sip:127.0.0.1:" + std::to_string((*registrar)->port()) + ";transport=tcp"});
    harness.createAgent();
    ASSERT_TRUE(harness.waitStarted());
    const auto exit = (*registrar)->wait(15s);
    ASSERT_TRUE(exit.has_value()) << (*registrar)->log();
    EXPECT_EQ(*exit, 0) << (*registrar)->log();
}

TEST_F(SIPRuntimeIntegrationTest, TlsRegistrationNeedsTheRightCa) {
    {
        RuntimeHarness harness({.rootCAListPath = kamailio->caFile().string()});
        harness.accounts->configure({"sip:carol@localhost", kamailio->tlsUri()});
        harness.createAgent();
        ASSERT_TRUE(harness.waitStarted());
        EXPECT_EQ(harness.accounts->waitForResults(1), std::vector<std::int64_t>{200});
    }
    {
        RuntimeHarness harness({.rootCAListPath = ca->foreignCaCertFile().string()});
        harness.accounts->configure({"sip:dave@localhost", kamailio->tlsUri()});
        harness.createAgent();
        ASSERT_TRUE(harness.waitStarted());
        const auto results = harness.accounts->waitForResults(1);
        ASSERT_FALSE(results.empty());
        EXPECT_NE(results.front(), 200);
    }
}

TEST_F(SIPRuntimeIntegrationTest, RestartCompletesOnceAndRegistersAgainOnANewConnection) {
    RuntimeHarness harness;
    harness.accounts->configure({"sip:erin@localhost", kamailio->tcpUri()});
    harness.createAgent();
    ASSERT_TRUE(harness.waitStarted());
    ASSERT_EQ(harness.accounts->waitForResults(1), std::vector<std::int64_t>{200});
    ASSERT_TRUE(eventually([&] { return connectionsTo(kamailio->tcpPort()).size() == 1; }));
    const auto before = connectionsTo(kamailio->tcpPort());

    std::atomic<int> completions{0};
    harness.agent->restartProcessOfPjsua([&](sip::Result<void> r) { completions += r ? 1 : 100; });
    ASSERT_TRUE(eventually([&] { return completions.load() > 0; }));
    ASSERT_TRUE(harness.waitStarted());
    const auto results = harness.accounts->waitForResults(2);
    ASSERT_GE(results.size(), 2u);
    EXPECT_EQ(results[1], 200);
    ASSERT_TRUE(eventually([&] {
        auto now = connectionsTo(kamailio->tcpPort());
        return now.size() == 1 && now != before;
    }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(completions.load(), 1);
    EXPECT_EQ(harness.accounts->reAdds.load(), 2);
}

TEST_F(SIPRuntimeIntegrationTest, TransportResetOpensANewConnectionAndRegistersAgain) {
    RuntimeHarness harness;
    harness.accounts->configure({"sip:frank@localhost", kamailio->tcpUri()});
    harness.createAgent();
    ASSERT_TRUE(harness.waitStarted());
    ASSERT_EQ(harness.accounts->waitForResults(1), std::vector<std::int64_t>{200});
    ASSERT_TRUE(eventually([&] { return connectionsTo(kamailio->tcpPort()).size() == 1; }));
    const auto before = connectionsTo(kamailio->tcpPort());

    harness.push->resetAndFreeTCPTransport();
    ASSERT_TRUE(eventually([&] {
        auto now = connectionsTo(kamailio->tcpPort());
        return !now.empty() && now != before;
    })) << "no new connection";
    const auto results = harness.accounts->waitForResults(2);
    ASSERT_GE(results.size(), 2u);
    EXPECT_EQ(results.back(), 200);
    // The listeners are tracked again for the next reset.
    EXPECT_TRUE(eventually([&] { return harness.transports->transports().size() == 2; }));
}

TEST_F(SIPRuntimeIntegrationTest, FailedStartReportsTheErrorToEveryWaiter) {
    struct Case {
        const char* name;
        HarnessOptions options;
    };
    // A port already held by another socket, and a CA list that cannot be read.
    int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(blocker, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(blocker, reinterpret_cast<sockaddr*>(&address), &length);
    const int heldPort = ntohs(address.sin_port);

    HarnessOptions clash;
    clash.tcpPort = heldPort;
    HarnessOptions unreadable;
    unreadable.rootCAListPath = "/nonexistent/ca.pem";
    for (const Case& c : {Case{"port clash", clash}, Case{"unreadable CA", unreadable}}) {
        SCOPED_TRACE(c.name);
        RuntimeHarness harness(c.options);
        std::atomic<int> failures{0};
        std::atomic<int> successes{0};
        auto count = [&](sip::Result<void> r) { (r ? successes : failures)++; };
        sip::SIPRuntimeManager::runWhenRunning(count);
        sip::SIPRuntimeManager::onWorkerThreadWhenRunning(count);
        harness.createAgent();
        const auto started = harness.waitStarted();
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().code(), sip::SIPError::Code::pjError);
        EXPECT_TRUE(eventually([&] { return failures.load() == 2; }));
        EXPECT_EQ(successes.load(), 0);
        EXPECT_FALSE(sip::SIPRuntimeManager::appRunning());
        EXPECT_FALSE(sip::SIPRuntimeManager::restartUnderWay());
        // A wait that begins after the failure ends at once.
        EXPECT_FALSE(sip::SIPRuntimeManager::ensureStarted(1ms));
        EXPECT_FALSE(harness.log->matching("PJR: Error in Starting PJSUA").empty());
    }
    ::close(blocker);
}

TEST_F(SIPRuntimeIntegrationTest, EngineLinesAreRoutedAndCredentialsMasked) {
    RuntimeHarness harness({.logLevel = 5});
    harness.accounts->configure({"sip:alice@localhost", kamailio->tcpUri(), "alice", "secret"});
    harness.createAgent();
    ASSERT_TRUE(harness.waitStarted());
    EXPECT_EQ(harness.accounts->waitForResults(1), std::vector<std::int64_t>{200});
    // The engine logged the REGISTER with its digest answer: masked.
    const bool masked = eventually([&] { return !harness.log->matching("Digest ***").empty(); });
    ASSERT_TRUE(masked);
    EXPECT_TRUE(harness.log->matching("response=").empty());
    // SIP messages (engine level 4) arrive as info lines.
    const auto sent = harness.log->matching("REGISTER sip:localhost SIP/2.0");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front().rfind("info:", 0), 0u) << sent.front();
    EXPECT_EQ(harness.defaults->integer(sip::SIPLogfileManager::kLogLevelKey), 5);
}

}  // namespace
}  // namespace sipcoretest
