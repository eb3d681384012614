// The chat service's message road end to end: bob's chat service runs in
// this process, alice's in a helper process (this binary re-run with
// "--alice"), both with the real engine against prosody, and the HTTPS test
// server as attachment server. Entry is the service's own send, receive and
// read-receipt operations.

#include <QVLogging/Logger.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <random>

#include "DazErerKit/AppInterfaceBridge.h"
#include "DazErerKit/JsonModel.h"
#include <nlohmann/json.hpp>
#include "ChatTestIds.h"
#include "PatternBytes.h"
#include "ServiceTestSupport.h"
#include "TwoUserProsodyTest.h"
#include "app/Models/MessageAction/ChatMessageActions.h"
#include "app/Service/VelistoMessageHandler/Attatchments/Attatchments.h"
#include "app/Service/VelistoMessageHandler/VelistoMessageHandler.h"
#include "app/Util/LocalDataExtensions.h"
#include "app/ViewController/Kontakte/View/ContactChatServices.h"
#include "app/Models/AttachmentCache.h"
#include "platform/HttpClient.h"
#include "platform/ThreadRunLoop.h"
#include "testsupport/TestMainQueue.h"
#include "testsupport/RestTestServer.h"
#include "testsupport/SupportFiles.h"

namespace {

using app::VelistoMessageHandler;
using namespace std::chrono_literals;

constexpr const char* kKey = "Pq7RsT3uVw9XyZ1aBc5DeF2gHi8JkL4m";


// The conversations' link the engine's commands need (the application's
// start-up makes it over the repository).
struct EveryoneEncrypted final : dazererkit::MessageHandlerConversations {
    std::optional<bool> hasOmemo(const std::string&) override { return true; }
    void setHasOmemo(const std::string&, bool) override {}
};

// One chat service with its engine, repository and attachment settings.
struct ChatUser {
    std::shared_ptr<EveryoneEncrypted> conversations = std::make_shared<EveryoneEncrypted>();
    std::shared_ptr<dazererkit::MessageHandler> handler;
    std::shared_ptr<framework::ChatRepository> repository = std::make_shared<framework::ChatRepository>();
    std::shared_ptr<VelistoMessageHandler> service;
    dazererkit::SetupData setup;

    ChatUser(const std::string& user, const std::string& password, const std::filesystem::path& folder,
             const std::string& host, int port, const std::string& attachmentServer, const std::string& caFile,
             std::shared_ptr<qvlogging::Logger> logger)
        : setup(user, password, (folder / "conv.db").string(), (folder / "repo.db").string(),
                std::vector<uint8_t>(32, 7), host, folder.string(), port, dazererkit::ChatLibLogLevel::warning) {
        std::filesystem::create_directories(folder / "lock");
        dazererkit::MessageHandler::Options options;
        options.defaults = platform::DefaultsSuite::atPath(folder / "defaults.json");
        handler = dazererkit::MessageHandler::make(options);
        handler->setConversations(conversations);
        VelistoMessageHandler::Environment env;
        env.engine = std::make_shared<app::MessageHandlerChatEngine>(handler);
        env.logger = logger;
        env.applicationState = [] { return platform::AppState::active; };
        env.hardwareIdentifier = [id = "HW-" + folder.filename().string()] { return std::optional<std::string>(id); };
        env.deviceName = [] { return std::string("Desk"); };
        env.lockFolder = folder / "lock";
        service = VelistoMessageHandler::make(env);
        (void)repository->openStore((folder / "app-repo.db").string(), std::vector<std::uint8_t>(32, 3));
        app::VelistoMessagingEnvironment messaging;
        messaging.engine = std::make_shared<app::MessageHandlerMessagingEngine>(handler);
        messaging.appRepository = repository;
        messaging.attachments.serverAddress = attachmentServer;
        messaging.attachments.apiKey = kKey;
        messaging.attachments.cachesFolder = folder / "caches";
        messaging.attachments.documentsFolder = folder / "documents";
        messaging.attachments.http = platform::HttpClient::create({std::nullopt, std::filesystem::path(caFile)});
        messaging.attachments.logger = logger;
        messaging.postMessageNotifications = false;
        service->installMessaging(messaging);
    }
    bool start() {
        std::optional<std::optional<app::VelistoMessageHandlerError>> outcome;
        service->start(setup, [&](auto e) { outcome = e; });
        return outcome && !outcome->has_value();
    }
    // The newest twenty, oldest first.
    std::vector<std::shared_ptr<framework::VelistoMessageModel>> messagesWith(const std::string& partner) {
        auto loaded = repository->loadMessages(partner, dazererkit::StartingIndex::first(), 20,
                                               dazererkit::MessageConversationDirection::newestFirst);
        return loaded ? loaded->messages : std::vector<std::shared_ptr<framework::VelistoMessageModel>>{};
    }
};

// ---- a helper process: alice, or bob's second device ----

int runPeer(char** argv) {
    // argv: --peer user password host port folder attachmentServer caFile
    const std::filesystem::path folder = argv[6];
    dazererkit::AppInterfaceBridge::setTrustedCaFile(argv[8]);
    auto logger = qvlogging::Logger::create(folder.filename().string());
    auto aliceLines = std::make_shared<apptest::LogCapture>();
    logger->add(aliceLines);
    ChatUser alice(argv[2], argv[3], folder, argv[4], std::stoi(argv[5]), argv[7], argv[8], logger);
    if (!alice.start()) return 2;
    // The device this engine published, for tests that act on it by its id.
    if (const auto own = alice.handler->ownDeviceInfo(); own && own->deviceId)
        std::ofstream(folder / "device-id") << *own->deviceId;
    std::ofstream(folder / "ready") << 1;
    const auto end = std::chrono::steady_clock::now() + 300s;
    for (int next = 1; std::chrono::steady_clock::now() < end;) {
        const auto file = folder / ("cmd-" + std::to_string(next));
        if (!std::filesystem::exists(file)) {
            std::this_thread::sleep_for(20ms);
            continue;
        }
        std::ifstream in(file);
        std::string verb, to, text;
        in >> verb >> to;
        int code = 0;
        if (verb == "dump") {
            for (const auto& line : aliceLines->lines()) std::cerr << "alice: " << line.second << "\n";
        }
        if (verb == "quit") {
            (void)alice.handler->logOffFromChat("", false);
            std::ofstream(folder / ("ack-" + std::to_string(next))) << 0;
            return 0;
        }
        std::optional<app::LocalAttachmentDescriptor> attachment;
        if (verb == "senddescriptor") {
            // An encrypted message whose attachment descriptor names this many
            // chunks on the attachment server; the chunks do not exist.
            std::size_t chunks = 0;
            in >> chunks;
            dazererkit::AttachmentDescriptorModel descriptor{};
            descriptor.chunkSize = static_cast<int64_t>(app::Attatchments::kChunkSize);
            descriptor.baseUriRemote = std::string(argv[7]) + "/chat/attachment/file/";
            descriptor.fileName = "large.bin";
            descriptor.chunks.emplace();
            for (std::size_t i = 0; i < chunks; ++i) {
                dazererkit::ChunkDescriptorEncryptionModel chunk{};
                chunk.filename = "chunk_" + std::to_string(i) + ".dat";
                chunk.aesKey = chunk.hmac = chunk.hmacKey = chunk.ivCtr = "AAAA";
                chunk.chunkFileSize = static_cast<int64_t>(app::Attatchments::kChunkSize + 32);
                chunk.chunkNumber = static_cast<int64_t>(i);
                descriptor.chunks->push_back(chunk);
            }
            const auto sent = alice.handler->sendMessageNormal(std::string("file"), dazererkit::UUID::timeBased(), to,
                                                               dazererkit::jsonString(descriptor), std::nullopt,
                                                               dazererkit::MessageHandler::MessageType::normal, true);
            std::ofstream(folder / ("ack-" + std::to_string(next))) << (sent ? 0 : 1);
            ++next;
            continue;
        }
        if (verb == "sendid") {
            // "sendid <to> <identifier> <text>": an encrypted message under
            // an identifier the sender chose, as a partner's client may.
            std::string identifier;
            in >> identifier;
            std::getline(in >> std::ws, text);
            const auto chosen = dazererkit::UUID::parse(identifier);
            const auto sent = chosen && alice.handler->sendMessageNormal(text, *chosen, to, std::nullopt, std::nullopt,
                                                                         dazererkit::MessageHandler::MessageType::normal, true);
            std::ofstream(folder / ("ack-" + std::to_string(next))) << (sent ? 0 : 1);
            ++next;
            continue;
        }
        if (verb == "sendfile") {
            // The file named as the attachment, the rest of the line as the text.
            std::string path;
            in >> path;
            std::ifstream file(path, std::ios::binary);
            std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            std::getline(in >> std::ws, text);
            attachment = app::LocalAttachmentDescriptor{std::move(bytes), std::filesystem::path(path).filename().string()};
        } else if (verb == "sendatt") {
            std::size_t size = 0;
            unsigned seed = 0;
            in >> size >> seed;
            attachment = app::LocalAttachmentDescriptor{apptest::patternBytes(size, seed), std::string("report.bin")};
            text = "file";
        } else if (verb == "send" || verb == "logged") {
            // The rest of the line: a text may have several words.
            std::getline(in >> std::ws, text);
        } else {
            in >> text;
        }
        if (verb == "subscribe" || verb == "accept") {
            // Mutual presence subscription, so that each may read the other's devices.
            if (verb == "accept") dazererkit::AppInterfaceBridge::ackSubscriptionRequest(true, to);
            dazererkit::AppInterfaceBridge::subscribeToRosterWithOtherUser(to, to, {}, "");
        } else if (verb == "send" || verb == "sendatt" || verb == "sendfile") {
            std::promise<std::optional<std::string>> done;
            alice.service->sendMessage(text, to, true, attachment, [&](std::optional<std::string> r) { done.set_value(r); });
            auto result = done.get_future();
            code = -2;
            if (result.wait_for(30s) == std::future_status::ready) {
                const auto failure = result.get();
                if (failure) std::cerr << "send failed: " << *failure << std::endl;
                code = failure ? 1 : 0;
            }
        } else if (verb == "logged") {
            // "logged x <text>": whether this engine logged a line holding the text: 0 yes, 1 not yet.
            code = 1;
            for (const auto& line : aliceLines->lines())
                if (line.second.find(text) != std::string::npos) code = 0;
        } else if (verb == "rescan") {
            // Learns the partner's devices from the server; answers how many are known.
            alice.handler->rescanUserDevices(to);
            std::this_thread::sleep_for(300ms);
            code = static_cast<int>(alice.handler->deviceInfo(to).size());
        } else if (verb == "decrypted") {
            // When a message of `to` was last decrypted here, as seconds of the day; -1 for never.
            code = -1;
            for (const auto& device : alice.handler->deviceInfo(to)) {
                const std::string when = device.lastDecryptionTime.value_or("");
                if (when.size() < 19) continue;
                code = std::max(code, std::stoi(when.substr(11, 2)) * 3600 + std::stoi(when.substr(14, 2)) * 60 +
                                          std::stoi(when.substr(17, 2)));
            }
        } else if (verb == "hasatt") {
            // "hasatt <to> <size> <seed> <text>": whether a message of `to`
            // with this text and a pattern attachment of this size and seed
            // arrived: 0 yes, 1 not yet. `text` holds the size already.
            const std::size_t size = std::stoul(text);
            unsigned seed = 0;
            std::string wanted;
            in >> seed >> wanted;
            code = 1;
            for (const auto& message : alice.messagesWith(to)) {
                const auto& local = message->localAttachentData();
                if (message->content() != wanted || !local) continue;
                std::ifstream file(folder / "documents" / local->pathInDocuments, std::ios::binary);
                const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
                if (bytes == apptest::patternBytes(size, seed)) code = 0;
            }
        } else if (verb == "attachments") {
            // "attachments <from>": the attachments of `from` received and
            // decrypted here, oldest first, one line each in "attachments-<n>"
            // ("<name> <kind> <bytes>"), the plain files in "received/"; the
            // answer is their number.
            const app::LocalDataContext context{nullptr, logger, (folder / "documents").string()};
            const std::filesystem::path received = folder / "received";
            std::filesystem::create_directories(received);
            std::string listing;
            code = 0;
            auto messages = alice.messagesWith(to);
            std::stable_sort(messages.begin(), messages.end(), [](const auto& a, const auto& b) {
                return a->creationDate().value_or(framework::VelistoMessageModel::Date{}) <
                       b->creationDate().value_or(framework::VelistoMessageModel::Date{});
            });
            for (const auto& message : messages) {
                const auto& local = message->localAttachentData();
                if (message->outgoing() || !local) continue;
                const auto bytes = app::decrypted(*local, context);
                if (!bytes) continue;
                std::string name = std::filesystem::path(local->pathInDocuments).filename().string();
                if (const auto& descriptor = message->attachmentDescriptor(); descriptor && descriptor->fileName && !descriptor->fileName->empty())
                    name = *descriptor->fileName;
                static constexpr const char* kKinds[] = {"image", "gif", "video", "audio", "other"};
                listing += name + " " + kKinds[static_cast<int>(app::attachmentKind(*local, context))] + " " +
                           std::to_string(bytes->size()) + "\n";
                std::ofstream(received / std::filesystem::path(name).filename(), std::ios::binary)
                    .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
                ++code;
            }
            std::ofstream(folder / ("attachments-" + std::to_string(next) + ".tmp")) << listing;
            std::filesystem::rename(folder / ("attachments-" + std::to_string(next) + ".tmp"),
                                    folder / ("attachments-" + std::to_string(next)));
        } else if (verb == "read") {
            // The newest message with `to` is shown: its read receipt is scheduled.
            const auto messages = alice.messagesWith(to);
            code = messages.empty() ? -1 : 0;
            if (!messages.empty()) alice.service->scheduleReadReceipt(messages.back());
        } else if (verb == "got") {
            // "got <from> <text>": whether a message of `from` with this text
            // is stored: 0 as it came encrypted, 1 plain, -1 not (yet).
            code = -1;
            for (const auto& message : alice.messagesWith(to))
                if (!message->outgoing() && message->content() == text) code = message->secure() ? 0 : 1;
        } else if (verb == "state") {
            // The state of the newest message with `to`; -1 for none.
            const auto messages = alice.messagesWith(to);
            code = messages.empty() || !messages.back()->state() ? -1 : static_cast<int>(*messages.back()->state());
        }
        std::ofstream(folder / ("ack-" + std::to_string(next))) << code;
        ++next;
    }
    return 3;
}

// ---- bob, in the test ----

class MessagingProsody : public dazererkittest::TwoUserProsodyTest {
protected:
    MessagingProsody() : TwoUserProsodyTest("msg-prosody") {}
    void SetUp() override {
        TwoUserProsodyTest::SetUp();
        if (HasFatalFailure()) return;
        auto started = testsupport::RestTestServer::start(*ca_);
        ASSERT_TRUE(started) << started.error();
        files = std::move(started).value();
        ASSERT_TRUE(files->setRoute(storeChunks()));
        logger->add(capture);
        aliceJid = "alice@" + server_->domain();
        bobJid = "bob@" + server_->domain();
        std::filesystem::create_directories(dir_->path() / "alice");
        alice = spawnPeer(aliceJid, "pw-alice", "alice");
        ASSERT_TRUE(alice);
        bob = std::make_unique<ChatUser>(bobJid, "pw-bob", dir_->path() / "bob", server_->host(), server_->port(),
                                         files->baseUrl(), files->caFile().string(), logger);
        ASSERT_TRUE(bob->start());
        ASSERT_TRUE(waitUntil([&] { return bob->handler->connected(); }));
        ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(dir_->path() / "alice" / "ready"); }))
            << alice->logTail();
        ASSERT_EQ(command("subscribe " + bobJid), 0);
        std::this_thread::sleep_for(1s);
        dazererkit::AppInterfaceBridge::ackSubscriptionRequest(true, aliceJid);
        dazererkit::AppInterfaceBridge::subscribeToRosterWithOtherUser(aliceJid, aliceJid, {}, "");
        std::this_thread::sleep_for(1s);
        ASSERT_EQ(command("accept " + bobJid), 0);
        std::this_thread::sleep_for(1500ms);
    }
    // The attachment server keeps the chunks it is given with the API key.
    static testsupport::HttpRoute storeChunks() {
        testsupport::HttpRoute store;
        store.method = "*";
        store.path = "/chat/attachment/file/*";
        store.store = true;
        store.requiredHeader = std::make_pair(std::string("X-API-KEY"), std::string(kKey));
        return store;
    }
    void TearDown() override {
        if (alice) command("quit x");
        if (bob) (void)bob->handler->logOffFromChat("", false);
        if (bob) bob->repository->closeStore();  // the process has one repository database
        bob.reset();
        TwoUserProsodyTest::TearDown();
    }
    // Bob's program ends and starts again over his stored files; `between`
    // runs while nothing holds them.
    void restartBob(const std::function<void(const std::filesystem::path&)>& between) {
        (void)bob->handler->logOffFromChat("", false);
        bob->repository->closeStore();
        bob.reset();
        between(dir_->path() / "bob");
        bob = std::make_unique<ChatUser>(bobJid, "pw-bob", dir_->path() / "bob", server_->host(), server_->port(),
                                         files->baseUrl(), files->caFile().string(), logger);
        ASSERT_TRUE(bob->start());
        ASSERT_TRUE(waitUntil([&] { return bob->handler->connected(); }));
    }
    int countLines(const std::string& text) {
        int n = 0;
        for (const auto& line : capture->lines()) n += line.second.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    int command(const std::string& text) { return chattest::sendCommandFile(dir_->path() / "alice", ++commands, text); }
    std::unique_ptr<testsupport::ChildProcess> spawnPeer(const std::string& jid, const std::string& password,
                                                         const std::string& name) {
        std::filesystem::create_directories(dir_->path() / name);
        return chattest::spawnSelf("--peer",
                                   {jid, password, server_->host(), std::to_string(server_->port()),
                                    (dir_->path() / name).string(), files->baseUrl(), files->caFile().string()},
                                   name, dir_->path());
    }
    std::shared_ptr<framework::VelistoMessageModel> waitForMessage(std::size_t count) {
        std::vector<std::shared_ptr<framework::VelistoMessageModel>> messages;
        EXPECT_TRUE(waitUntil([&] {
            messages = bob->messagesWith(aliceJid);
            return messages.size() >= count;
        }));
        if (messages.size() < count)
            for (const auto& line : capture->lines()) std::cerr << "bob: " << line.second << "\n";
        return messages.empty() ? nullptr : messages.back();  // the newest
    }

    std::unique_ptr<testsupport::RestTestServer> files;
    std::shared_ptr<qvlogging::Logger> logger = qvlogging::Logger::create("bob");
    std::shared_ptr<apptest::LogCapture> capture = std::make_shared<apptest::LogCapture>();
    std::string aliceJid, bobJid;
    std::unique_ptr<testsupport::ChildProcess> alice;
    std::unique_ptr<ChatUser> bob;
    int commands = 0;
};

TEST_F(MessagingProsody, AMessageIsSentDeliveredAndRead) {
    ASSERT_EQ(command("send " + bobJid + " hello-bob"), 0) << alice->logTail();
    auto received = waitForMessage(1);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->content(), "hello-bob");
    EXPECT_EQ(received->state(), dazererkit::MessageStateModel::delivered);
    const int delivered = static_cast<int>(dazererkit::MessageStateModel::delivered);
    const int read = static_cast<int>(dazererkit::MessageStateModel::read);
    int last = -5;
    EXPECT_TRUE(waitUntil([&] { return (last = command("state " + bobJid)) == delivered; })) << last;
    bob->service->scheduleReadReceipt(received);
    EXPECT_TRUE(waitUntil([&] { return command("state " + bobJid) == read; })) << alice->logTail();
    EXPECT_EQ(bob->messagesWith(aliceJid).front()->state(), dazererkit::MessageStateModel::read);
}

// A partner's client chooses its messages' identifiers, and a time-based
// one carries a date: one past the year 2262, beyond what the clock holds,
// leaves the message at its receive time, between the messages around it.
TEST_F(MessagingProsody, AMessageWhoseIdentifierDatesItPastTheClockSortsAtItsReceiveTime) {
    ASSERT_EQ(command("send " + bobJid + " first"), 0) << alice->logTail();
    ASSERT_TRUE(waitForMessage(1));
    const auto before = std::chrono::system_clock::now();
    const auto farAhead = chatmodeltest::timeBasedId(int64_t(1) << 36, 7);  // the year 4147
    ASSERT_EQ(command("sendid " + bobJid + " " + farAhead.uuidString() + " far-ahead"), 0) << alice->logTail();
    ASSERT_TRUE(waitForMessage(2));
    const auto after = std::chrono::system_clock::now();
    // An identifier's date holds whole seconds: the next message is sent in
    // a later second, so that its date sorts it after the one received.
    std::this_thread::sleep_for(1100ms);
    ASSERT_EQ(command("send " + bobJid + " last"), 0) << alice->logTail();
    ASSERT_TRUE(waitForMessage(3));

    const auto messages = bob->messagesWith(aliceJid);
    std::vector<std::string> texts;
    for (const auto& message : messages) texts.push_back(message->content().value_or(""));
    EXPECT_EQ(texts, (std::vector<std::string>{"first", "far-ahead", "last"}));
    const auto stored = bob->repository->loadEvent(farAhead.uuidString());
    ASSERT_TRUE(stored);
    const auto date = (*stored)->creationDate();
    ASSERT_TRUE(date);
    // Its receive time, within the store's rounding; the sort key the same.
    EXPECT_GE(*date, before - 1ms);
    EXPECT_LE(*date, after + 1ms);
    const auto sortKey = (*stored)->creationDateNonOpt();
    EXPECT_LT(sortKey > *date ? sortKey - *date : *date - sortKey, 1ms);
}

TEST_F(MessagingProsody, BobsSecondDeviceReadsTheMessageAndTheSyncMarksItReadOnHisFirst) {
    auto bob2 = spawnPeer(bobJid, "pw-bob", "bob2");
    ASSERT_TRUE(bob2);
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(dir_->path() / "bob2" / "ready"); }))
        << bob2->logTail();
    int bob2Commands = 0;
    auto onBob2 = [&](const std::string& text) {
        return chattest::sendCommandFile(dir_->path() / "bob2", ++bob2Commands, text);
    };
    // Alice learns bob's second device, so her message reaches both.
    ASSERT_TRUE(waitUntil([&] { return command("rescan " + bobJid) >= 2; })) << alice->logTail();
    ASSERT_EQ(command("send " + bobJid + " seen-elsewhere"), 0) << alice->logTail();
    auto received = waitForMessage(1);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->state(), dazererkit::MessageStateModel::delivered);
    const int read = static_cast<int>(dazererkit::MessageStateModel::read);
    ASSERT_TRUE(waitUntil([&] { return onBob2("state " + aliceJid) >= 0; })) << bob2->logTail();

    // Bob reads it on his second device: the receipt reaches alice, the sync his first device.
    ASSERT_EQ(onBob2("read " + aliceJid), 0);
    EXPECT_EQ(onBob2("state " + aliceJid), read);
    EXPECT_TRUE(waitUntil([&] { return command("state " + bobJid) == read; })) << alice->logTail();
    EXPECT_TRUE(waitUntil([&] {
        return bob->messagesWith(aliceJid).front()->state() == dazererkit::MessageStateModel::read;
    })) << bob2->logTail();
    EXPECT_TRUE(bob->messagesWith(aliceJid).front()->readTime().has_value());
    onBob2("quit x");
}

// Carol, who once got a message from Bob and so knows his address, returns
// an error stanza with the identifier of Bob's message to Alice: it stays as
// it was. Her error for Bob's message to her (she is its partner) marks
// that one failed.
TEST_F(MessagingProsody, AnErrorFromAnyoneButTheMessagesPartnerLeavesItsState) {
    ASSERT_TRUE(server_->registerUser("carol", "pw-carol"));
    const std::string carolJid = "carol@" + server_->domain();
    const auto carolPeer = [&](std::vector<std::string> extra) {
        testsupport::ChildProcess::Options peer;
        peer.program = testsupport::python3().string();
        peer.args = {testsupport::supportFile("xmpp_chat_peer.py").string(), "--port", std::to_string(server_->port()),
                     "--ca", server_->caFile().string(), "--jid", carolJid + "/x", "--password", "pw-carol",
                     "--timeout", "30"};
        peer.args.insert(peer.args.end(), extra.begin(), extra.end());
        peer.logDir = dir_->path();
        peer.name = "carol";
        return testsupport::ChildProcess::spawn(peer);
    };
    const auto send = [&](const std::string& text, const std::string& to, bool secure) {
        std::promise<std::optional<std::string>> done;
        bob->service->sendMessage(text, to, secure, std::nullopt, [&done](std::optional<std::string> r) { done.set_value(r); });
        auto result = done.get_future();
        EXPECT_EQ(result.wait_for(30s), std::future_status::ready);
    };
    const auto newest = [&](const std::string& with) {
        const auto messages = bob->messagesWith(with);
        return messages.empty() ? nullptr : messages.back();
    };

    ASSERT_EQ(command("send " + bobJid + " hello-bob"), 0) << alice->logTail();
    ASSERT_TRUE(waitForMessage(1));
    send("hello-alice", aliceJid, true);
    const auto toAlice = newest(aliceJid);
    ASSERT_TRUE(toAlice && toAlice->outgoing());
    ASSERT_TRUE(waitUntil([&] { return command("got " + bobJid + " hello-alice") == 0; })) << alice->logTail();
    const auto aliceState = toAlice->state();
    ASSERT_NE(aliceState, dazererkit::MessageStateModel::error);

    auto listening = carolPeer({"--expect", "1", "--expect-from", bobJid});
    ASSERT_TRUE(listening) << listening.error();
    std::this_thread::sleep_for(2s);
    send("hello-carol", carolJid, false);
    ASSERT_EQ((*listening)->waitForExit(30s), 0) << (*listening)->logTail();
    const auto heard = nlohmann::json::parse((*listening)->stdoutText().substr(0, (*listening)->stdoutText().find('\n')));
    const std::string bobFull = heard.value("from", std::string());
    ASSERT_NE(bobFull.find('/'), std::string::npos) << bobFull;
    const auto toCarol = newest(carolJid);
    ASSERT_TRUE(toCarol && toCarol->outgoing());

    const auto errorFor = [&](const std::shared_ptr<framework::VelistoMessageModel>& message) {
        return "<message xmlns='jabber:client' type='error' to='" + bobFull + "' id='" +
               message->eventIdentifier().uuidString() +
               "'><error type='cancel'><service-unavailable xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></message>";
    };
    auto refusing = carolPeer({"--stanza", errorFor(toAlice), "--stanza", errorFor(toCarol)});
    ASSERT_TRUE(refusing) << refusing.error();
    ASSERT_EQ((*refusing)->waitForExit(30s), 0) << (*refusing)->logTail();
    EXPECT_TRUE(waitUntil([&] {
        const auto stored = bob->repository->loadEvent(toCarol->eventIdentifier().uuidString());
        return stored && (*stored)->state() == dazererkit::MessageStateModel::error;
    })) << "the partner's refusal";
    EXPECT_TRUE(waitUntil([&] { return countLines("A send report for a message of another conversation was dropped.") == 1; }));
    const auto stored = bob->repository->loadEvent(toAlice->eventIdentifier().uuidString());
    ASSERT_TRUE(stored);
    EXPECT_NE((*stored)->state(), dazererkit::MessageStateModel::error);
}

// Bob's ratchet store is restored from a backup taken one ratchet step
// earlier: his state for alice's device no longer matches hers.
TEST_F(MessagingProsody, AfterARestoredRatchetStoreAlicesDeviceIsReKeyedOnceAndHerNextMessageDecrypts) {
    const int delivered = static_cast<int>(dazererkit::MessageStateModel::delivered);
    const auto backup = dir_->path() / "bob-backup";
    auto copyStore = [](const std::filesystem::path& from, const std::filesystem::path& to) {
        std::filesystem::create_directories(to);
        for (const auto& entry : std::filesystem::directory_iterator(to))
            if (entry.path().filename().string().rfind("conv.db", 0) == 0) std::filesystem::remove(entry.path());
        for (const auto& entry : std::filesystem::directory_iterator(from))
            if (entry.path().filename().string().rfind("conv.db", 0) == 0)
                std::filesystem::copy_file(entry.path(), to / entry.path().filename());
    };
    ASSERT_EQ(command("send " + bobJid + " one"), 0) << alice->logTail();
    ASSERT_TRUE(waitForMessage(1));
    ASSERT_TRUE(waitUntil([&] { return command("state " + bobJid) == delivered; }));
    ASSERT_NO_FATAL_FAILURE(restartBob([&](const std::filesystem::path& folder) { copyStore(folder, backup); }));
    ASSERT_EQ(command("send " + bobJid + " two"), 0) << alice->logTail();
    ASSERT_TRUE(waitForMessage(2));
    ASSERT_TRUE(waitUntil([&] { return command("state " + bobJid) == delivered; }));
    ASSERT_NO_FATAL_FAILURE(restartBob([&](const std::filesystem::path& folder) { copyStore(backup, folder); }));

    const int decryptedBefore = command("decrypted " + bobJid);
    ASSERT_EQ(command("send " + bobJid + " three"), 0) << alice->logTail();
    auto error = waitForMessage(3);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isErrorMessage());
    EXPECT_EQ(error->state(), dazererkit::MessageStateModel::error);
    ASSERT_TRUE(waitUntil([&] { return countLines("Perform re-key for " + aliceJid + "/") == 1; }));
    // Bob's re-key reaches alice's device: the first message of bob she can decrypt since.
    ASSERT_TRUE(waitUntil([&] { return command("decrypted " + bobJid) != decryptedBefore; }));

    ASSERT_EQ(command("send " + bobJid + " four"), 0) << alice->logTail();
    auto next = waitForMessage(4);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->content(), "four");
    EXPECT_FALSE(next->isErrorMessage());
    EXPECT_TRUE(waitUntil([&] { return countLines(", re-key command successful") == 1; }));
    EXPECT_EQ(countLines("Perform re-key for "), 1);
}

TEST_F(MessagingProsody, AnAttachmentTravelsInThreeChunksAndIsStoredLocally) {
    constexpr std::size_t kSize = 2621440;
    ASSERT_EQ(command("sendatt " + bobJid + " " + std::to_string(kSize) + " 5"), 0) << alice->logTail();
    auto received = waitForMessage(1);
    ASSERT_TRUE(received);
    const bool kept = waitUntil([&] {
        auto m = bob->messagesWith(aliceJid);
        return !m.empty() && m.front()->localAttachentData().has_value();
    });
    if (!kept)
        for (const auto& line : capture->lines()) std::cerr << "bob: " << line.second << "\n";
    ASSERT_TRUE(kept);
    const auto local = bob->messagesWith(aliceJid).front()->localAttachentData();
    EXPECT_EQ(local->pathInDocuments, aliceJid + "/report.bin");
    std::ifstream in(dir_->path() / "bob" / "documents" / local->pathInDocuments, std::ios::binary);
    const std::vector<std::uint8_t> stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(stored, apptest::patternBytes(kSize, 5));
    auto requests = files->requests();
    ASSERT_TRUE(requests);
    int puts = 0;
    for (const auto& r : *requests) {
        if (r.method != "PUT") continue;
        ++puts;
        EXPECT_EQ(r.header("X-API-KEY"), kKey);
    }
    EXPECT_EQ(puts, 3);
    for (const auto& line : capture->lines()) EXPECT_EQ(line.second.find(kKey), std::string::npos);
}

// Attachments whose names carry direction overrides and other invisible
// characters a partner may use to disguise a file ("\u202Egnp.exe" reads
// "exe.png"): each arrives, is kept under a name without them, and is
// offered under that name; a name of invisible characters alone is kept
// under a made-up name and offered as "attachment". Sent at once, as a user
// sends several files: an attachment message once went out as its text alone
// when its upload ended before its descriptor was taken.
class MessagingProsodyNames : public MessagingProsody {};

TEST_F(MessagingProsodyNames, AttachmentNamesWithInvisibleCharactersArriveUnderAVisibleName) {
    const struct {
        std::string sent, kept;
    } rows[] = {
        {"\u202Egnp.exe", "gnp.exe"},
        {"in\u2066voice\u2069\u200F.pdf", "invoice.pdf"},
        {"zero\u200Bwidth\uFEFF.txt", "zerowidth.txt"},
        {"\u202D\u202A\u202B\u202C\u2067\u2068\u061C\u200E", ""},  // nothing visible is left
    };
    const auto folder = dir_->path() / "outgoing";
    std::filesystem::create_directories(folder);
    unsigned seed = 20;
    for (const auto& row : rows) {
        const auto file = folder / row.sent;
        std::ofstream(file, std::ios::binary) << "content " << seed++;
        ASSERT_EQ(command("sendfile " + bobJid + " " + file.string() + " named"), 0) << alice->logTail();
    }
    std::vector<std::shared_ptr<framework::VelistoMessageModel>> received;
    ASSERT_TRUE(waitUntil([&] {
        received = bob->messagesWith(aliceJid);
        return received.size() == std::size(rows) &&
               std::all_of(received.begin(), received.end(), [](const auto& m) { return m->localAttachentData().has_value(); });
    })) << received.size() << " arrived" << [&] {
        std::string kept;
        for (const auto& m : received) kept += std::string(" ") + (m->localAttachentData() ? "kept" : "not kept");
        return kept;
    }();
    std::stable_sort(received.begin(), received.end(), [](const auto& a, const auto& b) {
        return a->creationDate().value_or(framework::VelistoMessageModel::Date{}) <
               b->creationDate().value_or(framework::VelistoMessageModel::Date{});
    });
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].kept);
        const auto& message = *received[i];
        EXPECT_EQ(message.content(), "named");
        const auto kept = std::filesystem::path(message.localAttachentData()->pathInDocuments).filename().string();
        if (rows[i].kept.empty()) {
            EXPECT_EQ(app::suggestedAttachmentName(message), "attachment");
            EXPECT_FALSE(kept.empty());
        } else {
            EXPECT_EQ(kept, rows[i].kept);
            EXPECT_EQ(app::suggestedAttachmentName(message), rows[i].kept);
        }
        EXPECT_EQ(kept.find("\xE2\x80"), std::string::npos) << "no U+2000 block format character is kept";
    }
    EXPECT_EQ(countLines("Error in Loading Attachment"), 0);
}

// The contact screens' chat calls over bob's service: a rescan finds
// alice's second device, the device list reads it, and a re-key of it
// reaches that device as a new session it decrypts.
TEST_F(MessagingProsody, TheContactChatListsAlicesSecondDeviceAndReKeysIt) {
    const auto chat = app::ContactChatServices::over([service = bob->service] { return service; });
    std::vector<dazererkit::DeviceInfo> devices;
    ASSERT_TRUE(waitUntil([&] {
        chat.rescanUserDevices(aliceJid);
        devices = chat.deviceInfo(aliceJid);
        return devices.size() == 1;
    })) << devices.size();
    const auto first = devices.front().deviceId;

    auto alice2 = spawnPeer(aliceJid, "pw-alice", "alice2");
    ASSERT_TRUE(alice2);
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(dir_->path() / "alice2" / "ready"); }))
        << alice2->logTail();
    int alice2Commands = 0;
    auto onAlice2 = [&](const std::string& text) {
        return chattest::sendCommandFile(dir_->path() / "alice2", ++alice2Commands, text);
    };
    ASSERT_TRUE(waitUntil([&] {
        chat.rescanUserDevices(aliceJid);
        devices = chat.deviceInfo(aliceJid);
        return devices.size() == 2;
    })) << devices.size();
    std::string secondId;
    for (const auto& device : devices)
        if (device.deviceId && device.deviceId != first) secondId = *device.deviceId;
    ASSERT_FALSE(secondId.empty());

    // The rescan greeted the new device; the re-key's new session is
    // decrypted there later.
    int before = -1;
    ASSERT_TRUE(waitUntil([&] { return (before = onAlice2("decrypted " + bobJid)) >= 0; })) << alice2->logTail();
    std::this_thread::sleep_for(1100ms);
    chat.rekeyDevice(aliceJid, secondId);
    EXPECT_TRUE(waitUntil([&] { return onAlice2("decrypted " + bobJid) > before; })) << alice2->logTail();
    EXPECT_EQ(onAlice2("quit x"), 0);
    EXPECT_EQ(alice2->waitForExit(30s), 0) << alice2->logTail();
}

TEST_F(MessagingProsody, ARefusedChunkFailsTheSendAndMarksTheMessage) {
    testsupport::HttpRoute refuse;
    refuse.method = "PUT";
    refuse.path = "/chat/attachment/file/*";
    refuse.status = 413;
    ASSERT_TRUE(files->setRoute(refuse));
    EXPECT_EQ(command("sendatt " + bobJid + " 2621440 6"), 1) << alice->logTail();
    EXPECT_EQ(command("state " + bobJid), static_cast<int>(dazererkit::MessageStateModel::error));
    auto requests = files->requests();
    ASSERT_TRUE(requests);
    EXPECT_EQ(requests->size(), 3u);  // every chunk was tried
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(bob->messagesWith(aliceJid).empty());
}

// The resend of a failed message, as bob's bubble offers it, over his chat
// service: a test of its own (its sends of the attachment take a while).
class MessagingProsodyResend : public MessagingProsody {};

TEST_F(MessagingProsodyResend, AFailedAttachmentMessageIsResentWithItsAttachmentAndReplacedOnlyOnceSent) {
    testsupport::HttpRoute refuse;
    refuse.method = "PUT";
    refuse.path = "/chat/attachment/file/*";
    refuse.status = 413;
    ASSERT_TRUE(files->clearRoutes());
    ASSERT_TRUE(files->setRoute(refuse));
    const auto picture = apptest::patternBytes(300000, 9);
    std::promise<std::optional<std::string>> first;
    bob->service->sendMessage("look", aliceJid, true, app::LocalAttachmentDescriptor{picture, std::string("look.png")},
                              [&first](std::optional<std::string> r) { first.set_value(r); });
    auto firstResult = first.get_future();
    ASSERT_EQ(firstResult.wait_for(30s), std::future_status::ready);
    ASSERT_TRUE(firstResult.get()) << "the refused attachment fails the send";
    auto stored = bob->messagesWith(aliceJid);
    ASSERT_EQ(stored.size(), 1u);
    const auto original = stored.front();
    ASSERT_EQ(original->state(), dazererkit::MessageStateModel::error);
    ASSERT_TRUE(original->localAttachentData());

    // The resend action as the bubble offers it, over bob's chat service.
    app::AttachmentCache cache;
    app::ChatMessageActionServices services;
    services.repository = [this] { return bob->repository; };
    services.send = [this](const std::string& text, const std::string& to, bool secure,
                           std::optional<app::LocalAttachmentDescriptor> attachment,
                           app::ChatMessageActionServices::SendCompletion completion) {
        bob->service->sendMessage(text, to, secure, std::move(attachment), std::move(completion));
    };
    services.attachments.cache = &cache;
    services.attachments.documentsDirectory = (dir_->path() / "bob" / "documents").string();
    const auto resend = [&] {
        for (const auto& action : app::chatMessageActions(original, services))
            if (action->actionType() == framework::MessageAction::ActionType::sendRetry)
                action->action()(nullptr, nullptr, [](auto) {});
    };
    const auto originalStored = [&] {
        for (const auto& message : bob->messagesWith(aliceJid))
            if (message->eventIdentifier() == original->eventIdentifier()) return true;
        return false;
    };

    // Still refused: the copy fails as well, and the original stays.
    resend();
    ASSERT_TRUE(waitUntil([&] {
        auto messages = bob->messagesWith(aliceJid);
        return messages.size() == 2 && messages.front()->state() == dazererkit::MessageStateModel::error;
    }));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(originalStored());

    // Accepted again: alice gets the text with the attachment, and only then
    // is the original gone.
    ASSERT_TRUE(files->clearRoutes());
    ASSERT_TRUE(files->setRoute(storeChunks()));
    resend();
    EXPECT_TRUE(waitUntil([&] { return command("hasatt " + bobJid + " 300000 9 look") == 0; })) << alice->logTail();
    EXPECT_TRUE(waitUntil([&] { return !originalStored(); }));
}

}  // namespace

int main(int argc, char** argv) {
    testsupport::TestMainQueue mainQueue(std::make_shared<platform::ThreadRunLoop>());
    if (argc >= 9 && std::string(argv[1]) == "--peer") return runPeer(argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
