// The user's own phone state end to end, along a real call. The SIP layer
// started as the program starts it, with the program's call control as its
// receiver, registers alice at kamailio; the registration result makes the
// phone-state manager subscribe her internal number 201, whose notifier
// (SIPp, registered as 201) is the twin (-3pcc) of the SIPp caller: it
// reports ringing, on the phone and free when the caller sees the 180, the
// 200 and the BYE of its call to alice. The own state follows, the presence
// light's driver writes ringing(7, 6), busy and stop to the recording HID
// fake, and alice's chat engine (beside the SIP engine, at prosody)
// publishes the state through the program's road; bob's engine, in a helper
// process (this binary re-run with "--bob"), reads "call" valid about 60 s
// ahead, then "free".

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "../pjsipkit/Eventually.h"
#include "BusyLight/Busylight.h"
#include "CallControlForTests.h"
#include "DazErerKit/AppInterfaceBridge.h"
#include "DazErerKit/MessageHandler.h"
#include "FakeHidAccess.h"
#include "HelperProcess.h"
#include "../pjsipkit/ProgramLayer.h"
#include "RecordingLog.h"
#include "app/Models/Anruf/CallOperations.h"
#include "app/Service/ProgramCallControl.h"
#include "app/Service/ChatEnginePhoneStatus.h"
#include "pjsipkit/SIPLogfileManager.h"
#include "pjsipkit/accounts/SIPAccountManager.h"
#include "platform/AppLifecycle.h"
#include "platform/DefaultsSuite.h"
#include "platform/MainQueue.h"
#include "platform/ThreadRunLoop.h"
#include "testsupport/TestMainQueue.h"
#include "testsupport/KamailioServer.h"
#include "testsupport/Ports.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/Sipp.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestCa.h"

namespace {

using namespace std::chrono_literals;
using sipcoretest::eventually;
using Sustained = busylight::KuandoCommand<busylight::Sustained>;
using OneOff = busylight::KuandoCommand<busylight::OneOff>;

// The call control's ownNumber option, the notifier's registration at kamailio and the
// subscribedNumbers check all use this value, so the subscription for the own number ends up at
// the notifier.
constexpr const char* kOwnNumber = "201";

// A chat engine of `jid` started as the chat service starts it, its files in `folder`.
std::shared_ptr<dazererkit::MessageHandler> startOwnStateChat(const std::string& jid, const std::string& password,
                                                              const std::filesystem::path& folder,
                                                              const std::string& host, int port) {
    // An existing folder is no error here: bob's is made by the test before his process starts,
    // while alice's is made by this call. It has to exist before the defaults and the two
    // databases are placed in it.
    std::filesystem::create_directories(folder);
    dazererkit::MessageHandler::Options options;
    options.defaults = platform::DefaultsSuite::atPath(folder / "defaults.json");
    auto engine = dazererkit::MessageHandler::make(options);
    // The three handlers do nothing on purpose: the phone state is read through pepStateInfo, so
    // no message, notification or state report matters to this test. They are set before start so
    // that the engine has them from its first event on.
    engine->setReceiveHandler([](const dazererkit::ReceiveMessageModel&,
                                 const std::optional<dazererkit::AttachmentDescriptorModel>&,
                                 const std::optional<dazererkit::CommandOrSyncModel>&) -> int32_t { return 0; });
    engine->setNotifiyHandler([](std::optional<int32_t>, std::optional<std::string>,
                                 const dazererkit::ChatLibNotificationModel&) {});
    engine->setStateHandler([](std::optional<int64_t>, std::optional<dazererkit::MessageHandlerError>,
                               std::optional<dazererkit::ReceiveMsgErrorModel>,
                               std::optional<dazererkit::SendMessageStatusModel>) {});
    const dazererkit::SetupData setup(jid, password, (folder / "conv.db").string(), (folder / "repo.db").string(),
                                      std::vector<uint8_t>(32, 9), host, folder.string(), port,
                                      dazererkit::ChatLibLogLevel::warning);
    // The folder's last component keeps the two engines apart: a folder ending in alice gives
    // "alice-desk" and "hw-alice", one ending in bob gives "bob-desk" and "hw-bob". A path with a
    // trailing slash has an empty filename() and would give both engines the same strings.
    auto started = engine->start(setup, dazererkit::ExtendedSetupData(folder.filename().string() + "-desk",
                                                                      "hw-" + folder.filename().string(), false));
    // Null is how the caller learns of a failed start: runBob turns it into exit code 2,
    // startChats into a fatal failure.
    if (!started) {
        std::cerr << "chat start failed: " << started.error().description() << "\n";
        return nullptr;
    }
    return engine;
}

// ---- bob's process: --bob jid host port folder caFile ----

// Bob reads alice's phone state until it is `wanted`: the milliseconds its
// validity lies ahead, -1 without validity, -2 when it never came.
int readPhoneStateOfAlice(dazererkit::MessageHandler& engine, const std::string& alice,
                          dazererkit::PEPPhoneState wanted) {
    // The 20 s are checked between reads, and one read may wait 10 s for its answer. A read begun
    // at 19.9 s that stays unanswered therefore ends the function at about 30 s, not 20.
    for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
        // The callback shares ownership of the promise because the wait below may give up after 10
        // s while the answer still comes later. A new one is made per round, since a promise takes
        // a value once.
        auto promise = std::make_shared<std::promise<dazererkit::PEPOnPhone>>();
        auto future = promise->get_future();
        engine.pepStateInfo(alice, [promise](auto result) {
            // A failed read becomes a default-constructed value instead of ending the loop, so it
            // is compared with `wanted` like an answer and the next round asks again when it
            // differs.
            promise->set_value(result ? result.value().onPhone : dazererkit::PEPOnPhone{});
        });
        if (future.wait_for(10s) == std::future_status::ready) {
            const auto onPhone = future.get();
            if (onPhone.isOnPhone == wanted) {
                if (!onPhone.validUntil) return -1;
                // The distance is taken when the answer arrives, not when the state was published.
                // A validity published 60 s ahead and read 1.5 s later gives 58500, which is why
                // the test accepts a range.
                return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            *onPhone.validUntil - std::chrono::system_clock::now())
                                            .count());
            }
        }
        std::this_thread::sleep_for(100ms);
    }
    return -2;
}

// Commands arrive as the files cmd-1, cmd-2 and so on, and the result of number N goes back in
// ack-N. The exit code is 0 after "quit", 2 when the engine did not start and 3 when 120 s passed
// without a "quit".
int runBob(char** argv) {
    const std::filesystem::path folder = argv[5];
    // Set before the engine is made, as the test does for alice, so that prosody's CA is known by
    // the first connection.
    dazererkit::AppInterfaceBridge::setTrustedCaFile(argv[6]);
    auto engine = startOwnStateChat(argv[2], "pw-bob", folder, argv[3], std::stoi(argv[4]));
    if (!engine) return 2;
    // The unnamed stream is closed at the end of the statement, so the file is complete from then
    // on. startChats waits for it before it sends the first command; it says that start()
    // succeeded.
    std::ofstream(folder / "ready") << 1;
    // This limit lets the process end by itself when the test goes away without sending "quit". It
    // is checked between commands, so a "phone" read in progress is still finished.
    const auto end = std::chrono::steady_clock::now() + 120s;
    for (int next = 1; std::chrono::steady_clock::now() < end;) {
        const auto file = folder / ("cmd-" + std::to_string(next));
        // Commands run strictly by number: a file cmd-2 is not looked at until cmd-1 has been
        // answered. As `next` moves on after the answer, the old files can stay in the folder
        // without being run twice.
        if (!std::filesystem::exists(file)) {
            std::this_thread::sleep_for(20ms);
            continue;
        }
        std::ifstream in(file);
        std::string verb, to;
        // Commands have one to three words. With "quit" or "subscribe" plus a jid the remaining
        // extractions fail and leave `to` empty and `state` at 0.
        int state = 0;
        in >> verb >> to >> state;
        int code = 0;
        if (verb == "quit") {
            (void)engine->logOffFromChat((folder / "conv.db").string(), false);
            // The answer is written after the log-off, so whoever waits for ack-N knows that bob's
            // engine has left the server.
            std::ofstream(folder / ("ack-" + std::to_string(next))) << 0;
            return 0;
        }
        if (verb == "subscribe" || verb == "accept") {
            // "accept" first grants the other side's request and then falls through to the same
            // subscription as "subscribe", so bob ends up both granting and asking.
            if (verb == "accept") dazererkit::AppInterfaceBridge::ackSubscriptionRequest(true, to);
            dazererkit::AppInterfaceBridge::subscribeToRosterWithOtherUser(to, to, {}, "");
        } else if (verb == "phone") {
            // The number sent by bobReads is the enum's integer value, cast back here. The result
            // travels to the test as the content of the ack file, milliseconds or one of the
            // negative codes.
            code = readPhoneStateOfAlice(*engine, to, static_cast<dazererkit::PEPPhoneState>(state));
        }
        std::ofstream(folder / ("ack-" + std::to_string(next))) << code;
        ++next;
    }
    return 3;
}

// ---- alice, in the test ----

// What call control publishes, recorded on its way to the chat engine.
struct RecordingPhoneStatus final : app::MessageHandler {
    // The engine is called without a null check in updatePhoneStatus, so a valid one must be
    // passed.
    explicit RecordingPhoneStatus(std::shared_ptr<app::MessageHandler> engine) : engine(std::move(engine)) {}
    void updatePhoneStatus(dazererkit::PEPPhoneState status, std::optional<framework::Date> validUntil) override {
        {
            // The lock ends before the engine is called. A snapshot() taken while the engine
            // publishes is not held up, and the entry is on the list before the engine sees the
            // state.
            std::lock_guard lock(mutex);
            published.emplace_back(status, validUntil);
        }
        engine->updatePhoneStatus(status, validUntil);
    }
    std::vector<std::pair<dazererkit::PEPPhoneState, std::optional<framework::Date>>> snapshot() {
        std::lock_guard lock(mutex);
        return published;
    }
    std::shared_ptr<app::MessageHandler> engine;
    std::mutex mutex;
    std::vector<std::pair<dazererkit::PEPPhoneState, std::optional<framework::Date>>> published;
};

// SetUp builds the chain from the outside in: certificates, kamailio, the chat engines, the
// notifier and last the program layer with its account. The order matters because adding the
// account leads to the registration that triggers the subscription, and by then the notifier must
// be registered and alice's engine must exist.
class OwnPhoneStateIntegration : public testing::Test {
protected:
    void SetUp() override {
        auto created = testsupport::TestCa::create();
        ASSERT_TRUE(created) << created.error();
        ca = std::move(*created);
        auto server = testsupport::KamailioServer::start(*ca, {.user = callstest::kUser, .password = callstest::kPassword});
        ASSERT_TRUE(server) << server.error();
        kamailio = std::move(*server);
        auto dir = testsupport::TempDir::create("ownstate");
        ASSERT_TRUE(dir) << dir.error();
        data.emplace(std::move(*dir));
        startChats();
        // A fatal assertion in a helper returns from that helper alone. Without this check SetUp
        // would go on with servers or engines that are null.
        if (HasFatalFailure()) return;
        startNotifier();
        if (HasFatalFailure()) return;
        platform::AppLifecycle::shared().set(platform::AppState::active);

        // The call control is made as the launch makes it, once the main
        // queue runs: the presence light's driver, over the recording HID
        // fake, lives on it.
        layer = std::make_unique<callstest::ProgramLayer>(data->path(), [this](sip::SIPLayerDelegates& delegates) {
            // The fake device is plugged in before the driver is made, so the driver finds a light
            // from the start.
            hid->plug(busylighttest::lightInfo("/dev/hidraw0"));
            lightDriver = std::make_shared<busylight::Busylight>(hid, std::make_shared<busylighttest::RecordingLog>());
            callControl.emplace(data->path(), logger);
            // Both switches are set before make(), so the call control starts with the light and
            // the chat mirroring turned on.
            callControl->settings->useBusyLight.setWrappedValue(true);
            callControl->settings->mirrorOnPhoneToIM.setWrappedValue(true);
            auto& options = callControl->options;
            options.isSIPActive = [] { return true; };
            options.ownNumber = [] { return std::optional<std::string>(kOwnNumber); };
            options.light = app::SIPPhoneStateMirrorer::mainQueueLight(lightDriver);
            control = callControl->make();
            // The recorder sits between call control and alice's engine, and setChat comes before
            // connect: a phone state reported as soon as the delegates are connected already finds
            // its way to the chat.
            presence = std::make_shared<RecordingPhoneStatus>(std::make_shared<app::ChatEnginePhoneStatus>(aliceChat));
            control->setChat(presence);
            control->connect(delegates);
        });
        ASSERT_TRUE(layer->startedOk);
        auto added = layer->addAccount(kamailio->tcpPort());
        ASSERT_TRUE(added) << added.error().description() << "\n" << kamailio->logTail();
    }
    // GoogleTest runs this after a fatal failure in SetUp too, hence the null checks. The logs are
    // printed first, while their owners still exist; the layer is made after kamailio, so a layer
    // that exists means kamailio can be dereferenced.
    void TearDown() override {
        if (HasFailure() && layer) {
            layer->dumpLog();
            std::cerr << kamailio->logTail(60) << "\n" << (notifier ? notifier->log() : "") << "\n"
                      << (caller ? caller->log() : "") << "\n" << (bob ? bob->logTail() : "") << "\n";
        }
        // The SIP layer goes before the call control its delegates are connected to, and both go
        // before alice's chat engine, through which the call control publishes.
        layer.reset();
        control.reset();
        if (bob) bobSays("quit");
        if (aliceChat) (void)aliceChat->logOffFromChat((data->path() / "alice" / "conv.db").string(), false);
        aliceChat.reset();
        dazererkit::AppInterfaceBridge::deleteEngine();
        sip::SIPLogfileManager::shared().setOnMediaError170488Detected(nullptr);
        platform::AppLifecycle::shared().set(platform::AppState::background);
    }

    // Alice's engine here, bob's in his process, subscribed to each other
    // (a presence is read only within the roster).
    void startChats() {
        auto server = testsupport::ProsodyServer::start(*ca);
        ASSERT_TRUE(server) << server.error();
        prosody = std::move(server).value();
        ASSERT_TRUE(prosody->registerUser("alice", "pw-alice"));
        ASSERT_TRUE(prosody->registerUser("bob", "pw-bob"));
        aliceJid = "alice@" + prosody->domain();
        bobJid = "bob@" + prosody->domain();
        dazererkit::AppInterfaceBridge::setTrustedCaFile(prosody->caFile().string());
        aliceChat = startOwnStateChat(aliceJid, "pw-alice", data->path() / "alice", prosody->host(), prosody->port());
        ASSERT_TRUE(aliceChat);
        std::filesystem::create_directories(data->path() / "bob");
        // The list becomes argv[2] to argv[6] of the child in exactly the order runBob reads them:
        // jid, host, port, folder, CA file.
        bob = chattest::spawnSelf("--bob",
                                  {bobJid, prosody->host(), std::to_string(prosody->port()),
                                   (data->path() / "bob").string(), prosody->caFile().string()},
                                  "bob", data->path());
        ASSERT_TRUE(bob);
        ASSERT_TRUE(eventually([&] { return aliceChat->connected(); }, 30s)) << prosody->logTail();
        ASSERT_TRUE(eventually([&] { return std::filesystem::exists(data->path() / "bob" / "ready"); }, 30s))
            << bob->logTail();
        // The roster takes three steps: bob asks, alice grants and asks back, bob grants. The
        // pauses between them stand in for a signal that the previous step has reached the other
        // side; without them a grant could come before the request it answers.
        ASSERT_EQ(bobSays("subscribe " + aliceJid), 0);
        std::this_thread::sleep_for(1s);
        dazererkit::AppInterfaceBridge::ackSubscriptionRequest(true, bobJid);
        dazererkit::AppInterfaceBridge::subscribeToRosterWithOtherUser(bobJid, bobJid, {}, "");
        std::this_thread::sleep_for(1s);
        ASSERT_EQ(bobSays("accept " + aliceJid), 0);
        std::this_thread::sleep_for(1500ms);
    }
    int bobSays(const std::string& text) {
        // The counter is raised before use, so the first command is number 1, the number runBob
        // starts with. Both sides step by one per command; a skipped number would leave bob
        // waiting for a file that does not come.
        return chattest::sendCommandFile(data->path() / "bob", ++bobCommands, text);
    }
    int bobReads(dazererkit::PEPPhoneState state) {
        return bobSays("phone " + aliceJid + " " + std::to_string(static_cast<int>(state)));
    }

    // The SIPp notifier registered at kamailio as the own number; it waits
    // for its twin, the caller, on twinPort.
    void startNotifier() {
        // The port is chosen here and kept because both twins need the same one: the notifier gets
        // it now, the caller later in startCaller.
        auto port = testsupport::freeTcpPort();
        ASSERT_TRUE(port) << port.error();
        twinPort = *port;
        testsupport::Sipp::Options options;
        options.scenario = "uas_presence_call_notifier.xml";
        options.timeout = 60s;
        options.extraArgs = {"-3pcc", "127.0.0.1:" + std::to_string(twinPort)};
        auto started = testsupport::Sipp::start(options);
        ASSERT_TRUE(started) << started.error();
        notifier = std::move(*started);
        // The registration is a second, short SIPp run beside the waiting notifier. Its
        // contact_port names the notifier's port, so kamailio sends requests for 201 to the
        // notifier and not to the run that registered it.
        testsupport::Sipp::Options reg;
        reg.scenario = "uac_register.xml";
        reg.service = kOwnNumber;
        reg.target = "127.0.0.1:" + std::to_string(kamailio->udpPort());
        reg.keys["contact_port"] = std::to_string(notifier->port());
        auto registered = testsupport::Sipp::run(reg);
        ASSERT_TRUE(registered) << registered.error();
        ASSERT_EQ(registered->exitCode, 0) << registered->log;
    }
    // The caller, twin of the notifier: its commands name the notifier's
    // subscription dialog.
    void startCaller() {
        // The file appears once the notifier has been subscribed. Reading a file that does not
        // exist yet leaves `dialog` empty, so the poll goes on until a call id is there, and the
        // caller can then name that dialog to its twin.
        std::string dialog;
        ASSERT_TRUE(eventually([&] {
            std::ifstream(notifier->workDir() / "subscribe-callid") >> dialog;
            return !dialog.empty();
        }, 10s)) << notifier->log();
        testsupport::Sipp::Options uac;
        uac.scenario = "uac_invite_call_twin.xml";
        uac.service = callstest::kUser;
        uac.target = "127.0.0.1:" + std::to_string(kamailio->udpPort());
        uac.keys = {{"subscription_callid", dialog}};
        uac.extraArgs = {"-3pcc", "127.0.0.1:" + std::to_string(twinPort)};
        uac.timeout = 40s;
        auto started = testsupport::Sipp::start(uac);
        ASSERT_TRUE(started) << started.error();
        caller = std::move(*started);
    }

    // What the light received, each change once, read on the main queue
    // (the driver and its HID live there).
    std::vector<std::string> light() {
        // Commands are recognised by comparing all their bytes. An unknown write becomes "other"
        // instead of being dropped, so that it breaks the comparison with the expected sequence.
        const auto nameOf = [](const std::vector<std::uint8_t>& bytes) -> std::string {
            const auto is = [&](const auto& command) {
                const auto data = command.data();
                return std::vector<std::uint8_t>(data.begin(), data.end()) == bytes;
            };
            if (is(Sustained::ringing(7, 6))) return "ringing(7,6)";
            if (is(Sustained::busy())) return "busy";
            if (is(OneOff::stop())) return "stop";
            return "other";
        };
        auto done = std::make_shared<std::promise<std::vector<std::string>>>();
        auto future = done->get_future();
        // The work owns what it uses, the HID and the promise through shared pointers, because
        // light() may return after 5 s while this is still queued.
        platform::MainQueue::async([hid = hid, done, nameOf] {
            std::vector<std::string> names;
            for (const auto& write : hid->writes()) {
                const auto name = nameOf(write.bytes);
                // Repeated neighbours collapse, returns do not: busy, busy, stop becomes busy,
                // stop, while stop, busy, stop keeps its three entries.
                if (names.empty() || names.back() != name) names.push_back(name);
            }
            done->set_value(names);
        });
        // A main queue that does not answer in time looks like a light without writes, so the
        // polling callers try again.
        if (future.wait_for(5s) != std::future_status::ready) return {};
        return future.get();
    }
    std::string lastLight() {
        const auto names = light();
        return names.empty() ? std::string() : names.back();
    }

    // Members are destroyed in reverse order: the layer goes first, the data folder after the
    // engines and helpers declared below it, and the CA after the servers started from it.
    std::unique_ptr<testsupport::TestCa> ca;
    std::unique_ptr<testsupport::KamailioServer> kamailio;
    std::unique_ptr<testsupport::ProsodyServer> prosody;
    std::uint16_t twinPort = 0;
    std::unique_ptr<testsupport::Sipp> notifier;
    std::unique_ptr<testsupport::Sipp> caller;
    std::optional<testsupport::TempDir> data;
    std::string aliceJid, bobJid;
    std::shared_ptr<dazererkit::MessageHandler> aliceChat;
    std::unique_ptr<testsupport::ChildProcess> bob;
    int bobCommands = 0;
    std::shared_ptr<qvlogging::Logger> logger = qvlogging::Logger::create("own-state-test");
    std::optional<apptest::CallControlForTests> callControl;
    std::shared_ptr<RecordingPhoneStatus> presence;
    std::shared_ptr<app::ProgramCallControl> control;
    std::shared_ptr<busylighttest::FakeHidAccess> hid = std::make_shared<busylighttest::FakeHidAccess>();
    std::shared_ptr<busylight::Busylight> lightDriver;
    std::unique_ptr<callstest::ProgramLayer> layer;
};

// The test waits for each state before it causes the next one, so that no state is skipped and the
// whole sequence can be compared at the end.
TEST_F(OwnPhoneStateIntegration, ARealCallDrivesTheOwnStateTheLightAndTheChatPresence) {
    using app::SIPPhoneState;
    std::vector<SIPPhoneState> seen;
    std::mutex seenMutex;
    auto token = control->phoneStates()->ownPhoneStatePublisher().sink([&](SIPPhoneState state) {
        std::lock_guard lock(seenMutex);
        // Equal neighbours count once, so a repeated notification does not disturb the expected
        // sequence. The lock is needed because the states may arrive on another thread than the
        // one that polls them.
        if (seen.empty() || seen.back() != state) seen.push_back(state);
    });
    const auto seenNow = [&] {
        std::lock_guard lock(seenMutex);
        return seen;
    };
    using States = std::vector<SIPPhoneState>;
    // Subscribed: the notifier's first report is free.
    ASSERT_TRUE(eventually([&] { return seenNow() == States{SIPPhoneState::offline, SIPPhoneState::available}; }, 20s))
        << ::testing::PrintToString(seenNow());
    EXPECT_TRUE(control->phoneStates()->subscribedNumbers().contains(kOwnNumber));

    startCaller();
    if (HasFatalFailure()) return;
    // The caller's 180: the notifier reports ringing while the call rings here.
    ASSERT_TRUE(eventually([&] { return seenNow().back() == SIPPhoneState::ringing; }, 20s))
        << ::testing::PrintToString(seenNow());
    const auto calls = sip::SIPCallManager::shared()->cachedCallList();
    ASSERT_EQ(calls.size(), 1u);
    auto incoming = calls.front();
    EXPECT_TRUE(eventually([&] { return lastLight() == "ringing(7,6)"; }, 5s)) << ::testing::PrintToString(light());

    // Answered through the call operations: the caller's 200 makes it "on the phone".
    app::CallOperations(app::makeSharedCallManagerLink(), logger).answer(incoming, false);
    ASSERT_TRUE(eventually([&] { return seenNow().back() == SIPPhoneState::unavailable; }, 20s))
        << ::testing::PrintToString(seenNow());
    EXPECT_TRUE(eventually([&] { return lastLight() == "busy"; }, 5s)) << ::testing::PrintToString(light());
    const int ahead = bobReads(dazererkit::PEPPhoneState::call);
    // The lower bound leaves 15 s of the 60 s for publishing and bob's polling, and it also rules
    // out his codes -1 (no validity) and -2 (state not seen).
    EXPECT_GT(ahead, 45000) << bob->logTail();
    EXPECT_LE(ahead, 60000);

    // Hung up: the caller's BYE makes it free again.
    app::CallOperations(app::makeSharedCallManagerLink(), logger).finish(incoming);
    ASSERT_TRUE(eventually([&] { return seenNow().back() == SIPPhoneState::available; }, 20s))
        << ::testing::PrintToString(seenNow());
    EXPECT_EQ(seenNow(), (States{SIPPhoneState::offline, SIPPhoneState::available, SIPPhoneState::ringing,
                                 SIPPhoneState::unavailable, SIPPhoneState::available}));
    // Exit code 0 means that the caller's scenario ran to its end, BYE included.
    EXPECT_EQ(caller->wait(20s), 0) << caller->log();
    const std::vector<std::string> lightWanted{"stop", "ringing(7,6)", "busy", "stop"};
    EXPECT_TRUE(eventually([&] { return light() == lightWanted; }, 5s)) << ::testing::PrintToString(light());
    EXPECT_EQ(bobReads(dazererkit::PEPPhoneState::free), -1) << bob->logTail();

    // Ringing is not yet on the phone ("free"), the answered call is "call"
    // valid 60 s ahead, its end "free" without validity.
    const auto published = presence->snapshot();
    // Five own states lead to three publications. A second "free" before the call, for instance
    // one for available and another for ringing, would make the count wrong.
    ASSERT_EQ(published.size(), 3u);
    EXPECT_EQ(published[0].first, dazererkit::PEPPhoneState::free);
    EXPECT_EQ(published[1].first, dazererkit::PEPPhoneState::call);
    ASSERT_TRUE(published[1].second);
    EXPECT_EQ(published[2].first, dazererkit::PEPPhoneState::free);
    EXPECT_FALSE(published[2].second);
}

}  // namespace

// The helper's branch comes before GoogleTest is initialised, so the child runs no tests. Seven
// arguments are required because runBob reads up to argv[6].
int main(int argc, char** argv) {
    if (argc >= 7 && std::string(argv[1]) == "--bob") {
        // runBob does not pump the main queue itself, so this loop has to do it for bob's engine.
        // The object must live until runBob returns.
        testsupport::TestMainQueue mainQueue(std::make_shared<platform::ThreadRunLoop>());
        return runBob(argv);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
