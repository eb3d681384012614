// The program (app::run in a child process, offscreen, with private home
// folders and a stored chat account) on a private session bus with a
// recording notification server: a chat message of a slixmpp peer becomes a
// desktop message notification, and a click on it reaches the program's
// tap handling with the notification's conversation.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>

#include "PbxServer.h"
#include "app/Shell/AppRun.h"
#include "app/Shell/RestTrustSetting.h"
#include "framework/DazErer/AppRepostoryExtensions.h"
#include "framework/Keychain/IMUserData.h"
#include "framework/Keychain/QZKeychain.h"
#include "framework/Keychain/RESTUserData.h"
#include "testsupport/DbusSession.h"
#include "testsupport/GnomeKeyring.h"
#include "testsupport/NotificationServer.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/SupportFiles.h"
#include "testsupport/TempDir.h"

namespace {

using namespace std::chrono_literals;

class ProgramMessageNotification : public testing::Test {
protected:
    void SetUp() override {
        auto made = testsupport::TempDir::create("program-notify");
        ASSERT_TRUE(made);
        home.emplace(std::move(*made));
        std::filesystem::create_directories(home->path() / "run");
        std::filesystem::permissions(home->path() / "run", std::filesystem::perms::owner_all);
    }

    // In a child: the private folders and the test's session bus only.
    void enterHome() {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "CALVORIA_APP_GROUP_DIR"}) ::unsetenv(name);
        const auto root = home->path().string();
        ::setenv("HOME", root.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
        for (const auto& [name, value] : childEnvironment) ::setenv(name.c_str(), value.c_str(), 1);
    }
    // Runs `work` in a child in the private home; its status.
    std::optional<int> inHome(const std::function<int()>& work, std::chrono::milliseconds limit) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            enterHome();
            ::_exit(work());
        }
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            std::this_thread::sleep_for(20ms);
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return std::nullopt;
    }
    std::string programLog() {
        std::ifstream in(home->path() / ".local/state/calvoria/logs/default.app.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool waitForLog(const std::string& text, std::chrono::seconds limit = 30s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (programLog().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(100ms);
        }
        return true;
    }

    std::unique_ptr<testsupport::DbusSession> bus;
    std::optional<testsupport::TempDir> home;
    std::map<std::string, std::string> childEnvironment;
};

TEST_F(ProgramMessageNotification, APeersMessagePostsTheMessageNotificationAndItsClickOpensTheConversation) {
    auto session = testsupport::DbusSession::start();
    ASSERT_TRUE(session) << session.error();
    bus = std::move(session).value();
    // The desktop's keyring, unlocked, on the same bus (the program finds it there).
    auto keyring = testsupport::GnomeKeyring::start(*bus);
    ASSERT_TRUE(keyring) << keyring.error();
    auto server = testsupport::NotificationServer::start(*bus, {false, true});
    ASSERT_TRUE(server) << server.error();
    auto ca = testsupport::TestCa::create();
    ASSERT_TRUE(ca) << ca.error();
    testsupport::ProsodyServer::Options options;
    options.port = 5222;  // the program always dials the standard port
    auto prosody = testsupport::ProsodyServer::start(**ca, options);
    ASSERT_TRUE(prosody) << prosody.error();
    ASSERT_TRUE((*prosody)->registerUser("bob", "pw-bob"));
    ASSERT_TRUE((*prosody)->registerUser("alice", "pw-alice"));
    ASSERT_TRUE(apptest::resetPbx()) << "test PBX not ready";
    childEnvironment[app::kRestCaFileVariable] = apptest::pbx().server->caFile().string();
    childEnvironment[app::kChatCaFileVariable] = (*prosody)->caFile().string();

    // Bob's stored login with his chat account, as a finished walkthrough leaves it.
    ASSERT_EQ(inHome(
                  [] {
                      auto& keychain = framework::QZKeychain::shared();
                      framework::AuthInfo authInfo;
                      authInfo.displayName = "Bob";
                      authInfo.imUserName = "bob";
                      authInfo.imServer = "localhost";
                      authInfo.rpcVersion = 1;
                      auto rest = std::make_shared<framework::RESTUserData>(apptest::serverHost(),
                                                                            apptest::validStoredToken());
                      for (auto step : {keychain.updateRestUserData(rest), keychain.setAuthInfo(authInfo),
                                        keychain.setImUserData(
                                            std::make_shared<framework::IMUserData>("localhost", "bob", "pw-bob")),
                                        keychain.setUserPassword(std::string("pw"))})
                          if (!step.ok()) {
                              std::fprintf(stderr, "seeding failed: %s\n", step.error().message.c_str());
                              return 1;
                          }
                      return 0;
                  },
                  20s),
              std::optional<int>(0));

    const pid_t program = ::fork();
    if (program == 0) {
        enterHome();
        char name[] = "Calvoria";
        char* argv[] = {name, nullptr};
        ::_exit(app::run(1, argv));
    }
    // Started once the launch stored its start date.
    const auto standard = home->path() / "data/Calvoria/Preferences/standard.json";
    const auto startLimit = std::chrono::steady_clock::now() + 20s;
    auto started = [&] {
        std::ifstream in(standard);
        std::stringstream text;
        text << in.rdbuf();
        return text.str().find("startupDate") != std::string::npos;
    };
    while (!started() && std::chrono::steady_clock::now() < startLimit) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(started()) << programLog();

    testsupport::ChildProcess::Options peer;
    peer.program = testsupport::python3().string();
    peer.args = {testsupport::supportFile("xmpp_chat_peer.py").string(), "--port", std::to_string((*prosody)->port()),
                 "--ca", (*prosody)->caFile().string(), "--jid", "alice@localhost/desk", "--password", "pw-alice",
                 "--expect", "0", "--expect-from", "", "--timeout", "20",
                 "--stanza", "<message to='bob@localhost' type='chat' id='note-1'><body>Hallo Bob</body></message>"};
    auto sender = testsupport::ChildProcess::spawn(peer);
    ASSERT_TRUE(sender) << sender.error();

    const auto posted = (*server)->waitForNotifications(1, 30s);
    ASSERT_EQ(posted.size(), 1u) << programLog().substr(0, 8000);
    EXPECT_EQ(posted[0].summary, "alice@localhost") << "titled by the chat address without a contact";
    EXPECT_EQ(posted[0].body, "Hallo Bob");
    EXPECT_EQ(posted[0].hints.count("x-calvoria-category") ? posted[0].hints.at("x-calvoria-category") : "",
              "kNotificationCategoryKeyUserChat");
    // The reply action is offered, the server offering inline replies.
    EXPECT_NE(std::find(posted[0].actions.begin(), posted[0].actions.end(), "inline-reply"), posted[0].actions.end());

    // A click: the program's tap handling gets the notification's thread, the conversation.
    (*server)->emit("ActionInvoked", posted[0].id, "default");
    EXPECT_TRUE(waitForLog("Handle Conentent ThreadID alice@localhost category: kNotificationCategoryKeyUserChat", 10s));

    ::kill(program, SIGTERM);
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + 15s;
    bool exited = false;
    while (!exited && std::chrono::steady_clock::now() < end) {
        exited = ::waitpid(program, &status, WNOHANG) == program;
        if (!exited) std::this_thread::sleep_for(50ms);
    }
    if (!exited) {
        ::kill(program, SIGKILL);
        ::waitpid(program, nullptr, 0);
    }
    EXPECT_TRUE(exited);

    // The notification's "mid" is the stored message's identifier.
    const std::string log = programLog();
    EXPECT_EQ(inHome(
                  [log] {
                      framework::ChatStartSettings settings;
                      auto loaded = framework::QZKeychain::shared().imSetupData(false, settings);
                      if (!loaded.setupData()) return 2;
                      framework::ChatRepository repository;
                      if (!repository.openStore(loaded.setupData()->respositoryPath, loaded.setupData()->dbPassPhrase))
                          return 3;
                      auto page = repository.loadMessages("alice@localhost", dazererkit::StartingIndex::first(), -1,
                                                          dazererkit::MessageConversationDirection::newestFirst);
                      int found = 4;
                      if (page)
                          for (const auto& message : page->messages)
                              if (log.find("Generat Local Notification for Message with id " +
                                           message->eventIdentifier().uuidString()) != std::string::npos)
                                  found = 0;
                      repository.closeStore();
                      return found;
                  },
                  20s),
              std::optional<int>(0));
    if (HasFailure()) std::cerr << programLog().substr(0, 12000) << "\n" << (*server)->logTail() << "\n";
}

}  // namespace
