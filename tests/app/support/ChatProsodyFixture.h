#pragma once
// The chat service and the service object wired as the program wires them,
// against a prosody of the test's own (users alice, bob and dave) and the
// HTTPS test PBX: the start, the roster and the connection's life.
#include <csignal>
#include <cstdlib>
#include "PbxServer.h"
#include "ScriptedChatEngine.h"
#include "ServiceTestSupport.h"
#include "DazErerKit/AppInterfaceBridge.h"
#include "app/Models/AppErrorStateStore.h"
#include "app/Service/PresenceStateCache/PresenceStateCache.h"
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

namespace apptest {

class ChatProsodyFixture : public ServiceFixture {
protected:
    using AppErrorState = app::AppErrorState;
    using Kind = dazererkit::RosterDataModel::SubscriptionType;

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
        // The cache's queued bookkeeping reads the repository: it is done
        // before the store closes.
        if (presenceCache) presenceCache->waitForBookkeeping();
        presenceCache.reset();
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
        // The presence cache of this chat service, over its repository: the
        // process-wide one looks up the process-wide service, which a test
        // does not install (it would outlive the test's engine).
        chatEnv.repository = std::make_shared<framework::ChatRepository>();
        presenceCache = std::make_shared<app::PresenceStateCache>(
            logger, [repository = chatEnv.repository] { return repository; });
        chatEnv.presenceUpdated = [cache = presenceCache](const dazererkit::PresenceDataModel& presence) {
            cache->updateWithPresenceData(presence);
        };
        chatEnv.resetPresenceCache = [cache = presenceCache] { cache->reset(); };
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
    // `user`'s client asks bob for his presence and signs out once it is
    // granted; with `asksBack` only once bob has asked back and been
    // granted too, which a busy machine may take longer for.
    int subscribeFrom(const std::string& user, double timeout, bool asksBack = false) {
        testsupport::ChildProcess::Options o;
        o.program = testsupport::python3().string();
        o.args = {testsupport::supportFile("xmpp_subscriber.py").string(), "--port", std::to_string(prosody->port()),
                  "--ca", prosody->caFile().string(), "--jid", user + "@" + prosody->domain() + "/desk", "--password", "pw-" + user,
                  "--target", bob(), "--pause", "0.2", "--timeout", std::to_string(timeout)};
        if (asksBack) o.args.push_back("--await-request");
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
    std::shared_ptr<app::PresenceStateCache> presenceCache;
    std::shared_ptr<app::VelistoMessageHandler> chat;
    std::shared_ptr<app::QVServiceManager> manager;
};

// The PBX's authentication info with the chat password given.
inline std::string chatAuthInfoAnswer(const std::string& chatPassword) {
    return R"({"attachmentServer":"files.example","customerId":0,"displayName":"Bob","imPassword":")" + chatPassword +
           R"(","imServer":"localhost","imUserName":"bob","sipPassword":"sippw","sipServer":"sip.example",)"
           R"("sipUserName":"12b","wsUrl":"wss://ws.example"})";
}

}  // namespace apptest
