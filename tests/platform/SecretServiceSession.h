#pragma once
// A private session bus with an unlocked gnome-keyring for a test program
// (libsecret keeps one connection per process), and secret-tool to look at
// the keyring from outside.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/DbusSession.h"
#include "testsupport/TempDir.h"

namespace keychaintest {

class SecretServiceSession {
public:
    static inline std::unique_ptr<testsupport::DbusSession> bus;
    static inline std::unique_ptr<testsupport::TempDir> home;
    static inline std::unique_ptr<testsupport::ChildProcess> keyring;

    // A bus and a keyring daemon; the keyring's files stay in one home for
    // the whole program, so a restarted daemon finds the items again.
    static void start() {
        auto session = testsupport::DbusSession::start();
        ASSERT_TRUE(session.ok()) << session.error();
        bus = std::move(session).value();
        if (!home) {
            home = std::make_unique<testsupport::TempDir>(std::move(testsupport::TempDir::create("keyring").value()));
        }
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
        ::setenv("HOME", home->path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home->path() / "data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", home->path().c_str(), 1);
        testsupport::ChildProcess::Options daemon;
        daemon.program = "sh";
        // In the foreground, so that stopping the child's group ends it.
        daemon.args = {"-c", "printf pw | exec gnome-keyring-daemon --foreground --unlock --components=secrets "
                             "--control-directory=" + (home->path() / "keyring").string()};
        auto started = testsupport::ChildProcess::spawn(daemon);
        ASSERT_TRUE(started.ok()) << started.error();
        keyring = std::move(started).value();
        // Ask only once our daemon owns the name: an earlier call would have
        // the bus start another, locked keyring. Its login keyring becomes the
        // default one shortly after.
        auto ask = [](std::vector<std::string> args) {
            testsupport::ChildProcess::Options options;
            options.program = "dbus-send";
            options.args = {"--session", "--print-reply"};
            options.args.insert(options.args.end(), args.begin(), args.end());
            auto finished = testsupport::ChildProcess::run(options, std::chrono::seconds(10));
            return finished.ok() ? finished.value().process->stdoutText() : std::string();
        };
        std::string last;
        for (int attempt = 0; attempt < 200; ++attempt) {
            last = ask({"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                        "string:org.freedesktop.secrets"});
            if (last.find("boolean true") == std::string::npos) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            last = ask({"--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
                        "org.freedesktop.Secret.Service.ReadAlias", "string:default"});
            if (last.find("/collection/") != std::string::npos) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        FAIL() << "gnome-keyring has no default keyring\n" << keyring->logTail() << last;
    }

    // The keyring daemon and the bus end (the keyring's files stay).
    static void stop() {
        if (keyring) keyring->stop();
        keyring.reset();
        bus.reset();
    }
};

// secret-tool's output, or "<failed>".
inline std::string secretTool(std::vector<std::string> args) {
    testsupport::ChildProcess::Options options;
    options.program = "secret-tool";
    options.args = std::move(args);
    auto finished = testsupport::ChildProcess::run(options, std::chrono::seconds(20));
    if (!finished.ok()) return "<failed>";
    if (finished.value().exitStatus != 0) return "<failed> " + finished.value().process->logTail();
    return finished.value().process->stdoutText();
}

}  // namespace keychaintest
