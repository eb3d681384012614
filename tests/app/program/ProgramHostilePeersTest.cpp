// The program (app::run in a child process, offscreen, with a stored chat
// account) against a chat server, a partner and a PBX that mean it harm:
// it keeps running, keeps its memory and its waits bounded, and loses no
// message.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <sys/file.h>
#include <sys/stat.h>

#include <cstdlib>
#include <sstream>

#include "DefaultRoute.h"
#include "HelperProcess.h"
#include "ProgramRunFixture.h"
#include "RawChatServer.h"
#include "dazerer/appRepository/AppRepository.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/DefaultsSuite.h"
#include "testsupport/DbusSession.h"
#include "testsupport/GnomeKeyring.h"
#include "testsupport/NotificationServer.h"
#include "testsupport/TestPaths.h"

namespace {

using namespace std::chrono_literals;

// Whether this process runs in a network namespace that one of its
// ancestors made for it (nsrun's), not in the machine's.
bool inPrivateNetworkNamespace() {
    struct stat own {};
    if (::stat("/proc/self/ns/net", &own) != 0) return false;
    for (pid_t pid = ::getppid(); pid > 1;) {
        const std::string proc = "/proc/" + std::to_string(pid);
        struct stat theirs {};
        if (::stat((proc + "/ns/net").c_str(), &theirs) != 0) return false;
        if (theirs.st_ino != own.st_ino) return true;
        std::ifstream status(proc + "/status");
        pid_t parent = 0;
        for (std::string line; std::getline(status, line);)
            if (line.rfind("PPid:", 0) == 0) parent = std::stoi(line.substr(5));
        pid = parent;
    }
    return false;
}

int runIp(const std::string& arguments) { return std::system(("ip " + arguments + " >/dev/null 2>&1").c_str()); }

class ProgramHostilePeers : public apptest::ProgramRunFixture {
protected:
    // A private namespace (nsrun's) has only loopback: the program would take
    // the network for gone and drop its chat connection a few seconds after
    // the start. A link with a default route there stands for the machine's
    // network; a machine's own namespace is never touched.
    void SetUp() override {
        ProgramRunFixture::SetUp();
        if (inPrivateNetworkNamespace() && !apptest::hasDefaultRoute() &&
            runIp("link add calvoria0 type veth peer name calvoria1") == 0) {
            addedLink_ = true;
            runIp("link set calvoria1 up");
            runIp("link set calvoria0 up");
            runIp("addr add 192.0.2.1/24 dev calvoria0");
            runIp("route add default dev calvoria0");
        }
    }
    void TearDown() override {
        showLogTailOnFailure();
        if (addedLink_) runIp("link del calvoria0");
    }

    // The raw chat server on the standard port and the test PBX, bob's
    // stored login, and the program started on them.
    pid_t startOnRawChatServer(std::vector<std::string> serverArgs = {}) {
        auto made = testsupport::TestCa::create();
        EXPECT_TRUE(made) << made.error();
        if (!made) return -1;
        ca = std::move(*made);
        chat = apptest::RawChatServer::start(*ca, std::move(serverArgs));
        EXPECT_TRUE(chat) << "raw chat server did not start";
        EXPECT_TRUE(apptest::resetPbx()) << "test PBX not ready";
        EXPECT_TRUE(seedBobsChatAccount());
        if (!chat || HasFailure()) return -1;
        childEnvironment[app::kRestCaFileVariable] = apptest::pbx().server->caFile().string();
        childEnvironment[app::kChatCaFileVariable] = ca->caCertFile().string();
        const auto pid = start(true);
        EXPECT_TRUE(waitStarted(pid));
        return pid;
    }

    bool eventuallyLogged(const std::string& text, std::chrono::seconds limit = 20s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (apptest::programLogsHold(home->path(), text)) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    // The resident memory of a process in KiB (0 when it is gone).
    static long residentKiB(pid_t pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
        return 0;
    }

    // What `probe` gives in a child with the program's folders, as the
    // program sees them (the keychain's chat set-up among them).
    std::optional<std::string> probe(const std::function<std::optional<std::string>()>& probe) {
        const auto answer = home->path() / "probe.txt";
        std::filesystem::remove(answer);
        const bool ran = seedHome([&probe, answer] {
            const auto value = probe();
            if (!value) return false;
            std::ofstream(answer) << *value;
            return true;
        });
        if (!ran) return std::nullopt;
        return read(answer);
    }
    static std::optional<dazererkit::SetupData> chatSetup() {
        framework::ChatStartSettings settings;
        auto loaded = framework::QZKeychain::shared().imSetupData(false, settings);
        if (!loaded.setupData()) return std::nullopt;
        return *loaded.setupData();
    }

    // The program's chat connection at prosody.
    bool waitChatSignedIn(std::chrono::seconds limit = 30s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            auto sessions = prosody->clientSessions("bob");
            if (sessions && !sessions->empty()) return true;
            std::this_thread::sleep_for(200ms);
        }
        return false;
    }

    // Another process holds the write lock of the program's repository
    // database (an open transaction that wrote) until releaseRepository() or
    // for at most `span`; returns once it holds it.
    pid_t holdRepositoryWriteLock(std::chrono::seconds span) {
        const auto held = home->path() / "repository-held";
        const auto release = home->path() / "repository-release";
        std::filesystem::remove(held);
        std::filesystem::remove(release);
        const pid_t pid = ::fork();
        if (pid == 0) {
            usePrivateFolders();
            for (const auto& [name, value] : childEnvironment) ::setenv(name.c_str(), value.c_str(), 1);
            const auto setup = chatSetup();
            if (!setup) ::_exit(1);
            auto* store = duzi::AppRepository::getStore();
            store->setKey(std::string(setup->dbPassPhrase.begin(), setup->dbPassPhrase.end()));
            if (store->openStore(setup->respositoryPath, false) != 0 || store->beginTransaction() != 0 ||
                store->storeConversation("holder@localhost", "{}") != 101)
                ::_exit(2);
            std::ofstream(held) << 1;
            const auto end = std::chrono::steady_clock::now() + span;
            while (!std::filesystem::exists(release) && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(50ms);
            ::_exit(0);
        }
        for (int i = 0; i < 200 && !std::filesystem::exists(held); ++i) std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(std::filesystem::exists(held)) << "the repository's write lock was not taken";
        return pid;
    }
    void releaseRepository() { std::ofstream(home->path() / "repository-release") << 1; }

    std::string programLog() { return read(home->path() / ".local/state/calvoria/logs/default.app.log"); }

    std::unique_ptr<apptest::RawChatServer> chat;
    bool addedLink_ = false;
};

// A message nested 100 000 deep costs only itself, however often the
// server sends it: the connection stays and the message after it arrives.
// A message whose body never ends (1 GiB offered) costs the connection,
// which comes back; the program's memory grows by less than 64 MiB.
TEST_F(ProgramHostilePeers, AStanzaTooDeepCostsItselfAndAnEndlessOneTheConnection) {
    const auto pid = startOnRawChatServer();
    ASSERT_FALSE(HasFailure());
    const int first = chat->waitSignedIn();
    ASSERT_GT(first, 0) << chat->logTail();
    // The chat's start-up requests first.
    std::this_thread::sleep_for(3s);

    chat->send("1-deep", "!nested 100000");
    chat->send("2-deep", "!nested 100000");
    chat->send("3-after", "<message from='alice@localhost/desk' to='bob@localhost' type='chat' id='after-deep'>"
                          "<body>After the deep ones zq48301</body></message>");
    EXPECT_TRUE(eventuallyLogged("sendDeliveryReceipt", 30s)) << "the message after the deep ones arrives";
    EXPECT_EQ(apptest::programLogCount(home->path(),
                                        "past the bounds (the last: a stanza nested deeper than 64 elements); dropped, "
                                        "the connection goes on"),
              2u);
    EXPECT_FALSE(chat->waitClosed(first, 0s)) << "the connection stayed";
    std::this_thread::sleep_for(3s);
    const long before = residentKiB(pid);
    ASSERT_GT(before, 0);
    long peak = before;
    chat->send("long", "!unfinished 1073741824");
    const auto end = std::chrono::steady_clock::now() + 120s;
    while (!chat->waitClosed(first, 0s) && std::chrono::steady_clock::now() < end) {
        peak = std::max(peak, residentKiB(pid));
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(chat->waitClosed(first, 0s));
    EXPECT_LT(peak - before, 64 * 1024) << "KiB resident before " << before << ", peak " << peak;
    std::cerr << "resident memory: " << before << " KiB before, peak " << peak << " KiB\n";
    EXPECT_TRUE(eventuallyLogged("the server sent a stanza larger than 4194304 bytes, the connection was dropped"));
    EXPECT_GT(chat->waitSignedIn(first), 0) << "the connection comes back";
    EXPECT_FALSE(waitExit(pid, 0ms)) << "the program lives";
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    EXPECT_TRUE(storedMessageWith("alice@localhost", [](const framework::VelistoMessageModel& message) {
        return message.content() == std::optional<std::string>("After the deep ones zq48301");
    }));
}

// Texts the XML parser cannot take, from a partner through a server that
// does not check them, and a body too large to take: each readable message
// is stored with U+FFFD for what XML does not allow, the large one is
// dropped with a line naming why, the connection stays, the message after
// them arrives, and the log holds none of the texts. (Each text's mark has
// letters: a bare number can be a port or a size in any log line.)
TEST_F(ProgramHostilePeers, TextsTheXmlParserCannotTakeArriveRepairedAndTheConnectionStays) {
    const auto pid = startOnRawChatServer();
    ASSERT_FALSE(HasFailure());
    const int session = chat->waitSignedIn();
    ASSERT_GT(session, 0) << chat->logTail();
    std::this_thread::sleep_for(3s);
    const std::string r = "\uFFFD";
    struct Row {
        std::string body, stored;
    };
    const std::vector<Row> rows = {
        {"Zero &#0; zq48201", "Zero " + r + " zq48201"},
        {"Half &#xD800; zq48202", "Half " + r + " zq48202"},
        {"Bell \x07 zq48203", "Bell " + r + " zq48203"},
        {"Raw \xED\xA0\x80 zq48204", "Raw " + r + " zq48204"},
        {"Smile &#x1F600; zq48205", "Smile \U0001F600 zq48205"},
        {"Large zq48207 " + std::string(1 << 20, 'x'), ""},
        {"After them zq48206", "After them zq48206"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        chat->send(std::to_string(i) + "-message", "<message from='alice@localhost/desk' to='bob@localhost' "
                                                   "type='chat' id='repair-" + std::to_string(i) + "'><body>" +
                                                       rows[i].body + "</body></message>");
        std::this_thread::sleep_for(300ms);
    }
    EXPECT_TRUE(eventuallyLogged("characters XML does not allow in a stanza's text; each was replaced by U+FFFD"));
    EXPECT_TRUE(eventuallyLogged("bytes are more than the limit of 1048576"));
    EXPECT_TRUE(eventuallyLogged("sendDeliveryReceipt", 30s));
    std::this_thread::sleep_for(3s);
    EXPECT_FALSE(chat->waitClosed(session, 0s)) << "the connection stayed";
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    for (const auto& row : rows) {
        const auto mark = row.body.substr(row.body.find("zq482"), 7);
        EXPECT_EQ(storedMessageWith("alice@localhost",
                                    [&](const framework::VelistoMessageModel& message) {
                                        return message.content().value_or("").find(mark) != std::string::npos;
                                    }),
                  !row.stored.empty())
            << mark;
        if (!row.stored.empty()) {
            EXPECT_TRUE(storedMessageWith("alice@localhost", [&row](const framework::VelistoMessageModel& message) {
                return message.content() == std::optional<std::string>(row.stored);
            })) << row.stored;
        }
        EXPECT_FALSE(apptest::programLogsHold(home->path(), mark)) << mark;
    }
}

// The repository's write lock held by another process when a message
// arrives: the message is not taken (no receipt), the library keeps it, and
// the retry stores it once the lock is free.
TEST_F(ProgramHostilePeers, AMessageThatCannotBeStoredWaitsForTheRetryWithoutAReceipt) {
    adjustEnvironment = [](app::ServiceEnvironment& environment) { environment.ownPresenceRefreshDelay = 2s; };
    ASSERT_NO_FATAL_FAILURE(startChatServerAndPbx());
    ASSERT_TRUE(seedBobsChatAccount());
    const auto pid = startOnProsody(*prosody);
    ASSERT_TRUE(waitChatSignedIn()) << prosody->logTail(20);
    // The start-up's own status first (published 2 s after the sign-in
    // here, 10 s in use, then applied and stored): under the lock each of
    // its writes waits the store's full patience too, and on a loaded
    // machine they came ahead of the message and took the whole span of the
    // hold.
    ASSERT_TRUE(eventuallyLogged("Will publish the default own status", 60s));
    std::this_thread::sleep_for(2s);

    // Each statement of the store waits 10 s for the lock before it gives
    // up, so the save fails after several of them; the lock is let go only
    // once it has (a loaded machine delivers the message late), and the
    // retry 15 s after the failure finds it free.
    const auto holder = holdRepositoryWriteLock(120s);
    letAliceSendBob(*prosody, "kept-1", "Kept for later");
    EXPECT_TRUE(eventuallyLogged("Error In Appending Message", 115s));
    EXPECT_EQ(programLog().find("sendDeliveryReceipt"), std::string::npos) << "no receipt for a message not stored";

    releaseRepository();
    EXPECT_EQ(waitExit(holder, 120s), std::optional<int>(0)) << "the holder held the lock to its end";
    EXPECT_TRUE(eventuallyLogged("sendDeliveryReceipt", 60s));
    const auto log = programLog();
    std::size_t offered = 0;
    for (auto at = log.find("Did Receive Message "); at != std::string::npos; at = log.find("Did Receive Message ", at + 1))
        ++offered;
    EXPECT_GE(offered, 2u) << "the library kept the message and offered it again";
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    EXPECT_TRUE(storedMessageWith("alice@localhost", [](const framework::VelistoMessageModel& message) {
        return message.content() == std::optional<std::string>("Kept for later");
    }));
}

// A repository damaged after its first page: set aside as it is, the error
// state raised, and the next message stored in a new repository.
TEST_F(ProgramHostilePeers, ADamagedRepositoryIsSetAsideAndTheNextMessageStoredInANewOne) {
    ASSERT_NO_FATAL_FAILURE(startChatServerAndPbx());
    ASSERT_TRUE(seedBobsChatAccount());
    // A first start makes the repository and its key.
    const auto first = startOnProsody(*prosody);
    ASSERT_TRUE(waitChatSignedIn()) << prosody->logTail(20);
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(first));
    // Some history, so that the damage lies past the first page.
    const auto path = probe([]() -> std::optional<std::string> {
        const auto setup = chatSetup();
        if (!setup) return std::nullopt;
        framework::ChatRepository repository;
        if (!repository.openStore(setup->respositoryPath, setup->dbPassPhrase)) return std::nullopt;
        for (int i = 0; i < 100; ++i) {
            auto message = framework::createMessage(repository, std::string(1000, 'h'),
                                                    dazererkit::UUID::timeBased().uuidString(), "carol@localhost",
                                                    true, false);
            if (!message || !repository.save(message)) return std::nullopt;
        }
        repository.closeStore();
        return setup->respositoryPath;
    });
    ASSERT_TRUE(path);
    const auto size = std::filesystem::file_size(*path);
    ASSERT_GT(size, 20u * 4096u);
    {
        std::fstream file(*path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(12 * 4096);
        file << std::string(4096, '\x5a');
    }

    const auto pid = startAndLetAliceSendBob(*prosody, "after-damage", "Into the new store");
    EXPECT_TRUE(eventuallyLogged("IMH: Handle new Message", 40s));
    EXPECT_TRUE(eventuallyLogged(") Message store damaged, kept aside as ")) << "the chat's error state";
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    EXPECT_FALSE(apptest::programLogsHold(home->path(), "Error In Appending Message"));
    bool setAside = false;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(*path).parent_path()))
        if (entry.path().filename().string().rfind(std::filesystem::path(*path).filename().string() + ".corrupt-", 0) == 0)
            setAside = setAside || std::filesystem::file_size(entry.path()) == size;
    EXPECT_TRUE(setAside) << "the damaged file is kept as it was";
    EXPECT_TRUE(storedMessageWith("alice@localhost", [](const framework::VelistoMessageModel& message) {
        return message.content() == std::optional<std::string>("Into the new store");
    }));
}

// Another process holds the chat's database lock past the program's wait
// for it twice after alice's message reached the server (a job queued
// before the message may take the first wait): no job runs without it; the
// message that arrived meanwhile is taken once the lock is free. The wait is
// shortened from its 30 s so the test does not sit through a minute.
TEST_F(ProgramHostilePeers, TheDatabaseLockHeldElsewhereRunsNoJobWithoutIt) {
    static constexpr std::chrono::seconds kLockWait{4};
    adjustEnvironment = [](app::ServiceEnvironment& environment) {
        environment.chatDatabaseLockWaitLimit = kLockWait;
    };
    ASSERT_NO_FATAL_FAILURE(startChatServerAndPbx());
    ASSERT_TRUE(seedBobsChatAccount());
    const auto pid = startOnProsody(*prosody);
    ASSERT_TRUE(waitChatSignedIn()) << prosody->logTail(20);
    const auto lockFile = probe([]() -> std::optional<std::string> {
        const auto setup = chatSetup();
        return setup ? std::optional<std::string>(setup->dbLockFilePath()) : std::nullopt;
    });
    ASSERT_TRUE(lockFile);
    const int fd = ::open(lockFile->c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    letAliceSendBob(*prosody, "locked-1", "Waits for the lock");
    ASSERT_FALSE(peers.empty());
    ASSERT_EQ(peers.back()->waitForExit(60s), std::optional<int>(0)) << peers.back()->logTail();
    const auto sent = std::chrono::steady_clock::now();
    std::this_thread::sleep_until(sent + 2 * kLockWait + 1s);
    EXPECT_TRUE(apptest::programLogsHold(home->path(), "still held by another process after 4000 ms"))
        << "the shortened wait ran out";
    EXPECT_FALSE(apptest::programLogsHold(home->path(), "IMH: Handle new Message")) << "a job ran without the lock";
    ::flock(fd, LOCK_UN);
    ::close(fd);
    EXPECT_TRUE(eventuallyLogged("IMH: Handle new Message", 30s));
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    EXPECT_TRUE(storedMessageWith("alice@localhost", [](const framework::VelistoMessageModel& message) {
        return message.content() == std::optional<std::string>("Waits for the lock");
    }));
}

// A partner whose device list holds 10 000 devices gets a reply typed into
// the notification of its message: the program asks once for the partner's
// key bundles (not once per device) and takes a bounded number of devices;
// no log file holds the message, the reply, a presence text or a roster
// name, though the program logs verbosely.
TEST_F(ProgramHostilePeers, AReplyToAPartnerOfTenThousandDevicesAsksOnceAndLogsNoText) {
    auto bus = testsupport::DbusSession::start();
    ASSERT_TRUE(bus) << bus.error();
    auto keyring = testsupport::GnomeKeyring::start(**bus);
    ASSERT_TRUE(keyring) << keyring.error();
    auto notifications = testsupport::NotificationServer::start(**bus, {false, true});
    ASSERT_TRUE(notifications) << notifications.error();
    childEnvironment["DBUS_SESSION_BUS_ADDRESS"] = (*bus)->address();
    ASSERT_TRUE(seedHome([] {
        framework::SharedDefaults::shared().preferedVerbosityLevel.setWrappedValue(qvlogging::VerbosityLevel::verbose);
        return platform::DefaultsSuite::standard()->set("X-Q-CN", std::int64_t{4}).ok();
    }));
    // A first start makes the chat's stores; alice's conversation is then
    // one that encrypts.
    const auto first = startOnRawChatServer({"--device-list", "alice@localhost=10000"});
    ASSERT_FALSE(HasFailure());
    ASSERT_GT(chat->waitSignedIn(), 0) << chat->logTail();
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(first));
    ASSERT_TRUE(probe([]() -> std::optional<std::string> {
        const auto setup = chatSetup();
        if (!setup) return std::nullopt;
        framework::ChatRepository repository;
        if (!repository.openStore(setup->respositoryPath, setup->dbPassPhrase)) return std::nullopt;
        auto conversation = repository.conversation("alice@localhost", false);
        if (!conversation) return std::nullopt;
        (*conversation)->setEncryptionSetting(dazererkit::EncryptionSettingModel::possibleUse);
        const bool stored = static_cast<bool>(repository.store(**conversation));
        repository.closeStore();
        return stored ? std::optional<std::string>("ok") : std::nullopt;
    }));

    const auto pid = start(true);
    ASSERT_TRUE(waitStarted(pid));
    const int session = chat->waitSignedIn(chat->newestBound());
    ASSERT_GT(session, 0) << chat->logTail();
    chat->send("1-roster", "<iq type='set' id='push1'><query xmlns='jabber:iq:roster'><item jid='alice@localhost' "
                           "name='Roster Name 9876' subscription='both'/></query></iq>");
    chat->send("2-presence", "<presence from='alice@localhost/desk'><status>Presence text 5432</status></presence>");
    chat->send("3-message", "<message from='alice@localhost/desk' to='bob@localhost' type='chat' id='hello-1'>"
                            "<body>Secret words 4711</body></message>");
    const auto posted = (*notifications)->waitForNotifications(1, 30s);
    ASSERT_EQ(posted.size(), 1u);
    const auto asked = [&] {
        return chat->count([](const nlohmann::json& e) {
            return apptest::RawChatServer::is(e, "iq") && e.value("ns", "") == "http://jabber.org/protocol/disco#items" &&
                   e.value("to", "") == "alice@localhost";
        });
    };
    const auto before = asked();
    (*notifications)->emit("NotificationReplied", posted[0].id, "Reply words 0815");
    EXPECT_TRUE(eventuallyLogged("Reply from a notification not sent", 60s)) << "the reply's end is logged";
    std::this_thread::sleep_for(2s);
    EXPECT_LE(asked() - before, 2u) << "disco#items queries for alice while the reply was prepared";
    EXPECT_TRUE(chat->waitFor(
        [](const nlohmann::json& e) {
            return apptest::RawChatServer::is(e, "iq") && e.value("node", "").find("devicelist") != std::string::npos &&
                   e.value("to", "") == "alice@localhost";
        },
        0s))
        << "the device list was read";
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    for (const char* text : {"Secret words 4711", "Reply words 0815", "Presence text 5432", "Roster Name 9876"})
        EXPECT_FALSE(apptest::programLogsHold(home->path(), text)) << text;
}

// A partner's encrypted message whose attachment descriptor names more chunks
// than the largest attachment has: the message is kept, its attachment
// refused, and nothing is fetched.
TEST_F(ProgramHostilePeers, AnAttachmentDescriptorOverTheCapIsRefusedAndNothingFetched) {
    ASSERT_NO_FATAL_FAILURE(startChatServerAndPbx());
    ASSERT_TRUE(seedBobsChatAccount());
    // Partners may see bob's presence (and so read his devices); the test
    // PBX stands in for the attachment server.
    const std::string files = apptest::pbx().server->baseUrl();
    ASSERT_TRUE(seedHome([files] {
        framework::SharedDefaults::shared().rosterAckSetting.setWrappedValue(framework::RosterAckSetting::all);
        return platform::DefaultsSuite::standard()->set("chatAttachmentServer", files).ok();
    }));
    const auto pid = startOnProsody(*prosody);
    ASSERT_TRUE(waitChatSignedIn()) << prosody->logTail(20);

    // alice: the messaging tests' chat engine in a process of its own.
    const auto folder = home->path() / "alice";
    auto alice = spawnChatPeer(folder, "alice@localhost", "pw-alice", files);
    ASSERT_TRUE(alice) << alice.error();
    ASSERT_TRUE(chattest::waitUntil([&] { return std::filesystem::exists(folder / "ready"); }, 60s))
        << (*alice)->logTail();
    ASSERT_EQ(chattest::sendCommandFile(folder, 1, "subscribe bob@localhost"), 0);
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(apptest::pbx().server->clearRequests());
    ASSERT_EQ(chattest::sendCommandFile(folder, 2, "senddescriptor bob@localhost 101"), 0) << (*alice)->logTail();

    EXPECT_TRUE(eventuallyLogged("Attachment not fetched: ", 40s)) << (*alice)->logTail();
    std::this_thread::sleep_for(2s);
    auto requests = apptest::pbx().server->requests();
    ASSERT_TRUE(requests);
    for (const auto& request : *requests)
        EXPECT_EQ(request.path.find("/chat/attachment/"), std::string::npos) << "fetched " << request.path;
    chattest::sendCommandFile(folder, 3, "quit x");
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    EXPECT_TRUE(storedMessageWith("alice@localhost", [](const framework::VelistoMessageModel& message) {
        return message.content() == std::optional<std::string>("file");
    })) << "the message itself is kept";
}

// A chat server whose certificate the program does not trust: the failure
// names its cause, as the REST side names a refused certificate.
TEST_F(ProgramHostilePeers, AnUntrustedChatServerIsNamedAsSuch) {
    const auto pid = startOnRawChatServer();
    ASSERT_FALSE(HasFailure());
    // Nothing trusted but another authority: restarted with that trust.
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    childEnvironment[app::kChatCaFileVariable] = ca->foreignCaCertFile().string();
    // The first start may have signed in before it ended.
    const int signedIn = chat->newestBound();
    const auto again = start(true);
    ASSERT_TRUE(waitStarted(again));
    EXPECT_TRUE(eventuallyLogged("is not signed by a trusted authority", 30s));
    EXPECT_EQ(chat->newestBound(), signedIn) << "nothing signed in";
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(again));
}

// A settings file the program cannot read is set aside, and its program's
// log says so, though it was read before the log was set up.
TEST_F(ProgramHostilePeers, ASettingsFileSetAsideIsNamedInTheProgramsLog) {
    ASSERT_TRUE(apptest::resetPbx());
    std::filesystem::create_directories(standardFile().parent_path());
    std::ofstream(standardFile()) << "{ not json";
    const auto pid = start(true);
    ASSERT_TRUE(waitStarted(pid));
    EXPECT_TRUE(eventuallyLogged("standard.json is corrupt at byte"));
    EXPECT_TRUE(eventuallyLogged("standard.json: the original file was moved to "));
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
}

// A PBX that answers the token refresh at 2 bytes a second: the refresh
// ends with the time-out error within its 10 s, not whenever the answer ends.
TEST_F(ProgramHostilePeers, ATokenRefreshFromAPbxDrippingTwoBytesASecondTimesOut) {
    ASSERT_TRUE(apptest::resetPbx());
    testsupport::HttpRoute drip{"POST", std::string(apptest::kRestPrefix) + "/oauth/token", {}, 200,
                                {{"Content-Type", "application/json"}}, apptest::tokenAnswer("acc2", "ref2")};
    drip.dripBytesPerSecond = 2;
    ASSERT_TRUE(apptest::pbx().server->setRoute(drip));
    // A stored login whose access token has expired: the first request refreshes it.
    ASSERT_TRUE(seedHome([] {
        auto token = apptest::validStoredToken();
        token.expires = framework::TokenDate::fromSystemTime(std::chrono::system_clock::now() - std::chrono::minutes(5));
        auto rest = std::make_shared<framework::RESTUserData>(apptest::serverHost(), token);
        return framework::QZKeychain::shared().updateRestUserData(rest).ok();
    }));
    childEnvironment[app::kRestCaFileVariable] = apptest::pbx().server->caFile().string();
    const auto pid = start(true);
    ASSERT_TRUE(waitStarted(pid));
    std::optional<std::chrono::steady_clock::time_point> asked;
    for (int i = 0; i < 300 && !asked; ++i, std::this_thread::sleep_for(100ms)) {
        auto requests = apptest::pbx().server->requests();
        if (requests)
            for (const auto& request : *requests)
                if (request.path == std::string(apptest::kRestPrefix) + "/oauth/token") asked = std::chrono::steady_clock::now();
    }
    ASSERT_TRUE(asked) << "no token refresh";
    EXPECT_TRUE(eventuallyLogged("Operation timed out after", 25s));
    EXPECT_LT(std::chrono::steady_clock::now() - *asked, 25s);
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
}

}  // namespace
