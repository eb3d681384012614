/*
 * Drives a Kamailio server with SIP clients and checks registration, contact lookup, INVITE
 * logging, certificate trust and STUN answers. The fixture starts one test CA and one server for
 * its whole suite, so a contact registered by one test can still be there in the next. The clients
 * are SIPp scenarios, a Python script for TLS and a plain UDP socket, judged by exit codes, logs
 * or raw bytes. The options test stands outside the fixture and expects its servers not to start.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "testsupport/ChildProcess.h"
#include "testsupport/KamailioServer.h"
#include "testsupport/Sipp.h"
#include "testsupport/SupportFiles.h"
#include "testsupport/TestCa.h"

using namespace std::chrono_literals;
using testsupport::KamailioServer;
using testsupport::Sipp;

namespace {

// Holds the CA and server as static raw pointers: SetUpTestSuite fills them once and
// TearDownTestSuite deletes them. A null server_ means that the set-up stopped early.
class KamailioServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto created = testsupport::TestCa::create();
        ASSERT_TRUE(created) << created.error();
        // release() passes ownership to the static pointer, so TearDownTestSuite has to delete it.
        ca_ = std::move(created).value().release();
        KamailioServer::Options options;
        options.user = "alice";
        options.password = "s3cret-pw";
        auto started = KamailioServer::start(*ca_, options);
        ASSERT_TRUE(started) << started.error();
        server_ = std::move(started).value().release();
    }
    static void TearDownTestSuite() {
        // The server goes before the CA it was started with. After a set-up that stopped early the
        // pointers are null, and deleting null does nothing.
        delete server_;
        server_ = nullptr;
        delete ca_;
        ca_ = nullptr;
    }
    // A fatal failure here keeps the test body from running, so the bodies can use server_ without
    // a check of their own.
    void SetUp() override {
        ASSERT_NE(server_, nullptr) << "kamailio did not start";
    }

    static testsupport::TestCa* ca_;
    static KamailioServer* server_;
};

testsupport::TestCa* KamailioServerTest::ca_ = nullptr;
KamailioServer* KamailioServerTest::server_ = nullptr;

TEST_F(KamailioServerTest, RegisterOverTcpAuthenticatesOnlyTheConfiguredUser) {
    struct Case {
        const char* what;
        const char* scenario;
        const char* user;
        const char* password;  // nullptr: no credentials
        Sipp::Transport transport;
    } cases[] = {
        {"configured user, right password", "uac_register_auth.xml", "alice", "s3cret-pw", Sipp::Transport::Tcp},
        {"configured user, wrong password refused", "uac_register_auth_refused.xml", "alice", "wrong",
         Sipp::Transport::Tcp},
        {"other user registers freely", "uac_register.xml", "bob", nullptr, Sipp::Transport::Tcp},
        {"other user registers freely over UDP", "uac_register.xml", "carol", nullptr, Sipp::Transport::Udp},
    };
    for (const auto& c : cases) {
        Sipp::Options o;
        o.scenario = c.scenario;
        o.service = c.user;
        o.transport = c.transport;
        const auto port = c.transport == Sipp::Transport::Tcp ? server_->tcpPort() : server_->udpPort();
        o.target = server_->host() + ":" + std::to_string(port);
        // Without a password the user name goes only into the service field, and SIPp gets no
        // credentials to answer a challenge with.
        if (c.password != nullptr) {
            o.authUser = c.user;
            o.authPassword = c.password;
        }
        auto outcome = Sipp::run(o);
        ASSERT_TRUE(outcome) << c.what << ": " << outcome.error();
        // The wrong password also has to give 0: its scenario is the one written for a refusal, so
        // being refused is its success.
        EXPECT_EQ(outcome->exitCode, 0) << c.what << "\n" << outcome->log << server_->logTail();
    }
}

TEST_F(KamailioServerTest, LocationQueryListsTheContactsOfAUser) {
    Sipp::Options o;
    o.scenario = "uac_register.xml";
    o.service = "dora";
    o.transport = Sipp::Transport::Tcp;
    o.target = server_->host() + ":" + std::to_string(server_->tcpPort());
    // Asked before SIPp runs, to show that the contact found later comes from this registration.
    // The server is shared, so no other test may register "dora". A user without contacts gives an
    // empty list, not an error.
    auto none = server_->registeredContacts("dora");
    ASSERT_TRUE(none) << none.error();
    EXPECT_TRUE(none->empty());
    auto outcome = Sipp::run(o);
    ASSERT_TRUE(outcome) << outcome.error();
    ASSERT_EQ(outcome->exitCode, 0) << outcome->log;
    auto contacts = server_->registeredContacts("dora");
    ASSERT_TRUE(contacts) << contacts.error();
    ASSERT_EQ(contacts->size(), 1u);
    // rfind with position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(contacts->front().rfind("sip:dora@", 0), 0u) << contacts->front();
    // A name with spaces is an error, unlike an unknown but well-formed name, which gives an empty
    // list.
    EXPECT_FALSE(server_->registeredContacts("not a user"));
}

TEST_F(KamailioServerTest, ConfiguredUserWithoutCredentialsIsNotRegistered) {
    // The scenario expects 200 straight away; the 401 challenge fails it.
    Sipp::Options o;
    o.scenario = "uac_register.xml";
    o.service = "alice";
    o.transport = Sipp::Transport::Tcp;
    o.target = server_->host() + ":" + std::to_string(server_->tcpPort());
    auto outcome = Sipp::run(o);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->exitCode, 1) << outcome->log;
    // Exit code 1 alone does not tell why the scenario failed; the 401 in the log ties it to the
    // challenge.
    EXPECT_NE(outcome->log.find("401"), std::string::npos) << outcome->log;
}

TEST_F(KamailioServerTest, LogsEachNewInviteWithItsCallIdAndTimeOfDay) {
    // Even an INVITE that ends in 404 is logged on arrival.
    Sipp::Options o;
    o.scenario = "uac_invite.xml";
    o.service = "nobody-here";
    o.target = server_->host() + ":" + std::to_string(server_->udpPort());
    // A fixed Call-ID lets the test find its own line in the log of the shared server.
    o.extraArgs = {"-cid_str", "invite-log-check@test"};
    const auto before = std::chrono::system_clock::now();
    auto outcome = Sipp::run(o);
    // Only the run itself is asserted, not SIPp's exit code, because the call is expected to end
    // in 404.
    ASSERT_TRUE(outcome) << outcome.error();
    const std::string log = server_->process().stderrText();
    const std::string marker = "INVITE received invite-log-check@test at ";
    const auto at = log.find(marker);
    ASSERT_NE(at, std::string::npos) << server_->logTail();
    // "<seconds>.<six digits>" of the time of day, at the call's time.
    const std::string stamp = log.substr(at + marker.size(), log.find('\n', at) - at - marker.size());
    const auto dot = stamp.find('.');
    ASSERT_NE(dot, std::string::npos) << stamp;
    // For "1700000000.012345" the size is 17 and the dot is at 10, so 17 - 10 - 1 = 6 digits
    // follow it.
    EXPECT_EQ(stamp.size() - dot - 1, 6u) << stamp;
    const long long seconds = std::stoll(stamp.substr(0, dot));
    const long long expected =
        std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count();
    // The expected time is taken before SIPp starts and cut to whole seconds, so the logged one
    // may be somewhat later; five seconds leave room for that.
    EXPECT_LE(std::llabs(seconds - expected), 5) << stamp;
}

// Registers once over TLS through the Python script and returns its exit status, or -1 if the
// script could not be run. The output receives the process log, or the error in the -1 case, and
// must not be null.
int registerOverTls(const KamailioServer& server, const std::filesystem::path& caFile, const std::string& user,
                    const std::string& password, std::string* output) {
    testsupport::ChildProcess::Options o;
    o.program = testsupport::python3().string();
    o.args = {testsupport::supportFile("sip_tls_register.py").string(), "--port", std::to_string(server.tlsPort()),
              "--ca", caFile.string(), "--server-name", server.domain(), "--user", user};
    // An empty password leaves the option out altogether, which makes the client register without
    // credentials.
    if (!password.empty()) {
        o.args.insert(o.args.end(), {"--password", password});
    }
    auto done = testsupport::ChildProcess::run(o, 20s);
    if (!done) {
        *output = done.error();
        return -1;
    }
    *output = done->process->logTail();
    return done->exitStatus;
}

TEST_F(KamailioServerTest, RegisterOverTlsVerifiesAgainstTheTestCaOnly) {
    std::string output;
    EXPECT_EQ(registerOverTls(*server_, server_->caFile(), "alice", "s3cret-pw", &output), 0) << output;
    EXPECT_NE(output.find("200"), std::string::npos) << output;
    // "dave" is not the configured user, so he registers without a password.
    EXPECT_EQ(registerOverTls(*server_, server_->caFile(), "dave", "", &output), 0) << output;
    // A client trusting another CA refuses the server's certificate.
    EXPECT_EQ(registerOverTls(*server_, ca_->foreignCaCertFile(), "dave", "", &output), 3) << output;
    // The text pins the failure to certificate verification, so that another error cannot pass for
    // the expected refusal.
    EXPECT_NE(output.find("CERTIFICATE_VERIFY_FAILED"), std::string::npos) << output;
}

TEST_F(KamailioServerTest, AnswersStunBindingRequestsOnTheUdpPort) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    // Without this limit a server that never answers would block recv for good; with it recv
    // returns -1 after five seconds and the size check fails the test.
    timeval wait{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(server_->udpPort());
    // Binding request: type 0x0001, no attributes, magic cookie, transaction id.
    std::array<unsigned char, 20> request = {0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xa4, 0x42,
                                             1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ASSERT_EQ(::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 20);
    std::array<unsigned char, 512> answer{};
    const ssize_t n = ::recv(fd, answer.data(), answer.size(), 0);
    ::close(fd);
    // 20 bytes are a full STUN header, so the checks below read only bytes that were received.
    ASSERT_GE(n, 20) << "no STUN answer";
    EXPECT_EQ(answer[0], 0x01);  // binding success response 0x0101
    EXPECT_EQ(answer[1], 0x01);
    // The transaction id follows the type (2 bytes), length (2) and magic cookie (4), hence offset
    // 8 and 12 bytes up to the header's end.
    EXPECT_EQ(std::memcmp(answer.data() + 8, request.data() + 8, 12), 0) << "transaction id differs";
}

TEST(KamailioServerOptions, RejectsCredentialsThatWouldChangeTheRoutingScript) {
    auto ca = testsupport::TestCa::create();
    ASSERT_TRUE(ca) << ca.error();
    // Each pair has one bad half and one ordinary half: a quote in either, a script variable, a
    // line break, a space in the user name, an empty password. A refusal can thus be traced to a
    // single cause.
    for (const auto& [user, password] : {std::pair{"alice\"", "pw"}, std::pair{"alice", "p\"w"},
                                         std::pair{"alice", "$var(x)"}, std::pair{"alice", "a\nb"},
                                         std::pair{"al ice", "pw"}, std::pair{"alice", ""}}) {
        KamailioServer::Options o;
        o.user = user;
        o.password = password;
        auto server = KamailioServer::start(**ca, o);
        // EXPECT lets the loop go on, so one accepted pair does not hide the results of the
        // others.
        EXPECT_FALSE(server) << user << " / " << password;
    }
}

}  // namespace
