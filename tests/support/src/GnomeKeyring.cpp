/*
 * Runs gnome-keyring-daemon on a test's bus with a home folder of its own, and drives it through a
 * helper program started anew for each request. start() leaves the password in a file that both
 * the daemon's launch and call() read on standard input. It then waits for the default keyring,
 * which fills the collection path that lock(), unlock() and isLocked() pass on.
 */
#include "testsupport/GnomeKeyring.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "Readiness.h"
#include "testsupport/TestPaths.h"

namespace testsupport {

// The daemon and the helper both get this set, so they meet on the same bus and look for their
// files under home_, away from the desktop's keyring.
std::map<std::string, std::optional<std::string>> GnomeKeyring::environment() const {
    return {{"DBUS_SESSION_BUS_ADDRESS", busAddress_},
            {"HOME", home_.string()},
            {"XDG_DATA_HOME", (home_ / "data").string()},
            {"XDG_RUNTIME_DIR", home_.string()}};
}

void GnomeKeyring::exportEnvironment() const {
    // Changes the calling process itself and overwrites what was there. setenv can race with
    // getenv in other threads, so call this before they start. Each entry must hold a value, as it
    // is dereferenced here.
    for (const auto& [name, value] : environment()) ::setenv(name.c_str(), value->c_str(), 1);
}

// The helper's path becomes $0 and args become $@, so the shell passes them on without splitting
// them. args must not be empty: the failure text names its first item.
Result<std::string> GnomeKeyring::call(std::vector<std::string> args) const {
    ChildProcess::Options run;
    run.program = "sh";
    // The password, for an unlock, on standard input.
    run.args = {"-c", "exec \"$0\" \"$@\" < \"$PASSWORD_FILE\"", buildPath(TESTSUPPORT_KEYRING_CALL).string()};
    run.args.insert(run.args.end(), args.begin(), args.end());
    run.env = environment();
    run.env["PASSWORD_FILE"] = (home_ / "login-password").string();
    run.name = "keyring_call";
    auto finished = ChildProcess::run(std::move(run), std::chrono::seconds(20));
    if (!finished) return Error{"GnomeKeyring: " + finished.error()};
    if (finished->exitStatus != 0) {
        return Error{"GnomeKeyring: " + args.front() + " failed: " + finished->process->logTail() + "\n" + logTail()};
    }
    // The line end goes so that answers compare directly: "locked\n" becomes "locked".
    std::string out = finished->process->stdoutText();
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

Status GnomeKeyring::waitForDefaultKeyring() {
    auto ready = [this] {
        auto alias = call({"alias"});
        if (!alias) return false;
        collection_ = *alias;
        // An alias without a keyring is answered with the path "/", so only a path through
        // /collection/ counts. collection_ is overwritten by each answer and is usable only after
        // success.
        return collection_.find("/collection/") != std::string::npos;
    };
    auto waited = detail::waitUntil(*process_, ready, detail::kStartTimeout);
    if (!waited) return Error{"gnome-keyring has no default keyring: " + waited.error()};
    return {};
}

Result<std::unique_ptr<GnomeKeyring>> GnomeKeyring::start(const DbusSession& bus, Options options) {
    std::unique_ptr<GnomeKeyring> keyring(new GnomeKeyring());
    keyring->busAddress_ = bus.address();
    // A home given by the caller is used in place and not owned, so its files can serve a later
    // start; otherwise ownHome_ holds a temporary folder.
    if (options.home.empty()) {
        auto dir = TempDir::create("keyring");
        if (!dir) return Error{dir.error()};
        keyring->ownHome_.emplace(std::move(dir).value());
        keyring->home_ = keyring->ownHome_->path();
    } else {
        keyring->home_ = options.home;
    }
    std::error_code ignored;
    std::filesystem::create_directories(keyring->home_ / "data", ignored);
    // call() opens this same file name, so the two must change together.
    const auto passwordFile = keyring->home_ / "login-password";
    if (auto written = writeTextFile(passwordFile, options.password); !written) return Error{written.error()};

    ChildProcess::Options run;
    run.program = "sh";
    // In the foreground, so that stopping the child's group ends it; the
    // password comes on standard input.
    run.args = {"-c",
                "exec gnome-keyring-daemon --foreground --unlock --components=secrets "
                "--control-directory=\"$1\" < \"$2\"",
                "sh", (keyring->home_ / "keyring").string(), passwordFile.string()};
    run.env = keyring->environment();
    run.name = "gnome-keyring";
    auto child = ChildProcess::spawn(std::move(run));
    if (!child) return Error{"GnomeKeyring: " + child.error() + " (Debian package gnome-keyring)"};
    keyring->process_ = std::move(child).value();
    if (auto ready = keyring->waitForDefaultKeyring(); !ready) return Error{ready.error()};
    // Locking has to follow the wait, which finds the collection path it needs.
    if (options.locked) {
        if (auto locked = keyring->lock(); !locked) return Error{locked.error()};
    }
    return keyring;
}

Status GnomeKeyring::lock() {
    if (auto locked = call({"lock", collection_}); !locked) return Error{locked.error()};
    return waitForLocked(true);
}

Status GnomeKeyring::unlock() {
    if (auto unlocked = call({"unlock", collection_}); !unlocked) return Error{unlocked.error()};
    return waitForLocked(false);
}

// Makes up to 100 tries with 20 ms between them, about two seconds plus the time of the helper
// calls.
Status GnomeKeyring::waitForLocked(bool wanted) {
    // Done only once the daemon itself reports the collection so.
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto locked = isLocked();
        if (!locked) return Error{locked.error()};
        if (*locked == wanted) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return Error{std::string("GnomeKeyring: the login keyring did not ") + (wanted ? "lock" : "unlock") + "\n" +
                 logTail()};
}

Result<bool> GnomeKeyring::isLocked() {
    auto locked = call({"locked", collection_});
    if (!locked) return Error{locked.error()};
    // An unexpected answer is an error and does not count as "unlocked". Callers test the Result
    // for failure first, then read the bool with *.
    if (*locked != "locked" && *locked != "unlocked") return Error{"GnomeKeyring: locked? answered " + *locked};
    return *locked == "locked";
}

void GnomeKeyring::stop() {
    if (process_) process_->stop();
}

}  // namespace testsupport
