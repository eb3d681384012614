// The call provider on the fake clock: the desktop stand-in of the system
// call service, a recording SIP link and audio session.

#include <gtest/gtest.h>

#include <chrono>

#include "CallProviderFakes.h"
#include "ServiceTestSupport.h"
#include "app/CallProviderDelegate/CallKitManager.h"
#include "framework/L10n/L10n.h"
#include "platform/DefaultsSuite.h"
#include "platform/ManualRunLoop.h"
#include "testsupport/TestMainQueue.h"
#include "testsupport/TempDir.h"

namespace {

using namespace std::chrono_literals;
using CallKitProgressKind = app::OutgoingCallProgress::Kind;

class CallKitManagerTest : public testing::Test {
protected:
    void SetUp() override {
        logger->add(capture);
        // The model and the system must exist before environment() is called, since it copies
        // these pointers into the manager's environment.
        model = std::make_shared<app::CallHandlingViewModel>(sip);
        // The sink receives the current value at once, so progress starts with a default entry
        // before any call is made.
        progressToken = model->currentProgress.sink([this](const app::OutgoingCallProgress& p) { progress.push_back(p); });
        system = app::CXCallSystem::create(audio);
        manager = app::CallKitManager::create(environment());
    }
    void TearDown() override {
        // The manager goes first; work it left on the loop then runs while the fixture members its
        // callbacks capture still exist.
        manager.reset();
        loop->runPending();
    }

    app::CallKitManager::Environment environment() {
        app::CallKitManager::Environment env;
        // System, link, audio session and model are copied here, so a test that replaces one must
        // create a new manager. The callbacks below read the fixture when called, so desktop and
        // manualAudio can be switched at any time.
        env.system = system;
        env.sip = sip;
        env.audioSession = audio;
        env.callHandlingViewModel = model;
        env.isDesktop = [this] { return desktop; };
        env.manualAudioHandling = [this] { return manualAudio; };
        env.removeIncomingCallNotification = [this](const sip::UUID& uuid) { removedNotes.push_back(uuid); };
        env.handleCallEnded = [this] { ++phoneStateEnds; };
        env.track = [this](framework::EventTrackerEvent event, framework::EventMetadata metadata, framework::EventTrackerFlag) {
            events.emplace_back(std::string(framework::rawValue(event)), std::move(metadata));
        };
        // Background work is queued on the same loop, which keeps the order of steps repeatable
        // and needs no locks.
        env.background = [](std::function<void()> work) { platform::MainQueue::async(std::move(work)); };
        // The throttle at the start of a window, on the fake clock.
        env.throttle = [this](std::vector<std::string> keys, double seconds, std::function<void()> action) {
            // The first two keys name the window; at() throws if fewer are given.
            const auto key = keys.at(0) + "/" + keys.at(1);
            const auto now = loop->clock()->now();
            // A refused call does not lengthen the window, and a call exactly at its end runs.
            // With 10 s opened at 0, a call at 9 s is dropped and one at 11 s goes through.
            if (auto open = windows.find(key); open != windows.end() && now < open->second) return;
            // The window is stored before the action runs, so a nested call with the same keys is
            // already refused.
            windows[key] = now + std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(seconds));
            action();
        };
        env.logger = logger;
        return env;
    }

    // Requests the action through the system service as the system would.
    void perform(std::shared_ptr<app::CXAction> action) {
        app::CXTransaction transaction;
        transaction.actions.push_back(std::move(action));
        system->request(std::move(transaction), nullptr);
        // Runs what is due now without moving the clock; steps behind a delay need loop->advance.
        loop->runPending();
    }
    int eventCount(const std::string& raw) const {
        int n = 0;
        for (const auto& e : events) n += e.first == raw;
        return n;
    }
    std::shared_ptr<app::CXStartCallAction> start(app::CXHandleType type = app::CXHandleType::phoneNumber) {
        // With an email handle this action fails at once but still leaves its start date, which
        // the lookup and call check tests rely on.
        return std::make_shared<app::CXStartCallAction>(callUUID, app::CXHandle{type, "201"});
    }

    // Declared first, so the main queue exists before the members that use it and is destroyed
    // after them.
    testsupport::TestMainQueue mainQueue;
    std::shared_ptr<platform::ManualRunLoop> loop = mainQueue.loop();
    std::shared_ptr<qvlogging::Logger> logger = qvlogging::Logger::create("callkit-test");
    std::shared_ptr<apptest::LogCapture> capture = std::make_shared<apptest::LogCapture>();
    std::shared_ptr<apptest::FakeCallProviderSIPLink> sip = std::make_shared<apptest::FakeCallProviderSIPLink>();
    std::shared_ptr<apptest::RecordingAudioSession> audio = std::make_shared<apptest::RecordingAudioSession>();
    std::shared_ptr<app::CallHandlingViewModel> model;
    std::shared_ptr<app::CXCallSystem> system;
    std::shared_ptr<app::CallKitManager> manager;
    platform::Cancellable progressToken;
    std::vector<app::OutgoingCallProgress> progress;
    std::vector<sip::UUID> removedNotes;
    std::vector<std::pair<std::string, framework::EventMetadata>> events;
    // End of the open throttle window for each key pair.
    std::map<std::string, platform::Clock::time_point> windows;
    // Counts calls of the hook, which also runs for end reports that the throttle holds back.
    int phoneStateEnds = 0;
    bool desktop = true;
    bool manualAudio = true;
    sip::UUID callUUID = sip::UUID::random();
    sip::UUID otherUUID = sip::UUID::random();
};

// Every kind of call action, for a call the layer knows and for one it does not.
TEST_F(CallKitManagerTest, CallActionsReachTheLayerAndAreCompletedOnce) {
    // One action kind in one starting state. The action is built anew for each row because its
    // state is final once completed; ops is the exact, ordered list of layer operations.
    struct Row {
        const char* name;
        std::function<std::shared_ptr<app::CXAction>(const sip::UUID&, const sip::UUID&)> make;
        bool known;
        bool alreadyHeld;
        app::CXAction::State state;
        std::vector<std::string> ops;
    };
    // All makers take both UUIDs to fit one signature; only the grouping one uses the second.
    const auto answer = [](auto& c, auto&) { return std::make_shared<app::CXAnswerCallAction>(c); };
    const auto end = [](auto& c, auto&) { return std::make_shared<app::CXEndCallAction>(c); };
    const auto hold = [](auto& c, auto&) { return std::make_shared<app::CXSetHeldCallAction>(c, true); };
    const auto resume = [](auto& c, auto&) { return std::make_shared<app::CXSetHeldCallAction>(c, false); };
    const auto mute = [](auto& c, auto&) { return std::make_shared<app::CXSetMutedCallAction>(c, true); };
    const auto dtmf = [](auto& c, auto&) { return std::make_shared<app::CXPlayDTMFCallAction>(c, "12#"); };
    const auto group = [](auto& c, auto& o) { return std::make_shared<app::CXSetGroupCallAction>(c, o); };
    const auto lonely = [](auto& c, auto&) { return std::make_shared<app::CXSetGroupCallAction>(c, std::nullopt); };
    // A hold or resume that matches the present state is fulfilled without an operation. Mute
    // needs no known call: its row leaves the layer empty and still expects the operation.
    // Grouping without a second call fails although the first is known.
    const std::vector<Row> rows{
        // The stand-in activates the audio for an answered call.
        {"answer", answer, true, false, app::CXAction::State::fulfilled, {"startAudio", "answer"}},
        {"answer unknown", answer, false, false, app::CXAction::State::failed, {}},
        {"end", end, true, false, app::CXAction::State::fulfilled, {"hangup"}},
        {"end unknown", end, false, false, app::CXAction::State::failed, {}},
        {"hold", hold, true, false, app::CXAction::State::fulfilled, {"hold", "refreshInfos"}},
        {"hold already held", hold, true, true, app::CXAction::State::fulfilled, {}},
        {"hold unknown", hold, false, false, app::CXAction::State::failed, {}},
        {"resume", resume, true, true, app::CXAction::State::fulfilled, {"unhold"}},
        {"resume not held", resume, true, false, app::CXAction::State::fulfilled, {}},
        {"mute", mute, false, false, app::CXAction::State::fulfilled, {"mute"}},
        {"dtmf (failed sending still fulfils)", dtmf, true, false, app::CXAction::State::fulfilled, {"dtmf"}},
        {"dtmf unknown", dtmf, false, false, app::CXAction::State::failed, {}},
        {"group", group, true, false, app::CXAction::State::fulfilled, {"conference"}},
        {"group unknown", group, false, false, app::CXAction::State::failed, {}},
        {"group without second call", lonely, true, false, app::CXAction::State::failed, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        sip->calls.clear();
        sip->ops.clear();
        // The counter runs on through all rows, so each row compares with its own start.
        const int endsBefore = phoneStateEnds;
        if (row.known) {
            sip->add(callUUID, true, apptest::EngineRecords::kStreamsRunning);
            sip->add(otherUUID, true, apptest::EngineRecords::kStreamsRunning);
            if (row.alreadyHeld) {
                // The held state is fed in as engine data rather than by a hold request, which
                // would add an operation to the list under test.
                sip::StackCallInfo info;
                info.callId = sip->calls[callUUID]->pjsua_call_id();
                info.engineState = 10;  // paused
                info.onHold = true;
                info.incoming = true;
                sip->calls[callUUID]->refreshInfos(info);
            }
        }
        auto action = row.make(callUUID, otherUUID);
        perform(action);
        // Longer than the 5 s for which a lookup can retry, so a late second completion or
        // operation would show up too.
        loop->advance(6s);
        EXPECT_EQ(action->state(), row.state);
        EXPECT_EQ(sip->names(), row.ops);
        // Matches the known and the unknown row: the phone state is told of the end even when the
        // action fails.
        if (std::string(row.name).starts_with("end")) {
            EXPECT_EQ(phoneStateEnds, endsBefore + 1);
        }
    }
    // One line each from the row that holds a held call and the row that resumes one not held.
    EXPECT_EQ(capture->count("but is already"), 2);
}

TEST_F(CallKitManagerTest, AnUnknownCallIsGivenUpAtOnceWithoutARecentStartAction) {
    perform(std::make_shared<app::CXAnswerCallAction>(callUUID));
    // No start date is recorded for this UUID, so the first miss is final and no retry is queued.
    EXPECT_EQ(sip->lookups, 1);
}

// A call whose start action is under 5 s old is looked up every 0.2 s.
TEST_F(CallKitManagerTest, LookupRetriesForFiveSecondsAfterAStartAction) {
    perform(start(app::CXHandleType::emailAddress));  // records the date, fails at once
    auto answer = std::make_shared<app::CXAnswerCallAction>(callUUID);
    perform(answer);
    loop->advance(1s);
    EXPECT_EQ(answer->state(), app::CXAction::State::pending);
    sip->add(callUUID, true);
    // The call was added between two lookups; with 0.2 s between them, 300 ms are sure to contain
    // one.
    loop->advance(300ms);
    EXPECT_EQ(answer->state(), app::CXAction::State::fulfilled);

    sip->lookups = 0;
    // The other UUID gets a start date of its own on the next line, so its 5 s begin here and not
    // at the first start.
    auto end = std::make_shared<app::CXEndCallAction>(otherUUID);
    perform(std::make_shared<app::CXStartCallAction>(otherUUID, app::CXHandle{app::CXHandleType::emailAddress, "x@y"}));
    perform(end);
    // Stops 0.2 s before the limit; the 400 ms that follow pass it.
    loop->advance(4800ms);
    EXPECT_EQ(end->state(), app::CXAction::State::pending);
    loop->advance(400ms);
    EXPECT_EQ(end->state(), app::CXAction::State::failed);
    // 5 s divided by 0.2 s gives 25 lookups; the bounds leave room for the immediate first one and
    // for the one at the limit.
    EXPECT_GE(sip->lookups, 24);
    EXPECT_LE(sip->lookups, 27);
}

TEST_F(CallKitManagerTest, AStartActionWithAnEmailHandleFailsBeforeAnything) {
    auto action = start(app::CXHandleType::emailAddress);
    perform(action);
    loop->advance(10s);
    EXPECT_EQ(action->state(), app::CXAction::State::failed);
    EXPECT_TRUE(sip->ops.empty());
    // The category was never set, so the handle is checked before the audio session is configured.
    EXPECT_EQ(audio->session.category, "");
    EXPECT_EQ(model->lastCallErrorMessage.value(),
              framework::L10n::callStartErrorTryAgain() + "\n" +
                  app::CallProviderError::sip(sip::SIPError::Code::invalidNumberHandle).localizedDescription());
    EXPECT_EQ(capture->count("fail handle is not PhoneNumber provider(_:perfomStartCallAction:)  "), 1);
}

// The whole road: audio, registration, creation on the third attempt, the
// watch stopping once the call rings.
TEST_F(CallKitManagerTest, AStartedCallIsCreatedOnTheThirdAttemptAndWatchedUntilItRings) {
    // Two attempts fail and the third creates the call.
    sip->failuresBeforeCreation = 2;
    auto action = start();
    perform(action);
    // The action is fulfilled before the audio wait and the attempts are over. Anything that fails
    // later can no longer fail the action and has to be reported to the system as an ended call.
    EXPECT_EQ(action->state(), app::CXAction::State::fulfilled);
    EXPECT_EQ(sip->externalFlags.front(), true);
    loop->advance(2s);
    EXPECT_EQ(audio->session.category, "AVAudioSessionCategoryPlayAndRecord");
    EXPECT_EQ(audio->session.options, 0x64u);
    EXPECT_EQ(audio->session.sampleRate, 44100);
    EXPECT_TRUE(manager->audioActive());  // the stand-in activated it on the fulfilled start
    EXPECT_EQ(sip->count("startAudio"), 1);
    EXPECT_EQ(sip->count("initiateCall"), 3);
    // The first entry is the value delivered on subscription. Each error carries the number of
    // failures so far, 1 and then 2, and the successful third attempt adds none.
    const std::vector<app::OutgoingCallProgress> expected{
        {}, {CallKitProgressKind::waitingForAudio}, {CallKitProgressKind::waitingForAccountRegistration}, {CallKitProgressKind::callInit},
        app::OutgoingCallProgress::error(1), app::OutgoingCallProgress::error(2), {CallKitProgressKind::callCreated}};
    EXPECT_EQ(progress, expected);
    // The created call is already past calling, so the watch that would hang it up after 20 s is
    // dropped.
    EXPECT_EQ(capture->count("Call is Early. will cancel error Timeout"), 1);
    EXPECT_EQ(eventCount("outgoingSIPCallCreated"), 1);
    EXPECT_EQ(eventCount("callInitFinished"), 1);
    EXPECT_EQ(sip->externalFlags.back(), true);  // recomputed: the system still lists the call
    EXPECT_TRUE(system->endReports().empty());
}

TEST_F(CallKitManagerTest, ThirtyOneFailedCreationsEndTheCallAsFailed) {
    // A negative count makes each creation fail.
    sip->failuresBeforeCreation = -1;
    perform(start());
    loop->advance(8900ms);
    // Brackets the end of the attempts: still under 31 after 8.9 s, and exactly 31 after 10.9 s
    // with no further one.
    EXPECT_LT(sip->count("initiateCall"), 31);
    loop->advance(2s);
    EXPECT_EQ(sip->count("initiateCall"), 31);
    ASSERT_EQ(progress.back(), app::OutgoingCallProgress::error(31));
    for (int n = 1; n <= 31; ++n)
        EXPECT_NE(std::find(progress.begin(), progress.end(), app::OutgoingCallProgress::error(n)), progress.end()) << n;
    ASSERT_EQ(system->endReports().size(), 1u);
    EXPECT_EQ(system->endReports()[0].reason, app::CXCallEndedReason::failed);
    EXPECT_EQ(eventCount("outgoingCallErrorNoSIPCall"), 1);
    EXPECT_EQ(events.back().first, "outgoingCallErrorNoSIPCall");
    // The notification is removed once for the call, not once per failed attempt.
    EXPECT_EQ(removedNotes, std::vector<sip::UUID>{callUUID});
    // The end report takes the call off the system's list, and with the list empty the audio is
    // deactivated.
    EXPECT_TRUE(system->calls().empty());
    EXPECT_FALSE(system->audioActive());  // the last call ended
}

TEST_F(CallKitManagerTest, WithoutARegistrationNoCallIsAttempted) {
    sip->registered = false;
    perform(start());
    loop->advance(1s);
    EXPECT_EQ(sip->count("initiateCall"), 0);
    ASSERT_EQ(system->endReports().size(), 1u);
    EXPECT_EQ(eventCount("outgoingCallErrorNoRegistration"), 1);
    // Looks for the reason inside the message, which also carries other text.
    EXPECT_NE(model->lastCallErrorMessage.value()->find(
                  app::CallProviderError::sip(sip::SIPError::Code::accountNotRegistered).localizedDescription()),
              std::string::npos);
    // Nothing is left in the system's list, so the flag falls back to false.
    EXPECT_EQ(sip->externalFlags.back(), false);
}

TEST_F(CallKitManagerTest, ACallStillCallingAfterTwentySecondsIsHungUpAndReportedFailed) {
    // The call is created but stays in calling, so nothing cancels the watch.
    sip->createdState = 4;  // calling
    perform(start());
    loop->advance(19s);
    // 19 s and then 21 s bracket the limit of 20 s.
    EXPECT_EQ(sip->count("hangup"), 0);
    loop->advance(2s);
    EXPECT_EQ(sip->count("hangup"), 1);
    EXPECT_EQ(eventCount("outgoingCallErrorTimeout"), 1);
    ASSERT_EQ(system->endReports().size(), 1u);
    EXPECT_EQ(model->lastCallErrorMessage.value(),
              framework::L10n::callStartErrorTryAgain() + "\n" + app::CallProviderError::timeout().localizedDescription());
}

TEST_F(CallKitManagerTest, AudioWaitLastsAThirdOfASecondOnTheDesktopAndFiveElsewhere) {
    for (const bool onDesktop : {true, false}) {
        SCOPED_TRACE(onDesktop);
        // The manager asks for this flag on each wait, so it need not be created again.
        desktop = onDesktop;
        audio->activations.clear();
        std::optional<bool> result;
        const auto begin = loop->clock()->now();
        platform::Clock::time_point end;
        manager->waitForAudioSession([&](bool active) {
            result = active;
            end = loop->clock()->now();
        });
        loop->advance(6s);
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, onDesktop);  // the desktop activates by hand
        EXPECT_EQ(end - begin, onDesktop ? 300ms : 5s);
        // Off the desktop nothing is activated by hand: the wait runs out and yields false.
        EXPECT_EQ(audio->activations, onDesktop ? std::vector<bool>{true} : std::vector<bool>{});
        // The flag follows the provider's activation callback, so activating by hand leaves it
        // false.
        EXPECT_FALSE(manager->audioActive());
    }
}

// Mended: the call the system shows is ended and the forced flag reset.
TEST_F(CallKitManagerTest, AudioNeverActivatedOffTheDesktopEndsTheStartedCall) {
    desktop = false;
    // This system never activates the audio. The manager holds the old one, so it has to be
    // created again as well.
    system = app::CXCallSystem::create(audio, false);
    manager = app::CallKitManager::create(environment());
    auto action = start();
    perform(action);
    loop->advance(4900ms);
    EXPECT_TRUE(system->endReports().empty());
    loop->advance(200ms);
    // The start was fulfilled long before the wait of 5 s ran out; the end report is what removes
    // the call.
    EXPECT_EQ(action->state(), app::CXAction::State::fulfilled);
    EXPECT_EQ(model->lastCallErrorMessage.value(), framework::L10n::callStartErrorTryAgain() + "\n" +
                                                       app::CallProviderError::couldNotActivateAudio().localizedDescription());
    ASSERT_EQ(system->endReports().size(), 1u);
    EXPECT_EQ(system->endReports()[0].reason, app::CXCallEndedReason::failed);
    EXPECT_EQ(sip->externalFlags, (std::vector<bool>{true, false}));
    // The road stops at the audio, so the registration is not even waited for.
    EXPECT_EQ(sip->count("waitForRegisteredAccount"), 0);
}

TEST_F(CallKitManagerTest, ActivationStartsTheStackAudioOnlyWithManualHandling) {
    manualAudio = false;
    manager->providerDidActivateAudioSession();
    manager->providerDidDeactivateAudioSession();
    EXPECT_TRUE(sip->ops.empty());
    // Activation writes this line and deactivation does not, so both calls together give 1.
    EXPECT_EQ(capture->count("Do Not Start Audio Manually. Feature Disabled"), 1);
    manualAudio = true;
    manager->providerDidActivateAudioSession();
    EXPECT_TRUE(manager->audioActive());
    manager->providerDidDeactivateAudioSession();
    EXPECT_EQ(sip->names(), (std::vector<std::string>{"startAudio", "stopAudio"}));
    manager->providerDidReset();
    EXPECT_EQ(sip->count("hangupAllCalls"), 1);
}

TEST_F(CallKitManagerTest, ExternalCallFlag) {
    manager->setExternalCallOnSIPLib(false);
    manager->setExternalCallOnSIPLib(true);
    // A call listed by the system overrides the false asked for next, which is why the third
    // recorded flag is true.
    system->addCallOfOtherApplication({otherUUID});
    manager->setExternalCallOnSIPLib(false);
    EXPECT_EQ(sip->externalFlags, (std::vector<bool>{false, true, true}));
}

TEST_F(CallKitManagerTest, StartTimeoutRefreshesThenHangsUpAndStartsOncePerCall) {
    for (const bool incoming : {true, false}) {
        SCOPED_TRACE(incoming);
        const auto uuid = sip::UUID::random();
        sip->add(uuid, incoming);
        // Each round counts from zero, so the hang-up of the incoming round does not count for the
        // outgoing one.
        sip->ops.clear();
        manager->startTimeout(uuid, incoming);
        // An incoming call has 40 s and an outgoing one 60 s; this stops a second short of either.
        loop->advance(incoming ? 39s : 59s);
        EXPECT_TRUE(sip->ops.empty());
        loop->advance(1s);
        // The refresh comes first so that a call connected in the meantime is noticed before it
        // would be hung up.
        EXPECT_EQ(sip->names(), (std::vector<std::string>{"refreshInfos", "hangup"}));
        manager->startTimeout(uuid, incoming);
        // Longer than both limits, so a second timeout for the same call would have added a
        // hang-up.
        loop->advance(70s);
        EXPECT_EQ(sip->count("hangup"), 1);
    }
    EXPECT_EQ(capture->count("Do Not Start Timeout for Call."), 2);

    // Connected after the refresh: left alone. No SIP call but a system call: ended remotely.
    const auto connected = sip::UUID::random();
    sip->add(connected, true);
    // The refresh itself turns the call into a running one with a duration, as if it had been
    // answered unnoticed.
    sip->onRefresh = [](sip::Call& call) { apptest::EngineRecords().apply(call, apptest::EngineRecords::kStreamsRunning, 200, 3); };
    sip->ops.clear();
    manager->startTimeout(connected, true);
    system->addCallOfOtherApplication({otherUUID});
    manager->startTimeout(otherUUID, true);
    loop->advance(40s);
    // The single refresh belongs to the connected call; the other UUID has no SIP call that could
    // be refreshed or hung up.
    EXPECT_EQ(sip->names(), std::vector<std::string>{"refreshInfos"});
    EXPECT_EQ(capture->count(" After Refresh Call Duration is > 0"), 1);
    ASSERT_EQ(system->endReports().size(), 1u);
    EXPECT_EQ(system->endReports()[0].reason, app::CXCallEndedReason::remoteEnded);
    EXPECT_EQ(eventCount("outgoingCallErrorMissingSIPCallAfterTimeout"), 1);
}

TEST_F(CallKitManagerTest, AutomaticCheckSkipsYoungCallsAndEndsOrphans) {
    struct Row {
        bool outgoing;
        std::chrono::milliseconds age;
        bool inspected;
    };
    // The ages lie on both sides of the limits: between 4 and 6 s for incoming calls and between
    // 14 and 16 s for outgoing ones.
    for (const auto& row : {Row{false, 4s, false}, Row{false, 6s, true}, Row{true, 14s, false}, Row{true, 16s, true}}) {
        SCOPED_TRACE(std::to_string(row.age.count()) + (row.outgoing ? " outgoing" : " incoming"));
        const auto uuid = sip::UUID::random();
        // A start action records the date; the failed handle leaves no call,
        // so the call the system lists is put there by hand.
        perform(std::make_shared<app::CXStartCallAction>(uuid, app::CXHandle{app::CXHandleType::emailAddress, "a@b"}));
        system->addCallOfOtherApplication({uuid, row.outgoing});
        loop->advance(row.age);
        const auto reports = system->endReports().size();
        manager->automaticCallCheck(false);
        loop->runPending();
        // A call that is too young stays listed without a report; an older one without a SIP call
        // gets exactly one.
        EXPECT_EQ(system->endReports().size(), reports + (row.inspected ? 1 : 0));
        EXPECT_EQ(system->calls().empty(), row.inspected);
        // Clears a young call left by this row, and the 11 s let an armed check find nothing and
        // stop before the next row.
        system->reportCallEnded(uuid, {}, app::CXCallEndedReason::failed);
        loop->advance(11s);
    }
    EXPECT_EQ(eventCount("incomingCallErrorNoCallInCallCheck"), 1);
    EXPECT_EQ(eventCount("outgoingCallErrorNoCallInCallCheck"), 1);
}

TEST_F(CallKitManagerTest, AutomaticCheckReportsEndedSipCallsLeavesActiveOnesAndStopsWhenIdle) {
    // Ended in the layer but, once reported below, still listed by the system: the mismatch the
    // check has to settle.
    auto ended = sip->add(callUUID, true, apptest::EngineRecords::kEnd);
    sip->add(otherUUID, true, apptest::EngineRecords::kStreamsRunning);
    system->reportNewIncomingCall(callUUID, {});
    system->reportNewIncomingCall(otherUUID, {});
    manager->automaticCallCheck(true);
    loop->runPending();
    EXPECT_EQ(capture->count("Call SIP-Call is Active."), 1);
    ASSERT_EQ(system->endReports().size(), 1u);
    EXPECT_EQ(system->endReports()[0].uuid, callUUID);
    EXPECT_EQ(eventCount("incomingCallEndedCallInCallCheck"), 1);

    // Every check arms the next; with nothing left the cycle stops.
    sip->calls.clear();
    system->reportCallEnded(otherUUID, {}, app::CXCallEndedReason::remoteEnded);
    // Long enough for the check armed by the previous one to run and find both lists empty.
    loop->advance(2500ms);
    EXPECT_EQ(capture->count("No SIP or Callkit Calls. Stop Checks."), 1);
    EXPECT_FALSE(manager->automaticCheckArmed());
    // The count is taken after the cycle has stopped; if it is the same 10 s later, nothing was
    // armed again.
    const int checks = capture->count("automaticCallCheck");
    loop->advance(10s);
    EXPECT_EQ(capture->count("automaticCallCheck"), checks);
}

TEST_F(CallKitManagerTest, EndReportsAreThrottledPerCallForTenSeconds) {
    manager->reportCallEnded(callUUID, app::CXCallEndedReason::remoteEnded);
    loop->advance(9s);
    manager->reportCallEnded(callUUID, app::CXCallEndedReason::failed);
    manager->reportCallEnded(otherUUID, app::CXCallEndedReason::failed);
    // The repeat at 9 s is dropped, while the other call has its own window: two reports from
    // three requests.
    EXPECT_EQ(system->endReports().size(), 2u);
    // The phone state is told each time, also for the report that was held back.
    EXPECT_EQ(phoneStateEnds, 3);
    // 11 s after the first report its window of 10 s is over, so the same call is reported again.
    loop->advance(2s);
    manager->reportCallEnded(callUUID, app::CXCallEndedReason::failed);
    EXPECT_EQ(system->endReports().size(), 3u);
}

// Transactions complete once every action was fulfilled or failed, without error.
TEST_F(CallKitManagerTest, TransactionsCompleteOnceWhenAllTheirActionsAre) {
    auto handler = manager->transactionHandler();
    auto first = std::make_shared<app::CXSetMutedCallAction>(callUUID, true);
    auto second = std::make_shared<app::CXEndCallAction>(callUUID);
    app::CXTransaction transaction{sip::UUID::random(), {first, second}};
    std::vector<std::optional<std::string>> completions;
    handler->record(transaction, [&](std::optional<std::string> error) { completions.push_back(error); });
    app::CallKitAction(first, handler).fulfill();
    // Completing an action twice must not count for the other one: the transaction still waits for
    // the second action.
    app::CallKitAction(first, handler).fulfill();
    EXPECT_TRUE(completions.empty());
    // A failed action counts as completed, and the transaction still ends without an error.
    app::CallKitAction(second, handler).fail();
    EXPECT_EQ(completions, (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_EQ(handler->pendingCount(), 0u);
    EXPECT_EQ(first->state(), app::CXAction::State::fulfilled);
    EXPECT_EQ(second->state(), app::CXAction::State::failed);

    // With no action to wait for, the transaction completes as soon as it is recorded.
    handler->record({sip::UUID::random(), {}}, [&](std::optional<std::string> error) { completions.push_back(error); });
    EXPECT_EQ(completions.size(), 2u);
    // An action of no transaction is completed on the system's side only.
    auto stray = std::make_shared<app::CXEndCallAction>(otherUUID);
    app::CallKitAction(stray, handler).fail();
    EXPECT_EQ(stray->state(), app::CXAction::State::failed);
    EXPECT_EQ(app::SetGroupCallAction(std::make_shared<app::CXSetGroupCallAction>(callUUID, std::nullopt), handler)
                  .callUUIDToGroupWith,
              std::nullopt);
}

// The model refreshes its list from the layer and completes on the main
// queue; the primary call and the keypad's forward flag are plain values.
TEST_F(CallKitManagerTest, CallHandlingModelRefreshAndKeypadFlag) {
    sip->add(callUUID, true);
    bool done = false;
    model->filterCalls(true, [&] { done = true; });
    // The completion is posted to the main queue even though the list is at hand, so callers may
    // not rely on it before the loop runs.
    EXPECT_FALSE(done);
    loop->runPending();
    EXPECT_TRUE(done);
    ASSERT_EQ(model->calls().size(), 1u);
    model->setPrimaryCall(model->calls().front());
    EXPECT_EQ(model->primaryCall()->uuid(), callUUID);

    // The keypad model is shared by the whole process, so the flag is set back to false before the
    // test ends.
    auto& keypad = app::KeyPadViewModel::shared();
    std::vector<bool> seen;
    auto token = keypad.forwardAttemptInProgressPublisher().sink([&](bool value) { seen.push_back(value); });
    keypad.setForwardAttemptInProgress(true);
    EXPECT_TRUE(keypad.forwardAttemptInProgress());
    keypad.setForwardAttemptInProgress(false);
    // The first false is the value on subscription, the other two are the changes.
    EXPECT_EQ(seen, (std::vector<bool>{false, true, false}));
}

TEST_F(CallKitManagerTest, ProviderConfiguration) {
    auto folder = testsupport::TempDir::create("callkit-config");
    ASSERT_TRUE(folder) << folder.error();
    // The settings live in a temporary folder, so the test neither reads nor changes the user's
    // own.
    framework::SharedDefaults settings(std::make_shared<framework::SharedDefaultsAccess>(
        platform::DefaultsSuite::atPath(folder->path() / "shared.json"), std::nullopt));
    settings.includesCallsInRecents.setWrappedValue(false);
    // The icon bytes are passed through unchanged, and the choice about recents is taken from the
    // settings written above.
    const auto configuration = app::CallKitManager::makeProviderConfiguration(std::vector<std::uint8_t>{1, 2}, settings);
    EXPECT_EQ(configuration.maximumCallsPerCallGroup, 2);
    EXPECT_EQ(configuration.maximumCallGroups, 4);
    EXPECT_EQ(configuration.supportedHandleTypes,
              (std::set<app::CXHandleType>{app::CXHandleType::generic, app::CXHandleType::phoneNumber}));
    EXPECT_EQ(configuration.ringtoneSound, std::optional<std::string>("ringtone.caf"));
    EXPECT_EQ(configuration.iconTemplateImageData, (std::vector<std::uint8_t>{1, 2}));
    EXPECT_FALSE(configuration.includesCallsInRecents);
}

}  // namespace
