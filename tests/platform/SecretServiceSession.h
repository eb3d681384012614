#pragma once
// A private session bus with an unlocked gnome-keyring for a test program
// (libsecret keeps one connection per process), and secret-tool to look at
// the keyring from outside.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/DbusSession.h"
#include "testsupport/GnomeKeyring.h"
#include "testsupport/TempDir.h"

namespace keychaintest {

class SecretServiceSession {
public:
    static inline std::unique_ptr<testsupport::DbusSession> bus;
    static inline std::unique_ptr<testsupport::TempDir> home;
    static inline std::unique_ptr<testsupport::GnomeKeyring> keyring;

    // A bus and a keyring daemon; the keyring's files stay in one home for
    // the whole program, so a restarted daemon finds the items again.
    static void start() {
        auto session = testsupport::DbusSession::start();
        ASSERT_TRUE(session.ok()) << session.error();
        bus = std::move(session).value();
        if (!home) {
            home = std::make_unique<testsupport::TempDir>(std::move(testsupport::TempDir::create("keyring").value()));
        }
        testsupport::GnomeKeyring::Options options;
        options.home = home->path();
        auto started = testsupport::GnomeKeyring::start(*bus, options);
        ASSERT_TRUE(started.ok()) << started.error();
        keyring = std::move(started).value();
        keyring->exportEnvironment();
    }

    // The keyring daemon and the bus end (the keyring's files stay).
    static void stop() {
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
