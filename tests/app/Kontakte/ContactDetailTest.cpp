// The contact detail screen offscreen: its sections for a favourite and for
// other contacts, a click on a number dials the shown number while Copy
// takes the stored one, the chat section with the encryption switch (a
// failed store keeps the stored setting, the menu command takes the same
// path), the kind above the title, and the edit button's way to the editor
// and back with the saved favourite.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QAbstractButton>
#include <QTest>
#include <QToolButton>

#include <cstdlib>

#include "QVRSimpleUI/TableCells.h"
#include "ContactChatTestSupport.h"
#include "SceneTestSupport.h"
#include "app/Shell/MainMenu.h"
#include "app/ViewController/Kontakte/View/ContactDetailChatClientManagementViewController.h"
#include "app/ViewController/Kontakte/View/ContactDetailTableViewController.h"
#include "app/ViewController/Kontakte/View/ContactEditTableViewController.h"
#include "app/ViewController/Kontakte/View/ContactNumberListModel.h"
#include "app/ViewController/Kontakte/View/ContactNumberListView.h"
#include "app/ViewController/QVNavigationController.h"
#include "app/Views/TwoTextRowDelegate.h"
#include "framework/L10n/L10n.h"
#include "platform/Utf8.h"
#include "testsupport/TempDir.h"
#include "uikit/Bars.h"
#include "uikit/NavigationStack.h"
#include "uikit/OffscreenApp.h"

namespace {

using app::ContactDetailTableViewController;
using framework::L10n;
using framework::VelistoFavorit;
using qvrsimpleui::QVSimpleTableViewRowType;

// Builds a new favourite on each call, so tests that call it again for expected values compare
// contents, not object identity. The identifier "17" and the two numbers are relied on further
// down by the editor and shortcut tests.
VelistoFavorit::Ptr anna() {
    auto f = VelistoFavorit::make("17");
    f->setText(framework::VelistoFavorit::Field::firstName, "Anna");
    f->setText(framework::VelistoFavorit::Field::lastName, "Berg");
    f->setText(framework::VelistoFavorit::Field::company, "Berg AG");
    f->setText(framework::VelistoFavorit::Field::address1, "Hauptstr. 1");
    f->setText(framework::VelistoFavorit::Field::postalCode, "10115");
    f->setText(framework::VelistoFavorit::Field::city, "Berlin");
    // The order counts: row n of the number list shows entry n of this vector. Tests use entry 0
    // to tell the stored form of a number from the shown one, and entry 1, the short "201", for
    // the label and the shortcuts.
    f->telefonnummern = {framework::PhoneNumber::make("+49301234567", framework::ContactHandleType::phoneNumber,
                                                      framework::VelistoHandleLabel::simple(framework::RawLabel::work)),
                         framework::PhoneNumber::make("201", framework::ContactHandleType::phoneNumber,
                                                      framework::VelistoHandleLabel::simple(framework::RawLabel::mobile))};
    // Comes after the texts are set. The display name "Anna Berg" that the tests expect is not set
    // as a field of its own here, and the editor test repeats this call after changing the first
    // name.
    f->fillNameComponents();
    return f;
}

// Runs the real detail screen in a real navigation controller and window, with its services
// replaced by callbacks that write to the fixture's fields. A test sets the flags, calls show(),
// acts through clicks or commands, and then reads the recorded calls and the table.
class ContactDetail : public apptest::SceneFixture {
protected:
    static void SetUpTestSuite() {
        // The function-local static keeps the folder until the process ends. It is created once
        // even though this function runs again for the derived ContactDetailChat suite, so both
        // suites share one folder. The variable is set before the application object is requested.
        static auto folder = testsupport::TempDir::create("contactdetail");
        ::setenv("CALVORIA_APP_GROUP_DIR", folder->path().c_str(), 1);
        uikit::OffscreenApp::instance();
    }
    // The window is declared before the other fields of this fixture, so by itself it would be
    // destroyed after them, while its screen still holds callbacks that capture this fixture.
    // Resetting it here takes the widgets down while the recorders, flags and scripted chat still
    // exist.
    void TearDown() override {
        // Message boxes and other windows a test left open are closed first, so they do not stay
        // visible into the next test. The main window is skipped because its unique_ptr deletes it
        // just below.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top != window.get() && top->isVisible()) top->close();
        window.reset();
        SceneFixture::TearDown();
    }

    // The callbacks read storeWorks, showKind and encryptionDisabled when they are called, so a
    // test may flip those while the screen is open. withChat and shortcuts are read once, here,
    // and so have to be set before show().
    app::ContactDetailServices services() {
        app::ContactDetailServices s;
        s.dial = [this](const std::string& number, QWidget*) { dialled.push_back(number); };
        s.copy = [this](const std::string& text) { copied.push_back(text); };
        // The attempt is counted before the result is returned, so a failed store raises the
        // counter too. That lets a test tell "tried and failed" from "not tried".
        s.storeConversation = [this](framework::UserConversationModel&) {
            ++stores;
            return storeWorks;
        };
        s.timelineForFavorit = [](const VelistoFavorit::Ptr& f) { return std::make_shared<app::PersonalTimeline>(f); };
        s.showContactType = [this] { return showKind; };
        s.chatEncryptionDisabled = [this] { return encryptionDisabled; };
        // Neither callback reports a result: a save begun in the editor stays unanswered. The test
        // for the way back from the editor therefore calls the screen's own handler with the saved
        // favourite.
        s.favorites.save = [](const VelistoFavorit&, auto) {};
        s.favorites.remove = [](const VelistoFavorit&, auto) {};
        if (withChat) s.chat = chat.services();
        s.shortcuts = shortcuts;
        s.applicationName = [] { return std::string("Calvoria"); };
        return s;
    }

    // May be called several times in one test: the new window replaces and deletes the previous
    // one, and screen, navigation and timeline then point at the new objects. The recorded calls
    // are not cleared, so a test that shows twice sees the entries of both screens.
    ContactDetailTableViewController& show(std::shared_ptr<framework::Contact> contact,
                                           app::TimelineConversationRef conversation = nullptr) {
        timeline = std::make_shared<app::PersonalTimeline>(std::move(contact));
        // The conversation has to be on the timeline before the screen is built, so that the first
        // table already has its chat section. Without one the timeline stays as it was created.
        if (conversation) timeline->setStoredConversation(conversation);
        window = std::make_unique<QMainWindow>();
        screen = new ContactDetailTableViewController(timeline, nullptr, services());
        navigation = new app::QVNavigationController(screen);
        // The main window takes ownership of its central widget, which is why navigation and
        // screen are plain pointers and are not deleted by the fixture.
        window->setCentralWidget(navigation);
        window->resize(420, 640);
        window->show();
        // Runs the work queued by showing the window, so callers find a laid-out table when show()
        // returns.
        drain();
        return *screen;
    }

    // Each section as "title|footer" and its rows as "title=detail".
    std::vector<std::vector<std::string>> sections() const {
        // Entry 0 of a section is its header, so table row r stands at index r + 1. In the chat
        // section, sections()[3][2] and row(3, 1) are the same row, the encryption row. A section
        // with neither title nor footer starts with "|".
        std::vector<std::vector<std::string>> all;
        for (const auto& section : screen->table()->simpleSections()) {
            std::vector<std::string> rows{section->title + "|" + section->footerText};
            for (const auto& row : section->rows) rows.push_back(row->title() + "=" + row->detailText());
            all.push_back(std::move(rows));
        }
        return all;
    }
    qvrsimpleui::QVSimpleTableViewRow::Ptr row(int section, int r) const {
        return screen->table()->simpleRowForIndexPath({section, r});
    }
    // The numbers section holds the whole list as a single cell at row 0. The cast gives null if
    // that cell is missing or of another type, so callers check the result before using it.
    app::ContactNumberListView* numbers() const {
        return qobject_cast<app::ContactNumberListView*>(screen->table()->tableView()->cellAt({1, 0}));
    }
    // A failed ASSERT in this helper leaves the helper, not the calling test. The test goes on,
    // and its later expectation on the dialled numbers fails as well.
    void clickNumber(int row) {
        auto* list = numbers();
        ASSERT_TRUE(list);
        const QModelIndex index = list->model()->index(row, 0);
        // visualRect() gives a place in the viewport, where the click is sent. A row far down,
        // such as 6999, has to be scrolled into view first, and the queue is run so that the
        // rectangle is taken after the scroll.
        list->scrollTo(index);
        drain();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
        drain();
    }
    // Looks the cell up anew on each call, since a reload may replace the cells. The fixed place
    // {3, 1} is the row below the address in the chat section. The result is null when that cell
    // is not a switch cell, as when a detail row stands there.
    QCheckBox* encryptionSwitch() const {
        auto* cell = qobject_cast<qvrsimpleui::SimpleTableViewSwitchCell*>(screen->table()->tableView()->cellAt({3, 1}));
        return cell ? cell->simpleSwitcth() : nullptr;
    }

    std::unique_ptr<QMainWindow> window;
    std::shared_ptr<app::PersonalTimeline> timeline;
    // Both pointers belong to the window's widget tree. They are valid until the next show() or
    // window.reset(), after which a test must not use them.
    ContactDetailTableViewController* screen = nullptr;
    app::QVNavigationController* navigation = nullptr;
    std::vector<std::string> dialled, copied;
    int stores = 0;
    bool storeWorks = true;
    bool showKind = false;
    bool encryptionDisabled = false;
    bool withChat = false;
    std::shared_ptr<app::VoiceShortcutCentre> shortcuts;
    apptest::ScriptedContactChat chat;
};

TEST_F(ContactDetail, AFavouriteShowsNamesNumbersAndAddressAndNoChatWithoutAConversation) {
    show(anna());
    using Rows = std::vector<std::string>;
    const auto shown = sections();
    ASSERT_EQ(shown.size(), 3u) << "no chat section and, without a coordinator, no history";
    EXPECT_EQ(shown[0], (Rows{"|", L10n::contactDisplayName() + "=Anna Berg", L10n::contactFirstName() + "=Anna",
                              L10n::contactLastName() + "=Berg", L10n::contactCompany() + "=Berg AG"}));
    // Two entries are the header and one row, although the contact has two numbers. The count of
    // numbers has to be read from the list's model, not from the table.
    ASSERT_EQ(shown[1].size(), 2u) << "the numbers stand in one row: their list";
    ASSERT_TRUE(numbers());
    ASSERT_EQ(numbers()->model()->rowCount(), 2);
    // The model keeps two texts per row: numberRole gives the number formatted for display, while
    // the default role used below gives its label, such as the one for a mobile number.
    EXPECT_EQ(numbers()->model()->index(1, 0).data(app::ContactNumberListModel::numberRole).toString().toStdString(),
              anna()->telefonnummern[1]->prettyPrintedNumber());
    EXPECT_EQ(numbers()->model()->index(1, 0).data().toString().toStdString(), anna()->telefonnummern[1]->labelValue());
    EXPECT_EQ(shown[2], (Rows{"|", "=Hauptstr. 1", "=10115", "=Berlin"}));
    EXPECT_EQ(navigation->navigationBar()->titleLabel()->text().toStdString(), "Anna Berg");
    EXPECT_EQ(screen->editButton()->text().toStdString(), L10n::edit());

    // The encryption command needs a conversation: nobody answers it here,
    // and its menu entry shows no check mark.
    screen->setFocus();
    EXPECT_FALSE(screen->canPerformAction("toggleChatEncryption"));
    // The state is an optional: false means the command has a check mark that is off, and an empty
    // value means it has no check mark at all. The two calls here keep these answers apart.
    EXPECT_EQ(screen->commandState("toggleChatEncryption"), false);
    EXPECT_EQ(screen->commandState("refreshCommand:"), std::nullopt) << "not a command with a check mark";
}

TEST_F(ContactDetail, ANumberDialsAsShownAndCopiesAsStored) {
    show(anna());
    const auto number = anna()->telefonnummern[0];
    auto* list = numbers();
    ASSERT_TRUE(list);
    clickNumber(0);
    // The recorded number is the formatted text from prettyPrintedNumber(), whereas the copy step
    // below expects the plain string the number was made from.
    EXPECT_EQ(dialled, std::vector<std::string>{number->prettyPrintedNumber()});

    QMenu menu;
    ASSERT_TRUE(list->onMenu);
    // The list's menu callback is called directly with row 0 and a menu owned by the test, so no
    // popup has to be opened. The action is found by object name among the menu's descendants, so
    // it must be created as a child of that menu.
    list->onMenu(0, menu);
    auto* copy = menu.findChild<QAction*>("copyNumber");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->text().toStdString(), L10n::copyNumber());
    copy->trigger();
    EXPECT_EQ(copied, std::vector<std::string>{"+49301234567"});
}

// A contact of the phone book can hold any number of numbers: the screen
// keeps its widgets, and a number far down dials.
TEST_F(ContactDetail, TenThousandNumbersKeepTheWidgetsAndANumberFarDownDials) {
    // Reads the screen pointer at the time of the call, so the same lambda counts the widgets of
    // the first screen now and of the second one after the next show(). findChildren() searches
    // the whole tree below the screen, including cells inside the table.
    const auto widgets = [&] { return screen->findChildren<QWidget*>().size(); };
    show(anna());
    const auto fewNumbers = widgets();

    auto many = anna();
    many->telefonnummern.clear();
    // Makes the numbers "300000" to "309999", so row n holds 300000 + n. The click on row 6999
    // further down must dial the number made from "306999", which shows that the row and the
    // vector index still agree after a long scroll.
    for (int i = 0; i < 10000; ++i)
        many->telefonnummern.push_back(framework::PhoneNumber::make(
            std::to_string(300000 + i), framework::ContactHandleType::phoneNumber,
            framework::VelistoHandleLabel::simple(framework::RawLabel::work)));
    show(many);
    ASSERT_TRUE(numbers());
    ASSERT_EQ(numbers()->model()->rowCount(), 10000);
    EXPECT_EQ(widgets(), fewNumbers) << "no widget per number";
    // The limit is 540 pixels. Ten thousand rows would need far more even at one pixel each, so
    // the list can only meet it by scrolling within its own cell.
    EXPECT_LE(numbers()->height(), 9 * 60) << "the list scrolls inside its row";
    clickNumber(6999);
    EXPECT_EQ(dialled, std::vector<std::string>{many->telefonnummern[6999]->prettyPrintedNumber()});
    // Counted again because rows come into view while scrolling. A list that made widgets for the
    // rows it shows would pass the first count and fail this one.
    EXPECT_EQ(widgets(), fewNumbers) << "scrolled far down";
}

// A number that fits its row is drawn whole: its width is measured to the
// fraction, so it is never a pixel short and cut with an ellipsis.
TEST(TwoTextRow, ANumberWithRoomIsNeverCut) {
    // This test has no fixture, so it requests the application itself. Fonts and their metrics
    // need one before they can be used.
    uikit::OffscreenApp::instance();
    QFont font = QApplication::font();
    for (const qreal points : {9.0, 10.0, 10.5, 11.0, 13.0}) {
        font.setPointSizeF(points);
        for (const char* number : {"+49 171 5552211", "+49 30 5553333", "+49 40 5550100", "0171 5552222", "202",
                                   "+1 (212) 555-0199", "+44 20 7946 0958"}) {
            const QString text = QString::fromUtf8(number);
            const int width = app::TwoTextRowDelegate::detailWidth(font, text, 2000);
            // elidedText() returns the text unchanged when it fits the given width and otherwise
            // ends it with an ellipsis. Equality with the full number therefore proves that the
            // measured width is enough at this point size.
            EXPECT_EQ(QFontMetrics(font).elidedText(text, Qt::ElideRight, width).toStdString(), number) << points;
        }
    }
}

TEST_F(ContactDetail, AContactWithoutNumbersHasAnEmptyNumbersSectionAndBecomesANewFavourite) {
    show(std::make_shared<apptest::NamedContact>("X"));
    const auto shown = sections();
    ASSERT_EQ(shown.size(), 3u);
    // One entry is the header alone. The empty section keeps its place, so the address stays at
    // index 2 and the sections after it do not move up.
    EXPECT_EQ(shown[1].size(), 1u) << "the numbers section is there, without rows";
    EXPECT_EQ(screen->editButton()->text().toStdString(), L10n::createNewContact());
    QTest::mouseClick(screen->editButton(), Qt::LeftButton);
    drain();
    auto* editor = qobject_cast<app::ContactEditTableViewController*>(navigation->stack()->top());
    ASSERT_TRUE(editor);
    // The contact shown is not a favourite, so the editor starts from one with an empty
    // identifier. A favourite such as "17" keeps its identifier in the editor, as the later editor
    // test checks.
    EXPECT_TRUE(editor->contact()->uniqueIdentifier().empty());
}

TEST_F(ContactDetail, TheEncryptionSwitchStoresAndAFailedStoreKeepsTheStoredSetting) {
    auto conversation = std::make_shared<framework::UserConversationModel>("bob@chat.example");
    conversation->setHasOmemo(true);
    show(anna(), conversation);
    ASSERT_EQ(sections().size(), 4u);
    // rfind() with position 0 yields 0 just when the text starts with the given string. The footer
    // may continue after this sentence, as the roster test shows, so the beginning alone is
    // compared.
    EXPECT_EQ(sections()[3][0].rfind(L10n::menuMessaging() + "|" + L10n::onlyClientsThatsSupportEncryptionCanReadMessage(), 0), 0u);
    EXPECT_EQ(sections()[3][1], L10n::xmppAdresse() + "=bob@chat.example");
    ASSERT_TRUE(encryptionSwitch());
    EXPECT_TRUE(encryptionSwitch()->isChecked());
    EXPECT_EQ(screen->commandState("toggleChatEncryption"), true) << "the menu entry's check mark";

    // The clicks take the setting through these states: on at the start, off after this click, a
    // failed attempt to go back on, which leaves it off, and on again through the menu command.
    QTest::mouseClick(encryptionSwitch(), Qt::LeftButton);
    drain();
    EXPECT_EQ(stores, 1);
    EXPECT_FALSE(conversation->shouldUseOmemo());
    EXPECT_FALSE(encryptionSwitch()->isChecked());
    EXPECT_EQ(screen->commandState("toggleChatEncryption"), false);

    storeWorks = false;
    // Kept before the failing click so that the exact former setting can be compared, which is
    // stricter than asking whether encryption is in use.
    const auto setting = conversation->encryptionSetting();
    QTest::mouseClick(encryptionSwitch(), Qt::LeftButton);
    drain();
    EXPECT_EQ(stores, 2);
    EXPECT_EQ(conversation->encryptionSetting(), setting) << "the unstored wish is taken back";
    // The click has already toggled the check box itself, so taking back the model's value is not
    // enough. The screen also has to bring the box back to the stored state.
    EXPECT_FALSE(encryptionSwitch()->isChecked());

    // The menu command takes the same path.
    storeWorks = true;
    ASSERT_TRUE(screen->canPerformAction("toggleChatEncryption"));
    screen->performAction("toggleChatEncryption");
    drain();
    EXPECT_EQ(stores, 3);
    EXPECT_TRUE(conversation->shouldUseOmemo());
    EXPECT_TRUE(encryptionSwitch()->isChecked());
}

TEST_F(ContactDetail, ALegacyDeviceLocksTheEncryptionRowAndTheEditionRemovesIt) {
    auto conversation = std::make_shared<framework::UserConversationModel>("bob@chat.example");
    show(anna(), conversation);
    // Set after the screen is shown and without a call to reloadTable(): the screen has to notice
    // the change of the conversation by itself and rebuild its rows.
    conversation->setLegacyDetectionState(framework::UserConversationModel::LegacyDetectionState::legacyDeviceActive);
    drain();
    ASSERT_EQ(sections().size(), 4u);
    EXPECT_EQ(sections()[3][2], L10n::chatEncryption() + "=" + L10n::legacyDetectionContactDetailTitle());
    // The row stays in its place but changes from a switch to a plain detail row, so there is
    // nothing left to toggle while a legacy device is active.
    EXPECT_EQ(row(3, 1)->type(), QVSimpleTableViewRowType::detail);

    encryptionDisabled = true;
    screen->reloadTable(screen->currentLegacyState());
    // Five entries are the header and four rows. Leaving out the encryption row moves the devices
    // from index 3 to index 2, so fixed row numbers in this section hold only while the encryption
    // row is present.
    ASSERT_EQ(sections()[3].size(), 5u);
    EXPECT_EQ(sections()[3][2].substr(0, L10n::chatDevicesMngmtRemote().size()), L10n::chatDevicesMngmtRemote())
        << "no encryption row: the address is followed by the devices";
}

TEST_F(ContactDetail, TheKindIsNamedAboveTheTitleWhileTheSettingIsOn) {
    struct Case {
        std::shared_ptr<framework::Contact> contact;
        std::string prompt;
    };
    showKind = true;
    for (const auto& c : std::vector<Case>{{anna(), L10n::velistoFavorit()},
                                           {std::make_shared<apptest::NamedContact>("X"), L10n::unknown()}}) {
        show(c.contact);
        ASSERT_TRUE(screen->navigationItem().prompt);
        EXPECT_EQ(screen->navigationItem().prompt->toStdString(), c.prompt);
    }
    showKind = false;
    screen->reloadTable(std::nullopt);
    // The prompt must be unset, not merely empty. The setting is read again on reload, so
    // switching it off takes effect on the open screen.
    EXPECT_FALSE(screen->navigationItem().prompt);
}

TEST_F(ContactDetail, TheEditorEditsTheFavouriteAndTheSavedOneIsShownAfterwards) {
    show(anna());
    QTest::mouseClick(screen->editButton(), Qt::LeftButton);
    drain();
    auto* editor = qobject_cast<app::ContactEditTableViewController*>(navigation->stack()->top());
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->contact()->uniqueIdentifier(), "17");

    // A separate object with the same identifier "17", changed in one field. Its name components
    // are filled again because the first name was altered after anna() had built them.
    auto saved = anna();
    saved->setText(framework::VelistoFavorit::Field::firstName, "Anne");
    saved->fillNameComponents();
    screen->contactEditTableViewController(*editor, saved);
    drain();
    // Compares the object itself: the timeline must now hold the favourite that was handed over,
    // not the earlier one with its fields updated.
    EXPECT_EQ(screen->timeline()->contact(), saved);
    EXPECT_EQ(sections()[0][2], L10n::contactFirstName() + "=Anne");
}


// ---- the chat section's devices and subscriptions ----

class ContactDetailChat : public ContactDetail {
protected:
    void SetUp() override {
        ContactDetail::SetUp();
        // Has to be set before the first show(), because services() decides there whether the
        // screen gets the scripted chat.
        withChat = true;
    }
    // The conversation is also kept in the fixture, so a test that wants it gone must release this
    // reference as well as the timeline's. An empty user gives a conversation whose partner has no
    // user id.
    ContactDetailTableViewController& showChat(std::string user = "bob@chat.example") {
        conversation = std::make_shared<framework::UserConversationModel>(std::move(user));
        return show(anna(), conversation);
    }
    // The chat section's row whose title starts with `title`.
    int chatRow(const std::string& title) const {
        // at(3) throws if there is no chat section. Within the section the first row with exactly
        // this title is taken, and -1 means there is none; clickChatRow() turns that into a test
        // failure.
        const auto& rows = screen->table()->simpleSections().at(3)->rows;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i]->title() == title) return static_cast<int>(i);
        return -1;
    }
    void clickChatRow(const std::string& title) {
        const int r = chatRow(title);
        ASSERT_GE(r, 0) << title;
        QWidget* cell = screen->table()->tableView()->cellAt({3, r});
        ASSERT_TRUE(cell) << title;
        QTest::mouseClick(cell, Qt::LeftButton);
        drain();
    }
    // Finds a box by object name below one of the top-level widgets. findChild() looks at
    // descendants only, so the box must have a parent window. Null means that no such box exists,
    // which some tests expect.
    QMessageBox* box(const char* name) const {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* found = top->findChild<QMessageBox*>(name)) return found;
        return nullptr;
    }
    std::shared_ptr<framework::UserConversationModel> conversation;
};

TEST_F(ContactDetailChat, TheDevicesRowCountsThePartnersDevices) {
    using D = apptest::ScriptedContactChat;
    struct Case {
        std::vector<dazererkit::DeviceInfo> devices;
        std::string count;
    };
    // No devices must give an empty detail text rather than a zero, one device has wording of its
    // own, and three use the plural text with the count.
    for (const auto& c : std::vector<Case>{{{}, ""},
                                           {{D::device("1")}, L10n::oneDevice()},
                                           {{D::device("1"), D::device("2"), D::device("3")}, L10n::devicesPlural(3)}}) {
        chat.devices = c.devices;
        showChat();
        const int r = chatRow(L10n::chatDevicesMngmtRemote());
        // Row 2 follows the address at 0 and the encryption row at 1.
        ASSERT_EQ(r, 2);
        EXPECT_EQ(row(3, r)->detailText(), c.count) << c.devices.size();
        EXPECT_EQ(row(3, r)->accessoryType(), qvrsimpleui::CellAccessoryType::disclosureIndicator);
    }
}

TEST_F(ContactDetailChat, AFirstEmptyDeviceListAsksTheServersExactlyOnce) {
    // The device list starts empty, and this is what the partner has once a rescan was requested.
    // The screen must read nothing, rescan once, read again and then show one device.
    chat.devicesAfterRescan = std::vector{apptest::ScriptedContactChat::device("7")};
    showChat();
    EXPECT_EQ(chat.requests, std::vector<std::string>{"rescan bob@chat.example"});
    EXPECT_EQ(chat.deviceReads, 2) << "the first read and the one after the rescan";
    EXPECT_EQ(row(3, chatRow(L10n::chatDevicesMngmtRemote()))->detailText(), L10n::oneDevice());

    // An empty list after the rescan asks no more; the refresh command does.
    chat.requests.clear();
    // This time the rescan finds nothing. Were an empty result treated like an empty first read,
    // the screen would rescan again, and the request list below would hold more than one entry.
    chat.devicesAfterRescan = std::vector<dazererkit::DeviceInfo>{};
    ASSERT_TRUE(screen->canPerformAction("refreshCommand:"));
    screen->performAction("refreshCommand:");
    drain();
    EXPECT_EQ(chat.requests, std::vector<std::string>{"rescan bob@chat.example"});
    EXPECT_EQ(row(3, chatRow(L10n::chatDevicesMngmtRemote()))->detailText(), "");
}

TEST_F(ContactDetailChat, APartnerWithoutUserIdHasThreeChatRowsAndNoRescan) {
    showChat("");
    const auto shown = sections();
    ASSERT_EQ(shown[3].size(), 4u) << "address, encryption and devices";
    // The whole header is compared: without a user id the footer ends after the encryption
    // sentence and lacks the roster subtitle, just as the two subscription rows are missing.
    EXPECT_EQ(shown[3][0], L10n::menuMessaging() + "|" + L10n::onlyClientsThatsSupportEncryptionCanReadMessage());
    screen->performAction("forceRescan");
    drain();
    EXPECT_TRUE(chat.requests.empty());
}

TEST_F(ContactDetailChat, TheRosterStateDrivesBothSubscriptionRows) {
    struct Case {
        std::optional<int64_t> subsType;  // none: no roster entry
        std::string incoming, outgoing;
    };
    const auto yes = L10n::titleOptionRosterSubscribed(), asked = L10n::titleOptionRosterRequested(),
               no = L10n::titleOptionRosterNotSubscribed();
    // A missing roster entry reads the same as type 0. The two directions are independent: type 1
    // shows a request in the outgoing row, type 2 in the incoming row, and type 7 combines a
    // subscribed incoming row with a requested outgoing one.
    for (const auto& c : std::vector<Case>{{std::nullopt, no, no}, {0, no, no}, {1, no, asked},
                                           {2, asked, no}, {7, yes, asked}, {8, yes, yes}}) {
        chat.roster = c.subsType ? std::optional(apptest::ScriptedContactChat::entry(*c.subsType)) : std::nullopt;
        showChat();
        const auto shown = sections();
        EXPECT_EQ(shown[3][0], L10n::menuMessaging() + "|" + L10n::onlyClientsThatsSupportEncryptionCanReadMessage() +
                                   "\n" + L10n::subtitleRosterSubSection());
        EXPECT_EQ(shown[3][4], L10n::titleRosterIncoming() + "=" + c.incoming) << c.subsType.value_or(-1);
        EXPECT_EQ(shown[3][5], L10n::titleRosterOutgoing() + "=" + c.outgoing) << c.subsType.value_or(-1);
    }
    // Both directions subscribed: neither row acts.
    chat.requests.clear();
    clickChatRow(L10n::titleRosterIncoming());
    clickChatRow(L10n::titleRosterOutgoing());
    EXPECT_FALSE(box("acceptSubscription"));
    EXPECT_TRUE(chat.requests.empty());
}

TEST_F(ContactDetailChat, AskingThePartnerAddsSubscribesAndReloadsASecondLater) {
    // With a device in the list the first read is not empty, so no rescan is requested and the
    // recorded requests hold just those caused by the click.
    chat.devices = {apptest::ScriptedContactChat::device("1")};
    chat.roster = apptest::ScriptedContactChat::entry(1);  // asked before: asking again is allowed
    showChat();
    clickChatRow(L10n::titleRosterOutgoing());
    const std::string message = L10n::defaultRosterSubscriptionMessage("Calvoria");
    // The order is part of the check: the contact is added to the roster first and the
    // subscription is requested after that, both with the display name.
    EXPECT_EQ(chat.requests, (std::vector<std::string>{"add bob@chat.example Anna Berg",
                                                       "subscribe bob@chat.example Anna Berg " + message}));
    auto* sent = box("subscriptionRequested");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->text().toStdString(), L10n::rosterAnfrageGesendet());
    sent->close();

    // The roster already holds the new state, but the screen learns of it only through its delayed
    // reload. The count of device reads serves as the sign that a reload took place.
    chat.roster = apptest::ScriptedContactChat::entry(4);
    const int reads = chat.deviceReads;
    // The test's clock is moved by hand: at 999 ms nothing may have been read, and the one further
    // millisecond completes the second, so the test needs no real waiting.
    drainer->advance(std::chrono::milliseconds(999));
    EXPECT_EQ(chat.deviceReads, reads);
    drainer->advance(std::chrono::milliseconds(1));
    drain();
    EXPECT_EQ(row(3, chatRow(L10n::titleRosterOutgoing()))->detailText(), L10n::titleOptionRosterSubscribed());
}

TEST_F(ContactDetailChat, AcceptingTheRequestAcksAndTheServiceFollowsEvenAfterTheScreenClosed) {
    chat.devices = {apptest::ScriptedContactChat::device("1")};
    // Type 2 is the state in which the incoming row shows a request, so a click on it opens the
    // box for accepting.
    chat.roster = apptest::ScriptedContactChat::entry(2);
    showChat();
    clickChatRow(L10n::titleRosterIncoming());
    auto* sheet = box("acceptSubscription");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->text().toStdString(), L10n::anfrageBestaetigenTitle());
    QAbstractButton* accept = nullptr;
    for (auto* b : sheet->buttons())
        if (b->text().toStdString() == L10n::anfrageBestaetigenButton()) accept = b;
    ASSERT_TRUE(accept);
    QTest::mouseClick(accept, Qt::LeftButton);
    drain();
    EXPECT_EQ(chat.requests, std::vector<std::string>{"ack bob@chat.example yes"});

    // The screen closes before the second is over: no reload reaches it,
    // the chat service still handles the answer.
    const int reads = chat.deviceReads;
    // Destroys the screen, so the screen pointer must not be used from here on. The scripted chat
    // belongs to the fixture and lives on, which lets the delayed step still reach it.
    window.reset();
    drain();
    drainer->advance(std::chrono::seconds(1));
    drain();
    // After the second has passed, the follow-up request is there although the screen is gone,
    // while the unchanged read count shows that no reload was attempted.
    EXPECT_EQ(chat.requests, (std::vector<std::string>{"ack bob@chat.example yes", "handle bob@chat.example"}));
    EXPECT_EQ(chat.deviceReads, reads);
}

TEST_F(ContactDetailChat, TheDevicesRowOpensTheListItWasShownAndNothingWithoutAConversation) {
    chat.devices = {apptest::ScriptedContactChat::device("1"), apptest::ScriptedContactChat::device("2")};
    showChat();
    const int reads = chat.deviceReads;
    clickChatRow(L10n::chatDevicesMngmtRemote());
    auto* devices = qobject_cast<app::ContactDetailChatClientManagementViewController*>(navigation->stack()->top());
    ASSERT_TRUE(devices);
    // The contact screen hands over both the user id and the devices it has already read. The list
    // then shows one section per device, two here, without reading again.
    EXPECT_EQ(devices->userId, std::optional<std::string>("bob@chat.example"));
    ASSERT_TRUE(devices->identityKeys);
    EXPECT_EQ(devices->identityKeys->size(), 2u);
    EXPECT_EQ(devices->table()->simpleSections().size(), 2u);
    EXPECT_EQ(chat.deviceReads, reads) << "opening reads nothing anew";
    navigation->popViewController();
    drain();

    // The conversation is gone: the row would open a list that can neither
    // rescan nor re-key, so it opens nothing.
    timeline->setStoredConversation(nullptr);
    conversation.reset();
    const int r = chatRow(L10n::chatDevicesMngmtRemote());
    // Calls the row's selection handler directly. The screen must still be on top afterwards,
    // which shows that the handler looks at the conversation when it runs and not when the row was
    // built.
    row(3, r)->didSelectBlock()(screen->table()->tableView()->cellAt({3, r}));
    drain();
    EXPECT_EQ(navigation->stack()->top(), screen);
}

// ---- the device list ----

TEST(ContactDeviceSections, DatesFingerprintAndReKeyRowFollowTheDevice) {
    using app::deviceDateText;
    struct DateCase {
        std::optional<std::string> text;
        bool shown;
    };
    // A text is produced for whole seconds with a time zone, either Z or an offset. Fractions of a
    // second, a missing zone, a bare date, an empty string and an absent value give none.
    for (const auto& c : std::vector<DateCase>{{"2023-04-05T06:07:08Z", true},
                                               {"2023-04-05T06:07:08+02:00", true},
                                               {"2023-04-05T06:07:08.123Z", false},
                                               {"2023-04-05T06:07:08", false},
                                               {"2023-04-05", false},
                                               {"", false},
                                               {std::nullopt, false}})
        EXPECT_EQ(deviceDateText(c.text).has_value(), c.shown) << c.text.value_or("(none)");

    dazererkit::DeviceInfo device = apptest::ScriptedContactChat::device("42");
    // No key has been set yet, so the text for "unknown" stands in for the fingerprint.
    EXPECT_EQ(app::deviceFingerprintText(device), L10n::unknown());
    device.identityKey = "AAEC";  // the bytes 00 01 02
    // The hash is taken over the three decoded bytes, not over the four base64 characters, and is
    // written as 32 lower-case hex pairs joined by colons.
    EXPECT_EQ(app::deviceFingerprintText(device),
              "ae:4b:32:80:e5:6e:2f:af:83:f4:14:a6:e3:da:be:9d:5f:be:18:97:65:44:c0:5f:ed:12:1a:cc:b8:5b:53:fc");

    struct RowCase {
        std::optional<std::string> user;
        std::string deviceId;
        bool rekey;
    };
    // The re-key row needs both a user id and a device id. An empty user id counts the same as an
    // absent one, and the other four rows are present in each case.
    for (const auto& c : std::vector<RowCase>{{"bob@chat.example", "42", true},
                                              {"", "42", false},
                                              {std::nullopt, "42", false},
                                              {"bob@chat.example", "", false}}) {
        device.deviceId = c.deviceId;
        device.creationTime = "2023-04-05T06:07:08Z";
        const auto section = app::buildDeviceSections(device, nullptr, c.user, nullptr, nullptr);
        EXPECT_EQ(section->title, "Identity-Key für " + c.deviceId);
        std::vector<std::string> titles;
        // A title may carry more text after a line break, so just its first line is compared.
        // Without a break find() returns npos and substr() keeps the whole title.
        for (const auto& r : section->rows) titles.push_back(r->title().substr(0, r->title().find('\n')));
        std::vector<std::string> expected{L10n::deviceIdentifier(), L10n::deviceName(), L10n::eingerichtetam(),
                                          L10n::sicherheitsdaten()};
        if (c.rekey) expected.push_back(L10n::rekeyRowTitle());
        EXPECT_EQ(titles, expected) << c.user.value_or("(none)") << " / " << c.deviceId;
    }
}

TEST(ContactDeviceSections, HostileDeviceDataIsShownCutAndWithoutControlCharacters) {
    dazererkit::DeviceInfo device;
    device.deviceId = std::string(65536, '7');
    // The length 8 covers a, three control characters and "[31m". Each control character is
    // expected to become one space, so the shown text begins with a, three spaces and "[31m",
    // again 8 characters.
    device.deviceName = std::string("a\x01\n\x1b[31m", 8) + std::string(65536, 'x');
    // With the four characters at the end there are 1398104, or 349526 groups of four. Three bytes
    // per group make 1048578, and the two padding signs take off 2, which leaves 1048576 bytes.
    device.identityKey = std::string(1398100, 'A') + "AA==";  // base64 of 1 MiB of zeros
    const auto section = app::buildDeviceSections(device, nullptr, "bob@chat.example", nullptr, nullptr);
    for (const auto& r : section->rows) {
        EXPECT_LE(r->detailText().size(), 300u);
        // The cast matters where char is signed: bytes of 0x80 and above, as in UTF-8 text, would
        // otherwise be negative and fail the comparison.
        for (char ch : r->detailText()) EXPECT_GE(static_cast<unsigned char>(ch), 0x20u);
    }
    EXPECT_EQ(section->rows[1]->detailText().substr(0, 8), "a   [31m");
    // Index 2 is where the fingerprint is expected here, with no creation time set. In the test
    // above, which sets one, the same index holds the row for eingerichtetam.
    EXPECT_NE(section->rows[2]->title().find(':'), std::string::npos) << "a hash of the 1 MiB key";
    device.identityKey = "";  // a key of no bytes
    EXPECT_FALSE(app::deviceFingerprintText(device).empty());
    EXPECT_EQ(app::deviceShownText(""), "");
    // Cut between characters, never inside one.
    std::string accents;
    // Each é takes two bytes in UTF-8, so the text has 600 bytes. A cut at a fixed byte count
    // could split a pair, which the validity check below would catch.
    for (int i = 0; i < 300; ++i) accents += "\u00e9";
    const auto cut = app::deviceShownText(accents);
    EXPECT_TRUE(platform::isValidUtf8(cut));
    EXPECT_LT(cut.size(), accents.size());
}

// Opens the device list directly, without the contact screen before it, so the fixture plays the
// caller's part and hands over the user id and the devices.
class ContactDeviceList : public apptest::SceneFixture {
protected:
    static void SetUpTestSuite() { uikit::OffscreenApp::instance(); }
    void TearDown() override {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top != window.get() && top->isVisible()) top->close();
        window.reset();
        SceneFixture::TearDown();
    }
    app::ContactDetailChatClientManagementViewController& show(std::optional<std::string> user) {
        window = std::make_unique<QMainWindow>();
        screen = new app::ContactDetailChatClientManagementViewController(chat.services());
        // Both values are set before the window is shown, since the list builds its first table
        // from them. The expectation of zero device reads depends on that.
        screen->userId = std::move(user);
        screen->identityKeys = std::vector{apptest::ScriptedContactChat::device("11")};
        window->setCentralWidget(new app::QVNavigationController(screen));
        window->resize(420, 640);
        window->show();
        drain();
        return *screen;
    }
    std::unique_ptr<QMainWindow> window;
    app::ContactDetailChatClientManagementViewController* screen = nullptr;
    apptest::ScriptedContactChat chat;
};

TEST_F(ContactDeviceList, ReKeyReachesTheEngineForTheListedDeviceAndARescanReplacesTheList) {
    show("bob@chat.example");
    EXPECT_EQ(chat.deviceReads, 0) << "the handed-over list is shown as it is";
    const auto& rows = screen->table()->simpleSections().at(0)->rows;
    // The re-key row is the last one of a device's section. The reference to the rows is used just
    // up to the click, because the rescan further down replaces the sections.
    const int rekeyRow = static_cast<int>(rows.size()) - 1;
    ASSERT_EQ(rows[rekeyRow]->title(), L10n::rekeyRowTitle());
    QTest::mouseClick(screen->table()->tableView()->cellAt({0, rekeyRow}), Qt::LeftButton);
    drain();
    QMessageBox* sheet = window->findChild<QMessageBox*>("rekeyDevice");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->text().toStdString(), L10n::rekeyDialogTitle());
    for (auto* b : sheet->buttons())
        if (b->text().toStdString() == L10n::rekeyActionTitle()) QTest::mouseClick(b, Qt::LeftButton);
    drain();
    EXPECT_EQ(chat.requests, std::vector<std::string>{"rekey bob@chat.example 11"});

    chat.devicesAfterRescan = std::vector{apptest::ScriptedContactChat::device("1"),
                                          apptest::ScriptedContactChat::device("2"),
                                          apptest::ScriptedContactChat::device("3")};
    screen->performAction("refreshCommand:");
    drain();
    // Only the last request is compared because the earlier re-key is still recorded. The single
    // section for device 11 then gives way to three, one for each device the rescan found.
    EXPECT_EQ(chat.requests.back(), "rescan bob@chat.example");
    EXPECT_EQ(screen->table()->simpleSections().size(), 3u);
}

TEST_F(ContactDeviceList, WithoutAUserIdThereIsNoReKeyAndARescanOnlyEnds) {
    show(std::nullopt);
    for (const auto& r : screen->table()->simpleSections().at(0)->rows) EXPECT_NE(r->title(), L10n::rekeyRowTitle());
    // The command is accepted but ends without a request and without a read, as there is no user
    // to ask for. The handed-over list is not replaced by an empty one.
    screen->performAction("refreshCommand:");
    drain();
    EXPECT_TRUE(chat.requests.empty());
    EXPECT_EQ(chat.deviceReads, 0);
}

// ---- voice shortcuts (none on the desktop; the rules kept for an assistant) ----

struct ScriptedCentre final : app::VoiceShortcutCentre {
    std::vector<app::VoiceShortcut> shortcuts;
    void allVoiceShortcuts(Answer answer) override { answer(shortcuts, std::nullopt); }
};

app::VoiceShortcut callShortcut(std::string id, std::optional<std::string> contactId, std::string handle) {
    // The phrase is built first because the handle is moved into the person below and must not be
    // read after that.
    std::string phrase = "call " + handle;
    framework::INPerson person;
    person.contactIdentifier = std::move(contactId);
    person.personHandle = framework::INPersonHandle{std::move(handle), framework::INPersonHandleType::phoneNumber, {}};
    framework::StartCallIntent intent;
    intent.contacts = {person};
    return {std::move(id), std::move(phrase), framework::Intent{intent}};
}

TEST(ContactShortcuts, AShortcutMatchesOnlyTheContactsIdentifierAndOneOfItsNumbers) {
    const auto contact = anna();  // "17" with +49301234567 and 201
    struct Case {
        const char* name;
        app::VoiceShortcut shortcut;
        std::vector<std::string> numbers;
    };
    // Identifier and number both have to match: "201" belongs to the contact but is refused under
    // "18" or without an identifier, and "0999" is refused even under "17". A shortcut without an
    // intent is passed over.
    for (const auto& c : std::vector<Case>{
             {"second number", callShortcut("u1", "17", "201"), {"201"}},
             {"another number", callShortcut("u2", "17", "0999"), {}},
             {"another contact", callShortcut("u3", "18", "201"), {}},
             {"no identifier", callShortcut("u4", std::nullopt, "201"), {}},
             {"no intent", app::VoiceShortcut{"u5", "hello", std::nullopt}, {}}}) {
        std::vector<std::string> numbers;
        for (const auto& found : app::matchSiriShortcuts(*contact, {c.shortcut})) numbers.push_back(found.number);
        EXPECT_EQ(numbers, c.numbers) << c.name;
    }
    const auto found = app::matchSiriShortcuts(*contact, {callShortcut("u1", "17", "201")});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (app::SiriShortcut{"u1", "201", "call 201"}));

    // The desktop has no assistant: no shortcuts, and no donation.
    std::optional<std::vector<app::SiriShortcut>> desktop;
    app::getSiriShortcuts(contact, *app::VoiceShortcutCentre::desktop(), [&](auto list) { desktop = list; });
    ASSERT_TRUE(desktop);
    EXPECT_TRUE(desktop->empty());
    EXPECT_EQ(app::donateIntenExtensionWith(contact, "201", "Mobile"), app::AssistantAuthorization::notDetermined);
}

TEST_F(ContactDetail, ShortcutsOfTheContactFormTheLastSectionAndNoneGiveNoSection) {
    auto centre = std::make_shared<ScriptedCentre>();
    shortcuts = centre;
    show(anna());
    EXPECT_EQ(sections().size(), 3u) << "no shortcuts, no section";

    // The centre is shared with the first screen, but the test opens a second one to see the
    // change. With no conversation there is no chat section, so the shortcuts stand at index 3,
    // with the quoted phrase as title and the number as detail.
    centre->shortcuts = {callShortcut("u1", "17", "201")};
    show(anna());
    const auto shown = sections();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[3], (std::vector<std::string>{L10n::siriShortcuts() + "|", "\"call 201\"=201"}));
}

}  // namespace
