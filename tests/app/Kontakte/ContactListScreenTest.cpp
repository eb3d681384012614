// The contacts tab offscreen over fixed sources: the empty states, the flat
// list of a one-character search, the letter strip, the type filter and the
// address-book answer, hostile global phone-book hits, the reload command
// and the way to a contact's detail. The main queue is hand-pumped on the
// fake clock.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QTest>
#include <QToolButton>

#include <malloc.h>

#include <cstdlib>
#include <iostream>

#include "SceneTestSupport.h"
#include "app/Shell/MainMenu.h"
#include "app/ViewController/Kontakte/View/ContactIndexBar.h"
#include "app/ViewController/Kontakte/View/ContactListItemModel.h"
#include "app/ViewController/Kontakte/View/ContactListTableViewController.h"
#include "app/ViewController/Kontakte/View/ContactTypeFilterControl.h"
#include "app/ViewController/QVNavigationController.h"
#include "app/Views/EmptyStateView.h"
#include "framework/L10n/L10n.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "testsupport/TempDir.h"
#include "uikit/OffscreenApp.h"
#include "uikit/SearchField.h"

namespace {

using app::ContactListTableViewController;
using framework::L10n;
using framework::VelistoFavorit;

// Drives the contact list in an offscreen window and compares the rows, empty states and
// navigation it produces with literal expectations. The fixture's fields are the data sources: the
// callbacks built in services() read them when the screen asks, so a test sets the fields, then
// shows or reloads the screen. show() creates the window and drains the queue, and the row and
// title helpers read back what the screen holds at that moment. Typed text needs a further step,
// because a query goes out only after the fake clock has passed the search delay. The last test
// uses heap readings instead of rows to bound the memory kept per contact.
VelistoFavorit::Ptr favourite(const std::string& id, const std::string& first, const std::string& last) {
    auto f = VelistoFavorit::make(id);
    f->setText(framework::VelistoFavorit::Field::firstName, first);
    f->setText(framework::VelistoFavorit::Field::lastName, last);
    f->fillNameComponents();
    return f;
}

class ContactListScreen : public apptest::SceneFixture {
protected:
    static void SetUpTestSuite() {
        // The folder is a static local, so it is made once and lives until the process ends. The
        // environment variable naming it is set before the application object is created and
        // before SetUp touches the shared defaults.
        static auto folder = testsupport::TempDir::create("contactlist");
        ::setenv("CALVORIA_APP_GROUP_DIR", folder->path().c_str(), 1);
        uikit::OffscreenApp::instance();
    }
    void SetUp() override {
        SceneFixture::SetUp();
        // The chosen filter is kept in process-wide defaults and outlives a fixture. The
        // type-filter test stores 1 there, and a failed ASSERT would leave that value for the next
        // test.
        framework::SharedDefaults::shared().currentTabInContacts.setWrappedValue(0);
    }
    void TearDown() override {
        // The window goes first because its screen holds callbacks that capture this fixture, and
        // the base fixture is taken down only afterwards.
        window.reset();
        SceneFixture::TearDown();
    }

    ContactListTableViewController::Services services() {
        ContactListTableViewController::Services s;
        // There are three possible answers: no list and no access, no list with access (locals
        // never set, as in most tests here), or the test's list with access.
        s.list.loadAddressBook = [this](bool, auto done) { done(granted ? locals : std::nullopt, granted); };
        s.list.loadFavoriten = [this](bool force, auto done) {
            // The flag adds 0 or 1, so the counter grows on forced loads alone. The reload test
            // depends on that difference.
            forcedLoads += force;
            done(framework::CacheResult<app::ElementList<VelistoFavorit>>{std::chrono::system_clock::now(), favourites});
        };
        s.list.searchFavoriten = [this](const std::string& query, auto done) {
            // The query is recorded before it is answered, so an empty vector proves that none was
            // sent. The answer is hits whatever the text was.
            searches.push_back(query);
            done(hits);
        };
        s.list.hasValidCredentials = [] { return false; };
        s.personalTimeline = [](const std::shared_ptr<framework::Contact>& contact) {
            return std::make_shared<app::PersonalTimeline>(contact);
        };
        return s;
    }

    ContactListTableViewController& show() {
        // Fill the source fields before calling this, because the first load happens within it.
        // The window owns the navigation controller through setCentralWidget, so the raw pointers
        // kept in the fixture are valid only until the window is reset or replaced.
        window = std::make_unique<QMainWindow>();
        screen = new ContactListTableViewController(nullptr, services());
        navigation = new app::QVNavigationController(screen);
        window->setCentralWidget(navigation);
        window->resize(420, 640);
        window->show();
        drain();
        return *screen;
    }
    QString emptyStateTitle() {
        QWidget* state = app::emptyStateView(*screen->listView());
        // A missing state view and a missing label both give a null string, so comparing with
        // QString() means that no empty state is shown.
        auto* title = state ? state->findChild<QLabel*>("emptyStateTitle") : nullptr;
        return title ? title->text() : QString();
    }
    // Only the queue is drained here and the fake clock stands still. A test that expects a query
    // must advance the clock itself.
    void type(const QString& text) {
        QTest::keyClicks(screen->searchField(), text);
        drain();
    }
    std::vector<std::string> shownRows() {
        std::vector<std::string> rows;
        // Header rows are part of the result: one favourite named Anna Berg gives {"B", "Anna
        // Berg"} in the sectioned list and {"Anna Berg"} in the flat one.
        auto* items = screen->itemModel();
        for (int r = 0; r < items->rowCount(); ++r) rows.push_back(items->index(r).data().toString().toStdString());
        return rows;
    }

    std::unique_ptr<QMainWindow> window;
    ContactListTableViewController* screen = nullptr;
    app::QVNavigationController* navigation = nullptr;
    std::vector<VelistoFavorit::Ptr> favourites;
    std::vector<VelistoFavorit::Ptr> hits;
    std::optional<std::vector<framework::LocalContact::Ptr>> locals;
    bool granted = true;
    std::vector<std::string> searches;
    int forcedLoads = 0;
};

TEST_F(ContactListScreen, EmptyStatesForNoContactsAndForNoHits) {
    show();
    EXPECT_EQ(emptyStateTitle().toStdString(), L10n::noContactlist());
    EXPECT_EQ(app::separatorStyle(*screen->listView()), app::SeparatorStyle::none);
    EXPECT_EQ(screen->title().toStdString(), L10n::favorites());

    favourites = {favourite("1", "Anna", "Berg")};
    // Changing the vector has no effect on the screen by itself. The next load reads it.
    screen->model().loadContacts(true);
    drain();
    EXPECT_EQ(emptyStateTitle(), QString()) << "contacts: the empty state goes";
    EXPECT_EQ(app::separatorStyle(*screen->listView()), app::SeparatorStyle::singleLine);

    type("zz");
    drainer->advance(app::ContactListModel::kSearchDelay);
    drain();
    // Two keystrokes give one query, "zz". A query sent per key would leave an extra "z" in front
    // of it.
    EXPECT_EQ(searches, std::vector<std::string>{"zz"});
    EXPECT_EQ(emptyStateTitle().toStdString(), L10n::searchNoResult());
    EXPECT_FALSE(screen->indexBar()->isVisible()) << "no letter strip while searching";

    // Escape ends the search: the sections and the strip come back.
    QTest::keyClick(screen->searchField(), Qt::Key_Escape);
    drain();
    EXPECT_EQ(shownRows(), (std::vector<std::string>{"B", "Anna Berg"}));
    EXPECT_TRUE(screen->indexBar()->isVisible());
    EXPECT_EQ(screen->searchField()->text(), QString());
}

TEST_F(ContactListScreen, OneCharacterShowsThePreviousResultAsOneFlatList) {
    favourites = {favourite("1", "Bo", "Ek"), favourite("2", "Anna", "Berg")};
    show();
    // Sections and order follow the last name, so Berg comes before Ek although Bo Ek was given
    // first.
    ASSERT_EQ(shownRows(), (std::vector<std::string>{"B", "Anna Berg", "E", "Bo Ek"}));
    type("x");
    // The clock is moved on before the check, so that the empty searches list is not merely the
    // result of a delay still running.
    drainer->advance(std::chrono::seconds(1));
    drain();
    EXPECT_TRUE(searches.empty());
    EXPECT_EQ(shownRows(), (std::vector<std::string>{"Anna Berg", "Bo Ek"})) << "flat, sorted, no headers";
    EXPECT_FALSE(screen->indexBar()->isVisible());
}

TEST_F(ContactListScreen, LetterStripJumpsToTheNextLetterWithContacts) {
    for (int i = 0; i < 30; ++i) {
        // Adding 100 keeps the numbers at three digits, 100 to 129, so sorting as text and sorting
        // as numbers give the same order.
        favourites.push_back(favourite("p" + std::to_string(i), "", "P" + std::to_string(100 + i)));
        favourites.push_back(favourite("r" + std::to_string(i), "", "R" + std::to_string(100 + i)));
    }
    show();
    // The point lies just inside the top left of the view, so this is the first row in sight, or
    // -1 when nothing is drawn there.
    auto topRow = [&] { return screen->listView()->indexAt(QPoint(5, 2)).row(); };
    QTest::mouseClick(screen->indexBar()->button("Q"), Qt::LeftButton);
    drain();
    // With the P header at row 0 and its thirty contacts at rows 1 to 30, the header of the second
    // section, R, is row 31.
    EXPECT_EQ(topRow(), screen->itemModel()->headerRow(1)) << "Q leads to R";
    EXPECT_EQ(screen->itemModel()->index(topRow()).data().toString(), QStringLiteral("R"));
    QTest::mouseClick(screen->indexBar()->button("#"), Qt::LeftButton);
    drain();
    EXPECT_EQ(topRow(), 0) << "no # section: the first section";
}

// Page keys step about one page of rows, land on contacts only and stop at
// the first and last contact.
TEST_F(ContactListScreen, PageKeysStepAPageAndLandOnContacts) {
    for (const char* letter : {"A", "B", "C", "D", "E", "F"})
        for (int i = 0; i < 40; ++i)
            favourites.push_back(favourite(std::string(letter) + std::to_string(i), "", letter + std::to_string(100 + i)));
    show();
    auto* list = screen->listView();
    auto* items = screen->itemModel();
    list->setFocus();
    // Row 1 is measured because row 0 is a header, whose height need not equal that of a contact.
    const int rowHeight = list->visualRect(items->index(1)).height();
    const int pageRows = list->viewport()->height() / rowHeight;
    ASSERT_GT(pageRows, 3);
    auto press = [&](Qt::Key key) {
        QTest::keyClick(list, key);
        drain();
        return list->currentIndex().row();
    };
    std::vector<int> landed;
    // The loop ends when a key press leaves the current row where it was. The repeated row is not
    // recorded, so landings 14, 28, 28 would give {14, 28}, and the -1 start lets the first
    // landing in.
    for (int row = press(Qt::Key_PageDown), last = -1; row != last; last = row, row = press(Qt::Key_PageDown))
        landed.push_back(row);
    ASSERT_GE(landed.size(), 3u);
    for (std::size_t i = 0; i < landed.size(); ++i) {
        EXPECT_NE(items->contactAt(landed[i]), nullptr) << "a header at " << landed[i];
        // The first landing has no predecessor and the last step may be cut short by the end of
        // the list, so neither is measured. The tolerance of two rows leaves room for stepping
        // over a header.
        if (i > 0 && i + 1 < landed.size()) {
            EXPECT_NEAR(landed[i] - landed[i - 1], pageRows, 2) << i;
        }
    }
    EXPECT_EQ(landed.back(), items->rowCount() - 1) << "the last contact";
    int row = landed.back();
    // The limit of 100 steps makes broken paging fail the check below instead of looping for ever.
    for (int steps = 0; steps < 100 && row != 1; ++steps) row = press(Qt::Key_PageUp);
    EXPECT_EQ(row, 1) << "the first contact, below the first header";
}

TEST_F(ContactListScreen, TheTypeFilterShowsOnlyWhileTheAddressBookMayBeRead) {
    favourites = {favourite("1", "Anna", "Berg")};
    framework::AddressBookRecord record;
    record.identifier = "L1";
    record.name.givenName = "Lea";
    record.name.familyName = "Local";
    locals = std::vector<framework::LocalContact::Ptr>{framework::LocalContact::make(record)};
    granted = false;
    // This replaces the 0 written by SetUp and must come before show(), so that the screen starts
    // with the local filter already stored.
    framework::SharedDefaults::shared().currentTabInContacts.setWrappedValue(1);
    show();
    EXPECT_FALSE(screen->typeFilterVisible());
    EXPECT_EQ(screen->model().currentContactType(), app::ContactListTypeFilter::lokal);
    EXPECT_EQ(emptyStateTitle().toStdString(), L10n::noContactlist()) << "a stored local filter shows nothing";

    granted = true;
    // The load is not forced. What differs from the first one is the granted flag, which brings
    // both the filter control and the local contact into view.
    screen->model().loadContacts(false);
    drain();
    ASSERT_TRUE(screen->typeFilterVisible());
    EXPECT_EQ(shownRows(), (std::vector<std::string>{"L", "Lea Local"}));
    // Segment 2 leaves the favourites, and segment 0 merges both sources by letter. The choice is
    // also written back to the defaults.
    QTest::mouseClick(screen->segmentedControl()->segment(2), Qt::LeftButton);
    drain();
    EXPECT_EQ(shownRows(), (std::vector<std::string>{"B", "Anna Berg"}));
    EXPECT_EQ(framework::SharedDefaults::shared().currentTabInContacts.wrappedValue(), 2);
    QTest::mouseClick(screen->segmentedControl()->segment(0), Qt::LeftButton);
    drain();
    EXPECT_EQ(shownRows(), (std::vector<std::string>{"B", "Anna Berg", "L", "Lea Local"}));
}

TEST_F(ContactListScreen, HostileHitsAreShownClippedPlainAndEachOnce) {
    favourites = {favourite("1", "Anna", "Berg")};
    const std::string huge(64 * 1024, 'a');
    // Four hits carry three identifiers: g2 comes twice, and 1 is also a favourite already in the
    // list. Three rows must remain.
    hits = {favourite("g1", "an" + huge, "X"), favourite("g2", "An\x01\x1b[31m\ntje", "Red\t"),
            favourite("g2", "Another", "Copy"), favourite("1", "Anna", "Berg")};
    show();
    type("an");
    drainer->advance(app::ContactListModel::kSearchDelay);
    drain();
    const auto rows = shownRows();
    ASSERT_EQ(rows.size(), 3u) << "each identifier once";
    EXPECT_EQ(rows[0], "Anna Berg");
    EXPECT_LE(QString::fromStdString(rows[1]).size(), app::ContactListItemModel::kMaximumShownLength + 1);
    // The check runs over UTF-8 bytes. They are taken as unsigned because the bytes of a
    // multi-byte character are 0x80 and above and would compare as negative in a signed char.
    for (const auto& row : rows)
        for (unsigned char c : row) EXPECT_GE(c, 0x20) << "no control character shown";
    // Row 1 is the huge name. Its one match is the typed "an" at the very start, hence a single
    // range holding 0 and 2.
    const auto ranges = screen->itemModel()->index(1).data(app::ContactListItemModel::highlightRangesRole).toList();
    ASSERT_EQ(ranges.size(), 1);
    EXPECT_EQ(ranges[0].toPoint(), QPoint(0, 2));
    EXPECT_FALSE(screen->listView()->grab().isNull()) << "drawn without failing";
}

TEST_F(ContactListScreen, TheReloadCommandAndAContactsDetail) {
    favourites = {favourite("1", "Anna", "Berg")};
    show();
    // The load made by show() may already have been counted, so the command is judged by the
    // increase.
    const int before = forcedLoads;
    screen->listView()->setFocus();
    ASSERT_TRUE(app::MainMenu::sendAction("refreshCommand:"));
    drain();
    EXPECT_EQ(forcedLoads, before + 1);

    // Row 0 is the header "B", so the contact is row 1.
    const QModelIndex anna = screen->itemModel()->index(1);
    QTest::mouseClick(screen->listView()->viewport(), Qt::LeftButton, {},
                      screen->listView()->visualRect(anna).center());
    drain();
    // The list stays beneath the detail on the stack, which makes two, and the back button returns
    // the count to one.
    ASSERT_EQ(navigation->stack()->count(), 2);
    EXPECT_EQ(navigation->stack()->top()->objectName(), QStringLiteral("ContactDetailTableViewController"));
    EXPECT_TRUE(navigation->navigationBar()->backButton()->isVisible());
    EXPECT_EQ(navigation->navigationBar()->titleLabel()->text().toStdString(), "Anna Berg");
    QTest::mouseClick(navigation->navigationBar()->backButton(), Qt::LeftButton);
    drain();
    EXPECT_EQ(navigation->stack()->count(), 1);
    EXPECT_EQ(navigation->navigationBar()->titleLabel()->text().toStdString(), L10n::favorites());
}

}  // namespace

namespace {
// Large blocks are mapped separately by the allocator and counted in hblkhd, so both figures are
// needed. The signed result lets a difference of two readings go below zero.
long long heapInUse() {
    const auto info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
}
}  // namespace

// What the tab holds per contact beyond the contacts themselves, shown and
// after a search: a copy of a record (a second list, per-row texts made for
// every row) shows here as hundreds of bytes a contact.
TEST_F(ContactListScreen, TwentyThousandContactsShownAndSearchedHoldFewBytesEachBesideTheRecords) {
    constexpr int kCount = 20000;
    const long long empty = heapInUse();
    for (int i = 0; i < kCount; ++i) {
        // The last names are unique while the first names repeat after 97. Each first name begins
        // with "Anna", so the later query "an" matches the whole list.
        auto f = favourite(std::to_string(i), "Anna" + std::to_string(i % 97), "Berg" + std::to_string(i));
        f->addNumber("+4930" + std::to_string(1000000 + i), framework::VelistoHandleLabel::unknown(), true);
        favourites.push_back(f);
    }
    // This reading comes after the contacts are built and before the window exists. It separates
    // the cost of the records from that of the tab.
    const long long records = heapInUse();
    show();
    const long long shown = heapInUse();
    type("an");
    drainer->advance(app::ContactListModel::kSearchDelay);
    drain();
    const long long searched = heapInUse();
    const double perRecord = double(records - empty) / kCount;
    const double perShown = double(shown - records) / kCount;
    // The baseline is again the records, not the shown state, so this figure includes what the tab
    // already held before the search.
    const double perSearched = double(searched - records) / kCount;
    std::cerr << "bytes per contact: record " << perRecord << ", tab shown " << perShown << ", after a search "
              << perSearched << "\n";
    // hits is empty in this test, so these rows come from the favourites already loaded. The count
    // has no headers in it because a search shows a flat list.
    EXPECT_EQ(screen->itemModel()->rowCount(), kCount);
    // The lists, sort keys and sections of the data, and a row that is a
    // pointer: about 220 and 270 bytes. A header text and a slot for the
    // shown text in every row took 96 bytes more.
    EXPECT_LT(perShown, 270.0);
    // The bound is an average over 20,000 contacts, so 320 bytes each allows 6.4 million bytes in
    // total.
    EXPECT_LT(perSearched, 320.0);
}
