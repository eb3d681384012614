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
#include <QTest>
#include <QToolButton>

#include <cstdlib>

#include "QVRSimpleUI/TableCells.h"
#include "SceneTestSupport.h"
#include "app/Shell/MainMenu.h"
#include "app/ViewController/Kontakte/ContactDetailTableViewController.h"
#include "app/ViewController/Kontakte/ContactEditTableViewController.h"
#include "app/ViewController/QVNavigationController.h"
#include "framework/L10n/L10n.h"
#include "testsupport/TempDir.h"
#include "uikit/Bars.h"
#include "uikit/NavigationStack.h"
#include "uikit/OffscreenApp.h"

namespace {

using app::ContactDetailTableViewController;
using framework::L10n;
using framework::VelistoFavorit;
using qvrsimpleui::QVSimpleTableViewRowType;

// Makes a new object on each call, with the same values and the id "17". A test may therefore take
// its expected texts from a second anna(), while a pointer comparison still tells two of them
// apart. fillNameComponents() comes after the name fields are set; the last test calls it again
// after changing firstName.
VelistoFavorit::Ptr anna() {
    auto f = VelistoFavorit::make("17");
    f->firstName = "Anna";
    f->lastName = "Berg";
    f->companyName = "Berg AG";
    f->address1Field = "Hauptstr. 1";
    f->postalCodeField = "10115";
    f->cityField = "Berlin";
    f->telefonnummern = {framework::PhoneNumber::make("+49301234567", framework::ContactHandleType::phoneNumber,
                                                      framework::VelistoHandleLabel::simple(framework::RawLabel::work)),
                         framework::PhoneNumber::make("201", framework::ContactHandleType::phoneNumber,
                                                      framework::VelistoHandleLabel::simple(framework::RawLabel::mobile))};
    f->fillNameComponents();
    return f;
}

class ContactDetail : public apptest::SceneFixture {
protected:
    // The variable is set before the application instance is asked for, so start-up code already
    // finds it. The static local keeps the folder's object alive until the process ends, not just
    // for one test.
    static void SetUpTestSuite() {
        static auto folder = testsupport::TempDir::create("contactdetail");
        ::setenv("CALVORIA_APP_GROUP_DIR", folder->path().c_str(), 1);
        uikit::OffscreenApp::instance();
    }
    // Closes visible windows other than the fixture's own first, because window.reset() destroys
    // just the main window and its children. After the reset, screen and navigation must not be
    // used any more.
    void TearDown() override {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top != window.get() && top->isVisible()) top->close();
        window.reset();
        SceneFixture::TearDown();
    }

    // The callbacks capture the fixture and read its flags when they are called, so a test can
    // change storeWorks or encryptionDisabled after show(). save and remove never call their
    // completion, so no save started in the editor finishes here; the last test calls the delegate
    // method itself.
    app::ContactDetailServices services() {
        app::ContactDetailServices s;
        s.dial = [this](const std::string& number, QWidget*) { dialled.push_back(number); };
        s.copy = [this](const std::string& text) { copied.push_back(text); };
        // Counts the attempt before it answers, so a failed store counts too: one success and one
        // failure give stores == 2.
        s.storeConversation = [this](framework::UserConversationModel&) {
            ++stores;
            return storeWorks;
        };
        s.timelineForFavorit = [](const VelistoFavorit::Ptr& f) { return std::make_shared<app::PersonalTimeline>(f); };
        s.showContactType = [this] { return showKind; };
        s.chatEncryptionDisabled = [this] { return encryptionDisabled; };
        s.favorites.save = [](const VelistoFavorit&, auto) {};
        s.favorites.remove = [](const VelistoFavorit&, auto) {};
        return s;
    }

    // May be called again within one test: assigning window destroys the previous window with its
    // widgets, and screen and navigation then point to the new ones. The conversation is set on
    // the timeline before the controller is built, so the first table can already have the chat
    // section.
    ContactDetailTableViewController& show(std::shared_ptr<framework::Contact> contact,
                                           app::TimelineConversationRef conversation = nullptr) {
        timeline = std::make_shared<app::PersonalTimeline>(std::move(contact));
        if (conversation) timeline->setStoredConversation(conversation);
        window = std::make_unique<QMainWindow>();
        screen = new ContactDetailTableViewController(timeline, nullptr, services());
        navigation = new app::QVNavigationController(screen);
        window->setCentralWidget(navigation);
        window->resize(420, 640);
        window->show();
        drain();
        return *screen;
    }

    // Each section as "title|footer" and its rows as "title=detail".
    std::vector<std::vector<std::string>> sections() const {
        std::vector<std::vector<std::string>> all;
        for (const auto& section : screen->table()->simpleSections()) {
            // Entry 0 holds title and footer, so row r of a section stands at index r + 1:
            // sections()[3][2] and row(3, 1) are the same row. A section without rows has size 1.
            std::vector<std::string> rows{section->title + "|" + section->footerText};
            for (const auto& row : section->rows) rows.push_back(row->title() + "=" + row->detailText());
            all.push_back(std::move(rows));
        }
        return all;
    }
    qvrsimpleui::QVSimpleTableViewRow::Ptr row(int section, int r) const {
        return screen->table()->simpleRowForIndexPath({section, r});
    }
    // Looks the switch up in section 3, row 1 on each call, so no pointer to a cell is kept across
    // a reload. The result is null when another kind of cell stands there.
    QCheckBox* encryptionSwitch() const {
        auto* cell = qobject_cast<qvrsimpleui::SimpleTableViewSwitchCell*>(screen->table()->tableView()->cellAt({3, 1}));
        return cell ? cell->simpleSwitcth() : nullptr;
    }

    // Owns the widget tree. screen and navigation below are plain pointers, to be used only until
    // the next show() or TearDown().
    std::unique_ptr<QMainWindow> window;
    std::shared_ptr<app::PersonalTimeline> timeline;
    ContactDetailTableViewController* screen = nullptr;
    app::QVNavigationController* navigation = nullptr;
    // Each call appends, so comparing with a one-element vector also proves that there was exactly
    // one call.
    std::vector<std::string> dialled, copied;
    int stores = 0;
    bool storeWorks = true;
    bool showKind = false;
    bool encryptionDisabled = false;
};

TEST_F(ContactDetail, AFavouriteShowsNamesNumbersAndAddressAndNoChatWithoutAConversation) {
    show(anna());
    using Rows = std::vector<std::string>;
    const auto shown = sections();
    ASSERT_EQ(shown.size(), 3u) << "no chat section and, without a coordinator, no history";
    EXPECT_EQ(shown[0], (Rows{"|", L10n::contactDisplayName() + "=Anna Berg", L10n::contactFirstName() + "=Anna",
                              L10n::contactLastName() + "=Berg", L10n::contactCompany() + "=Berg AG"}));
    ASSERT_EQ(shown[1].size(), 3u);
    // The expected text comes from the number's own formatting, so the test does not fix how
    // digits are grouped.
    EXPECT_EQ(row(1, 1)->detailText(), anna()->telefonnummern[1]->prettyPrintedNumber());
    EXPECT_EQ(shown[2], (Rows{"|", "=Hauptstr. 1", "=10115", "=Berlin"}));
    EXPECT_EQ(navigation->navigationBar()->titleLabel()->text().toStdString(), "Anna Berg");
    EXPECT_EQ(screen->editButton()->text().toStdString(), L10n::edit());

    // The encryption command needs a conversation: nobody answers it here.
    screen->setFocus();
    EXPECT_FALSE(screen->canPerformAction("toggleChatEncryption"));
}

TEST_F(ContactDetail, ANumberDialsAsShownAndCopiesAsStored) {
    show(anna());
    const auto number = anna()->telefonnummern[0];
    QWidget* cell = screen->table()->tableView()->cellAt({1, 0});
    ASSERT_TRUE(cell);
    QTest::mouseClick(cell, Qt::LeftButton);
    drain();
    EXPECT_EQ(dialled, std::vector<std::string>{number->prettyPrintedNumber()});

    QMenu menu;
    ASSERT_TRUE(row(1, 0)->menuConfiguration());
    // The configuration fills a menu that is never shown. The action is found by its object name
    // and triggered directly, so no popup has to be opened and clicked.
    row(1, 0)->menuConfiguration()(menu);
    auto* copy = menu.findChild<QAction*>("copyNumber");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->text().toStdString(), L10n::copyNumber());
    copy->trigger();
    EXPECT_EQ(copied, std::vector<std::string>{"+49301234567"});
}

TEST_F(ContactDetail, AContactWithoutNumbersHasAnEmptyNumbersSectionAndBecomesANewFavourite) {
    show(std::make_shared<apptest::NamedContact>("X"));
    const auto shown = sections();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[1].size(), 1u) << "the numbers section is there, without rows";
    EXPECT_EQ(screen->editButton()->text().toStdString(), L10n::createNewContact());
    QTest::mouseClick(screen->editButton(), Qt::LeftButton);
    drain();
    auto* editor = qobject_cast<app::ContactEditTableViewController*>(navigation->stack()->top());
    ASSERT_TRUE(editor);
    // The empty id tells a new favourite from an edited one, which keeps its id ("17" in the last
    // test).
    EXPECT_TRUE(editor->contact()->uniqueIdentifier().empty());
}

// The switch starts on, goes off (store 1), stays off (store 2 fails) and comes on again through
// the command (store 3). The order matters, as each step starts from the setting the previous one
// left.
TEST_F(ContactDetail, TheEncryptionSwitchStoresAndAFailedStoreKeepsTheStoredSetting) {
    auto conversation = std::make_shared<framework::UserConversationModel>("bob@chat.example");
    conversation->setHasOmemo(true);
    show(anna(), conversation);
    ASSERT_EQ(sections().size(), 4u);
    EXPECT_EQ(sections()[3][0], L10n::menuMessaging() + "|" + L10n::onlyClientsThatsSupportEncryptionCanReadMessage());
    EXPECT_EQ(sections()[3][1], L10n::xmppAdresse() + "=bob@chat.example");
    ASSERT_TRUE(encryptionSwitch());
    EXPECT_TRUE(encryptionSwitch()->isChecked());

    QTest::mouseClick(encryptionSwitch(), Qt::LeftButton);
    drain();
    EXPECT_EQ(stores, 1);
    EXPECT_FALSE(conversation->shouldUseOmemo());
    EXPECT_FALSE(encryptionSwitch()->isChecked());

    storeWorks = false;
    const auto setting = conversation->encryptionSetting();
    // A check box toggles itself when clicked, so finding it unchecked afterwards means that the
    // screen has put it back to the model's value.
    QTest::mouseClick(encryptionSwitch(), Qt::LeftButton);
    drain();
    EXPECT_EQ(stores, 2);
    EXPECT_EQ(conversation->encryptionSetting(), setting) << "the unstored wish is taken back";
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
    // Set after show(), so the row has to follow the model without a reload by the test.
    conversation->setLegacyDetectionState(framework::UserConversationModel::LegacyDetectionState::legacyDeviceActive);
    drain();
    ASSERT_EQ(sections().size(), 4u);
    EXPECT_EQ(sections()[3][2], L10n::chatEncryption() + "=" + L10n::legacyDetectionContactDetailTitle());
    EXPECT_EQ(row(3, 1)->type(), QVSimpleTableViewRowType::detail);

    encryptionDisabled = true;
    // The flag is a plain member that announces no change, so the table is reloaded by hand.
    screen->reloadTable(screen->currentLegacyState());
    EXPECT_EQ(sections()[3].size(), 2u) << "only the chat address";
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
    // With the setting off the prompt is absent, not an empty text.
    EXPECT_FALSE(screen->navigationItem().prompt);
}

TEST_F(ContactDetail, TheEditorEditsTheFavouriteAndTheSavedOneIsShownAfterwards) {
    show(anna());
    QTest::mouseClick(screen->editButton(), Qt::LeftButton);
    drain();
    auto* editor = qobject_cast<app::ContactEditTableViewController*>(navigation->stack()->top());
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->contact()->uniqueIdentifier(), "17");

    auto saved = anna();
    saved->firstName = "Anne";
    saved->fillNameComponents();
    screen->contactEditTableViewController(*editor, saved);
    drain();
    // Compares pointers: the timeline must hold the saved object itself, not the earlier favourite
    // with the same id.
    EXPECT_EQ(screen->timeline()->contact(), saved);
    EXPECT_EQ(sections()[0][2], L10n::contactFirstName() + "=Anne");
}

}  // namespace
