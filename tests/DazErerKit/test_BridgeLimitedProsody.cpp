// The bridge's full and limited engines through a real prosody, each user's
// full engine in its own process: alice in a helper process (this binary
// re-run with --alice) that follows commands from files, bob in the test
// process. A message that arrives while bob has no receive block waits in
// the library until one is set. Then bob disconnects, a slixmpp client signed
// in as bob records alice's next stanza as a push would carry it, and a third
// process (--limited) decrypts it with bob's databases in limited mode while
// bob holds the database lock; bob later meets the message in the archive as
// a duplicate and decrypts alice's next message. The helper processes go
// through SimpleMessageHandler, the entry point of processes without the
// chat engine.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "BridgeSubscriptions.h"
#include "TwoUserProsodyTest.h"
#include "DazErerKit/AppInterfaceBridge.h"
#include "DazErerKit/DazErerError.h"
#include "DazErerKit/DazErerLogger.h"
#include "DazErerKit/SimpleMessageHandler.h"
#include "dazerer/Constants.h"
#include "dazerer/Utilities.h"
#include "HelperProcess.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/SupportFiles.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestCa.h"

using namespace std::chrono_literals;
using namespace dazererkit;
using nlohmann::json;

namespace {

// Runs alice and bob through a real server, with files as the channel between processes. This
// binary plays several roles, chosen by its first argument: alice's command loop, a limited
// decryption, a limited send, or the tests with bob's full engine. Each role builds its setup
// here, and the same folder and key make a limited process open the databases that bob's engine
// uses. Commands go to alice as numbered files that she acknowledges; results come back through
// files and exit codes.
SetupData setupFor(const std::string& user, const std::string& password, const std::filesystem::path& folder,
                   const std::string& host, int port)
{
    std::filesystem::create_directories(folder);
    return SetupData(user, password, (folder / "conv.db").string(), (folder / "repo.db").string(),
                     std::vector<uint8_t>(32, 9), host, folder.string(), port, ChatLibLogLevel::warning);
}

using Subscriptions = dazererkittest::BridgeSubscriptions;

// What alice's rich message carries beside its text.
const char* const kRichAttachment = R"({"baseUriRemote":"https://files.example/a","fileName":"note.txt","fileType":"text/plain"})";
// Sent along with kRichAttachment. The limited process reads both back as the file name and the
// command, which shows that more than the text survives decryption.
const char* const kRichAttributes = R"({"cmd":{"command":"typing"}})";

// Answers 0 once at least one message went out. If preparation fails it gives the error's code, or
// -1 without one; if nothing was sent it gives -2.
int32_t sendSecure(const std::string& to, const std::string& id, const std::string& text, bool rich = false)
{
    std::optional<KitError> error;
    const auto prepared = AppInterfaceBridge::prepareMessage(
        json{{"address", to}, {"msg_id", id}, {"content", text}, {"sec", true}}.dump(),
        rich ? std::optional<std::string>(kRichAttachment) : std::nullopt,
        rich ? std::optional<std::string>(kRichAttributes) : std::nullopt, duzi::MSG_NORMAL, &error);
    if (!prepared) return error ? static_cast<int32_t>(error->code) : -1;
    return AppInterfaceBridge::doSendMessages(*prepared) >= 1 ? 0 : -2;
}

// ---- helper processes ----

int runAlice(char** argv)
{
    // The arguments follow commonArgs: 2 is the user's address, 3 the password, 4 the folder, 5
    // the host, 6 the port and 7 the CA file.
    const std::filesystem::path folder = argv[4];
    // Set before the engine starts, because the connection made at the start already has to accept
    // the test server's certificate.
    AppInterfaceBridge::setTrustedCaFile(argv[7]);
    Subscriptions subscriptions;
    subscriptions.install();
    // Set before the engine starts, so no message has to wait. Each one is appended as a line of
    // its own, which the test process reads to see what alice received.
    AppInterfaceBridge::setReceiveCallback([folder](const auto& d, const auto&, const auto&) -> int32_t {
        std::ofstream(folder / "inbox.jsonl", std::ios::app) << d.value_or("") << "\n";
        return 0;
    });
    const SetupData setup = setupFor(argv[2], argv[3], folder, argv[5], std::stoi(argv[6]));
    std::optional<KitError> error;
    const int started = AppInterfaceBridge::startWithSetupData(setup, ExtendedSetupData("alice-desk", "hw-a", false), &error);
    if (started < 0) {
        std::cerr << "start failed: " << started << " " << (error ? error->description : "") << "\n";
        return 2;
    }
    // Written after a successful start. The test process waits for this file before it sends the
    // first command.
    std::ofstream(folder / "ready") << AppInterfaceBridge::getOwnDeviceId();
    // An upper limit, so that alice ends by herself with exit code 3 if the test process goes away
    // without sending quit.
    const auto end = std::chrono::steady_clock::now() + 100s;
    // The number goes up after a command has been acknowledged, so commands run one at a time and
    // in order. A gap in the numbers would leave alice waiting until her time runs out.
    for (int next = 1; std::chrono::steady_clock::now() < end;) {
        const auto file = folder / ("cmd-" + std::to_string(next));
        if (!std::filesystem::exists(file)) {
            // Subscription requests are accepted in the idle time between commands, not in the
            // callback that reports them.
            subscriptions.accept();
            std::this_thread::sleep_for(20ms);
            continue;
        }
        // The file is read word by word, so a message text must not contain spaces; the texts in
        // this test use hyphens.
        std::ifstream in(file);
        std::string verb, to, id, text;
        in >> verb;
        int32_t code = 0;
        if (verb == "quit") {
            // The engine is deleted before the acknowledgement, so once it appears alice's
            // databases and connection are no longer in use.
            AppInterfaceBridge::deleteEngine();
            std::ofstream(folder / ("ack-" + std::to_string(next))) << 0;
            return 0;
        }
        if (verb == "subscribe") {
            in >> to;
            AppInterfaceBridge::subscribeToRosterWithOtherUser(to, to, {}, "");
        } else if (verb == "send" || verb == "send-rich") {
            in >> to >> id >> text;
            code = sendSecure(to, id, text, verb == "send-rich");
        }
        // The acknowledgement carries the command's result, 0 for success. An unknown word is also
        // acknowledged with 0.
        std::ofstream(folder / ("ack-" + std::to_string(next))) << code;
        ++next;
    }
    return 3;
}

// Records the lock observer's lines of a helper process.
std::atomic<int> gFreeLockLines{0};
// The level has to be at least info for the lines to arrive. The count is atomic because log lines
// can come from other threads than the one that reads it.
void countFreeLockLines()
{
    DazErerLogger::setLogVerbosityLevel(ChatLibLogLevel::info);
    DazErerLogger::setLoggingFunc([](const std::string&, const std::string& text) {
        if (text.rfind("Detected Free DBLock ", 0) == 0) ++gFreeLockLines;
    });
}

// After the six shared arguments come the stanza file (8), the identifier to wait for (9), the
// time-out in seconds (10) and the result file (11).
int runLimited(char** argv)
{
    AppInterfaceBridge::setTrustedCaFile(argv[7]);
    // Installed before the decryption, since the lock observer writes its lines while
    // decryptMessage is waiting.
    countFreeLockLines();
    const SetupData setup = setupFor(argv[2], argv[3], argv[4], argv[5], std::stoi(argv[6]));
    std::ifstream in(argv[8]);
    const std::string stanza((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto decrypted = SimpleMessageHandler::decryptMessage(setup, stanza, std::stod(argv[10]), argv[9]);
    // Both counts are taken after decryptMessage has returned, so an observer that was not removed
    // would show up here.
    json out{{"code", 0}, {"observers", SimpleMessageHandler::registeredObserverCount()},
             {"freeLockLines", gFreeLockLines.load()}};
    if (decrypted) {
        out["content"] = decrypted->messageDescriptor.content.value_or("");
        out["msgId"] = decrypted->messageDescriptor.msgId.value_or("");
        if (decrypted->attachmentDescriptor) out["fileName"] = decrypted->attachmentDescriptor->fileName.value_or("");
        if (decrypted->commandOrSync && decrypted->commandOrSync->cmd) {
            out["command"] = decrypted->commandOrSync->cmd->command.value_or("");
        }
    } else {
        const auto error = DazErerError::from(decrypted.error());
        // Errors are reported in the result file and not by the exit code. The value -999 marks an
        // error that carries no code of its own.
        out["code"] = error && error->code() ? *error->code() : -999;
    }
    // Written under another name and then renamed. The test process polls for the final name, and
    // the rename makes the file appear there complete.
    std::ofstream(std::string(argv[11]) + ".tmp") << out.dump();
    std::filesystem::rename(std::string(argv[11]) + ".tmp", argv[11]);
    DazErerLogger::setLoggingFunc(nullptr);
    return 0;
}

// The identifier's embedded time lies within the call (whole seconds).
bool datedWithin(const UUID& id, ChatDate before, ChatDate after)
{
    // The date in an identifier has no fraction. If the call starts at 10.7 s and the identifier
    // is made at 10.8 s, the date reads 10 s, so the lower limit must be cut to 10 as well.
    const auto date = id.dateFromTimeBased();
    return date >= std::chrono::floor<std::chrono::seconds>(before) && date <= after;
}

// Argument 8 is the receiver and 9 the secure text. The exit code is the result: 0 if both sends,
// the status update, the date check and the observer check succeeded.
int runLimitedSend(char** argv)
{
    AppInterfaceBridge::setTrustedCaFile(argv[7]);
    const SetupData setup = setupFor(argv[2], argv[3], argv[4], argv[5], std::stoi(argv[6]));
    // An identifier passed to the secure send. The pause of more than one second puts its date
    // before the whole second in which the call starts, so reusing it would fail the date check.
    const UUID ignored = UUID::timeBased();
    std::this_thread::sleep_for(1100ms);  // so that a reused given id would show
    const ChatDate before = std::chrono::system_clock::now();
    const auto secure = SimpleMessageHandler::sendMessage(setup, std::string(argv[9]), ignored, argv[8], std::nullopt,
                                                          std::nullopt, true);
    const ChatDate afterSecure = std::chrono::system_clock::now();
    std::cerr << "limited secure send: " << (secure ? secure->uuidString() : secure.error().description) << "\n";
    const auto plain = SimpleMessageHandler::sendMessage(setup, std::string("limited-plain"), std::nullopt, argv[8],
                                                         std::nullopt, std::nullopt, false);
    std::cerr << "limited plain send: " << (plain ? plain->uuidString() : plain.error().description) << "\n";
    const int32_t status = SimpleMessageHandler::updateOwnPEPStatusLimited(setup, PEPState::fromGlobal(2, "away-limited"));
    std::cerr << "limited status: " << status << "\n";
    // The returned identifier has to differ from the one passed in: a caller must go by the return
    // value to find the message later.
    const bool dated = secure && *secure != ignored && datedWithin(*secure, before, afterSecure);
    std::cerr << "dated at the call: " << dated << "\n";
    const bool clean = SimpleMessageHandler::registeredObserverCount() == 0;
    return secure && plain && status == 0 && dated && clean ? 0 : 1;
}

// ---- the test process: bob ----

class BridgeLimitedProsody : public dazererkittest::TwoUserProsodyTest {
protected:
    BridgeLimitedProsody() : TwoUserProsodyTest("bridge-limited") {}

    std::vector<std::string> commonArgs(const std::string& user, const std::filesystem::path& folder)
    {
        // The order must match the fixed argument positions read by the helper roles. Anything
        // specific to a role is added after these six.
        return {user + "@" + server_->domain(), "pw-" + user, folder.string(), server_->host(),
                std::to_string(server_->port()), server_->caFile().string()};
    }
    std::unique_ptr<testsupport::ChildProcess> spawnSelf(const std::string& mode, std::vector<std::string> args,
                                                         const std::string& name)
    {
        return chattest::spawnSelf(mode, args, name, dir_->path());
    }
    int command(const std::string& text)
    {
        // The counter goes up first, so the first file has number 1, where alice begins to look.
        return chattest::sendCommandFile(dir_->path() / "alice", ++commands_, text);
    }

    int commands_ = 0;
};

// One long sequence, since each step needs the state left by the one before: a held message, a
// message decrypted by a limited process, the same message met again in the archive, limited calls
// next to the full engine, and a limited send. The parts cannot be reordered or run alone.
TEST_F(BridgeLimitedProsody, HeldMessageRetryAndPushedMessageDecryptedInLimitedMode)
{
    const std::string aliceJid = "alice@" + server_->domain();
    const std::string bobJid = "bob@" + server_->domain();
    auto alice = spawnSelf("--alice", commonArgs("alice", dir_->path() / "alice"), "alice");
    ASSERT_TRUE(alice);

    // Bob starts without a receive block.
    std::mutex mutex;
    // The mutex and this condition guard the lists below, which callbacks fill from other threads
    // while the test waits on them.
    std::condition_variable changed;
    std::vector<std::string> delivered;
    std::vector<std::pair<int32_t, std::string>> reports;
    std::vector<std::string> lines;
    // Verbose, because the log line that reports a received message is what the test waits for
    // while no receive block is set.
    DazErerLogger::setLogVerbosityLevel(ChatLibLogLevel::verbose);
    DazErerLogger::setLoggingFunc([&](const std::string&, const std::string& text) {
        std::lock_guard<std::mutex> guard(mutex);
        lines.push_back(text);
    });
    AppInterfaceBridge::setStateReportCallback([&](int64_t, int32_t code, const std::string& info) {
        std::lock_guard<std::mutex> guard(mutex);
        reports.emplace_back(code, info);
        changed.notify_all();
    });
    Subscriptions subscriptions;
    subscriptions.install();
    const auto bobFolder = dir_->path() / "bob";
    const SetupData bob = setupFor(bobJid, "pw-bob", bobFolder, server_->host(), server_->port());
    ASSERT_EQ(AppInterfaceBridge::startWithSetupData(bob, ExtendedSetupData("bob-desk", "hw-b", false)), 1);
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(dir_->path() / "alice" / "ready"); }))
        << alice->logTail();

    // Mutual subscription, so that each may read the other's devices.
    ASSERT_EQ(command("subscribe " + bobJid), 0);
    ASSERT_TRUE(waitUntil([&] { return subscriptions.accept() > 0; }));
    // Gives the request in the other direction time to arrive before accepting again. The first
    // wait ends as soon as one request has been accepted.
    std::this_thread::sleep_for(1500ms);
    subscriptions.accept();

    // A message without a receive block stays in the library...
    const auto heldLine = [&] {
        std::lock_guard<std::mutex> guard(mutex);
        return std::count(lines.begin(), lines.end(), "receiveMessageCallback: a message was received");
    };
    ASSERT_EQ(command("send " + bobJid + " " + duzi::Utilities::generateUuidTime() + " held-first"), 0);
    // The log line shows that the message reached the bridge. Setting the block before this point
    // would deliver it directly and leave the holding untested.
    ASSERT_TRUE(waitUntil([&] { return heldLine() >= 1; })) << alice->logTail();
    // ... and is delivered once a block is set.
    AppInterfaceBridge::setReceiveCallback([&](const auto& d, const auto&, const auto&) -> int32_t {
        std::lock_guard<std::mutex> guard(mutex);
        delivered.push_back(d.value_or(""));
        changed.notify_all();
        return 0;
    });
    // Setting the block is followed by this call, which asks for the waiting messages again. The
    // order matters, as the retry needs a block to deliver to.
    AppInterfaceBridge::retryReceivedMessages();
    // Waits up to 20 seconds for the delivery with this index, counted from 0, and gives an empty
    // text when none comes, so that the comparison fails instead of reading past the end.
    const auto contentAt = [&](size_t i) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, 20s, [&] { return delivered.size() > i; });
        return delivered.size() > i ? json::parse(delivered[i]).value("content", std::string()) : std::string();
    };
    EXPECT_EQ(contentAt(0), "held-first");

    // Bob goes offline for the server; slixmpp signs in as bob and records
    // the stanza a push would carry.
    AppInterfaceBridge::disconnectClient();
    testsupport::ChildProcess::Options peer;
    peer.program = testsupport::python3().string();
    peer.args = {testsupport::supportFile("xmpp_chat_peer.py").string(), "--port", std::to_string(server_->port()),
                 "--ca", server_->caFile().string(), "--jid", bobJid + "/push", "--password", "pw-bob", "--expect", "1",
                 "--expect-from", aliceJid, "--timeout", "30", "--raw"};
    peer.logDir = dir_->path();
    peer.name = "push";
    auto pushPeer = testsupport::ChildProcess::spawn(peer);
    ASSERT_TRUE(pushPeer) << pushPeer.error();
    // Time for the recording client to sign in before alice sends, so that the stanza is delivered
    // to it.
    std::this_thread::sleep_for(2s);
    // One second earlier than now, as a margin. The archive is queried from this time later on,
    // and the range has to include the pushed message.
    const int64_t beforePush = duzi::Utilities::currentTimeMillis() - 1000;
    const std::string pushedId = duzi::Utilities::generateUuidTime();
    ASSERT_EQ(command("send-rich " + bobJid + " " + pushedId + " pushed-second"), 0);
    ASSERT_EQ((*pushPeer)->waitForExit(30s), 0) << (*pushPeer)->logTail();
    // Takes the first line of the recorder's output, a JSON record with the identifier and the raw
    // stanza.
    const auto recorded = json::parse((*pushPeer)->stdoutText().substr(0, (*pushPeer)->stdoutText().find('\n')));
    ASSERT_EQ(recorded.value("id", std::string()), pushedId);
    const auto stanzaFile = dir_->path() / "pushed.xml";
    std::ofstream(stanzaFile) << recorded.value("raw", std::string());

    // Bob's process holds the database lock while the limited process works.
    const int lockFd = ::open(bob.dbLockFilePath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lockFd, 0);
    // A flock lock belongs to the open file, so holding it here keeps the limited process from
    // getting its own lock on the same path.
    ASSERT_EQ(::flock(lockFd, LOCK_EX), 0);
    const auto resultFile = dir_->path() / "limited.json";
    auto args = commonArgs("bob", bobFolder);
    // These become arguments 8 to 11 of the limited process. The 60 seconds are well above the
    // waits below, so a time-out cannot be taken for a wake-up.
    args.insert(args.end(), {stanzaFile.string(), pushedId, "60", resultFile.string()});
    auto limited = spawnSelf("--limited", args, "limited");
    ASSERT_TRUE(limited);
    // Long enough for the process to start and reach the lock. A result file at this point would
    // mean that it worked without waiting.
    std::this_thread::sleep_for(3s);
    EXPECT_FALSE(std::filesystem::exists(resultFile));  // waits for the lock
    ::flock(lockFd, LOCK_UN);
    ::close(lockFd);
    const auto released = std::chrono::steady_clock::now();
    // The 40 seconds only limit the polling. The stricter check is the one after it, which wants
    // the result within 10 seconds of the release.
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(resultFile); }, 40s)) << (*limited).logTail();
    // Woken by its lock observer, long before its 60 s time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - released, 10s);
    std::ifstream resultIn(resultFile);
    const auto result = json::parse(resultIn);
    EXPECT_EQ(result["code"], 0) << limited->logTail();
    EXPECT_EQ(result.value("content", std::string()), "pushed-second");
    EXPECT_EQ(result.value("msgId", std::string()), pushedId);
    EXPECT_EQ(result.value("fileName", std::string()), "note.txt");
    EXPECT_EQ(result.value("command", std::string()), "typing");
    // Confirms that the observer saw the lock become free, while the count of 0 below shows that
    // it was removed afterwards.
    EXPECT_GE(result.value("freeLockLines", 0), 1);
    EXPECT_EQ(result.value("observers", -1), 0);

    // Back online, bob meets the message in the archive as a duplicate.
    AppInterfaceBridge::reConnectClient();
    ASSERT_TRUE(waitUntil([&] { return AppInterfaceBridge::getServerConnectionState() == 4; }));
    EXPECT_TRUE(AppInterfaceBridge::queryMessagesSince(ChatDate(std::chrono::milliseconds(beforePush))));
    {
        // The wait looks through all reports so far, since the duplicate may have been reported
        // before this point.
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, 20s, [&] {
            return std::any_of(reports.begin(), reports.end(),
                               [](const auto& r) { return r.first == duzi::DUPLICATE_MESSAGE_RECEIVED; });
        }));
        // Still only the held message: the duplicate is reported as a state and not delivered to
        // the receive block a second time.
        EXPECT_EQ(delivered.size(), 1u);
    }
    // The ratchet moved on in step: alice's next message decrypts.
    ASSERT_EQ(command("send " + bobJid + " " + duzi::Utilities::generateUuidTime() + " after-limited"), 0);
    // Index 1, because the pushed message was decrypted in the other process and never delivered
    // here. A ratchet state out of step would make this message fail.
    EXPECT_EQ(contentAt(1), "after-limited");

    // A connecting limited operation next to this full engine is refused
    // before it touches the shared XMPP client.
    EXPECT_EQ(AppInterfaceBridge::storeGlobalStatusLimitedWithSetupData(bob, 1, "x"), -6);
    // The same state as after reconnecting, so the refused call left bob's connection alone.
    EXPECT_EQ(AppInterfaceBridge::getServerConnectionState(), 4);
    // A wrong target id: nothing matches before the time-out, no result.
    LimitedMessageResultInternal wrong;
    std::ifstream stanzaIn(stanzaFile);
    const std::string stanza((std::istreambuf_iterator<char>(stanzaIn)), std::istreambuf_iterator<char>());
    EXPECT_EQ(AppInterfaceBridge::receiveLimitedWithSetupData(bob, stanza, "no-such-id", 1.5, wrong),
              duzi::MESSAGE_HANDLING_TIMEOUT);
    EXPECT_FALSE(wrong.messageDescriptor);
    // The same case one layer up: the handler turns the time-out code into an error, from which
    // DazErerError gets the code back.
    const auto timedOut = SimpleMessageHandler::decryptMessage(bob, stanza, 1.0, "no-such-id");
    ASSERT_FALSE(timedOut.ok());
    const auto timeOutError = DazErerError::from(timedOut.error());
    ASSERT_TRUE(timeOutError);
    EXPECT_EQ(timeOutError->code(), duzi::MESSAGE_HANDLING_TIMEOUT);
    // The observer has to be removed on the time-out path too, not only after a successful
    // decryption.
    EXPECT_EQ(SimpleMessageHandler::registeredObserverCount(), 0u);
    EXPECT_EQ(SimpleMessageHandler::updateOwnPEPStatusLimited(bob, PEPState{}), 0);
    // One limited engine at a time.
    ASSERT_EQ(AppInterfaceBridge::initializeLimited(bob, nullptr, nullptr, nullptr, false), 0);
    // The second call is refused while the first engine is active. releaseLimited below ends that
    // state, so the test does not leave a limited engine behind.
    EXPECT_EQ(AppInterfaceBridge::initializeLimited(bob, nullptr, nullptr, nullptr, false), duzi::ILLEGAL_ARGUMENT);
    EXPECT_TRUE(AppInterfaceBridge::limitedActive());
    AppInterfaceBridge::releaseLimited();
    EXPECT_FALSE(AppInterfaceBridge::limitedActive());

    // A secure message from bob's databases over a limited connection in a
    // process of its own ends with its delivery report.
    auto sendArgs = commonArgs("bob", bobFolder);
    // Arguments 8 and 9 of the sending role: the receiver and the secure text. The plain text is
    // fixed in the role itself.
    sendArgs.insert(sendArgs.end(), {aliceJid, "limited-secure"});
    auto sender = spawnSelf("--limited-send", sendArgs, "limited-send");
    ASSERT_TRUE(sender);
    EXPECT_EQ(sender->waitForExit(60s), 0) << sender->logTail();
    const auto aliceInbox = dir_->path() / "alice" / "inbox.jsonl";
    // Opens the file anew on each attempt, since alice keeps appending to it, and looks through
    // all lines because the two messages need not arrive in a fixed order.
    const auto inAliceInbox = [&](const std::string& content) {
        return waitUntil([&] {
            std::ifstream in(aliceInbox);
            std::string line;
            while (std::getline(in, line)) {
                if (json::parse(line, nullptr, false).value("content", std::string()) == content) return true;
            }
            return false;
        }, 20s);
    };
    EXPECT_TRUE(inAliceInbox("limited-secure"));
    EXPECT_TRUE(inAliceInbox("limited-plain"));
    // The status published over the limited connection is bob's.
    const auto status = AppInterfaceBridge::loadGlobalStatusPepForUser(bobJid);
    ASSERT_TRUE(status);
    // State and text are those the sending process published. They replace the default status that
    // bob's own process published earlier in this test.
    EXPECT_EQ(status->state, 2);
    EXPECT_EQ(status->message, "away-limited");

    command("quit");
    alice->waitForExit(15s);
    // The callbacks hold references to local variables of this test, so they are removed before
    // those go out of scope.
    DazErerLogger::setLoggingFunc(nullptr);
    AppInterfaceBridge::setReceiveCallback(nullptr);
    AppInterfaceBridge::setStateReportCallback(nullptr);
    AppInterfaceBridge::setNotifyCallback(nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    // The roles are checked before GoogleTest sees the arguments. The minimum counts are the
    // program name, the role and the six shared arguments, which makes 8, plus four more for
    // --limited and two for --limited-send.
    if (argc >= 8 && std::string(argv[1]) == "--alice") return runAlice(argv);
    if (argc >= 12 && std::string(argv[1]) == "--limited") return runLimited(argv);
    if (argc >= 10 && std::string(argv[1]) == "--limited-send") return runLimitedSend(argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
