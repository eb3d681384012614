#include "testsupport/GnomeKeyring.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "Readiness.h"
#include "testsupport/TestPaths.h"

namespace testsupport {

namespace {

constexpr const char* kSecretsPath = "/org/freedesktop/secrets";
constexpr const char* kSecretsName = "org.freedesktop.secrets";

// The object path in a dbus-send reply line `object path "/..."`.
std::string objectPathOf(const std::string& reply) {
    const auto start = reply.find("object path \"");
    if (start == std::string::npos) return {};
    const auto from = start + 13;
    const auto end = reply.find('"', from);
    return end == std::string::npos ? std::string() : reply.substr(from, end - from);
}

}  // namespace

std::map<std::string, std::optional<std::string>> GnomeKeyring::environment() const {
    return {{"DBUS_SESSION_BUS_ADDRESS", busAddress_},
            {"HOME", home_.string()},
            {"XDG_DATA_HOME", (home_ / "data").string()},
            {"XDG_RUNTIME_DIR", home_.string()}};
}

void GnomeKeyring::exportEnvironment() const {
    for (const auto& [name, value] : environment()) ::setenv(name.c_str(), value->c_str(), 1);
}

Result<std::string> GnomeKeyring::ask(std::vector<std::string> args) const {
    auto reply = dbusSend(busAddress_, std::move(args));
    if (!reply) return Error{"GnomeKeyring: " + reply.error()};
    return reply;
}

Status GnomeKeyring::waitForDefaultKeyring() {
    // Asked only once the daemon owns the name: an earlier call would have
    // the bus start another, locked keyring by activation.
    auto ready = [this] {
        auto owned = ask({std::string("--dest=org.freedesktop.DBus"), "/org/freedesktop/DBus",
                          "org.freedesktop.DBus.NameHasOwner", std::string("string:") + kSecretsName});
        if (!owned || owned->find("boolean true") == std::string::npos) return false;
        auto alias = ask({std::string("--dest=") + kSecretsName, kSecretsPath,
                          "org.freedesktop.Secret.Service.ReadAlias", "string:default"});
        if (!alias) return false;
        collection_ = objectPathOf(*alias);
        return collection_.find("/collection/") != std::string::npos;
    };
    auto waited = detail::waitUntil(*process_, ready, detail::kStartTimeout);
    if (!waited) return Error{"gnome-keyring has no default keyring: " + waited.error()};
    return {};
}

Result<std::unique_ptr<GnomeKeyring>> GnomeKeyring::start(const DbusSession& bus, Options options) {
    std::unique_ptr<GnomeKeyring> keyring(new GnomeKeyring());
    keyring->busAddress_ = bus.address();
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
    if (options.locked) {
        if (auto locked = keyring->lock(); !locked) return Error{locked.error()};
    }
    return keyring;
}

Status GnomeKeyring::lock() {
    // The daemon registers each new caller of the bus while it already
    // handles the caller's first call; on a busy machine that call can come
    // first, and a Lock then ends with nothing locked. Each dbus-send is a
    // new caller, so the call is sent again until the keyring is locked.
    std::string lastError;
    for (int send = 0; send < 5; ++send) {
        auto reply = ask({std::string("--dest=") + kSecretsName, kSecretsPath, "org.freedesktop.Secret.Service.Lock",
                          "array:objpath:" + collection_});
        if (!reply) lastError = reply.error();
        for (int attempt = 0; attempt < 25; ++attempt) {
            auto locked = isLocked();
            if (!locked) return Error{locked.error()};
            if (*locked) return {};
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    return Error{"GnomeKeyring: the login keyring did not lock" + (lastError.empty() ? "" : " (" + lastError + ")") +
                 "\n" + logTail()};
}

Status GnomeKeyring::unlock() {
    ChildProcess::Options run;
    run.program = "sh";
    run.args = {"-c", "exec \"$1\" \"$2\" < \"$3\"", "sh", buildPath(TESTSUPPORT_KEYRING_UNLOCK).string(), collection_,
                (home_ / "login-password").string()};
    run.env = environment();
    auto finished = ChildProcess::run(std::move(run), std::chrono::seconds(20));
    if (!finished) return Error{"GnomeKeyring: " + finished.error()};
    if (finished->exitStatus != 0) return Error{"GnomeKeyring: unlock failed: " + finished->process->logTail()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto locked = isLocked();
        if (!locked) return Error{locked.error()};
        if (!*locked) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return Error{"GnomeKeyring: the login keyring did not unlock\n" + logTail()};
}

Result<bool> GnomeKeyring::isLocked() {
    auto reply = ask({std::string("--dest=") + kSecretsName, collection_, "org.freedesktop.DBus.Properties.Get",
                      "string:org.freedesktop.Secret.Collection", "string:Locked"});
    if (!reply) return Error{reply.error()};
    return reply->find("boolean true") != std::string::npos;
}

void GnomeKeyring::stop() {
    if (process_) process_->stop();
}

}  // namespace testsupport
