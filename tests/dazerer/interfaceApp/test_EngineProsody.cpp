// Secure messages between two engines through a real prosody: alice in the
// test process, bob in a helper process (this binary re-run with --device)
// that follows commands from files in its folder. Bob goes down, alice sends,
// bob comes back and fetches the messages from the archive.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "EngineDevice.h"
#include "dazerer/Constants.h"
#include "dazerer/Logger.h"
#include "dazerer/Utilities.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestCa.h"

using namespace std::chrono_literals;
using enginedevice::DeviceConfig;
using enginedevice::EngineDevice;
using enginedevice::readLines;
using nlohmann::json;

namespace {

// Compared as plain text with the stored attributes, so the blank after the inner colon matters.
const std::string PING_ATTRIBUTES = "{\"cmd\":{\"command\": \"ping\"}}";
// Guards logLines, since the engine's threads may log while the test is reading.
std::mutex logMutex;
std::vector<std::string> logLines;

// Log callback of the test process. Lines pile up across the tests, as nothing clears the vector
// in between.
void keepLogLine(void*, const char*, const char* message)
{
    std::lock_guard<std::mutex> guard(logMutex);
    logLines.emplace_back(message);
}

// Log callback of the helper. It writes to stderr, which the parent reads through logTail and
// stderrText.
void helperLogLine(void*, const char*, const char* message) { std::cerr << message << '\n'; }

// Waits until the file holds at least count lines.
bool waitLines(const std::filesystem::path& file, size_t count, std::chrono::seconds timeout = 30s)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        // Reads the whole file again in each round, because another process may be appending to
        // it. More lines than asked for also count.
        if (readLines(file).size() >= count) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// Gives an empty string when the line or its content is missing, so a comparison fails with a
// readable message instead of an exception.
std::string contentAt(const std::filesystem::path& inbox, size_t index)
{
    const auto lines = readLines(inbox);
    return index < lines.size() ? json::parse(lines[index])["d"].value("content", std::string()) : std::string();
}

// ---- the helper process ----

int runDevice(int argc, char** argv)
{
    // Ten entries are the program name, "--device" and the eight values up to argv[9]. The exit
    // codes differ by cause: 64 for missing arguments, 2 for a failed start, 3 for running out of
    // time.
    if (argc < 10) {
        return 64;
    }
    duzi::set_duzi_log_cb(nullptr, &helperLogLine);
    DeviceConfig config{argv[2], argv[3], argv[4], argv[5], argv[6], static_cast<uint16_t>(std::stoi(argv[7])), argv[8]};
    // Milliseconds from which the archive is queried; 0 skips the query.
    const int64_t since = std::stoll(argv[9]);
    EngineDevice device(config);
    if (!device.started()) {
        return 2;
    }
    // Written once the device has started, as startHelper waits for this file before it lets the
    // test go on.
    std::ofstream(config.folder / "ready") << "1";
    if (since > 0) {
        device.engine().queryMessages(since);
    }
    // Commands arrive as files cmd-1, cmd-2, ... and are acknowledged.
    const auto end = std::chrono::steady_clock::now() + 120s;
    // The limit holds for the helper's whole life, not for one command, so a helper whose parent
    // died ends by itself. The number moves on after a command was acknowledged, which keeps
    // commands in order.
    for (int next = 1; std::chrono::steady_clock::now() < end;) {
        const auto file = config.folder / ("cmd-" + std::to_string(next));
        if (!std::filesystem::exists(file)) {
            // Idle rounds also accept subscription requests; subscribeMutually depends on this.
            device.acceptSubscriptions();
            std::this_thread::sleep_for(20ms);
            continue;
        }
        std::ifstream in(file);
        std::string verb, to, id, text;
        in >> verb;
        int32_t code = 0;
        if (verb == "quit") {
            // The answer comes before the return, or the parent would wait for it until its own
            // time ran out.
            std::ofstream(config.folder / ("ack-" + std::to_string(next))) << 0;
            return 0;
        }
        if (verb == "send") {
            in >> to >> id;
            // Skips the blank after the id and takes the rest of the line, so the text may contain
            // spaces.
            std::getline(in >> std::ws, text);
            code = device.send(to, id, text);
        } else if (verb == "forget") {
            in >> to >> id;
            const int32_t sql = device.engine().getStore().deleteConversation(to, id, config.user);
            // Deleting answers with an SQLite code: both 0 and 101, a finished statement, count as
            // success, and other codes go to the parent.
            code = sql == 0 || sql == 101 ? 0 : sql;
        } else if (verb == "query") {
            int64_t from = 0;
            in >> from;
            code = device.engine().queryMessages(from) ? 0 : -1;
        }
        std::ofstream(config.folder / ("ack-" + std::to_string(next))) << code;
        ++next;
    }
    return 3;
}

// ---- the test process ----

class EngineProsody : public ::testing::Test {
protected:
    // Certificate authority, server and accounts are created once for the suite. The accounts
    // outlive a single test, so each test uses its own device ids.
    static void SetUpTestSuite()
    {
        auto ca = testsupport::TestCa::create();
        ASSERT_TRUE(ca) << ca.error();
        ca_ = std::move(ca).value().release();
        auto server = testsupport::ProsodyServer::start(*ca_);
        ASSERT_TRUE(server) << server.error();
        server_ = std::move(server).value().release();
        ASSERT_TRUE(server_->registerUser("alice", "pw-alice"));
        ASSERT_TRUE(server_->registerUser("bob", "pw-bob"));
    }
    static void TearDownTestSuite()
    {
        // Reverse order of creation: the server was started with the authority and goes first.
        delete server_;
        delete ca_;
    }

    void SetUp() override
    {
        // A fresh folder for each test, so inboxes, reports and command files start out empty.
        auto dir = testsupport::TempDir::createInMemory("engine-prosody");
        ASSERT_TRUE(dir.ok());
        dir_ = std::make_unique<testsupport::TempDir>(std::move(dir.value()));
        duzi::set_duzi_log_cb(nullptr, &keepLogLine);
    }
    void TearDown() override { duzi::set_duzi_log_cb(nullptr, nullptr); }

    DeviceConfig config(const std::string& user, const std::string& deviceId)
    {
        // The folder joins user and device id, such as "bob2001", which keeps two devices of one
        // user apart. The password follows the pattern used at registration.
        return DeviceConfig{user + "@" + server_->domain(), deviceId, "pw-" + user,
                            dir_->path() / (user + deviceId), server_->host(), server_->port(),
                            server_->caFile().string()};
    }

    // Alice and bob see each other's device lists only with a mutual
    // subscription: alice asks, bob's process accepts and asks back.
    void subscribeMutually(EngineDevice& alice, const std::string& bobJid)
    {
        alice.engine().xmppClient_->subscribeToRoster(bobJid, "bob", nullptr, "");
        const auto end = std::chrono::steady_clock::now() + 20s;
        // A result above 0 means that bob's request in return has arrived and was accepted. After
        // 20 seconds the loop ends without an error, and a later wait in the test will fail
        // instead.
        while (alice.acceptSubscriptions() == 0 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(50ms);
        }
        std::this_thread::sleep_for(500ms);
    }

    std::unique_ptr<testsupport::ChildProcess> startHelper(const DeviceConfig& bob, int64_t since)
    {
        // A restarted device uses the same folder. The file of its earlier run would end the wait
        // below before the new process is up.
        std::filesystem::remove(bob.folder / "ready");
        testsupport::ChildProcess::Options options;
        // Linux resolves this link to the running binary, so the helper is the same program,
        // started with other arguments.
        options.program = std::filesystem::read_symlink("/proc/self/exe").string();
        // The order must match the argv indexes in runDevice: user is argv[2] and since is
        // argv[9].
        options.args = {"--device", bob.user, bob.deviceId, bob.password, bob.folder.string(), bob.host,
                        std::to_string(bob.port), bob.caFile, std::to_string(since)};
        // Counts up with each start, so a restart gets a name of its own. Helpers for alice's
        // second device are named this way too.
        options.name = "bob" + std::to_string(++bobStarts_);
        options.logDir = dir_->path();
        auto child = testsupport::ChildProcess::spawn(options);
        EXPECT_TRUE(child) << child.error();
        // EXPECT_TRUE does not return, so the failed start has to be handled before value() is
        // used.
        if (!child) {
            return nullptr;
        }
        auto process = std::move(child).value();
        const auto end = std::chrono::steady_clock::now() + 30s;
        // Also stops when the process has ended, so a helper that failed to start does not cost
        // the full 30 seconds.
        while (!std::filesystem::exists(bob.folder / "ready") && process->isRunning() &&
               std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_TRUE(std::filesystem::exists(bob.folder / "ready")) << process->logTail();
        return process;
    }

    // Runs one command in bob's process; its result.
    int command(const DeviceConfig& bob, const std::string& text)
    {
        // Numbers run per folder from 1, in step with the counter in the helper's loop.
        const int n = ++commands_[bob.folder.string()];
        // The helper reads a command as soon as its file exists. Writing under another name and
        // renaming makes the complete text appear at once.
        std::ofstream(bob.folder / ("cmd-" + std::to_string(n) + ".tmp")) << text;
        std::filesystem::rename(bob.folder / ("cmd-" + std::to_string(n) + ".tmp"),
                                bob.folder / ("cmd-" + std::to_string(n)));
        // The helper writes its answer in place: it counts once a number
        // can be read from the file, not when the file appears.
        const auto ack = bob.folder / ("ack-" + std::to_string(n));
        // 600 rounds of 50 ms give the helper about 30 seconds to answer.
        for (int i = 0; i < 600; ++i) {
            int code = 0;
            if (std::ifstream in(ack); in && (in >> code)) return code;
            std::this_thread::sleep_for(50ms);
        }
        // No answer in time. The value differs from the 0 the tests expect, so the calling check
        // fails.
        return -999;
    }

    static testsupport::TestCa* ca_;
    static testsupport::ProsodyServer* server_;
    std::unique_ptr<testsupport::TempDir> dir_;
    int bobStarts_ = 0;
    std::map<std::string, int> commands_;
};

testsupport::TestCa* EngineProsody::ca_ = nullptr;
testsupport::ProsodyServer* EngineProsody::server_ = nullptr;

} // namespace

TEST_F(EngineProsody, BothWaysAndMessagesToAnOfflineDeviceArriveOnceFromTheArchive)
{
    const DeviceConfig bobConfig = config("bob", "2001");
    auto bobProcess = startHelper(bobConfig, 0);
    ASSERT_TRUE(bobProcess);
    EngineDevice alice(config("alice", "1001"));
    ASSERT_TRUE(alice.started());
    subscribeMutually(alice, bobConfig.user);
    const auto aliceInbox = dir_->path() / "alice1001" / "inbox.jsonl";
    const auto aliceReports = dir_->path() / "alice1001" / "reports.jsonl";
    const auto bobInbox = bobConfig.folder / "inbox.jsonl";
    const auto bobReports = bobConfig.folder / "reports.jsonl";
    const std::string bobJid = bobConfig.user;
    const std::string aliceJid = "alice@" + server_->domain();

    ASSERT_EQ(duzi::SUCCESS, alice.send(bobJid, duzi::Utilities::generateUuidTime(), "secret-hello-bob"));
    ASSERT_TRUE(waitLines(bobInbox, 1)) << bobProcess->logTail();
    EXPECT_EQ("secret-hello-bob", contentAt(bobInbox, 0));
    EXPECT_EQ(0, command(bobConfig, "send " + aliceJid + " " + duzi::Utilities::generateUuidTime() + " secret-reply"));
    ASSERT_TRUE(waitLines(aliceInbox, 1));
    EXPECT_EQ("secret-reply", contentAt(aliceInbox, 0));

    // Bob goes down; alice sends three messages that the server archives.
    EXPECT_EQ(0, command(bobConfig, "quit"));
    EXPECT_TRUE(bobProcess->waitForExit(15s).has_value());
    std::this_thread::sleep_for(1500ms);
    // Bob left at least 1500 ms ago, so going back 500 ms still lies about a second after his
    // exit. The query covers the three messages below and not the first greeting.
    const int64_t since = duzi::Utilities::currentTimeMillis() - 500;
    for (int i = 1; i <= 3; ++i) {
        ASSERT_EQ(duzi::SUCCESS, alice.send(bobJid, duzi::Utilities::generateUuidTime(), "secret-offline-" + std::to_string(i)));
    }
    // Four reports are the greeting and the three offline messages; the loop then checks that each
    // was sent without error.
    ASSERT_TRUE(waitLines(aliceReports, 4));
    for (const auto& line : readLines(aliceReports)) {
        EXPECT_EQ(0, json::parse(line)["code"]) << line;
    }

    // A new helper counts from cmd-1 again. The counter must match, and the old files must go, or
    // the helper would repeat the old send and the test would read old answers.
    commands_[bobConfig.folder.string()] = 0;
    for (const auto& entry : std::filesystem::directory_iterator(bobConfig.folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("cmd-", 0) == 0 || name.rfind("ack-", 0) == 0) {
            std::filesystem::remove(entry.path());
        }
    }
    bobProcess = startHelper(bobConfig, since);
    ASSERT_TRUE(bobProcess);
    ASSERT_TRUE(waitLines(bobInbox, 4)) << bobProcess->logTail();
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ("secret-offline-" + std::to_string(i), contentAt(bobInbox, i));
    }
    // Asking the archive again brings second copies: refused as duplicates.
    EXPECT_EQ(0, command(bobConfig, "query " + std::to_string(since)));
    ASSERT_TRUE(waitLines(bobReports, 4)) << bobProcess->logTail();  // one send report and three duplicates
    // Leaves time for late copies, so that one wrongly delivered would show in the inbox count
    // below.
    std::this_thread::sleep_for(1s);
    int duplicates = 0;
    for (const auto& line : readLines(bobReports)) {
        duplicates += json::parse(line)["code"] == duzi::DUPLICATE_MESSAGE_RECEIVED ? 1 : 0;
    }
    // Each archived copy beyond the first is refused, however often the
    // archive hands it out.
    EXPECT_GE(duplicates, 3);
    // Bob's single send accounts for the one extra report; all the others must be duplicates.
    EXPECT_EQ(readLines(bobReports).size(), static_cast<size_t>(duplicates) + 1);
    EXPECT_EQ(4u, readLines(bobInbox).size());
    EXPECT_EQ(0, command(bobConfig, "quit"));
    bobProcess->waitForExit(15s);

    // No log line of either process holds message text.
    const std::string bobLog = bobProcess->stderrText() + bobProcess->stdoutText();
    EXPECT_FALSE(bobLog.empty());
    // Nor key data or payloads: neither descriptors nor stanzas are logged.
    for (const char* needle : {"secret-", "o_k_d", "<payload", "<key "}) {
        EXPECT_EQ(std::string::npos, bobLog.find(needle)) << needle;
    }
    // Alice's engine is still running and may log. The guard is declared after her, so it is
    // released before she shuts down, and her last log lines can take the mutex.
    std::lock_guard<std::mutex> guard(logMutex);
    EXPECT_FALSE(logLines.empty());
    for (const auto& line : logLines) {
        for (const char* needle : {"secret-", "o_k_d", "<payload", "<key "}) {
            EXPECT_EQ(std::string::npos, line.find(needle)) << line;
        }
    }
}

// Follows sessions as devices come and go: a sibling of alice, a new device of bob, and that
// device after losing its session.
TEST_F(EngineProsody, SiblingsNewDevicesAndReKey)
{
    const DeviceConfig bobConfig = config("bob", "2101");
    auto bob = startHelper(bobConfig, 0);
    ASSERT_TRUE(bob);
    EngineDevice alice(config("alice", "1101"));
    ASSERT_TRUE(alice.started());
    subscribeMutually(alice, bobConfig.user);
    const std::string aliceJid = "alice@" + server_->domain();
    const auto aliceInbox = dir_->path() / "alice1101" / "inbox.jsonl";

    // Alice's second device: after her rescan of her own devices it gets her
    // sent messages as carbons and bob's replies.
    const DeviceConfig alice2Config = config("alice", "1102");
    auto alice2 = startHelper(alice2Config, 0);
    ASSERT_TRUE(alice2);
    const auto alice2Inbox = alice2Config.folder / "inbox.jsonl";
    // The second device came later than alice's own start. This rescan finds it and sends the ping
    // expected as its first delivery.
    alice.engine().rescanUserDevices(aliceJid);
    ASSERT_TRUE(waitLines(alice2Inbox, 1)) << alice2->logTail();
    EXPECT_EQ(PING_ATTRIBUTES, json::parse(readLines(alice2Inbox)[0])["m"]);
    ASSERT_EQ(duzi::SUCCESS, alice.send(bobConfig.user, duzi::Utilities::generateUuidTime(), "secret-carbon"));
    ASSERT_TRUE(waitLines(alice2Inbox, 2)) << alice2->logTail();
    const json carbon = json::parse(readLines(alice2Inbox)[1])["d"];
    EXPECT_EQ("secret-carbon", carbon["content"]);
    EXPECT_EQ(true, carbon["sibling"]);
    // Bob addresses alice as a user, so his one message must reach both of her devices.
    EXPECT_EQ(0, command(bobConfig, "send " + aliceJid + " " + duzi::Utilities::generateUuidTime() + " secret-to-both"));
    ASSERT_TRUE(waitLines(alice2Inbox, 3)) << alice2->logTail();
    EXPECT_EQ("secret-to-both", contentAt(alice2Inbox, 2));
    ASSERT_TRUE(waitLines(aliceInbox, 1));
    EXPECT_EQ("secret-to-both", contentAt(aliceInbox, 0));

    // Bob's new device: alice hears of a device without session (type 1),
    // her rescan pings it, her next message reaches it.
    const DeviceConfig bob2Config = config("bob", "2102");
    auto bob2 = startHelper(bob2Config, 0);
    ASSERT_TRUE(bob2);
    const auto bob2Inbox = bob2Config.folder / "inbox.jsonl";
    bool typeOne = false;
    // Up to 10 seconds for the notice. The flag keeps its value once set, since the list is read
    // from the start in each round.
    for (int i = 0; i < 200 && !typeOne; ++i) {
        for (const auto& [type, name] : alice.notifications()) {
            typeOne = typeOne || (type == 1 && name == bobConfig.user);
        }
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(typeOne);
    alice.engine().rescanUserDevices(bobConfig.user);
    ASSERT_TRUE(waitLines(bob2Inbox, 1)) << bob2->logTail();
    ASSERT_EQ(duzi::SUCCESS, alice.send(bobConfig.user, duzi::Utilities::generateUuidTime(), "secret-new-device"));
    ASSERT_TRUE(waitLines(bob2Inbox, 2)) << bob2->logTail();
    EXPECT_EQ("secret-new-device", contentAt(bob2Inbox, 1));

    // Bob's new device loses its session with alice once it is past its
    // first message; a re-key recovers it.
    EXPECT_EQ(0, command(bob2Config, "send " + aliceJid + " " + duzi::Utilities::generateUuidTime() + " secret-from-bob2"));
    ASSERT_TRUE(waitLines(aliceInbox, 2));
    EXPECT_EQ("secret-from-bob2", contentAt(aliceInbox, 1));
    // Removes just the session with alice's device 1101; alice knows nothing of it and sends as
    // before.
    EXPECT_EQ(0, command(bob2Config, "forget " + aliceJid + " 1101"));
    ASSERT_EQ(duzi::SUCCESS, alice.send(bobConfig.user, duzi::Utilities::generateUuidTime(), "secret-lost"));
    bool refused = false;
    for (int i = 0; i < 300 && !refused; ++i) {
        for (const auto& line : readLines(bob2Config.folder / "reports.jsonl")) {
            const json report = json::parse(line);
            // Reports with id 0 and a negative code are the refused incoming messages, which tells
            // them from the report of bob2's own send.
            refused = refused || (report["id"] == 0 && report["code"].get<int>() < 0);
        }
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(refused) << "the message after the lost state is not readable";
    // Still the ping and "secret-new-device": the unreadable message left a report but no
    // delivery.
    EXPECT_EQ(2u, readLines(bob2Inbox).size());
    alice.engine().reKeyDevice(bobConfig.user, "2102");
    // The third delivery is the ping of the re-key, so the message that follows is found at index
    // 3.
    ASSERT_TRUE(waitLines(bob2Inbox, 3)) << bob2->logTail();
    ASSERT_EQ(duzi::SUCCESS, alice.send(bobConfig.user, duzi::Utilities::generateUuidTime(), "secret-after-re-key"));
    ASSERT_TRUE(waitLines(bob2Inbox, 4)) << bob2->logTail();
    EXPECT_EQ("secret-after-re-key", contentAt(bob2Inbox, 3));

    for (auto* helper : {&bobConfig, &alice2Config, &bob2Config}) {
        EXPECT_EQ(0, command(*helper, "quit"));
    }
    for (auto* process : {bob.get(), alice2.get(), bob2.get()}) {
        // The process has to end before its output is read, or the last log lines could be
        // missing.
        process->waitForExit(15s);
        const std::string log = process->stderrText();
        EXPECT_EQ(std::string::npos, log.find("secret-")) << process->name();
    }
}

int main(int argc, char** argv)
{
    // Checked before GoogleTest sees the arguments, so a helper process runs a device and no
    // tests. This is why the binary needs its own main.
    if (argc > 1 && std::strcmp(argv[1], "--device") == 0) {
        return runDevice(argc, argv);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
