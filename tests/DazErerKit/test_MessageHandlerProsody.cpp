// The chat engine through a real prosody, each engine in its own process:
// alice and bob's second device in helper processes (this binary re-run with
// --alice) that follow commands from files, bob in the test process. Both start through
// MessageHandler, become connected from the library's health reports,
// exchange a secure message and receipts, and bob fetches from the archive
// what alice sent while he was logged off; alice publishes her presence and
// bob loads it; an attachment descriptor arrives whole. A wrong password
// fails the start, a password changed between connections fails the
// reconnect, and a query broken by the server's stop keeps the query mark.
// Then subscriptions with a
// message (accepted and refused), a second device of alice coming and
// going, and bob's pre-key maintenance.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <set>
#include <mutex>
#include <thread>

#include <signal.h>

#include <nlohmann/json.hpp>

#include <platform/DefaultsSuite.h>
#include <platform/MainQueue.h>
#include <platform/ThreadRunLoop.h>
#include "testsupport/TestMainQueue.h"

#include "DazErerKit/AppInterfaceBridge.h"
#include "DazErerKit/AttachmentsBridge.h"
#include "DazErerKit/MessageHandler.h"
#include "HelperProcess.h"
#include "TwoUserProsodyTest.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/SupportFiles.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestCa.h"

using namespace std::chrono_literals;
using namespace dazererkit;
using nlohmann::json;

namespace {

SetupData engineSetup(const std::string& user, const std::string& password, const std::filesystem::path& folder,
                      const std::string& host, int port)
{
    std::filesystem::create_directories(folder);
    return SetupData(user, password, (folder / "conv.db").string(), (folder / "repo.db").string(),
                     std::vector<uint8_t>(32, 9), host, folder.string(), port, ChatLibLogLevel::warning);
}

void appendLine(const std::filesystem::path& file, const std::string& line)
{
    static std::mutex fileMutex;
    std::lock_guard lock(fileMutex);
    std::ofstream(file, std::ios::app) << line << "\n";
}

// Handlers that write what the engine hands over, one JSON line each, and
// accept every subscription request off the library's thread.
struct Recorder {
    std::filesystem::path folder;
    std::mutex mutex;
    std::vector<std::string> requests;

    void install(MessageHandler& engine)
    {
        engine.setReceiveHandler([this](const ReceiveMessageModel& m, const std::optional<AttachmentDescriptorModel>& a,
                                        const std::optional<CommandOrSyncModel>& c) -> int32_t {
            json line{{"from", m.address.value_or("")}, {"content", m.content.value_or("")},
                      {"msg_id", m.msgId.value_or("")}, {"sibling", m.sibling.value_or(false)}};
            if (a) line["attachment"] = jsonDictionary(*a);
            if (c && c->cmd) line["cmd"] = c->cmd->command.value_or("");
            if (c && c->sync) {
                line["sync"] = c->sync->command.value_or("");
                line["or"] = c->sync->orField.value_or("");
            }
            appendLine(folder / "inbox.jsonl", line.dump());
            return 0;
        });
        engine.setStateHandler([this](std::optional<int64_t> id, std::optional<MessageHandlerError> error,
                                      std::optional<ReceiveMsgErrorModel>, std::optional<SendMessageStatusModel> s) {
            appendLine(folder / "states.jsonl",
                       json{{"id", id.value_or(0)}, {"ok", !error}, {"msg_id", s ? s->msgId.value_or("") : ""}}.dump());
        });
        engine.setNotifiyHandler([this](std::optional<int32_t>, std::optional<std::string>,
                                        const ChatLibNotificationModel& note) {
            if (note.stSR && note.stSR->address) {
                std::lock_guard lock(mutex);
                requests.push_back(*note.stSR->address);
            }
        });
    }
    int accept()
    {
        std::vector<std::string> taken;
        {
            std::lock_guard lock(mutex);
            taken.swap(requests);
        }
        for (const auto& jid : taken) {
            AppInterfaceBridge::ackSubscriptionRequest(true, jid);
            AppInterfaceBridge::subscribeToRosterWithOtherUser(jid, jid, {}, "");
        }
        return static_cast<int>(taken.size());
    }
};

// The application's conversations, in memory: hasOmemo by partner.
class MemoryConversations : public MessageHandlerConversations {
public:
    std::optional<bool> hasOmemo(const std::string& user) override
    {
        std::lock_guard lock(mutex_);
        return omemo_[user];
    }
    void setHasOmemo(const std::string& user, bool value) override
    {
        std::lock_guard lock(mutex_);
        omemo_[user] = value;
    }

private:
    std::mutex mutex_;
    std::map<std::string, bool> omemo_;
};

std::vector<json> readLines(const std::filesystem::path& file)
{
    std::vector<json> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        auto parsed = json::parse(line, nullptr, false);
        if (!parsed.is_discarded()) out.push_back(parsed);
    }
    return out;
}

MessageHandler::Options engineOptions(const std::filesystem::path& folder)
{
    MessageHandler::Options options;
    options.defaults = platform::DefaultsSuite::atPath(folder / "defaults.json");
    return options;
}

// The plaintext of the attachment alice sends: 2500 bytes in three chunks.
std::vector<uint8_t> attachmentBytes()
{
    std::vector<uint8_t> data(2500);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + 7);
    return data;
}

// ---- alice's process ----

int runAlice(char** argv)
{
    const std::filesystem::path folder = argv[4];
    AppInterfaceBridge::setTrustedCaFile(argv[7]);
    auto engine = MessageHandler::make(engineOptions(folder));
    Recorder recorder{folder, {}, {}};
    recorder.install(*engine);
    const SetupData setup = engineSetup(argv[2], argv[3], folder, argv[5], std::stoi(argv[6]));
    const std::string device = folder.filename().string();
    auto started = engine->start(setup, ExtendedSetupData(device + "-desk", "hw-" + device, false));
    if (!started) {
        std::cerr << "start failed: " << started.error().description() << "\n";
        return 2;
    }
    std::ofstream(folder / "ready") << 1;
    const auto end = std::chrono::steady_clock::now() + 150s;
    for (int next = 1; std::chrono::steady_clock::now() < end;) {
        const auto file = folder / ("cmd-" + std::to_string(next));
        if (!std::filesystem::exists(file)) {
            recorder.accept();
            std::this_thread::sleep_for(20ms);
            continue;
        }
        std::ifstream in(file);
        std::string verb, to, id, text;
        in >> verb;
        int32_t code = 0;
        if (verb == "quit") {
            (void)engine->logOffFromChat(setup.dbName, false);
            std::ofstream(folder / ("ack-" + std::to_string(next))) << 0;
            return 0;
        }
        if (verb == "subscribe") {
            in >> to;
            AppInterfaceBridge::subscribeToRosterWithOtherUser(to, to, {}, "");
        } else if (verb == "status") {
            int32_t state = 0;
            in >> state >> text;
            engine->updateOwnPEPStatus(state, text);
        } else if (verb == "ask") {
            in >> to >> text;
            engine->subscribeToRoster(to, to, {}, text);
        } else if (verb == "roster") {
            // The entry's subscription state number, or -1 for none.
            in >> to;
            const auto item = engine->getRosterItem(to);
            code = item ? static_cast<int32_t>(item->subsType.value_or(-1)) : -1;
        } else if (verb == "remove-device") {
            in >> id;
            engine->removeDeviceAndPrekeyBundle(id);
        } else if (verb == "auto-expired") {
            // An automatic state whose end lies a minute back.
            in >> text;
            engine->updateOwnAutoPEPStatus(2, text, std::chrono::system_clock::now() - 60s);
        } else if (verb == "phone-call") {
            engine->updatePhoneStatus(PEPPhoneState::call, std::chrono::system_clock::now() + 1h);
        } else if (verb == "attach") {
            // A secure message with the descriptor of an attachment whose
            // chunks lie in the helper's folder.
            in >> to >> id;
            const auto chunks = folder / "chunks";
            std::filesystem::create_directories(chunks);
            auto array = modelFromJsonString<ChunkArrayModel>(
                AttachmentsBridge::encryptSplitAttachment(attachmentBytes(), chunks.string(), 1000));
            if (!array) return 4;
            const auto descriptor = attachmentDescriptorFromArray(*array, chunks.string(), std::nullopt,
                                                                  std::string("application/octet-stream"));
            auto sent = engine->sendMessageNormal(std::string("see-attachment"), *UUID::parse(id), to,
                                                  jsonString(descriptor), std::nullopt,
                                                  MessageHandler::MessageType::normal, true);
            code = sent ? 0 : static_cast<int32_t>(sent.error().code);
        } else if (verb == "send") {
            in >> to >> id >> text;
            auto sent = engine->sendMessageNormal(text, *UUID::parse(id), to, std::nullopt, std::nullopt,
                                                  MessageHandler::MessageType::normal, true);
            code = sent ? 0 : static_cast<int32_t>(sent.error().code);
            if (!sent) std::cerr << "send failed: " << sent.error().description << "\n";
        }
        std::ofstream(folder / ("ack-" + std::to_string(next))) << code;
        ++next;
    }
    return 3;
}

// ---- the test process: bob ----

class EngineProsody : public dazererkittest::TwoUserProsodyTest {
protected:
    EngineProsody() : dazererkittest::TwoUserProsodyTest("engine-prosody") {}

    // Alice's engine runs in a helper process from the start; bob's in the
    // test, in bobFolder.
    void SetUp() override
    {
        dazererkittest::TwoUserProsodyTest::SetUp();
        if (HasFatalFailure()) return;
        aliceJid = "alice@" + server_->domain();
        bobJid = "bob@" + server_->domain();
        bobFolder = dir_->path() / "bob";
        alice = spawnPeer("alice", "alice");
        ASSERT_TRUE(alice);
    }

    // An engine of `user` in a process of its own, its files in `folder`.
    std::unique_ptr<testsupport::ChildProcess> spawnPeer(const std::string& user, const std::string& folder)
    {
        std::filesystem::create_directories(dir_->path() / folder);
        return chattest::spawnSelf("--alice",
                                   {user + "@" + server_->domain(), "pw-" + user, (dir_->path() / folder).string(),
                                    server_->host(), std::to_string(server_->port()), server_->caFile().string()},
                                   folder, dir_->path());
    }
    int command(const std::string& text)
    {
        return chattest::sendCommandFile(dir_->path() / "alice", ++commands_, text);
    }
    // The inbox line of a message id, or null.
    static json find(const std::vector<json>& lines, const std::string& key, const std::string& value)
    {
        for (const auto& l : lines) {
            if (l.value(key, std::string()) == value) return l;
        }
        return nullptr;
    }

    // One presence load through bob's engine, waited for.
    static KitResult<PEPStateInfo, PepStateLoadingError> load(MessageHandler& engine, const std::string& user)
    {
        auto promise = std::make_shared<std::promise<KitResult<PEPStateInfo, PepStateLoadingError>>>();
        auto future = promise->get_future();
        engine.pepStateInfo(user, [promise](KitResult<PEPStateInfo, PepStateLoadingError> r) { promise->set_value(r); });
        if (future.wait_for(30s) != std::future_status::ready) return PepStateLoadingError::unexpectedError;
        return future.get();
    }

    int commands_ = 0;
    std::string aliceJid;
    std::string bobJid;
    std::filesystem::path bobFolder;
    std::unique_ptr<testsupport::ChildProcess> alice;
};

TEST_F(EngineProsody, StartSendReceiveReceiptsArchiveAndWrongPassword)
{
    auto bob = MessageHandler::make(engineOptions(bobFolder));
    Recorder recorder{bobFolder, {}, {}};
    recorder.install(*bob);
    auto conversations = std::make_shared<MemoryConversations>();
    bob->setConversations(conversations);
    const SetupData bobSetup = engineSetup(bobJid, "pw-bob", bobFolder, server_->host(), server_->port());
    auto started = bob->start(bobSetup, ExtendedSetupData("bob-desk", "hw-b", false));
    ASSERT_TRUE(started) << started.error().description();
    EXPECT_TRUE(bob->started());
    ASSERT_TRUE(waitUntil([&] { return bob->connected(); }));
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(dir_->path() / "alice" / "ready"); }))
        << alice->logTail();
    // Bob's second device, in a third process.
    auto bob2 = spawnPeer("bob", "bob2");
    ASSERT_TRUE(bob2);
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(dir_->path() / "bob2" / "ready"); }))
        << bob2->logTail();

    // No command goes to a partner without known devices on the server.
    bob->sendCommand(std::string("nobody@") + server_->domain(), MessageHandler::Command::ping);

    // Mutual subscription, so that each may read the other's devices.
    ASSERT_EQ(command("subscribe " + bobJid), 0);
    ASSERT_TRUE(waitUntil([&] { return recorder.accept() > 0; }));
    std::this_thread::sleep_for(1500ms);
    recorder.accept();

    // Alice's secure message reaches bob's handler; her state handler reports success.
    const std::string firstId = UUID::timeBased().uuidString();
    ASSERT_EQ(command("send " + bobJid + " " + firstId + " hello-bob"), 0) << alice->logTail();
    ASSERT_TRUE(waitUntil([&] { return !find(readLines(bobFolder / "inbox.jsonl"), "msg_id", firstId).is_null(); }));
    EXPECT_EQ(find(readLines(bobFolder / "inbox.jsonl"), "msg_id", firstId)["content"], "hello-bob");
    ASSERT_TRUE(waitUntil([&] {
        const auto states = readLines(dir_->path() / "alice" / "states.jsonl");
        for (const auto& s : states) {
            if (s.value("ok", false)) return true;
        }
        return false;
    })) << alice->logTail();

    // Her attachment descriptor reaches bob's handler intact: its chunks
    // decrypt to the bytes she encrypted.
    const std::string attachId = UUID::timeBased().uuidString();
    ASSERT_EQ(command("attach " + bobJid + " " + attachId), 0) << alice->logTail();
    ASSERT_TRUE(waitUntil([&] { return !find(readLines(bobFolder / "inbox.jsonl"), "msg_id", attachId).is_null(); }));
    {
        const json line = find(readLines(bobFolder / "inbox.jsonl"), "msg_id", attachId);
        EXPECT_EQ(line["content"], "see-attachment");
        ASSERT_TRUE(line.contains("attachment")) << line.dump();
        const auto descriptor = modelFromDict<AttachmentDescriptorModel>(line["attachment"]);
        EXPECT_EQ(descriptor.fileType, "application/octet-stream");
        ASSERT_TRUE(descriptor.chunks && descriptor.chunkSize && descriptor.baseUriLocal);
        EXPECT_EQ(descriptor.chunks->size(), 3u);
        std::vector<uint8_t> joined;
        for (const auto& chunk : *descriptor.chunks) {
            auto part = AttachmentsBridge::decryptChunk(jsonString(chunk), static_cast<int32_t>(*descriptor.chunkSize),
                                                        *descriptor.baseUriLocal);
            ASSERT_TRUE(part) << part.error().description;
            joined.insert(joined.end(), part->begin(), part->end());
        }
        EXPECT_EQ(joined, attachmentBytes());
    }

    // Bob's read receipt reaches alice as "rr" and his second device as a
    // sync with "or" alice; a delivery receipt reaches alice only.
    MessageHandler::ReceiptMessage read{false, aliceJid, *UUID::parse(firstId)};
    EXPECT_TRUE(bob->sendReadReceipt(read, true));
    EXPECT_TRUE(bob->sendDeliveryReceipt(read, true));
    ASSERT_TRUE(waitUntil([&] { return !find(readLines(dir_->path() / "bob2" / "inbox.jsonl"), "sync", "rr").is_null(); }))
        << bob2->logTail();
    EXPECT_EQ(find(readLines(dir_->path() / "bob2" / "inbox.jsonl"), "sync", "rr")["or"], aliceJid);
    ASSERT_TRUE(waitUntil([&] {
        const auto inbox = readLines(dir_->path() / "alice" / "inbox.jsonl");
        return !find(inbox, "cmd", "rr").is_null() && !find(inbox, "cmd", "dr").is_null();
    })) << alice->logTail();
    EXPECT_EQ(find(readLines(dir_->path() / "alice" / "inbox.jsonl"), "cmd", "rr")["msg_id"], firstId);
    EXPECT_EQ(conversations->hasOmemo(aliceJid), true);  // learnt from the server's device list
    EXPECT_TRUE(find(readLines(dir_->path() / "bob2" / "inbox.jsonl"), "cmd", "dr").is_null());
    EXPECT_TRUE(find(readLines(dir_->path() / "bob2" / "inbox.jsonl"), "sync", "dr").is_null());

    // Alice's published presence reaches bob, subscribed both ways: first
    // her chosen state, then a phone call; a user outside the roster is
    // refused.
    ASSERT_EQ(command("status 2 at-lunch"), 0) << alice->logTail();
    ASSERT_TRUE(waitUntil([&] {
        auto loaded = load(*bob, aliceJid);
        return loaded && loaded.value().manual == PEPState{PEPState::Kind::away, std::string("at-lunch")};
    })) << alice->logTail();
    ASSERT_EQ(command("phone-call"), 0) << alice->logTail();
    ASSERT_TRUE(waitUntil([&] {
        auto loaded = load(*bob, aliceJid);
        return loaded && loaded.value().onPhone.isOnPhone == PEPPhoneState::call;
    })) << alice->logTail();
    ASSERT_EQ(command("auto-expired gone-home"), 0) << alice->logTail();
    ASSERT_TRUE(waitUntil([&] {
        auto loaded = load(*bob, aliceJid);
        return loaded && loaded.value().autoStatus.validUntil.has_value();
    })) << alice->logTail();
    auto expired = load(*bob, aliceJid);
    ASSERT_TRUE(expired);
    EXPECT_EQ(expired.value().autoStatus.stats.kind, PEPState::Kind::unknown);
    EXPECT_LT(*expired.value().autoStatus.validUntil, std::chrono::system_clock::now());
    EXPECT_EQ(expired.value().manual, (PEPState{PEPState::Kind::away, std::string("at-lunch")}));
    auto stranger = load(*bob, "nobody@" + server_->domain());
    ASSERT_FALSE(stranger);
    EXPECT_EQ(stranger.error(), PepStateLoadingError::notInRoster) << name(stranger.error());

    // Sent while bob is logged off: fetched by the archive query after his start.
    ASSERT_TRUE(bob->logOffFromChat(bobSetup.dbName, false));
    EXPECT_FALSE(bob->started());
    const std::string offlineId = UUID::timeBased().uuidString();
    ASSERT_EQ(command("send " + bobJid + " " + offlineId + " while-away"), 0) << alice->logTail();
    ASSERT_TRUE(bob->start(bobSetup, ExtendedSetupData("bob-desk", "hw-b", false)));
    ASSERT_TRUE(waitUntil([&] { return !find(readLines(bobFolder / "inbox.jsonl"), "msg_id", offlineId).is_null(); }));
    EXPECT_TRUE(waitUntil([&] { return platform::DefaultsSuite::atPath(bobFolder / "defaults.json")->object("lastQueryTime").has_value(); }));

    // A wrong password: the start fails and the engine stays stopped.
    ASSERT_TRUE(bob->logOffFromChat(bobSetup.dbName, false));
    const SetupData wrong = engineSetup(bobJid, "not-the-password", bobFolder, server_->host(), server_->port());
    auto refused = bob->start(wrong, ExtendedSetupData("bob-desk", "hw-b", false));
    ASSERT_FALSE(refused);
    ASSERT_EQ(refused.error().kind(), MessageHandlerError::Case::underlying);
    EXPECT_EQ(refused.error().underlyingError()->code, -507);  // the library's XMPP_AUTH_FAILED
    EXPECT_FALSE(bob->started());
    EXPECT_FALSE(bob->connected());
    EXPECT_EQ(bob->ownUserId(), std::nullopt);

    EXPECT_EQ(command("quit"), 0);
    EXPECT_EQ(alice->waitForExit(30s), 0) << alice->logTail();
    EXPECT_EQ(chattest::sendCommandFile(dir_->path() / "bob2", 1, "quit"), 0);
    EXPECT_EQ(bob2->waitForExit(30s), 0) << bob2->logTail();
}

// An account's first start registers its device on a first connection and
// connects again as that device; what the server hands to the first
// connection as it closes is read by nobody, and only the server's archive
// keeps it. Numbered messages sent to bob about every millisecond from
// before his first start on all reach him from the first one he got.
TEST_F(EngineProsody, MessagesSentWhileAFirstStartConnectsAgainAllArrive)
{
    EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(dir_->path() / "alice" / "ready"); }))
        << alice->logTail();
    EXPECT_EQ(command("quit"), 0);
    EXPECT_EQ(alice->waitForExit(30s), 0) << alice->logTail();

    constexpr int kMessages = 3000;
    testsupport::ChildProcess::Options peer;
    peer.program = testsupport::python3().string();
    peer.args = {testsupport::supportFile("xmpp_chat_peer.py").string(), "--port", std::to_string(server_->port()),
                 "--ca", server_->caFile().string(), "--jid", aliceJid + "/paced", "--password", "pw-alice",
                 "--timeout", "60", "--repeat", std::to_string(kMessages), "--interval", "0.001", "--stanza",
                 "<message to='" + bobJid + "' type='chat' id='gap-{n}'><body>gap {n}</body></message>"};
    peer.logDir = dir_->path();
    peer.name = "paced";
    auto sender = testsupport::ChildProcess::spawn(peer);
    ASSERT_TRUE(sender) << sender.error();
    // Once the sender is signed in and sending.
    std::this_thread::sleep_for(500ms);

    auto bob = MessageHandler::make(engineOptions(bobFolder));
    Recorder recorder{bobFolder, {}, {}};
    recorder.install(*bob);
    bob->setConversations(std::make_shared<MemoryConversations>());
    const SetupData bobSetup = engineSetup(bobJid, "pw-bob", bobFolder, server_->host(), server_->port());
    auto started = bob->start(bobSetup, ExtendedSetupData("bob-desk", "hw-b", false));
    ASSERT_TRUE(started) << started.error().description();
    ASSERT_EQ((*sender)->waitForExit(60s), 0) << (*sender)->logTail();

    auto arrived = [&] {
        std::set<int> numbers;
        for (const auto& line : readLines(bobFolder / "inbox.jsonl")) {
            const auto content = line.value("content", std::string());
            if (content.rfind("gap ", 0) == 0) numbers.insert(std::atoi(content.c_str() + 4));
        }
        return numbers;
    };
    // The archive's answer comes after the live ones: wait for a whole range.
    auto whole = [&] {
        const auto numbers = arrived();
        return !numbers.empty() && *numbers.rbegin() == kMessages &&
               static_cast<int>(numbers.size()) == kMessages - *numbers.begin() + 1;
    };
    EXPECT_TRUE(waitUntil(whole, 30s));
    const auto numbers = arrived();
    ASSERT_FALSE(numbers.empty()) << "bob received none of the messages";
    std::vector<int> missing;
    for (int n = *numbers.begin(); n <= kMessages; ++n)
        if (!numbers.count(n)) missing.push_back(n);
    EXPECT_TRUE(missing.empty()) << missing.size() << " messages lost after the first bob got (number "
                                 << *numbers.begin() << "), the first of them number " << missing.front();
    EXPECT_LT(*numbers.begin(), kMessages / 2) << "bob's start came late in the sending";
    ASSERT_TRUE(bob->logOffFromChat(bobSetup.dbName, false));
}

TEST_F(EngineProsody, ReconnectAfterPasswordChangeAndQueryBrokenByServerStop)
{
    // Alice's helper is not needed here.
    EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(dir_->path() / "alice" / "ready"); }))
        << alice->logTail();
    EXPECT_EQ(command("quit"), 0);
    EXPECT_EQ(alice->waitForExit(30s), 0) << alice->logTail();

    auto bob = MessageHandler::make(engineOptions(bobFolder));
    // The connection reports come through the notification handler.
    bob->setNotifiyHandler([](std::optional<int32_t>, std::optional<std::string>, const ChatLibNotificationModel&) {});
    const SetupData bobSetup = engineSetup(bobJid, "pw-bob", bobFolder, server_->host(), server_->port());
    ASSERT_TRUE(bob->start(bobSetup, ExtendedSetupData("bob-desk", "hw-b", false)));
    ASSERT_TRUE(waitUntil([&] { return bob->connected(); }));
    auto mark = [&] {
        const auto stored = platform::DefaultsSuite::atPath(bobFolder / "defaults.json")->object("lastQueryTime");
        const double* seconds = stored ? stored->get<double>() : nullptr;
        return seconds ? *seconds : 0.0;
    };
    ASSERT_TRUE(waitUntil([&] { return mark() > 0; }));

    // The end-to-end check by user id: a user without devices says no.
    std::promise<bool> nobody;
    bob->checkForShouldUseOmemoIfEncryptionIsNotYetEnabled("nobody@" + server_->domain(),
                                                           [&](bool possible) { nobody.set_value(possible); });
    EXPECT_FALSE(nobody.get_future().get());

    auto waitCompletion = [](auto operation) {
        auto promise = std::make_shared<std::promise<std::optional<MessageHandlerError>>>();
        auto future = promise->get_future();
        operation([promise](HandlerResult<std::monostate> r) {
            promise->set_value(r ? std::nullopt : std::optional<MessageHandlerError>(r.error()));
        });
        return future.wait_for(30s) == std::future_status::ready
                   ? future.get()
                   : std::optional<MessageHandlerError>(MessageHandlerError(MessageHandlerError::Case::timeout));
    };

    // The password changes on the server between two connections: the
    // reconnect is refused with authFailed.
    EXPECT_EQ(waitCompletion([&](auto done) { bob->disconnectClient(10, done); }), std::nullopt);
    EXPECT_FALSE(bob->connected());
    ASSERT_TRUE(server_->registerUser("bob", "pw-bob-new"));
    auto refused = waitCompletion([&](auto done) { bob->reConnectClient(10, done); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind(), MessageHandlerError::Case::authFailed) << refused->description();
    EXPECT_FALSE(bob->connected());

    // The old password again: the next reconnect succeeds and its query
    // moves the mark.
    ASSERT_TRUE(server_->registerUser("bob", "pw-bob"));
    const double before = mark();
    EXPECT_EQ(waitCompletion([&](auto done) { bob->reConnectClient(10, done); }), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return bob->connected() && mark() > before; }));
    std::this_thread::sleep_for(200ms);
    const double kept = mark();

    // A query that the server never answers because it stops: the query
    // fails and the mark stays where it was.
    const int group = server_->process().pid();
    ASSERT_EQ(::kill(-group, SIGSTOP), 0);
    auto result = std::make_shared<std::promise<MessageHandler::QurryResult>>();
    bob->querryStoredMessagesWithRetrys([result](MessageHandler::QurryResult r) { result->set_value(r); }, 0,
                                        UUID::timeBased());
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(::kill(-group, SIGKILL), 0);
    auto outcome = result->get_future();
    ASSERT_EQ(outcome.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(outcome.get(), MessageHandler::QurryResult::error);
    EXPECT_EQ(mark(), kept);

    ASSERT_TRUE(bob->logOffFromChat(bobSetup.dbName, false));
}

TEST_F(EngineProsody, SubscriptionWithMessageDevicesAndPreKeys)
{
    auto bob = MessageHandler::make(engineOptions(bobFolder));
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> requests;  // address, message
    bob->setNotifiyHandler([&](std::optional<int32_t>, std::optional<std::string>, const ChatLibNotificationModel& note) {
        if (note.stSR && note.stSR->address) {
            std::lock_guard lock(mutex);
            requests.emplace_back(*note.stSR->address, note.stSR->subsMsg.value_or(""));
        }
    });
    const SetupData bobSetup = engineSetup(bobJid, "pw-bob", bobFolder, server_->host(), server_->port());
    ASSERT_TRUE(bob->start(bobSetup, ExtendedSetupData("bob-desk", "hw-b", false)));
    ASSERT_TRUE(waitUntil([&] { return bob->connected(); }));
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(dir_->path() / "alice" / "ready"); }))
        << alice->logTail();

    // Alice asks with a message; bob's notification carries it, he accepts
    // and asks back (alice's helper accepts), and his entry reads both ways.
    ASSERT_EQ(command("ask " + bobJid + " may-i-see-you"), 0);
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return !requests.empty();
    }));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(requests.front(), std::make_pair(aliceJid, std::string("may-i-see-you")));
    }
    bob->ackSubscriptionRequest(aliceJid, true);
    bob->subscribeToRoster(aliceJid, "Alice", {"friends"}, "");
    using S = RosterDataModel::SubscriptionType;
    ASSERT_TRUE(waitUntil([&] {
        auto item = bob->getRosterItem(aliceJid);
        return item && item->subscriptionType() == std::vector<S>{S::outgoingSubscribed, S::incomingSubscribed};
    }));
    EXPECT_EQ(bob->getRosterItem(aliceJid)->name, "Alice");
    EXPECT_TRUE(waitUntil([&] { return command("roster " + bobJid) == 8; }));  // alice's entry: both ways

    // Carol asks too; bob refuses, and no subscription remains.
    ASSERT_TRUE(server_->registerUser("carol", "pw-carol"));
    const std::string carolJid = "carol@" + server_->domain();
    auto carol = spawnPeer("carol", "carol");
    ASSERT_TRUE(carol);
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(dir_->path() / "carol" / "ready"); }))
        << carol->logTail();
    ASSERT_EQ(chattest::sendCommandFile(dir_->path() / "carol", 1, "ask " + bobJid + " hello"), 0);
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return requests.size() >= 2;
    }));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(requests.back(), std::make_pair(carolJid, std::string("hello")));
    }
    bob->ackSubscriptionRequest(carolJid, false);
    std::this_thread::sleep_for(1500ms);
    const auto refused = bob->getRosterItem(carolJid);
    if (refused) {
        const auto kinds = refused->subscriptionType();
        for (const auto kind : {S::incomingSubscribed, S::outgoingSubscribed, S::incomingRequest}) {
            EXPECT_EQ(std::count(kinds.begin(), kinds.end(), kind), 0) << desc(kinds);
        }
    }
    EXPECT_EQ(chattest::sendCommandFile(dir_->path() / "carol", 2, "quit"), 0);
    EXPECT_EQ(carol->waitForExit(30s), 0) << carol->logTail();

    // Alice's second device appears in bob's device information after a
    // rescan, and leaves the server's list once alice removes it.
    const auto before = bob->deviceInfo(aliceJid);
    auto alice2 = spawnPeer("alice", "alice2");
    ASSERT_TRUE(alice2);
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(dir_->path() / "alice2" / "ready"); }))
        << alice2->logTail();
    std::string secondId;
    ASSERT_TRUE(waitUntil([&] {
        bob->rescanUserDevices(aliceJid);
        std::this_thread::sleep_for(300ms);
        for (const auto& device : bob->deviceInfo(aliceJid)) {
            const bool known = std::any_of(before.begin(), before.end(),
                                           [&](const DeviceInfo& d) { return d.deviceId == device.deviceId; });
            if (!known && device.deviceId) secondId = *device.deviceId;
        }
        return !secondId.empty();
    })) << before.size();
    EXPECT_EQ(chattest::sendCommandFile(dir_->path() / "alice2", 1, "quit"), 0);
    EXPECT_EQ(alice2->waitForExit(30s), 0) << alice2->logTail();
    ASSERT_EQ(command("remove-device " + secondId), 0) << alice->logTail();
    auto serverList = [&] {
        std::promise<std::optional<std::vector<ServerDeviceInfo>>> promise;
        bob->readDeviceListFromServer(aliceJid, [&](auto list) { promise.set_value(list); });
        return promise.get_future().get();
    };
    ASSERT_TRUE(waitUntil([&] {
        auto list = serverList();
        return list && !list->empty() && std::none_of(list->begin(), list->end(), [&](const ServerDeviceInfo& d) {
            return d.deviceId == secondId;
        });
    })) << alice->logTail();

    // The own key bundle: validating, renewing and checking succeed.
    auto waitFor = [](auto operation) {
        std::promise<bool> promise;
        operation([&](const auto& result) { promise.set_value(result.ok()); });
        return promise.get_future().get();
    };
    EXPECT_TRUE(waitFor([&](auto done) { bob->validePreKeys(done); }));
    EXPECT_TRUE(waitFor([&](auto done) { bob->updatePrekeys(done); }));
    EXPECT_TRUE(waitFor([&](auto done) {
        bob->checkAndRepairServerDeviceData({CheckAndRepairTask::checkData, CheckAndRepairTask::rescan}, done);
    }));

    // With bob's own key bundle deleted from the server, check and repair
    // brings device and bundle back and says so.
    const auto own = bob->ownDeviceInfo();
    ASSERT_TRUE(own && own->deviceId);
    testsupport::ChildProcess::Options deleter;
    deleter.program = testsupport::python3().string();
    deleter.args = {testsupport::supportFile("xmpp_delete_node.py").string(), "--port", std::to_string(server_->port()),
                    "--ca", server_->caFile().string(), "--jid", bobJid + "/tool", "--password", "pw-bob", "--node",
                    "eu.siacs.conversations.axolotl.bundles:" + *own->deviceId, "--timeout", "20"};
    auto deleting = testsupport::ChildProcess::spawn(deleter);
    ASSERT_TRUE(deleting) << deleting.error();
    ASSERT_EQ((*deleting)->waitForExit(30s), 0) << (*deleting)->logTail();
    auto checkAndRepair = [&] {
        std::promise<HandlerResult<bool>> repaired;
        bob->checkAndRepairServerDeviceData({CheckAndRepairTask::checkData},
                                            [&](HandlerResult<bool> r) { repaired.set_value(std::move(r)); });
        return repaired.get_future().get();
    };
    // The device stays listed and its bundle comes back at the first pass.
    auto first = checkAndRepair();
    ASSERT_TRUE(first) << first.error().description();
    EXPECT_TRUE(first.value());
    EXPECT_TRUE(waitFor([&](auto done) { bob->validePreKeys(done); }));
    auto second = checkAndRepair();
    ASSERT_TRUE(second) << second.error().description();
    EXPECT_FALSE(second.value());  // nothing left to repair

    ASSERT_TRUE(bob->logOffFromChat(bobSetup.dbName, false));
    EXPECT_EQ(command("quit"), 0);
    EXPECT_EQ(alice->waitForExit(30s), 0) << alice->logTail();
}

}  // namespace

int main(int argc, char** argv)
{
    // The engine's timers (start watchdog, query retries) run on the main queue.
    testsupport::TestMainQueue mainQueue(std::make_shared<platform::ThreadRunLoop>());
    if (argc >= 8 && std::string(argv[1]) == "--alice") return runAlice(argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
