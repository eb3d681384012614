/*
 * Starts a program in a process group of its own, with its output in log files, and makes sure
 * that the whole group goes when the program ends or is stopped. Waiting, polling and stopping
 * share one path: waitForLeaderExit() notices the end without collecting it, then reap() kills
 * what is left of the group and collects the exit status. Once status_ is set the pid may belong
 * to another process, so these methods check it before they touch the pid. TestWatchdog knows the
 * child from the spawn until reap(). Output is read back from the files, so it can be read while
 * the child runs and after its end.
 */
#include "testsupport/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "testsupport/TestWatchdog.h"

extern char** environ;

namespace testsupport {

namespace {

// PATH comes first, so a program found there wins over one of the same name in the added folders.
// Empty entries, which a shell would read as the current folder, are skipped.
std::vector<std::string> searchDirs() {
    std::vector<std::string> dirs;
    const char* path = std::getenv("PATH");
    std::stringstream in(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string dir;
    while (std::getline(in, dir, ':')) {
        if (!dir.empty()) {
            dirs.push_back(dir);
        }
    }
    // Servers live in sbin, which a normal user's PATH may lack.
    for (const char* extra : {"/usr/local/sbin", "/usr/sbin", "/sbin"}) {
        dirs.emplace_back(extra);
    }
    return dirs;
}

// An override with a value replaces the inherited variable, and one without a value removes it:
// {"DISPLAY", ":90"} gives "DISPLAY=:90", {"DISPLAY", nullopt} leaves DISPLAY out. Overridden keys
// are dropped from the inherited entries first, so that no name appears twice.
std::vector<std::string> buildEnvironment(const std::map<std::string, std::optional<std::string>>& overrides) {
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string entry(*e);
        const std::string key = entry.substr(0, entry.find('='));
        if (overrides.find(key) == overrides.end()) {
            env.push_back(entry);
        }
    }
    for (const auto& [key, value] : overrides) {
        if (value) {
            env.push_back(key + "=" + *value);
        }
    }
    return env;
}

// The result points into `strings`, which must stay alive and unchanged while it is used; a short
// string keeps its text inside the object, so even moving it would break the pointer. The null at
// the end is how posix_spawn finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (auto& s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

// Follows the shell's convention: exit status 3 stays 3, death by SIGKILL (9) becomes 137. A
// program that itself exits with 137 looks the same.
int decodeStatus(int raw) {
    if (WIFEXITED(raw)) {
        return WEXITSTATUS(raw);
    }
    if (WIFSIGNALED(raw)) {
        return 128 + WTERMSIG(raw);
    }
    return -1;
}

// RAII for the spawn attribute objects.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    // A copy would destroy the same attribute objects twice.
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

std::optional<std::filesystem::path> findProgram(const std::string& name) {
    if (name.empty()) {
        return std::nullopt;
    }
    // A name with a slash is a path and is checked as it stands, without a search.
    if (name.find('/') != std::string::npos) {
        if (::access(name.c_str(), X_OK) == 0) {
            return std::filesystem::path(name);
        }
        return std::nullopt;
    }
    for (const auto& dir : searchDirs()) {
        std::filesystem::path candidate = std::filesystem::path(dir) / name;
        std::error_code ec;
        // Folders pass the X_OK check as well, hence the test for a regular file. The error_code
        // overload makes an unreadable folder count as "not here" instead of throwing.
        if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

Result<std::unique_ptr<ChildProcess>> ChildProcess::spawn(Options options) {
    const auto program = findProgram(options.program);
    if (!program) {
        return Error{"program '" + options.program + "' is not installed (not found in PATH or sbin)"};
    }
    std::unique_ptr<ChildProcess> child(new ChildProcess());
    // The name also forms the log file names, and these are truncated at the spawn: children
    // sharing a logDir need different names.
    child->name_ = options.name.empty() ? program->filename().string() : options.name;
    child->stopGrace_ = options.stopGrace;

    std::filesystem::path logDir = options.logDir;
    if (logDir.empty()) {
        auto dir = TempDir::create("proc");
        if (!dir) {
            return Error{dir.error()};
        }
        // The child owns this folder, so logs written without a logDir last no longer than the
        // ChildProcess object.
        child->ownLogDir_.emplace(std::move(dir).value());
        logDir = child->ownLogDir_->path();
    }
    child->stdoutFile_ = logDir / (child->name_ + ".stdout.log");
    child->stderrFile_ = logDir / (child->name_ + ".stderr.log");

    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, child->stdoutFile_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, child->stderrFile_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Descriptors the test holds (sockets, pipes) must not leak into servers.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    // File actions run in the order they were added. The change of folder comes after the log
    // files are opened, so a relative logDir is resolved against the test's own folder.
    if (!options.workDir.empty()) {
        posix_spawn_file_actions_addchdir_np(&setup.actions, options.workDir.c_str());
    }
    // A group of its own, default signal handling and nothing blocked,
    // whatever the test process did with its signals.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    // Group 0 means a new group whose id is the child's pid; the killpg(pid_) calls below rely on
    // that.
    posix_spawnattr_setpgroup(&setup.attr, 0);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &all);
    // Without its flag an attribute set above is ignored.
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argStrings;
    argStrings.push_back(program->string());
    argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());
    std::vector<std::string> envStrings = buildEnvironment(options.env);
    auto argv = pointers(argStrings);
    auto envp = pointers(envStrings);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program->c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
    // posix_spawn returns the error number itself and does not report through errno.
    if (rc != 0) {
        return Error{"cannot start " + program->string() + ": " + std::strerror(rc)};
    }
    child->pid_ = pid;
    // A pidfd becomes readable when the process ends, which lets a wait wake at once. If the
    // kernel refuses one, the value is -1 and waitForLeaderExit() falls back to short sleeps.
    child->pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    TestWatchdog::track(*child);
    return child;
}

Result<ChildProcess::Finished> ChildProcess::run(Options options, std::chrono::milliseconds timeout) {
    auto spawned = spawn(std::move(options));
    if (!spawned) {
        return Error{spawned.error()};
    }
    Finished finished;
    finished.process = std::move(spawned).value();
    // On a timeout the exit status comes from stop(), typically 143 (128 + SIGTERM), so callers
    // should look at timedOut first.
    if (auto status = finished.process->waitForExit(timeout)) {
        finished.exitStatus = *status;
    } else {
        finished.timedOut = true;
        finished.exitStatus = finished.process->stop();
    }
    return finished;
}

// May block for the stop grace and longer when the child ignores SIGTERM.
ChildProcess::~ChildProcess() {
    stop();  // reaps the child, which ends its tracking
    if (pidfd_ >= 0) {
        ::close(pidfd_);
    }
}

bool ChildProcess::waitForLeaderExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Zeroed because waitid() with WNOHANG also returns 0 when nothing has ended; si_pid tells
        // the two apart.
        siginfo_t info{};
        // WNOWAIT keeps the child a zombie, so its pid (the group id) cannot
        // be reused before the rest of the group is killed.
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_) {
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return false;
        }
        // Rounded up: with 0.4 ms left the cast gives 0, and the loop would spin without sleeping
        // until the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        if (pidfd_ >= 0) {
            pollfd pfd{pidfd_, POLLIN, 0};
            ::poll(&pfd, 1, static_cast<int>(left));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long>(left, 5)));
        }
    }
}

// Call it once, and after the leader has ended or been killed. The order matters: the unreaped
// leader keeps the group id reserved while the group is killed and untracked, and waitpid()
// releases it last.
void ChildProcess::reap() {
    // Anything the child left behind in its group goes with it.
    ::killpg(pid_, SIGKILL);
    // Once reaped, its number may name another process's group.
    TestWatchdog::untrack(*this);
    int raw = 0;
    // A signal handled by the test can interrupt the wait; giving up then would leave raw at 0 and
    // report a clean exit.
    while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    status_ = decodeStatus(raw);
}

// More than a query: the first call after the child's end also reaps it and kills the rest of its
// group.
bool ChildProcess::isRunning() {
    if (status_) {
        return false;
    }
    if (waitForLeaderExit(std::chrono::milliseconds(0))) {
        reap();
        return false;
    }
    return true;
}

// An empty result means that the child is still running; it is left alone, and the call can be
// repeated.
std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
    if (status_) {
        return status_;
    }
    if (!waitForLeaderExit(timeout)) {
        return std::nullopt;
    }
    reap();
    return status_;
}

// Can be called repeatedly: a child already reaped gives its stored status, one that never started
// gives -1.
int ChildProcess::stop() {
    if (status_ || pid_ < 0) {
        return status_.value_or(-1);
    }
    ::killpg(pid_, SIGTERM);
    // The whole group gets SIGTERM, but the grace period watches the leader alone; group members
    // that outlive it are killed in reap().
    if (!waitForLeaderExit(stopGrace_)) {
        ::killpg(pid_, SIGKILL);
        waitForLeaderExit(std::chrono::milliseconds(10000));
    }
    reap();
    return *status_;
}

std::string ChildProcess::stdoutText() const {
    return readTextFile(stdoutFile_);
}

std::string ChildProcess::stderrText() const {
    return readTextFile(stderrFile_);
}

std::string ChildProcess::logTail(std::size_t lines) const {
    return "--- " + name_ + " stdout (last lines) ---\n" + tailOfFile(stdoutFile_, lines) + "--- " + name_ +
           " stderr (last lines) ---\n" + tailOfFile(stderrFile_, lines);
}

}  // namespace testsupport
