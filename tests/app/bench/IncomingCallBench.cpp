// Incoming-call latency of the program's call control against SIPp's own
// user agent, through kamailio in one run (a benchmark program, not a test).
//
// Per call of SIPp's timed caller (tests/app/sipp/uac_invite_timed.xml),
// each with a Call-ID of its own:
// - ours: the layer started as the program starts it, with the program's
//   call control as receiver, rings with the engine's player on the shipped
//   tone and answers 200 ms after the ring; measured are the INVITE's
//   arrival at kamailio (the time stamp of kamailio's log line for that
//   Call-ID) to the first ring handed to the engine's ring device, and our
//   answer call to the 200's arrival at the caller (its date in SIPp's
//   message trace);
// - SIPp: the same caller calls a SIPp UAS (180, 200 after the same 200 ms):
//   the INVITE's arrival at kamailio (as above) to the 180's arrival at the
//   caller, and its 180 to 200 time at the caller (the dates of the caller's
//   message trace) less the pause. The pause itself ends on SIPp's coarse
//   clock, so SIPp's answer figure may hold up to one kernel tick of it.
// Wall-clock dates in ms are compared across the processes of one machine.
//
//   app_incoming_call_bench [--calls N] [--ring-windows] [benchmark flags]
//
// --ring-windows prints, per call of ours, "ring window: A B": the INVITE's
// arrival at kamailio and the first ring, wall-clock ms, so that a profile
// recorded on the real-time clock can be cut to those spans
// (scripts/sip-worker-profile.sh ring).
//
// Prints medians and 95th percentiles; targets: first ring within 3 ms of
// SIPp's INVITE to 180, answer to 200 within 30 ms of SIPp's. Beside the
// first ring it prints how long the SIP worker ran on a CPU from the
// caller's start to the ring (the INVITE's parse, the engine's call and
// media set-up, the layer's call handling): the part of the figure that is
// work on the worker rather than waits and hand-overs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>

#include "../pjsipkit/BoundedLines.h"
#include "../pjsipkit/Eventually.h"
#include "../pjsipkit/SippMessageTrace.h"
#include "../pjsipkit/ThreadCpuTime.h"
#include "CallControlForTests.h"
#include "../pjsipkit/ProgramLayer.h"
#include "ServiceTestSupport.h"
#include "app/Service/ProgramCallControl.h"
#include "app/Service/ProgramRingSoundPlayer.h"
#include "pjsipkit/SIPLogfileManager.h"
#include "pjsipkit/accounts/SIPAccountManager.h"
#include "pjsipkit/calls/SIPCallManager.h"
#include "platform/AppLifecycle.h"
#include "platform/FreedMemory.h"
#include "testsupport/KamailioServer.h"
#include "testsupport/Sipp.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestCa.h"
#include "testsupport/TestPaths.h"

namespace incoming_call_bench {

namespace {

using namespace std::chrono_literals;
constexpr double kAnswerPauseMs = 200.0;
int benchCalls = 20;
bool printRingWindows = false;

double wallMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Forwards to the engine's player and notes when a ring is handed over.
class TimedRingPlayer final : public app::RingSoundPlayer {
public:
    explicit TimedRingPlayer(std::shared_ptr<app::RingSoundPlayer> inner) : inner_(std::move(inner)) {}
    std::optional<SoundID> createSound(const std::string& name) override { return inner_->createSound(name); }
    void play(SoundID sound) override {
        {
            std::lock_guard lock(mutex_);
            rings_.push_back(wallMs());
        }
        cv_.notify_all();
        inner_->play(sound);
    }
    double duration(const std::string& name) override { return inner_->duration(name); }
    void dispose(SoundID sound) override { inner_->dispose(sound); }
    // The date of ring number `index` (0-based), waiting for it.
    std::optional<double> waitRing(std::size_t index, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, limit, [&] { return rings_.size() > index; })) return std::nullopt;
        return rings_[index];
    }
    std::size_t rings() {
        std::lock_guard lock(mutex_);
        return rings_.size();
    }

private:
    std::shared_ptr<app::RingSoundPlayer> inner_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<double> rings_;
};

// Wall-clock dates (ms) of SIPp's message trace: the 180 and the 200 to
// the INVITE that it received; 0 where missing.
struct TraceDates {
    double ringingReceived = 0;
    double okReceived = 0;
};

TraceDates readTrace(const std::filesystem::path& dir) {
    TraceDates dates;
    for (const auto& message : sipcoretest::readSippMessages(dir)) {
        if (message.sent) continue;
        if (message.startLine.rfind("SIP/2.0 180", 0) == 0 && dates.ringingReceived == 0)
            dates.ringingReceived = message.dateMs;
        if (message.startLine.rfind("SIP/2.0 200", 0) == 0 && dates.okReceived == 0)
            dates.okReceived = message.dateMs;  // the first 200 is the INVITE's; the BYE's comes later
    }
    return dates;
}

// Kamailio (tests/support's KamailioServer) logs each new INVITE on arrival
// as "... INVITE received <Call-ID> at <seconds>.<microseconds>". Its log is
// outside input: lines are read up to a bound (longer ones are skipped) and
// matched by plain search.
constexpr std::size_t kKamailioLogLineLimit = 4096;

// The time stamp after `marker` in `line`, in ms since the epoch: digits, a
// dot and six digits, then the line's end.
std::optional<double> kamailioStampMs(std::string_view line, std::string_view marker) {
    const auto at = line.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view stamp = line.substr(at + marker.size());
    while (!stamp.empty() && (stamp.back() == '\r' || stamp.back() == ' ')) stamp.remove_suffix(1);
    const auto dot = stamp.find('.');
    if (dot == std::string_view::npos || dot == 0 || stamp.size() - dot - 1 != 6) return std::nullopt;
    std::uint64_t seconds = 0;
    std::uint32_t micros = 0;
    const char* const begin = stamp.data();
    const auto whole = std::from_chars(begin, begin + dot, seconds);
    const auto part = std::from_chars(begin + dot + 1, begin + stamp.size(), micros);
    if (whole.ec != std::errc{} || whole.ptr != begin + dot || part.ec != std::errc{} ||
        part.ptr != begin + stamp.size())
        return std::nullopt;
    return double(seconds) * 1000.0 + double(micros) / 1000.0;
}

// When kamailio logged the arrival of the INVITE with `callId` (its first
// line for it: a retransmission logs again), in ms since the epoch.
testsupport::Result<double> kamailioInviteMs(const std::filesystem::path& log, const std::string& callId) {
    const std::string marker = "INVITE received " + callId + " at ";
    std::optional<testsupport::Result<double>> found;
    const auto read = sipcoretest::readBoundedLines(log, kKamailioLogLineLimit, [&](std::string_view text) {
        if (text.find(marker) == std::string_view::npos) return true;
        if (auto ms = kamailioStampMs(text, marker))
            found = *ms;
        else
            found = testsupport::Error{"kamailio's log line for the INVITE of Call-ID " + callId +
                                       " holds no time stamp (seconds.microseconds)"};
        return false;
    });
    if (read == sipcoretest::LinesRead::notOpened)
        return testsupport::Error{"cannot open kamailio's log " + log.string()};
    if (read == sipcoretest::LinesRead::failed)
        return testsupport::Error{"reading kamailio's log " + log.string() + " failed"};
    if (found) return std::move(*found);
    return testsupport::Error{"kamailio logged no INVITE with Call-ID " + callId + " (in " + log.string() + ")"};
}

double percentileOf(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const double rank = p * static_cast<double>(values.size() - 1);
    const auto low = static_cast<std::size_t>(rank);
    const std::size_t high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (rank - static_cast<double>(low));
}

// Kamailio, the SIPp UAS registered as 202, and the program's call control
// on the layer registered as alice; made once for the whole run.
struct BenchPeers {
    std::unique_ptr<testsupport::TestCa> ca;
    std::unique_ptr<testsupport::KamailioServer> kamailio;
    std::unique_ptr<testsupport::Sipp> uas;
    std::optional<testsupport::TempDir> data;
    std::shared_ptr<qvlogging::Logger> logger = qvlogging::Logger::create("incoming-bench");
    std::optional<apptest::CallControlForTests> callControl;
    std::shared_ptr<TimedRingPlayer> player;
    std::shared_ptr<app::ProgramCallControl> control;
    std::unique_ptr<callstest::ProgramLayer> layer;
    std::string error;

    bool start() {
        auto created = testsupport::TestCa::create();
        if (!created) return fail(created.error());
        ca = std::move(*created);
        auto server = testsupport::KamailioServer::start(*ca, {.user = callstest::kUser, .password = callstest::kPassword});
        if (!server) return fail(server.error());
        kamailio = std::move(*server);
        testsupport::Sipp::Options uasOptions;
        uasOptions.scenario = testsupport::sourcePath(APP_TEST_SIPP_DIR).string() + "/uas_ring_pause_answer.xml";
        uasOptions.calls = benchCalls;
        // It waits through our calls too (about two seconds each) before its
        // own: with only its own in its limit, more than 20 calls ended it
        // before its turn and left the comparison without a peer.
        uasOptions.timeout = std::chrono::seconds(60 + 6 * benchCalls);
        auto startedUas = testsupport::Sipp::start(uasOptions);
        if (!startedUas) return fail(startedUas.error());
        uas = std::move(*startedUas);
        testsupport::Sipp::Options reg;
        reg.scenario = "uac_register.xml";
        reg.service = "202";
        reg.target = "127.0.0.1:" + std::to_string(kamailio->udpPort());
        reg.keys["contact_port"] = std::to_string(uas->port());
        auto registered = testsupport::Sipp::run(reg);
        if (!registered || registered->exitCode != 0) return fail(registered ? registered->log : registered.error());

        auto dir = testsupport::TempDir::create("incomingbench");
        if (!dir) return fail(dir.error());
        data.emplace(std::move(*dir));
        platform::AppLifecycle::shared().set(platform::AppState::active);
        callControl.emplace(data->path(), logger);
        player = std::make_shared<TimedRingPlayer>(
            std::make_shared<app::ProgramRingSoundPlayer>(testsupport::sourcePath(APP_RESOURCES_DIR)));
        callControl->options.player = player;
        control = callControl->make();
        layer = std::make_unique<callstest::ProgramLayer>(data->path(), [this](sip::SIPLayerDelegates& delegates) {
            control->connect(delegates);
        });
        if (!layer->startedOk) return fail("the SIP layer did not start");
        auto added = layer->addAccount(kamailio->tcpPort());
        if (!added) return fail("registration: " + added.error().description());
        return true;
    }
    bool fail(std::string what) {
        error = std::move(what);
        return false;
    }
    // One timed call of SIPp's caller to `service` with Call-ID `callId`;
    // the trace's folder.
    std::unique_ptr<testsupport::Sipp> call(const std::string& service, int number, const std::string& callId) {
        testsupport::Sipp::Options uac;
        uac.scenario = testsupport::sourcePath(APP_TEST_SIPP_DIR).string() + "/uac_invite_timed.xml";
        uac.service = service;
        uac.target = "127.0.0.1:" + std::to_string(kamailio->udpPort());
        uac.keys = {{"push_id", "bench-" + std::to_string(number)}};
        uac.timeout = 20s;
        uac.extraArgs = {"-trace_msg", "-cid_str", callId};
        auto started = testsupport::Sipp::start(uac);
        return started ? std::move(*started) : nullptr;
    }
    // When the INVITE with `callId` arrived at kamailio (ms since the epoch).
    testsupport::Result<double> inviteAtKamailio(const std::string& callId) {
        return kamailioInviteMs(kamailio->process().stderrFile(), callId);
    }
};

// Unique within a run; no '%' (SIPp expands it in -cid_str).
std::string benchCallId(const char* peer, int number) {
    return std::string("incoming-bench-") + peer + "-" + std::to_string(number) + "@127.0.0.1";
}

BenchPeers* peers = nullptr;
std::vector<double> ourFirstRing, ourInviteTo180, ourAnswer, sippInviteTo180, sippAnswer, ourWorkerToRing;

std::shared_ptr<sip::Call> ringingCall() {
    for (const auto& call : sip::SIPCallManager::shared()->cachedCallList())
        if (call && call->shouldRing()) return call;
    return nullptr;
}

void BM_OurIncomingCall(benchmark::State& state) {
    int number = 0;
    for (auto _ : state) {
        // A call while the previous ring loop still runs only joins it and
        // rings at its next step: each call starts once the loop has ended
        // (the tone's length plus 2 s after the last ring).
        state.PauseTiming();
        sipcoretest::eventually([] { return peers->control->tones()->numberLeft() == 0; }, 10s);
        state.ResumeTiming();
        const std::size_t ring = peers->player->rings();
        const std::string callId = benchCallId("ours", number);
        const auto workerBefore = sipcoretest::threadCpuMs("SIPWorker");
        auto caller = peers->call(callstest::kUser, number++, callId);
        if (!caller) return state.SkipWithError("SIPp did not start");
        auto rang = peers->player->waitRing(ring, 10s);
        if (!rang) return state.SkipWithError("no ring");
        const auto workerAtRing = sipcoretest::threadCpuMs("SIPWorker");
        if (workerBefore && workerAtRing) ourWorkerToRing.push_back(*workerAtRing - *workerBefore);
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(kAnswerPauseMs));
        auto call = ringingCall();
        if (!call) return state.SkipWithError("no ringing call");
        const double answered = wallMs();
        sip::SIPCallManager::shared()->answer(call, [](sip::Result<void>) {});
        const auto code = caller->wait(20s);
        if (!code || *code != 0) return state.SkipWithError(("caller failed\n" + caller->log()).c_str());
        const auto trace = readTrace(caller->workDir());
        const double okDate = trace.okReceived;
        if (okDate == 0) return state.SkipWithError("no message dates from SIPp");
        const auto invite = peers->inviteAtKamailio(callId);
        if (!invite) return state.SkipWithError(invite.error().c_str());
        ourFirstRing.push_back(*rang - *invite);
        if (printRingWindows) std::printf("ring window: %.3f %.3f\n", *invite, *rang);
        if (trace.ringingReceived > 0) ourInviteTo180.push_back(trace.ringingReceived - *invite);
        ourAnswer.push_back(okDate - answered);
        state.SetIterationTime(std::max(0.0, *rang - *invite) / 1000.0);
        sipcoretest::eventually([] { return !sip::SIPCallManager::shared()->isOneCallActive(); }, 5s);
    }
}

void BM_SippUasCall(benchmark::State& state) {
    int number = 0;
    for (auto _ : state) {
        const std::string callId = benchCallId("uas", number);
        auto caller = peers->call("202", number++, callId);
        if (!caller) return state.SkipWithError("SIPp did not start");
        const auto code = caller->wait(20s);
        if (!code || *code != 0) return state.SkipWithError(("caller failed\n" + caller->log()).c_str());
        // The message trace's dates, not SIPp's response times: those are
        // read on its coarse clock, a kernel tick (4 ms) at a step.
        const TraceDates trace = readTrace(caller->workDir());
        if (trace.ringingReceived == 0) return state.SkipWithError("no 180 date in SIPp's message trace");
        if (trace.okReceived == 0) return state.SkipWithError("no 200 date in SIPp's message trace");
        const auto invite = peers->inviteAtKamailio(callId);
        if (!invite) return state.SkipWithError(invite.error().c_str());
        const double toRinging = trace.ringingReceived - *invite;
        sippInviteTo180.push_back(toRinging);
        sippAnswer.push_back(trace.okReceived - trace.ringingReceived - kAnswerPauseMs);
        state.SetIterationTime(std::max(0.0, toRinging) / 1000.0);
    }
}

}  // namespace

int run(int argc, char** argv) {
    // The program's heap, as app::run sets it before its first thread: the
    // SIP worker's parses allocate and free all the time.
    platform::setProgramHeapPolicy();
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--calls") == 0 && i + 1 < argc) {
            benchCalls = std::max(1, std::atoi(argv[++i]));
            continue;
        }
        if (std::strcmp(argv[i], "--ring-windows") == 0) {
            printRingWindows = true;
            continue;
        }
        args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    BenchPeers started;
    if (!started.start()) {
        std::fprintf(stderr, "incoming_call_bench: %s\n", started.error.c_str());
        return 1;
    }
    peers = &started;
    benchmark::RegisterBenchmark("OurIncomingCall/InviteToFirstRing", BM_OurIncomingCall)
        ->Iterations(benchCalls)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SippUas/InviteTo180", BM_SippUasCall)
        ->Iterations(benchCalls)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double ring = percentileOf(ourFirstRing, 0.5), ringing = percentileOf(sippInviteTo180, 0.5);
    const double answer = percentileOf(ourAnswer, 0.5), sippOk = percentileOf(sippAnswer, 0.5);
    std::printf("incoming call through kamailio (ms)          calls   median      p95\n");
    std::printf("ours: INVITE at kamailio -> first ring      %6zu %8.2f %8.2f\n", ourFirstRing.size(), ring,
                percentileOf(ourFirstRing, 0.95));
    std::printf("ours: SIP worker on a CPU, start -> ring    %6zu %8.2f %8.2f\n", ourWorkerToRing.size(),
                percentileOf(ourWorkerToRing, 0.5), percentileOf(ourWorkerToRing, 0.95));
    std::printf("ours: INVITE at kamailio -> 180 at caller   %6zu %8.2f %8.2f\n", ourInviteTo180.size(),
                percentileOf(ourInviteTo180, 0.5), percentileOf(ourInviteTo180, 0.95));
    std::printf("SIPp UAS: INVITE at kamailio -> 180 at caller %4zu %8.2f %8.2f\n", sippInviteTo180.size(), ringing,
                percentileOf(sippInviteTo180, 0.95));
    std::printf("ours: answer -> 200 at the caller           %6zu %8.2f %8.2f\n", ourAnswer.size(), answer,
                percentileOf(ourAnswer, 0.95));
    std::printf("SIPp UAS: 180 -> 200 less the 200 ms pause  %6zu %8.2f %8.2f\n", sippAnswer.size(), sippOk,
                percentileOf(sippAnswer, 0.95));
    std::printf("first ring: %.2f ms over SIPp's 180 (target: at most 3) -> %s\n", ring - ringing,
                ring - ringing <= 3.0 ? "met" : "missed");
    std::printf("answer: %.2f ms over SIPp's (target: at most 30) -> %s\n", answer - sippOk,
                answer - sippOk <= 30.0 ? "met" : "missed");
    started.layer.reset();
    started.control.reset();
    sip::SIPLogfileManager::shared().setOnMediaError170488Detected(nullptr);
    const bool complete = ourFirstRing.size() == std::size_t(benchCalls) && sippInviteTo180.size() == std::size_t(benchCalls);
    return complete ? 0 : 1;
}

}  // namespace incoming_call_bench
