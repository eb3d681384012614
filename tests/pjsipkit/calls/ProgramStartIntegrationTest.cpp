// The SIP layer as the program starts it (SIPLayer::initiateInstances, the
// shared managers, the shared user agent on its data folder) against
// kamailio and SIPp: what a caller, the registrar and the data folder see
// of one account "alice" (digest password) and its calls.
//
// Each case runs in a process of its own (the layer's managers are the
// process's); the two-starts case runs its first start in a child process.

#include "../Eventually.h"
#include "../SocketTable.h"
#include "ProgramLayer.h"
#include "RegisteredCallee.h"

#include <pjsipkit/SIPRuntimeManager.h>

#include <platform/NotificationCenter.h>
#include <testsupport/ChildProcess.h>
#include <testsupport/KamailioServer.h>
#include <testsupport/Sipp.h>
#include <testsupport/SupportFiles.h>
#include <testsupport/TempDir.h>
#include <testsupport/TestCa.h>

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <latch>
#include <set>
#include <testsupport/TestPaths.h>

namespace programtest {
namespace {

using namespace std::chrono_literals;
using sipcoretest::eventually;
using testsupport::KamailioServer;
using testsupport::Sipp;
using testsupport::TestCa;

constexpr const char* kDataEnv = "CALVORIA_PROGRAM_TEST_DATA";
constexpr const char* kKamailioPortEnv = "CALVORIA_PROGRAM_TEST_KAMAILIO_TCP";
using callstest::kPassword;
using callstest::kUser;
using callstest::ProgramLayer;
using callstest::Recorder;

std::string scenarioPath(const std::string& name) { return testsupport::sourcePath(PJSIPKIT_CALLS_TEST_DIR).string() + "/sipp/" + name; }

std::string md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// Files below `folder` holding any of `secrets` (compared without case).
std::vector<std::string> filesHolding(const std::filesystem::path& folder, const std::vector<std::string>& secrets) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::transform(content.begin(), content.end(), content.begin(), [](unsigned char c) { return std::tolower(c); });
        for (const auto& secret : secrets) {
            if (content.find(secret) != std::string::npos) found.push_back(it->path().string() + " holds " + secret);
        }
    }
    return found;
}

// The number of bindings kamailio lists for alice.
int kamailioBindings(const KamailioServer& kamailio) {
    Sipp::Options query;
    query.scenario = scenarioPath("uac_register_query_auth.xml");
    query.service = kUser;
    query.authUser = kUser;
    query.authPassword = kPassword;
    query.target = "127.0.0.1:" + std::to_string(kamailio.udpPort());
    query.extraArgs = {"-trace_msg"};
    auto sipp = Sipp::start(query);
    if (!sipp) return -1;
    if ((*sipp)->wait(15s) != 0) return -2;
    for (const auto& entry : std::filesystem::directory_iterator((*sipp)->workDir())) {
        const std::string name = entry.path().filename().string();
        if (name.find("_messages.log") == std::string::npos) continue;
        const std::string text = testsupport::readTextFile(entry.path());
        const auto answer = text.rfind("SIP/2.0 200");
        if (answer == std::string::npos) return -3;
        int bindings = 0;
        for (auto at = text.find("expires=", answer); at != std::string::npos; at = text.find("expires=", at + 1)) {
            ++bindings;
        }
        return bindings;
    }
    return -4;
}

// The local ports of this process's established TCP connections to `port`.
std::set<std::uint16_t> connectionsTo(std::uint16_t port) {
    std::set<std::uint16_t> ports;
    for (const auto& socket : sipcoretest::ownSockets()) {
        if (socket.state == 1 && socket.remotePort == port) ports.insert(socket.localPort);
    }
    return ports;
}

class ProgramStartIntegrationTest : public testing::Test {
protected:
    void startKamailio() {
        auto created = TestCa::create();
        ASSERT_TRUE(created) << created.error();
        ca = std::move(*created);
        auto server = KamailioServer::start(*ca, {.user = kUser, .password = kPassword});
        ASSERT_TRUE(server) << server.error();
        kamailio = std::move(*server);
    }
    void startLayer() {
        auto dir = testsupport::TempDir::create("programstart");
        ASSERT_TRUE(dir) << dir.error();
        data.emplace(std::move(*dir));
        layer = std::make_unique<ProgramLayer>(data->path());
        ASSERT_TRUE(layer->startedOk);
        auto added = layer->addAccount(kamailio->tcpPort());
        ASSERT_TRUE(added) << added.error().description() << "\n" << kamailio->logTail();
        account = added.value();
        ASSERT_TRUE(eventually([&] { return sip::SIPAccountManager::shared()->connected(); }));
    }
    // A registration of the account asked for again; its outcome.
    std::future<sip::Result<void>> registerAgain() {
        auto done = std::make_shared<std::promise<sip::Result<void>>>();
        sip::SIPAccountManager::shared()->registerAccount(account, 1, [done](sip::Result<void> r) { done->set_value(r); });
        return done->get_future();
    }
    void TearDown() override {
        if (layer && HasFailure()) layer->dumpLog();
        layer.reset();
    }

    std::unique_ptr<TestCa> ca;
    std::unique_ptr<KamailioServer> kamailio;
    std::optional<testsupport::TempDir> data;
    std::unique_ptr<ProgramLayer> layer;
    sip::SIPAccountManager::AccountPtr account;
};

// The first start of the two-starts case, in a process of its own: start,
// register, stop, exit. Skipped unless that case starts it.
TEST_F(ProgramStartIntegrationTest, FirstStartInItsOwnProcess) {
    const char* folder = std::getenv(kDataEnv);
    const char* port = std::getenv(kKamailioPortEnv);
    if (!folder || !port) GTEST_SKIP() << "run by TwoStartsOnOneFolderLeaveOneBindingAndNoSecretOnDisk";
    layer = std::make_unique<ProgramLayer>(folder);
    ASSERT_TRUE(layer->startedOk);
    auto added = layer->addAccount(static_cast<std::uint16_t>(std::atoi(port)));
    ASSERT_TRUE(added) << added.error().description();
    ASSERT_TRUE(eventually([&] { return sip::SIPAccountManager::shared()->connected(); }));
}

TEST_F(ProgramStartIntegrationTest, TwoStartsOnOneFolderLeaveOneBindingAndNoSecretOnDisk) {
    startKamailio();
    auto dir = testsupport::TempDir::create("programdata");
    ASSERT_TRUE(dir) << dir.error();
    testsupport::ChildProcess::Options first;
    first.program = "/proc/self/exe";
    first.args = {"--gtest_filter=ProgramStartIntegrationTest.FirstStartInItsOwnProcess"};
    first.env[kDataEnv] = dir->path().string();
    first.env[kKamailioPortEnv] = std::to_string(kamailio->tcpPort());
    auto run = testsupport::ChildProcess::run(first, 60s);
    ASSERT_TRUE(run) << run.error();
    ASSERT_EQ(run->exitStatus, 0) << run->process->logTail(80);

    // The second start, in this process, on the same folder.
    layer = std::make_unique<ProgramLayer>(dir->path());
    ASSERT_TRUE(layer->startedOk);
    auto added = layer->addAccount(kamailio->tcpPort());
    ASSERT_TRUE(added) << added.error().description();
    ASSERT_TRUE(eventually([&] { return sip::SIPAccountManager::shared()->connected(); }));
    std::this_thread::sleep_for(1s);  // the engine would register accounts of its own by now

    EXPECT_EQ(layer->engineAccountCount(), 1);
    EXPECT_EQ(kamailioBindings(*kamailio), 1) << kamailio->logTail();
    const std::string ha1 = md5Hex(std::string(kUser) + ":localhost:" + kPassword);
    EXPECT_EQ(filesHolding(dir->path(), {kPassword, ha1}), std::vector<std::string>{});
    // The engine's own files stay inside its folder.
    for (const auto& entry : std::filesystem::directory_iterator(layer->engineFolder.parent_path())) {
        EXPECT_EQ(entry.path().filename(), "sip-engine") << entry.path();
    }
}

TEST_F(ProgramStartIntegrationTest, OutgoingCallIsOneCallWithTheCallersUuid) {
    startKamailio();
    auto callee = callstest::startRegisteredCallee(scenarioPath("uas_answer_to_201.xml"), kamailio->udpPort(), "201");
    ASSERT_TRUE(callee) << callee.error();
    startLayer();

    std::mutex mutex;
    std::vector<const sip::Call*> notified;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        "SIPUSERAGENTDIDUPDATECALLNOTIFICATION", [&](const platform::Notification& n) {
            if (auto call = std::any_cast<std::shared_ptr<sip::Call>>(&n.payload)) {
                std::lock_guard lock(mutex);
                notified.push_back(call->get());
            }
        });
    const sip::UUID uuid = sip::UUID::random();
    std::promise<sip::Result<std::shared_ptr<sip::Call>>> made;
    sip::SIPCallManager::shared()->initiateCall("201", std::nullopt, {}, false, uuid,
                                                [&](auto r) { made.set_value(r); });
    auto call = made.get_future().get();
    ASSERT_TRUE(call) << call.error().description();
    EXPECT_EQ(call.value()->uuid(), uuid);
    ASSERT_TRUE(eventually([&] { return call.value()->inviteState() == sip::CallInviteState::confirmed; }));

    std::promise<bool> hungUp;
    sip::SIPCallManager::shared()->hangup(call.value(), std::nullopt, [&](bool ok) { hungUp.set_value(ok); });
    EXPECT_TRUE(hungUp.get_future().get());
    EXPECT_EQ((*callee)->wait(15s), 0) << (*callee)->log();
    ASSERT_TRUE(eventually([&] { return call.value()->callEnded(); }));

    // One call from the first report on: the delegate and the notifications
    // saw only the caller's call object.
    const auto updates = layer->recorder->updatedSnapshot();
    ASSERT_FALSE(updates.empty());
    for (const auto& update : updates) {
        EXPECT_EQ(update.get(), call.value().get());
        EXPECT_EQ(update->uuid(), uuid);
    }
    std::lock_guard lock(mutex);
    ASSERT_FALSE(notified.empty());
    EXPECT_EQ(std::set<const sip::Call*>(notified.begin(), notified.end()),
              std::set<const sip::Call*>{call.value().get()});
}

TEST_F(ProgramStartIntegrationTest, UnansweredIncomingCallRingsUntilTheCallersCancel) {
    startKamailio();
    startLayer();
    Sipp::Options uac;
    uac.scenario = scenarioPath("uac_invite_ring_40s_cancelled.xml");
    uac.service = kUser;
    uac.target = "127.0.0.1:" + std::to_string(kamailio->udpPort());
    uac.timeout = 60s;
    auto caller = Sipp::start(uac);
    ASSERT_TRUE(caller) << caller.error();
    ASSERT_TRUE(eventually([&] { return layer->recorder->offeredCount() == 1; }));
    auto call = layer->recorder->offeredAt(0);
    // No final answer from us while it rings: the scenario fails on one.
    EXPECT_EQ(caller->get()->wait(55s), 0) << (*caller)->log();
    ASSERT_TRUE(eventually([&] { return call->callEnded(); }));
    EXPECT_TRUE(call->didReceiveCancel());
    EXPECT_FALSE(call->didReceiveBye());
    EXPECT_EQ(call->connectDuration(), 0);
}

TEST_F(ProgramStartIntegrationTest, NetworkChangeAndRegistrationTimeoutOpenNewConnections) {
    startKamailio();
    startLayer();
    const std::uint16_t server = kamailio->tcpPort();
    auto before = connectionsTo(server);
    ASSERT_EQ(before.size(), 1u);

    // A usable network again: the program's account manager resets the
    // transports and registers anew, over a new connection.
    sip::SIPAccountManager::shared()->handleConnectionChanged(true);
    ASSERT_TRUE(eventually([&] {
        auto now = connectionsTo(server);
        return !now.empty() && *now.begin() != *before.begin() && !now.count(*before.begin());
    })) << layer->log->matching("RCH").size();
    ASSERT_TRUE(eventually([&] { return sip::SIPAccountManager::shared()->connected(); }));
    before = connectionsTo(server);

    // A registrar that does not answer: the registration times out and the
    // transports are reset, so the next try goes over a new connection.
    ::kill(-kamailio->process().pid(), SIGSTOP);
    auto outcome = registerAgain();
    const bool answered = outcome.wait_for(15s) == std::future_status::ready;
    const bool reconnected = eventually([&] {
        for (auto port : connectionsTo(server)) {
            if (!before.count(port)) return true;
        }
        return false;
    });
    ::kill(-kamailio->process().pid(), SIGCONT);
    ASSERT_TRUE(answered);
    EXPECT_FALSE(outcome.get());
    EXPECT_TRUE(reconnected);
    EXPECT_FALSE(layer->log->matching("PJR: On Account Timeout").empty());
}

TEST_F(ProgramStartIntegrationTest, BlockedWorkerMakesWaitingCallsTimeOut) {
    startKamailio();
    startLayer();
    auto calls = sip::SIPCallManager::shared();
    auto listed = std::make_shared<sip::Call>(0, std::nullopt, std::nullopt, nullptr);

    sip::SIPRuntimeManager::setWaitLimit(300ms);
    std::latch release(1);
    sip::SIPDispatch::async([&] { release.wait(); });
    const auto start = std::chrono::steady_clock::now();
    const auto within = [&] { return std::chrono::steady_clock::now() - start < 5s; };

    EXPECT_EQ(calls->createCall(0, std::nullopt, false), nullptr);
    EXPECT_TRUE(calls->internal_listAllCalls().empty());
    auto refreshed = listed->refreshInfos();
    ASSERT_FALSE(refreshed);
    EXPECT_EQ(refreshed.error().code(), sip::SIPError::Code::timeout);
    std::optional<sip::Result<sip::SIPAccountManager::AccountPtr>> found;
    sip::SIPAccountManager::shared()->defaultAccount([&](auto r) { found = r; });
    ASSERT_TRUE(found.has_value());
    ASSERT_FALSE(*found);
    EXPECT_EQ(found->error().code(), sip::SIPError::Code::timeout);
    EXPECT_TRUE(within());
    release.count_down();
    sip::SIPRuntimeManager::setWaitLimit(sip::SIPRuntimeManager::kDefaultWaitLimit);

    // The worker, free again, serves the same calls.
    std::optional<sip::Result<sip::SIPAccountManager::AccountPtr>> again;
    sip::SIPAccountManager::shared()->defaultAccount([&](auto r) { again = r; });
    ASSERT_TRUE(again && *again);
    EXPECT_EQ(again->value(), account);
}

TEST_F(ProgramStartIntegrationTest, HostileAssertedIdentityLeavesTheLayerResponsive) {
    startKamailio();
    startLayer();
    // Quote marks by the kilobyte: what froze and then crashed the parser.
    Sipp::Options uac;
    uac.scenario = scenarioPath("uac_invite_header_declined.xml");
    uac.service = kUser;
    uac.target = "127.0.0.1:" + std::to_string(kamailio->udpPort());
    uac.keys["invite_header"] = "P-Asserted-Identity: " + std::string(60 * 1024, '"');
    uac.timeout = 30s;
    auto hostile = Sipp::start(uac);
    ASSERT_TRUE(hostile) << hostile.error();
    ASSERT_TRUE(eventually([&] { return layer->recorder->offeredCount() == 1; })) << kamailio->logTail();
    // Declined; the end of the call reads the header whole and parses it.
    auto first = layer->recorder->offeredAt(0);
    sip::SIPCallManager::shared()->decline(first, 486, [](bool) {});
    ASSERT_TRUE(eventually([&] {
        auto identity = first->pAssertedIdentity();
        return identity && identity->size() == 60 * 1024;
    }));
    EXPECT_EQ((*hostile)->wait(20s), 0) << (*hostile)->log();
    const auto parsedAt = std::chrono::steady_clock::now();

    // Within a second of it: a registration refresh and a second call.
    auto outcome = registerAgain();
    uac.keys["invite_header"] = "P-Asserted-Identity: \"Desk\" <sip:305@localhost>";
    auto second = Sipp::start(uac);
    ASSERT_TRUE(second) << second.error();
    ASSERT_EQ(outcome.wait_for(1s), std::future_status::ready);
    EXPECT_TRUE(outcome.get());
    ASSERT_TRUE(eventually([&] { return layer->recorder->offeredCount() == 2; }, 1s));
    EXPECT_LT(std::chrono::steady_clock::now() - parsedAt, 1500ms);
    sip::SIPCallManager::shared()->decline(layer->recorder->offeredAt(1), 486, [](bool) {});
    EXPECT_EQ((*second)->wait(20s), 0) << (*second)->log();
    EXPECT_EQ(layer->recorder->offeredAt(1)->pAssertedIdentity(), "\"Desk\" <sip:305@localhost>");
    EXPECT_EQ(layer->recorder->offeredAt(1)->number(), "305");
}

}  // namespace
}  // namespace programtest
