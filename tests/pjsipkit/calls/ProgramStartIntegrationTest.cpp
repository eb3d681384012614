// The SIP layer as the program starts it (SIPLayer::initiateInstances, the
// shared managers, the shared user agent on its data folder) against
// kamailio and SIPp: what a caller, the registrar and the data folder see
// of one account "alice" (digest password) and its calls.
//
// Each case runs in a process of its own (the layer's managers are the
// process's); the two-starts case runs its first start in a child process.

#include "../Eventually.h"
#include "../SippRttTrace.h"
#include "../SocketTable.h"
#include "../ProgramLayer.h"
#include "RegisteredCallee.h"
#include "ChannelInput.h"

#include <pjsipkit/SIPRuntimeManager.h>

#include <platform/NotificationCenter.h>
#include <testsupport/ChildProcess.h>
#include <testsupport/KamailioServer.h>
#include <testsupport/ShapedCall.h>
#include <testsupport/Sipp.h>
#include <testsupport/SupportFiles.h>
#include <testsupport/TempDir.h>
#include <testsupport/TestCa.h>

#include <openssl/evp.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <csignal>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <latch>
#include <mutex>
#include <set>
#include <utility>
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
constexpr const char* kHoldEnv = "CALVORIA_PROGRAM_TEST_HOLD";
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

// The files in which the engine would keep its call history and ZRTP secrets.
constexpr std::array<const char*, 2> kEngineHistoryFiles{"call-history.db", "zrtp-secrets.db"};

constexpr const char* kPlainFrom = "\"Anna Berg\" <sip:201@localhost>";
const std::string kPlainTo = std::string("<sip:") + kUser + "@localhost>";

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
    // kamailio and the layer registered at it, with the engine's ring time
    // cut to `seconds`.
    void startWithRingLimit(int seconds) {
        startKamailio();
        auto dir = testsupport::TempDir::create("ringlimit");
        ASSERT_TRUE(dir) << dir.error();
        data.emplace(std::move(*dir));
        ProgramLayer::Options options;
        options.stack = [seconds](const std::filesystem::path& folder) -> std::unique_ptr<sip::SIPStack> {
            sip::LinphoneStack::Options engine{folder, true, -1, -1};
            engine.ringLimitSeconds = seconds;
            return std::make_unique<sip::LinphoneStack>(engine);
        };
        layer = std::make_unique<ProgramLayer>(data->path(), nullptr, options);
        ASSERT_TRUE(layer->startedOk);
        auto added = layer->addAccount(kamailio->tcpPort());
        ASSERT_TRUE(added) << added.error().description();
        ASSERT_TRUE(eventually([&] { return sip::SIPAccountManager::shared()->connected(); }));
    }
    // SIPp through kamailio to the account, its first request 3 s after its
    // start (inside a descriptor flood begun meanwhile), the time of every
    // answer traced.
    Sipp::Options afterThreeSeconds(const std::string& scenario) const {
        Sipp::Options options;
        options.scenario = scenarioPath(scenario);
        options.service = kUser;
        options.target = "127.0.0.1:" + std::to_string(kamailio->udpPort());
        options.timeout = 30s;
        options.extraArgs = {"-d", "3000", "-trace_rtt", "-rtt_freq", "1"};
        return options;
    }
    // A second account, of a user kamailio registers freely, over TLS (the
    // root CA list must name kamailio's CA before the layer starts).
    void addTlsAccount() {
        sip::SIPAccountManager::shared()->setAccountTimeout(10.0);
        auto added = layer->addAccount(kamailio->tlsPort(), false, kTlsUser, "any", sip::TransportType::TLS);
        ASSERT_TRUE(added) << added.error().description() << "\n" << kamailio->logTail();
    }
    static constexpr const char* kTlsUser = "bert";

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

    // SIPp's caller of `scenario` rings and never cancels; the program ends
    // the call itself between `earliest` and `latest` after the 180, and it
    // ends as a call nobody answered (a missed call).
    void expectRingsOutUnanswered(const std::string& scenario, std::chrono::milliseconds earliest,
                                  std::chrono::milliseconds latest) {
        Sipp::Options uac;
        uac.scenario = scenarioPath(scenario);
        uac.service = kUser;
        uac.target = "127.0.0.1:" + std::to_string(kamailio->udpPort());
        uac.timeout = 30s;
        uac.extraArgs = {"-trace_rtt", "-rtt_freq", "1"};
        auto caller = Sipp::start(uac);
        ASSERT_TRUE(caller) << caller.error();
        EXPECT_EQ((*caller)->wait(25s), 0) << (*caller)->log();
        const auto rows = sipcoretest::readSippRtt((*caller)->workDir());
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_GT(rows[0].responseMs, static_cast<double>(earliest.count())) << "ms from the 180 to the end";
        EXPECT_LT(rows[0].responseMs, static_cast<double>(latest.count())) << "ms from the 180 to the end";
        ASSERT_EQ(layer->recorder->offeredCount(), 1u);
        auto call = layer->recorder->offeredAt(0);
        ASSERT_TRUE(eventually([&] { return call->callEnded(); }));
        EXPECT_EQ(call->connectDuration(), 0);
    }

    // A call to alice through kamailio with these From and To that rings
    // (`refusal` 0) or is refused with that code; SIPp's outcome.
    std::unique_ptr<Sipp> callShaped(const std::string& from, const std::string& to, int refusal,
                                     std::vector<std::string> extraArgs = {}, int ringMs = 200, bool overTcp = false,
                                     const std::string& service = kUser) {
        if (!scenarios) {
            auto dir = testsupport::TempDir::create("shaped");
            EXPECT_TRUE(dir) << dir.error();
            if (!dir) return nullptr;
            scenarios.emplace(std::move(*dir));
        }
        auto file = testsupport::writeShapedCallScenario(*scenarios, "shaped_" + std::to_string(++shapedCount) + ".xml",
                                                         refusal, ringMs);
        EXPECT_TRUE(file) << file.error();
        if (!file) return nullptr;
        Sipp::Options uac;
        uac.scenario = file->string();
        uac.service = service;
        uac.target = "127.0.0.1:" + std::to_string(overTcp ? kamailio->tcpPort() : kamailio->udpPort());
        if (overTcp) uac.transport = Sipp::Transport::Tcp;
        uac.keys["from_field"] = from;
        uac.keys["to_field"] = to;
        uac.timeout = 30s;
        uac.extraArgs = std::move(extraArgs);
        auto caller = Sipp::start(uac);
        EXPECT_TRUE(caller) << caller.error();
        return caller ? std::move(*caller) : nullptr;
    }

    // Still registered where it was, after `offered` calls: a plain call
    // rings at once, no read held the worker past 50 ms, and the registrar
    // never saw the registration lapse.
    void expectAPlainCallRingsAtOnce(std::size_t offered) {
        using namespace std::chrono_literals;
        EXPECT_TRUE(sip::SIPAccountManager::shared()->connected());
        const auto started = std::chrono::steady_clock::now();
        auto caller = callShaped(kPlainFrom, kPlainTo, 0, {"-trace_rtt", "-rtt_freq", "1"});
        ASSERT_TRUE(caller);
        ASSERT_TRUE(eventually([&] { return layer->recorder->offeredCount() == offered + 1; }, 1s));
        const auto rangAfter = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(caller->wait(25s), 0) << caller->log();
        EXPECT_LE(sip::takeLongestInputRead(), 50ms);
        // From the caller's start, which takes most of it.
        EXPECT_LT(rangAfter, 1s);
        // As the caller measures it, from its INVITE to the 180: within 100 ms
        // (the quicker of two calls, as the machine may be busy with other tests).
        const auto ringMs = [](const Sipp& call) {
            const auto rtt = sipcoretest::readSippRtt(call.workDir());
            return rtt.size() == 1 ? rtt[0].responseMs : 1e9;
        };
        double quickest = ringMs(*caller);
        if (quickest >= 100.0) {
            auto again = callShaped(kPlainFrom, kPlainTo, 0, {"-trace_rtt", "-rtt_freq", "1"});
            ASSERT_TRUE(again);
            EXPECT_EQ(again->wait(25s), 0) << again->log();
            quickest = std::min(quickest, ringMs(*again));
        }
        EXPECT_LT(quickest, 100.0) << "ms from the INVITE to the 180";
        // One binding, the same.
        EXPECT_EQ(kamailioBindings(*kamailio), 1) << kamailio->logTail(20);
    }

    void startAfterAKilledOne(bool duringCall);

    // FirstStartInItsOwnProcess on `folder`, as a child of this program;
    // `hold`: it stays registered until killed.
    testsupport::ChildProcess::Options firstStart(const std::filesystem::path& folder, bool hold) const {
        testsupport::ChildProcess::Options first;
        first.program = "/proc/self/exe";
        first.args = {"--gtest_filter=ProgramStartIntegrationTest.FirstStartInItsOwnProcess"};
        first.env[kDataEnv] = folder.string();
        first.env[kKamailioPortEnv] = std::to_string(kamailio->tcpPort());
        if (hold) first.env[kHoldEnv] = "1";
        return first;
    }

    std::optional<testsupport::TempDir> scenarios;
    int shapedCount = 0;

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
    // Held: registered, it waits to be killed (taking calls meanwhile).
    if (std::getenv(kHoldEnv)) {
        std::cout << "REGISTERED" << std::endl;
        for (;;) std::this_thread::sleep_for(1s);
    }
}

TEST_F(ProgramStartIntegrationTest, TwoStartsOnOneFolderLeaveOneBindingAndNoSecretOnDisk) {
    startKamailio();
    auto dir = testsupport::TempDir::create("programdata");
    ASSERT_TRUE(dir) << dir.error();
    auto run = testsupport::ChildProcess::run(firstStart(dir->path(), false), 60s);
    ASSERT_TRUE(run) << run.error();
    ASSERT_EQ(run->exitStatus, 0) << run->process->logTail(80);
    // The engine's call history and ZRTP secrets of an earlier version.
    const std::filesystem::path engineFolder = dir->path() / "calvoria" / "sip-engine";
    for (const char* stale : kEngineHistoryFiles) {
        std::ofstream(engineFolder / stale) << "sip:201@localhost";
    }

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
    EXPECT_EQ(filesHolding(dir->path(), {kPassword, ha1, "sip:201@"}), std::vector<std::string>{});
    for (const char* stale : kEngineHistoryFiles) EXPECT_FALSE(std::filesystem::exists(engineFolder / stale)) << stale;
    // The engine's own files stay inside its folder.
    for (const auto& entry : std::filesystem::directory_iterator(layer->engineFolder.parent_path())) {
        EXPECT_EQ(entry.path().filename(), "sip-engine") << entry.path();
    }
}

// The tone files (about 2 MB) are no part of the engine's start step on
// the worker: a tone file whose write cannot go on (a pipe nobody reads
// yet) leaves the start to finish, and the writes finish once it is read.
TEST_F(ProgramStartIntegrationTest, TheEngineStartsWhileItsToneFilesAreStillBeingWritten) {
    auto dir = testsupport::TempDir::create("programdata");
    ASSERT_TRUE(dir) << dir.error();
    const std::filesystem::path tones = dir->path() / "calvoria" / "sip-engine" / "tones";
    std::filesystem::create_directories(tones);
    const std::filesystem::path held = tones / "tone-0.wav.tmp";
    ASSERT_EQ(::mkfifo(held.c_str(), 0600), 0);

    layer = std::make_unique<ProgramLayer>(dir->path());
    EXPECT_TRUE(layer->startedOk) << "the start waited for the tone files";

    // The writer waits for a reader: open the pipe and take the whole file.
    const int fd = ::open(held.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::size_t bytes = 0;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes += static_cast<std::size_t>(n);
    ::close(fd);
    EXPECT_GT(bytes, 44u) << "a whole wave file, not only its header";
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(tones / "ringback.wav"); }));
    EXPECT_GT(std::filesystem::file_size(tones / "tone-1.wav"), 44u);
}

// A callee whose session description names an address the system refuses
// every packet to (the broadcast address): the call goes on, and the
// engine's error for each packet (fifty a second each way) is logged once
// per kind, not once per packet.
TEST_F(ProgramStartIntegrationTest, ACalleeWhoseMediaAddressRefusesEveryPacketCostsALineNotOneAPacket) {
    startKamailio();
    auto callee = callstest::startRegisteredCallee(scenarioPath("uas_answer_media_refused.xml"), kamailio->udpPort(), "201");
    ASSERT_TRUE(callee) << callee.error();
    startLayer();
    std::promise<sip::Result<std::shared_ptr<sip::Call>>> made;
    sip::SIPCallManager::shared()->initiateCall("201", std::nullopt, {}, false, sip::UUID::random(),
                                                [&](auto r) { made.set_value(r); });
    auto call = made.get_future().get();
    ASSERT_TRUE(call) << call.error().description();
    ASSERT_TRUE(eventually([&] { return call.value()->inviteState() == sip::CallInviteState::confirmed; }));
    std::this_thread::sleep_for(2s);
    EXPECT_FALSE(call.value()->callEnded());
    const auto refused = layer->log->matching("error sending");
    EXPECT_FALSE(refused.empty()) << "no packet was refused";
    EXPECT_LE(refused.size(), 2u) << "one line per kind (RTP, RTCP)";

    std::promise<bool> hungUp;
    sip::SIPCallManager::shared()->hangup(call.value(), std::nullopt, [&](bool ok) { hungUp.set_value(ok); });
    EXPECT_TRUE(hungUp.get_future().get());
    EXPECT_EQ((*callee)->wait(15s), 0) << (*callee)->log();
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
    // The engine keeps no history of the call of its own.
    for (const char* file : kEngineHistoryFiles) EXPECT_FALSE(std::filesystem::exists(layer->engineFolder / file)) << file;
    EXPECT_EQ(filesHolding(layer->engineFolder, {"sip:201@"}), std::vector<std::string>{});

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

// A call whose CANCEL never comes (the PBX lost it, or gave up on a worker
// that was busy) rings only as long as the PBX lets a call ring, then ends
// (here the engine's ring time is 2 s): it does not keep the line busy.
TEST_F(ProgramStartIntegrationTest, AnIncomingCallNobodyCancelsEndsAfterTheRingTime) {
    ASSERT_NO_FATAL_FAILURE(startWithRingLimit(2));
    ASSERT_NO_FATAL_FAILURE(expectRingsOutUnanswered("uac_invite_rings_out.xml", 1500ms, 4000ms));

    // The line is free: the next call rings.
    auto next = callShaped(kPlainFrom, kPlainTo, 0);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->wait(25s), 0) << next->log();
}

// A ringing call came over the PBX's connection, TCP or TLS, which then
// closes (the PBX restarted or killed): nothing can cancel the call any
// more, so it ends at once, unanswered, and not at the ring time 120 s
// later; the program
// registers again when the PBX is back and the next call rings.
TEST_F(ProgramStartIntegrationTest, ARingingCallEndsWhenThePbxsConnectionCloses) {
    startKamailio();
    sip::SIPSettings::shared().setRootCAListPath(kamailio->caFile().string());
    startLayer();
    ASSERT_NO_FATAL_FAILURE(addTlsAccount());
    // One call to the account over TCP, one to the one over TLS, from two
    // numbers (a second call from one number is judged by its own rule).
    auto dir = testsupport::TempDir::create("pbxgoes");
    ASSERT_TRUE(dir) << dir.error();
    auto scenario = testsupport::writeShapedCallScenario(*dir, "never-cancelled.xml", 0, 0,
                                                         testsupport::shapedcall::neverCancelledOutcome());
    ASSERT_TRUE(scenario) << scenario.error();
    std::vector<std::unique_ptr<Sipp>> callers;
    for (const char* callee : {kUser, kTlsUser}) {
        Sipp::Options uac;
        uac.scenario = scenario->string();
        uac.service = callee;
        uac.target = "127.0.0.1:" + std::to_string(kamailio->udpPort());
        uac.keys["from_field"] = "<sip:20" + std::to_string(callers.size() + 1) + "@localhost>";
        uac.keys["to_field"] = std::string("<sip:") + callee + "@localhost>";
        uac.timeout = 30s;
        auto caller = Sipp::start(uac);
        ASSERT_TRUE(caller) << caller.error();
        callers.push_back(std::move(*caller));
        ASSERT_TRUE(eventually([&] { return layer->recorder->offeredCount() == callers.size(); }));
    }
    std::this_thread::sleep_for(300ms);
    for (std::size_t i = 0; i < callers.size(); ++i) ASSERT_FALSE(layer->recorder->offeredAt(i)->callEnded()) << "it rings";

    kamailio->stopServing();
    for (std::size_t i = 0; i < callers.size(); ++i) {
        SCOPED_TRACE(i == 0 ? "over TCP" : "over TLS");
        auto call = layer->recorder->offeredAt(i);
        EXPECT_TRUE(eventually([&] { return call->callEnded(); }, 2s)) << "still ringing after the PBX went";
        EXPECT_EQ(call->connectDuration(), 0);
    }
    EXPECT_EQ(layer->log->matching("the PBX closed the connection it came on").size(), 2u);

    ASSERT_TRUE(kamailio->serveAgain());
    ASSERT_TRUE(eventually([&] {
        auto found = kamailio->registeredContacts(kUser);
        return found && !found->empty();
    }, 15s));
    auto next = callShaped(kPlainFrom, kPlainTo, 0);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->wait(25s), 0) << next->log();
}

// A caller's INVITE that may ring only 2 s (its Expires) is answered 487
// when they are past, well inside the engine's own ring time.
TEST_F(ProgramStartIntegrationTest, AnIncomingCallEndsWhenItsInvitesExpiresIsPast) {
    startKamailio();
    startLayer();
    ASSERT_NO_FATAL_FAILURE(expectRingsOutUnanswered("uac_invite_expires_rings_out.xml", 1500ms, 3500ms));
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

// Addresses around the engine's 1 KiB address buffer, through kamailio:
// those that would crash the engine are refused with 400 before it makes
// a call of them; the others ring, and so does the next plain call.
TEST_F(ProgramStartIntegrationTest, AddressesTooLongForTheEngineAreRefusedAndTheNextCallRings) {
    startKamailio();
    startLayer();
    std::string escapes;
    for (int i = 0; i < 600; ++i) escapes += "\\\"";
    const auto named = [](const std::string& name) { return "\"" + name + "\" <sip:201@localhost>"; };
    struct Row {
        const char* name;
        std::string from;
        std::string to;
        bool rings;
    };
    const Row rows[] = {
        {"plain", kPlainFrom, kPlainTo, true},
        {"display name of 900", named(std::string(900, 'a')), kPlainTo, true},
        {"display name of 1 030", named(std::string(1030, 'a')), kPlainTo, false},
        {"display name of 4 000", named(std::string(4000, 'b')), kPlainTo, false},
        {"display name of 8 000", named(std::string(8000, 'c')), kPlainTo, false},
        {"600 escaped quotes", named(escapes), kPlainTo, false},
        {"From user part of 1 030", "<sip:" + std::string(1030, '7') + "@localhost>", kPlainTo, false},
        {"To display name of 1 030", kPlainFrom, "\"" + std::string(1030, 'd') + "\" " + kPlainTo, false},
        {"plain again", kPlainFrom, kPlainTo, true},
    };
    std::size_t rang = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto caller = callShaped(row.from, row.to, row.rings ? 0 : 400);
        ASSERT_TRUE(caller);
        EXPECT_EQ(caller->wait(25s), 0) << caller->log() << kamailio->logTail(10);
        rang += row.rings;
        EXPECT_TRUE(eventually([&] { return layer->recorder->offeredCount() == rang; }));
    }
    EXPECT_EQ(layer->recorder->offeredCount(), 3u);
    EXPECT_FALSE(layer->log->matching("an address is too long for the engine (400)").empty());
}

// Only the registrar may start a call: an INVITE sent straight to the
// engine's listener from another address is refused with 403 and nothing
// rings, also when its Via claims the registrar's address in "received"
// (which the stack leaves as it is when the Via names the true source);
// the next call through kamailio rings.
// Five calls whose CANCEL never comes, ringing at once (here the engine's
// ring time is 4 s): a real caller meanwhile rings and is not refused as
// busy, each ghost ends at the ring time, and the line is free after.
TEST_F(ProgramStartIntegrationTest, CallsWhoseCancelIsLostEndAtTheRingTimeAndRealCallsStillRing) {
    ASSERT_NO_FATAL_FAILURE(startWithRingLimit(4));

    auto scenarios = testsupport::TempDir::create("ghostcalls");
    ASSERT_TRUE(scenarios) << scenarios.error();
    auto uac = testsupport::callersWhoNeverCancel(*scenarios, kUser, "127.0.0.1:" + std::to_string(kamailio->udpPort()), 5);
    ASSERT_TRUE(uac) << uac.error();
    auto ghosts = Sipp::start(*uac);
    ASSERT_TRUE(ghosts) << ghosts.error();
    ASSERT_TRUE(eventually([&] { return layer->recorder->offeredCount() == 5; }, 3s));
    const auto offered = std::chrono::steady_clock::now();

    auto real = callShaped("\"Ben Roth\" <sip:305@localhost>", kPlainTo, 0);
    ASSERT_TRUE(real);
    EXPECT_EQ(real->wait(25s), 0) << "a real caller was refused while the ghosts rang\n" << real->log();
    EXPECT_LT(std::chrono::steady_clock::now() - offered, 4s) << "the real call rang only after the ghosts ended";

    EXPECT_EQ((*ghosts)->wait(25s), 0) << (*ghosts)->log();
    for (std::size_t i = 0; i < 5; ++i) {
        auto call = layer->recorder->offeredAt(i);
        ASSERT_TRUE(call);
        EXPECT_TRUE(eventually([&] { return call->callEnded(); }));
        EXPECT_EQ(call->connectDuration(), 0);
    }
    auto next = callShaped(kPlainFrom, kPlainTo, 0);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->wait(25s), 0) << next->log();
}

// A burst of requests straight to the listener from a peer that is not the
// registrar: one line tells the first refusal, and once its second is over
// one more line counts the rest, though no further request comes.
TEST_F(ProgramStartIntegrationTest, TheRefusalsOfABurstLeftOutOfTheLogAreCountedAfterIt) {
    startKamailio();
    startLayer();
    const int port = layer->listenerTcpPort();
    ASSERT_GT(port, 0);
    auto dir = testsupport::TempDir::create("burst");
    ASSERT_TRUE(dir) << dir.error();
    const auto request = dir->file("options.sip");
    ASSERT_TRUE(testsupport::writeTextFile(
        request, std::string("OPTIONS sip:") + kUser + "@127.0.0.1:" + std::to_string(port) +
                     ";transport=tcp SIP/2.0\n"
                     "Via: SIP/2.0/TCP [local_ip]:[local_port];branch=z9hG4bK-burst-[n]\n"
                     "From: <sip:prober@elsewhere.example>;tag=burst-[n]\nTo: <sip:" + kUser + "@localhost>\n"
                     "Call-ID: burst-[n]@[local_ip]\nCSeq: 1 OPTIONS\nMax-Forwards: 70\n\n"));
    testsupport::ChildProcess::Options sender;
    sender.program = testsupport::python3().string();
    sender.args = {testsupport::supportFile("sip_raw_send.py").string(), "--target",
                   "127.0.0.1:" + std::to_string(port), "--bind", "127.0.0.2", "--request", request.string(),
                   "--timeout", "5", "--repeat", "6"};
    auto sent = testsupport::ChildProcess::run(sender, 15s);
    ASSERT_TRUE(sent) << sent.error();
    const std::string answers = sent->process->stdoutText();
    EXPECT_EQ(sent->exitStatus, 0) << sent->process->logTail();
    std::size_t refused = 0;
    for (auto at = answers.find("STATUS 403"); at != std::string::npos; at = answers.find("STATUS 403", at + 1)) {
        ++refused;
    }
    EXPECT_EQ(refused, 6u) << answers;
    // Each refusal is told: by its own line, by the count in the next line
    // of its kind, or by the count after the burst.
    // The number written right before `marker` in `line`; 0 without one.
    const auto countBefore = [](const std::string& line, const std::string& marker) -> std::size_t {
        const auto at = line.find(marker);
        if (at == std::string::npos) return 0;
        auto first = at;
        while (first > 0 && std::isdigit(static_cast<unsigned char>(line[first - 1]))) --first;
        return std::strtoul(line.c_str() + first, nullptr, 10);
    };
    const auto told = [&] {
        std::size_t count = 0;
        for (const auto& line : layer->log->matching("Refused an incoming OPTIONS from 127.0.0.2")) {
            count += 1 + countBefore(line, " more since the last line");
        }
        for (const auto& line : layer->log->matching(" more lines of the kind \"refused: foreign sender\"")) {
            count += countBefore(line, " more lines of the kind");
        }
        return count;
    };
    EXPECT_TRUE(eventually([&] { return told() == 6; }, 5s)) << told() << " of 6 refusals told";
    EXPECT_LT(layer->log->matching("Refused an incoming OPTIONS from 127.0.0.2").size(), 6u)
        << "the burst was not held to a line a second";
}

TEST_F(ProgramStartIntegrationTest, AnInviteStraightToTheListenerIsRefusedAndNothingRings) {
    startKamailio();
    startLayer();
    const int port = layer->listenerTcpPort();
    ASSERT_GT(port, 0);
    auto dir = testsupport::TempDir::create("direct");
    ASSERT_TRUE(dir) << dir.error();
    struct Row {
        const char* name;
        std::string via;
    };
    const Row rows[] = {
        {"plain", "SIP/2.0/TCP [local_ip]:[local_port];branch=z9hG4bK-direct-1"},
        {"forged received", "SIP/2.0/TCP [local_ip]:[local_port];received=127.0.0.1;branch=z9hG4bK-direct-2"},
    };
    int count = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string n = std::to_string(++count);
        const auto request = dir->file("invite-" + n + ".sip");
        ASSERT_TRUE(testsupport::writeTextFile(
            request, std::string("INVITE sip:") + kUser + "@127.0.0.1:" + std::to_string(port) +
                         ";transport=tcp SIP/2.0\n" + "Via: " + row.via + "\n" +
                         "From: \"Your Bank Security\" <sip:110@localhost>;tag=direct-" + n + "\n" +
                         "To: <sip:" + kUser + "@localhost>\n" + "Call-ID: direct-" + n + "@[local_ip]\n" +
                         "CSeq: 1 INVITE\n"
                         "Contact: <sip:110@[local_ip]:[local_port];transport=tcp>\n"
                         "Max-Forwards: 70\n"
                         "Content-Type: application/sdp\n"
                         "\n"
                         "v=0\no=x 1 1 IN IP4 127.0.0.2\ns=-\nc=IN IP4 127.0.0.2\nt=0 0\n"
                         "m=audio 40000 RTP/AVP 0\na=rtpmap:0 PCMU/8000\n"));
        testsupport::ChildProcess::Options sender;
        sender.program = testsupport::python3().string();
        sender.args = {testsupport::supportFile("sip_raw_send.py").string(), "--target",
                       "127.0.0.1:" + std::to_string(port), "--bind", "127.0.0.2", "--request", request.string(),
                       "--timeout", "5"};
        auto sent = testsupport::ChildProcess::run(sender, 15s);
        ASSERT_TRUE(sent) << sent.error();
        const std::string answers = sent->process->stdoutText();
        EXPECT_EQ(sent->exitStatus, 0) << sent->process->logTail();
        EXPECT_NE(answers.find("STATUS 403"), std::string::npos) << answers;
        EXPECT_EQ(answers.find("STATUS 180"), std::string::npos) << answers;
    }
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(layer->recorder->offeredCount(), 0u);
    EXPECT_FALSE(layer->log->matching("from 127.0.0.2: only the registrar may send").empty());

    auto caller = callShaped(kPlainFrom, kPlainTo, 0);
    ASSERT_TRUE(caller);
    EXPECT_EQ(caller->wait(25s), 0) << caller->log();
    EXPECT_EQ(layer->recorder->offeredCount(), 1u);
}

// Header shapes the SIP stack's parser would stall on for seconds (long
// runs in URI user and host parts), through kamailio over UDP and TCP, to
// the account registered over TCP and to a second one over TLS (kamailio
// reaches each over its own connection): each is refused with 400 or rings, no read of the engine's input holds
// the worker past 50 ms (the worker's own measure), and a plain call rings
// right after (within 100 ms of its INVITE), at the registration the
// registrar still holds.
TEST_F(ProgramStartIntegrationTest, HeaderShapesTheParserStallsOnAreRefusedAndTheWorkerStaysFree) {
    startKamailio();
    sip::SIPSettings::shared().setRootCAListPath(kamailio->caFile().string());
    startLayer();
    ASSERT_NO_FATAL_FAILURE(addTlsAccount());
    const std::string tlsTo = std::string("<sip:") + kTlsUser + "@localhost>";
    std::string escapes;
    for (int i = 0; i < 1000; ++i) escapes += "\\\"";
    const auto user = [](std::size_t n, char c = 'a') { return "<sip:" + std::string(n, c) + "@localhost>"; };
    const auto host = [](std::size_t n) { return "<sip:305@" + std::string(n, 'h') + ">"; };
    struct Row {
        const char* name;
        std::string from;
        std::string to;
        bool overTcp;
        bool rings;
        bool toTls = false;  // to the account registered over TLS
        std::size_t callIdLength = 0;  // a Call-ID of this many letters (SIPp's own otherwise)
    };
    const Row rows[] = {
        {"plain", kPlainFrom, kPlainTo, false, true},
        {"From user part of 1 000", user(1000), kPlainTo, false, false},
        {"From user part of 2 000 over TCP", user(2000), kPlainTo, true, false},
        {"From user part of 8 000 in digits", user(8000, '7'), kPlainTo, false, false},
        {"From user part of 30 000", user(30000), kPlainTo, false, false},
        {"From user part of 8 000 over TCP", user(8000), kPlainTo, true, false},
        {"From host part of 1 000 over TCP", host(1000), kPlainTo, true, false},
        {"From host part of 6 000", host(6000), kPlainTo, false, false},
        {"To user part of 2 000", kPlainFrom, "<sip:" + std::string(2000, 't') + "@localhost>", false, false},
        {"To host part of 8 000 over TCP", kPlainFrom, "<sip:201@" + std::string(8000, 'x') + ">", true, false},
        {"quoted name of 2 000", "\"" + std::string(2000, 'q') + "\" <sip:305@localhost>", kPlainTo, false, false},
        {"2 000 bytes of escapes over TCP", "\"" + escapes + "\" <sip:305@localhost>", kPlainTo, true, false},
        {"unquoted name of 8 000", std::string(8000, 'n') + " <sip:305@localhost>", kPlainTo, false, false},
        {"user part of 120", user(120), kPlainTo, true, true},
        {"plain, to the account over TLS", kPlainFrom, tlsTo, false, true, true},
        {"From user part of 2 000, to the account over TLS", user(2000), tlsTo, false, false, true},
        {"From user part of 8 000 over TCP, to the account over TLS", user(8000), tlsTo, true, false, true},
        {"From host part of 6 000, to the account over TLS", host(6000), tlsTo, false, false, true},
        {"To user part of 2 000 over TCP, to the account over TLS", kPlainFrom,
         "<sip:" + std::string(2000, 't') + "@localhost>", true, false, true},
        {"2 000 bytes of escapes, to the account over TLS", "\"" + escapes + "\" <sip:305@localhost>", tlsTo, false,
         false, true},
        {"Call-ID of 1 000", kPlainFrom, kPlainTo, false, true, false, 1000},
        {"Call-ID of 2 000 over TCP", kPlainFrom, kPlainTo, true, true, false, 2000},
        {"Call-ID of 8 000", kPlainFrom, kPlainTo, false, true, false, 8000},
        {"Call-ID of 2 000, to the account over TLS", kPlainFrom, tlsTo, false, true, true, 2000},
    };
    std::size_t rang = 0;
    sip::takeLongestInputRead();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> callId;
        if (row.callIdLength) callId = {"-cid_str", std::string(row.callIdLength, 'c') + "-%u@x"};
        auto caller = callShaped(row.from, row.to, row.rings ? 0 : 400, callId, 200, row.overTcp,
                                 row.toTls ? kTlsUser : kUser);
        ASSERT_TRUE(caller);
        EXPECT_EQ(caller->wait(25s), 0) << caller->log() << kamailio->logTail(10);
        rang += row.rings;
        EXPECT_TRUE(eventually([&] { return layer->recorder->offeredCount() == rang; }));
        EXPECT_LE(sip::takeLongestInputRead(), 50ms);
    }
    EXPECT_FALSE(layer->log->matching("its addresses hold runs too long to read (400)").empty());

    expectAPlainCallRingsAtOnce(rang);
    const auto tlsBindings = kamailio->registeredContacts(kTlsUser);
    ASSERT_TRUE(tlsBindings) << tlsBindings.error();
    EXPECT_EQ(tlsBindings->size(), 1u) << "the account over TLS is still registered";
}

// A request larger than a SIP message needs (its body past 64 KiB), relayed
// by kamailio over the registration's TCP connection and over TLS, and sent
// straight to the listener: each is answered 513, its body passed over, and
// the connection it came on stays, so the registration does not lapse and
// the next call rings.
TEST_F(ProgramStartIntegrationTest, ARequestTooLargeIsAnswered513AndItsConnectionStays) {
    startKamailio();
    sip::SIPSettings::shared().setRootCAListPath(kamailio->caFile().string());
    startLayer();
    ASSERT_NO_FATAL_FAILURE(addTlsAccount());
    auto dir = testsupport::TempDir::create("oversized");
    ASSERT_TRUE(dir) << dir.error();
    const std::string body = std::string(70 * 1024, 'm') + "\n";
    const auto send = [&](const std::string& name, const std::string& method, const std::string& user, int port) {
        const auto request = dir->file(name + ".sip");
        EXPECT_TRUE(testsupport::writeTextFile(
            request, method + " sip:" + user + "@localhost SIP/2.0\n" +
                         "Via: SIP/2.0/TCP [local_ip]:[local_port];branch=z9hG4bK-" + name + "\n"
                         "From: <sip:110@localhost>;tag=" + name + "\nTo: <sip:" + user + "@localhost>\n"
                         "Call-ID: " + name + "@[local_ip]\nCSeq: 1 " + method + "\nMax-Forwards: 70\n"
                         "Contact: <sip:110@[local_ip]:[local_port];transport=tcp>\n"
                         "Content-Type: text/plain\n\n" + body));
        testsupport::ChildProcess::Options sender;
        sender.program = testsupport::python3().string();
        sender.args = {testsupport::supportFile("sip_raw_send.py").string(), "--target",
                       "127.0.0.1:" + std::to_string(port), "--bind", "127.0.0.2", "--request",
                       request.string(), "--timeout", "5"};
        auto sent = testsupport::ChildProcess::run(sender, 15s);
        EXPECT_TRUE(sent) << sent.error();
        return sent ? sent->process->stdoutText() : std::string();
    };
    sip::takeLongestInputRead();
    EXPECT_NE(send("relayed-tcp", "INVITE", kUser, kamailio->tcpPort()).find("STATUS 513"), std::string::npos)
        << kamailio->logTail(20);
    EXPECT_NE(send("relayed-tls", "INVITE", kTlsUser, kamailio->tcpPort()).find("STATUS 513"), std::string::npos)
        << kamailio->logTail(20);
    EXPECT_NE(send("direct", "MESSAGE", kUser, layer->listenerTcpPort()).find("STATUS 513"), std::string::npos);
    EXPECT_FALSE(layer->log->matching("larger than a SIP message needs, or of no readable size (513)").empty());
    EXPECT_TRUE(layer->log->matching("the connection is closed").empty());
    EXPECT_TRUE(layer->log->matching("reason [io error]").empty()) << "a registration lost its connection";
    EXPECT_EQ(layer->recorder->offeredCount(), 0u);

    expectAPlainCallRingsAtOnce(0);
    const auto tlsBindings = kamailio->registeredContacts(kTlsUser);
    ASSERT_TRUE(tlsBindings) << tlsBindings.error();
    EXPECT_EQ(tlsBindings->size(), 1u) << "the account over TLS is still registered";
}

// What a TCP peer at 127.0.0.2 got back for `bytes` sent to the listener
// ("[local_port]" in them is its own port): the answer, and whether the
// listener closed the connection within `wait` (the wait ends early once
// the answer holds `awaited`).
struct RawExchange {
    std::string answer;
    bool closed = false;
};

RawExchange exchangeRaw(int port, std::string bytes, std::chrono::milliseconds wait, const std::string& awaited = {}) {
    RawExchange result;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return result;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.2", &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    socklen_t length = sizeof local;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        ::close(fd);
        return result;
    }
    for (auto at = bytes.find("[local_port]"); at != std::string::npos; at = bytes.find("[local_port]", at))
        bytes.replace(at, 12, std::to_string(ntohs(local.sin_port)));
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            result.closed = true;
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    const auto end = std::chrono::steady_clock::now() + wait;
    while (!result.closed && std::chrono::steady_clock::now() < end &&
           (awaited.empty() || result.answer.find(awaited) == std::string::npos)) {
        timeval timeout{0, 20000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) result.answer.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) result.closed = true;
    }
    ::close(fd);
    return result;
}

// Bytes that are no message, straight to the listener over TCP in front of
// a request (the stack searches them for a message's start, in time that
// grows with the square of their length): past a few, the connection is
// closed and nothing of them reaches the stack; a few are passed over and
// the request after them is read. No read holds the worker past 50 ms, and
// a plain call rings right after.
TEST_F(ProgramStartIntegrationTest, StrayBytesBeforeAMessageCloseTheConnectionAndTheWorkerStaysFree) {
    startKamailio();
    startLayer();
    const int port = layer->listenerTcpPort();
    ASSERT_GT(port, 0);
    const std::string request = std::string("OPTIONS sip:") + kUser + "@127.0.0.1 SIP/2.0\r\n" +
                                "Via: SIP/2.0/TCP 127.0.0.2:[local_port];branch=z9hG4bK-stray\r\n"
                                "From: <sip:110@localhost>;tag=stray\r\nTo: <sip:" + kUser + "@localhost>\r\n"
                                "Call-ID: stray@127.0.0.2\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\n"
                                "Content-Length: 0\r\n\r\n";
    std::string words;
    while (words.size() < 30000) words += "ab cd ";
    struct Row {
        const char* name;
        std::string bytes;
        bool answered;
        bool closed;
    };
    const Row rows[] = {
        {"a keep-alive and a stray line", "\r\n\r\njaK\r\n" + request, true, false},
        {"1 KB of letters", std::string(1024, 'A') + "\r\n" + request, false, true},
        {"8 KB of letters", std::string(8 * 1024, 'A') + "\r\n" + request, false, true},
        {"30 KB of words", words + "\r\n" + request, false, true},
        {"60 KB of letters", std::string(60 * 1024, 'A') + "\r\n" + request, false, true},
        {"64 KB with no line end", std::string(66 * 1024, 'B'), false, true},
        {"a method of 20 000 letters", std::string(20000, 'I') + " sip:201@localhost SIP/2.0\r\n\r\n", false, true},
        {"stray bytes after a message", request + std::string(40 * 1024, 'C') + "\r\n", true, true},
    };
    sip::takeLongestInputRead();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto exchange = exchangeRaw(port, row.bytes, 3s, row.closed ? "" : "SIP/2.0 403");
        EXPECT_LE(sip::takeLongestInputRead(), 50ms);
        EXPECT_EQ(exchange.answer.find("SIP/2.0 403") != std::string::npos, row.answered) << exchange.answer;
        EXPECT_EQ(exchange.closed, row.closed);
    }
    EXPECT_FALSE(layer->log->matching("stray bytes").empty());
    EXPECT_EQ(layer->recorder->offeredCount(), 0u);
    expectAPlainCallRingsAtOnce(0);
}

// An instant message's text through kamailio: the stack's trace logs the
// request's start line and headers, and the answer, but not the text.
TEST_F(ProgramStartIntegrationTest, AMessagesTextStaysOutOfTheLog) {
    startKamailio();
    startLayer();
    const std::string marker = "text-of-a-message-7f3c91";
    auto dir = testsupport::TempDir::create("messagetext");
    ASSERT_TRUE(dir) << dir.error();
    const auto request = dir->file("message.sip");
    ASSERT_TRUE(testsupport::writeTextFile(
        request, std::string("MESSAGE sip:") + kUser + "@localhost SIP/2.0\n" +
                     "Via: SIP/2.0/TCP [local_ip]:[local_port];branch=z9hG4bK-text-1\n"
                     "From: <sip:anyone@elsewhere.example>;tag=text-1\nTo: <sip:" + kUser + "@localhost>\n"
                     "Call-ID: message-text-1@[local_ip]\nCSeq: 1 MESSAGE\nMax-Forwards: 70\n"
                     "Content-Type: text/plain\n\n" + marker + " and more of it\n"));
    testsupport::ChildProcess::Options sender;
    sender.program = testsupport::python3().string();
    sender.args = {testsupport::supportFile("sip_raw_send.py").string(), "--target",
                   "127.0.0.1:" + std::to_string(kamailio->tcpPort()), "--request", request.string(), "--timeout", "5"};
    auto sent = testsupport::ChildProcess::run(sender, 15s);
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_NE(sent->process->stdoutText().find("STATUS 4"), std::string::npos) << sent->process->stdoutText();
    // The trace is on: the request's start line and its Call-ID were logged.
    EXPECT_TRUE(eventually([&] { return !layer->log->matching("Call-ID: message-text-1@").empty(); }));
    EXPECT_FALSE(layer->log->matching(std::string("MESSAGE sip:") + kUser + "@").empty());
    for (const auto& line : layer->log->lines()) EXPECT_EQ(line.find(marker), std::string::npos) << line;
    EXPECT_EQ(filesHolding(data->path(), {marker}), std::vector<std::string>{});
}

// A STUN server whose name does not resolve: the engine's name server is
// one that never answers (a silent socket).
// Incoming calls ring at once, never after a wait for a look-up, and the
// name is logged once.
TEST_F(ProgramStartIntegrationTest, CallsRingAtOnceWhileTheStunServerDoesNotResolve) {
    // Port 53 is privileged: a developer's own account cannot bind it.
    if (::geteuid() != 0) GTEST_SKIP() << "a name server on port 53 needs root";
    const int silent = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in nameServer{};
    nameServer.sin_family = AF_INET;
    nameServer.sin_port = htons(53);
    ::inet_pton(AF_INET, "127.0.0.54", &nameServer.sin_addr);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&nameServer), sizeof nameServer), 0)
        << "a silent name server needs 127.0.0.54:53 (run under nsrun)";
    startKamailio();
    auto dir = testsupport::TempDir::create("stun");
    ASSERT_TRUE(dir) << dir.error();
    data.emplace(std::move(*dir));
    ProgramLayer::Options options;
    options.stunHost = "stun.invalid:3478";
    layer = std::make_unique<ProgramLayer>(data->path(), nullptr, options);
    ASSERT_TRUE(layer->startedOk);
    layer->onWorker([] {
        LinphoneCore* core = sip::SIPUserAgent::shared()->stack()->core();
        char server[] = "127.0.0.54";
        bctbx_list_t* servers = bctbx_list_append(nullptr, server);
        linphone_core_set_dns_servers(core, servers);
        bctbx_list_free(servers);
        return 0;
    });
    auto added = layer->addAccount(kamailio->tcpPort(), true);
    ASSERT_TRUE(added) << added.error().description();
    ASSERT_TRUE(eventually([&] { return sip::SIPAccountManager::shared()->connected(); }));
    // INVITE to 180 through kamailio: no call waits for the look-up (about
    // a second each); the quickest of three rings within 100 ms (the others
    // may meet a busy machine).
    double quickest = 1e9;
    for (int call = 0; call < 3; ++call) {
        SCOPED_TRACE(call);
        auto caller = callShaped(kPlainFrom, kPlainTo, 0, {"-trace_rtt", "-rtt_freq", "1"});
        ASSERT_TRUE(caller);
        ASSERT_EQ(caller->wait(25s), 0) << caller->log();
        const auto rows = sipcoretest::readSippRtt(caller->workDir());
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_LT(rows[0].responseMs, 500.0);
        quickest = std::min(quickest, rows[0].responseMs);
    }
    EXPECT_LT(quickest, 100.0);
    // The process's own look-up ends when its resolver gives up (at once
    // with a name server that answers, after about 12 s with one that is
    // not reached); then the name is logged, once.
    const auto failures = [&] { return layer->log->matching("The STUN server stun.invalid:3478 does not resolve").size(); };
    EXPECT_TRUE(eventually([&] { return failures() > 0; }, 30s));
    EXPECT_EQ(failures(), 1u);
    ::close(silent);
}

// A program killed (kill -9) while registered, or while a call rings: its
// next start on the same data replaces the binding it left, so kamailio
// lists exactly one contact.
void ProgramStartIntegrationTest::startAfterAKilledOne(bool duringCall) {
    startKamailio();
    auto dir = testsupport::TempDir::create("killed");
    ASSERT_TRUE(dir) << dir.error();
    auto run = testsupport::ChildProcess::spawn(firstStart(dir->path(), true));
    ASSERT_TRUE(run) << run.error();
    ASSERT_TRUE(eventually([&] { return (*run)->stdoutText().find("REGISTERED") != std::string::npos; }, 30s))
        << (*run)->logTail(40);
    std::unique_ptr<Sipp> caller;
    if (duringCall) {
        caller = callShaped(kPlainFrom, kPlainTo, 0, {}, 20000);
        ASSERT_TRUE(caller);
        ASSERT_TRUE(eventually([&] { return kamailio->logTail(40).find("INVITE received") != std::string::npos; }));
        std::this_thread::sleep_for(300ms);  // the first start rings
    }
    ::kill(-(*run)->pid(), SIGKILL);
    (*run)->waitForExit(10s);

    layer = std::make_unique<ProgramLayer>(dir->path());
    ASSERT_TRUE(layer->startedOk);
    auto added = layer->addAccount(kamailio->tcpPort());
    ASSERT_TRUE(added) << added.error().description();
    ASSERT_TRUE(eventually([&] { return sip::SIPAccountManager::shared()->connected(); }));
    auto contacts = kamailio->registeredContacts(kUser);
    ASSERT_TRUE(contacts) << contacts.error();
    EXPECT_EQ(contacts->size(), 1u) << kamailio->logTail(20);
}

TEST_F(ProgramStartIntegrationTest, AStartAfterOneKilledWhileRegisteredLeavesOneBinding) { startAfterAKilledOne(false); }

TEST_F(ProgramStartIntegrationTest, AStartAfterOneKilledWhileACallRangLeavesOneBinding) { startAfterAKilledOne(true); }

// This process's resident memory in KiB.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// Hundreds of idle connections to the engine's listener cost it a receive
// buffer each (64 KiB); once they close, the memory goes back. (A ringing
// call keeps the worker stepping at its busy pace, so the engine takes the
// connections in quickly.)
TEST_F(ProgramStartIntegrationTest, IdleConnectionsGiveTheirMemoryBackWhenTheyClose) {
    // Both ends of every connection are in this process: 1 800 descriptors,
    // more than the soft limit of 1 024 a desktop login usually has (the rest
    // of this test process may keep the higher one).
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    const rlim_t needed = 4096;
    if (files.rlim_cur < needed) {
        files.rlim_cur = std::min(needed, files.rlim_max);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
    }
    ASSERT_GE(files.rlim_cur, needed) << "the hard limit of open files is below " << needed;
    startKamailio();
    startLayer();
    const int port = layer->listenerTcpPort();
    ASSERT_GT(port, 0);
    auto ringing = callShaped(kPlainFrom, kPlainTo, 0, {}, 30000);
    ASSERT_TRUE(ringing);
    ASSERT_TRUE(eventually([&] { return layer->recorder->offeredCount() == 1; }));
    std::this_thread::sleep_for(1s);
    const long before = residentKiB();
    sockaddr_in listener{};
    listener.sin_family = AF_INET;
    listener.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &listener.sin_addr);
    // The engine takes them in: a few at a time, as a listener's queue is short.
    const auto accepted = [port] {
        std::size_t count = 0;
        for (const auto& socket : sipcoretest::ownSockets()) count += socket.state == 1 && socket.localPort == port;
        return count;
    };
    std::vector<int> idle;
    bool all = true;
    while (all && idle.size() < 900) {
        for (int i = 0; i < 30; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ASSERT_GE(fd, 0);
            (void)::connect(fd, reinterpret_cast<sockaddr*>(&listener), sizeof listener);
            idle.push_back(fd);
        }
        all = eventually([&] { return accepted() == idle.size(); }, 10s);
    }
    const std::size_t taken = accepted();
    const long grown = residentKiB() - before;
    for (int fd : idle) ::close(fd);
    ASSERT_TRUE(all) << taken << " accepted";
    EXPECT_GT(grown, 30 * 1024) << " KiB more with them open";
    EXPECT_TRUE(eventually([&] { return residentKiB() - before < 12 * 1024; }, 15s))
        << residentKiB() - before << " KiB kept after they closed";
}

// The loopback address with `port`.
sockaddr_in loopbackAddress(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    return address;
}

// The process's descriptor table held full while it lives: a soft limit a
// little above what the process uses, and every descriptor the engine leaves
// free taken by a connection to its listener on `port`, for about six seconds
// (a try every `pace` once the table is full), so the engine's accepts and
// its address checks meet a full table. The engine's own accept may take the
// last free descriptor, and then no connection waits for it: a socket made
// before is connected once the table is full, so one always does. A pace of
// zero takes a descriptor the moment the engine frees one, as a busy thread of
// the program could. Gone, it closes them and puts the limit back.
class DescriptorFlood {
public:
    explicit DescriptorFlood(int port, std::chrono::microseconds pace = 20ms) {
        if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) {
            ADD_FAILURE() << "no descriptor limit";
            return;
        }
        rlimit files = saved_;
        files.rlim_cur = 64;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            (void)entry;
            ++files.rlim_cur;
        }
        const int reserve = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (reserve < 0 || ::setrlimit(RLIMIT_NOFILE, &files) != 0) {
            ADD_FAILURE() << "the descriptor limit could not be lowered";
            if (reserve >= 0) ::close(reserve);
            return;
        }
        limited_ = true;
        fds_.push_back(reserve);
        const sockaddr_in listener = loopbackAddress(port);
        const auto* address = reinterpret_cast<const sockaddr*>(&listener);
        const auto end = std::chrono::steady_clock::now() + 6s;
        while (std::chrono::steady_clock::now() < end) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) {
                if (!std::exchange(full_, true)) (void)::connect(reserve, address, sizeof listener);
                if (pace.count() > 0)
                    std::this_thread::sleep_for(pace);
                else
                    std::this_thread::yield();
                continue;
            }
            (void)::connect(fd, address, sizeof listener);
            fds_.push_back(fd);
        }
    }
    ~DescriptorFlood() {
        for (int fd : fds_) ::close(fd);
        if (limited_ && ::setrlimit(RLIMIT_NOFILE, &saved_) != 0) ADD_FAILURE() << "the descriptor limit stayed low";
    }
    DescriptorFlood(const DescriptorFlood&) = delete;
    DescriptorFlood& operator=(const DescriptorFlood&) = delete;
    // Whether this side met a full table.
    bool filled() const { return full_; }

private:
    rlimit saved_{};
    bool limited_ = false;
    bool full_ = false;
    std::vector<int> fds_;
};

// The process runs out of descriptors (a flood of connections to the
// engine's listener, under a soft limit a little above what it uses). The
// engine keeps its connection to the registrar through it (the engine once
// took the failed socket of its address check for a network gone and dropped
// every connection) and answers what comes over it at once; once
// descriptors are free again the listener takes connections, a registration
// asked for again succeeds and a call rings.
TEST_F(ProgramStartIntegrationTest, RunningOutOfDescriptorsKeepsTheRegistrarsConnectionAndTheListener) {
    startKamailio();
    startLayer();
    const int port = layer->listenerTcpPort();
    ASSERT_GT(port, 0);
    const auto toRegistrar = connectionsTo(kamailio->tcpPort());
    ASSERT_EQ(toRegistrar.size(), 1u);
    const auto accepted = [port] {
        std::size_t count = 0;
        for (const auto& socket : sipcoretest::ownSockets()) count += socket.state == 1 && socket.localPort == port;
        return count;
    };
    // Another process asks through kamailio while this one is out of
    // descriptors: the requests come over the registrar's connection and
    // need none, so each is answered at once. The listing of sockets once
    // found none in a full table: the registrar's connection was unknown
    // then, and every request of the registrar was refused with 403.
    auto prober = Sipp::start(afterThreeSeconds("uac_options_after_pause.xml"));
    ASSERT_TRUE(prober) << prober.error();
    {
        DescriptorFlood flood(port, 0us);
        EXPECT_TRUE(flood.filled()) << "the table never filled on this side";
        std::this_thread::sleep_for(6s);
    }
    EXPECT_FALSE(layer->log->matching("Too many open files").empty()) << "the table never filled";
    // Each refused accept once, not once per connection.
    EXPECT_EQ(layer->log->matching("accept() failed").size(), 1u);
    EXPECT_EQ((*prober)->wait(20s), std::optional<int>(0)) << (*prober)->log() << kamailio->logTail(20);
    const auto answers = sipcoretest::readSippRtt((*prober)->workDir());
    EXPECT_EQ(answers.size(), 3u);
    for (const auto& answer : answers) EXPECT_LT(answer.responseMs, 500.0) << "ms to the answer of OPTIONS " << answer.rtd;
    // A connection made again has another local port.
    EXPECT_EQ(connectionsTo(kamailio->tcpPort()), toRegistrar) << "the connection to the registrar was dropped";

    // The flood's busy thread takes the descriptor the stack frees to open
    // its listener again, as a thread of the program could: the layer then
    // opens the listener at a later step.
    const sockaddr_in listener = loopbackAddress(port);
    int probe = -1;
    std::string refused;
    EXPECT_TRUE(eventually(
        [&] {
            probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (probe >= 0 && ::connect(probe, reinterpret_cast<const sockaddr*>(&listener), sizeof listener) == 0)
                return true;
            refused = std::strerror(errno);
            if (probe >= 0) ::close(std::exchange(probe, -1));
            return false;
        },
        20s))
        << "the listener refused: " << refused;
    EXPECT_TRUE(eventually([&] { return accepted() == 1; }, 10s)) << accepted() << " accepted on " << port;
    if (probe >= 0) ::close(probe);
    auto again = registerAgain();
    ASSERT_EQ(again.wait_for(20s), std::future_status::ready);
    auto outcome = again.get();
    EXPECT_TRUE(outcome) << outcome.error().description();
    EXPECT_EQ(connectionsTo(kamailio->tcpPort()), toRegistrar);
    expectAPlainCallRingsAtOnce(0);
}

// The first call after the start comes while the process is out of
// descriptors: it rings, and the layer lives on. The stack reads its SDP
// grammar from a file at the first session description it parses, and it
// aborted the process when it could not open it there.
TEST_F(ProgramStartIntegrationTest, AFirstCallWhileTheProcessIsOutOfDescriptorsRings) {
    startKamailio();
    startLayer();
    const int port = layer->listenerTcpPort();
    ASSERT_GT(port, 0);
    // Another process calls 3 s after its start, inside the flood.
    Sipp::Options calling = afterThreeSeconds("uac_invite_after_pause.xml");
    calling.keys["caller"] = "203";
    calling.keys["caller_name"] = "Cem Aydin";
    auto caller = Sipp::start(calling);
    ASSERT_TRUE(caller) << caller.error();
    {
        DescriptorFlood flood(port);
        EXPECT_TRUE(flood.filled()) << "the table never filled on this side";
    }
    EXPECT_EQ((*caller)->wait(20s), std::optional<int>(0)) << (*caller)->log() << kamailio->logTail(20);
    const auto rings = sipcoretest::readSippRtt((*caller)->workDir());
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_LT(rings[0].responseMs, 500.0) << "ms from the INVITE to the 180";
    EXPECT_EQ(layer->recorder->offeredCount(), 1u);
    expectAPlainCallRingsAtOnce(1);
}

// An engine call that does not return (injected): the waits of other
// threads on the worker end with a time-out instead of waiting for it.
TEST_F(ProgramStartIntegrationTest, AStuckEngineCallEndsTheWaitsWithATimeOut) {
    struct Stall {
        std::mutex mutex;
        std::condition_variable released;
        bool on = false;
    };
    auto stall = std::make_shared<Stall>();
    class StallingStack : public sip::LinphoneStack {
    public:
        StallingStack(const std::filesystem::path& folder, std::shared_ptr<Stall> stall)
            : LinphoneStack(Options{folder, true, -1, -1}), stall_(std::move(stall)) {}
        sip::Result<std::vector<std::int32_t>> callIds() const override {
            std::unique_lock lock(stall_->mutex);
            stall_->released.wait(lock, [&] { return !stall_->on; });
            return LinphoneStack::callIds();
        }

    private:
        std::shared_ptr<Stall> stall_;
    };
    startKamailio();
    auto dir = testsupport::TempDir::create("stuck");
    ASSERT_TRUE(dir) << dir.error();
    data.emplace(std::move(*dir));
    ProgramLayer::Options options;
    options.stack = [stall](const std::filesystem::path& folder) { return std::make_unique<StallingStack>(folder, stall); };
    layer = std::make_unique<ProgramLayer>(data->path(), nullptr, options);
    ASSERT_TRUE(layer->startedOk);
    auto environment = std::make_shared<sip::CallEnvironment>();
    environment->stack = [] { return sip::SIPUserAgent::shared()->stack(); };
    auto call = std::make_shared<sip::Call>(0, std::nullopt, std::nullopt, environment);

    sip::SIPRuntimeManager::setWaitLimit(300ms);
    {
        std::lock_guard lock(stall->mutex);
        stall->on = true;
    }
    // Each wait in a thread of its own, so a wait without end fails the
    // test instead of hanging it.
    auto refreshed = std::async(std::launch::async, [call] { return call->refreshInfos(); });
    const bool ended = refreshed.wait_for(5s) == std::future_status::ready;
    auto listed = std::async(std::launch::async, [] { return sip::SIPCallManager::shared()->internal_listAllCalls(); });
    const bool listEnded = ended && listed.wait_for(5s) == std::future_status::ready;
    {
        std::lock_guard lock(stall->mutex);
        stall->on = false;
    }
    stall->released.notify_all();
    sip::SIPRuntimeManager::setWaitLimit(sip::SIPRuntimeManager::kDefaultWaitLimit);
    ASSERT_TRUE(ended) << "Call::refreshInfos waited on past the limit";
    auto outcome = refreshed.get();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().code(), sip::SIPError::Code::timeout);
    EXPECT_TRUE(listEnded) << "the call list waited on past the limit";
    EXPECT_FALSE(layer->log->matching("work did not end within the wait limit").empty());

    // Released, the worker serves waits again.
    EXPECT_TRUE(call->refreshInfos());
    EXPECT_TRUE(eventually([&] { return sip::SIPCallManager::shared()->internal_listAllCalls().empty(); }));
}

}  // namespace
}  // namespace programtest
