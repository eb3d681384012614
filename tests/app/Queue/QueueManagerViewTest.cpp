// The call-centre screen offscreen over a model at the HTTPS test server:
// layouts by size class, the unavailable text, the cards, the error alert,
// the queue table (circles, widths, sorting, hostile names), the agent-status
// buttons clicked with QTest, the view's counting, the theme wrapper and the
// tab in the main window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QMainWindow>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cstdlib>

#include "LogCapture.h"
#include "QVLogging/LoggerProvider.h"
#include "QueueFixtures.h"
#include "app/Shell/ApplicationColors.h"
#include "app/Views/ThemeObserved.h"
#include "app/ViewController/Queue/View/CompactOptionQueueTable.h"
#include "app/ViewController/Queue/View/QueueManagerView.h"
#include "app/ViewController/Queue/View/QueueTable.h"
#include "app/ViewController/Queue/View/TransitionButton.h"
#include "app/ViewController/iPad-Trial/View/MainViewController.h"
#include "framework/L10n/L10n.h"
#include "framework/Theme/DavirazizuThemes.h"
#include "framework/Theme/ThemeManager.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "framework/Views/ThemeEnvironment.h"
#include "platform/CurrentValueSubject.h"
#include "testsupport/TempDir.h"
#include "uikit/OffscreenApp.h"
#include "uikit/ThemeConversion.h"

namespace {

using namespace std::chrono_literals;
using app::QueueListModel;
using app::QueueManagerView;
using app::QueueManagerViewError;
using app::QueueManagerViewModel;
using app::Transition;
using apptest::QueueRow;
using uikit::UserInterfaceSizeClass;
using velisto::AgentStatus;

// Fixture that joins one model, one fake server and at most one window per test. SetUp only builds
// the model, so a test may still serve other queues or clear `client.present`; the list arrives
// once a view is shown, normally through show(). Later steps go through drain() or pumpUntil(),
// because answers and redraws come by way of the main queue and Qt's event loop.
class QueueScreen : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The static keeps the folder object alive until the process ends, so the path put in the
        // environment outlasts this function and serves all tests of the suite. The variable is
        // set before the application object is created.
        static auto folder = testsupport::TempDir::create("queuescreen");
        ::setenv("CALVORIA_APP_GROUP_DIR", folder->path().c_str(), 1);
        uikit::OffscreenApp::instance();
        app::registerApplicationColors();
    }
    void SetUp() override {
        // The drainer comes first and goes last: the requests and views made later post work to
        // the main queue, and TearDown still needs it for its final drain.
        drainer = std::make_unique<uikit::MainQueueDrainer>();
        qvlogging::LoggerProvider::shared()->add(capture);
        ASSERT_TRUE(apptest::resetPbx()) << "test server not ready";
        ASSERT_TRUE(apptest::serveStatusChanges());
        // The ids arrive as 3, 1, 2 on purpose. A view that keeps the server's order and one that
        // sorts by id then give different results, which the layout test relies on.
        ASSERT_TRUE(apptest::serveQueues(apptest::queuesJson({
            {.id = 3, .name = "Support", .status = "PAUSED", .waiting = 10},
            {.id = 1, .name = "Sales", .status = "ACTIVE", .waiting = 9},
            {.id = 2, .name = "Back office", .status = "OFFLINE", .waiting = 100},
        })));
        model = QueueManagerViewModel::create({client.source(), nullptr});
    }
    void TearDown() override {
        // The window goes first and takes the view with it, so `view` would dangle and is only set
        // to null, not deleted. The model follows, and then drain() runs what both left queued
        // while the capture and the drainer still exist. Tests that never opened a window pass
        // through here with null pointers, which reset() accepts.
        window.reset();
        view = nullptr;
        model.reset();
        drain();
        qvlogging::LoggerProvider::shared()->remove(capture);
        drainer.reset();
    }
    // Qt events can post new main-queue work, so the queue is drained again after them. Qt events
    // posted by that second drain wait for the next call.
    void drain() {
        drainer->drain();
        QApplication::processEvents();
        drainer->drain();
    }
    // Drains before it asks `done`, so the condition is checked at least once after the pending
    // work has run. It gives up after 1000 rounds with a 10 ms wait in each, roughly ten seconds,
    // and returns false; the caller has to assert on the result.
    bool pumpUntil(const std::function<bool()>& done) {
        for (int round = 0; round < 1000; ++round) {
            drain();
            if (done()) return true;
            QTest::qWait(10);
        }
        return false;
    }
    // The screen shown in a window of `width`, wrapped as the main window
    // wraps it, with the list loaded once.
    QueueManagerView& show(int width = 900, UserInterfaceSizeClass sizeClass = UserInterfaceSizeClass::regular,
                           std::size_t rows = 3) {
        window = std::make_unique<QWidget>();
        // The raw pointer does not own the view. The layout makes the wrapper a child of `window`,
        // and destroying the window is what ends the view in TearDown.
        view = new QueueManagerView(model);
        auto* observed = new app::ThemeObserved(view, framework::ThemeManager::shared().current());
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(observed);
        // Set before the window is shown, so the first visible layout is already the one the test
        // asked for.
        view->setHorizontalSizeClass(sizeClass);
        window->resize(width, 700);
        window->show();
        // ASSERT macros need a function returning void, so a timeout here is recorded and the test
        // goes on. With `rows` = 0 an empty list satisfies the wait at once; such a caller must
        // wait for its own condition afterwards.
        EXPECT_TRUE(pumpUntil([this, rows] { return model->list.value().size() == rows; }));
        return *view;
    }
    // Reads the ids in displayed order. A proxy row is a place on the screen, while info() wants a
    // place in the model's list, so RowRole translates between them; using the proxy row directly
    // would always report the list's order. Needs the table layout, since table() is null in the
    // others.
    std::vector<std::int64_t> tableIds() const {
        std::vector<std::int64_t> ids;
        auto* table = view->table();
        for (int row = 0; row < table->proxy().rowCount(); ++row)
            ids.push_back(table->queues()
                              .info(table->proxy().index(row, 0).data(QueueListModel::RowRole).toInt())
                              .id);
        return ids;
    }

    std::unique_ptr<uikit::MainQueueDrainer> drainer;
    // Shared, because the logger provider is given the same object as a destination; TearDown
    // removes it there.
    std::shared_ptr<apptest::LogCapture> capture = std::make_shared<apptest::LogCapture>();
    apptest::QueueRestClient client;
    std::shared_ptr<QueueManagerViewModel> model;
    std::unique_ptr<QWidget> window;
    // Null until a view is made, and set back to null by whoever destroys it.
    QueueManagerView* view = nullptr;
};

TEST_F(QueueScreen, TheSizeClassChoosesTableOrCompactList) {
    show();
    ASSERT_NE(view->table(), nullptr);
    EXPECT_EQ(view->compactList(), nullptr);
    EXPECT_EQ(view->layout()->itemAt(0)->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    EXPECT_EQ(tableIds(), (std::vector<std::int64_t>{1, 2, 3})) << "sorted by queue id at first";
    // Section -1 means that no header is marked as sorted: the initial order by id does not come
    // from a column the user chose.
    EXPECT_EQ(view->table()->horizontalHeader()->sortIndicatorSection(), -1);

    // Changing the size class replaces the widget, so table() turns null and the list appears.
    // Pointers to the old widget must not be used past this point; fetch them again after the
    // drain.
    view->setHorizontalSizeClass(UserInterfaceSizeClass::compact);
    drain();
    EXPECT_EQ(view->table(), nullptr);
    ASSERT_NE(view->compactList(), nullptr);
    EXPECT_EQ(view->layout()->itemAt(0)->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    auto* list = view->compactList();
    ASSERT_EQ(list->queues().rowCount(), 3);
    EXPECT_EQ(list->queues().info(0).id, 3) << "the list keeps the server's order";
    // Compact rows: the information above the buttons, both across the row.
    const QRect row = list->visualRect(list->queues().index(0, QueueListModel::nameColumn));
    auto& rows = list->rowDelegate();
    EXPECT_GT(rows.buttonArea(row).top(), rows.infoRect(row).bottom());
    EXPECT_EQ(rows.infoRect(row).width(), row.width() - 12);
    // QRect counts whole pixels, so centring an odd width within an even one is off by half a
    // pixel; hence the tolerance of 1.
    EXPECT_NEAR(rows.buttonArea(row).center().x(), row.center().x(), 1);
    // Any other size class: side by side.
    list->setHorizontalSizeClass(UserInterfaceSizeClass::unspecified);
    EXPECT_GT(rows.buttonArea(row).left(), rows.infoRect(row).right());

    view->setHorizontalSizeClass(UserInterfaceSizeClass::unspecified);
    drain();
    EXPECT_NE(view->table(), nullptr) << "an unknown size class counts as regular";
}

TEST_F(QueueScreen, UnavailableQueuesKeepCardsAndButtonsAndNameTheRelease) {
    // Cleared before the view is shown, so the very first load already meets a server without the
    // queues. No rows will come, which is why show() is told to expect 0 and the wait for
    // `available` follows separately.
    client.present->store(false);
    show(900, UserInterfaceSizeClass::regular, 0);
    ASSERT_TRUE(pumpUntil([this] { return !model->available.value(); }));
    EXPECT_EQ(view->table(), nullptr);
    EXPECT_EQ(view->compactList(), nullptr);
    ASSERT_NE(view->unavailableText(), nullptr);
    EXPECT_TRUE(view->unavailableText()->isVisible());
    EXPECT_TRUE(view->unavailableText()->text().contains("2.21.3"));
    EXPECT_EQ(view->unavailableText()->text().toStdString(),
              framework::L10n::invalidServerVersionDescriptionVersioned("2.21.3"));
    EXPECT_TRUE(view->summary()->isVisible());
    EXPECT_TRUE(view->buttons()->isVisible());
}

TEST_F(QueueScreen, CardsTakeTheWidthTheSummaryOffers) {
    // W = 300: the columns' card padding (2 × 6) and the header's (2 × 20) around it.
    show(300 + 12 + 40);
    // The window is 352 wide; less the 40 of header padding the summary gets 312, and less the 12
    // of card padding the full card gets 300. Two half cards of 145 make 290 and leave 10 of the
    // 300 between them.
    auto* summary = view->summary();
    EXPECT_EQ(summary->width(), 312);
    EXPECT_EQ(summary->cardWidths(), (std::pair<double, double>{300, 145}));
    auto* top = summary->card(&QueueManagerViewModel::sumActiveQueues);
    auto* column = summary->card(&QueueManagerViewModel::sumTotalReworkingSeconds);
    ASSERT_TRUE(top->body() && column->body());
    // A body is 6 wider than its card's nominal width: 300 + 6 = 306 for the full card and 145 + 6
    // = 151 for the half one.
    EXPECT_EQ(top->body()->width(), 306);
    EXPECT_EQ(column->body()->width(), 151);
    EXPECT_EQ(top->key(), framework::L10n::callCenterActiveQueueCount());
    EXPECT_EQ(summary->card(&QueueManagerViewModel::sumTotalPauseSeconds)->key(), framework::L10n::callCenterPausedCount());
    // The header never grows past 500 inside its padding.
    window->resize(1400, 700);
    drain();
    // At 1400 the padding would leave 1360, but the header stops at 500, so the full card gets 500
    // - 12 = 488.
    EXPECT_EQ(summary->cardWidths().first, 500 - 12);
}

TEST_F(QueueScreen, TimeCardsShowHoursMinutesAndSecondsAndLogThem) {
    show();
    auto* card = view->summary()->card(&QueueManagerViewModel::sumTotalCallsInSeconds);
    // 3725 seconds are 1 × 3600 + 2 × 60 + 5, shown as 1:02:05. Zero is a real time and keeps its
    // digits, while a negative value and the largest 64-bit value fall back to the unknown text
    // instead of a nonsense time.
    const std::pair<std::int64_t, std::string> rows[] = {
        {3725, "1:02:05"},
        {0, "0:00:00"},
        {-5, framework::L10n::unknown()},
        {std::numeric_limits<std::int64_t>::max(), framework::L10n::unknown()},
    };
    for (const auto& [seconds, text] : rows) {
        const auto line = app::keyedLabelLogText(static_cast<double>(seconds), text);
        // Showing the view may already have logged the same line, for example for a zero, so the
        // test compares the count before and after rather than expecting exactly one.
        const int before = capture->count(line);
        model->sumTotalCallsInSeconds.send(seconds);
        // There is no drain between sending and checking: the card has to take the new value, and
        // log it, within send() itself.
        EXPECT_EQ(card->value(), text);
        EXPECT_EQ(capture->count(line), before + 1) << seconds;
    }
    // Spelled out literally, because the loop builds its expected line with the same helper and
    // would not notice a change of format. The seconds are logged as a floating-point number,
    // hence 3725.0.
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::info, "3725.0 -> 1:02:05"));
    model->sumTotalCalls.send(12);
    EXPECT_EQ(view->summary()->card(&QueueManagerViewModel::sumTotalCalls)->value(), "12");
}

TEST_F(QueueScreen, TheAlertFollowsTheModelsError) {
    show();
    using L = framework::L10n;
    // A status change refused for the server version.
    model->transitionFailed(QueueManagerViewError::invalidServerVersion(), {});
    drain();
    ASSERT_NE(view->alert(), nullptr);
    EXPECT_EQ(view->alert()->text().toStdString(), L::callCenterTransitionErrorTitle());
    EXPECT_EQ(view->alert()->informativeText().toStdString(), L::invalidServerVersionDescriptionVersioned("2.21.3"));
    // Dismissing clears the error.
    QTest::mouseClick(view->alert()->button(QMessageBox::Ok), Qt::LeftButton);
    drain();
    EXPECT_EQ(view->alert(), nullptr);
    EXPECT_FALSE(model->error.value().has_value());

    const std::pair<QueueManagerViewError, std::string> rows[] = {
        {QueueManagerViewError::invalidServerVersion(), L::invalidServerVersionTitle()},
        {QueueManagerViewError::loading(app::QueueFailure(velisto::BaseRestControllerError::http({500, {}, std::string(5000, 'x'), {}}))),
         L::callCenterLoadingErrorTitle()},
    };
    for (const auto& [error, title] : rows) {
        // The second error is sent while the first alert is still open, without a click on OK. The
        // alert must follow the replacement, so it is read afresh from the view after each drain.
        model->error.send(error);
        drain();
        ASSERT_NE(view->alert(), nullptr);
        EXPECT_EQ(view->alert()->text().toStdString(), title);
        // The loading error carries an answer of 5000 characters, which must reach the alert in at
        // most 401.
        EXPECT_LE(view->alert()->informativeText().size(), 401) << "an answer's text is cut";
    }
    // A good reload clears the error, and the alert goes with it.
    model->load();
    // The last row left a loading error in the model, so the wait really depends on the reload
    // succeeding. pumpUntil() drains before checking, so the view has had its turn when the alert
    // is tested.
    ASSERT_TRUE(pumpUntil([this] { return !model->error.value(); }));
    EXPECT_EQ(view->alert(), nullptr);
}

TEST_F(QueueScreen, TheTableDrawsStatusCirclesInTheirColours) {
    // The ids rise in the order of the expected colours. The table sorts by id at first, so row 0
    // is offline, row 1 active, row 2 paused and row 3 in rework.
    ASSERT_TRUE(apptest::serveQueues(apptest::queuesJson({
        {.id = 1, .name = "A", .status = "OFFLINE"},
        {.id = 2, .name = "B", .status = "ACTIVE"},
        {.id = 3, .name = "C", .status = "PAUSED"},
        {.id = 4, .name = "D", .status = "INREWORK"},
    })));
    // Built by hand, without the theme wrapper that show() adds. The expected colours are
    // therefore taken from the theme the table itself sees, not from a fixed one.
    window = std::make_unique<QWidget>();
    view = new QueueManagerView(model, window.get());
    view->setHorizontalSizeClass(UserInterfaceSizeClass::regular);
    new QVBoxLayout(window.get());
    window->layout()->addWidget(view);
    window->resize(900, 700);
    window->show();
    ASSERT_TRUE(pumpUntil([this] { return model->list.value().size() == 4; }));
    auto* table = view->table();
    const auto theme = framework::environmentTheme(table);
    const QColor expected[] = {uikit::toQColor(theme->quorvinRed()), uikit::toQColor(theme->quorvinGreen()),
                               uikit::toQColor(theme->quorvinOrange()), uikit::toQColor(theme->purple())};
    // visualRect() answers in viewport coordinates, so the viewport is grabbed and not the whole
    // table, whose header would shift the rows. The centre of the cell can then be used directly
    // as a pixel position.
    const QImage drawn = table->viewport()->grab().toImage();
    for (int row = 0; row < 4; ++row) {
        const auto index = table->proxy().index(row, QueueListModel::statusColumn);
        EXPECT_EQ(index.data(QueueListModel::StatusColorRole).value<QColor>(), expected[row]) << row;
        const QPoint centre = table->visualRect(index).center();
        EXPECT_EQ(QColor(drawn.pixel(centre)).rgb(), expected[row].rgb()) << "drawn circle of row " << row;
    }
}

TEST_F(QueueScreen, ColumnWidthsFollowTheIdiom) {
    using W = std::array<double, QueueListModel::kColumnCount>;
    // The name column is given as 0 because it stretches over what is left. Without the mac idiom
    // the four middle widths grow by 1.3, for example 55 × 1.3 = 71.5 and 45 × 1.3 = 58.5; the
    // first and last columns stay as they are.
    EXPECT_EQ(app::QueueTable::columnWidths(true), (W{25, 0, 55, 45, 60, 40, 280}));
    EXPECT_EQ(app::QueueTable::columnWidths(false), (W{25, 0, 71.5, 58.5, 78, 52, 280}));
    for (bool mac : {true, false}) {
        app::QueueTable table(model, mac);
        const auto widths = app::QueueTable::columnWidths(mac);
        // Column 1 is left out, as its size comes from stretching. Header sections are whole
        // pixels, and lround() rounds halves away from zero: 71.5 becomes 72 and 58.5 becomes 59.
        for (int column : {0, 2, 3, 4, 5, 6})
            EXPECT_EQ(table.horizontalHeader()->sectionSize(column), std::lround(widths[static_cast<std::size_t>(column)]));
        EXPECT_EQ(table.horizontalHeader()->sectionResizeMode(1), QHeaderView::Stretch);
        EXPECT_EQ(table.model()->headerData(2, Qt::Horizontal).toString().toStdString(),
                  framework::L10n::callCenterQueueWaiting());
        EXPECT_EQ(table.model()->headerData(6, Qt::Horizontal).toString(), "");
    }
}

TEST_F(QueueScreen, HeadersSortNumbersAsNumbersAndStatusesInTheirOrder) {
    ASSERT_TRUE(apptest::serveQueues(apptest::queuesJson({
        {.id = 1, .name = "Queue 10", .status = "INREWORK", .waiting = 10},
        {.id = 2, .name = "queue 2", .status = "ACTIVE", .waiting = 100},
        {.id = 3, .name = "Queue 9", .status = "OFFLINE", .waiting = 9},
        {.id = 4, .name = "Queue 9b", .status = "PAUSED", .waiting = 9},
    })));
    show(900, UserInterfaceSizeClass::regular, 4);
    auto* header = view->table()->horizontalHeader();
    // Mouse events of a header go to its viewport. The click lands in the middle of the section,
    // since a press near an edge would grab the resize handle instead of sorting.
    auto click = [header](int column) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, 5));
    };
    // Compared as text, 10, 100, 9, 9 would already be in order and give 1, 2, 3, 4; only a
    // numeric comparison puts ids 3 and 4 first.
    click(QueueListModel::waitingColumn);
    EXPECT_EQ(tableIds(), (std::vector<std::int64_t>{3, 4, 1, 2})) << "9 before 10 before 100, ties in list order";
    click(QueueListModel::waitingColumn);
    // The second click turns the order round, but not the ties: 3 still stands before 4, so this
    // is a stable descending sort and not the ascending list read backwards.
    EXPECT_EQ(tableIds(), (std::vector<std::int64_t>{2, 1, 3, 4}));
    // A plain character comparison would put "Queue 10" first and "queue 2" last; the expected
    // order ignores case and compares the digits as numbers.
    click(QueueListModel::nameColumn);
    EXPECT_EQ(tableIds(), (std::vector<std::int64_t>{2, 3, 4, 1})) << "queue 2, Queue 9, Queue 9b, Queue 10";
    // Alphabetical order of the status names would give 2, 1, 3, 4, so this result shows that the
    // statuses are ranked.
    click(QueueListModel::statusColumn);
    EXPECT_EQ(tableIds(), (std::vector<std::int64_t>{3, 2, 4, 1})) << "offline, active, paused, in rework";
    click(QueueListModel::buttonsColumn);
    EXPECT_EQ(tableIds(), (std::vector<std::int64_t>{3, 2, 4, 1})) << "the buttons do not sort";
    EXPECT_EQ(header->sortIndicatorSection(), QueueListModel::statusColumn);
    // A reload keeps the chosen order.
    auto reloaded = std::make_shared<bool>(false);
    // The list already holds four rows, so its size cannot tell when the reload is done; the
    // callback does. The flag is shared so that an answer arriving after a failed wait still
    // writes to living memory.
    model->load([reloaded] { *reloaded = true; });
    ASSERT_TRUE(pumpUntil([reloaded] { return *reloaded; }));
    EXPECT_EQ(tableIds(), (std::vector<std::int64_t>{3, 2, 4, 1}));
}

TEST_F(QueueScreen, HostileNamesShowOnOneLine) {
    const std::string longName(10000, 'x');
    ASSERT_TRUE(apptest::serveQueues(apptest::queuesJson({
        {.id = 1, .name = longName, .status = "ACTIVE"},
        {.id = 2, .name = "two\nlines\r\u202Eevil\u2028end\t!", .status = "ACTIVE"},
        {.id = 3, .name = "Normal \xF0\x9F\x98\x80 name", .status = "ACTIVE"},
    })));
    show();
    auto* table = view->table();
    // The normal row height is taken as the measure: a line break that got through could make a
    // row taller.
    const int height = table->verticalHeader()->defaultSectionSize();
    for (int row = 0; row < 3; ++row) {
        const auto shown = table->proxy().index(row, QueueListModel::nameColumn).data().toString();
        EXPECT_FALSE(shown.contains('\n') || shown.contains('\r') || shown.contains(QChar(0x202E)) ||
                     shown.contains(QChar(0x2028)) || shown.contains('\t'))
            << shown.toStdString();
        // The extra character is the ellipsis that marks a cut, checked below for the
        // 10000-character name.
        EXPECT_LE(shown.size(), QueueListModel::kShownNameLength + 1);
        EXPECT_EQ(table->rowHeight(row), height);
    }
    EXPECT_TRUE(table->proxy().index(0, 1).data().toString().endsWith(QChar(0x2026)));
    EXPECT_EQ(table->proxy().index(2, 1).data().toString(), QString::fromUtf8("Normal \xF0\x9F\x98\x80 name"));
    // The emoji takes two UTF-16 units, so the name has 257. The expected 256 are the 255 letters
    // and the mark of the cut: the emoji is dropped whole and not halved.
    EXPECT_EQ(QueueListModel::shownName(std::string(255, 'a') + "\xF0\x9F\x98\x80").size(), 255 + 1)
        << "a cut never splits a character";
    // Forces a real paint of all three names, which reading the model's data alone would not do.
    EXPECT_FALSE(table->viewport()->grab().isNull());
    EXPECT_EQ(table->textElideMode(), Qt::ElideRight);
}

TEST_F(QueueScreen, ButtonsAreEnabledByTheQueuesStatuses) {
    // Left empty, so the statuses alone decide. A transition under way also disables its button,
    // which the double-click test covers.
    app::TransitionRuns runs;
    using T = Transition;
    auto info = [](AgentStatus status) {
        app::QueueInfo made;
        made.status = status;
        return made;
    };
    const std::pair<AgentStatus, std::vector<T>> rows[] = {
        {AgentStatus::offline, {T::login}},
        {AgentStatus::active, {T::logout, T::pause, T::rework}},
        {AgentStatus::paused, {T::logout, T::resume}},
        {AgentStatus::inrework, {T::logout, T::resume}},
    };
    // The enabled transitions are gathered in the order of kAllTransitions and compared as
    // vectors, so the expected lists must be written in that order too.
    for (const auto& [status, enabled] : rows) {
        std::vector<T> shown;
        for (auto transition : app::kAllTransitions)
            if (app::QueueButtonCells::isEnabled(info(status), transition, runs)) shown.push_back(transition);
        EXPECT_EQ(shown, enabled) << velisto::rawValue(status);
    }
    app::MultiQueueButtonView all;
    all.setInfos({});
    for (auto transition : app::kAllTransitions) EXPECT_FALSE(all.button(transition)->isEnabled());
    // For several queues a button is enabled when at least one of them allows it: the offline one
    // brings login, the paused one logout and resume. Pause and rework stay off because neither
    // queue allows them.
    all.setInfos({info(AgentStatus::offline), info(AgentStatus::paused)});
    std::vector<T> enabled;
    for (auto transition : app::kAllTransitions)
        if (all.button(transition)->isEnabled()) enabled.push_back(transition);
    EXPECT_EQ(enabled, (std::vector<T>{T::login, T::logout, T::resume}));
    for (auto transition : app::kAllTransitions) {
        EXPECT_EQ(all.button(transition)->toolTip().toStdString(), app::transitionTooltip(transition));
        EXPECT_EQ(all.button(transition)->accessibleDescription(), all.button(transition)->toolTip());
        EXPECT_EQ(all.button(transition)->width(), 50);
    }
    EXPECT_EQ(app::transitionTooltip(T::rework), framework::L10n::callCenterTooltipQueueReworking());
}

// The buttons are drawn once per look and copied: every copy must match the
// button drawn afresh, whatever came before it, at any whole-pixel place,
// pixel ratio and tint, and a painter that moves by half a pixel must still
// get the exact drawing.
TEST_F(QueueScreen, CopiedButtonsMatchTheButtonsDrawnAfresh) {
    struct Case {
        QRect rect;
        app::Transition transition;
        bool enabled;
        bool pressed;
        QColor tint;
        qreal ratio;
        QPointF shift;
    };
    // The second to fifth cases change one property of the first: tint, place, enabled, pressed. A
    // stored picture looked up by too few properties would show up here as the previous colour or
    // state. The last case is the first again with the painter moved by whole pixels, where a copy
    // is still exact.
    const Case cases[] = {
        {{3, 5, 44, 28}, app::Transition::login, true, false, Qt::red, 1, {}},
        {{3, 5, 44, 28}, app::Transition::login, true, false, Qt::blue, 1, {}},
        {{51, 40, 44, 28}, app::Transition::login, true, false, Qt::red, 1, {}},
        {{3, 5, 44, 28}, app::Transition::login, false, false, Qt::red, 1, {}},
        {{3, 5, 44, 28}, app::Transition::login, true, true, Qt::red, 1, {}},
        {{3, 5, 44, 20}, app::Transition::pause, true, false, Qt::red, 1, {}},
        {{3, 5, 44, 28}, app::Transition::pause, true, false, Qt::red, 2, {}},
        {{3, 5, 44, 28}, app::Transition::resume, true, false, Qt::red, 1, {0.5, 0}},
        {{3, 5, 44, 28}, app::Transition::login, true, false, Qt::red, 1, {7, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect.x() << "," << c.rect.y() << " " << c.rect.height() << " transition "
                                        << static_cast<int>(c.transition) << " enabled " << c.enabled << " tint "
                                        << c.tint.name().toStdString() << " ratio " << c.ratio);
        // Runs either drawing function on an equal white canvas. Ratio 2 doubles the pixels to 240
        // × 180 while the rectangle stays in logical units, so the same coordinates fit all cases.
        auto frame = [&](auto draw) {
            QImage image(QSize(120, 90) * c.ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(c.ratio);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.translate(c.shift);
            draw(painter, c.rect, c.transition, c.enabled, c.pressed, c.tint);
            return image;
        };
        const QImage copied = frame(app::paintTransitionButton);
        const QImage fresh = frame(app::drawTransitionButton);
        // Blending a faint picture over the frame first and then over the
        // row rounds a shade apart at most.
        ASSERT_EQ(copied.size(), fresh.size());
        // The largest difference found in a single colour or alpha channel over the whole picture,
        // including the area around the button, so a copy that paints outside its place is noticed
        // as well.
        int largest = 0;
        for (int y = 0; y < fresh.height(); ++y)
            for (int x = 0; x < fresh.width(); ++x) {
                const QRgb a = copied.pixel(x, y), b = fresh.pixel(x, y);
                largest = std::max({largest, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            }
        EXPECT_LE(largest, 1);
        // Two blank pictures would also match. Comparing with a frame on which nothing was drawn
        // makes sure that there was a button to compare.
        EXPECT_NE(fresh, frame([](auto&...) {}));
    }
}

TEST_F(QueueScreen, ADoubleClickStartsOneRunAndTheNextListShowsItsEffect) {
    ASSERT_TRUE(apptest::serveStatusChanges(600));
    show();
    // All queues: the second click comes while the first run's request waits.
    auto* pause = view->buttons()->button(Transition::pause);
    ASSERT_TRUE(pause->isEnabled());
    QTest::mouseClick(pause, Qt::LeftButton);
    EXPECT_FALSE(pause->isEnabled()) << "disabled while its run goes on";
    QTest::mouseClick(pause, Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([pause] { return !pause->isRunning(); }));
    // One request although the button stands for all queues: only Sales (id 1) is active. Support
    // is paused already and Back office is offline, so neither can be paused.
    EXPECT_EQ(apptest::statusRequests(), std::vector<std::string>{"1/agentStatus/PAUSED"});

    // One queue's row: Support (id 3) is paused; resume it twice quickly.
    auto* table = view->table();
    const int row = 2;  // ids 1, 2, 3 by id
    ASSERT_EQ(tableIds()[row], 3);
    const QRect resume = table->buttonRect(row, Transition::resume);
    // The buttons in a row are painted, not widgets, so the click goes to the viewport at the
    // place buttonRect() reports.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, resume.center());
    // Runs are kept by queue id and transition together, so this one blocks a second resume of
    // Support and nothing else.
    EXPECT_TRUE(table->runs().isRunning({3, Transition::resume}));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, resume.center());
    ASSERT_TRUE(pumpUntil([table] { return !table->runs().isRunning({3, Transition::resume}); }));
    EXPECT_EQ(apptest::statusRequests(),
              (std::vector<std::string>{"1/agentStatus/PAUSED", "3/agentStatus/ACTIVE"}));
    // The reload after the run shows the new statuses.
    const auto& queues = table->queues();
    // An unknown id yields offline, a status that neither check below expects, so a queue missing
    // from the list fails the test. The list is read without further waiting: a run must count as
    // running until its reload has arrived.
    auto statusOf = [&queues](std::int64_t id) {
        for (const auto& info : queues.list())
            if (info.id == id) return info.status;
        return AgentStatus::offline;
    };
    EXPECT_EQ(statusOf(1), AgentStatus::paused);
    EXPECT_EQ(statusOf(3), AgentStatus::active);
    const int sales = tableIds()[0] == 1 ? 0 : -1;
    ASSERT_EQ(sales, 0);
    EXPECT_TRUE(app::QueueButtonCells::isEnabled(
        queues.info(table->proxy().index(sales, 0).data(QueueListModel::RowRole).toInt()), Transition::resume,
        table->runs()))
        << "Sales is paused now";
    // A disabled button does nothing.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->buttonRect(1, Transition::pause).center());
    drain();
    EXPECT_EQ(apptest::statusRequests().size(), 2u) << "Back office is offline: pause is disabled";
}

TEST_F(QueueScreen, TheViewCountsItselfInWhileShownAndOutWhenHiddenOrDestroyed) {
    show();
    EXPECT_EQ(model->viewsConnected(), 1);
    EXPECT_TRUE(model->reloading());
    view->hide();
    EXPECT_EQ(model->viewsConnected(), 0);
    EXPECT_FALSE(model->reloading());
    view->show();
    EXPECT_EQ(model->viewsConnected(), 1);
    // A second view of the same model; the first leaves, reloads go on.
    QueueManagerView second(model);
    second.show();
    EXPECT_EQ(model->viewsConnected(), 2);
    // Deleted while visible, without hide(), so the destructor path has to count the view out. Qt
    // takes the widget out of its parent by itself, and the null pointer keeps TearDown and later
    // code off it.
    delete view;
    view = nullptr;
    EXPECT_EQ(model->viewsConnected(), 1);
    EXPECT_TRUE(model->reloading());
    second.hide();
    EXPECT_EQ(model->viewsConnected(), 0);
    EXPECT_FALSE(model->reloading());
}

TEST_F(QueueScreen, ThemeObservedHandsEveryNewThemeToItsTree) {
    const auto themes = framework::DavirazizuThemes::all();
    ASSERT_GE(themes.size(), 2u);
    // Declared before `observed`, and so destroyed after it: the publisher outlives its
    // subscriber.
    platform::CurrentValueSubject<framework::ThemeRef> published(themes[0]);
    // Counts the theme events that reach it. It sits below `content`, not directly in the wrapper,
    // so the count shows that an event travels down the tree.
    struct Probe : QWidget {
        int changes = 0;
        bool event(QEvent* event) override {
            if (event->type() == app::ThemeObserved::themeChangeEvent()) ++changes;
            return QWidget::event(event);
        }
    };
    auto* content = new QWidget;
    auto* probe = new Probe;
    probe->setParent(content);
    app::ThemeObserved observed(content, themes[0], published.publisher());
    EXPECT_EQ(framework::environmentTheme(probe), themes[0]);
    // Building the wrapper may already have delivered an event, so only the increase is checked.
    // Nothing is drained after send(), which means the new theme must arrive within the call.
    const int before = probe->changes;
    published.send(themes[1]);
    EXPECT_EQ(observed.theme(), themes[1]);
    EXPECT_EQ(framework::environmentTheme(probe), themes[1]);
    EXPECT_EQ(probe->changes, before + 1);
    published.send(themes[1]);
    EXPECT_EQ(probe->changes, before + 1) << "the same theme again changes nothing";
}

TEST_F(QueueScreen, TheMainWindowsCallCenterTabReloadsOnlyWhileSelected) {
    // Switched on before the controller is built, so that the call-centre tab is there from the
    // start.
    framework::SharedDefaults::shared().callCenterAvailable.setWrappedValue(true);
    // The callbacks only have to exist and do nothing; the queue source alone is real and leads to
    // the test server. The controller makes its own model from it, and the fixture's model plays
    // no part in this test.
    app::MainViewController::Services services;
    services.openSettingsScene = [] {};
    services.setDND = [](bool) {};
    services.timelineBadgeSum = [] { return std::int64_t{0}; };
    services.checkMicrophonePermissionAndRegisterSIP = [] {};
    services.loadAppCast = [] {};
    services.queueRestSource = client.source();
    auto main = std::make_unique<QMainWindow>();
    auto* controller = new app::MainViewController(services, main.get());
    main->setCentralWidget(controller);
    main->resize(1000, 720);
    main->show();
    drain();
    const auto& holder = controller->queueController();
    EXPECT_EQ(holder.contentViewController->title().toStdString(), framework::L10n::menuCallCenter());
    // The screen exists before its tab is chosen, so building it must not count as showing it;
    // otherwise the model would reload in the background from launch.
    auto* screen = controller->queueManagerView();
    ASSERT_NE(screen, nullptr);
    auto tabModel = screen->model();
    EXPECT_EQ(tabModel->viewsConnected(), 0) << "not shown before the tab is chosen";
    auto* tabs = controller->embededTabbarController();
    QTest::mouseClick(tabs->itemButton(holder.navigationViewController), Qt::LeftButton);
    drain();
    EXPECT_EQ(tabModel->viewsConnected(), 1);
    ASSERT_TRUE(pumpUntil([&tabModel] { return tabModel->list.value().size() == 3; }));
    ASSERT_NE(screen->table(), nullptr);
    // Another tab: counted out.
    controller->selectKeypad();
    drain();
    EXPECT_EQ(tabModel->viewsConnected(), 0);
    // Back, then the call centre goes away while shown.
    QTest::mouseClick(tabs->itemButton(holder.navigationViewController), Qt::LeftButton);
    drain();
    EXPECT_EQ(tabModel->viewsConnected(), 1);
    // The setting is changed while the tab is selected, which is the harder case: the view has to
    // be counted out without the user leaving the tab.
    framework::SharedDefaults::shared().callCenterAvailable.setWrappedValue(false);
    drain();
    EXPECT_EQ(tabModel->viewsConnected(), 0);
    EXPECT_FALSE(tabModel->reloading());
    main.reset();
    drain();
    // The defaults are shared by the whole process, so the setting is put back for later tests,
    // and only after the window is gone, so that this controller no longer reacts to it.
    framework::SharedDefaults::shared().callCenterAvailable.setWrappedValue(true);
}

}  // namespace
