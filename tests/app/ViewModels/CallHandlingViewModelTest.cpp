// The call-handling model on the fake clock: which SIP calls it shows, the
// 5 s throttle of the fetch, the choice of the primary call and the
// presentation state over a sequence of list changes, the display record
// field by field, the refresh timer's modes, the texts of progress and
// duration, and the user's actions on the calls.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>

#include "CallControlFakes.h"
#include "ServiceTestSupport.h"
#include "app/Models/Anruf/CallProviderNameCache.h"
#include "app/ViewModels/CallHandlingViewModel.h"
#include "framework/L10n/L10n.h"
#include "pjsipkit/calls/CallConference.h"
#include "platform/MainQueue.h"
#include "platform/ManualRunLoop.h"
#include "testsupport/TestMainQueue.h"
#include "platform/PassthroughSubject.h"

namespace {

using namespace std::chrono_literals;
using Presentation = app::CallPresentationState;
using Model = app::CallHandlingViewModel;
using Speaker = sip::AudioRoute::SpeakerType;

class CallHandlingViewModelTest : public testing::Test {
protected:
    void SetUp() override {
        logger->add(capture);
    }
    void TearDown() override {
        model.reset();
        loop->runPending();
    }
    std::shared_ptr<sip::Call> call(const std::string& name) { return letters(name); }
    std::string nameOf(const std::shared_ptr<sip::Call>& call) const { return letters.nameOf(call); }
    void show(const std::string& names) { link->callList = letters.list(names); }
    std::string shown() const {
        std::string out;
        for (const auto& c : model->calls()) out += nameOf(c);
        return out;
    }
    // A forced pass, and everything it queued.
    void pass(const std::string& names) {
        show(names);
        model->filterCalls(true);
        loop->runPending();
    }
    void connect(const std::string& name, double seconds, bool held = false) { letters.connect(name, seconds, held); }
    std::shared_ptr<Model> makeModel() {
        Model::Environment env;
        env.calls = link;
        env.nameCache = names;
        env.readAudioFacts = [this](std::function<void(Model::AudioFacts)> done) {
            ++audioReads;
            if (holdAudio) heldAudio.push_back(std::move(done));
            else done(facts);
        };
        env.mute = [this] { return mute; };
        env.setMute = [this](bool value) { mute = value; };
        env.alwaysShowCallView = alwaysShow.publisher();
        env.logger = logger;
        return std::make_shared<Model>(std::move(env));
    }

    testsupport::TestMainQueue mainQueue;
    std::shared_ptr<platform::ManualRunLoop> loop = mainQueue.loop();
    std::shared_ptr<qvlogging::Logger> logger = qvlogging::Logger::create("call-model-test");
    std::shared_ptr<apptest::LogCapture> capture = std::make_shared<apptest::LogCapture>();
    std::shared_ptr<apptest::FakeCallManagerLink> link = std::make_shared<apptest::FakeCallManagerLink>();
    std::shared_ptr<app::CallProviderNameCache> names =
        std::make_shared<app::CallProviderNameCache>([](std::string_view) { return nullptr; }, logger);
    apptest::LetterCalls letters = [this] {
        apptest::LetterCalls made;
        made.onMade = [this](sip::Call& call) { names->updateName(call); };
        return made;
    }();
    apptest::EngineRecords& records = letters.records;
    Model::AudioFacts facts;
    bool holdAudio = false;
    std::vector<std::function<void(Model::AudioFacts)>> heldAudio;
    int audioReads = 0;
    bool mute = false;
    platform::PassthroughSubject<bool> alwaysShow;
    std::shared_ptr<Model> model = makeModel();
};

// Ended calls are left out and a conference is listed once, as its first
// call; the layer's order stays.
TEST_F(CallHandlingViewModelTest, OnlyRunningCallsAndOneCallPerConferenceAreShown) {
    auto conference = std::make_shared<sip::CallConference>();
    conference->setCalls({call("c"), call("b")});
    call("b")->setConference(conference);
    call("c")->setConference(conference);
    records.apply(*call("d"), apptest::EngineRecords::kEnd, 200, 0);
    show("abcdE");
    EXPECT_EQ(Model::visibleCalls(link->callList).size(), 3u);
    bool done = false;
    model->filterCalls(true, [&] { done = true; });
    EXPECT_FALSE(done);  // only on the main queue
    loop->runPending();
    EXPECT_TRUE(done);
    EXPECT_EQ(shown(), "acE");
    EXPECT_EQ(capture->count("Did Filter Calls 3 unfiltered: ["), 1);
}

// Without force the list is fetched at most once in 5 s; exactly 5 s later
// it is fetched again; force always fetches. The completion always runs.
TEST_F(CallHandlingViewModelTest, TheFetchIsThrottledForFiveSecondsUnlessForced) {
    show("a");
    model->filterCalls(false);
    loop->runPending();
    EXPECT_EQ(shown(), "a");
    show("ab");
    int completions = 0;
    model->filterCalls(false, [&] { ++completions; });
    loop->advance(4900ms);
    model->filterCalls(false, [&] { ++completions; });
    loop->runPending();
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(shown(), "a");
    EXPECT_GE(capture->count("No Filter Calls"), 2);
    loop->advance(100ms);
    model->filterCalls(false);
    loop->runPending();
    EXPECT_EQ(shown(), "ab");
    show("b");
    model->filterCalls(true);
    loop->runPending();
    EXPECT_EQ(shown(), "b");
}

// Each row is one forced pass over the list given: the primary call and the
// presentation state after it. An outgoing call never shown before wins; a
// ringing call other than the primary one is chosen next; a primary call
// that stays keeps its place otherwise; when none is left the view is to
// be hidden, and a call shown once never asks to be shown again.
TEST_F(CallHandlingViewModelTest, PrimaryCallAndPresentationFollowTheList) {
    struct Row {
        const char* list;
        const char* primary;
        Presentation presentation;
    };
    const Row rows[] = {
        {"", "-", Presentation::callviewIsNotShown},
        {"A", "A", Presentation::callViewShouldBeShown},
        {"Ab", "b", Presentation::callViewShouldBeShown},  // the new outgoing call beats the ringing one
        {"Ab", "A", Presentation::callViewShouldBeShown},  // b was shown: the ringing call comes forward
        {"ab", "a", Presentation::callViewShouldBeShown},  // A gone; a, new and outgoing
        {"ab", "a", Presentation::callViewShouldBeShown},  // nothing new: a stays
        {"b", "b", Presentation::callViewShouldBeShown},   // a gone: the first call left
        {"", "-", Presentation::callViewShouldNotBeShown},
        {"b", "b", Presentation::callViewShouldNotBeShown},  // shown before: no second showing
    };
    std::vector<std::optional<sip::UUID>> ids;
    auto token = model->primaryCallId.sink([&](const std::optional<sip::UUID>& id) { ids.push_back(id); });
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("list \"") + row.list + "\"");
        pass(row.list);
        EXPECT_EQ(nameOf(model->primaryCall()), row.primary);
        EXPECT_EQ(model->presentationState.value(), row.presentation);
        const auto primary = model->primaryCall();
        EXPECT_EQ(model->primaryCallId.value(), primary ? std::optional<sip::UUID>(primary->uuid()) : std::nullopt);
    }
    EXPECT_EQ(capture->count("CVPS: set to callViewShouldNotBeShown"), 1);
    EXPECT_GE(capture->count("CallPresenter: no primary call current dings is: callviewIsNotShown"), 1);
    // The presenter's own writes are kept: a shown view is hidden when the calls end.
    pass("c");
    model->presentationState.send(Presentation::callViewIsShown);
    pass("");
    EXPECT_EQ(model->presentationState.value(), Presentation::callViewShouldNotBeShown);
}

// Two callers ring at once: the one shown first stays primary on every pass
// (so "accept" answers the caller on screen) until it stops ringing; then
// the other ringing call takes over the connected one. A new outgoing call
// still wins.
TEST_F(CallHandlingViewModelTest, TwoRingingCallsKeepTheShownCallerUntilItStopsRinging) {
    for (int i = 0; i < 4; ++i) {
        pass("AB");
        EXPECT_EQ(nameOf(model->primaryCall()), "A") << "pass " << i;
    }
    connect("A", 3);
    pass("AB");
    EXPECT_EQ(nameOf(model->primaryCall()), "B");
    pass("ABc");
    EXPECT_EQ(nameOf(model->primaryCall()), "c");
}

// The display record of each situation, field by field against a whole
// expected record.
TEST_F(CallHandlingViewModelTest, TheDisplayRecordFollowsThePrimaryCallFieldByField) {
    struct Row {
        const char* what;
        std::function<void()> arrange;
        const char* list;
        Model::AudioFacts facts;
        Model::State expected;
    };
    const auto speaker = framework::L10n::optionSpeaker();
    const auto audio = framework::L10n::settingsAudio();
    const Row rows[] = {
        {"a single ringing call", [] {}, "A", {Speaker::available, false},
         {.displayName = "A", .callActive = true, .showAnswerAndHoldButton = true, .speakerButtonName = speaker,
          .speakerButtonActive = true, .isDefaultState = false}},
        {"a caller rings while another call is connected", [this] { connect("B", 61); }, "BA", {Speaker::selected, false},
         {.displayName = "A", .callActive = true, .showAnswerAndDeclineButton = true, .showAnswerAndHoldButton = true,
          .showConferenceButton = true, .showForwardCallButton = true, .showSwitchCallsButton = true,
          .speakerButtonName = speaker, .isDefaultState = false}},
        {"a held call, muted, Bluetooth headset", [this] { connect("c", 3725, true), mute = true; }, "c",
         {Speaker::available, true},
         {.displayName = "c", .callActive = true, .durationLabel = "62:05", .isHold = true,
          .speakerImage = app::SpeakerButtonImage::bluetooth, .speakerButtonName = audio, .muteButtonActive = true,
          .isDefaultState = false}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        row.arrange();
        facts = row.facts;
        pass(row.list);
        model->updateState();
        loop->runPending();
        EXPECT_EQ(model->state.value(), row.expected);
        EXPECT_TRUE(model->statusBarShouldBeShown.value());
    }
    // The last call ends: the default record, no status bar, the timer at long.
    pass("");
    EXPECT_EQ(model->state.value(), Model::State{});
    EXPECT_EQ(model->state.value().durationLabel, "00:00");
    EXPECT_FALSE(model->statusBarShouldBeShown.value());
    EXPECT_EQ(model->currentMode(), Model::TimerMode::long_);
}

// A conference of three is listed once; its name lists the members' names
// and it offers no conference or forward.
TEST_F(CallHandlingViewModelTest, AConferenceOfThreeIsShownOnceUnderItsJoinedNames) {
    auto conference = std::make_shared<sip::CallConference>();
    conference->setCalls({call("A"), call("B"), call("C")});
    for (const char* name : {"A", "B", "C"}) {
        connect(name, 5);
        call(name)->setConference(conference);
    }
    pass("ABCd");
    EXPECT_EQ(shown(), "Ad");
    model->setPrimaryCall(call("A"));
    loop->runPending();
    EXPECT_EQ(model->state.value().displayName, "A, B and C");
    EXPECT_FALSE(model->state.value().showConferenceButton);
    EXPECT_FALSE(model->state.value().showForwardCallButton);
    EXPECT_TRUE(model->state.value().showSwitchCallsButton);
    // A caller without a cached name has none.
    auto stranger = records.make(40, true);
    EXPECT_EQ(model->displayName(*stranger), "");
}

// The SIP side's answer for a call that is no longer primary does not
// touch the new primary call's answer-and-decline button.
TEST_F(CallHandlingViewModelTest, AnAnswerAndDeclineCheckMadeForAFormerPrimaryIsDropped) {
    connect("B", 10);
    holdAudio = true;
    pass("BA");
    ASSERT_EQ(nameOf(model->primaryCall()), "A");
    ASSERT_FALSE(heldAudio.empty());
    auto askedForA = heldAudio.back();
    model->setPrimaryCall(call("B"));
    loop->runPending();
    askedForA(facts);  // A rings beside the connected B: the check says yes
    loop->runPending();
    EXPECT_FALSE(model->state.value().showAnswerAndDeclineButton) << "A's check reached B";
    model->setPrimaryCall(call("A"));
    loop->runPending();
    heldAudio.back()(facts);
    loop->runPending();
    EXPECT_TRUE(model->state.value().showAnswerAndDeclineButton);
}

// While the SIP side of a new primary call is still being read, the record
// shows neither the former call's answer-and-decline nor its audio route.
TEST_F(CallHandlingViewModelTest, ANewPrimaryCallShowsNothingOfTheFormerCallsSipSide) {
    connect("B", 10);
    facts = {Speaker::selected, true};
    pass("BA");
    ASSERT_EQ(nameOf(model->primaryCall()), "A");
    ASSERT_TRUE(model->state.value().showAnswerAndDeclineButton);
    ASSERT_EQ(model->state.value().speakerImage, app::SpeakerButtonImage::bluetooth);

    holdAudio = true;
    model->setPrimaryCall(call("B"));
    loop->runPending();
    const auto waiting = model->state.value();
    EXPECT_EQ(waiting.displayName, "B");
    EXPECT_FALSE(waiting.showAnswerAndDeclineButton);
    EXPECT_EQ(waiting.speakerImage, app::SpeakerButtonImage::speaker);
    EXPECT_EQ(waiting.speakerButtonName, framework::L10n::optionSpeaker());

    ASSERT_FALSE(heldAudio.empty());
    heldAudio.back()(facts);
    loop->runPending();
    EXPECT_EQ(model->state.value().speakerImage, app::SpeakerButtonImage::bluetooth) << "B's own reading arrives";
    EXPECT_FALSE(model->state.value().showAnswerAndDeclineButton) << "B does not ring";
}

// The timer runs at the fastest speed anyone asked for: medium while calls
// exist, short while a screen watches, long once nobody asks; each tick
// re-computes the display record.
TEST_F(CallHandlingViewModelTest, TheTimerRunsAtTheFastestModeAskedFor) {
    EXPECT_EQ(model->currentMode(), std::nullopt) << "no timer before the first evaluation";
    pass("a");
    EXPECT_EQ(model->currentMode(), Model::TimerMode::medium);
    const int watcher = 0;
    model->setTimerObserver(&watcher, Model::TimerMode::short_);
    model->updateTimerMode();
    EXPECT_EQ(model->currentMode(), Model::TimerMode::short_);
    loop->runPending();
    audioReads = 0;
    loop->advance(1s);
    EXPECT_NEAR(audioReads, 10, 1) << "a refresh every 0.1 s";
    model->setTimerObserver(&watcher, std::nullopt);
    model->updateTimerMode();
    loop->runPending();
    audioReads = 0;
    loop->advance(1s);
    EXPECT_NEAR(audioReads, 2, 1) << "every 0.5 s";
    pass("");
    EXPECT_EQ(model->currentMode(), Model::TimerMode::long_);
    audioReads = 0;
    loop->advance(10s);
    EXPECT_EQ(audioReads, 0) << "no primary call: the SIP side is not asked";
    EXPECT_EQ(capture->count("chaning mode to long Timer for CurrentCall State info"), 1);

    struct ModeRow {
        double raw;
        std::optional<Model::TimerMode> mode;
    };
    for (const auto& row : {ModeRow{0.1, Model::TimerMode::short_}, ModeRow{0.5, Model::TimerMode::medium},
                            ModeRow{5.0, Model::TimerMode::long_}, ModeRow{1.0, std::nullopt}, ModeRow{0.0, std::nullopt}})
        EXPECT_EQ(Model::timerMode(row.raw), row.mode) << row.raw;
}

TEST(CallTexts, ProgressAndDurationTexts) {
    using Progress = app::OutgoingCallProgress;
    struct ProgressRow {
        Progress progress;
        const char* text;
    };
    for (const auto& row : {ProgressRow{{}, ""}, ProgressRow{{Progress::Kind::callInit}, "."},
                            ProgressRow{{Progress::Kind::callCreated}, "created"},
                            ProgressRow{{Progress::Kind::waitingForAudio}, "Prüfe Audio"},
                            ProgressRow{{Progress::Kind::waitingForAccountRegistration}, "Prüfe Verbindung"},
                            ProgressRow{Progress::error(1), ""}, ProgressRow{Progress::error(7), "..."},
                            ProgressRow{Progress::error(9), "...."}, ProgressRow{Progress::error(12), "E: 2"}})
        EXPECT_EQ(app::progressText(row.progress), row.text) << app::caseName(row.progress);

    struct DurationRow {
        double seconds;
        const char* text;
    };
    for (const auto& row : {DurationRow{0, "00:00"}, DurationRow{59.9, "00:59"}, DurationRow{61, "01:01"},
                            DurationRow{3725, "62:05"}, DurationRow{6000, "100:00"}, DurationRow{-1, "00:00"},
                            DurationRow{std::nan(""), "00:00"}, DurationRow{std::numeric_limits<double>::infinity(), "00:00"},
                            DurationRow{1e12, "35791394:07"}})
        EXPECT_EQ(app::callDurationText(row.seconds), row.text) << row.seconds;
}

// The setting that keeps the call view on screen reaches `alwaysShowCall`.
TEST_F(CallHandlingViewModelTest, AlwaysShowCallMirrorsTheSetting) {
    alwaysShow.send(true);
    EXPECT_TRUE(model->alwaysShowCall.value());
    alwaysShow.send(false);
    EXPECT_FALSE(model->alwaysShowCall.value());
}

// --- actions ---------------------------------------------------------------------

// Switching holds the primary call unless it is held, and one second later
// makes the chosen call primary and takes it off hold when held. Two
// switches within the pause both run, in order.
TEST_F(CallHandlingViewModelTest, SwitchHoldsThePrimaryCallAndResumesTheChosenOneASecondLater) {
    struct Row {
        const char* what;
        bool primaryHeld;
        bool targetHeld;
        const char* target;
        std::vector<std::string> ops;
    };
    const Row rows[] = {
        {"to another call", false, true, "b", {"hold:a", "unhold:b"}},
        {"from a held call", true, false, "b", {}},
        {"to itself", false, false, "a", {"hold:a"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        link = std::make_shared<apptest::FakeCallManagerLink>();
        model = makeModel();
        connect("a", 5, row.primaryHeld);
        connect("b", 5, row.targetHeld);
        pass("ab");
        ASSERT_EQ(nameOf(model->primaryCall()), "a");
        model->switchToCall(call(row.target));
        loop->runPending();
        std::vector<std::string> ops;
        for (const auto& op : link->ops()) ops.push_back(op.name + ":" + nameOf(op.call));
        const std::vector<std::string> before(row.ops.begin(), row.ops.begin() + (row.primaryHeld ? 0 : 1));
        EXPECT_EQ(ops, before);
        EXPECT_EQ(nameOf(model->primaryCall()), "a") << "not before the pause";
        // The held state the engine reported meanwhile decides the second half.
        if (!row.primaryHeld && std::string(row.target) == "a") connect("a", 5, true);
        loop->advance(1s);
        ops.clear();
        for (const auto& op : link->ops()) ops.push_back(op.name + ":" + nameOf(op.call));
        auto expected = row.ops;
        if (std::string(row.target) == "a") expected.push_back("unhold:a");
        EXPECT_EQ(ops, expected);
        EXPECT_EQ(nameOf(model->primaryCall()), row.target);
    }
    pass("abc");
    model->switchToCall(call("c"));
    loop->advance(500ms);
    model->switchToCall(call("b"));
    loop->advance(1s);
    EXPECT_EQ(nameOf(model->primaryCall()), "b") << "the later switch decides";
    EXPECT_EQ(capture->count("switch to call: "), 5);
}

// Answer and end the others: every other call is hung up before the
// ringing one is answered; without a primary call only the refresh runs.
TEST_F(CallHandlingViewModelTest, AnswerFinishAndTheirAbsenceWithoutAPrimaryCall) {
    connect("a", 20);
    connect("b", 20, true);
    pass("abC");
    model->setPrimaryCall(call("C"));
    loop->runPending();
    model->answerAndDeclineCall();
    ASSERT_EQ(link->names(), (std::vector<std::string>{"hangupAllCalls", "answer"}));
    EXPECT_EQ(nameOf(link->ops()[0].call), "C") << "all but the ringing call";
    EXPECT_EQ(nameOf(link->ops()[1].call), "C");
    model->answerAndHoldCall();
    model->finishCall();
    EXPECT_EQ(link->names(), (std::vector<std::string>{"hangupAllCalls", "answer", "answer", "hangup"}));

    pass("");
    const auto before = link->ops().size();
    model->finishCall();
    model->answerAndHoldCall();
    model->answerAndDeclineCall();
    model->toggleHold();
    loop->runPending();
    EXPECT_EQ(link->ops().size(), before);
    EXPECT_EQ(capture->count("missing primary call"), 1);
}

// On the desktop the hold request goes out at once, but the record shows
// the new state only once the layer reports it at the next refresh. Mute
// flips the session's mute and shows at once.
TEST_F(CallHandlingViewModelTest, HoldShowsAfterTheLayerReportsItAndMuteAtOnce) {
    connect("a", 9);
    pass("a");
    model->toggleHold();
    loop->runPending();
    EXPECT_EQ(link->names(), std::vector<std::string>{"hold"});
    EXPECT_FALSE(model->state.value().isHold);
    connect("a", 9, true);
    loop->advance(500ms);
    EXPECT_TRUE(model->state.value().isHold);
    model->toggleHold();
    EXPECT_EQ(link->names(), (std::vector<std::string>{"hold", "unhold"}));

    int refreshes = 0;
    model->setShouldRefreshHandler([&] { ++refreshes; });
    const int logged = capture->count("Call should Refresh 00:09");
    model->toggleMute();
    loop->runPending();
    EXPECT_TRUE(mute);
    EXPECT_TRUE(model->state.value().muteButtonActive);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(capture->count("Call should Refresh 00:09"), logged + 1);
}

// Conference candidates: the listed calls besides the primary one, in list
// order, without calls that head a conference of two or more.
TEST_F(CallHandlingViewModelTest, ConferenceCandidatesKeepTheOrderAndSkipConferences) {
    auto conference = std::make_shared<sip::CallConference>();
    conference->setCalls({call("c"), call("e")});
    call("c")->setConference(conference);
    call("e")->setConference(conference);
    for (const char* name : {"a", "b", "c", "d", "e"}) connect(name, 4);
    pass("abcde");
    model->setPrimaryCall(call("b"));
    loop->runPending();
    std::string candidates;
    for (const auto& c : model->conferenceCandidates()) candidates += nameOf(c);
    EXPECT_EQ(candidates, "ad");
}

}  // namespace
