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
// Desktop clients a user could pick instead are measured beside them with
// --peers (when installed): baresip, in a fresh home of its own holding a
// line of its own user at the same kamailio, and Dino (with --display only:
// it draws with GTK), in a fresh home whose database holds a chat account of
// its own user at the same prosody, and Linphone desktop, in a fresh home
// whose configuration holds a line at the same kamailio. Linphone desktop is
// built on the program's own SIP and media engine, so its figures are
// printed beside ours as a user's other choice, without a ratio. For everything
// that logs in the time from its start to its line registered at kamailio
// and to its chat connected at prosody is measured too, and printed beside
// the peers' as a ratio.
//
// With --display everything runs on a private X display (Xvfb, no window
// manager) instead of Qt's offscreen platform, and the time from each start
// to its first window mapped there is measured too.
//
//   app_idle_bench [--seconds N] [--settle N] [--rounds N] [--program PATH]... [--no-minimal] [--peers] [--display]
//                  [--threads] [--second-start]
//
// --second-start measures each program also at its second start in the
// home its first start filled, as a returning user starts it.
//
// --threads prints each thread's runs, waits entered and preemptions over
// the window, to tell which thread wakes the process and whether the
// machine's load adds runs.
// Defaults: 60 s windows, 10 s settling, 3 rounds, this build's program.
// Runs in a network namespace of its own (nsrun): prosody takes the chat
// port. Targets: under 0.1 % of one core and 5 wake-ups a second, at most
// 100 MiB resident.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "LocalPbx.h"
#include "SeededHome.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/DbusSession.h"
#include "testsupport/Ports.h"
#include "testsupport/ProcessCpu.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestPaths.h"
#include "testsupport/XvfbServer.h"

namespace program_idle_bench {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// On-CPU nanoseconds and times put on a CPU of each thread of a process
// (the scheduler's own account), by thread id.
struct RunTotals {
    unsigned long long runNs = 0;
    unsigned long long runs = 0;
};

std::map<int, RunTotals> runTotals(int pid) {
    std::map<int, RunTotals> threads;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream stat(task.path() / "schedstat");
        unsigned long long runNs = 0, waitNs = 0, runs = 0;
        if (stat >> runNs >> waitNs >> runs) threads[std::atoi(task.path().filename().c_str())] = {runNs, runs};
    }
    return threads;
}

// What the threads did between two accounts. A thread that ended meanwhile
// took its account with it: it counts one run (the wake-up that ended it),
// so a program whose idle threads end is not flattered, and its time on a
// CPU is read from the process's clock instead (measure); one that started
// counts whole.
RunTotals runsBetween(const std::map<int, RunTotals>& before, const std::map<int, RunTotals>& after) {
    RunTotals sum;
    for (const auto& [tid, now] : after) {
        const auto was = before.find(tid);
        const RunTotals old = was == before.end() ? RunTotals{} : was->second;
        sum.runNs += now.runNs - old.runNs;
        sum.runs += now.runs - old.runs;
    }
    for (const auto& [tid, was] : before)
        if (!after.contains(tid)) ++sum.runs;
    return sum;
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
    double engineDirtyMiB = 0;     // of it, the SIP and media engine's libraries' pages (the program only)
    double anonymousDirtyMiB = 0;  // of it, pages backed by no file: the heap's arenas, stacks, Qt's backing store
    double registeredSeconds = 0;  // start to the line registered; 0: it has none
    double loggedInSeconds = 0;    // start to every account of it logged in
    double windowSeconds = 0;      // start to its first window mapped; 0: not measured
    int threads = 0;               // at the window's end: each idle one holds a stack and an allocator cache
};

// One thread's account: its name, the scheduler's on-CPU time and times put
// on a CPU, and its switches away: voluntary ones are waits it entered (each
// ends in a wake-up), involuntary ones are the machine taking the CPU from it
// (on a loaded machine they add runs without a wake-up of its own).
struct ThreadTotals {
    std::string name;
    unsigned long long runNs = 0, runs = 0, voluntary = 0, involuntary = 0;
};

std::map<int, ThreadTotals> threadTotals(int pid) {
    std::map<int, ThreadTotals> threads;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        ThreadTotals totals;
        std::ifstream(task.path() / "comm") >> totals.name;
        unsigned long long waitNs = 0;
        std::ifstream(task.path() / "schedstat") >> totals.runNs >> waitNs >> totals.runs;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) totals.voluntary = std::stoull(line.substr(24));
            if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) totals.involuntary = std::stoull(line.substr(27));
        }
        threads[std::atoi(task.path().filename().c_str())] = totals;
    }
    return threads;
}

// Which threads woke over the window, busiest first (--threads).
void printThreads(const std::map<int, ThreadTotals>& before, const std::map<int, ThreadTotals>& after, double wall) {
    struct Row {
        int tid;
        ThreadTotals delta;
    };
    std::vector<Row> rows;
    for (const auto& [tid, now] : after) {
        const auto was = before.find(tid);
        const ThreadTotals old = was == before.end() ? ThreadTotals{} : was->second;
        rows.push_back({tid, {now.name, now.runNs - old.runNs, now.runs - old.runs, now.voluntary - old.voluntary,
                              now.involuntary - old.involuntary}});
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.delta.runs > b.delta.runs; });
    std::printf("  %-8s %-18s %9s %11s %13s %9s\n", "thread", "name", "runs/s", "waits/s", "preempted/s", "CPU ms");
    for (const auto& [tid, d] : rows)
        std::printf("  %-8d %-18s %9.2f %11.2f %13.2f %9.2f\n", tid, d.name.c_str(), d.runs / wall, d.voluntary / wall,
                    d.involuntary / wall, static_cast<double>(d.runNs) / 1e6);
}

bool perThread = false;

// The CPU share comes from the process's own CPU clock, which keeps the
// account of a thread that ended within the window; the threads' sum is
// the fallback where that clock cannot be read.
Figures measure(int pid, std::chrono::seconds window) {
    const auto before = runTotals(pid);
    const auto cpuBefore = testsupport::processCpuNs(pid);
    const auto threadsBefore = perThread ? threadTotals(pid) : std::map<int, ThreadTotals>{};
    const auto started = Clock::now();
    std::this_thread::sleep_for(window);
    const RunTotals ran = runsBetween(before, runTotals(pid));
    const auto cpuAfter = testsupport::processCpuNs(pid);
    const double wall = std::chrono::duration<double>(Clock::now() - started).count();
    if (perThread) printThreads(threadsBefore, threadTotals(pid), wall);
    const unsigned long long cpuNs = cpuBefore && cpuAfter ? *cpuAfter - *cpuBefore : ran.runNs;
    return {100.0 * static_cast<double>(cpuNs) / 1e9 / wall, static_cast<double>(ran.runs) / wall,
            static_cast<double>(procKiB(pid, "status", "VmRSS:")) / 1024.0,
            static_cast<double>(procKiB(pid, "smaps_rollup", "Private_Dirty:")) / 1024.0};
}

// How a candidate's home is made and what it logs in to.
enum class Kind { window, program, baresip, dino, linphone };

struct Candidate {
    std::string label;
    std::string program;
    std::vector<std::string> args;
    Kind kind = Kind::window;
    std::string user;  // whose line it registers
    std::vector<Figures> rounds;
    // Measured at its second start, in the home its first start filled (the
    // normaliser's results, the contact index and the chat's stores on disk),
    // as a returning user's start is.
    bool secondStart = false;
};

// A desktop peer's home: baresip's configuration folder, with its line at
// the kamailio by UDP (no audio device: registering needs none).
bool seedBaresipHome(localpbx::LocalPbx& pbx, const localpbx::LocalUser& user, const std::filesystem::path& root,
                     std::vector<std::string>& args) {
    const auto folder = root / ".baresip";
    std::filesystem::create_directories(folder);
    auto port = testsupport::freeUdpPort();
    if (!port) return false;
    std::ofstream config(folder / "config");
    config << "poll_method\t\tepoll\n"
           << "sip_listen\t\t127.0.0.1:" << *port << "\n"
           << "module_path\t\t/usr/lib/baresip/modules\n"
           << "module\t\t\tg711.so\n"
           << "module_app\t\taccount.so\n";
    std::ofstream accounts(folder / "accounts");
    accounts << "<sip:" << user.number << "@" << pbx.kamailio().domain() << ">;auth_pass=" << user.linePassword
             << ";outbound=\"sip:" << pbx.kamailio().host() << ":" << pbx.kamailio().udpPort() << ";transport=udp\";regint=600\n";
    // Bound to loopback by address: outside a network it finds no address of
    // its own otherwise and registers nothing.
    args = {"-f", folder.string(), "-4", "-n", "127.0.0.1"};
    return static_cast<bool>(config) && static_cast<bool>(accounts);
}

// The output of a command, or empty.
std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
        ::pclose(pipe);
    }
    return out;
}

// The private home's environment, on `display` (none: Qt's offscreen platform).
std::map<std::string, std::optional<std::string>> homeEnvironment(localpbx::LocalPbx& pbx,
                                                                 const std::filesystem::path& root,
                                                                 const std::string& display) {
    std::map<std::string, std::optional<std::string>> env;
    for (const auto& [name, value] : apptest::privateHomeEnvironment(root)) env[name] = value;
    for (const auto& [name, value] : pbx.programEnvironment()) env[name] = value;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "CALVORIA_APP_GROUP_DIR"})
        env[name] = std::nullopt;
    env["QT_QPA_PLATFORM"] = "offscreen";
    if (!display.empty()) {
        env["QT_QPA_PLATFORM"] = "xcb";
        env["DISPLAY"] = display;
    }
    return env;
}

constexpr const char* kDino = "/usr/bin/dino-im";

// Dino's home: its first start writes its database (the schema of its own
// version), then its account at the local prosody goes into it, as its
// account dialog would put it. Dino trusts only the system's authorities, so
// it runs in a mount namespace of its own where the system's bundle holds
// the local PBX's authority as well (root, or a user namespace, is needed).
bool seedDinoHome(localpbx::LocalPbx& pbx, const localpbx::LocalUser& user, const std::filesystem::path& root,
                  const std::string& display, std::string& program, std::vector<std::string>& args) {
    const auto database = root / "data" / "dino" / "dino.db";
    testsupport::ChildProcess::Options first;
    first.program = kDino;
    first.env = homeEnvironment(pbx, root, display);
    first.logDir = root;
    first.name = "dino-first-start";
    first.stopGrace = 5s;
    auto child = testsupport::ChildProcess::spawn(std::move(first));
    if (!child) return false;
    const auto hasAccounts = [&] {
        return std::filesystem::exists(database) &&
               commandOutput("sqlite3 '" + database.string() + "' \"select count(*) from _meta\" 2>/dev/null")
                       .find_first_of("123456789") != std::string::npos;
    };
    for (const auto end = Clock::now() + 20s; Clock::now() < end && !hasAccounts();) std::this_thread::sleep_for(50ms);
    (*child)->stop();
    if (!hasAccounts()) return false;
    const std::string jid = user.login + "@" + pbx.prosody().domain();
    // A resource of this start's own: the session an earlier round left for
    // a resumption is not taken for this one.
    const std::string resource = "dino" + std::to_string(Clock::now().time_since_epoch().count());
    // The values are the local PBX's own fixed users: no quoting needed.
    const std::string insert = "insert into account (bare_jid, resourcepart, password, alias, enabled) values ('" +
                               jid + "', '" + resource + "', '" + user.linePassword + "', '', 1)";
    if (std::system(("sqlite3 '" + database.string() + "' \"" + insert + "\"").c_str()) != 0) return false;
    const auto bundle = root / "ca-certificates.crt";
    {
        std::ifstream system("/etc/ssl/certs/ca-certificates.crt", std::ios::binary);
        std::ifstream local(pbx.prosody().caFile(), std::ios::binary);
        std::ofstream out(bundle, std::ios::binary);
        out << system.rdbuf() << "\n" << local.rdbuf();
        if (!out) return false;
    }
    program = "/usr/bin/unshare";
    args = {"--mount", "--", "/bin/sh", "-c", "mount --bind \"$0\" /etc/ssl/certs/ca-certificates.crt && exec \"$1\"",
            bundle.string(), kDino};
    return true;
}

constexpr const char* kLinphone = "/usr/bin/linphone";

// Linphone desktop's home: its configuration file with one line at the
// kamailio by UDP, on a port of the system's choosing, and nothing it would
// publish.
bool seedLinphoneHome(localpbx::LocalPbx& pbx, const localpbx::LocalUser& user, const std::filesystem::path& root) {
    const auto folder = root / "config" / "linphone";
    std::filesystem::create_directories(folder);
    const std::string domain = pbx.kamailio().domain();
    std::ofstream config(folder / "linphonerc");
    // The values are the local PBX's own fixed users and loopback ports: no
    // quoting needed.
    config << "[sip]\nsip_port=-1\nsip_tcp_port=0\nsip_tls_port=0\ndefault_proxy=0\n\n"
           << "[proxy_0]\nreg_proxy=<sip:" << pbx.kamailio().host() << ":" << pbx.kamailio().udpPort()
           << ";transport=udp>\nreg_identity=sip:" << user.number << "@" << domain
           << "\nreg_expires=600\nreg_sendregister=1\npublish=0\n\n"
           << "[auth_info_0]\nusername=" << user.number << "\npasswd=" << user.linePassword << "\ndomain=" << domain
           << "\n";
    return static_cast<bool>(config);
}

// Whether a top-level window on `display` is mapped and viewable (asked of
// the X server itself, so it holds for every toolkit).
bool windowMapped(const std::string& display) {
    std::istringstream children(commandOutput("xwininfo -display " + display + " -root -children 2>/dev/null"));
    for (std::string line; std::getline(children, line);) {
        // Only the rows of the root's children start with an id.
        const auto id = line.find_first_not_of(' ');
        if (id == std::string::npos || line.compare(id, 2, "0x") != 0) continue;
        const std::string window = line.substr(id, line.find(' ', id) - id);
        const std::string info = commandOutput("xwininfo -display " + display + " -id " + window + " 2>/dev/null");
        if (info.find("Map State: IsViewable") != std::string::npos) return true;
    }
    return false;
}

// The files `ldd` resolves for `file`, each by its real path.
std::set<std::string> linkedLibraries(const std::string& file) {
    std::set<std::string> paths;
    std::istringstream lines(commandOutput("ldd '" + file + "' 2>/dev/null"));
    for (std::string line; std::getline(lines, line);) {
        const auto arrow = line.find("=> /");
        if (arrow == std::string::npos) continue;
        const auto start = arrow + 3;
        std::error_code error;
        const auto path = std::filesystem::canonical(line.substr(start, line.find(' ', start) - start), error);
        if (!error) paths.insert(path.string());
    }
    return paths;
}

// The private dirty pages of the libraries the SIP and media engine alone
// brings into the process: its own library, its media plugins and what they
// need that nothing else mapped needs. A library the program opens late (the
// chat's, the sound server's client, the phone-number data's) and what it
// needs would be there without the engine, so they are not the engine's even
// where the engine needs them too. (The engine's heap and its threads' stacks
// are anonymous and not told apart here.)
double engineLibrariesDirtyMiB(int pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/smaps");
    std::map<std::string, long> dirtyKiB;
    std::string file;
    for (std::string line; std::getline(maps, line);) {
        if (line.rfind("Private_Dirty:", 0) == 0) {
            if (!file.empty()) dirtyKiB[file] += std::atol(line.c_str() + 14);
            continue;
        }
        // A mapping's first line: range, flags, offset, device, inode, path.
        if (line.empty() || !std::isxdigit(static_cast<unsigned char>(line[0])) || line.find('-') == std::string::npos ||
            line.find(':') < line.find(' '))
            continue;
        const auto slash = line.find(" /");
        file = slash == std::string::npos ? std::string() : line.substr(slash + 1);
    }
    std::set<std::string> engine;
    for (const auto& [path, kib] : dirtyKiB) {
        const auto name = std::filesystem::path(path).filename().string();
        if (name.rfind("liblinphone.so", 0) == 0 || path.find("/mediastreamer/plugins/") != std::string::npos) {
            std::error_code error;
            const auto real = std::filesystem::canonical(path, error);
            engine.insert(error ? path : real.string());
            for (const auto& needed : linkedLibraries(path)) engine.insert(needed);
        }
    }
    std::set<std::string> others;
    for (const auto& ours : linkedLibraries("/proc/" + std::to_string(pid) + "/exe")) others.insert(ours);
    std::map<std::string, long> dirtyByReal;
    for (const auto& [path, dirty] : dirtyKiB) {
        std::error_code error;
        const auto real = std::filesystem::canonical(path, error);
        dirtyByReal[error ? path : real.string()] += dirty;
    }
    for (const auto& [path, dirty] : dirtyByReal)
        if (!engine.contains(path) && path.find(".so") != std::string::npos)
            for (const auto& needed : linkedLibraries(path)) others.insert(needed);
    long kib = 0;
    for (const auto& [path, dirty] : dirtyByReal)
        if (engine.contains(path) && !others.contains(path)) kib += dirty;
    return static_cast<double>(kib) / 1024.0;
}

// The private dirty pages of mappings backed by no file: the heap's arenas
// (both processes draw the window's backing store there on the offscreen
// platform), the threads' stacks and anonymous maps. What is left of the
// private dirty pages is the libraries' written data and relocations.
double anonymousDirtyMiB(int pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/smaps");
    bool anonymous = false;
    long kib = 0;
    for (std::string line; std::getline(maps, line);) {
        if (line.rfind("Private_Dirty:", 0) == 0) {
            if (anonymous) kib += std::atol(line.c_str() + 14);
            continue;
        }
        if (line.empty() || !std::isxdigit(static_cast<unsigned char>(line[0])) || line.find('-') == std::string::npos ||
            line.find(':') < line.find(' '))
            continue;
        // "[heap]", "[stack]" and nameless maps; "[vdso]" and the like hold
        // no dirty pages.
        anonymous = line.find(" /") == std::string::npos;
    }
    return static_cast<double>(kib) / 1024.0;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One start of `candidate` in a fresh home below `root`, measured; none
// when it did not start or, for the program, did not log in.
// `display`: the X display it runs on (its first mapped window timed), or
// empty for Qt's offscreen platform.
// `portTaken` is set when a peer ended because its SIP port was taken: the
// port was free when picked, not always when the peer bound it (baresip
// takes its UDP port's number for TCP too, and any process's outgoing
// connection may hold it by then), so such a start is worth another port.
std::optional<Figures> measureOnce(localpbx::LocalPbx& pbx, const Candidate& candidate,
                                   const std::filesystem::path& root, std::chrono::seconds settle,
                                   std::chrono::seconds window, const std::string& display, bool& portTaken) {
    portTaken = false;
    const auto* user = localpbx::findLocalUser(candidate.user.empty() ? "ann" : candidate.user);
    std::vector<std::string> args = candidate.args;
    std::string program = candidate.program;
    bool seeded = true;
    if (candidate.secondStart) {
        // The first start fills the home and ends (its figures are not kept).
        // It runs past the normaliser's 5-second write window, so its
        // results are in the cache file, as a returning user's are.
        Candidate first = candidate;
        first.secondStart = false;
        if (!measureOnce(pbx, first, root, std::max<std::chrono::seconds>(settle, 6s), 1s, display, portTaken))
            return std::nullopt;
    } else if (candidate.kind == Kind::program) {
        std::error_code error;
        std::filesystem::remove_all(root, error);
        seeded = apptest::seedLoggedInHome(root, pbx.seededLogin(*user), pbx.programEnvironment());
    } else {
        std::error_code error;
        std::filesystem::remove_all(root, error);
        std::filesystem::create_directories(root / "run");
        std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
        if (candidate.kind == Kind::baresip) seeded = seedBaresipHome(pbx, *user, root, args);
        if (candidate.kind == Kind::dino) seeded = seedDinoHome(pbx, *user, root, display, program, args);
        if (candidate.kind == Kind::linphone) seeded = seedLinphoneHome(pbx, *user, root);
    }
    if (!seeded) {
        std::fprintf(stderr, "%s: the home could not be seeded\n", candidate.label.c_str());
        return std::nullopt;
    }
    testsupport::ChildProcess::Options options;
    options.program = program;
    options.args = args;
    options.env = homeEnvironment(pbx, root, display);
    // Linphone desktop ends at once without a session bus (a desktop session
    // has one): it gets a private one for this start. Its Qt Quick windows
    // draw without OpenGL, which neither the offscreen platform nor the
    // private display offers (it ends at its first window otherwise).
    std::unique_ptr<testsupport::DbusSession> bus;
    if (candidate.kind == Kind::linphone) {
        auto started = testsupport::DbusSession::start();
        if (!started) {
            std::fprintf(stderr, "%s: no session bus: %s\n", candidate.label.c_str(), started.error().c_str());
            return std::nullopt;
        }
        bus = std::move(*started);
        for (const auto& [name, value] : bus->environment()) options.env[name] = value;
        options.env["QT_QUICK_BACKEND"] = "software";
    }
    options.logDir = root;
    options.name = "idle";
    options.stopGrace = 10s;
    // A peer stopped in an earlier round may have left its line at the
    // registrar (not every one de-registers when ended): only a contact the
    // registrar did not hold before this start counts.
    std::vector<std::string> heldBefore;
    if (auto contacts = pbx.kamailio().registeredContacts(user->number)) heldBefore = *contacts;
    // Likewise a chat session that stream management keeps for a resumption.
    std::vector<std::string> chatsBefore;
    if (auto sessions = pbx.prosody().clientSessions(user->login))
        for (const auto& session : *sessions) chatsBefore.push_back(session.jid);
    const auto started = Clock::now();
    auto child = testsupport::ChildProcess::spawn(std::move(options));
    if (!child) {
        std::fprintf(stderr, "%s: %s\n", candidate.label.c_str(), child.error().c_str());
        return std::nullopt;
    }
    Figures times;
    const bool timesWindow = !display.empty() && candidate.kind != Kind::baresip;
    bool windowUp = !timesWindow;
    const auto windowCheck = [&] {
        if (!windowUp && windowMapped(display)) {
            windowUp = true;
            times.windowSeconds = secondsSince(started);
        }
    };
    if (candidate.kind == Kind::window) {
        for (const auto end = started + 30s; !windowUp && Clock::now() < end;) {
            windowCheck();
            if (!windowUp) std::this_thread::sleep_for(5ms);
        }
    } else {
        // Polled often: the times are a yardstick of their own.
        const auto registered = [&] {
            auto contacts = pbx.kamailio().registeredContacts(user->number);
            if (!contacts) return false;
            for (const auto& contact : *contacts)
                if (std::find(heldBefore.begin(), heldBefore.end(), contact) == heldBefore.end()) return true;
            return false;
        };
        const auto chatting = [&] {
            auto sessions = pbx.prosody().clientSessions(user->login);
            if (!sessions) return false;
            for (const auto& session : *sessions)
                if (!session.hibernating &&
                    std::find(chatsBefore.begin(), chatsBefore.end(), session.jid) == chatsBefore.end())
                    return true;
            return false;
        };
        const bool chat = candidate.kind == Kind::program || candidate.kind == Kind::dino;
        // Dino has no SIP line: its start to logged in is to its chat.
        bool lineUp = candidate.kind == Kind::dino, chatUp = !chat;
        const auto end = started + 60s;
        while (Clock::now() < end && !(lineUp && chatUp && windowUp)) {
            windowCheck();
            if (!lineUp && registered()) {
                lineUp = true;
                times.registeredSeconds = secondsSince(started);
            }
            if (!chatUp && chatting()) chatUp = true;
            if (lineUp && chatUp && times.loggedInSeconds == 0) times.loggedInSeconds = secondsSince(started);
            if (!(lineUp && chatUp && windowUp)) std::this_thread::sleep_for(5ms);
        }
        if (!lineUp || !chatUp) {
            std::fprintf(stderr, "%s: %s\n", candidate.label.c_str(),
                         lineUp ? "the chat did not connect" : "the SIP line did not register");
            // A peer's own account of it (the program's log is in its home).
            if (candidate.kind != Kind::program) {
                const std::string said = (*child)->stdoutText() + (*child)->stderrText();
                std::fprintf(stderr, "%s\n", said.substr(said.size() > 2000 ? said.size() - 2000 : 0).c_str());
                portTaken = candidate.kind == Kind::baresip && said.find("Address already in use") != std::string::npos;
            }
            return std::nullopt;
        }
    }
    if (!windowUp) {
        std::fprintf(stderr, "%s: no window was mapped\n", candidate.label.c_str());
        return std::nullopt;
    }
    std::this_thread::sleep_for(settle);
    if (!(*child)->isRunning()) {
        std::fprintf(stderr, "%s: ended before the measurement\n", candidate.label.c_str());
        return std::nullopt;
    }
    Figures figures = measure((*child)->pid(), window);
    if (candidate.kind == Kind::program) figures.engineDirtyMiB = engineLibrariesDirtyMiB((*child)->pid());
    figures.anonymousDirtyMiB = anonymousDirtyMiB((*child)->pid());
    // A peer that exited meanwhile has no task folder: counted as none (and
    // reported just below) instead of the throw ending the whole benchmark.
    {
        std::error_code error;
        int threads = 0;
        for (std::filesystem::directory_iterator task("/proc/" + std::to_string((*child)->pid()) + "/task", error), end;
             !error && task != end; task.increment(error))
            ++threads;
        figures.threads = threads;
    }
    figures.registeredSeconds = times.registeredSeconds;
    figures.loggedInSeconds = times.loggedInSeconds;
    figures.windowSeconds = times.windowSeconds;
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

int run(int argc, char** argv) {
    int seconds = 60, settle = 10, rounds = 3;
    std::vector<std::string> programs;
    bool minimal = true, peers = false, onDisplay = false, secondStart = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-minimal") == 0) minimal = false;
        if (std::strcmp(argv[i], "--peers") == 0) peers = true;
        if (std::strcmp(argv[i], "--display") == 0) onDisplay = true;
        if (std::strcmp(argv[i], "--threads") == 0) perThread = true;
        if (std::strcmp(argv[i], "--second-start") == 0) secondStart = true;
    }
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
        candidates.push_back({"minimal Qt window", testsupport::buildPath(CALVORIA_MINIMAL_WINDOW).string(), {},
                              Kind::window, "", {}});
    const std::size_t firstProgram = candidates.size();
    for (const auto& program : programs) {
        candidates.push_back({program, program, {}, Kind::program, "ann", {}});
        if (secondStart) candidates.push_back({program + " (second start)", program, {}, Kind::program, "ann", {}, true});
    }
    const std::size_t firstPeer = candidates.size();
    if (peers) {
        // Each peer its own user: a line left behind by one is never taken
        // for another's.
        const std::pair<const char*, Candidate> known[] = {
            {"/usr/bin/baresip", {"baresip", "/usr/bin/baresip", {}, Kind::baresip, "ben", {}}},
            {kDino, {"Dino", kDino, {}, Kind::dino, "cem", {}}},
            // Cem's SIP line: Dino has none of its own.
            {kLinphone, {"Linphone desktop", kLinphone, {}, Kind::linphone, "cem", {}}},
        };
        for (const auto& [path, candidate] : known) {
            if (candidate.kind == Kind::dino && !onDisplay)
                std::printf("Dino draws with GTK on a display only: measured with --display\n");
            else if (candidate.kind == Kind::dino && std::filesystem::exists(path) &&
                     std::system("unshare --mount true >/dev/null 2>&1") != 0)
                std::printf("Dino is not measured: it trusts the system's authorities only, and no mount namespace "
                            "can be made here to add the local PBX's\n");
            else if (std::filesystem::exists(path)) {
                candidates.push_back(candidate);
                if (candidate.kind == Kind::linphone)
                    std::printf("Linphone desktop is built on the SIP and media engine the program itself uses: "
                                "its figures are shown beside ours, with no ratio\n");
            }
            else std::printf("%s is not installed (scripts/install-deps.sh takes it as an extra package): not measured\n",
                             candidate.label.c_str());
        }
    }

    // A program or library linked minutes ago lies dirty in the page cache
    // until it is written back (up to the kernel's expiry, ten minutes
    // here), and every page of it a process alone maps then counts as that
    // process's private dirty memory: a fresh build would look hundreds of
    // KiB larger at its first start than at its second. Written back first,
    // each measures only what it wrote itself.
    ::sync();
    auto pbx = localpbx::LocalPbx::start();
    if (!pbx) return std::fprintf(stderr, "the local PBX did not start: %s\n", pbx.error().c_str()), 1;
    // On a display of its own every candidate's first mapped window is timed.
    std::unique_ptr<testsupport::XvfbServer> xvfb;
    if (onDisplay) {
        auto started = testsupport::XvfbServer::start();
        if (!started) return std::fprintf(stderr, "no X display: %s\n", started.error().c_str()), 1;
        xvfb = std::move(*started);
    }
    auto scratch = testsupport::TempDir::create("idlebench");
    if (!scratch) return std::fprintf(stderr, "no scratch folder\n"), 1;

    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            std::optional<Figures> figures;
            bool portTaken = true;
            for (int attempt = 0; attempt < 3 && !figures && portTaken; ++attempt) {
                if (attempt > 0) std::fprintf(stderr, "%s: started again on another port\n", candidates[i].label.c_str());
                figures = measureOnce(**pbx, candidates[i], scratch->path() / ("home" + std::to_string(i)),
                                      std::chrono::seconds(settle), std::chrono::seconds(seconds),
                                      xvfb ? xvfb->display() : std::string(), portTaken);
            }
            if (!figures) return 1;
            candidates[i].rounds.push_back(*figures);
            std::printf("round %d  %-40s %7.3f %% of one core %8.2f wake-ups/s %8.1f MiB resident %8.1f MiB "
                        "private dirty",
                        round + 1, candidates[i].label.c_str(), figures->cpuPercent, figures->wakeUpsPerSecond,
                        figures->residentMiB, figures->privateDirtyMiB);
            std::printf(" (anonymous %.1f", figures->anonymousDirtyMiB);
            if (candidates[i].kind == Kind::program)
                std::printf(", the engine's libraries %.1f", figures->engineDirtyMiB);
            std::printf("), threads %d\n", figures->threads);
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
        // The program's private dirty memory with and without the pages of
        // the libraries its SIP and media engine alone brings, beside the
        // window's: what of the ratio the engine holds.
        const double windowDirty = spreadOf(window, &Figures::privateDirtyMiB).median;
        for (std::size_t i = firstProgram; i < candidates.size(); ++i) {
            if (candidates[i].kind != Kind::program || windowDirty <= 0) continue;
            std::vector<Figures> without = candidates[i].rounds;
            for (auto& figures : without) figures.privateDirtyMiB -= figures.engineDirtyMiB;
            const Spread all = spreadOf(candidates[i].rounds, &Figures::privateDirtyMiB);
            const Spread engine = spreadOf(candidates[i].rounds, &Figures::engineDirtyMiB);
            const Spread rest = spreadOf(without, &Figures::privateDirtyMiB);
            std::printf("  %-40s private dirty %.1f MiB (%.2f x the window's %.1f); the engine's libraries %.1f "
                        "[%.1f-%.1f]; without them %.1f [%.1f-%.1f] MiB (%.2f x)\n",
                        candidates[i].label.c_str(), all.median, all.median / windowDirty, windowDirty, engine.median,
                        engine.low, engine.high, rest.median, rest.low, rest.high, rest.median / windowDirty);
            // The anonymous pages beside the window's: the heap and stacks
            // the program itself fills, apart from what libraries map.
            const Spread anonymous = spreadOf(candidates[i].rounds, &Figures::anonymousDirtyMiB);
            const double windowAnonymous = spreadOf(window, &Figures::anonymousDirtyMiB).median;
            std::printf("  %-40s anonymous (heap, stacks) %.1f [%.1f-%.1f] MiB beside the window's %.1f (%.2f x); "
                        "mapped files %.1f MiB beside the window's %.1f\n",
                        candidates[i].label.c_str(), anonymous.median, anonymous.low, anonymous.high, windowAnonymous,
                        windowAnonymous > 0 ? anonymous.median / windowAnonymous : 0.0, all.median - anonymous.median,
                        windowDirty - windowAnonymous);
        }
    }
    if (xvfb) {
        std::printf("start to the first window mapped on the display, median [range] of %d rounds:\n", rounds);
        const double qtOnly = minimal ? spreadOf(candidates.front().rounds, &Figures::windowSeconds).median : 0;
        for (const auto& candidate : candidates) {
            if (candidate.kind == Kind::baresip) continue;
            const Spread shown = spreadOf(candidate.rounds, &Figures::windowSeconds);
            std::printf("  %-40s %6.3f s [%.3f-%.3f]", candidate.label.c_str(), shown.median, shown.low, shown.high);
            if (qtOnly > 0) std::printf(", %.2f x the minimal Qt window", shown.median / qtOnly);
            std::printf("\n");
        }
    }
    // Start to registered (and, for the program, to its chat connected too)
    // beside each desktop peer's start to registered.
    std::printf("start to logged in, median [range] of %d rounds:\n", rounds);
    for (std::size_t i = firstProgram; i < candidates.size(); ++i) {
        const Spread registered = spreadOf(candidates[i].rounds, &Figures::registeredSeconds);
        const Spread loggedIn = spreadOf(candidates[i].rounds, &Figures::loggedInSeconds);
        std::printf("  %-40s registered %6.3f s [%.3f-%.3f], everything logged in %6.3f s [%.3f-%.3f]\n",
                    candidates[i].label.c_str(), registered.median, registered.low, registered.high, loggedIn.median,
                    loggedIn.low, loggedIn.high);
    }
    for (std::size_t i = firstProgram; i < firstPeer; ++i)
        for (std::size_t peer = firstPeer; peer < candidates.size(); ++peer) {
            // A peer that carries the program's own engine is no yardstick.
            if (candidates[peer].kind == Kind::linphone) {
                std::printf("  %-40s / %s: no ratio (it carries the program's own SIP and media engine; its figures "
                            "are above)\n",
                            candidates[i].label.c_str(), candidates[peer].label.c_str());
                continue;
            }
            const auto ratio = [&](double Figures::*field) {
                const double theirs = spreadOf(candidates[peer].rounds, field).median;
                return theirs > 0 ? spreadOf(candidates[i].rounds, field).median / theirs : 0.0;
            };
            // A peer without a SIP line (Dino) has no registration to compare.
            char registered[48];
            if (candidates[peer].kind == Kind::dino) std::snprintf(registered, sizeof registered, "none (no SIP line)");
            else std::snprintf(registered, sizeof registered, "%.2f x", ratio(&Figures::registeredSeconds));
            std::printf("  %-40s / %s: registered %s, logged in %.2f x; resident %.2f x, private dirty %.2f x, "
                        "CPU %.2f x, wake-ups %.2f x\n",
                        candidates[i].label.c_str(), candidates[peer].label.c_str(), registered,
                        ratio(&Figures::loggedInSeconds),
                        ratio(&Figures::residentMiB),
                        ratio(&Figures::privateDirtyMiB),
                        ratio(&Figures::cpuPercent),
                        ratio(&Figures::wakeUpsPerSecond));
        }
    std::printf("targets: under 0.1 %% of one core and 5 wake-ups/s, at most 100 MiB resident\n");
    return 0;
}

}  // namespace program_idle_bench
