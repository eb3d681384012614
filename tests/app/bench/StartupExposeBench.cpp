// Start-up to the first window on screen, one process per start, beside one
// password-grant round trip to the test PBX:
//   - a minimal Qt Widgets program that opens one window: a program of its
//     own, linked against Qt alone (none of the program's libraries);
//   - the program started with a stored login (its main window with tabs):
//     app_startup_bench_child, the program's entry linked as the program is
//     (the SIP engine's, the audio codecs', the phone-number and the HTTP
//     libraries are opened when first used, not by the loader before main);
//   - one OAuth password grant at the HTTPS test server.
// Each round starts the minimal window, then the program, each as a child in
// a fresh home on Qt's offscreen platform; the child writes the monotonic
// times of its entry to main and of its first expose to a pipe and ends.
// Target: program <= 3 x minimal; the medians and the ratio are printed
// after the table, with each start split at main: before it the dynamic
// loader maps and relocates the libraries and runs their constructors.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "PbxServer.h"
#include "app/Shell/RestTrustSetting.h"
#include "framework/Keychain/QZKeychain.h"
#include "framework/Keychain/RESTUserData.h"
#include "platform/HttpClient.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestPaths.h"

extern char** environ;

namespace startup_expose_bench {

namespace {

constexpr const char* kExposeFdVariable = "CALVORIA_BENCH_EXPOSE_FD";

std::int64_t benchMonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

struct BenchHome {
    std::optional<testsupport::TempDir> dir;
    int round = 0;
};

BenchHome& benchHome() {
    static BenchHome home;
    return home;
}

// A fresh home with a stored login at the test PBX; the environment of this
// process and its children points there.
bool prepareBenchHome() {
    auto& home = benchHome();
    if (home.dir) return true;
    auto made = testsupport::TempDir::create("startbench");
    if (!made) return false;
    home.dir.emplace(std::move(*made));
    const auto root = home.dir->path().string();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "CALVORIA_APP_GROUP_DIR"})
        ::unsetenv(name);
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!apptest::pbx().server || !apptest::resetPbx()) return false;
    // The program trusts the test PBX's CA, as a user's program trusts its
    // PBX: its requests at start are answered, not refused at the handshake.
    ::setenv(app::kRestCaFileVariable, apptest::pbx().server->caFile().c_str(), 1);
    return framework::QZKeychain::shared()
        .updateRestUserData(std::make_shared<framework::RESTUserData>(apptest::serverHost(), apptest::validStoredToken()))
        .ok();
}

struct StartTimes {
    double toMain = 0;         // s, from the spawn to the child's main
    double toFirstExpose = 0;  // s, from the spawn to its first expose
};

// Starts `program` with `mode` (none: no argument); its times, or none.
std::optional<StartTimes> timeToFirstExpose(std::string program, const char* mode) {
    auto& home = benchHome();
    const auto runtime = home.dir->path() / ("run" + std::to_string(home.round++));
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
    const int childEnd = ::dup(pipeFds[1]);  // without close-on-exec
    ::setenv(kExposeFdVariable, std::to_string(childEnd).c_str(), 1);
    std::string modeArg = mode ? mode : "";
    char* argv[] = {program.data(), mode ? modeArg.data() : nullptr, nullptr};
    // The child's own log lines stay out of the report.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::int64_t started = benchMonotonicNs();
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::unsetenv(kExposeFdVariable);
    ::close(childEnd);
    ::close(pipeFds[1]);
    std::int64_t times[2] = {};
    const bool got = spawned == 0 && ::read(pipeFds[0], times, sizeof times) == sizeof times;
    ::close(pipeFds[0]);
    if (spawned == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    if (!got || times[0] < started || times[1] < times[0]) return std::nullopt;
    return StartTimes{static_cast<double>(times[0] - started) / 1e9, static_cast<double>(times[1] - started) / 1e9};
}

// A round that could not be measured fails the run (the short pass in
// CTest relies on it): Google Benchmark itself still ends with status 0.
bool startBenchFailed = false;

void failStartBench(benchmark::State& state, const char* why) {
    startBenchFailed = true;
    state.SkipWithError(why);
}

// One round: the minimal window's start, then the program's; the program's
// is the round's time, both are its counters (in ms).
void BM_MinimalQtWindowThenProgram(benchmark::State& state) {
    if (!prepareBenchHome()) {
        failStartBench(state, "no home or test PBX");
        return;
    }
    for (auto _ : state) {
        auto minimal = timeToFirstExpose(testsupport::buildPath(CALVORIA_MINIMAL_WINDOW).string(), nullptr);
        auto program = timeToFirstExpose(testsupport::buildPath(CALVORIA_STARTUP_CHILD).string(), nullptr);
        if (!minimal || !program) {
            failStartBench(state, "the child showed no window");
            return;
        }
        state.SetIterationTime(program->toFirstExpose);
        state.counters["minimal_ms"] = minimal->toFirstExpose * 1e3;
        state.counters["program_ms"] = program->toFirstExpose * 1e3;
        state.counters["minimal_main_ms"] = minimal->toMain * 1e3;
        state.counters["program_main_ms"] = program->toMain * 1e3;
        state.counters["minimal_window_ms"] = (minimal->toFirstExpose - minimal->toMain) * 1e3;
        state.counters["program_window_ms"] = (program->toFirstExpose - program->toMain) * 1e3;
    }
}

void BM_PasswordGrantRoundTrip(benchmark::State& state) {
    if (!prepareBenchHome() ||
        !apptest::route("POST", "/oauth/token", 200, apptest::tokenAnswer("acc1", "ref1"))) {
        failStartBench(state, "no test PBX");
        return;
    }
    platform::HttpTrustOptions trust;
    trust.caFile = apptest::pbx().server->caFile();
    auto client = platform::HttpClient::create(trust);
    for (auto _ : state) {
        platform::HttpRequest request;
        request.method = "POST";
        request.url = "https://" + apptest::serverHost() + apptest::kRestPrefix + "/oauth/token";
        request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
        request.body = "grant_type=password&client_id=app&username=ann&password=pw";
        std::promise<bool> done;
        const std::int64_t started = benchMonotonicNs();
        client->send(request, [&done](platform::HttpOutcome outcome) {
            done.set_value(outcome.response && outcome.response->status == 200);
        });
        const bool ok = done.get_future().get();
        state.SetIterationTime(static_cast<double>(benchMonotonicNs() - started) / 1e9);
        if (!ok) {
            failStartBench(state, "grant failed");
            return;
        }
    }
}

// Median of several rounds (one start of each per round); `rounds` 0 keeps
// the defaults: 7 rounds, 15 grants.
void registerStartBenchmarks(int rounds) {
    const auto add = [](const char* name, void (*run)(benchmark::State&), int repetitions) {
        benchmark::RegisterBenchmark(name, run)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(repetitions)
            ->ReportAggregatesOnly(true);
    };
    add("BM_MinimalQtWindowThenProgram", BM_MinimalQtWindowThenProgram, rounds > 0 ? rounds : 7);
    add("BM_PasswordGrantRoundTrip", BM_PasswordGrantRoundTrip, rounds > 0 ? rounds : 15);
}

// Prints the usual table, then the program's start against the minimal
// window's, from the medians of the rounds (the one round of a short pass).
class StartRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || (run.run_type == Run::RT_Iteration && !fromMedian_.count(run.run_name.function_name))) {
                milliseconds_[run.run_name.function_name] = run.GetAdjustedRealTime();
                for (const auto& [name, counter] : run.counters) milliseconds_[name] = counter.value;
                if (median) fromMedian_.insert(run.run_name.function_name);
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto minimal = milliseconds_.find("minimal_ms");
        const auto program = milliseconds_.find("program_ms");
        const auto grant = milliseconds_.find("BM_PasswordGrantRoundTrip");
        if (minimal == milliseconds_.end() || program == milliseconds_.end() || grant == milliseconds_.end() ||
            minimal->second <= 0)
            return;
        const double allowed = 3 * minimal->second;
        std::printf("\nstart to the first window (medians, ms): program %.1f, minimal Qt window %.1f, grant %.1f\n",
                    program->second, minimal->second, grant->second);
        std::printf("program / minimal = %.2f x, (program - grant) / minimal = %.2f x\n",
                    program->second / minimal->second, (program->second - grant->second) / minimal->second);
        std::printf("target: program <= 3 x minimal = %.1f ms -> %s\n", allowed,
                    program->second <= allowed ? "met" : "missed");
        const auto minimalMain = milliseconds_.find("minimal_main_ms");
        const auto programMain = milliseconds_.find("program_main_ms");
        const auto minimalWindow = milliseconds_.find("minimal_window_ms");
        const auto programWindow = milliseconds_.find("program_window_ms");
        if (minimalMain == milliseconds_.end() || programMain == milliseconds_.end() ||
            minimalWindow == milliseconds_.end() || programWindow == milliseconds_.end())
            return;
        std::printf("before main (libraries loaded and relocated, their constructors run, medians, ms): program %.1f, "
                    "minimal Qt window %.1f\n",
                    programMain->second, minimalMain->second);
        std::printf("from main to the first window (medians, ms): program %.1f, minimal Qt window %.1f\n",
                    programWindow->second, minimalWindow->second);
    }

private:
    std::map<std::string, double> milliseconds_;
    std::set<std::string> fromMedian_;
};

}  // namespace

int run(int argc, char** argv) {
    // --rounds N: N rounds of each (the short pass runs one).
    int rounds = 0;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
            continue;
        }
        args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    registerStartBenchmarks(rounds);
    benchmark::Initialize(&count, args.data());
    StartRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return startBenchFailed ? 1 : 0;
}

}  // namespace startup_expose_bench
