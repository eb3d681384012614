// The local PBX beside the program, for a person on one machine:
//   calvoria_local_pbx serve --program PATH [--users ann,ben] [--peers-only] [--walkthrough] [--large]
//       starts the PBX and one program per user, each in a private home
//       below a state folder, the users each other's chat contacts from the
//       start; ends everything when the programs are all
//       closed or on Ctrl+C / SIGTERM. A run after a crash first ends what
//       the crashed run left and removes its folder.
//   calvoria_local_pbx tour OUTDIR [--large]
//       the screen tour: the program on Qt's offscreen platform against the
//       local PBX, once per kind of home at 1.0x and again at 1.5x scaling;
//       OUTDIR gets one PNG per screen (the scaled ones in scaled-1.5/),
//       screens.tsv and index.html.
// --large: the PBX answers a busy user's lists (10 000 calls with as many
// partners, 10 000 phone-book contacts, 1 000 colleagues, 1 000 speed-dial
// keys, 200 voicemails) in place of a handful of rows, and each program's
// chat store holds 10 000 messages with another user.
// (`--program-run` is the program itself, for the tour's runs.)

#include <QCoreApplication>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "LocalPbx.h"
#include "LongConversation.h"
#include "ScreenTour.h"
#include "SeededHome.h"
#include "app/Shell/AppRun.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/DbusSession.h"
#include "testsupport/SilentUnixListener.h"
#include "testsupport/NotificationServer.h"
#include "testsupport/TempDir.h"

namespace {

using namespace std::chrono_literals;
using localpbx::LocalPbx;

void startTour() { localpbx::startScreenTourIfAsked(); }
Q_COREAPP_STARTUP_FUNCTION(startTour)

std::atomic<bool> stopAsked{false};
void onStopSignal(int) { stopAsked = true; }

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> items;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty()) items.push_back(item);
    return items;
}

// --- clean start after a crash ------------------------------------------------------

// One folder per user and network namespace: a run in another namespace
// (a container, `unshare -n`) has loopback ports of its own and is no
// second run of this one, though it sees the same runtime folder.
std::filesystem::path stateFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::filesystem::path base = runtime && *runtime ? runtime : "/tmp";
    std::string name = "calvoria-try-local-" + std::to_string(::getuid());
    struct stat network {};
    if (::stat("/proc/self/ns/net", &network) == 0) name += "-net" + std::to_string(network.st_ino);
    return base / name;
}

bool processAlive(int pid) { return pid > 0 && ::kill(pid, 0) == 0; }

// Whether process `pid` runs with `folder` in its command line or
// environment: every process a run starts does (TMPDIR and HOME lie there).
bool processUses(int pid, const std::string& folder) {
    const auto proc = std::filesystem::path("/proc") / std::to_string(pid);
    return readAll(proc / "cmdline").find(folder) != std::string::npos ||
           readAll(proc / "environ").find(folder) != std::string::npos;
}

// The running owner holds a lock on its "owner.pid" for as long as it
// lives; its command line and first environment do not name the folder, so
// a pid alone could not tell it from an unrelated process.
bool ownerRuns(const std::filesystem::path& state) {
    const int fd = ::open((state / "owner.pid").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

// Ends what a crashed run left behind and removes its folder; an error
// when a run is still going.
testsupport::Status startClean(const std::filesystem::path& state) {
    if (ownerRuns(state)) {
        const auto owner = std::atoi(readAll(state / "owner.pid").c_str());
        return testsupport::Error{"a local PBX is already running (process " + std::to_string(owner) +
                                  "); end it with Ctrl+C first"};
    }
    std::stringstream groups(readAll(state / "groups"));
    for (int pid = 0; groups >> pid;) {
        if (!processAlive(pid) || !processUses(pid, state.string())) continue;
        ::kill(-pid, SIGTERM);
        for (int i = 0; i < 30 && processAlive(pid); ++i) std::this_thread::sleep_for(100ms);
        ::kill(-pid, SIGKILL);
    }
    std::error_code error;
    std::filesystem::remove_all(state, error);
    if (error) return testsupport::Error{"cannot remove " + state.string() + ": " + error.message()};
    return {};
}

void noteGroup(const std::filesystem::path& state, int pid) {
    std::ofstream(state / "groups", std::ios::app) << pid << "\n";
}

// --- the programs ----------------------------------------------------------------------

testsupport::Result<std::unique_ptr<testsupport::ChildProcess>> startProgram(
    const std::string& program, std::vector<std::string> args, const std::filesystem::path& home,
    std::map<std::string, std::optional<std::string>> env, const std::string& name) {
    for (const auto& [variable, value] : apptest::privateHomeEnvironment(home)) env[variable] = value;
    env["CALVORIA_APP_GROUP_DIR"] = std::nullopt;
    testsupport::ChildProcess::Options options;
    options.program = program;
    options.args = std::move(args);
    options.env = std::move(env);
    options.logDir = home;
    options.name = name;
    // The program de-registers and signs off on SIGTERM.
    options.stopGrace = 10s;
    return testsupport::ChildProcess::spawn(std::move(options));
}

std::map<std::string, std::optional<std::string>> withProgramTrust(const LocalPbx& pbx) {
    std::map<std::string, std::optional<std::string>> env;
    for (const auto& [variable, value] : pbx.programEnvironment()) env[variable] = value;
    return env;
}

// A home for the walkthrough: empty but for the keychain's choice of files
// in the home, so two programs on one desktop keyring do not share items.
bool prepareWalkthroughHome(const std::filesystem::path& home) {
    std::error_code error;
    std::filesystem::create_directories(home / "run", error);
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all, error);
    return apptest::runInPrivateHome(home, [] {
        (void)framework::QZKeychain::shared().keychainMigrationCompleted();
        return true;
    });
}

// A home logged in as `user`; with the large lists, the chat store there
// also holds a long conversation with another user of the PBX (Ann's with
// Ben, everyone else's with Ann).
bool prepareLoggedInHome(const std::filesystem::path& home, const LocalPbx& pbx, const localpbx::LocalUser& user,
                         const LocalPbx::Options& options) {
    if (!apptest::seedLoggedInHome(home, pbx.seededLogin(user), pbx.programEnvironment())) return false;
    if (!options.large || options.large->messages <= 0) return true;
    const std::string partner = std::string(user.login == "ann" ? "ben" : "ann") + "@localhost";
    const int count = options.large->messages;
    return apptest::runInPrivateHome(home, [&partner, count] { return localpbx::seedLongConversation(partner, count); },
                                     pbx.programEnvironment());
}

int serve(const std::vector<std::string>& args) {
    std::string program;
    std::vector<std::string> users{"ann", "ben"};
    bool peersOnly = false, walkthrough = false;
    LocalPbx::Options pbxOptions;
    // So that their conversations encrypt and carry receipts at once.
    pbxOptions.colleaguesInRoster = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--program" && i + 1 < args.size()) program = args[++i];
        else if (args[i] == "--large") pbxOptions.large = localpbx::LargeSizes{};
        else if (args[i] == "--users" && i + 1 < args.size()) users = splitList(args[++i]);
        else if (args[i] == "--peers-only") peersOnly = true;
        else if (args[i] == "--walkthrough") walkthrough = true;
        else {
            std::fprintf(stderr, "unknown argument: %s\n", args[i].c_str());
            return 2;
        }
    }
    for (const auto& login : users)
        if (!localpbx::findLocalUser(login)) {
            std::fprintf(stderr, "no such user: %s (the local PBX has ann, ben and cem)\n", login.c_str());
            return 2;
        }
    if (!peersOnly && program.empty()) {
        std::fprintf(stderr, "--program PATH is needed unless --peers-only is given\n");
        return 2;
    }

    const auto state = stateFolder();
    if (auto clean = startClean(state); !clean) {
        std::fprintf(stderr, "%s\n", clean.error().c_str());
        return 1;
    }
    std::filesystem::create_directories(state / "tmp");
    ::chmod(state.c_str(), 0700);
    // Held until this process ends, however it ends; the programs started
    // below do not inherit it.
    const int ownerLock = ::open((state / "owner.pid").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (ownerLock < 0 || ::flock(ownerLock, LOCK_EX | LOCK_NB) != 0) {
        std::fprintf(stderr, "cannot lock %s: %s\n", (state / "owner.pid").c_str(), std::strerror(errno));
        return 1;
    }
    const std::string ownPid = std::to_string(::getpid()) + "\n";
    if (::write(ownerLock, ownPid.data(), ownPid.size()) < 0) std::perror("owner.pid");
    ::setenv("TMPDIR", (state / "tmp").c_str(), 1);

    signal(SIGINT, onStopSignal);
    signal(SIGTERM, onStopSignal);
    int code = 0;
    {
        auto pbx = LocalPbx::start(pbxOptions);
        if (!pbx) {
            std::fprintf(stderr, "the local PBX did not start: %s\n", pbx.error().c_str());
            std::error_code error;
            std::filesystem::remove_all(state, error);
            return 1;
        }
        for (int pid : (*pbx)->serverPids()) noteGroup(state, pid);
        std::printf("Local PBX on loopback.\n%s", (*pbx)->accountText().c_str());
        std::fflush(stdout);

        std::vector<std::unique_ptr<testsupport::ChildProcess>> programs;
        for (const auto& login : peersOnly ? std::vector<std::string>{} : users) {
            const auto* user = localpbx::findLocalUser(login);
            const auto home = state / ("home-" + login);
            const bool ready = walkthrough ? prepareWalkthroughHome(home)
                                           : prepareLoggedInHome(home, **pbx, *user, pbxOptions);
            if (!ready) {
                std::fprintf(stderr, "the home of %s could not be prepared\n", login.c_str());
                code = 1;
                break;
            }
            auto started = startProgram(program, {}, home, withProgramTrust(**pbx), "calvoria-" + login);
            if (!started) {
                std::fprintf(stderr, "%s\n", started.error().c_str());
                code = 1;
                break;
            }
            noteGroup(state, (*started)->pid());
            std::string inHome = "env";
            for (const auto& [variable, value] : apptest::privateHomeEnvironment(home)) inHome += " " + variable + "=" + value;
            std::printf("Started the program as %s (%s); its log: %s\n  a call from it: %s %s tel:NUMBER\n",
                        user->displayName.c_str(), user->number.c_str(),
                        (home / ".local/state/calvoria/logs").c_str(), inHome.c_str(), program.c_str());
            programs.push_back(std::move(*started));
        }
        std::printf(peersOnly ? "Ctrl+C stops the PBX.\n" : "Close the programs or press Ctrl+C to stop everything.\n");
        std::fflush(stdout);
        auto nextRecording = std::chrono::steady_clock::now();
        while (code == 0 && !stopAsked) {
            std::this_thread::sleep_for(200ms);
            // The calls carried so far reach the users' call histories, and
            // each user's registration and calls their presence.
            if (std::chrono::steady_clock::now() >= nextRecording) {
                nextRecording = std::chrono::steady_clock::now() + 500ms;
                if (auto recorded = (*pbx)->recordCalls(); !recorded)
                    std::fprintf(stderr, "the calls could not be recorded: %s\n", recorded.error().c_str());
                if (auto published = (*pbx)->publishPresence(); !published)
                    std::fprintf(stderr, "the presence could not be published: %s\n", published.error().c_str());
            }
            if (peersOnly) continue;
            bool anyRunning = false;
            for (auto& running : programs) anyRunning = anyRunning || running->isRunning();
            if (!anyRunning) break;
        }
        std::printf("Stopping...\n");
        std::fflush(stdout);
        programs.clear();
        for (const auto& request : (*pbx)->unroutedRequests())
            std::printf("The local PBX had no route for %s (tests/app/localpbx/routes.json)\n", request.c_str());
    }
    std::error_code error;
    std::filesystem::remove_all(state, error);
    return code;
}

// --- the screen tour -----------------------------------------------------------------

std::string escapedHtml(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

void writeIndex(const std::filesystem::path& out, const std::string& rows) {
    std::ofstream html(out / "index.html");
    html << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Calvoria screens</title>\n"
            "<style>body{font-family:sans-serif}figure{display:inline-block;margin:12px;vertical-align:top}"
            "img{max-width:520px;border:1px solid #999}.placeholder{color:#b00}</style></head><body>\n"
            "<h1>Calvoria screens</h1>\n";
    std::stringstream in(rows);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cells;
        std::stringstream fields(line);
        for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
        cells.resize(4);
        html << "<figure><figcaption><b>" << escapedHtml(cells[0]) << "</b> <span class=\"" << escapedHtml(cells[3])
             << "\">" << escapedHtml(cells[3]) << "</span><br><code>" << escapedHtml(cells[2]) << "</code></figcaption>";
        if (!cells[1].empty()) html << "<img src=\"" << escapedHtml(cells[1]) << "\" alt=\"" << escapedHtml(cells[0]) << "\">";
        html << "</figure>\n";
    }
    html << "</body></html>\n";
}

// A run's rows as the joined table lists them: the screen's name with the
// scale, its picture in the run's folder.
std::string scaledRows(const std::string& part, const std::string& folder, const std::string& suffix) {
    if (folder.empty()) return part;
    std::string out;
    std::stringstream in(part);
    for (std::string line; std::getline(in, line);) {
        const auto name = line.find('\t');
        if (name == std::string::npos) continue;
        const auto file = line.find('\t', name + 1);
        std::string picture = line.substr(name + 1, file - name - 1);
        if (!picture.empty()) picture = folder + "/" + picture;
        out += line.substr(0, name) + suffix + "\t" + picture + (file == std::string::npos ? "" : line.substr(file)) + "\n";
    }
    return out;
}

int tour(std::vector<std::string> args) {
    LocalPbx::Options pbxOptions;
    if (args.size() == 2 && args[1] == "--large") {
        pbxOptions.large = localpbx::LargeSizes{};
        args.pop_back();
    }
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: calvoria_local_pbx tour OUTDIR [--large]\n");
        return 2;
    }
    const auto begun = std::chrono::steady_clock::now();
    const std::filesystem::path out = std::filesystem::absolute(args[0]);
    std::filesystem::create_directories(out);
    auto pbx = LocalPbx::start(pbxOptions);
    if (!pbx) {
        std::fprintf(stderr, "the local PBX did not start: %s\n", pbx.error().c_str());
        return 1;
    }
    const auto* ann = localpbx::findLocalUser("ann");
    std::string rows = "screen\tpng\tclass\tstate\n";
    // Every screen at the default size, then at 1.5x as a high-density
    // display scales it; the scaled run's pictures go to a folder of their
    // own and its rows name the scale.
    struct Scale {
        const char* factor;
        const char* folder;
        const char* suffix;
    };
    for (const Scale& scale : {Scale{"1", "", ""}, Scale{"1.5", "scaled-1.5", " (1.5x)"}})
    for (const auto& kind : localpbx::tourHomes()) {
        const std::filesystem::path runOut = *scale.folder ? out / scale.folder : out;
        std::filesystem::create_directories(runOut);
        auto home = testsupport::TempDir::create("tour-home");
        if (!home) return 1;
        const bool loggedIn = kind == "ann";
        const bool ready = !loggedIn ? prepareWalkthroughHome(home->path())
                                     : prepareLoggedInHome(home->path(), **pbx, *ann, pbxOptions);
        if (!ready) {
            std::fprintf(stderr, "the %s home could not be prepared\n", kind.c_str());
            return 1;
        }
        auto env = withProgramTrust(**pbx);
        env["QT_QPA_PLATFORM"] = "offscreen";
        env["QT_SCALE_FACTOR"] = std::string(scale.factor);
        for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}) env[variable] = std::nullopt;
        // Logged in, the program's desktop notifications go to a server on a
        // private session bus, where the tour clicks them as a user does.
        std::unique_ptr<testsupport::DbusSession> bus;
        std::unique_ptr<testsupport::NotificationServer> notifications;
        // The keyring's home says its items are in the desktop keyring, on
        // a session bus that takes the connection and never answers.
        std::unique_ptr<testsupport::SilentUnixListener> silentBus;
        if (kind == "keyring-silent") {
            std::ofstream(home->path() / "data/group.org.calvoria.desktop/keychain-store", std::ios::trunc)
                << "secret-service\n";
            silentBus = testsupport::SilentUnixListener::open(home->path() / "silent-bus");
            if (silentBus) env["DBUS_SESSION_BUS_ADDRESS"] = silentBus->busAddress();
        }
        if (loggedIn) {
            auto started = testsupport::DbusSession::start();
            auto server = started ? testsupport::NotificationServer::start(**started, {false, false})
                                  : testsupport::Result<std::unique_ptr<testsupport::NotificationServer>>(
                                        testsupport::Error{started.error()});
            if (!server) {
                std::fprintf(stderr, "no notification server for the tour: %s\n", server.error().c_str());
            } else {
                bus = std::move(*started);
                notifications = std::move(*server);
                env["DBUS_SESSION_BUS_ADDRESS"] = bus->address();
                env[localpbx::kTourNotificationsVariable] = notifications->folder().string();
            }
            env[localpbx::kTourChatCaVariable] = (*pbx)->caFile().string();
            env[localpbx::kTourChatPortVariable] = std::to_string((*pbx)->prosody().port());
        }
        env[localpbx::kTourOutVariable] = runOut.string();
        env[localpbx::kTourHomeVariable] = kind;
        env[localpbx::kTourServerVariable] = (*pbx)->restHost();
        env[localpbx::kTourSipVariable] = "127.0.0.1:" + std::to_string((*pbx)->kamailio().udpPort());
        std::filesystem::remove(runOut / ("screens-" + kind + ".tsv"));
        auto run = startProgram(std::filesystem::read_symlink("/proc/self/exe").string(), {"--program-run"}, home->path(), env, "tour-" + kind);
        if (!run) {
            std::fprintf(stderr, "%s\n", run.error().c_str());
            return 1;
        }
        const auto runBegun = std::chrono::steady_clock::now();
        if (!(*run)->waitForExit(120s)) (*run)->stop();
        std::printf("The %s run%s took %lld s\n", kind.c_str(), scale.suffix,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(
                                               std::chrono::steady_clock::now() - runBegun)
                                               .count()));
        const auto part = readAll(runOut / ("screens-" + kind + ".tsv"));
        if (part.empty()) std::fprintf(stderr, "the %s run wrote no screens:\n%s\n", kind.c_str(), (*run)->logTail(40).c_str());
        rows += scaledRows(part, scale.folder, scale.suffix);
        std::filesystem::remove(runOut / ("screens-" + kind + ".tsv"));
    }
    std::ofstream(out / "screens.tsv") << rows;
    for (const auto& request : (*pbx)->unroutedRequests())
        std::printf("The local PBX has no route for %s (tests/app/localpbx/routes.json)\n", request.c_str());
    writeIndex(out, rows.substr(rows.find('\n') + 1));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - begun);
    std::printf("%s\nThe tour took %lld s; open %s\n", rows.c_str(), static_cast<long long>(seconds.count()),
                (out / "index.html").c_str());
    if (rows.find(std::string("\t") + localpbx::kNotInPicture + "\n") != std::string::npos) {
        std::fprintf(stderr, "a picture does not show the screen its row names (\"%s\" above)\n", localpbx::kNotInPicture);
        return 1;
    }
    return 0;
}

int programRun() {
    char name[] = "Calvoria";
    char* argv[] = {name, nullptr};
    return app::run(1, argv);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--program-run") return programRun();
    const std::vector<std::string> rest(args.empty() ? args.end() : args.begin() + 1, args.end());
    if (!args.empty() && args[0] == "serve") return serve(rest);
    if (!args.empty() && args[0] == "tour") return tour(rest);
    std::fprintf(stderr, "usage: calvoria_local_pbx serve --program PATH [--users ann,ben] [--peers-only] "
                         "[--walkthrough] [--large] | tour OUTDIR [--large]\n");
    return 2;
}
