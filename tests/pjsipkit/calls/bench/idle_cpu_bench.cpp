// CPU time and wake-ups of an idle SIP layer: the layer started as the
// program starts it (SIPLayer::initiateInstances) with one account
// registered at kamailio and no call, measured over a window, beside the
// same process before the layer started (an idle process of the same size,
// the same window) and with as many idle HTTP clients as the logged-in
// program holds.
//
//   pjsipkit_idle_cpu_bench [--seconds N]    (default 30)
//
// Prints per cent of one core, wake-ups per second (the times a thread of
// the process left a CPU) and resident memory of each window, and
// the layer's share (target: below 0.1 % of one core and a few wake-ups a
// second).

#include "../../ProgramLayer.h"

#include <testsupport/KamailioServer.h>
#include <testsupport/ProcessCpu.h>
#include <testsupport/TempDir.h>
#include <testsupport/TestCa.h>

#include <platform/HttpClient.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long residentKiB() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

struct IdleFigures {
    double cpuPercent = 0;
    double wakeUpsPerSecond = 0;
    long residentKiB = 0;
};

// What this process used over `window`, every thread counted, those that
// ended within it too: per cent of one core, and wake-ups a second as the
// times a thread left a CPU (each wait ends in a wake-up; the measuring
// thread's own single wait left out).
IdleFigures idleOver(std::chrono::seconds window) {
    const unsigned long long cpuBefore = testsupport::processCpuNs().value_or(0);
    const unsigned long long switchesBefore = testsupport::ownContextSwitches();
    const auto wallBefore = Clock::now();
    std::this_thread::sleep_for(window);
    const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
    const unsigned long long switches = testsupport::ownContextSwitches() - switchesBefore;
    const unsigned long long cpu = testsupport::processCpuNs().value_or(cpuBefore) - cpuBefore;
    return {100.0 * static_cast<double>(cpu) / 1e9 / wall,
            static_cast<double>(switches > 0 ? switches - 1 : 0) / wall, residentKiB()};
}

void print(const char* what, const IdleFigures& figures) {
    std::printf("  %-38s %7.3f %% of one core %8.2f wake-ups/s %8.1f MiB resident\n", what, figures.cpuPercent,
                figures.wakeUpsPerSecond, static_cast<double>(figures.residentKiB) / 1024.0);
}

// The logged-in program's REST, chat-upload and directory clients, each
// with its own transfer thread.
constexpr int kIdleHttpClients = 11;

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

    const IdleFigures baseline = idleOver(window);

    std::vector<std::shared_ptr<platform::HttpClient>> httpClients;
    for (int i = 0; i < kIdleHttpClients; ++i) httpClients.push_back(platform::HttpClient::create({}));
    const IdleFigures withHttp = idleOver(window);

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

    const IdleFigures idle = idleOver(window);
    std::printf("idle over %d s:\n", seconds);
    print("process alone", baseline);
    print("with 11 idle HTTP clients", withHttp);
    print("and the layer, one registered account", idle);
    std::printf("HTTP clients: %+.3f %% of one core, %+.2f wake-ups/s; layer: %+.3f %% of one core, %+.2f wake-ups/s "
                "(target below 0.1 %% and 5 wake-ups/s for the whole program)\n",
                withHttp.cpuPercent - baseline.cpuPercent, withHttp.wakeUpsPerSecond - baseline.wakeUpsPerSecond,
                idle.cpuPercent - withHttp.cpuPercent, idle.wakeUpsPerSecond - withHttp.wakeUpsPerSecond);
    return 0;
}
