#pragma once
// gnome-keyring on a private session bus for a whole test program (libsecret
// keeps one bus connection per process), and what secret-tool sees of it.

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/SecretServiceKeychain.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/DbusSession.h"
#include "testsupport/GnomeKeyring.h"
#include "testsupport/TempDir.h"

namespace apptest {

inline constexpr const char* kSchema = "org.calvoria.test.app.QZKeychain";

struct Desktop {
    std::unique_ptr<testsupport::DbusSession> bus;
    std::unique_ptr<testsupport::TempDir> home;
    std::unique_ptr<testsupport::GnomeKeyring> keyring;
};

inline Desktop& desktop() {
    static Desktop instance;
    return instance;
}

// The bus and the keyring for the whole program, set in this process before
// any keychain use.
class KeyringEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        auto bus = testsupport::DbusSession::start();
        ASSERT_TRUE(bus) << bus.error();
        desktop().bus = std::move(bus).value();
        auto home = testsupport::TempDir::create("app-keyring");
        ASSERT_TRUE(home) << home.error();
        desktop().home = std::make_unique<testsupport::TempDir>(std::move(home).value());
        startKeyring();
        desktop().keyring->exportEnvironment();
    }
    void TearDown() override {
        desktop().keyring.reset();
        desktop().bus.reset();
    }
    static void startKeyring() {
        testsupport::GnomeKeyring::Options options;
        options.home = desktop().home->path();
        auto keyring = testsupport::GnomeKeyring::start(*desktop().bus, options);
        ASSERT_TRUE(keyring) << keyring.error();
        desktop().keyring = std::move(keyring).value();
    }
};

// Every item of our schema with its secret, as secret-tool lists them (lines
// sorted).
inline std::string keyringItems(const std::string& schema = kSchema) {
    testsupport::ChildProcess::Options tool;
    tool.program = "secret-tool";
    tool.args = {"search", "--all", "xdg:schema", schema};
    tool.env = desktop().keyring->environment();
    auto finished = testsupport::ChildProcess::run(tool, std::chrono::seconds(20));
    if (!finished || finished->exitStatus != 0) return "<secret-tool failed>";
    std::vector<std::string> lines;
    std::string text = finished->process->stdoutText() + finished->process->stderrText();
    for (std::size_t at = 0; at < text.size();) {
        const auto end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    std::string sorted;
    for (const auto& line : lines) sorted += line + "\n";
    return sorted;
}

// A Secret Service store as a new process makes it (waits for the daemon).
inline std::shared_ptr<platform::SecretServiceKeychain> connectSecretService() {
    std::shared_ptr<platform::SecretServiceKeychain> secrets;
    for (int attempt = 0; attempt < 50 && !secrets; ++attempt) {
        auto connected = platform::SecretServiceKeychain::connect(kSchema);
        if (connected.ok()) {
            secrets = std::move(connected).value();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    return secrets;
}

}  // namespace apptest
