// The chat start as the program runs it, against prosody: the service
// object's start-up (cache initialisation, startIM) starts the chat service
// with the keychain's chat account; subscription requests of an independent
// client (slixmpp) are answered by the roster setting; speed-dial addresses
// end up on the roster subscribed both ways; the removal of a user's chat
// data keeps or deletes the message repository.
#include <csignal>
#include <cstdlib>

#include "PbxServer.h"
#include "ScriptedChatEngine.h"
#include "ServiceTestSupport.h"
#include "DazErerKit/AppInterfaceBridge.h"
#include "app/Models/AppErrorStateStore.h"
#include "app/Service/QVServiceManager/KurzwahlManager.h"
#include "app/Service/VelistoMessageHandler/VelistoChatServiceLink.h"
#include "framework/Keychain/IMUserData.h"
#include "framework/Models/ChatDatabasePaths.h"
#include "framework/Keychain/RESTUserData.h"
#include "framework/Keychain/SetupDataLoadingResult.h"
#include "platform/Paths.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/SupportFiles.h"
#include "testsupport/TestCa.h"

namespace {

using app::AppErrorState;
using Kind = dazererkit::RosterDataModel::SubscriptionType;

class ChatStartupProsody : public apptest::ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        ASSERT_TRUE(apptest::resetPbx()) << "test server not ready";
        auto ca = testsupport::TestCa::create();
        ASSERT_TRUE(ca) << ca.error();
        ca_ = std::move(ca).value();
        auto server = testsupport::ProsodyServer::start(*ca_);
        ASSERT_TRUE(server) << server.error();
        prosody = std::move(server).value();
        ASSERT_TRUE(prosody->registerUser("alice", "pw-alice"));
        ASSERT_TRUE(prosody->registerUser("bob", "pw-bob"));
        ASSERT_TRUE(prosody->registerUser("dave", "pw-dave"));
        dazererkit::AppInterfaceBridge::setTrustedCaFile(prosody->caFile().string());
        // The chat databases lie in the test's application-group folder.
        ::setenv(platform::kAppGroupDirEnv, (folder->path() / "group").c_str(), 1);

        ASSERT_TRUE(keychain->updateRestUserData(std::make_shared<framework::RESTUserData>(
                                                     apptest::serverHost(), apptest::validStoredToken()))
                        .ok());
        ASSERT_TRUE(keychain->setImUserData(std::make_shared<framework::IMUserData>("localhost", "bob", "pw-bob")).ok());
        ASSERT_TRUE(keychain->setUserPassword(std::string("pw")).ok());

        errors = apptest::makeErrorStore(settings, logger, center);
    }
    void TearDown() override {
        if (chat) (void)chat->engine().logOffFromChat("", false);
        if (chat) chat->appRepository()->closeStore();
        manager.reset();
        chat.reset();
        loop->runPending();
        dazererkit::AppInterfaceBridge::deleteEngine();
        ::unsetenv(platform::kAppGroupDirEnv);
        ServiceFixture::TearDown();
    }

    // The chat service and the service object wired as the program wires
    // them; making the service object starts the chat.
    void launch() {
        auto chatEnv = app::VelistoChatServiceLink::environmentFor([this] { return manager; });
        engineHandler = dazererkit::MessageHandler::make();
        chatEnv.engine = std::make_shared<app::MessageHandlerChatEngine>(engineHandler);
        chatEnv.errorStateStore = errors.get();
        chatEnv.logger = logger;
        chatEnv.applicationState = [] { return platform::AppState::active; };
        chatEnv.hardwareIdentifier = [] { return std::optional<std::string>("HW-PROSODY"); };
        chatEnv.deviceName = [] { return std::string("Test Desk"); };
        chatEnv.lockFolder = folder->path() / "lock";
        std::filesystem::create_directories(chatEnv.lockFolder);
        chatEnv.rosterAckSetting = [this] { return settings->rosterAckSetting.wrappedValue(); };
        chatEnv.authInfo = [this] { return keychain->authInfo(); };
        chatEnv.contactName = [](const std::string&) { return std::optional<std::string>(); };
        chat = app::VelistoMessageHandler::make(chatEnv);

        auto env = environment();
        env.restOptions.transport.caFile = apptest::pbx().server->caFile();
        env.errorStateStore = errors.get();
        env.applicationState = [] { return platform::AppState::active; };
        env.chat = chat;
        auto link = std::make_shared<app::VelistoChatServiceLink>(chat);
        env.chatService = link;
        env.messenger = link;
        // The keychain's start data, addressed to the test's prosody (its
        // port is a free one, not the stored 5222).
        auto store = keychain;
        auto defaults = settings;
        const auto host = prosody->host();
        const auto port = prosody->port();
        env.chatStartData = [store, defaults, host, port] {
            framework::ChatStartSettings startSettings;
            startSettings.isChatDisabled = [defaults] { return defaults->isChatDisabled(); };
            auto loaded = store->imSetupData(true, startSettings);
            if (!loaded.setupData()) return loaded;
            auto data = *loaded.setupData();
            data.serverName = host;
            data.port = port;
            return framework::SetupDataLoadingResult::success(data);
        };
        manager = app::QVServiceManager::create(env);
        // The speed-dial observation reaches the service object only now.
        chat->observeKurzwahlen();
    }
    bool pumpUntil(const std::function<bool()>& predicate, std::chrono::seconds limit = std::chrono::seconds(30)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            loop->advance(std::chrono::milliseconds(100));
            if (predicate()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    int subscribeFrom(const std::string& user, double timeout) {
        testsupport::ChildProcess::Options o;
        o.program = testsupport::python3().string();
        o.args = {testsupport::supportFile("xmpp_subscriber.py").string(), "--port", std::to_string(prosody->port()),
                  "--ca", prosody->caFile().string(), "--jid", user + "@" + prosody->domain() + "/desk", "--password", "pw-" + user,
                  "--target", bob(), "--pause", "0.2", "--timeout", std::to_string(timeout)};
        auto peer = testsupport::ChildProcess::spawn(o);
        if (!peer) return -1;
        std::optional<int> status;
        pumpUntil([&] { return (status = (*peer)->waitForExit(std::chrono::milliseconds(1))).has_value(); },
                  std::chrono::seconds(static_cast<int>(timeout) + 20));
        return status.value_or(-2);
    }
    std::string chatLines() const {
        std::string text;
        for (const auto& line : capture->lines())
            if (line.second.find("Health") != std::string::npos || line.second.find("XMPP") != std::string::npos ||
                line.second.find("Chat") != std::string::npos || line.second.find("IM") != std::string::npos)
                text += line.second + "\n";
        return text;
    }
    // bob's client sessions as prosody lists them ("" for each live one,
    // "h" for one kept by stream management without a connection); nothing
    // when the server does not answer.
    std::optional<std::string> bobAtTheServer() const {
        auto sessions = prosody->clientSessions("bob");
        if (!sessions) return std::nullopt;
        std::string kinds;
        for (const auto& session : *sessions) kinds += session.hibernating ? "h" : "c";
        return kinds;
    }
    std::string alice() const { return "alice@" + prosody->domain(); }
    std::string bob() const { return "bob@" + prosody->domain(); }
    bool hasKinds(const std::string& user, std::vector<Kind> wanted) {
        auto item = engineHandler->getRosterItem(user);
        if (!item) return false;
        const auto kinds = item->subscriptionType();
        for (auto kind : wanted)
            if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) return false;
        return true;
    }

    std::unique_ptr<testsupport::TestCa> ca_;
    std::unique_ptr<testsupport::ProsodyServer> prosody;
    std::unique_ptr<app::AppErrorStateStore> errors;
    std::shared_ptr<dazererkit::MessageHandler> engineHandler;
    std::shared_ptr<app::VelistoMessageHandler> chat;
    std::shared_ptr<app::QVServiceManager> manager;
};

TEST_F(ChatStartupProsody, StartsFromTheServiceObjectAndKeepsTheRosterInLine) {
    settings->rosterAckSetting.setWrappedValue(framework::RosterAckSetting::no);
    launch();
    ASSERT_TRUE(pumpUntil([&] { return engineHandler->connected() && errors->value(app::AppErrorStateStore::Key::xmpp) ==
                                                                          AppErrorState::ok; }))
        << prosody->logTail();
    // The start-up logs its success after the engine's connect report.
    EXPECT_TRUE(pumpUntil([&] { return capture->count("Chat init success") == 1; }));
    const auto repository = std::filesystem::path(framework::ChatDatabasePaths::appRepositoryDBPath(std::string("bob")));

    // With "no", dave's request stays unanswered.
    EXPECT_EQ(subscribeFrom("dave", 3), 1);
    EXPECT_EQ(capture->count("Subscription Request"), 1);
    EXPECT_FALSE(hasKinds("dave@" + prosody->domain(), {Kind::incomingSubscribed}));

    // With "colleagues", a user whose name starts with the own context at
    // the own server (compared without case) is accepted, another is not.
    ASSERT_TRUE(prosody->registerUser("carl", "pw-carl"));
    ASSERT_TRUE(prosody->registerUser("eve", "pw-eve"));
    framework::AuthInfo info;
    info.context = "car";
    info.imServer = "LOCALHOST";
    ASSERT_TRUE(keychain->setAuthInfo(info).ok());
    settings->rosterAckSetting.setWrappedValue(framework::RosterAckSetting::colleagues);
    EXPECT_EQ(subscribeFrom("eve", 3), 1);
    EXPECT_FALSE(hasKinds("eve@" + prosody->domain(), {Kind::incomingSubscribed}));
    EXPECT_EQ(subscribeFrom("carl", 20), 0);
    EXPECT_TRUE(pumpUntil([&] {
        return hasKinds("carl@" + prosody->domain(), {Kind::incomingSubscribed, Kind::outgoingSubscribed});
    })) << prosody->logTail();

    // With "all" it is accepted, and the user subscribes back; alice's
    // client accepts that.
    settings->rosterAckSetting.setWrappedValue(framework::RosterAckSetting::all);
    EXPECT_EQ(subscribeFrom("alice", 20), 0);
    EXPECT_TRUE(pumpUntil([&] { return hasKinds(alice(), {Kind::incomingSubscribed, Kind::outgoingSubscribed}); }))
        << prosody->logTail();

    // A speed-dial key with a chat address puts it on the roster.
    ASSERT_TRUE(prosody->registerUser("carol", "pw-carol"));
    const std::string carol = "carol@" + prosody->domain();
    framework::Kurzwahl::LocalSerializationModel key;
    key.name = "Carol";
    key.number = "12";
    key.imAddress = carol;
    manager->kurzwahlManager().setLastCachedKurzwahl(std::vector<framework::Kurzwahl::Ptr>{framework::Kurzwahl::make(key)});
    EXPECT_TRUE(pumpUntil([&] { return engineHandler->getRosterItem(carol).has_value(); })) << prosody->logTail();
    auto item = engineHandler->getRosterItem(carol);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->name, std::optional<std::string>("Carol"));
    // The key asked carol for her presence; her client, signing in later,
    // finds the request and grants it (and asks back, which the setting
    // "all" grants): subscribed both ways.
    EXPECT_TRUE(pumpUntil([&] { return hasKinds(carol, {Kind::outgoingRequest}); }, std::chrono::seconds(5)))
        << dazererkit::desc(engineHandler->getRosterItem(carol)->subscriptionType());
    EXPECT_EQ(subscribeFrom("carol", 20), 0);
    EXPECT_TRUE(pumpUntil([&] { return hasKinds(carol, {Kind::incomingSubscribed, Kind::outgoingSubscribed}); }))
        << prosody->logTail();

    // Removing the chat data without the messages keeps the repository file.
    ASSERT_TRUE(std::filesystem::exists(repository)) << repository;
    chat->shutdownImAndRemove(std::string("bob"), false);
    EXPECT_TRUE(std::filesystem::exists(repository));
    EXPECT_FALSE(engineHandler->started());
    chat->shutdownImAndRemove(std::string("bob"), true);
    EXPECT_FALSE(std::filesystem::exists(repository));
}

}  // namespace

namespace {

std::string authInfoAnswer(const std::string& chatPassword) {
    return R"({"attachmentServer":"files.example","customerId":0,"displayName":"Bob","imPassword":")" + chatPassword +
           R"(","imServer":"localhost","imUserName":"bob","sipPassword":"sippw","sipServer":"sip.example",)"
           R"("sipUserName":"12b","wsUrl":"wss://ws.example"})";
}

// The keychain still holds the chat password the server no longer takes:
// the engine's start is refused, the start-up reloads the authentication
// info, which brings the new one, and the second start signs in with it.
TEST_F(ChatStartupProsody, RefusedLoginReloadsTheAuthInfoAndStartsAgain) {
    ASSERT_TRUE(keychain->setImUserData(std::make_shared<framework::IMUserData>("localhost", "bob", "old-pw")).ok());
    ASSERT_TRUE(apptest::route("GET", "/api/v1/auth-info", 200, authInfoAnswer("pw-bob")));
    launch();
    ASSERT_TRUE(pumpUntil([&] {
        return engineHandler->connected() && errors->value(app::AppErrorStateStore::Key::xmpp) == AppErrorState::ok;
    })) << chatLines();
    EXPECT_EQ(keychain->imUserData()->password, "pw-bob");
    EXPECT_EQ(capture->count("Chat error. will load auth and retry."), 1);
    EXPECT_EQ(capture->count("Will Now Init Chat."), 2);
}

// The reload brings the same refused password: the second start fails too,
// the chat state becomes error and no further start follows.
TEST_F(ChatStartupProsody, UnchangedRefusedPasswordIsTriedTwiceThenReported) {
    ASSERT_TRUE(keychain->setImUserData(std::make_shared<framework::IMUserData>("localhost", "bob", "old-pw")).ok());
    ASSERT_TRUE(apptest::route("GET", "/api/v1/auth-info", 200, authInfoAnswer("old-pw")));
    launch();
    ASSERT_TRUE(pumpUntil([&] { return capture->count("Result for IM Regsiter with MHError Error: ") == 1; }))
        << chatLines();
    EXPECT_EQ(errors->value(app::AppErrorStateStore::Key::xmpp), AppErrorState::error);
    pumpUntil([] { return false; }, std::chrono::seconds(4));
    EXPECT_EQ(capture->count("Will Now Init Chat."), 2);
    EXPECT_FALSE(engineHandler->connected());
}

}  // namespace

namespace {

// The server goes away under a running chat: its report takes the chat
// state to error and arms the reconnect timer; the reconnect it fires fails
// against the closed port and the retry chain follows; once the server is
// back, an attempt of the chain signs in again and the state is ok.
TEST_F(ChatStartupProsody, LostServerIsReconnectedByTheTimerAndTheRetryChain) {
    launch();
    ASSERT_TRUE(pumpUntil([&] {
        return engineHandler->connected() && errors->value(app::AppErrorStateStore::Key::xmpp) == AppErrorState::ok;
    })) << chatLines();

    prosody->stopServing();
    // The report's log line comes just before the state is set: wait for both.
    ASSERT_TRUE(pumpUntil([&] {
        return capture->count("Heal Notification xmppDisconnected") == 1 &&
               errors->value(app::AppErrorStateStore::Key::xmpp) == AppErrorState::error;
    })) << chatLines();
    // The reconnect timer's reconnect meets the closed port, and the chain
    // starts and fails its first attempt.
    ASSERT_TRUE(pumpUntil([&] {
        return capture->count("Error in Connecting. ") >= 1 && chat->rereconnectInProgress();
    })) << chatLines();
    EXPECT_EQ(capture->count("Will No try to rerconnet MessageHandler"), 1);

    ASSERT_TRUE(prosody->serveAgain());
    ASSERT_TRUE(pumpUntil([&] {
        return capture->count("Successfully Connect.") == 1 &&
               errors->value(app::AppErrorStateStore::Key::xmpp) == AppErrorState::ok;
    })) << chatLines() << prosody->logTail();
    EXPECT_FALSE(chat->rereconnectInProgress());
    EXPECT_TRUE(engineHandler->connected());
    // One chain did it: no second one was started.
    EXPECT_EQ(capture->count("Will No try to rerconnet MessageHandler"), 1);
}

// The password is changed at the server while the chat is connected: the
// next connect is refused, the service reloads the authentication info
// (which brings the new password) and starts the chat again with it.
TEST_F(ChatStartupProsody, PasswordChangedAtTheServerIsReloadedOnTheRefusedReconnect) {
    ASSERT_TRUE(apptest::route("GET", "/api/v1/auth-info", 200, authInfoAnswer("pw-bob-new")));
    launch();
    ASSERT_TRUE(pumpUntil([&] {
        return engineHandler->connected() && errors->value(app::AppErrorStateStore::Key::xmpp) == AppErrorState::ok;
    })) << chatLines();
    ASSERT_TRUE(prosody->registerUser("bob", "pw-bob-new"));

    chat->update(app::VelistoMessageHandler::TargetConnectionState::disconnected, false, {});
    ASSERT_TRUE(pumpUntil([&] {
        return errors->value(app::AppErrorStateStore::Key::xmpp) == AppErrorState::notLogedIn;
    })) << chatLines();
    chat->update(app::VelistoMessageHandler::TargetConnectionState::connected, false, {});
    ASSERT_TRUE(pumpUntil([&] { return capture->count("XMPP Auth Failed.") == 1; })) << chatLines();
    ASSERT_TRUE(pumpUntil([&] {
        // A reconnect meeting the stopped engine may ask for a start of its
        // own meanwhile; the running start refuses it.
        return capture->count("Will Now Init Chat.") >= 2 && engineHandler->connected() &&
               errors->value(app::AppErrorStateStore::Key::xmpp) == AppErrorState::ok;
    })) << chatLines();
    EXPECT_EQ(keychain->imUserData()->password, "pw-bob-new");
    // The new password is taken: the login is not refused again.
    pumpUntil([] { return false; }, std::chrono::seconds(2));
    EXPECT_EQ(capture->count("XMPP Auth Failed."), 1);
    EXPECT_EQ(errors->value(app::AppErrorStateStore::Key::xmpp), AppErrorState::ok) << chatLines();
}

// A stopped (not closed) server is found by the engine's heartbeat: the
// chat state becomes error and the reconnect timer is armed; once the
// server runs again, the timer's reconnect (or, after its time-out, the
// retry chain) signs in again.
TEST_F(ChatStartupProsody, PausedServerIsFoundByTheHeartbeatAndReconnectedWhenResumed) {
    launch();
    ASSERT_TRUE(pumpUntil([&] {
        return engineHandler->connected() && errors->value(app::AppErrorStateStore::Key::xmpp) == AppErrorState::ok;
    })) << chatLines();
    // Pings every second, two missed ones declare the server gone; the
    // process-wide setting goes back to the engine's default afterwards.
    struct HeartbeatDefaults {
        ~HeartbeatDefaults() { dazererkit::AppInterfaceBridge::configureHeartbeatMonitor(1, 60, 3); }
    } restoreHeartbeat;
    ASSERT_TRUE(dazererkit::AppInterfaceBridge::configureHeartbeatMonitor(0.5, 1, 2));

    const int pid = prosody->process().pid();
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    const bool reported = pumpUntil([&] { return capture->count("Did Receive XMPP Hartbeat") >= 1; });
    const auto stateWhilePaused = errors->value(app::AppErrorStateStore::Key::xmpp);
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    ASSERT_TRUE(reported) << chatLines();
    EXPECT_EQ(stateWhilePaused, AppErrorState::error);

    EXPECT_TRUE(pumpUntil([&] {
        return capture->count("XMPP Connect Done.") == 2 &&
               errors->value(app::AppErrorStateStore::Key::xmpp) == AppErrorState::ok;
    })) << chatLines();
    EXPECT_EQ(chat->targetConnectionState(), app::VelistoMessageHandler::TargetConnectionState::connected);
    // At the server: the new connection only, the one given up is gone.
    EXPECT_TRUE(pumpUntil([&] { return bobAtTheServer() == "c"; }, std::chrono::seconds(10)))
        << bobAtTheServer().value_or("(no answer)");
}

}  // namespace

namespace {

// Removing the chat data logs the engine off with this device taken out of
// the account's device list at the server; the next start of the chat
// publishes a new device.
TEST_F(ChatStartupProsody, RemovalTakesTheDeviceOffTheServerList) {
    launch();
    ASSERT_TRUE(pumpUntil([&] {
        return engineHandler->connected() && errors->value(app::AppErrorStateStore::Key::xmpp) == AppErrorState::ok;
    })) << chatLines();
    auto serverDeviceList = [&] {
        testsupport::ChildProcess::Options o;
        o.program = testsupport::python3().string();
        o.args = {testsupport::supportFile("xmpp_read_node.py").string(), "--port", std::to_string(prosody->port()),
                  "--ca", prosody->caFile().string(), "--jid", bob() + "/tool", "--password", "pw-bob", "--node",
                  "eu.siacs.conversations.axolotl.devicelist", "--timeout", "15"};
        auto finished = testsupport::ChildProcess::run(o, std::chrono::seconds(30));
        if (!finished || finished->exitStatus != 0) return std::string("(no answer)");
        return finished->process->stdoutText();
    };
    const auto device = engineHandler->ownDeviceInfo();
    ASSERT_TRUE(device && device->deviceId);
    const auto before = serverDeviceList();
    EXPECT_NE(before.find(*device->deviceId), std::string::npos) << before;

    chat->shutdownImAndRemove(std::string("bob"), false);
    EXPECT_FALSE(engineHandler->started());
    const auto after = serverDeviceList();
    EXPECT_NE(after, "(no answer)");
    EXPECT_EQ(after.find(*device->deviceId), std::string::npos) << after;
}

}  // namespace

namespace {

// The target state as the server sees it: "disconnected" closes the chat
// connection (prosody holds no session of the user, not even one kept for a
// resumption), "connected" opens one again; a connection that is completed
// while the target is "disconnected" (a reconnect already past its check of
// the target) is closed again at once.
TEST_F(ChatStartupProsody, TargetStateTakesTheConnectionDownAndUpAtTheServer) {
    using Target = app::VelistoMessageHandler::TargetConnectionState;
    launch();
    ASSERT_TRUE(pumpUntil([&] {
        return engineHandler->connected() && errors->value(app::AppErrorStateStore::Key::xmpp) == AppErrorState::ok;
    })) << chatLines();
    EXPECT_TRUE(pumpUntil([&] { return bobAtTheServer() == "c"; })) << bobAtTheServer().value_or("(no answer)");

    // The target set, prosody's sessions of bob and the chat state follow.
    const auto follows = [&](Target target, const std::string& sessions, AppErrorState state) {
        chat->update(target, false, {});
        EXPECT_TRUE(pumpUntil([&] { return bobAtTheServer() == sessions; }, std::chrono::seconds(10)))
            << bobAtTheServer().value_or("(no answer)") << "\n" << chatLines();
        EXPECT_TRUE(pumpUntil([&] { return errors->value(app::AppErrorStateStore::Key::xmpp) == state; },
                              std::chrono::seconds(10)));
    };
    follows(Target::disconnected, "", AppErrorState::notLogedIn);
    follows(Target::connected, "c", AppErrorState::ok);

    chat->update(Target::disconnected, false, {});
    ASSERT_TRUE(pumpUntil([&] { return bobAtTheServer() == ""; }, std::chrono::seconds(10))) << chatLines();
    // The engine completes a connection the service no longer wants.
    engineHandler->reConnectClient(5.8, [](const dazererkit::HandlerResult<std::monostate>&) {});
    ASSERT_TRUE(pumpUntil([&] {
        return capture->count("New XMPP Connection is Established, but Target Connection State is Disconnected") == 1;
    }, std::chrono::seconds(10))) << chatLines();
    EXPECT_TRUE(pumpUntil([&] { return bobAtTheServer() == "" && !engineHandler->connected(); },
                          std::chrono::seconds(10)))
        << bobAtTheServer().value_or("(no answer)") << "\n" << chatLines();
    // And it stays closed: nothing reconnects behind the target's back.
    pumpUntil([] { return false; }, std::chrono::seconds(1));
    EXPECT_EQ(bobAtTheServer(), "");
    EXPECT_EQ(chat->targetConnectionState(), Target::disconnected);
}

}  // namespace
