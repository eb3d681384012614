// The desktop call views on the offscreen Qt platform over the call-handling
// model on a fake call manager: the call button styles, the choose-call
// sheet, and the current-call view's rows, states, titles and sheets.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include "CallControlFakes.h"
#include "app/Models/Anruf/CallProviderNameCache.h"
#include "app/ViewController/Anruf/QtView/ChooseCallMenu.h"
#include "app/ViewController/Anruf/QtView/Mac/CurrentPlainButtonStyle.h"
#include "app/ViewController/Anruf/QtView/Mac/MacCurrentCallView.h"
#include "app/ViewModels/CallHandlingViewModel.h"
#include "framework/L10n/L10n.h"
#include "framework/Theme/NamedColors.h"
#include "framework/Theme/ThemeManager.h"
#include "framework/Views/CallButtonTitles.h"
#include "platform/GlobalQueue.h"
#include "uikit/ImageButton.h"
#include "uikit/OffscreenApp.h"
#include "uikit/ThemeConversion.h"

namespace {

using namespace std::chrono_literals;

// Reads the colour through a member pointer from the theme current at the time of the call, so
// expectations follow the active theme instead of fixed values.
QColor theme(framework::Color (framework::Theme::*member)() const) {
    return uikit::toQColor(((*framework::ThemeManager::shared().current()).*member)());
}

// The menu's entries after its title, as texts.
std::vector<std::string> entries(QMenu* menu) {
    // The title is a disabled action, so the isEnabled() check is what leaves it out.
    std::vector<std::string> texts;
    for (auto* action : menu->actions())
        if (!action->isSeparator() && action->isEnabled()) texts.push_back(action->text().toStdString());
    return texts;
}

// Returns the first action with exactly this text, disabled ones included, or null. Tests trigger
// the result directly, so the text has to exist.
QAction* entry(QMenu* menu, const std::string& text) {
    for (auto* action : menu->actions())
        if (action->text().toStdString() == text) return action;
    return nullptr;
}

// Each test gets its own fake link, model and calls, while the keypad model is the shared instance
// and has to be put back after use.
class CallScreenViews : public testing::Test {
protected:
    void SetUp() override {
        // Comes first because the widgets made later need an application object.
        uikit::OffscreenApp::instance();
        framework::NamedColors::registerColor("StatusRed", framework::Color::rgb255(255, 59, 48));
        framework::NamedColors::registerColor("StatusGreen", framework::Color::rgb255(52, 199, 89));
        framework::NamedColors::registerColor("callHoverColor", framework::Color::rgb255(10, 120, 200));
        // Passes calls made by letters to the name cache; the tests then expect the letter itself
        // as the call's title.
        letters.onMade = [this](sip::Call& call) { model->nameCache()->updateName(call); };
    }
    // The view goes first, while the models it uses still exist. The forward flag lives in the
    // shared keypad, so leaving it set would carry over into the next test. Draining last runs
    // queued main-thread work before the fixture's members are destroyed.
    void TearDown() override {
        view.reset();
        keypad.setForwardAttemptInProgress(false);
        drainer.drain();
    }
    // Replaces the whole call list, so a letter left out means that call is gone. Draining lets
    // the view catch up before the test looks at it.
    void pass(const std::string& names) {
        link->callList = letters.list(names);
        model->filterCalls(true);
        drainer.drain();
    }
    // The title and size settings go on the parent before the call view is built inside it, so
    // they are in place from the start. Calling this again destroys the previous view, and
    // pointers to its buttons with it.
    void makeView(bool inlineButtons, bool titles, QSizeF size = {28, 28}) {
        view = std::make_unique<QWidget>();
        if (titles) framework::callViewIncludeTitles(view.get(), true);
        framework::setInCallActionButtonSize(view.get(), size);
        app::MacCurrentCallView::Services services;
        // Background work is only collected, so a test can check that nothing was queued, or run
        // the work itself at a chosen moment.
        services.background = [this](std::function<void()> work) { background.push_back(std::move(work)); };
        services.audioDevices = [] { return nullptr; };
        // Owned by view through Qt's parent link; current is valid only as long as view is.
        current = new app::MacCurrentCallView(model, keypad, inlineButtons, services, view.get());
        view->resize(320, 140);
        view->show();
    }
    // Returns null when the view has no such button, which row() and the layout test rely on.
    QAbstractButton* button(const char* name) { return current->findChild<QAbstractButton*>(QString::fromLatin1(name)); }
    // The visible buttons of the square row, in order; "name-" when disabled, "name*" when selected.
    std::string row() {
        std::string out;
        auto* strip = current->findChild<QWidget*>(QStringLiteral("buttonRow"));
        // The order in the text comes from this list, not from positions on the screen.
        for (const char* name : {"hangUpButton", "acceptButton", "holdButton", "muteButton", "conferenceButton",
                                 "forwardButton", "audioButton"}) {
            auto* b = button(name);
            // isVisibleTo judges visibility relative to the row, whether or not the window itself
            // is on screen.
            if (!b || !b->isVisibleTo(strip)) continue;
            if (!out.empty()) out += " ";
            // Cuts the six letters of "Button": "hangUpButton" becomes "hangUp".
            out += std::string(name).substr(0, std::string(name).size() - 6);
            if (!b->isEnabled()) out += "-";
            // The forward button's style is looked up on its parent widget, the others' on the
            // button itself.
            QWidget* styled = std::string(name) == "forwardButton" ? b->parentWidget() : static_cast<QWidget*>(b);
            if (auto* style = app::CurrentPlainButtonStyle::of(styled); style && style->isSelected()) out += "*";
        }
        return out;
    }

    uikit::MainQueueDrainer drainer;
    // Declared before model, whose initializer uses it.
    std::shared_ptr<apptest::FakeCallManagerLink> link = std::make_shared<apptest::FakeCallManagerLink>();
    std::shared_ptr<app::CallHandlingViewModel> model = std::make_shared<app::CallHandlingViewModel>(link);
    app::KeyPadViewModel& keypad = app::KeyPadViewModel::shared();
    apptest::LetterCalls letters;
    // Work handed over by the view, which runs only when a test calls it.
    std::vector<std::function<void()>> background;
    std::unique_ptr<QWidget> view;
    app::MacCurrentCallView* current = nullptr;
};

// Disabled: grey on clear. Selected swaps button colour and foreground.
// Hover shows the hover colour between the pointer's enter and leave.
TEST_F(CallScreenViews, CallButtonStylesDisabledSelectedAndHover) {
    QWidget window;
    QImage shape(8, 8, QImage::Format_ARGB32);
    shape.fill(Qt::black);
    auto* accept = new uikit::ImageButton(shape, &window);
    auto* plain = new uikit::ImageButton(shape, &window);
    accept->setGeometry(20, 5, 30, 30);
    plain->setGeometry(60, 5, 30, 30);
    auto* acceptStyle = app::CurrentPlainButtonStyle::apply(accept, app::CallButtonColors::accept(), false);
    auto* plainStyle = app::CurrentPlainButtonStyle::apply(plain, app::CallButtonColors::defaultColors(), false);
    window.resize(120, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The buttons cover x 20 to 49 and 60 to 89, so this point is clear of both and the test
    // starts without a hover.
    QTest::mouseMove(&window, QPoint(115, 38));
    // Enter and leave events arrive through the event loop, so the hover state is polled instead
    // of checked once.
    QTRY_VERIFY(!acceptStyle->isHovering() && !plainStyle->isHovering());

    EXPECT_EQ(acceptStyle->foreground(), QColor(Qt::white));
    EXPECT_EQ(acceptStyle->background(), theme(&framework::Theme::callButtonBackgroundColor));
    EXPECT_EQ(accept->imageColor(), QColor(Qt::white)) << "the image is drawn in the foreground";
    accept->setEnabled(false);
    EXPECT_EQ(acceptStyle->foreground(), uikit::toQColor(framework::SystemColors::gray()));
    EXPECT_EQ(acceptStyle->background().alpha(), 0);
    EXPECT_EQ(accept->imageColor(), uikit::toQColor(framework::SystemColors::gray()));

    plainStyle->setSelected(true);
    EXPECT_EQ(plainStyle->foreground(), theme(&framework::Theme::cellBackgroundColor));
    EXPECT_EQ(plainStyle->background(), theme(&framework::Theme::cellTextColor));
    // The point is relative to the button, so this is the middle of its 30 by 30 area.
    QTest::mouseMove(plain, QPoint(15, 15));
    QTRY_VERIFY(plainStyle->isHovering());
    // Hover takes precedence over selection: the button is still selected, yet shows the hover
    // colour registered in SetUp. The selected colour is back after the pointer leaves.
    EXPECT_EQ(plainStyle->background(), QColor(10, 120, 200));
    // Two pixels inside the button's left edge at x 60, away from its middle.
    EXPECT_EQ(window.grab().toImage().pixelColor(62, 20), QColor(10, 120, 200)) << "drawn behind the content";
    QTest::mouseMove(&window, QPoint(110, 35));
    QTRY_VERIFY(!plainStyle->isHovering());
    EXPECT_EQ(plainStyle->background(), theme(&framework::Theme::cellTextColor));
}

// The sheet lists the calls under their titles between its title and the
// cancel entry; a choice hands exactly that call over, once; cancel none.
TEST_F(CallScreenViews, ChooseCallSheet) {
    std::vector<std::shared_ptr<sip::Call>> chosen;
    // Even with no calls the sheet has its title and the cancel entry.
    std::unique_ptr<QMenu> empty(app::chooseCallMenu({}, [&](auto call) { chosen.push_back(call); }));
    EXPECT_EQ(empty->actions().front()->text().toStdString(), framework::L10n::chooseCall());
    EXPECT_FALSE(empty->actions().front()->isEnabled());
    EXPECT_EQ(entries(empty.get()), std::vector<std::string>{framework::L10n::cancel()});

    const auto calls = letters.list("ABC");
    std::unique_ptr<QMenu> menu(app::chooseCallMenu(calls, [&](auto call) { chosen.push_back(call); }));
    EXPECT_EQ(entries(menu.get()), (std::vector<std::string>{"A", "B", "C", framework::L10n::cancel()}));
    // Triggers the action directly, so the menu never has to be opened.
    entry(menu.get(), "B")->trigger();
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen.front(), calls[1]);
    entry(menu.get(), framework::L10n::cancel())->trigger();
    EXPECT_EQ(chosen.size(), 1u);
    // With false as the last argument the cancel entry is left out.
    std::unique_ptr<QMenu> bare(app::chooseCallMenu(calls, [](auto) {}, false));
    EXPECT_EQ(entries(bare.get()), (std::vector<std::string>{"A", "B", "C"}));
}

// The row in both layouts, with enabled and selected states, as the record changes.
TEST_F(CallScreenViews, TheButtonRowInBothLayouts) {
    // calls is the list given to pass, and arrange runs before it. The two row texts use the
    // notation of row(), one for each layout.
    struct Row {
        const char* what;
        const char* calls;
        std::function<void()> arrange;
        const char* inlineRow;
        const char* windowRow;
        bool wideAccept;
    };
    // The rows build on each other and must stay in this order. The third turns mute on and the
    // fourth turns it off again, so the second layout also starts unmuted; the second row likewise
    // reconnects "a" without the hold that the third had set.
    const Row rows[] = {
        {"no call", "", [] {}, "hangUp- hold- mute- conference- forward- audio", "hold- mute- conference- forward- audio", false},
        {"one connected call", "a", [this] { letters.connect("a", 5); }, "hangUp hold mute conference- forward audio",
         "hold mute conference- forward audio", false},
        {"held and muted", "a", [this] { letters.connect("a", 5, true), model->toggleMute(); },
         "hangUp hold* mute* conference- forward audio", "hold* mute* conference- forward audio", false},
        {"a second caller rings", "aB", [this] { model->toggleMute(); }, "hangUp accept mute conference forward audio",
         "mute conference forward audio", true},
    };
    for (bool inlineButtons : {true, false}) {
        // Builds a new view over the same model, so state left by the previous layout is still
        // there.
        makeView(inlineButtons, false);
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.what) + (inlineButtons ? " (bar)" : " (window)"));
            row.arrange();
            pass(row.calls);
            model->updateState();
            drainer.drain();
            // this-> is needed because the loop variable row hides the method.
            EXPECT_EQ(this->row(), inlineButtons ? row.inlineRow : row.windowRow);
            if (!inlineButtons) {
                EXPECT_TRUE(button("wideHangUpButton")->isVisibleTo(current));
                // Compared as std::string, since comparing two const char* would compare
                // addresses.
                EXPECT_EQ(button("wideHangUpButton")->isEnabled(), std::string(row.calls) != "");
                EXPECT_EQ(button("wideAcceptButton")->isVisibleTo(current), row.wideAccept);
            } else {
                // In the bar layout the wide button does not exist at all, rather than being
                // hidden.
                EXPECT_EQ(button("wideHangUpButton"), nullptr);
            }
        }
        auto* dash = current->findChild<QLabel*>(QStringLiteral("dashLabel"));
        auto* name = current->findChild<QLabel*>(QStringLiteral("nameLabel"));
        EXPECT_FALSE(dash->isVisibleTo(current));
        // After the last row the ringing caller "B" is the one named, not the connected "a".
        EXPECT_EQ(name->text(), "B");
        // With the last call gone the dash label takes over with the text for no call.
        pass("");
        EXPECT_TRUE(dash->isVisibleTo(current));
        EXPECT_EQ(dash->text().toStdString(), framework::L10n::noCallName());
    }
}

// Titles under hold, mute, conference, forward and audio only when the tree
// asks for them (the call window); hang up and accept never carry one.
TEST_F(CallScreenViews, TitlesOnlyInTheCallWindow) {
    for (bool titles : {false, true}) {
        makeView(true, titles, {44, 44});
        letters.connect("a", 5);
        pass("aB");
        // Counts only wrappers that carry a label: hold, mute, conference, forward and audio give
        // 5 with titles and 0 without.
        int labelled = 0;
        for (auto* wrapper : current->findChildren<framework::MacCallButtonTitlteWrapper*>()) labelled += wrapper->label() != nullptr;
        EXPECT_EQ(labelled, titles ? 5 : 0);
        EXPECT_EQ(button("muteButton")->size(), QSize(44, 44));
        if (titles) {
            // With titles on, the button's parent is its wrapper, which the cast below depends on.
            // The hang-up button sits directly in the row instead.
            auto* hold = button("holdButton")->parentWidget();
            EXPECT_EQ(static_cast<framework::MacCallButtonTitlteWrapper*>(hold)->label()->text().toStdString(),
                      framework::L10n::holdCall());
            EXPECT_EQ(button("hangUpButton")->parentWidget(), current->findChild<QWidget*>(QStringLiteral("buttonRow")));
        }
    }
}

// Forward with one call flips the keypad's forward attempt; with another
// call it opens the sheet and leaves the flag alone. A choice made after a
// switch changed the primary call does nothing; a choice for the call that
// is still primary hands it over to the chosen one and refreshes.
TEST_F(CallScreenViews, ForwardFlipsTheAttemptOrOpensTheSheetAndAStaleChoiceDoesNothing) {
    makeView(false, true);
    letters.connect("a", 5);
    pass("a");
    // With "a" as the only call there is no second one to offer, so the click sets the flag and
    // the next click clears it. The star in the row text shows that the button follows the flag.
    button("forwardButton")->click();
    EXPECT_TRUE(keypad.forwardAttemptInProgress());
    EXPECT_EQ(row(), "hold mute conference- forward* audio");
    button("forwardButton")->click();
    EXPECT_FALSE(keypad.forwardAttemptInProgress());

    letters.connect("b", 5, true);
    pass("ab");
    // Makes "a" primary explicitly, so that the sheet has only "b" to offer.
    model->setPrimaryCall(letters("a"));
    drainer.drain();
    button("forwardButton")->click();
    EXPECT_FALSE(keypad.forwardAttemptInProgress());
    QMenu* sheet = current->forwardSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(entries(sheet), std::vector<std::string>{"b"}) << "no cancel entry";
    // A switch makes b primary before the choice: the choice does nothing.
    model->setPrimaryCall(letters("b"));
    drainer.drain();
    entry(sheet, "b")->trigger();
    // The sheet was opened while "a" was primary, so after the switch its choice must not even
    // queue a transfer.
    EXPECT_TRUE(background.empty());

    model->setPrimaryCall(letters("a"));
    drainer.drain();
    // Opens a new sheet now that "a" is primary again, this time without going through the button.
    auto* again = current->showForwardSheet();
    entry(again, "b")->trigger();
    // Fatal, because front() on an empty vector is undefined. The transfer reaches the link only
    // when the queued work is run on the next line.
    ASSERT_EQ(background.size(), 1u);
    background.front()();
    ASSERT_EQ(link->names(), std::vector<std::string>{"attendedTransfer"});
    // The transfer is issued on "a", the primary call, and names "b" by its uuid as the target.
    EXPECT_EQ(link->ops().front().call, letters("a"));
    EXPECT_EQ(link->ops().front().detail, letters("b")->uuid().toString());

    // The conference sheet: the same rule.
    auto* conference = current->showConferenceSheet();
    EXPECT_EQ(entries(conference), std::vector<std::string>{"b"});
    model->setPrimaryCall(letters("b"));
    drainer.drain();
    entry(conference, "b")->trigger();
    EXPECT_EQ(link->count("conference"), 0);
    model->setPrimaryCall(letters("a"));
    drainer.drain();
    entry(current->showConferenceSheet(), "b")->trigger();
    // The count is 1 right after the trigger: unlike the transfer, the conference request reaches
    // the link without the test running any collected background work.
    EXPECT_EQ(link->count("conference"), 1);
}

}  // namespace
