#pragma once
// A logged-in home made without the walkthrough: the login a finished
// walkthrough leaves in the keychain and the settings, written by a child
// process that sees the home's folders as the program will. One helper for
// the program tests and the local PBX tooling, so both start the program
// from the same state.
//
// The child runs without a session bus, so the keychain keeps its items in
// encrypted files of the home (and remembers that choice): a program started
// there later with a desktop's session bus still reads them from the home.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "framework/Keychain/AuthInfo.h"
#include "framework/Keychain/IMUserData.h"
#include "framework/Keychain/QZKeychain.h"
#include "framework/Keychain/RESTUserData.h"
#include "StoredToken.h"
#include "app/WalkThrough/DesktopContactsAccess.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/DefaultsSuite.h"

namespace apptest {

// The environment that puts a program's home, runtime, data, settings and
// cache folders below `root` (root/run must exist with mode 0700).
inline std::map<std::string, std::string> privateHomeEnvironment(const std::filesystem::path& root) {
    const auto text = root.string();
    return {{"HOME", text},
            {"XDG_RUNTIME_DIR", text + "/run"},
            {"XDG_DATA_HOME", text + "/data"},
            {"XDG_CONFIG_HOME", text + "/config"},
            {"XDG_CACHE_HOME", text + "/cache"}};
}

// In this (child) process: no display, session bus or group-folder
// override, the home's folders, then `extra` on top.
inline void usePrivateHome(const std::filesystem::path& root, const std::map<std::string, std::string>& extra = {}) {
    for (const char* name :
         {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "CALVORIA_APP_GROUP_DIR"})
        ::unsetenv(name);
    for (const auto& [name, value] : privateHomeEnvironment(root)) ::setenv(name.c_str(), value.c_str(), 1);
    for (const auto& [name, value] : extra) ::setenv(name.c_str(), value.c_str(), 1);
}

// Runs `step` in a forked child that uses the home below `root`; true when
// it returned true within 20 s.
inline bool runInPrivateHome(const std::filesystem::path& root, const std::function<bool()>& step,
                             const std::map<std::string, std::string>& extra = {}) {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        usePrivateHome(root, extra);
        ::_exit(step() ? 0 : 1);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return false;
}

// What a finished walkthrough leaves behind for one user.
struct SeededLogin {
    // "host:port" of the PBX API.
    std::string restHost;
    framework::VelistoAuthToken token = freshStoredToken();
    // The authentication info as the PBX answered it.
    framework::AuthInfo authInfo;
    // IP telephony switched on, over this transport ("tcp", "udp", "tls").
    bool ipTelephony = false;
    std::string sipTransport = "tcp";
    // The chat account (server, user, password), when the user has one.
    std::optional<framework::IMUserData> chat;
    // The login password the walkthrough keeps.
    std::optional<std::string> userPassword;
    // The user name as typed at the login, which the account page shows.
    std::optional<std::string> userName;
    // The walkthrough's questions answered too (address book allowed, SIP
    // asked, crash reports sent after asking), so no card shows at start.
    bool questionsAnswered = true;
    // The chat's attachment server ("https://host:port"), with attachments
    // switched on, when the PBX offers one.
    std::optional<std::string> chatAttachmentServer;
};

// Writes `login` through the program's own keychain and settings, in this
// process (call it in a child that uses the home, see runInPrivateHome).
inline bool seedLogin(const SeededLogin& login) {
    auto& keychain = framework::QZKeychain::shared();
    auto rest = std::make_shared<framework::RESTUserData>(login.restHost, login.token);
    std::vector<platform::Result<void>> steps{keychain.updateRestUserData(rest), keychain.setAuthInfo(login.authInfo)};
    if (login.ipTelephony) steps.push_back(keychain.setIpTelephonyActiveMac(true));
    if (login.chat) steps.push_back(keychain.setImUserData(std::make_shared<framework::IMUserData>(*login.chat)));
    if (login.userPassword) steps.push_back(keychain.setUserPassword(*login.userPassword));
    if (login.userName) steps.push_back(keychain.setDisplayUsername(*login.userName));
    for (const auto& step : steps) {
        if (!step.ok()) {
            std::fprintf(stderr, "seeding failed: %s\n", step.error().message.c_str());
            return false;
        }
    }
    auto& defaults = framework::SharedDefaults::shared();
    if (login.ipTelephony) defaults.sipConnectionTypeOnServer.setWrappedValue(login.sipTransport);
    if (login.questionsAnswered) {
        app::DesktopContactsAccess::store(*platform::DefaultsSuite::standard(), true);
        defaults.didAskForSIP.setWrappedValue(true);
        defaults.appCenterCrashSetting.setWrappedValue(framework::CrashSendSetting::alwaysAsk);
    }
    if (login.chatAttachmentServer) {
        defaults.chatAttchmentsEnabled.setWrappedValue(true);
        if (!platform::DefaultsSuite::standard()->set("chatAttachmentServer", *login.chatAttachmentServer).ok()) return false;
    }
    return true;
}

// The home below `root` logged in as `login`; `extra` is the environment
// the program will run with (its CA variables, say).
inline bool seedLoggedInHome(const std::filesystem::path& root, const SeededLogin& login,
                             const std::map<std::string, std::string>& extra = {}) {
    std::error_code error;
    std::filesystem::create_directories(root / "run", error);
    std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all, error);
    return runInPrivateHome(root, [&login] { return seedLogin(login); }, extra);
}

}  // namespace apptest
