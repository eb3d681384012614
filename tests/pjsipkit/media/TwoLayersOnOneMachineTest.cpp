// Two programs on one machine call each other through kamailio: the SIP
// layer as the program starts it in this process (alice) and in a child
// process of its own (202, answering every call), each sending a tone from
// a file. Each takes audio ports of its own, and RTP flows both ways past
// the engine's no-RTP time-out (shortened here to a few seconds on both
// sides), so the call stays up.

#include "../Eventually.h"
#include "../ProgramLayer.h"
#include "../SocketTable.h"

#include <testsupport/ChildProcess.h>
#include <testsupport/KamailioServer.h>
#include <testsupport/SipPhone.h>
#include <testsupport/TempDir.h>
#include <testsupport/TestCa.h>

#include <linphone/core.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace twolayerstest {
namespace {

using namespace std::chrono_literals;
using sipcoretest::eventually;

constexpr const char* kDataEnv = "CALVORIA_TWO_LAYERS_DATA";
constexpr const char* kKamailioPortEnv = "CALVORIA_TWO_LAYERS_KAMAILIO_TCP";
constexpr const char* kCallee = "202";
constexpr const char* kCalleePassword = "Callee-Pw2";
// Both engines give a call up after this long without RTP.
constexpr int kNoRtpSeconds = 3;

// What the engine of this process has of its one call.
struct CallAudio {
    int calls = 0;
    std::uint64_t received = 0;  // RTP packets
    std::set<std::uint16_t> udpPorts;  // of this process (no SIP over UDP: the call's RTP and RTCP)
};

std::string describeAudio(const CallAudio& audio) {
    std::ostringstream text;
    text << "calls " << audio.calls << " received " << audio.received << " ports";
    for (auto port : audio.udpPorts) text << " " << port;
    return text.str();
}

// The line describeAudio() wrote, read back.
CallAudio parseAudio(const std::string& line) {
    CallAudio audio;
    std::istringstream in(line);
    std::string word;
    in >> word >> audio.calls >> word >> audio.received >> word;
    for (unsigned port = 0; in >> port;) audio.udpPorts.insert(static_cast<std::uint16_t>(port));
    return audio;
}

CallAudio callAudioOf(callstest::ProgramLayer& layer) {
    CallAudio audio = layer.onWorker([] {
        CallAudio found;
        auto* stack = sip::SIPUserAgent::shared()->stack();
        LinphoneCore* core = stack ? stack->core() : nullptr;
        if (!core) return found;
        for (const bctbx_list_t* it = linphone_core_get_calls(core); it; it = bctbx_list_next(it)) {
            auto* call = static_cast<LinphoneCall*>(bctbx_list_get_data(it));
            ++found.calls;
            if (LinphoneCallStats* stats = linphone_call_get_audio_stats(call)) {
                if (const rtp_stats_t* rtp = linphone_call_stats_get_rtp_stats(stats)) found.received += rtp->packet_recv;
                linphone_call_stats_unref(stats);
            }
        }
        return found;
    });
    for (const auto& socket : sipcoretest::ownSockets())
        if (socket.table.rfind("udp", 0) == 0) audio.udpPorts.insert(socket.localPort);
    return audio;
}

// The engine's no-RTP time-out made short, and a tone as the microphone.
void shortNoRtpTimeoutAndTone(callstest::ProgramLayer& layer, const std::filesystem::path& tone) {
    layer.onWorker([&tone] {
        auto* stack = sip::SIPUserAgent::shared()->stack();
        LinphoneCore* core = stack ? stack->core() : nullptr;
        if (!core) return false;
        linphone_core_set_nortp_timeout(core, kNoRtpSeconds);
        linphone_core_set_play_file(core, tone.c_str());
        return true;
    });
}

class TwoLayersOnOneMachine : public testing::Test {
protected:
    void TearDown() override {
        if (layer && HasFailure()) layer->dumpLog();
        if (callee && HasFailure()) std::cerr << callee->logTail(60) << "\n";
        layer.reset();
    }
    std::unique_ptr<callstest::ProgramLayer> layer;
    std::unique_ptr<testsupport::ChildProcess> callee;
};

// The callee's program: registers as 202, answers every call and writes
// what its engine has of the call every 200 ms until it is ended. Skipped
// unless the test below starts it.
TEST_F(TwoLayersOnOneMachine, CalleeInItsOwnProcess) {
    const char* folder = std::getenv(kDataEnv);
    const char* port = std::getenv(kKamailioPortEnv);
    if (!folder || !port) GTEST_SKIP() << "run by ACallBetweenThemHasAudioBothWaysPastTheNoRtpTimeout";
    layer = std::make_unique<callstest::ProgramLayer>(folder);
    ASSERT_TRUE(layer->startedOk);
    auto added = layer->addAccount(static_cast<std::uint16_t>(std::atoi(port)), false, kCallee, kCalleePassword);
    ASSERT_TRUE(added) << added.error().description();
    ASSERT_TRUE(eventually([&] { return sip::SIPAccountManager::shared()->connected(); }));
    const auto tone = std::filesystem::path(folder) / "tone.wav";
    testsupport::SipPhone::writeTone(tone, 800, 60);
    shortNoRtpTimeoutAndTone(*layer, tone);
    std::cout << "REGISTERED" << std::endl;
    std::size_t answered = 0;
    for (;;) {
        while (answered < layer->recorder->offeredCount()) {
            sip::SIPCallManager::shared()->answer(layer->recorder->offeredAt(answered++), [](sip::Result<void>) {});
        }
        std::cout << "AUDIO " << describeAudio(callAudioOf(*layer)) << std::endl;
        std::this_thread::sleep_for(200ms);
    }
}

TEST_F(TwoLayersOnOneMachine, ACallBetweenThemHasAudioBothWaysPastTheNoRtpTimeout) {
    auto ca = testsupport::TestCa::create();
    ASSERT_TRUE(ca) << ca.error();
    auto kamailio = testsupport::KamailioServer::start(
        **ca, {.user = callstest::kUser, .password = callstest::kPassword, .moreUsers = {{kCallee, kCalleePassword}}});
    ASSERT_TRUE(kamailio) << kamailio.error();
    auto calleeData = testsupport::TempDir::create("callee");
    ASSERT_TRUE(calleeData) << calleeData.error();
    testsupport::ChildProcess::Options child;
    child.program = "/proc/self/exe";
    child.args = {"--gtest_filter=TwoLayersOnOneMachine.CalleeInItsOwnProcess"};
    child.env[kDataEnv] = calleeData->path().string();
    child.env[kKamailioPortEnv] = std::to_string((*kamailio)->tcpPort());
    auto spawned = testsupport::ChildProcess::spawn(child);
    ASSERT_TRUE(spawned) << spawned.error();
    callee = std::move(*spawned);
    ASSERT_TRUE(eventually([&] { return callee->stdoutText().find("REGISTERED") != std::string::npos; }, 30s))
        << callee->logTail();
    // The callee's newest report of its call.
    const auto calleeAudio = [&] {
        const std::string out = callee->stdoutText();
        const auto last = out.rfind("AUDIO ");
        if (last == std::string::npos) return CallAudio{};
        return parseAudio(out.substr(last + 6, out.find('\n', last) - last - 6));
    };

    auto data = testsupport::TempDir::create("caller");
    ASSERT_TRUE(data) << data.error();
    layer = std::make_unique<callstest::ProgramLayer>(data->path());
    ASSERT_TRUE(layer->startedOk);
    auto added = layer->addAccount((*kamailio)->tcpPort());
    ASSERT_TRUE(added) << added.error().description();
    ASSERT_TRUE(eventually([&] { return sip::SIPAccountManager::shared()->connected(); }));
    const auto tone = data->file("tone.wav");
    testsupport::SipPhone::writeTone(tone, 500, 60);
    shortNoRtpTimeoutAndTone(*layer, tone);

    std::promise<sip::Result<std::shared_ptr<sip::Call>>> made;
    sip::SIPCallManager::shared()->initiateCall(kCallee, std::nullopt, {}, false, std::nullopt,
                                                [&](auto r) { made.set_value(r); });
    auto call = made.get_future().get();
    ASSERT_TRUE(call) << call.error().description();
    ASSERT_TRUE(eventually([&] { return call.value()->inviteState() == sip::CallInviteState::confirmed; }, 15s))
        << (*kamailio)->logTail(20);
    ASSERT_TRUE(eventually([&] { return callAudioOf(*layer).received > 0 && calleeAudio().received > 0; }))
        << "caller: " << describeAudio(callAudioOf(*layer)) << "; callee: " << describeAudio(calleeAudio());

    const CallAudio callerBefore = callAudioOf(*layer), calleeBefore = calleeAudio();
    // Past both engines' no-RTP time-out.
    std::this_thread::sleep_for(std::chrono::seconds(kNoRtpSeconds + 3));
    const CallAudio callerAfter = callAudioOf(*layer), calleeAfter = calleeAudio();
    EXPECT_FALSE(call.value()->callEnded());
    EXPECT_EQ(callerAfter.calls, 1) << describeAudio(callerAfter);
    EXPECT_EQ(calleeAfter.calls, 1) << describeAudio(calleeAfter);
    // 50 packets a second each way; a stalled direction gains none.
    EXPECT_GT(callerAfter.received, callerBefore.received + 100) << describeAudio(callerBefore) << " -> " << describeAudio(callerAfter);
    EXPECT_GT(calleeAfter.received, calleeBefore.received + 100) << describeAudio(calleeBefore) << " -> " << describeAudio(calleeAfter);
    ASSERT_FALSE(callerAfter.udpPorts.empty());
    for (auto port : callerAfter.udpPorts) EXPECT_EQ(calleeAfter.udpPorts.count(port), 0U) << "both programs on " << port;

    std::promise<bool> hungUp;
    sip::SIPCallManager::shared()->hangup(call.value(), std::nullopt, [&](bool ok) { hungUp.set_value(ok); });
    EXPECT_TRUE(hungUp.get_future().get());
    EXPECT_TRUE(eventually([&] { return call.value()->callEnded(); }));
}

}  // namespace
}  // namespace twolayerstest
