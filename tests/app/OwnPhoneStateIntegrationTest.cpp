// The user's own phone state end to end: the SIP layer started as the
// program starts it, with the program's call control as its receiver,
// registers at kamailio; the registration result makes the phone-state
// manager subscribe the user's own internal number, whose notifier (SIPp,
// registered as that number) reports ringing, on the phone and free. The
// own state follows, the presence light receives ringing(7, 6), busy and
// stop, and the chat presence receives "free", "call" valid 60 s, then "free".

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "../pjsipkit/Eventually.h"
#include "CallControlForTests.h"
#include "ProgramLayer.h"
#include "app/ProgramCallControl.h"
#include "pjsipkit/SIPLogfileManager.h"
#include "pjsipkit/accounts/SIPAccountManager.h"
#include "platform/AppLifecycle.h"
#include "testsupport/KamailioServer.h"
#include "testsupport/Sipp.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestCa.h"
#include "testsupport/TestPaths.h"

namespace {

using namespace std::chrono_literals;
using sipcoretest::eventually;
using Sustained = busylight::KuandoCommand<busylight::Sustained>;
using OneOff = busylight::KuandoCommand<busylight::OneOff>;

// Used in three places that must agree: the number the notifier registers as, the one ownNumber
// returns, and the one looked up in subscribedNumbers(). With different values the subscription
// would not reach the notifier.
constexpr const char* kOwnNumber = "201";

// Stands in for the chat and keeps every published status in order, repeats included, unlike
// record() below. snapshot() hands out a copy taken under the mutex, so the test can index it
// while further calls arrive.
struct RecordingPresence final : app::MessageHandler {
    void updatePhoneStatus(dazererkit::PEPPhoneState status, std::optional<framework::Date> validUntil) override {
        std::lock_guard lock(mutex);
        published.emplace_back(status, validUntil);
    }
    std::vector<std::pair<dazererkit::PEPPhoneState, std::optional<framework::Date>>> snapshot() {
        std::lock_guard lock(mutex);
        return published;
    }
    std::mutex mutex;
    std::vector<std::pair<dazererkit::PEPPhoneState, std::optional<framework::Date>>> published;
};

class OwnPhoneStateIntegration : public testing::Test {
protected:
    // The order matters. Adding the account comes last, because its registration sets off the
    // subscription: by then the notifier has to be registered at kamailio, and the call control
    // has to be connected to the layer.
    void SetUp() override {
        auto created = testsupport::TestCa::create();
        ASSERT_TRUE(created) << created.error();
        ca = std::move(*created);
        auto server = testsupport::KamailioServer::start(*ca, {.user = callstest::kUser, .password = callstest::kPassword});
        ASSERT_TRUE(server) << server.error();
        kamailio = std::move(*server);
        startNotifier();
        // An ASSERT inside startNotifier() only returns from that helper. Without this check SetUp
        // would go on without a notifier.
        if (HasFatalFailure()) return;
        auto dir = testsupport::TempDir::create("ownstate");
        ASSERT_TRUE(dir) << dir.error();
        data.emplace(std::move(*dir));
        platform::AppLifecycle::shared().set(platform::AppState::active);

        callControl.emplace(data->path(), logger);
        callControl->settings->useBusyLight.setWrappedValue(true);
        callControl->settings->mirrorOnPhoneToIM.setWrappedValue(true);
        // A reference to the options held by callControl, so these assignments change what make()
        // works with. They have to be in place before that call.
        auto& options = callControl->options;
        options.isSIPActive = [] { return true; };
        options.ownNumber = [] { return std::optional<std::string>(kOwnNumber); };
        // Commands are compared as whole values, so ringing with other arguments than 7 and 6 is
        // recorded as "other" and breaks the exact list the test expects.
        options.light.sustain = [this](const Sustained& command) {
            record(command == Sustained::busy()            ? "busy"
                   : command == Sustained::ringing(7, 6) ? "ringing(7,6)"
                                                          : "other");
        };
        options.light.send = [this](const OneOff& command) { record(command == OneOff::stop() ? "stop" : "other"); };
        control = callControl->make();
        // Set before the layer starts, so that the first published status is already recorded.
        control->setChat(presence);

        // The callback uses control, which therefore has to be made before the layer is
        // constructed.
        layer = std::make_unique<callstest::ProgramLayer>(data->path(), [this](sip::SIPLayerDelegates& delegates) {
            control->connect(delegates);
        });
        ASSERT_TRUE(layer->startedOk);
        auto added = layer->addAccount(kamailio->tcpPort());
        ASSERT_TRUE(added) << added.error().description() << "\n" << kamailio->logTail();
    }
    // The logs are written first, while the layer, kamailio and the notifier still exist. The
    // layer goes before control, since its delegates were connected to it. The media error handler
    // and the app state belong to shared objects that outlive the fixture, so both are put back
    // for the next test.
    void TearDown() override {
        if (HasFailure() && layer) {
            layer->dumpLog();
            std::cerr << kamailio->logTail(60) << "\n" << (notifier ? notifier->log() : "") << "\n";
        }
        layer.reset();
        control.reset();
        sip::SIPLogfileManager::shared().setOnMediaError170488Detected(nullptr);
        platform::AppLifecycle::shared().set(platform::AppState::background);
    }

    // A SIPp notifier registered at kamailio as the own number: it accepts
    // the SUBSCRIBE and reports the notes one after the other.
    void startNotifier() {
        // Two SIPp runs work together: this one is started and keeps running to answer the
        // SUBSCRIBE, the second only registers and has ended when run() returns. The notifier goes
        // first because its port is needed as the contact of the registration.
        testsupport::Sipp::Options options;
        options.scenario = testsupport::sourcePath(APP_PRESENCE_SIPP_DIR).string() + "/uas_presence_notifier.xml";
        options.timeout = 30s;
        // The notes lead to ringing, unavailable and available, in this order. The last note
        // repeats the one before, which must not add a state, a light command or a published
        // status.
        options.keys = {{"note1", "Ringing"}, {"note2", "On the phone"}, {"note3", "Ready"}, {"note4", "Ready"}};
        auto started = testsupport::Sipp::start(options);
        ASSERT_TRUE(started) << started.error();
        notifier = std::move(*started);
        testsupport::Sipp::Options reg;
        reg.scenario = "uac_register.xml";
        reg.service = kOwnNumber;
        reg.target = "127.0.0.1:" + std::to_string(kamailio->udpPort());
        reg.keys["contact_port"] = std::to_string(notifier->port());
        auto registered = testsupport::Sipp::run(reg);
        ASSERT_TRUE(registered) << registered.error();
        ASSERT_EQ(registered->exitCode, 0) << registered->log;
    }

    // Drops a command equal to the one just before it, but keeps one that returns later: stop,
    // busy, busy, stop is stored as stop, busy, stop.
    void record(const std::string& command) {
        std::lock_guard lock(mutex);
        if (lightCommands.empty() || lightCommands.back() != command) lightCommands.push_back(command);
    }
    std::vector<std::string> light() {
        std::lock_guard lock(mutex);
        return lightCommands;
    }

    std::unique_ptr<testsupport::TestCa> ca;
    std::unique_ptr<testsupport::KamailioServer> kamailio;
    std::unique_ptr<testsupport::Sipp> notifier;
    std::optional<testsupport::TempDir> data;
    std::shared_ptr<qvlogging::Logger> logger = qvlogging::Logger::create("own-state-test");
    std::optional<apptest::CallControlForTests> callControl;
    std::shared_ptr<RecordingPresence> presence = std::make_shared<RecordingPresence>();
    std::shared_ptr<app::ProgramCallControl> control;
    std::unique_ptr<callstest::ProgramLayer> layer;
    // Guards lightCommands. Both are declared last and so destroyed first, which is why TearDown
    // has to drop the layer and control before: the light callbacks lock this mutex.
    std::mutex mutex;
    std::vector<std::string> lightCommands;
};

TEST_F(OwnPhoneStateIntegration, OwnStateReachesTheLightAndTheChatPresence) {
    std::vector<app::SIPPhoneState> seen;
    std::mutex seenMutex;
    auto token = control->phoneStates()->ownPhoneStatePublisher().sink([&](app::SIPPhoneState state) {
        std::lock_guard lock(seenMutex);
        // Consecutive repeats are dropped here too, so the comparison below is about changes of
        // state and not about how often one was delivered.
        if (seen.empty() || seen.back() != state) seen.push_back(state);
    });
    // Offline is the state before the first note. The whole list is compared, so a skipped,
    // additional or reordered state fails.
    const std::vector<app::SIPPhoneState> wanted{app::SIPPhoneState::offline, app::SIPPhoneState::ringing,
                                                 app::SIPPhoneState::unavailable, app::SIPPhoneState::available};
    EXPECT_TRUE(eventually([&] {
        std::lock_guard lock(seenMutex);
        return seen == wanted;
    }, 20s));
    EXPECT_TRUE(control->phoneStates()->subscribedNumbers().contains(kOwnNumber));

    // The entries line up with the four states above: offline and available go with stop, ringing
    // with ringing(7,6), unavailable with busy.
    const std::vector<std::string> lightWanted{"stop", "ringing(7,6)", "busy", "stop"};
    EXPECT_TRUE(eventually([&] { return light() == lightWanted; }, 5s)) << ::testing::PrintToString(light());

    // Ringing is not yet on the phone ("free"), the answered call is "call"
    // valid 60 s ahead, its end "free" without validity.
    ASSERT_TRUE(eventually([&] { return presence->snapshot().size() >= 3; }, 5s));
    // The wait ends at three or more entries, and the exact count is asserted on this copy. The
    // check has to be fatal, as the lines after it index the entries.
    const auto published = presence->snapshot();
    ASSERT_EQ(published.size(), 3u);
    EXPECT_EQ(published[0].first, dazererkit::PEPPhoneState::free);
    EXPECT_EQ(published[1].first, dazererkit::PEPPhoneState::call);
    ASSERT_TRUE(published[1].second);
    // Now is read after the status was published, so the remainder is a little under 60: published
    // at second 100 the status is valid until 160, and a check at 102 gives 58. The lower bound
    // leaves ten seconds for a slow run.
    const double ahead = published[1].second->timeIntervalSinceReferenceDate -
                         framework::Date::now().timeIntervalSinceReferenceDate;
    EXPECT_GT(ahead, 50.0);
    EXPECT_LE(ahead, 60.0);
    EXPECT_EQ(published[2].first, dazererkit::PEPPhoneState::free);
    EXPECT_FALSE(published[2].second);
}

}  // namespace
