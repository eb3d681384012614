// The presence manager over bob's real chat engine at prosody: alice (a
// slixmpp client) publishes her status record with a phone call valid for
// 30 s; bob's phone-state publisher of alice shows the call, and after the
// timed reload on the main loop's fake clock, which also drives the
// manager's wall clock, unknown.
#include <gtest/gtest.h>

#include "DazErerKit/MessageHandler.h"
#include "LogCapture.h"
#include "TwoUserProsodyTest.h"
#include "app/Service/PEPStateManager.h"
#include "platform/MainQueue.h"
#include "platform/ManualRunLoop.h"
#include "testsupport/TestMainQueue.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/SupportFiles.h"

namespace {

using namespace std::chrono_literals;
using dazererkit::PEPPhoneState;

class PresenceProsody : public dazererkittest::TwoUserProsodyTest {
protected:
    PresenceProsody() : TwoUserProsodyTest("presence") {}
    void SetUp() override {
        TwoUserProsodyTest::SetUp();
        if (HasFatalFailure()) return;
        logger->add(capture);
    }
    void TearDown() override {
        if (bob) (void)bob->logOffFromChat("", false);
        manager.reset();
        bob.reset();
        loop->runPending();
        TwoUserProsodyTest::TearDown();
    }

    // Runs the main loop (not its clock) until `done` holds, for at most 30 s.
    bool pumpUntil(const std::function<bool()>& done) {
        for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
            loop->runPending();
            if (done()) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    std::string jid(const std::string& user) const { return user + "@" + server_->domain(); }

    testsupport::TestMainQueue mainQueue;
    std::shared_ptr<platform::ManualRunLoop> loop = mainQueue.loop();
    const platform::Clock::time_point fakeStart = loop->fakeClock().now();
    const dazererkit::ChatDate wallStart = dazererkit::ChatDate::clock::now();
    std::shared_ptr<qvlogging::Logger> logger = qvlogging::Logger::create("presence");
    std::shared_ptr<apptest::LogCapture> capture = std::make_shared<apptest::LogCapture>();
    std::shared_ptr<dazererkit::MessageHandler> bob;
    std::shared_ptr<app::PEPStateManager> manager;
};

TEST_F(PresenceProsody, APhoneCallShowsUntilTheTimedReloadAfterItsEnd) {
    // Alice signs in, lets bob subscribe, and publishes a call valid 30 s.
    testsupport::ChildProcess::Options options;
    options.program = testsupport::python3().string();
    options.args = {testsupport::supportFile("xmpp_publish_status.py").string(), "--port", std::to_string(server_->port()),
                    "--ca", server_->caFile().string(), "--jid", jid("alice") + "/desk", "--password", "pw-alice",
                    "--node", "urn:duzi:global-status:0", "--state", "1", "--text", "Hi", "--phone", "2",
                    "--phone-valid", "30", "--accept", jid("bob"), "--stay", "60", "--timeout", "90"};
    const auto aliceStarted = dazererkit::ChatDate::clock::now();  // her call ends 30 s after this at the earliest
    auto alice = testsupport::ChildProcess::spawn(options);
    ASSERT_TRUE(alice) << alice.error();

    const auto folder = dir_->path() / "bob";
    std::filesystem::create_directories(folder);
    dazererkit::MessageHandler::Options engineOptions;
    engineOptions.defaults = platform::DefaultsSuite::atPath(folder / "defaults.json");
    bob = dazererkit::MessageHandler::make(engineOptions);
    const dazererkit::SetupData setup(jid("bob"), "pw-bob", (folder / "conv.db").string(), (folder / "repo.db").string(),
                                      std::vector<uint8_t>(32, 7), server_->host(), folder.string(), server_->port(),
                                      dazererkit::ChatLibLogLevel::warning);
    auto started = bob->start(setup, dazererkit::ExtendedSetupData("bob-desk", "hw-bob", false));
    ASSERT_TRUE(started) << started.error().description();
    ASSERT_TRUE(pumpUntil([&] { return bob->connected(); }));
    bob->subscribeToRoster(jid("alice"), "Alice", {}, "");

    app::PEPStateManager::Environment env;
    env.connected = [this] { return bob->connected(); };
    env.pepStateInfo = [this](const std::string& user, app::PEPStateManager::RecordCompletion done) {
        bob->pepStateInfo(user, std::move(done));
    };
    env.ownUser = [this] { return jid("bob"); };
    env.conversationUsers = [] { return std::vector<std::string>{}; };
    env.repositoryOpen = [] { return false; };
    env.storedRecord = [](const std::string&) -> platform::Result<std::optional<dazererkit::PEPStateInfo>> {
        return std::optional<dazererkit::PEPStateInfo>();
    };
    env.storeRecord = [](const std::string&, const std::optional<dazererkit::PEPStateInfo>&) -> platform::Result<void> {
        return {};
    };
    env.presenceState = [](const std::string&) { return std::optional<dazererkit::PEPState>(); };
    env.now = [this] { return wallStart + (loop->fakeClock().now() - fakeStart); };
    env.logger = logger;
    manager = app::PEPStateManager::make(env);

    // Until the roster lets bob read alice's node, reads fail; the chat
    // service would ask again on her presence, the test asks every second.
    const auto phone = manager->phoneStatePublisher(jid("alice"));
    const auto presence = manager->publisher(jid("alice"));
    auto lastAsked = std::chrono::steady_clock::now();
    ASSERT_TRUE(pumpUntil([&] {
        if (std::chrono::steady_clock::now() - lastAsked > 1s) {
            manager->handlePEPStateCouldHaveChanged(jid("alice"), {});
            lastAsked = std::chrono::steady_clock::now();
        }
        return phone.value() == PEPPhoneState::call;
    })) << alice.value()->logTail() << "\n" << server_->logTail();
    EXPECT_EQ(presence.value(), (dazererkit::PEPState{dazererkit::PEPState::Kind::online, std::string("Hi")}));

    // The manager's clock stood still while the servers started and alice
    // signed in: it is brought up to the wall clock (the pending timer only
    // comes closer). Then the reload timer waits for the end of the call:
    // the fake clock moves a second at a time until the manager reads
    // alice again, which must be at most 30 s on, and no earlier than the
    // time alice took to publish allows; that read finds the same record,
    // whose call is over.
    const auto seen = dazererkit::ChatDate::clock::now();
    loop->advance(std::chrono::duration_cast<std::chrono::milliseconds>((seen - wallStart) -
                                                                        (loop->fakeClock().now() - fakeStart)));
    const auto publishing = std::chrono::duration_cast<std::chrono::seconds>(seen - aliceStarted).count() + 1;
    const auto reads = [&] { return capture->count("Loading new pep status for " + jid("alice")); };
    const int readsBefore = reads();
    int seconds = 0;
    while (seconds < 60 && reads() == readsBefore) {
        loop->advance(1s);
        ++seconds;
        for (int wait = 0; wait < 5 && reads() == readsBefore; ++wait) {
            std::this_thread::sleep_for(20ms);
            loop->runPending();
        }
        if (reads() == readsBefore) {
            EXPECT_EQ(phone.value(), PEPPhoneState::call) << seconds;
        }
    }
    EXPECT_GE(seconds, 30 - publishing - 1);
    EXPECT_LE(seconds, 32);
    ASSERT_TRUE(pumpUntil([&] { return phone.value() == PEPPhoneState::unknown; })) << server_->logTail();
    EXPECT_EQ(reads(), readsBefore + 1);
    EXPECT_EQ(capture->count("⛑ Did Change PEP-State (Phone) State for " + jid("alice") + " to unknown"), 1);
    alice.value()->stop();
}

}  // namespace
