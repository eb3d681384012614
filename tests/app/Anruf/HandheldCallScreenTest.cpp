// The touch-style call screen, its number pad and the volume sliders on the
// offscreen Qt platform, over the call-handling model on a fake call
// manager, with calls and an audio session on the media engine double.

#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <limits>

#include "../pjsipkit/media/FakeMediaStack.h"
#include "CallControlFakes.h"
#include "CallProviderFakes.h"
#include "app/Models/Anruf/CallProviderNameCache.h"
#include "app/ViewController/Anruf/QtView/CallViewController.h"
#include "app/ViewController/Anruf/QtView/VolumeViewController.h"
#include "app/ViewModels/CallHandlingViewModel.h"
#include "framework/L10n/L10n.h"
#include "framework/Theme/ThemeManager.h"
#include "pjsipkit/SIPDispatch.h"
#include "pjsipkit/media/AudioSessionManager.h"
#include "pjsipkit/media/AudioSessionPort.h"
#include "platform/DefaultsSuite.h"
#include "testsupport/TempDir.h"
#include "uikit/OffscreenApp.h"
#include "uikit/ThemeConversion.h"

namespace handheldtest {

using app::CallViewController;
using app::VolumeViewController;

// Takes a getter of Theme by member pointer and calls it on the theme current at that moment, so
// the expected colour comes from the same source as the drawn one and no colour value is fixed
// here.
QColor theme(framework::Color (framework::Theme::*member)() const) {
    return uikit::toQColor(((*framework::ThemeManager::shared().current()).*member)());
}

// Queues an empty block on the SIP worker and waits for it. With blocks run in order, work queued
// before the call is done when it returns.
void drainWorker() { sip::SIPDispatch::syncOnWorkerThread([] {}); }

// Fixture for the call screen. A test feeds the model either through the call list (pass) or with
// a hand-made state (show), and then looks at the widgets or at what reached the fakes.
class HandheldCallScreen : public testing::Test {
protected:
    void SetUp() override {
        uikit::OffscreenApp::instance();
        // A copy of the shared pointer for the closure, which then keeps the stack alive by itself
        // and does not depend on the fixture.
        auto engine = stack;
        letters.records.environment = std::make_shared<sip::CallEnvironment>(
            sip::CallEnvironment{[engine] { return static_cast<sip::SIPStack*>(engine.get()); }, nullptr,
                                 [] { return 1'700'000'000.0; }});
        // Must be set before the first pass(), because the calls are made there. It puts the name
        // of a new call into the model's cache.
        letters.onMade = [this](sip::Call& call) { model->nameCache()->updateName(call); };
    }
    // The screen goes first, while the model and the queues still exist. The worker is emptied
    // before the main queue because its blocks may post there, and such work should run before the
    // members are destroyed.
    void TearDown() override {
        screen.reset();
        drainWorker();
        drainer.drain();
    }
    // One letter stands for one call: "ab" puts the calls a and b in the list, and "" leaves no
    // call. The model then filters the new list, and the drain delivers the result to a screen
    // that is already open.
    void pass(const std::string& names) {
        link->callList = letters.list(names);
        model->filterCalls(true);
        drainer.drain();
    }
    // The new screen is built before the assignment destroys the old one. A test that needs a
    // second screen therefore resets the first, or two screens would follow the same model for a
    // while.
    void makeScreen(bool desktop, int width = 375) {
        CallViewController::Services services;
        services.desktop = desktop;
        // Background work is kept and not run, so a test can tell from the queue whether any was
        // started.
        services.background = [this](std::function<void()> work) { background.push_back(std::move(work)); };
        services.audioDevices = [] { return nullptr; };
        screen = std::make_unique<CallViewController>(model, services);
        screen->resize(width, 667);
        screen->show();
        drainer.drain();
    }
    // Sends a record straight to the screen's source, with no call needed behind it. The drain is
    // what lets the screen draw it before the test looks.
    void show(app::CallHandlingViewModel::State state) {
        model->state.send(state);
        drainer.drain();
    }
    QToolButton* button(const char* name) { return screen->button(name); }
    // Digits arrive on the worker, hence the wait first and the lock while reading. The string
    // holds the digits since the fixture was made and is not reset by reading.
    std::string dtmf() {
        drainWorker();
        std::lock_guard lock(stack->mutex);
        std::string sent;
        for (const auto& [digit, at] : stack->dtmf) sent += digit;
        return sent;
    }

    // Members are destroyed in reverse order: the screen before the model it shows, the drainer
    // last. The model is built from link, so link has to stand above it.
    uikit::MainQueueDrainer drainer;
    std::shared_ptr<mediatest::FakeMediaStack> stack = std::make_shared<mediatest::FakeMediaStack>();
    std::shared_ptr<apptest::FakeCallManagerLink> link = std::make_shared<apptest::FakeCallManagerLink>();
    std::shared_ptr<app::CallHandlingViewModel> model = std::make_shared<app::CallHandlingViewModel>(link);
    apptest::LetterCalls letters;
    std::vector<std::function<void()>> background;
    std::unique_ptr<CallViewController> screen;
};

// The narrow layout includes 320 and ends before 321. On the desktop the width does not matter:
// 320 and 1200 give equal rows.
TEST_F(HandheldCallScreen, MetricsByWidthAndDesktop) {
    struct Case {
        int width;
        bool desktop;
        CallViewController::Metrics screen;
        CallViewController::PadMetrics pad;
    } cases[] = {
        {320, false, {50, 5, 25, 30, 80, 80, 30, 10}, {35, 10, 50, 50}},
        {321, false, {50, 7, 25, 50, 80, 80, 30, 25}, {45, 20, 60, 50}},
        {320, true, {30, 3, 5, 10, 80, 56, 20, 5}, {20, 5, 30, 25}},
        {1200, true, {30, 3, 5, 10, 80, 56, 20, 5}, {20, 5, 30, 25}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + (c.desktop ? " desktop" : ""));
        EXPECT_EQ(CallViewController::metrics(c.width, c.desktop), c.screen);
        EXPECT_EQ(CallViewController::padMetrics(c.width, c.desktop), c.pad);
    }
    // Applied: the action buttons' size, and the pad's keys on a narrow screen.
    makeScreen(true, 320);
    // The 80 and 56 are the fifth and sixth numbers of the desktop row above; the touch rows have
    // 80 and 80 there.
    EXPECT_EQ(button("holdButton")->size(), QSize(80, 56));
    screen.reset();
    makeScreen(false, 320);
    EXPECT_EQ(button("holdButton")->size(), QSize(80, 80));
    pass("a");
    QTest::mouseClick(button("numberFieldButton"), Qt::LeftButton);
    drainer.drain();
    ASSERT_NE(screen->numberPad(), nullptr);
    // The narrow pad row has 50 for the key, where a 321 wide screen would have 60. The pad is
    // looked up after the drain.
    EXPECT_EQ(screen->numberPad()->findChild<QToolButton*>("key5")->size(), QSize(50, 50));
    EXPECT_EQ(screen->removeButton()->size(), QSize(50, 50));
}

// The visible call buttons share the bar's width left to right; the
// answer-and-hold button carries its title only beside answer-and-decline.
TEST_F(HandheldCallScreen, BottomBarSharesTheWidth) {
    makeScreen(false);
    struct Case {
        bool hold, decline;
        std::vector<const char*> visible;
        std::string holdTitle;
    } cases[] = {
        {false, false, {"finishCallButton"}, ""},
        {true, false, {"finishCallButton", "answerAndHoldButton"}, ""},
        {true, true, {"finishCallButton", "answerAndHoldButton", "answerAndDeclineButton"},
         framework::L10n::answerAndHoldCallButtonTitle()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.visible.size()) + " buttons");
        // A fresh state for each row, so no flag from the row before is left on.
        app::CallHandlingViewModel::State state;
        state.displayName = "Anna";
        state.showAnswerAndHoldButton = c.hold;
        state.showAnswerAndDeclineButton = c.decline;
        show(state);
        auto* bar = screen->findChild<QWidget*>("callButtonBar");
        // Running right edge of the buttons seen so far. Each x must equal it exactly, which rules
        // out gaps and overlaps as well as a wrong order.
        int left = 0;
        for (const char* name : c.visible) {
            auto* b = button(name);
            ASSERT_TRUE(b->isVisible()) << name;
            EXPECT_EQ(b->x(), left) << name;
            // The division drops the remainder: a bar of 376 with three buttons gives 125, while
            // one button has to be 126 to fill it. The tolerance of 1 covers that.
            EXPECT_NEAR(b->width(), bar->width() / static_cast<int>(c.visible.size()), 1) << name;
            left = b->x() + b->width();
        }
        EXPECT_NEAR(left, bar->width(), 1);
        EXPECT_EQ(button("answerAndHoldButton")->text().toStdString(), c.holdTitle);
        EXPECT_EQ(button("answerAndDeclineButton")->isVisible(), c.decline);
    }
}

// Hold and mute are highlighted while on; the speaker button while the
// speaker is not in use. Name, duration and the three list buttons follow
// the record.
TEST_F(HandheldCallScreen, RecordDrawsLabelsHighlightsAndListButtons) {
    makeScreen(false);
    // The first two rows switch everything together. The third has hold on with mute off, and the
    // speaker active with the lists hidden, so a widget tied to the wrong flag of either pair
    // fails.
    struct Case {
        bool hold, mute, speakerActive, lists;
    } cases[] = {{true, true, true, true}, {false, false, false, false}, {true, false, true, false}};
    for (const auto& c : cases) {
        app::CallHandlingViewModel::State state;
        state.displayName = "Anna";
        state.durationLabel = "01:05";
        state.isHold = c.hold;
        state.muteButtonActive = c.mute;
        state.speakerButtonActive = c.speakerActive;
        state.speakerButtonName = "Headset";
        state.showConferenceButton = state.showForwardCallButton = state.showSwitchCallsButton = c.lists;
        show(state);
        EXPECT_EQ(screen->findChild<QLabel*>("nameLabel")->text(), "Anna");
        EXPECT_EQ(screen->findChild<QLabel*>("durationLabel")->text(), "01:05");
        EXPECT_EQ(CallViewController::isHighlighted(button("holdButton")), c.hold);
        EXPECT_EQ(CallViewController::isHighlighted(button("muteButton")), c.mute);
        EXPECT_EQ(CallViewController::isHighlighted(button("speakerButton")), !c.speakerActive);
        EXPECT_EQ(button("speakerButton")->text(), "Headset");
        for (const char* name : {"conferenceButton", "weiterleitungsButton", "switchAndHoldCallButton"})
            EXPECT_EQ(button(name)->isVisible(), c.lists) << name;
    }
    // Buttons reach the model: hold goes to the call manager, dismiss hides the view.
    pass("a");
    // The states above had no call behind them. The hold click is tried on a connected call, and
    // its effect is counted without a drain, so it has to reach the link within the click.
    letters.connect("a", 3);
    QTest::mouseClick(button("holdButton"), Qt::LeftButton);
    EXPECT_EQ(link->count("hold"), 1);
    QTest::mouseClick(button("dismissButton"), Qt::LeftButton);
    EXPECT_EQ(model->presentationState.value(), app::CallPresentationState::callViewShouldNotBeShown);
}

// isVisible() is also false for a child of a hidden window, so the check means something only
// because makeScreen() shows the screen first.
TEST_F(HandheldCallScreen, DesktopHidesAddCallAndTheDismissStrip) {
    for (bool desktop : {false, true}) {
        makeScreen(desktop);
        EXPECT_EQ(button("addButton")->isVisible(), !desktop);
        EXPECT_EQ(button("dismissButton")->isVisible(), !desktop);
        screen.reset();
    }
}

// Switch with one other call switches at once; forward always asks. A
// forward choice after the primary call changed does nothing.
TEST_F(HandheldCallScreen, SwitchForwardAndConferenceSheets) {
    pass("ab");
    letters.connect("a", 5);
    letters.connect("b", 5, true);
    // Names the primary call outright, which leaves b as the one other call for the switch and
    // forward choices below.
    model->setPrimaryCall(letters("a"));
    drainer.drain();
    makeScreen(false);
    EXPECT_EQ(screen->switchAndHoldCurrentCall(), nullptr);
    EXPECT_EQ(link->count("hold"), 1) << "the switch holds the primary call at once";

    auto* forward = screen->switchAndFinishCurrentCall();
    ASSERT_NE(forward, nullptr);
    QAction* toB = nullptr;
    // The menu entry for b is found by its letter among the enabled actions; if several match, the
    // last one is kept.
    for (auto* action : forward->actions())
        if (action->isEnabled() && action->text().contains("b")) toB = action;
    ASSERT_NE(toB, nullptr);
    // The open menu was built while a was primary. Changing the primary call now makes its entry
    // out of date before it is triggered.
    model->setPrimaryCall(letters("b"));  // the switch lands first
    drainer.drain();
    toB->trigger();
    EXPECT_TRUE(background.empty()) << "no transfer of a call that is no longer primary";

    // With a third call there are two to switch to, so the same method that returned null above
    // now has to return a menu.
    pass("abc");
    auto* sheet = screen->switchAndHoldCurrentCall();
    ASSERT_NE(sheet, nullptr) << "two other calls: the sheet";
    sheet->close();
    auto* conference = screen->addCallToConference();
    ASSERT_NE(conference, nullptr);
    EXPECT_FALSE(conference->actions().isEmpty());
}

// Every key sends its digit as DTMF on the primary call; the four buttons
// under the pad come back when it closes; without a call nothing is sent.
TEST_F(HandheldCallScreen, NumberPadSendsDigitsAsDtmf) {
    pass("a");
    letters.connect("a", 4);
    makeScreen(false);
    QTest::mouseClick(button("numberFieldButton"), Qt::LeftButton);
    // Checked before the drain: the four buttons have to be hidden by the click itself.
    for (const char* hidden : {"holdButton", "muteButton", "speakerButton", "numberFieldButton"})
        EXPECT_FALSE(button(hidden)->isVisible()) << hidden;
    drainer.drain();
    auto* pad = screen->numberPad();
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(pad->findChildren<QToolButton*>().size(), 12);
    // The keys are pressed out of pad order, so the result "#*50" proves both the digit of each
    // key and the order of sending.
    for (const char* key : {"key#", "key*", "key5", "key0"})
        QTest::mouseClick(pad->findChild<QToolButton*>(key), Qt::LeftButton);
    EXPECT_EQ(dtmf(), "#*50");

    QTest::mouseClick(static_cast<QToolButton*>(screen->removeButton()), Qt::LeftButton);
    EXPECT_EQ(screen->numberPad(), nullptr);
    for (const char* shown : {"holdButton", "muteButton", "speakerButton", "numberFieldButton"})
        EXPECT_TRUE(button(shown)->isVisible()) << shown;

    pass("");
    // The pad still opens with an empty call list, so the key press below is a real one that finds
    // no call. The expected string stays "#*50" because dtmf() returns the earlier digits too.
    screen->numberFieldButtonClicked();
    drainer.drain();
    QTest::mouseClick(screen->numberPad()->findChild<QToolButton*>("key1"), Qt::LeftButton);
    EXPECT_EQ(dtmf(), "#*50") << "no primary call, no tone";
}

// Fixture for the sliders over a real audio session manager. Its worker is a plain list run by
// hand, so a test decides when a slider's change reaches the stack.
class VolumeSliders : public testing::Test {
protected:
    void SetUp() override {
        uikit::OffscreenApp::instance();
        auto made = testsupport::TempDir::create("volume");
        // A fatal failure in SetUp skips the test body but not TearDown, which copes with a view
        // that was not made.
        ASSERT_TRUE(made);
        // Declared above audio and so destroyed after it: the folder of the levels file outlasts
        // the manager that uses it.
        folder.emplace(std::move(*made));
        sip::AudioEnvironment environment;
        auto engine = stack;
        environment.stack = [engine] { return static_cast<sip::SIPStack*>(engine.get()); };
        environment.onWorker = [this](std::function<void()> work) { worker.push_back(std::move(work)); };
        // A copy of the same closure, so both kinds of work land in one list in the order they
        // were posted.
        environment.whenRunning = environment.onWorker;
        environment.hasCalls = [] { return true; };
        environment.port = port;
        environment.defaults = platform::DefaultsSuite::atPath(folder->path() / "levels.json");
        audio = sip::AudioSessionManager::create(environment);
    }
    void TearDown() override {
        view.reset();
        drainer.drain();
    }
    // The main queue goes first, as its blocks may add worker items. The list is moved out before
    // the loop, since an item that queues more would otherwise change the vector being walked;
    // such items wait for the next call.
    void runWorker() {
        drainer.drain();
        auto work = std::move(worker);
        worker.clear();
        for (auto& item : work) item();
    }
    void makeView(bool desktop) {
        view = std::make_unique<VolumeViewController>(audio, desktop);
        view->show();
        drainer.drain();
    }

    uikit::MainQueueDrainer drainer;
    std::optional<testsupport::TempDir> folder;
    std::shared_ptr<mediatest::FakeMediaStack> stack = std::make_shared<mediatest::FakeMediaStack>();
    // The route has to be in place before SetUp creates the manager, so it is set in the member's
    // initialiser. The headset is both the available and the current input.
    std::shared_ptr<apptest::RecordingAudioSession> port = [] {
        auto made = std::make_shared<apptest::RecordingAudioSession>();
        made->inputs = made->current = {{"Headset", "h", sip::AudioPortType::headsetMic}};
        return made;
    }();
    std::vector<std::function<void()>> worker;
    std::shared_ptr<sip::AudioSessionManager> audio;
    std::unique_ptr<VolumeViewController> view;
};

// Letting go of a slider sets the stack's gain and the route's level;
// a route change moves both sliders to the new route's levels.
TEST_F(VolumeSliders, SlidersSetTheGainsAndFollowTheRoute) {
    makeView(false);
    // Slider values are hundredths of the level: 10 is 0.1, 100 is 1.0 and 600 is 6.0.
    EXPECT_EQ(view->outputSlider()->minimum(), 10);
    EXPECT_EQ(view->outputSlider()->maximum(), 600);
    EXPECT_EQ(view->inputSlider()->maximum(), 400);
    EXPECT_EQ(view->outputSlider()->value(), 100) << "the route's level, 1 by default";

    // The End key jumps to the maximum without a drag, and the level is applied with no release:
    // 600 becomes 6.0.
    QTest::keyClick(view->outputSlider(), Qt::Key_End);
    // Marks the handle as held, as in a mouse drag. The value 250 must not reach the manager in
    // this state, so the microphone level is still 1.0 after the worker ran.
    view->inputSlider()->setSliderDown(true);
    view->inputSlider()->setValue(250);  // dragging applies nothing yet
    runWorker();
    EXPECT_FLOAT_EQ(audio->speakerVolumeForCurrentRoute(), 6.0f);
    EXPECT_FLOAT_EQ(audio->micVolumeForCurrentRoute(), 1.0f);
    // Qt reports the release from here, and the held value is applied: 250 becomes 2.5.
    view->inputSlider()->setSliderDown(false);  // let go
    runWorker();
    EXPECT_FLOAT_EQ(audio->micVolumeForCurrentRoute(), 2.5f);
    {
        std::lock_guard lock(stack->mutex);
        ASSERT_FALSE(stack->playbackLevels.empty());
        EXPECT_FLOAT_EQ(stack->playbackLevels.back(), 6.0f);
        ASSERT_FALSE(stack->captureLevels.empty());
        EXPECT_FLOAT_EQ(stack->captureLevels.back(), 2.5f);
    }
    EXPECT_EQ(view->outputSlider()->palette().color(QPalette::Highlight), VolumeViewController::trackColor(6.0f));

    // Another route: its own (default) levels.
    port->inputs = port->current = {{"Bluetooth", "b", sip::AudioPortType::bluetooth}};
    // The port's inputs are changed before the manager is told, so that it finds the new route
    // when it handles the change.
    audio->handleRouteChange(std::nullopt);
    drainer.drain();
    drainer.drain();
    EXPECT_EQ(view->outputSlider()->value(), 100);
    EXPECT_EQ(view->inputSlider()->value(), 100);
    port->inputs = port->current = {{"Headset", "h", sip::AudioPortType::headsetMic}};
    audio->handleRouteChange(std::nullopt);
    drainer.drain();
    drainer.drain();
    // Back on the headset the sliders return to 600 and 250, not to the 100 of the Bluetooth
    // route: levels belong to a route and survive a change away from it.
    EXPECT_EQ(view->outputSlider()->value(), 600);
    EXPECT_EQ(view->inputSlider()->value(), 250);
}

// Both limits belong to the lower colour: 1.2 is still plain and 2.0 still yellow. NaN compares
// false with any limit, and the expected result is the red of the highest levels, so the order and
// direction of the comparisons matter.
TEST_F(VolumeSliders, TrackColoursByLevelAndNoneOnTheDesktop) {
    const QColor plain = theme(&framework::Theme::defaultBackgroundTextColor);
    const QColor yellow = theme(&framework::Theme::quorvinYellow);
    const QColor red = uikit::toQColor(framework::SystemColors::red());
    const struct {
        float level;
        QColor color;
    } cases[] = {{0.1f, plain}, {1.2f, plain}, {1.21f, yellow}, {2.0f, yellow}, {2.01f, red},
                 {std::numeric_limits<float>::quiet_NaN(), red}};
    for (const auto& c : cases) EXPECT_EQ(VolumeViewController::trackColor(c.level), c.color) << c.level;

    makeView(true);
    EXPECT_EQ(view->findChild<QLabel*>("minimumImage"), nullptr);
    // Taken before the level goes to 6.0, which would recolour the track in the touch style. On
    // the desktop the palette has to stay as it was.
    const QColor before = view->outputSlider()->palette().color(QPalette::Highlight);
    QTest::keyClick(view->outputSlider(), Qt::Key_End);
    runWorker();
    // runWorker() does not drain the main queue after its items, so this lets a late recolouring
    // show up before the comparison.
    drainer.drain();
    EXPECT_EQ(view->outputSlider()->palette().color(QPalette::Highlight), before);
    // Closes the desktop view before the touch one is built, so two views do not follow the same
    // manager.
    view.reset();
    makeView(false);
    EXPECT_NE(view->findChild<QLabel*>("minimumImage"), nullptr);
}

}  // namespace handheldtest
