// The logged-in program at rest beside a minimal Qt Widgets window: CPU
// share, wake-ups a second, resident and private dirty memory of each process
// over a window.
//
// The local PBX (REST API, kamailio, prosody) runs on loopback; Ann's program
// starts in a fresh home seeded with her stored login and is measured once
// her SIP line is registered at kamailio and her chat connected at prosody,
// after a short settling time. The minimal window is a program of its own
// linked against Qt Widgets alone (a QApplication showing one QWidget), so
// it carries none of the program's libraries; both run on Qt's offscreen
// platform, started in turn in every round, and each program's medians are
// printed beside the window's as ratios.
// Several programs (`--program` given more than once, for instance two
// builds) are measured in turn in the same run, every round in the same
// order; each figure is the median of the rounds, with its range.
//
//   app_idle_bench [--seconds N] [--settle N] [--rounds N] [--program PATH]... [--no-minimal]
//
// Defaults: 60 s windows, 10 s settling, 3 rounds, this build's program.
// Runs in a network namespace of its own (nsrun): prosody takes the chat
// port. Targets: under 0.1 % of one core and 5 wake-ups a second, at most
// 100 MiB resident.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "LocalPbx.h"
#include "SeededHome.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestPaths.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// On-CPU nanoseconds and times put on a CPU, summed over the threads of a
// process (the scheduler's own account).
struct RunTotals {
    unsigned long long runNs = 0;
    unsigned long long runs = 0;
};

RunTotals runTotals(int pid) {
    RunTotals totals;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream stat(task.path() / "schedstat");
        unsigned long long runNs = 0, waitNs = 0, runs = 0;
        if (stat >> runNs >> waitNs >> runs) {
            totals.runNs += runNs;
            totals.runs += runs;
        }
    }
    return totals;
}

// A "Name:   N kB" line of a /proc file of the process.
long procKiB(int pid, const char* file, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
    return 0;
}

struct Figures {
    double cpuPercent = 0;
    double wakeUpsPerSecond = 0;
    double residentMiB = 0;
    double privateDirtyMiB = 0;
};

Figures measure(int pid, std::chrono::seconds window) {
    const RunTotals before = runTotals(pid);
    const auto started = Clock::now();
    std::this_thread::sleep_for(window);
    const RunTotals after = runTotals(pid);
    const double wall = std::chrono::duration<double>(Clock::now() - started).count();
    return {100.0 * static_cast<double>(after.runNs - before.runNs) / 1e9 / wall,
            static_cast<double>(after.runs - before.runs) / wall,
            static_cast<double>(procKiB(pid, "status", "VmRSS:")) / 1024.0,
            static_cast<double>(procKiB(pid, "smaps_rollup", "Private_Dirty:")) / 1024.0};
}

struct Candidate {
    std::string label;
    std::string program;
    std::vector<std::string> args;
    bool logsIn = false;
    std::vector<Figures> rounds;
};

bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(200ms);
    }
    return false;
}

// One start of `candidate` in a fresh home below `root`, measured; none
// when it did not start or, for the program, did not log in.
std::optional<Figures> measureOnce(localpbx::LocalPbx& pbx, const Candidate& candidate,
                                   const std::filesystem::path& root, std::chrono::seconds settle,
                                   std::chrono::seconds window) {
    const auto* ann = localpbx::findLocalUser("ann");
    std::error_code error;
    std::filesystem::remove_all(root, error);
    if (candidate.logsIn) {
        if (!apptest::seedLoggedInHome(root, pbx.seededLogin(*ann), pbx.programEnvironment())) {
            std::fprintf(stderr, "%s: the home could not be seeded\n", candidate.label.c_str());
            return std::nullopt;
        }
    } else {
        std::filesystem::create_directories(root / "run");
        std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
    }
    testsupport::ChildProcess::Options options;
    options.program = candidate.program;
    options.args = candidate.args;
    for (const auto& [name, value] : apptest::privateHomeEnvironment(root)) options.env[name] = value;
    for (const auto& [name, value] : pbx.programEnvironment()) options.env[name] = value;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "CALVORIA_APP_GROUP_DIR"})
        options.env[name] = std::nullopt;
    options.env["QT_QPA_PLATFORM"] = "offscreen";
    options.logDir = root;
    options.name = "idle";
    options.stopGrace = 10s;
    auto child = testsupport::ChildProcess::spawn(std::move(options));
    if (!child) {
        std::fprintf(stderr, "%s: %s\n", candidate.label.c_str(), child.error().c_str());
        return std::nullopt;
    }
    if (candidate.logsIn) {
        const bool registered = eventually(
            [&] {
                auto contacts = pbx.kamailio().registeredContacts(ann->number);
                return contacts && !contacts->empty();
            },
            60s);
        const bool chatting = registered && eventually(
                                                [&] {
                                                    auto sessions = pbx.prosody().clientSessions(ann->login);
                                                    return sessions && !sessions->empty();
                                                },
                                                60s);
        if (!chatting) {
            std::fprintf(stderr, "%s: %s\n", candidate.label.c_str(),
                         registered ? "the chat did not connect" : "the SIP line did not register");
            return std::nullopt;
        }
    }
    std::this_thread::sleep_for(settle);
    if (!(*child)->isRunning()) {
        std::fprintf(stderr, "%s: ended before the measurement\n", candidate.label.c_str());
        return std::nullopt;
    }
    const Figures figures = measure((*child)->pid(), window);
    if (!(*child)->isRunning()) {
        std::fprintf(stderr, "%s: ended during the measurement\n", candidate.label.c_str());
        return std::nullopt;
    }
    return figures;
}

// Median and range of one figure over the rounds.
struct Spread {
    double median = 0, low = 0, high = 0;
};
Spread spreadOf(const std::vector<Figures>& rounds, double Figures::*field) {
    std::vector<double> values;
    for (const auto& round : rounds) values.push_back(round.*field);
    std::sort(values.begin(), values.end());
    if (values.empty()) return {};
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 60, settle = 10, rounds = 3;
    std::vector<std::string> programs;
    bool minimal = true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--no-minimal") == 0) minimal = false;
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--seconds") seconds = std::max(1, std::atoi(argv[++i]));
        else if (flag == "--settle") settle = std::max(0, std::atoi(argv[++i]));
        else if (flag == "--rounds") rounds = std::max(1, std::atoi(argv[++i]));
        else if (flag == "--program") programs.push_back(argv[++i]);
    }
    if (programs.empty()) programs.push_back(testsupport::buildPath(CALVORIA_PROGRAM).string());

    std::vector<Candidate> candidates;
    if (minimal)
        candidates.push_back({"minimal Qt window", testsupport::buildPath(CALVORIA_MINIMAL_WINDOW).string(), {}, false, {}});
    for (const auto& program : programs) candidates.push_back({program, program, {}, true, {}});

    auto pbx = localpbx::LocalPbx::start();
    if (!pbx) return std::fprintf(stderr, "the local PBX did not start: %s\n", pbx.error().c_str()), 1;
    auto scratch = testsupport::TempDir::create("idlebench");
    if (!scratch) return std::fprintf(stderr, "no scratch folder\n"), 1;

    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            auto figures = measureOnce(**pbx, candidates[i], scratch->path() / ("home" + std::to_string(i)),
                                       std::chrono::seconds(settle), std::chrono::seconds(seconds));
            if (!figures) return 1;
            candidates[i].rounds.push_back(*figures);
            std::printf("round %d  %-40s %7.3f %% of one core %8.2f wake-ups/s %8.1f MiB resident %8.1f MiB "
                        "private dirty\n",
                        round + 1, candidates[i].label.c_str(), figures->cpuPercent, figures->wakeUpsPerSecond,
                        figures->residentMiB, figures->privateDirtyMiB);
            std::fflush(stdout);
        }
    }
    std::printf("idle over %d s after %d s settling, median [range] of %d rounds:\n", seconds, settle, rounds);
    for (const auto& candidate : candidates) {
        const Spread cpu = spreadOf(candidate.rounds, &Figures::cpuPercent);
        const Spread wakeUps = spreadOf(candidate.rounds, &Figures::wakeUpsPerSecond);
        const Spread resident = spreadOf(candidate.rounds, &Figures::residentMiB);
        const Spread dirty = spreadOf(candidate.rounds, &Figures::privateDirtyMiB);
        std::printf("  %-40s %7.3f %% [%.3f-%.3f] of one core %8.2f [%.2f-%.2f] wake-ups/s %7.1f [%.1f-%.1f] MiB "
                    "resident %7.1f [%.1f-%.1f] MiB private dirty\n",
                    candidate.label.c_str(), cpu.median, cpu.low, cpu.high, wakeUps.median, wakeUps.low,
                    wakeUps.high, resident.median, resident.low, resident.high, dirty.median, dirty.low, dirty.high);
    }
    // Each program's medians over the window's (the first candidate); a
    // figure the window does not register at all (no CPU time, no wake-up)
    // has no ratio, and the line says so.
    if (minimal) {
        const auto& window = candidates.front().rounds;
        for (std::size_t i = 1; i < candidates.size(); ++i) {
            const auto ratio = [&](double Figures::*field) {
                const double peer = spreadOf(window, field).median;
                char text[48];
                if (peer > 0) std::snprintf(text, sizeof text, "%.2f x", spreadOf(candidates[i].rounds, field).median / peer);
                else std::snprintf(text, sizeof text, "none (the window: 0)");
                return std::string(text);
            };
            std::printf("  %-40s / minimal Qt window: CPU %s, wake-ups %s, resident %s, private dirty %s\n",
                        candidates[i].label.c_str(), ratio(&Figures::cpuPercent).c_str(),
                        ratio(&Figures::wakeUpsPerSecond).c_str(), ratio(&Figures::residentMiB).c_str(),
                        ratio(&Figures::privateDirtyMiB).c_str());
        }
    }
    std::printf("targets: under 0.1 %% of one core and 5 wake-ups/s, at most 100 MiB resident\n");
    return 0;
}
