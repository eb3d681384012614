// The chat engine and the SIP layer in one process, as the program runs
// them: the layer started through SIPLayer::initiateInstances and registered
// at kamailio, then alice's chat engine started through MessageHandler at
// prosody. The chat must stay connected while the SIP engine works beside
// it, and a message of a second party (a slixmpp client) must reach alice.
// The SIP engine's libraries load the system SQLite, whose sqlite3_* names
// SQLCipher shares; the binary links the SIP engine first, so a chat store
// bound through the process's global names would open its databases on the
// plain SQLite (it crashed in sqlite3_key).

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "../pjsipkit/Eventually.h"
#include "KamailioAppFixture.h"
#include "DazErerKit/AppInterfaceBridge.h"
#include "DazErerKit/MessageHandler.h"
#include "platform/DefaultsSuite.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/SupportFiles.h"

namespace {

using namespace std::chrono_literals;

class ChatBesideSIPLayer : public apptest::KamailioAppTest {
protected:
    void SetUp() override {
        startPeers("chatbesidesip");
        if (HasFatalFailure()) return;
        auto server = testsupport::ProsodyServer::start(*ca);
        ASSERT_TRUE(server) << server.error();
        prosody = std::move(server).value();
        ASSERT_TRUE(prosody->registerUser("alice", "pw-alice"));
        ASSERT_TRUE(prosody->registerUser("bob", "pw-bob"));
        dazererkit::AppInterfaceBridge::setTrustedCaFile(prosody->caFile().string());

        layer = std::make_unique<callstest::ProgramLayer>(data->path());
        ASSERT_TRUE(layer->startedOk);
        auto added = layer->addAccount(kamailio->tcpPort());
        ASSERT_TRUE(added) << added.error().description() << "\n" << kamailio->logTail();
        ASSERT_TRUE(sipcoretest::eventually([] { return sip::SIPAccountManager::shared()->connected(); }));
    }
    void TearDown() override {
        if (engine) (void)engine->logOffFromChat(chatFolder().string() + "/conv.db", false);
        engine.reset();
        dazererkit::AppInterfaceBridge::deleteEngine();
        stopPeers();
    }

    std::filesystem::path chatFolder() const { return data->path() / "chat"; }

    // Alice's engine started as the chat service starts it.
    void startChat() {
        std::filesystem::create_directories(chatFolder());
        dazererkit::MessageHandler::Options options;
        options.defaults = platform::DefaultsSuite::atPath(chatFolder() / "defaults.json");
        engine = dazererkit::MessageHandler::make(options);
        engine->setReceiveHandler([this](const dazererkit::ReceiveMessageModel& m,
                                         const std::optional<dazererkit::AttachmentDescriptorModel>&,
                                         const std::optional<dazererkit::CommandOrSyncModel>&) -> int32_t {
            std::lock_guard lock(mutex);
            received.push_back(m.content.value_or(""));
            return 0;
        });
        // The chat service sets all three handlers.
        engine->setNotifiyHandler([](std::optional<int32_t>, std::optional<std::string>,
                                     const dazererkit::ChatLibNotificationModel&) {});
        engine->setStateHandler([](std::optional<int64_t>, std::optional<dazererkit::MessageHandlerError>,
                                   std::optional<dazererkit::ReceiveMsgErrorModel>,
                                   std::optional<dazererkit::SendMessageStatusModel>) {});
        const auto folder = chatFolder().string();
        const dazererkit::SetupData setup("alice@" + prosody->domain(), "pw-alice", folder + "/conv.db",
                                          folder + "/repo.db", std::vector<uint8_t>(32, 9), prosody->host(), folder,
                                          prosody->port(), dazererkit::ChatLibLogLevel::warning);
        auto started = engine->start(setup, dazererkit::ExtendedSetupData("alice-desk", "hw-alice", false));
        ASSERT_TRUE(started) << started.error().description();
    }
    bool receivedText(const std::string& text) {
        std::lock_guard lock(mutex);
        return std::find(received.begin(), received.end(), text) != received.end();
    }
    int sendFromBob(const std::string& body) {
        testsupport::ChildProcess::Options o;
        o.program = testsupport::python3().string();
        o.args = {testsupport::supportFile("xmpp_chat_peer.py").string(), "--port", std::to_string(prosody->port()),
                  "--ca", prosody->caFile().string(), "--jid", "bob@" + prosody->domain() + "/desk", "--password",
                  "pw-bob", "--expect", "0", "--timeout", "20", "--stanza",
                  "<message to='alice@" + prosody->domain() + "' type='chat' id='beside-sip-1'><body>" + body +
                      "</body></message>"};
        auto peer = testsupport::ChildProcess::spawn(o);
        if (!peer) return -1;
        return (*peer)->waitForExit(30s).value_or(-2);
    }

    std::unique_ptr<testsupport::ProsodyServer> prosody;
    std::shared_ptr<dazererkit::MessageHandler> engine;
    std::mutex mutex;
    std::vector<std::string> received;
};

TEST_F(ChatBesideSIPLayer, ChatStaysConnectedAndReceivesBesideTheRegisteredLayer) {
    startChat();
    // The chat's SQLCipher stays private: none of its names reach the
    // process's global scope, where the SIP engine's SQLite would meet them.
    EXPECT_EQ(::dlsym(RTLD_DEFAULT, "sqlite3_key"), nullptr);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(sipcoretest::eventually([&] { return engine->connected(); }, 30s)) << prosody->logTail();
    // Connected throughout a few seconds of the SIP engine's iterations.
    for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;) {
        ASSERT_TRUE(engine->connected()) << prosody->logTail();
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(sip::SIPAccountManager::shared()->connected());
    ASSERT_EQ(sendFromBob("beside-the-phone"), 0);
    EXPECT_TRUE(sipcoretest::eventually([&] { return receivedText("beside-the-phone"); }, 20s));
    EXPECT_TRUE(engine->connected());
}

}  // namespace
