// The keypad model, the keypad tab and the desktop call bar on the offscreen
// Qt platform, on the fake clock of a manual main queue: the shared number
// and its dial, recall, delete, copy, cut and paste rules; the screen's
// sizes, keys, delete repeat, paste, long press and return; the bar's icon,
// bubbles, switch, number field and own status control.

#include <gtest/gtest.h>

#include <tuple>

#include <QAction>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include "CallControlFakes.h"
#include "LogCapture.h"
#include "QVLogging/LoggerProvider.h"
#include "app/Views/OwnAvatarView.h"
#include "app/ViewController/Anruf/QtView/ChooseCallMenu.h"
#include "app/Views/ChatBubbleView.h"
#include "app/ViewController/Anruf/QtView/Mac/MacCurrentCallView.h"
#include "app/ViewController/Anruf/View/Mac/TextFieldWrapperView.h"
#include "app/ViewController/Anruf/View/MacCallView.h"
#include "app/ViewModels/KeyPadViewModel.h"
#include "app/ViewController/KeypadViewController.h"
#include "PlaceholderScreen.h"
#include "app/ViewController/QVNavigationController.h"
#include "app/ViewModels/CallHandlingViewModel.h"
#include "framework/L10n/L10n.h"
#include "framework/Theme/DavirazizuThemes.h"
#include "framework/Theme/NamedColors.h"
#include "framework/Theme/ThemeManager.h"
#include "uikit/NavigationStack.h"
#include "uikit/OffscreenApp.h"
#include "uikit/ThemeConversion.h"

namespace {

using namespace std::chrono_literals;

// One recorded dial request. The completion is kept, not run, so a request stays open until a test
// calls done() itself; that is how a test can change the number while a request is still running.
struct Dial {
    std::string number;
    bool forceAsk;
    uikit::ViewController* from;
    std::function<void()> done;
};

// Dates count back from a fixed point instead of the present time: a larger minutesAgo is an older
// call, and equal values give exactly equal dates, which the recall test needs for its tie.
std::shared_ptr<app::CallItem> callItem(const std::string& id, const std::string& number, int minutesAgo) {
    return std::make_shared<app::CallItem>(id, app::CallItem::Status::outgoing, "Ann", 10, number,
                                           app::CallItem::Clock::time_point(std::chrono::hours(500000)) -
                                               std::chrono::minutes(minutesAgo),
                                           std::nullopt, std::nullopt, false, false, true, number);
}

// Holds the model and everything its environment reaches. The environment's functions work on the
// members below, so a test steers the model by setting history or sending on primary, and reads
// the outcome from dials, pasteboard and the two logs.
class Keypad : public testing::Test {
protected:
    void SetUp() override {
        uikit::OffscreenApp::instance();
        framework::NamedColors::registerColor("StatusRed", framework::Color::rgb255(255, 59, 48));
        framework::NamedColors::registerColor("StatusGreen", framework::Color::rgb255(52, 199, 89));
        framework::NamedColors::registerColor("callHoverColor", framework::Color::rgb255(10, 120, 200));
        // Two separate logs: capture hangs on the fixture's own logger, which the model gets
        // through its environment, while programLog hangs on the shared provider and sees the
        // lines the views write there.
        logger->add(capture);
        qvlogging::LoggerProvider::shared()->add(programLog);
        app::KeyPadViewModel::Environment env;
        env.primaryCallId = primary.publisher();
        // Nothing is called here; the request is only written down. The model therefore sees no
        // completion before a test gives it one.
        env.dial = [this](const std::string& number, bool forceAsk, uikit::ViewController* from,
                          std::function<void()> done) { dials.push_back({number, forceAsk, from, std::move(done)}); };
        // Reads the member at every call, so a test may fill history long after the model was
        // made.
        env.callHistory = [this] { return history; };
        env.setPasteboard = [this](const std::string& text) { pasteboard = text; };
        env.logger = logger;
        model = std::make_unique<app::KeyPadViewModel>(env);
        // Runs whatever making the model and subscribing to primary put on the queue, so that a
        // test does not start with leftovers.
        drainer.drain();
    }
    void TearDown() override {
        // The provider is shared by the whole process; left in place, this capture would go on
        // receiving the lines of later tests.
        qvlogging::LoggerProvider::shared()->remove(programLog);
        // The views go before the model they were given by reference. They must also go here and
        // not with the members: in the call bar tests the subjects and calls model belong to the
        // derived class and are destroyed before this class's own bar. The drain comes last, while
        // all members still exist for anything left on the queue.
        screen.reset();
        bar.reset();
        model.reset();
        drainer.drain();
    }

    // The application comes before the first widget member.
    struct App {
        App() { uikit::OffscreenApp::instance(); }
    } app_;
    // Stands ahead of the subjects, the model and the views, so it is built before them and
    // destroyed after them.
    uikit::MainQueueDrainer drainer;
    std::shared_ptr<qvlogging::Logger> logger = qvlogging::Logger::create("keypad");
    std::shared_ptr<apptest::LogCapture> capture = std::make_shared<apptest::LogCapture>();
    std::shared_ptr<apptest::LogCapture> programLog = std::make_shared<apptest::LogCapture>();
    platform::CurrentValueSubject<std::optional<sip::UUID>> primary{std::nullopt};
    std::vector<Dial> dials;
    std::vector<app::CallItem::Ptr> history;
    // Empty means never written, which differs from an empty text having been written; the copy
    // and cut test relies on that.
    std::optional<std::string> pasteboard;
    std::unique_ptr<app::KeyPadViewModel> model;
    std::unique_ptr<app::KeypadViewController> screen;
    std::unique_ptr<QWidget> bar;
    // Only its address matters: the tests compare it with the presenter a dial request carried.
    app::PlaceholderScreen presenter{"presenter"};
};

// --- the model ----------------------------------------------------------------------------------

TEST_F(Keypad, DialHandsTheTextOnAndClearsOnlyWhatWasDialled) {
    model->setKeyPadContent("12");
    model->dial();
    EXPECT_TRUE(dials.empty()) << "no presenter and no mac_vc: dropped";

    model->setKeyPadContent("+49 (30) 12-34");
    model->dial(&presenter);
    ASSERT_EQ(dials.size(), 1u);
    EXPECT_EQ(dials[0].number, "+49 (30) 12-34") << "unchanged";
    EXPECT_FALSE(dials[0].forceAsk);
    EXPECT_EQ(dials[0].from, &presenter);
    // Digits typed while the request runs are a new number and survive it.
    model->setKeyPadContent("+49 (30) 12-345");
    // The completion belongs to "+49 (30) 12-34", but the field has gained a "5" by now. The two
    // differ, so the field is left alone. The drain makes sure a clearing that goes through the
    // queue would be noticed too.
    dials[0].done();
    drainer.drain();
    EXPECT_EQ(model->keyPadContent(), "+49 (30) 12-345");

    // Any completion (also a cancel) clears the dialled number, from mac_vc.
    model->setMac_vc(&presenter);
    // With no argument the presenter is mac_vc. The text dialled is the longer number that
    // survived above, and as nobody changes it before the completion, it is cleared this time.
    model->dial();
    ASSERT_EQ(dials.size(), 2u);
    EXPECT_EQ(dials[1].from, &presenter);
    dials[1].done();
    drainer.drain();
    EXPECT_EQ(model->keyPadContent(), "");

    // The number is empty here, yet a request arrives: the dial with choice passes it on where a
    // plain dial() would turn to the recall. It is the third entry in dials, which the last check
    // of this test counts on.
    model->dialWithChoice(&presenter);
    EXPECT_TRUE(dials.back().forceAsk);
    {
        app::PlaceholderScreen gone("gone");
        model->setMac_vc(&gone);
    }
    // A number that is not empty keeps the recall out of play, so the only reason left for
    // dropping this dial is that the screen behind mac_vc has been destroyed at the end of the
    // block above.
    model->setKeyPadContent("7");
    model->dial();
    EXPECT_EQ(dials.size(), 3u) << "mac_vc is held weakly";
}

TEST_F(Keypad, ANumberTooLongToDialStaysInTheFieldToBeCorrected) {
    // 64 characters once the blanks are gone is the most a number holds.
    const std::string fits = std::string(32, '1') + " " + std::string(32, '2');
    // Both texts are 65 characters long. The first has 32 + 32 = 64 without its blank and fits,
    // the second has no blank to lose and is one too long, so the pair shows that the limit is
    // counted after the blanks are taken out.
    const std::string tooLong = std::string(65, '3');
    for (const auto& [number, kept] : {std::pair{fits, false}, std::pair{tooLong, true}}) {
        model->setKeyPadContent(number);
        model->dial(&presenter);
        ASSERT_FALSE(dials.empty());
        dials.back().done();
        drainer.drain();
        EXPECT_EQ(model->keyPadContent(), kept ? number : "") << number.size();
    }
}

TEST_F(Keypad, EmptyDialRecallsTheMostRecentCall) {
    // An empty number and an empty history: nothing to recall, nothing to dial, and the field
    // stays empty.
    model->dial(&presenter);
    drainer.drain();
    EXPECT_EQ(model->keyPadContent(), "");
    EXPECT_TRUE(dials.empty());

    // Neither end of the list wins by position: "201" is first and "204" is last, but both are
    // older. "202" and "203" share the newest date, one minute back, which leaves the tie to be
    // settled by their order.
    history = {callItem("1", "201", 5), callItem("2", "202", 1), callItem("3", "203", 1), callItem("4", "204", 9)};
    model->dial(&presenter);
    EXPECT_EQ(model->keyPadContent(), "") << "the recall runs from the main queue";
    drainer.drain();
    EXPECT_EQ(model->keyPadContent(), "203") << "of two equal dates the later in the history";
    EXPECT_TRUE(dials.empty()) << "recall fills, it does not dial";
    // The field is filled now, so the same call takes the other path and dials. Redialling thus
    // takes two steps, and the user sees the number before it goes out.
    model->dial(&presenter);
    ASSERT_EQ(dials.size(), 1u);
    EXPECT_EQ(dials[0].number, "203");
}

TEST_F(Keypad, ForwardFlagEndsWhenThePrimaryCallChanges) {
    const auto a = sip::UUID::random(), b = sip::UUID::random();
    primary.send(a);
    drainer.drain();
    // Set only after the first call has been delivered. Otherwise the arrival of that call would
    // itself be a change and would end the flag.
    model->setForwardAttemptInProgress(true);
    primary.send(a);  // republished: the same call
    drainer.drain();
    EXPECT_TRUE(model->forwardAttemptInProgress());
    // Taken as a base because the log may already hold a "false" from earlier; only the growth
    // from here on is compared.
    const int falses = capture->count("false");
    primary.send(b);
    drainer.drain();
    EXPECT_FALSE(model->forwardAttemptInProgress());
    EXPECT_EQ(capture->count("false"), falses + 1);
    model->setForwardAttemptInProgress(false);
    EXPECT_EQ(capture->count("false"), falses + 2) << "an equal value is logged too";
    model->setForwardAttemptInProgress(true);
    // The end of the call counts as a change just like a switch to another one, so a forward
    // attempt does not outlive its call.
    primary.send(std::nullopt);
    drainer.drain();
    EXPECT_FALSE(model->forwardAttemptInProgress());
}

TEST_F(Keypad, DeleteRemovesOneCharacterAsTheUserSeesIt) {
    struct Case {
        std::string before, after;
    };
    for (const auto& c : std::vector<Case>{{"123", "12"},
                                           {"1e\u0301", "1"},
                                           {"1\U0001F1E9\U0001F1EA", "1"},
                                           {"\u00e4", ""}}) {
        model->setKeyPadContent(c.before);
        EXPECT_TRUE(model->deleteLastCharacter()) << c.before;
        EXPECT_EQ(model->keyPadContent(), c.after) << c.before;
    }
    model->setKeyPadContent("");
    // The result tells whether there was anything to delete; on an empty number the call changes
    // nothing and says so.
    EXPECT_FALSE(model->deleteLastCharacter());
}

TEST_F(Keypad, CopyAndCutTakeTheWholeNumber) {
    model->copyToPasteboard();
    model->cutToPasteboard();
    EXPECT_FALSE(pasteboard) << "an empty number leaves the clipboard alone";
    model->setKeyPadContent("0301234");
    model->copyToPasteboard();
    EXPECT_EQ(pasteboard, "0301234");
    EXPECT_EQ(model->keyPadContent(), "0301234");
    // Emptied again so that the next check sees what the cut wrote and not what the copy left
    // behind.
    pasteboard.reset();
    model->cutToPasteboard();
    EXPECT_EQ(pasteboard, "0301234");
    EXPECT_EQ(model->keyPadContent(), "");
}

TEST_F(Keypad, PasteRule) {
    // 49 characters but 98 bytes. It is accepted below and refused with one more character, which
    // shows that the limit of 49 counts characters and not bytes.
    std::string fortyNineTwoByte;
    for (int i = 0; i < 49; ++i) fortyNineTwoByte += "\u00e4";
    // No value in number means that the whole paste is refused.
    struct Case {
        std::string pasted;
        std::optional<std::string> number;
    };
    // Blanks, brackets, braces, dots, hyphens, slashes and the like are dropped, and what remains
    // must have 2 to 49 characters: " 1 - " shrinks to "1" and is refused. Line breaks, a zero
    // byte, invisible direction or joining characters and invalid UTF-8 refuse the whole text
    // instead of being dropped. Some literals are split so that the digits after an escape are not
    // read as part of it, and the length 5 keeps the zero byte inside the string.
    for (const auto& c : std::vector<Case>{
             {"+49 (30) 123.45-6/7", "+4930123456" "7"},
             {"{0301}<23>?", "030123"},
             {"1", std::nullopt},
             {" 1 - ", std::nullopt},
             {std::string(50, '1'), std::nullopt},
             {std::string(49, '1'), std::string(49, '1')},
             {"12\n34", std::nullopt},
             {std::string("12\0" "34", 5), std::nullopt},
             {"\u202E123", std::nullopt},
             {"12\u200D34", std::nullopt},
             {fortyNineTwoByte, fortyNineTwoByte},
             {fortyNineTwoByte + "\u00e4", std::nullopt},
             {"\xff\xfe" "12", std::nullopt},
         })
        EXPECT_EQ(app::KeyPadViewModel::pastedNumber(c.pasted), c.number) << c.pasted;
}

// --- the keypad screen --------------------------------------------------------------------------

class KeypadScreen : public Keypad {
protected:
    // The width is set before the view is loaded because the key sizes are computed from it at
    // load, and only then.
    void show(int width = 400) {
        screen = std::make_unique<app::KeypadViewController>(*model);
        screen->resize(width, 700);
        screen->loadViewIfNeeded();
        screen->show();
        drainer.drain();
    }
    // Press and release follow each other with no time passing on the fake clock, so a tap never
    // runs into the long press or the delete repeat.
    void tap(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
};

TEST_F(KeypadScreen, SizesFollowTheWidthAtLoad) {
    struct Case {
        double width, buttonWidth, buttonHeight, topLabelHeight, bviewWidth, bviewHeight;
    };
    // The numbers fit together: at 768 the key block is 390 wide and a key (390 - 20) / 3 =
    // 123.333, at 200 it is (200 - 20) / 3 = 60. The height is the width divided by 2.1, and the
    // block is four key heights plus 25, for example 4 * 58.730 + 25 = 259.92. The top label is
    // two key heights, 117.46, but 100 on the narrow screen, where two heights would be only 57.
    for (const auto& c : std::vector<Case>{{768, 123.333, 58.730, 117.460, 390, 259.921},
                                           {200, 60, 28.571, 100, 200, 139.286}}) {
        const auto m = app::KeypadMetrics::forWidth(c.width);
        EXPECT_NEAR(m.buttonWidth, c.buttonWidth, 0.01) << c.width;
        EXPECT_NEAR(m.buttonHeight, c.buttonHeight, 0.01) << c.width;
        EXPECT_NEAR(m.topLabelHeight, c.topLabelHeight, 0.01) << c.width;
        EXPECT_NEAR(m.bviewWidth, c.bviewWidth, 0.01) << c.width;
        EXPECT_NEAR(m.bviewHeight, c.bviewHeight, 0.01) << c.width;
    }
    show(768);
    EXPECT_NEAR(screen->metrics().buttonWidth, 123.333, 0.01);
    EXPECT_EQ(screen->buttons()->width(), 390);
    EXPECT_NEAR(screen->buttons()->x() + screen->buttons()->width() / 2.0, 384, 0.6) << "the keys are centred";
    EXPECT_LT(screen->textView()->geometry().bottom(), screen->buttons()->geometry().top());
    EXPECT_EQ(screen->callButton()->geometry().top(), screen->backButton()->geometry().top());
    // Key 1 sits inside the key block, so its centre is mapped to the screen before it is
    // compared: the paste key stands in line with the first column.
    EXPECT_EQ(screen->pasteButton()->geometry().center().x(),
              screen->key(1)->mapTo(screen.get(), screen->key(1)->rect().center()).x());
    // 200 is the narrow width of the table above; computed again, the keys would shrink to 60.
    screen->resize(200, 700);
    EXPECT_NEAR(screen->metrics().buttonWidth, 123.333, 0.01) << "computed once";
}

TEST_F(KeypadScreen, InsideTheTabsNavigationTheKeysShowAtTheLaidOutWidth) {
    // As the main window hosts it: the screen loads on its first show inside
    // a navigation stack, or was loaded while still a child nothing had
    // placed (a widget's size is then Qt's 100 x 30).
    for (const bool loadedFirst : {false, true}) {
        // Serves only as a parent in the second round. It is never shown and gives its child no
        // size, which creates the early load described above.
        QWidget shelf;
        auto* keypad = new app::KeypadViewController(*model, loadedFirst ? &shelf : nullptr);
        if (loadedFirst) keypad->loadViewIfNeeded();
        app::QVNavigationController host(keypad);
        host.resize(768, 700);
        host.show();
        drainer.drain();
        // Everything after this depends on the navigation having given the screen a real width, so
        // the test stops here if it has not.
        ASSERT_GE(keypad->width(), 390) << loadedFirst;
        // Taken from the unplaced width of 100, the keys would come out at about (100 - 20) / 3 =
        // 26.7, by the arithmetic of the narrow row in the test before.
        EXPECT_NEAR(keypad->metrics().buttonWidth, 123.333, 0.01) << loadedFirst;
        for (QWidget* part : {static_cast<QWidget*>(keypad->textView()), static_cast<QWidget*>(keypad->pasteButton()),
                              static_cast<QWidget*>(keypad->callButton()), keypad->buttons()}) {
            EXPECT_TRUE(part->isVisible()) << part->objectName().toStdString() << " " << loadedFirst;
            // Visible is not enough: a part laid out for another width could be shown and still
            // lie partly outside the screen.
            EXPECT_TRUE(keypad->rect().contains(part->geometry())) << part->objectName().toStdString();
        }
        for (int tag = 1; tag <= 12; ++tag) {
            EXPECT_TRUE(keypad->key(tag)->isVisible()) << tag << " " << loadedFirst;
            // Widgets have whole pixels, so 123.333 becomes 123.
            EXPECT_EQ(keypad->key(tag)->width(), 123) << tag << " " << loadedFirst;
        }
    }
}

TEST_F(KeypadScreen, StarAndHashKeepTheAlternativeColourWhenTheThemeChanges) {
    show();
    // The theme manager is shared by the whole process, so the theme found here is put back at the
    // end.
    const auto previous = framework::ThemeManager::shared().current();
    // Two opaque themes whose digit-key colours differ.
    const auto& all = framework::DavirazizuThemes::all();
    // The way back to the first theme is part of the test: the colours have to follow a change in
    // both directions, not just the first one.
    for (const auto& theme : {all[3], all[4], all[3]}) {
        framework::ThemeManager::shared().select(theme);
        const QColor keyColour = uikit::toQColor(theme->keyPadButtonColor());
        const QColor alternative = uikit::toQColor(theme->keyPadButtonAlternativeColor());
        // The check below reads one drawn pixel. A translucent colour would be mixed with what
        // lies behind it, and two equal colours could not show which one was used, so both are
        // ruled out first.
        ASSERT_EQ(keyColour.alpha(), 255);
        ASSERT_EQ(alternative.alpha(), 255);
        ASSERT_NE(keyColour.rgb(), alternative.rgb());
        for (int tag = 1; tag <= 12; ++tag) {
            QPushButton* key = screen->key(tag);
            const QImage face = key->grab().toImage();
            // Above the centred title, away from the rounded corners.
            const QRgb drawn = face.pixel(face.width() / 2, 3);
            // Tags 1 to 9 are the digits, 11 is the zero; 10 is the star and 12 the hash.
            const bool symbol = tag == 10 || tag == 12;
            EXPECT_EQ(QColor(drawn).name(), (symbol ? alternative : keyColour).name())
                << key->text().toStdString() << " in " << theme->name;
        }
    }
    framework::ThemeManager::shared().select(previous);
}

TEST_F(KeypadScreen, KeysAppendTheirTextAndTheFieldFollowsTheModel) {
    show();
    EXPECT_FALSE(screen->backButton()->isVisible()) << "no number, no delete key";
    // Tag 11 types "0", 5 types "5", 10 types "*" and 12 types "#".
    tap(screen->key(11));
    tap(screen->key(5));
    tap(screen->key(10));
    tap(screen->key(12));
    EXPECT_EQ(model->keyPadContent(), "05*#");
    EXPECT_EQ(screen->textView()->text(), "05*#");
    // Number and text already agree without the queue; the delete key's visibility is looked at
    // only after it has run.
    drainer.drain();
    EXPECT_TRUE(screen->backButton()->isVisible());
    QTest::keyClicks(screen->textView(), "9");
    EXPECT_EQ(model->keyPadContent(), "05*#9") << "typing goes into the model";
    // The other direction: a change made in the model reaches the field and hides the delete key
    // again.
    model->setKeyPadContent("");
    drainer.drain();
    EXPECT_EQ(screen->textView()->text(), "");
    EXPECT_FALSE(screen->backButton()->isVisible());
}

TEST_F(KeypadScreen, DeleteRepeatsWhileHeld) {
    show();
    struct Case {
        std::chrono::milliseconds hold;
        bool inside;
        std::string left;
    };
    // Two things delete: the repeat while the key is held, and a release inside it. 700 ms outside
    // gives one repeat, "12"; 700 ms inside gives the repeat and the release, "1"; no hold gives
    // the release alone, "12". After 2000 ms all three digits are gone, and deleting on an empty
    // number does no harm.
    for (const auto& c : std::vector<Case>{{2000ms, true, ""}, {700ms, false, "12"}, {700ms, true, "1"}, {0ms, true, "12"}}) {
        model->setKeyPadContent("123");
        // The delete key is hidden while there is no number, as after the first row; the drain
        // lets it come back before it is pressed.
        drainer.drain();
        auto* del = screen->backButton();
        QTest::mousePress(del, Qt::LeftButton);
        drainer.advance(c.hold);
        const QPoint release = c.inside ? del->rect().center() : QPoint(-20, -20);
        QTest::mouseRelease(del, Qt::LeftButton, {}, release);
        EXPECT_EQ(model->keyPadContent(), c.left) << c.hold.count() << (c.inside ? " inside" : " outside");
        // Time for several more repeats. A timer that survived the release would eat into what is
        // left, outside the key as well as inside.
        drainer.advance(2000ms);
        EXPECT_EQ(model->keyPadContent(), c.left) << "the repeat stopped";
    }
    // One line for each of the four presses, whatever their length; only the second row was
    // released outside.
    EXPECT_EQ(programLog->count("Delete Down"), 4);
    EXPECT_EQ(programLog->count("Delete Endeed Outside"), 1);
}

TEST_F(KeypadScreen, PasteKeyAndShortcuts) {
    show();
    auto* clipboard = QGuiApplication::clipboard();
    struct Case {
        std::string pasted, number;
    };
    // The rows run on the same model one after the other. An accepted paste replaces the number
    // and does not add to it, as the last row shows; a refused one leaves the number of the first
    // row standing.
    for (const auto& c : std::vector<Case>{{"+49 (30) 1.2-3", "+493012" "3"},
                                           {"7", "+493012" "3"},
                                           {"12\n34", "+493012" "3"},
                                           {"\u202E123", "+493012" "3"},
                                           {"(0) 55", "055"}}) {
        clipboard->setText(QString::fromStdString(c.pasted));
        tap(screen->pasteButton());
        EXPECT_EQ(model->keyPadContent(), c.number) << c.pasted;
    }
    clipboard->setText(QStringLiteral("030 99"));
    screen->textView()->setFocus();
    QTest::keySequence(screen->textView(), QKeySequence::Paste);
    EXPECT_EQ(model->keyPadContent(), "03099") << "Ctrl+V pastes through the rule";
    clipboard->setText(QStringLiteral("12\n34"));
    QTest::keySequence(screen->textView(), QKeySequence::Paste);
    EXPECT_EQ(model->keyPadContent(), "03099");
    // Copy and cut write through the model's environment into the fixture's pasteboard, whereas
    // paste reads the real Qt clipboard. That is why the two are set and checked in different
    // places here.
    QTest::keySequence(screen->textView(), QKeySequence::Copy);
    EXPECT_EQ(pasteboard, "03099");
    QTest::keySequence(screen->textView(), QKeySequence::Cut);
    EXPECT_EQ(model->keyPadContent(), "");
    // The two paste shortcuts, the refused one included. The taps on the paste key do not write
    // this line.
    EXPECT_EQ(programLog->count("paste view key command"), 2);
}

TEST_F(KeypadScreen, LongPressDialsOnceWithTheChoiceAndReturnDials) {
    show();
    model->setKeyPadContent("202");
    auto* call = screen->callButton();
    QTest::mousePress(call, Qt::LeftButton);
    drainer.advance(600ms);
    // A small tremble of the hand while the key is held. Neither the move nor the second 600 ms
    // may start another dial, and the release that follows must not count as a tap on top of the
    // long press.
    QTest::mouseMove(call, call->rect().center() + QPoint(2, 1));
    drainer.advance(600ms);
    QTest::mouseRelease(call, Qt::LeftButton);
    ASSERT_EQ(dials.size(), 1u) << "one press, one dial";
    EXPECT_TRUE(dials[0].forceAsk);
    EXPECT_EQ(dials[0].from, screen.get());

    tap(call);
    // Longer than the hold that triggered the choice above: a press timer left running after the
    // tap would show up as a further dial.
    drainer.advance(600ms);
    ASSERT_EQ(dials.size(), 2u);
    EXPECT_FALSE(dials[1].forceAsk) << "a tap follows the stored call type";

    // The number is still "202" because no completion has been called for the dials so far; with
    // an empty field Return would recall instead of dial.
    QTest::keyClick(screen->textView(), Qt::Key_Return);
    ASSERT_EQ(dials.size(), 3u);
    EXPECT_EQ(dials[2].number, "202");
    EXPECT_EQ(dials[2].from, screen.get());
}

// --- the call bar -------------------------------------------------------------------------------

class CallBar : public Keypad {
protected:
    void SetUp() override {
        // The base comes first: it makes the model and the logs that the views use later.
        Keypad::SetUp();
        // Gives each call its name in the cache as soon as it is made, so that the bubbles and the
        // sheet have the call's letter or name to show.
        letters.onMade = [this](sip::Call& call) { calls->nameCache()->updateName(call); };
    }
    // Builds a fresh bar and returns the view inside it. The view belongs to bar, so the pointer
    // is good only until the next show() or the end of the test.
    app::MacCallView* show(std::function<std::optional<std::string>()> name = [] { return std::string("Ann Berg"); }) {
        app::MacCallView::Services services;
        services.ownStatus.displayName = std::move(name);
        services.ownStatus.ownPepState = pep.publisher();
        services.ownStatus.avatarStyle = style.publisher();
        services.ownStatus.makePepInfoView = [] { return new app::PlaceholderScreen("PEPAndConnectionStateInfoAndSetViewController"); };
        services.makeCurrentCallView = [this](QWidget* parent) {
            app::MacCurrentCallView::Services current;
            // Drops the work instead of running it, so that the current call view starts nothing
            // in the background during a test.
            current.background = [](std::function<void()>) {};
            current.audioDevices = [] { return nullptr; };
            return new app::MacCurrentCallView(calls, *model, true, current, parent);
        };
        bar = std::make_unique<QWidget>();
        // 250 is the width of the current call's bubble and 30 its least height, as the first test
        // below reads them back.
        auto* made = new app::MacCallView(250, *model, calls, 30, services, bar.get());
        made->resize(900, 70);
        bar->resize(900, 70);
        bar->show();
        // Keyboard focus is given only in the active window; the focus check of the number field
        // depends on this.
        bar->activateWindow();
        QApplication::setActiveWindow(bar.get());
        drainer.drain();
        return made;
    }
    // One letter stands for one call: "abc" passes three. The list is put into the link first,
    // since filterCalls is what makes the calls model take it up.
    void pass(const std::string& names) {
        link->callList = letters.list(names);
        calls->filterCalls(true);
        drainer.drain();
    }

    std::shared_ptr<apptest::FakeCallManagerLink> link = std::make_shared<apptest::FakeCallManagerLink>();
    // Needs link, which is therefore declared above it; the logger comes from the base class and
    // exists already.
    std::shared_ptr<app::CallHandlingViewModel> calls = std::make_shared<app::CallHandlingViewModel>(link, logger);
    apptest::LetterCalls letters;
    platform::CurrentValueSubject<dazererkit::PEPState> pep{dazererkit::PEPState{}};
    // Starts with a value, so sending vessa again is a repetition and not a change.
    platform::CurrentValueSubject<framework::AvatarStyle> style{framework::AvatarStyle::vessa};
};

TEST_F(CallBar, IconWithoutCallsAndTheCurrentCallWhenKeptOnScreen) {
    auto* view = show();
    EXPECT_EQ(view->height(), 70);
    EXPECT_TRUE(view->iconView()->isVisible());
    EXPECT_EQ(view->iconView()->toolTip(), QGuiApplication::applicationDisplayName()) << "the icon says whose it is";
    // The program's own icon (blue, white handset), not a red stand-in.
    const QImage icon = view->iconView()->pixmap().toImage();
    const QColor upperRight = icon.pixelColor(icon.width() * 3 / 4, icon.height() / 4);
    EXPECT_GT(upperRight.blue(), upperRight.red() + 80) << upperRight.name().toStdString();
    EXPECT_FALSE(view->callArea()->isVisible());
    // There is still no call at all; this switch alone replaces the icon by the current call's
    // area.
    calls->alwaysShowCall.send(true);
    drainer.drain();
    EXPECT_FALSE(view->iconView()->isVisible());
    ASSERT_NE(view->currentCallView(), nullptr);
    EXPECT_EQ(view->currentCallBubble()->width(), 250);
    // The shared chat bubble: right, rounded on its inner (left) side only.
    const auto& current = view->currentCallBubble()->options();
    EXPECT_EQ(current.alignment, framework::BubbleItemAlignment::right);
    EXPECT_EQ(std::tuple(current.width, current.cornerRadius, current.minHeight, current.top, current.bottom,
                         current.backgroundOpacity),
              std::tuple(250.0, 10.0, 30.0, true, true, 1.0));
    EXPECT_TRUE(view->currentCallBubble()->isAncestorOf(view->currentCallView()));
    auto* name = view->currentCallView()->findChild<QLabel*>(QStringLiteral("dashLabel"));
    ASSERT_NE(name, nullptr);
    // Asks whether the label would show within its own view, whatever the state of the windows
    // around it.
    EXPECT_TRUE(name->isVisibleTo(view->currentCallView()));
    EXPECT_EQ(name->text().toStdString(), framework::L10n::noCallName());
    // Without a call there is nothing to hold, transfer or end, so the audio button must be the
    // only one that can be pressed.
    std::vector<std::string> enabled;
    for (auto* button : view->currentCallView()->findChildren<QAbstractButton*>())
        if (button->isVisibleTo(view->currentCallView()) && button->isEnabled())
            enabled.push_back(button->objectName().toStdString());
    EXPECT_EQ(enabled, std::vector<std::string>{"audioButton"});
    EXPECT_TRUE(view->otherCallBubbles().empty());
}

// A bar made after the icon was prepared on a pool thread draws the same
// icon as one that makes its own, and so does the bar after it.
TEST_F(CallBar, APreparedIconIsTheIconTheBarMakesItself) {
    // Taken before prepareIcon(), so this bar had to make the icon itself. The image is held by
    // value because the next show() destroys the bar it came from.
    const QImage own = show()->iconView()->pixmap().toImage();
    ASSERT_FALSE(own.isNull());
    app::MacCallView::prepareIcon();
    EXPECT_EQ(show()->iconView()->pixmap().toImage(), own) << "the prepared icon";
    EXPECT_EQ(show()->iconView()->pixmap().toImage(), own) << "the next bar's own";
}

TEST_F(CallBar, OtherCallsStackNarrowerAndAClickSwitches) {
    auto* view = show();
    letters.connect("a", 5);
    letters.connect("b", 5, true);
    letters.connect("c", 5, true);
    pass("abc");
    // With "a" as the primary call, "b" and "c" remain as the other calls, in this order.
    calls->setPrimaryCall(letters("a"));
    drainer.drain();
    ASSERT_EQ(view->otherCallBubbles().size(), 2u);
    ASSERT_EQ(view->otherCallBubbleViews().size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto* bubble = view->otherCallBubbleViews()[i].data();
        const auto& other = bubble->options();
        // Each further bubble is 20 narrower than the one before, starting 20 below the current
        // call's 250: 230, then 210.
        EXPECT_EQ(bubble->width(), 230 - 20 * static_cast<int>(i)) << i;
        EXPECT_EQ(other.alignment, framework::BubbleItemAlignment::right) << i;
        EXPECT_EQ(std::tuple(other.width, other.minHeight, other.top, other.bottom, other.backgroundOpacity),
                  std::tuple(230.0 - 20 * static_cast<double>(i), 20.0, false, true, 0.8))
            << i;
        EXPECT_TRUE(bubble->isAncestorOf(view->otherCallBubbles()[i])) << i;
    }
    EXPECT_EQ(view->otherCallBubbles()[0]->text().toStdString(), framework::L10n::zumWechselnKlicken("b"));

    // The second bubble is the call "c".
    view->otherCallBubbles()[1]->click();
    EXPECT_EQ(programLog->count("Switch c"), 1);
    EXPECT_EQ(link->count("hold"), 1) << "the primary call is held first";
    // The hold has been asked for at once, but the switch is complete only after some time on the
    // clock.
    drainer.advance(1100ms);
    EXPECT_EQ(calls->primaryCall(), letters("c"));

    // Without a lower bound the twelfth bubble (index 11) would be 250 - 12 * 20 = 10 wide and the
    // next ones negative; 40 is the least a bubble gets. Index 9 still follows the plain rule: 250
    // - 10 * 20 = 50.
    for (std::size_t i : {11u, 12u, 30u}) EXPECT_GE(app::MacCallView::otherBubbleWidth(250, i), 40) << i;
    EXPECT_EQ(app::MacCallView::otherBubbleWidth(250, 9), 50) << "the tenth is still 20 narrower";
}

TEST_F(CallBar, NumberFieldSharesTheKeypadNumberAndDials) {
    auto* view = show();
    // A second view on the same model, to show that the bar's field and the keypad's field edit
    // one number.
    screen = std::make_unique<app::KeypadViewController>(*model);
    screen->resize(400, 700);
    screen->loadViewIfNeeded();
    auto* field = view->numberField();
    // Blanks and hyphens that are typed stay in the number; only a paste is cleaned of them.
    QTest::keyClicks(field, "030 12-3");
    EXPECT_EQ(model->keyPadContent(), "030 12-3");
    EXPECT_EQ(screen->textView()->text(), "030 12-3");
    screen->show();
    QTest::keyClicks(screen->textView(), "4");
    EXPECT_EQ(field->text(), "030 12-34");
    EXPECT_EQ(field->placeholderText().toStdString(), framework::L10n::phonenumber() + "...");

    QGuiApplication::clipboard()->setText(QStringLiteral("5\n6"));
    field->setFocus();
    QTest::keySequence(field, QKeySequence::Paste);
    EXPECT_EQ(model->keyPadContent(), "030 12-34") << "a paste with a line break is refused";
    QGuiApplication::clipboard()->setText(QStringLiteral("\u202E9"));
    QTest::keySequence(field, QKeySequence::Paste);
    EXPECT_EQ(model->keyPadContent(), "030 12-34");

    model->setMac_vc(&presenter);
    // The bar names no presenter of its own, so the request carries the model's mac_vc, which has
    // to be set beforehand.
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(dials.size(), 1u);
    EXPECT_EQ(dials[0].number, "030 12-34");
    EXPECT_EQ(dials[0].from, &presenter);
    // The first request was never completed, so the number is still there to be dialled a second
    // time.
    view->callButton()->click();
    EXPECT_EQ(dials.size(), 2u) << "the call button dials the same way";

    // The field had the focus from the paste above; it has to lose it first, or the check would
    // pass without the flag doing anything.
    field->clearFocus();
    model->setForwardAttemptInProgress(true);
    drainer.drain();
    EXPECT_TRUE(field->hasFocus()) << "a forward attempt focuses the field";
}

TEST_F(CallBar, OwnStatusShowsNamePresenceAndOpensThePopover) {
    auto* view = show([] { return std::optional<std::string>(); });
    auto* own = view->ownStatus();
    EXPECT_EQ(own->nameLabel()->text(), "") << "no authentication info: no name";
    EXPECT_EQ(own->presenceLabel()->text(), "") << "unknown: no text";
    dazererkit::PEPState away;
    away.kind = dazererkit::PEPState::Kind::away;
    pep.send(away);
    drainer.drain();
    EXPECT_EQ(own->presenceLabel()->text().toStdString(), away.message());
    // The comparison above would also hold if both texts were empty, so the text is checked on its
    // own.
    EXPECT_FALSE(own->presenceLabel()->text().isEmpty());

    // Followed by its life, not its address: a new avatar made right after
    // the old one went may take the old one's place in memory.
    QPointer<QWidget> first = own->avatar();
    style.send(framework::AvatarStyle::vessa);
    drainer.drain();
    ASSERT_FALSE(first.isNull()) << "the same style again changes nothing";
    EXPECT_EQ(own->avatar(), first.data());
    style.send(framework::AvatarStyle::quorvin);
    drainer.drain();
    EXPECT_TRUE(first.isNull()) << "a new style makes a new avatar";
    EXPECT_NE(own->avatar(), nullptr);

    // The first click opens the popover, the second closes it. Qt's events are processed before
    // the last check, as closing is not complete without them.
    QTest::mouseClick(own, Qt::LeftButton);
    ASSERT_NE(own->presented(), nullptr);
    EXPECT_EQ(own->presented()->width(), 320);
    EXPECT_NE(uikit::Presentation::of(own->presented()), nullptr);
    QTest::mouseClick(own, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(own->presented(), nullptr);
}

// The own name is read at every drawing: the bar is built before the first
// login and stays through a change of account.
TEST_F(CallBar, OwnNameFollowsTheStoredNameAtTheNextDrawing) {
    // Captured by reference: each assignment below changes what the next drawing reads. Nothing
    // announces the change to the bar, so the test forces a drawing with grab() after each one.
    std::optional<std::string> stored;
    auto* view = show([&stored] { return stored; });
    auto* own = view->ownStatus();
    EXPECT_EQ(own->nameLabel()->text(), "");
    stored = "Ann Berg";
    (void)bar->grab();
    EXPECT_EQ(own->nameLabel()->text(), "Ann Berg") << "after the first login";
    // The button grows to its avatar and the name: as a push button it
    // took the size of its (empty) text and showed a sliver of the avatar.
    QApplication::processEvents();
    // Read after the events have run, because the new name changes the button's size and the
    // layout follows only then.
    const QRect nameShown = own->nameLabel()->geometry();
    EXPECT_GE(nameShown.width(), own->nameLabel()->sizeHint().width());
    EXPECT_TRUE(own->rect().contains(nameShown)) << "the name lies inside the button";
    EXPECT_GE(own->width(), own->avatar()->width() + nameShown.width());
    EXPECT_TRUE(own->visibleRegion().boundingRect().contains(nameShown)) << "and is not clipped by the bar";
    stored = "Ben Ott";
    (void)bar->grab();
    EXPECT_EQ(own->nameLabel()->text(), "Ben Ott") << "after a login to another account";
    stored.reset();
    (void)bar->grab();
    EXPECT_EQ(own->nameLabel()->text(), "") << "after a logout";
}

// A caller's "&" reads as itself in the other calls' bubbles and in the
// choose-call sheet, and makes no shortcut letter of the next one.
TEST_F(CallBar, CallerNamesWithAnAmpersandShowWholeInBubblesAndTheChooseCallSheet) {
    auto* view = show();
    letters.connect("a", 5);
    letters.connect("R&D Hotline", 5, true);
    // Put together by hand, since pass() takes one letter per call and this name is longer.
    link->callList = {letters("a"), letters("R&D Hotline")};
    calls->filterCalls(true);
    drainer.drain();
    calls->setPrimaryCall(letters("a"));
    drainer.drain();
    // What Qt draws of a text with mnemonics: "&&" as "&", a lone "&" dropped.
    const auto drawn = [](const QString& text) { return QAction(text).iconText(); };
    ASSERT_EQ(view->otherCallBubbles().size(), 1u);
    QPushButton* bubble = view->otherCallBubbles()[0];
    EXPECT_EQ(drawn(bubble->text()).toStdString(), framework::L10n::zumWechselnKlicken("R&D Hotline"));
    // A lone "&" would make "D" the shortcut letter of the bubble and vanish from the name.
    EXPECT_TRUE(QKeySequence::mnemonic(bubble->text()).isEmpty());
    // The tool tip is compared as it stands, without the mnemonic step: there the name carries a
    // single "&".
    EXPECT_EQ(bubble->toolTip().toStdString(), framework::L10n::zumWechselnKlicken("R&D Hotline"));

    std::vector<std::shared_ptr<sip::Call>> chosen;
    // The menu is never shown; its actions are read and triggered directly. It has no parent, so
    // the pointer here owns it.
    std::unique_ptr<QMenu> menu(app::chooseCallMenu(calls->calls(), [&](auto call) { chosen.push_back(call); }, false));
    std::vector<std::string> entries;
    for (auto* action : menu->actions()) {
        // Leaves only the entries that can be chosen, which are the calls.
        if (action->isSeparator() || !action->isEnabled()) continue;
        entries.push_back(drawn(action->text()).toStdString());
        EXPECT_TRUE(QKeySequence::mnemonic(action->text()).isEmpty()) << action->text().toStdString();
    }
    EXPECT_EQ(entries, (std::vector<std::string>{"a", "R&D Hotline"}));
    // The last action is the call with the "&" in its name. Choosing it must hand over that very
    // call, once.
    menu->actions().back()->trigger();
    EXPECT_EQ(chosen, std::vector<std::shared_ptr<sip::Call>>{letters("R&D Hotline")});
}

}  // namespace
