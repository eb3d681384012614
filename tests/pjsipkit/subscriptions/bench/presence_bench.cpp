// Presence subscriptions through a real proxy: N numbers, all registered by
// one SIPp notifier, subscribed at once by our layer (the account manager's
// registered account, the subscription manager, the engine), timed from the
// first update until every number's "Ready" state has reached the delegate;
// then SIPp's own subscriber subscribes the same N numbers through the same
// proxy in the same run, timed from its first SUBSCRIBE until the last 200
// (the notifier sends the NOTIFY right behind it): the start of its run plus
// the longest response time it records.
//
//   pjsipkit_presence_bench [--numbers N] [--window]
//
// --window prints "presence window: A B", our span's start and end in
// wall-clock ms, so that a profile recorded on the real-time clock can be
// cut to it (scripts/sip-worker-profile.sh presence).
//
// SIPp reads the coarse monotonic clock, which moves once a kernel tick (4
// ms on a kernel of 250 ticks a second), so one run's span of 10 to 20 ms
// is known only to a tick either way. Its subscriber runs several times and
// the mean of its spans is taken: each run starts at another point of the
// tick, so the mean is near the true span where any one run is not.
//
// Prints both times and their ratio (target: ours within three times
// SIPp's), and how long the SIP worker ran on a CPU meanwhile: when that is
// most of our time, the engine's own work on the worker (its parser above
// all) bounds the figure, not waits or hand-overs of the layer.

#include "PresenceHarness.h"
#include "SippRttTrace.h"
#include "ThreadCpuTime.h"
#include "platform/FreedMemory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <optional>
#include <vector>
#include "testsupport/TestPaths.h"

namespace {

using Clock = std::chrono::steady_clock;
using presencetest::PresenceHarness;
using testsupport::Sipp;

int fail(const std::string& what) {
    std::fprintf(stderr, "presence_bench: %s\n", what.c_str());
    return 1;
}

std::string number(int i) { return std::to_string(201 + i); }

// From SIPp's response times: the first SUBSCRIBE to the last 200.
std::optional<double> sippSpan(const std::filesystem::path& dir) {
    std::optional<double> first, last;
    for (const auto& row : sipcoretest::readSippRtt(dir)) {
        if (!first || row.dateMs - row.responseMs < *first) first = row.dateMs - row.responseMs;
        if (!last || row.dateMs > *last) last = row.dateMs;
    }
    if (!first || !last) return std::nullopt;
    return *last - *first;
}

constexpr int kSippRuns = 9;

// How far SIPp's clock moves at once, in ms.
double sippClockStepMs() {
    timespec step{};
    clock_getres(CLOCK_MONOTONIC_COARSE, &step);
    return step.tv_sec * 1e3 + step.tv_nsec / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    // The program's heap, as it sets it before its first thread: the SIP
    // worker's parses allocate and free all the time.
    platform::setProgramHeapPolicy();
    int numbers = 50;
    bool printWindow = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--numbers") == 0 && i + 1 < argc) numbers = std::max(1, std::atoi(argv[++i]));
        if (std::strcmp(argv[i], "--window") == 0) printWindow = true;
    }
    auto wallMs = [] {
        return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    double windowStart = 0, windowEnd = 0;
    using namespace std::chrono_literals;
    auto ca = testsupport::TestCa::create();
    if (!ca) return fail(ca.error());
    auto kamailio = testsupport::KamailioServer::start(**ca, {.user = "alice", .password = "secret"});
    if (!kamailio) return fail(kamailio.error());

    Sipp::Options notifierOptions;
    notifierOptions.scenario = testsupport::sourcePath(PJSIPKIT_SUBSCRIPTIONS_TEST_DIR).string() + "/sipp/uas_presence_ready.xml";
    notifierOptions.calls = (1 + kSippRuns) * numbers;
    notifierOptions.timeout = std::chrono::seconds(60 + numbers);
    auto notifier = Sipp::start(notifierOptions);
    if (!notifier) return fail(notifier.error());
    for (int i = 0; i < numbers; ++i) {
        Sipp::Options reg;
        reg.scenario = "uac_register.xml";
        reg.service = number(i);
        reg.target = "127.0.0.1:" + std::to_string((*kamailio)->udpPort());
        reg.keys["contact_port"] = std::to_string((*notifier)->port());
        auto registered = Sipp::run(reg);
        if (!registered || registered->exitCode != 0) return fail(registered ? registered->log : registered.error());
    }

    double ours = 0;
    std::optional<double> workerCpu;
    {
        PresenceHarness h;
        auto account = h.add("alice", "localhost:" + std::to_string((*kamailio)->tcpPort()), "secret");
        if (!account) return fail("account: " + account.error().description() + "\n" + (*kamailio)->logTail());
        std::vector<std::shared_ptr<sip::SIPSubscription>> subscriptions;
        for (int i = 0; i < numbers; ++i) subscriptions.push_back(h.subscriptions->generateOrGetSubscription(number(i)));
        auto failures = std::make_shared<std::atomic<int>>(0);
        const auto workerBefore = sipcoretest::threadCpuMs("SIPWorker");
        windowStart = wallMs();
        const auto start = Clock::now();
        for (const auto& subscription : subscriptions) {
            h.subscriptions->update(subscription, sip::SIPSubscription::TargetConnectionState::connected,
                                    [failures](sip::Result<void> r) {
                                        if (!r) ++*failures;
                                    });
        }
        auto everyState = [&] {
            for (int i = 0; i < numbers; ++i) {
                const auto states = h.recorder->states(number(i));
                if (std::find(states.begin(), states.end(), sip::SIPSubscriptionManagerBuddyState::available) ==
                    states.end()) {
                    return false;
                }
            }
            return true;
        };
        const auto deadline = start + std::chrono::seconds(30 + numbers);
        bool all = false;
        while (!(all = everyState()) && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
        ours = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        windowEnd = wallMs();
        const auto workerAfter = sipcoretest::threadCpuMs("SIPWorker");
        if (workerBefore && workerAfter) workerCpu = *workerAfter - *workerBefore;
        if (!all) return fail("not every number reported its state; failed updates: " + std::to_string(failures->load()));
        for (const auto& subscription : subscriptions) {
            (void)h.await([&](auto done) {
                h.subscriptions->update(subscription, sip::SIPSubscription::TargetConnectionState::disconnected, done);
            });
        }
    }

    auto dir = testsupport::TempDir::create("presencebench");
    if (!dir) return fail(dir.error());
    const auto injection = dir->file("numbers.csv");
    {
        std::ofstream out(injection);
        out << "SEQUENTIAL\n";
        for (int i = 0; i < numbers; ++i) out << number(i) << ";\n";
    }
    Sipp::Options subscriber;
    subscriber.scenario = testsupport::sourcePath(PJSIPKIT_SUBSCRIPTIONS_TEST_DIR).string() + "/sipp/uac_presence_subscriber.xml";
    subscriber.target = "127.0.0.1:" + std::to_string((*kamailio)->tcpPort());
    subscriber.transport = Sipp::Transport::Tcp;
    subscriber.calls = numbers;
    subscriber.timeout = std::chrono::seconds(30 + numbers);
    // Unpaced: at a rate no run reaches, SIPp opens every subscription as
    // fast as it can (at one a millisecond its figure was its own pacing).
    subscriber.extraArgs = {"-inf", injection.string(), "-r", "1000000", "-l", std::to_string(numbers), "-aa",
                            "-trace_rtt", "-rtt_freq", "1"};
    std::vector<double> spans;
    for (int run = 0; run < kSippRuns; ++run) {
        auto watcher = Sipp::start(subscriber);
        if (!watcher) return fail(watcher.error());
        const auto exit = (*watcher)->wait(std::chrono::seconds(30 + numbers));
        if (exit != 0) return fail((*watcher)->log());
        const auto span = sippSpan((*watcher)->workDir());
        if (!span) return fail("SIPp recorded no response times");
        spans.push_back(*span);
    }
    const double sipp = std::accumulate(spans.begin(), spans.end(), 0.0) / static_cast<double>(spans.size());
    const auto [fewest, most] = std::minmax_element(spans.begin(), spans.end());
    (void)(*notifier)->wait(10s);

    std::printf("presence of %d numbers through kamailio\n", numbers);
    std::printf("  ours (update to every state at the delegate): %.1f ms\n", ours);
    if (workerCpu) {
        std::printf("  of which the SIP worker ran on a CPU:         %.1f ms (%.0f %%)\n", *workerCpu,
                    ours > 0 ? 100.0 * *workerCpu / ours : 0.0);
    }
    std::printf("  SIPp (first SUBSCRIBE to last 200):           %.1f ms, the mean of %d runs [%.1f-%.1f] on a clock of "
                "%.1f ms steps\n",
                sipp, kSippRuns, *fewest, *most, sippClockStepMs());
    if (sipp >= sippClockStepMs()) {
        std::printf("  ratio: %.2f (target: at most 3)\n", ours / sipp);
    } else {
        // Under one step of its clock SIPp's spans read as 0 or one step.
        std::printf("  ratio: none (SIPp's span is under its clock's step: too few numbers to compare)\n");
    }
    if (printWindow) std::printf("presence window: %.3f %.3f\n", windowStart, windowEnd);
    return 0;
}
