// Accounts on the real engine, with the SIP layer started as the program
// starts it: registration with digest auth against kamailio over TCP and
// TLS, renewal, unregistration, removal, a wrong password, a network change
// and an engine restart; SIPp registrars that refuse or stay silent. One
// case per process (the layer's managers are the process's).

#include "../Eventually.h"
#include "../ProgramLayer.h"

#include "AccountCalls.h"
#include "CountingDelegate.h"

#include <testsupport/KamailioServer.h>
#include <testsupport/Sipp.h>
#include <testsupport/TestCa.h>
#include <testsupport/TempDir.h>
#include <testsupport/TestPaths.h>

#include <thread>

namespace accountstest {
namespace {

using namespace std::chrono_literals;
using sip::Result;
using sip::SIPAccountManager;
using AccountPtr = SIPAccountManager::AccountPtr;
using State = sip::AccountRegistrationInfoState;
using testsupport::KamailioServer;
using testsupport::TestCa;
using sipcoretest::CountingDelegate;
using sipcoretest::eventually;

// The program's SIP layer on a data folder of its own, with a delegate that
// counts registration states; `caFile` is the root CA list for TLS.
class Layer {
public:
    explicit Layer(const std::string& caFile = {}) {
        auto dir = testsupport::TempDir::create("sipaccounts");
        if (!dir) throw std::runtime_error(dir.error());
        data_.emplace(std::move(*dir));
        sip::SIPSettings::shared().setRootCAListPath(caFile);
        program_ = std::make_unique<callstest::ProgramLayer>(
            data_->path(), [this](sip::SIPLayerDelegates& delegates) { delegates.accountManager = delegate; });
        accounts = SIPAccountManager::shared();
    }
    ~Layer() {
        if (testing::Test::HasFailure()) program_->dumpLog();
    }
    bool started() const { return program_->startedOk; }

    Result<AccountPtr> add(const std::string& user, const std::string& server, const std::string& password,
                           sip::TransportType transport = sip::TransportType::TCP, bool removeOthers = false,
                           int expires = 600) {
        return sipcoretest::addAccount(*accounts, user, server, password, transport, removeOthers, expires);
    }
    template <class Op>
    Result<void> await(Op op) {
        return sipcoretest::awaitOutcome(std::move(op));
    }
    std::vector<std::string> logMatching(const std::string& text) const { return program_->log->matching(text); }
    // Transport resets the program's push manager made.
    std::size_t transportResets() const { return logMatching("PJR: Will Reset Transport. (RCH)").size(); }

    std::shared_ptr<CountingDelegate> delegate = std::make_shared<CountingDelegate>();
    std::shared_ptr<SIPAccountManager> accounts;

private:
    std::optional<testsupport::TempDir> data_;
    std::unique_ptr<callstest::ProgramLayer> program_;
};


class AccountRegistrationIntegrationTest : public testing::Test {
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
    static std::string tcpServer() { return "localhost:" + std::to_string(kamailio->tcpPort()); }
    static inline TestCa* ca = nullptr;
    static inline KamailioServer* kamailio = nullptr;
};

TEST_F(AccountRegistrationIntegrationTest, RegistersRenewsUnregistersAndRemovesOverTcpWithDigest) {
    Layer h;
    ASSERT_TRUE(h.started());
    std::vector<bool> connected;
    std::mutex mutex;
    auto token = h.accounts->connectedPublisher().subscribe([&](bool v) {
        std::lock_guard lock(mutex);
        connected.push_back(v);
    });
    auto added = h.add("alice", tcpServer(), "secret");
    ASSERT_TRUE(added) << added.error().description() << "\n" << kamailio->logTail();
    AccountPtr account = added.value();
    EXPECT_EQ(account->registrationProgressInfo()->state(), State::registered);
    EXPECT_TRUE(account->hasRegistration());
    // Connectivity and delegate calls reach the main queue after the task
    // has finished.
    EXPECT_TRUE(eventually([&] { return h.accounts->connected(); }));

    auto renewed = h.await([&](auto done) { h.accounts->addRegisterTask(account, done); });
    EXPECT_TRUE(renewed);
    EXPECT_TRUE(eventually([&] { return h.delegate->count(State::registered) >= 2u; }));

    auto unregistered = h.await([&](auto done) { h.accounts->deregister(account, done); });
    EXPECT_TRUE(unregistered) << unregistered.error().description();
    EXPECT_EQ(account->registrationProgressInfo()->state(), State::unRegistered);
    EXPECT_TRUE(eventually([&] { return !h.accounts->connected(); }));
    // Nothing left to withdraw: the next unregistration sends nothing.
    auto again = h.await([&](auto done) { h.accounts->deregister(account, done); });
    EXPECT_TRUE(again);
    EXPECT_FALSE(h.logMatching("Will not Unregister. Already unregistered.").empty());

    auto removed = h.await([&](auto done) { h.accounts->removeAllAccounts(done); });
    EXPECT_TRUE(removed);
    EXPECT_EQ(h.accounts->numberOfAccounts(), 0u);
    std::lock_guard lock(mutex);
    EXPECT_EQ(connected, (std::vector<bool>{false, true, false}));
}

TEST_F(AccountRegistrationIntegrationTest, RegistersOverTls) {
    Layer h(kamailio->caFile().string());
    ASSERT_TRUE(h.started());
    // The first registration of a fresh engine over TLS sometimes needs more
    // than the 3.6 s tracker here; this test is about TLS, not that budget.
    h.accounts->setAccountTimeout(10.0);
    auto added = h.add("dave", "localhost:" + std::to_string(kamailio->tlsPort()), "any", sip::TransportType::TLS);
    ASSERT_TRUE(added) << added.error().description() << "\n" << kamailio->logTail();
    EXPECT_TRUE(added.value()->hasRegistration());
}

// A changed account (here another registration period) replaces the registered one of
// the same user: the old one's removal must leave the credentials both share.
TEST_F(AccountRegistrationIntegrationTest, ReplacingAnAccountOfTheSameUserKeepsItsCredentials) {
    Layer h;
    ASSERT_TRUE(h.started());
    auto first = h.add("alice", tcpServer(), "secret");
    ASSERT_TRUE(first) << first.error().description() << "\n" << kamailio->logTail();
    auto second = h.add("alice", tcpServer(), "secret", sip::TransportType::TCP, true, 300);
    ASSERT_TRUE(second) << second.error().description() << "\n" << kamailio->logTail();
    EXPECT_EQ(h.accounts->numberOfAccounts(), 1u);
    // The renewal meets a fresh challenge, answered only with credentials.
    auto renewed = h.await([&](auto done) { h.accounts->addRegisterTask(second.value(), done); });
    EXPECT_TRUE(renewed) << renewed.error().description() << "\n" << kamailio->logTail();
    EXPECT_EQ(second.value()->registrationProgressInfo()->state(), State::registered);
}

TEST_F(AccountRegistrationIntegrationTest, WrongPasswordFailsWithoutRetryStorm) {
    Layer h;
    ASSERT_TRUE(h.started());
    auto added = h.add("alice", tcpServer(), "wrong");
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().code(), sip::SIPError::Code::unknownRegistrationError);
    auto account = h.accounts->allAccounts().at(0);
    EXPECT_EQ(account->registrationProgressInfo()->state(), State::errorDefaultSIP);
    EXPECT_EQ(account->status(), 401);
    std::this_thread::sleep_for(3s);
    EXPECT_LE(h.delegate->count(State::errorDefaultSIP), 2u);
    EXPECT_FALSE(h.accounts->connected());
}

TEST_F(AccountRegistrationIntegrationTest, NetworkChangeReregistersAndRestartAddsAccountsAgain) {
    Layer h;
    ASSERT_TRUE(h.started());
    auto added = h.add("bob", tcpServer(), "any");
    ASSERT_TRUE(added) << added.error().description();
    const std::size_t before = h.delegate->count(State::registered);

    h.accounts->handleConnectionChanged(true);
    // Unregistration, then registration, each as a task of the account.
    ASSERT_TRUE(eventually([&] { return !h.logMatching("NETCHANGE: Will NOT REINVATE").empty(); }))
        << testing::PrintToString(h.logMatching("NETCHANGE"));
    EXPECT_TRUE(eventually([&] { return added.value()->hasRegistration(); }));
    EXPECT_GT(h.delegate->count(State::registered), before);
    EXPECT_GE(h.transportResets(), 1u);
    EXPECT_FALSE(h.logMatching("NETCHANGE: Will Register").empty());

    // The restart has to complete within the wait; what it restored shows in the account list.
    auto restarted = h.await([](auto done) { sip::SIPUserAgent::shared()->restartProcessOfPjsua(done); });
    ASSERT_TRUE(restarted || restarted.error().code() != sip::SIPError::Code::timeout)
        << "the restart did not complete within 20 s";
    ASSERT_TRUE(eventually([&] {
        auto list = h.accounts->allAccounts();
        return list.size() == 1 && list[0] != added.value() && list[0]->hasRegistration();
    })) << testing::PrintToString(h.logMatching("PJR"));
    EXPECT_FALSE(h.logMatching("PJR:  Did register account after Restart").empty());
}

// SIPp registrars: refused answers and silence, one engine per process.
struct RegistrarCase {
    std::string scenario;
    std::string code;
    State state;
};

void expectRegistrarOutcome(const RegistrarCase& c) {
    testsupport::Sipp::Options uas;
    uas.scenario = testsupport::sourcePath(PJSIPKIT_ACCOUNTS_TEST_DIR).string() + "/sipp/" + c.scenario;
    uas.transport = testsupport::Sipp::Transport::Tcp;
    uas.timeout = 20s;
    // The registrar stays for the REGISTER that follows a time-out's
    // transport reset: with one call SIPp left as the first connection
    // closed, and that REGISTER's transport error replaced the time-out's
    // state before the test read it.
    uas.calls = 3;
    auto registrar = testsupport::Sipp::start(uas);
    ASSERT_TRUE(registrar) << registrar.error();
    Layer h;
    ASSERT_TRUE(h.started());
    // A refused REGISTER must be reported by the answer, not by the
    // tracker: give the engine's first connection room.
    if (!c.code.empty()) h.accounts->setAccountTimeout(10.0);
    const auto started = std::chrono::steady_clock::now();
    auto added = h.add("carol", "127.0.0.1:" + std::to_string((*registrar)->port()), "pw");
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().code(), sip::SIPError::Code::unknownRegistrationError);
    EXPECT_EQ(h.accounts->allAccounts().at(0)->registrationProgressInfo()->state(), c.state)
        << testing::PrintToString(h.logMatching("on_reg_state2"));
    if (c.code.empty()) {
        // The tracker's time-out (3.6 s), then the transports are reset.
        EXPECT_GE(took, 3500ms);
        EXPECT_TRUE(eventually([&] { return h.transportResets() >= 1u; }));
        EXPECT_TRUE(eventually([&] { return !h.logMatching("In Register Account State 100 for too long.").empty(); }));
    } else {
        EXPECT_LT(took, 10s);
        // 408 counts as a time-out and gets the time-out handling; other refusals do not.
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(h.logMatching("In Register Account State 100 for too long.").empty(), c.code != "408");
    }
}

TEST_F(AccountRegistrationIntegrationTest, Registrar408GivesTheTimeoutError) {
    expectRegistrarOutcome({"uas_register_408.xml", "408", State::errorTimeout});
}

TEST_F(AccountRegistrationIntegrationTest, Registrar503GivesTheDefaultError) {
    expectRegistrarOutcome({"uas_register_503.xml", "503", State::errorDefaultSIP});
}

TEST_F(AccountRegistrationIntegrationTest, Registrar403GivesTheDefaultError) {
    expectRegistrarOutcome({"uas_register_403.xml", "403", State::errorDefaultSIP});
}

TEST_F(AccountRegistrationIntegrationTest, SilentRegistrarTimesOutAndResetsTransports) {
    expectRegistrarOutcome({"uas_register_silent.xml", "", State::errorTimeout});
}

}  // namespace
}  // namespace accountstest
