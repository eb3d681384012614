// CPU time of an idle SIP layer: the layer started as the program starts it
// (SIPLayer::initiateInstances) with one account registered at kamailio and
// no call, measured over a window, beside the same process before the layer
// started (an idle process of the same size, the same window).
//
//   pjsipkit_idle_cpu_bench [--seconds N]    (default 30)
//
// Prints both as per cent of one core and the layer's share (target: below
// 0.3 % of one core).

#include "ProgramLayer.h"

#include <testsupport/KamailioServer.h>
#include <testsupport/TempDir.h>
#include <testsupport/TestCa.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// On-CPU time of all threads of this process. The scheduler's own account
// (nanoseconds) where the kernel keeps it: the tick-based one of getrusage
// charges whole ticks to a thread that wakes briefly at a tick.
double processCpuSeconds() {
    double total = 0;
    bool read = false;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream stat(task.path() / "schedstat");
        unsigned long long runNs = 0;
        if (stat >> runNs) {
            total += static_cast<double>(runNs) / 1e9;
            read = true;
        }
    }
    if (read) return total;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Per cent of one core this process used over `window`.
double cpuPercentOver(std::chrono::seconds window) {
    const double cpuBefore = processCpuSeconds();
    const auto wallBefore = Clock::now();
    std::this_thread::sleep_for(window);
    const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
    return 100.0 * (processCpuSeconds() - cpuBefore) / wall;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 30;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(1, std::atoi(argv[i + 1]));
    }
    const std::chrono::seconds window(seconds);

    auto ca = testsupport::TestCa::create();
    if (!ca) return std::fprintf(stderr, "test CA: %s\n", ca.error().c_str()), 1;
    auto kamailio = testsupport::KamailioServer::start(**ca, {.user = callstest::kUser, .password = callstest::kPassword});
    if (!kamailio) return std::fprintf(stderr, "kamailio: %s\n", kamailio.error().c_str()), 1;
    auto data = testsupport::TempDir::create("idlecpu");
    if (!data) return std::fprintf(stderr, "folder: %s\n", data.error().c_str()), 1;

    const double baseline = cpuPercentOver(window);

    callstest::ProgramLayer layer(data->path());
    if (!layer.startedOk) return std::fprintf(stderr, "the layer did not start\n"), 1;
    auto added = layer.addAccount((*kamailio)->tcpPort());
    if (!added) return std::fprintf(stderr, "account: %s\n", added.error().description().c_str()), 1;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!sip::SIPAccountManager::shared()->connected() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!sip::SIPAccountManager::shared()->connected()) return std::fprintf(stderr, "not registered\n"), 1;
    // Past the fast pace that the registration's own events keep up.
    std::this_thread::sleep_for(std::chrono::seconds(2));

    const double idle = cpuPercentOver(window);
    std::printf("idle CPU over %d s: process without the layer %.3f %%, with one registered account %.3f %%, "
                "layer %.3f %% of one core (target below 0.3 %%)\n",
                seconds, baseline, idle, idle - baseline);
    return 0;
}
