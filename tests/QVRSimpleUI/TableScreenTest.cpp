/*
 * Drives a table screen in an offscreen window and checks the cells, focus moves and callbacks
 * that result. A test gives the screen its rows, drains the main queue so that the queued reload
 * builds the cells, then clicks or types into them and reads back both row objects and widgets.
 * Cells are looked up by position, so they have to be fetched after the reload that builds them.
 * The desktop flag and the theme colours are shared by the whole process and have to be put back
 * after a change. Delays are checked by advancing the drainer's clock, and the last tests use
 * cells and text fields alone, without a screen.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <chrono>
#include <cmath>
#include <thread>
#include <string>
#include <vector>

#include "QVRSimpleUI/Appearance.h"
#include "QVRSimpleUI/KitPlatform.h"
#include "QVRSimpleUI/QVRowBuilder.h"
#include "QVRSimpleUI/QVSimpleTableViewController.h"
#include "QVRSimpleUI/SelectViewController.h"
#include "QVRSimpleUI/SelectorViews.h"
#include "QVRSimpleUI/TableCells.h"
#include "uikit/NavigationStack.h"
#include "uikit/OffscreenApp.h"

namespace qvrsimpleui {
namespace {

using namespace std::chrono_literals;
using Type = QVSimpleTableViewRowType;

// Every test starts from a new, still empty screen in desktop mode, shown in a 400 by 600 window;
// tests of the handheld layout switch the flag themselves.
class TableScreen : public ::testing::Test {
protected:
    // The application has to exist before the first widget is made, and the desktop flag is set
    // before the screen so that nothing is built for the other mode. The closing drain runs
    // whatever the construction queued, so a later drain inside a test shows only the effect of
    // that test.
    void SetUp() override {
        uikit::OffscreenApp::instance();
        KitPlatform::setDesktop(true);
        // The fixture holds this as a plain pointer and does not delete it; the stack receives it
        // as its first screen, which is why the tests count 1 before anything is pushed.
        screen = new QVSimpleTableViewController;
        stack = std::make_unique<uikit::NavigationStack>(screen);
        stack->resize(400, 600);
        stack->show();
        main.drain();
    }
    void TearDown() override {
        // The window goes first, while the application and the drainer still exist. Work left over
        // from its destruction then runs here and not in the next test, and the flag is reset
        // because some tests leave it on handheld.
        stack.reset();
        QApplication::processEvents();
        main.drain();
        KitPlatform::setDesktop(true);
    }
    // Sets one section of rows and lets the queued reload run.
    void show(RowList rows) {
        // The header checks below search for a label with the text "S", so this title is part of
        // what they rely on. The rows land in section 0, the default section of cell and tap.
        screen->setSimpleSections({QVSimpleTableViewSection::make()->withTitle("S")->withRows([&] { return rows; })});
        main.drain();
    }
    // Takes the row first and the section second, the reverse of the table's own index order. The
    // result is null until a reload has built the cell.
    QWidget* cell(int row, int section = 0) { return screen->tableView()->cellAt({section, row}); }
    // The click lands 5 pixels from the top left corner, so it hits the row and not a control at
    // its right end, such as a switch. A failed null check leaves only this helper, and the
    // calling test goes on.
    void tap(int row, int section = 0) {
        QWidget* c = cell(row, section);
        ASSERT_NE(c, nullptr);
        QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(5, 5));
    }

    // Declared before the stack, so that it is constructed earlier and destroyed later than the
    // window whose reloads it runs.
    uikit::MainQueueDrainer main;
    QVSimpleTableViewController* screen = nullptr;
    std::unique_ptr<uikit::NavigationStack> stack;
};

TEST_F(TableScreen, CountsChangeAtOnceWidgetsAfterTheMainQueueDrains) {
    // No title is given to this section, which matters for the header check below.
    screen->setSimpleSections(sections(QVSimpleTableViewSection::make()->withRows([] {
        return rows(QVSimpleTableViewRow::make("a", Type::default_), QVSimpleTableViewRow::make("b", Type::default_));
    })));
    // Read before any drain, so these numbers come from the sections just set and not from
    // widgets. Asking for section 5 of 1 gives 0 rows instead of failing.
    EXPECT_EQ(screen->numberOfSections(), 1);
    EXPECT_EQ(screen->numberOfRowsInSection(0), 2);
    EXPECT_EQ(screen->numberOfRowsInSection(5), 0);
    // A section that does not exist has no title at all, while an existing section without a title
    // gives an empty string, so a caller can tell the two apart.
    EXPECT_FALSE(screen->titleForHeaderInSection(3));
    EXPECT_EQ(screen->titleForHeaderInSection(0), "");
    // Rows count from zero, so row 2 is one past the end of a section with two rows and gives
    // null.
    EXPECT_EQ(screen->simpleRowForIndexPath({0, 2}), nullptr);
    EXPECT_EQ(cell(0), nullptr);
    main.drain();
    ASSERT_NE(cell(1), nullptr);
    EXPECT_EQ(static_cast<uikit::TableCell*>(cell(1))->textLabel()->text(), "b");
}

TEST_F(TableScreen, FollowsAppearanceChangesOnTheMainQueue) {
    // These are copies, since the accessors hand out the shared colours themselves and the test
    // assigns to them below.
    const QColor background = Appearance::defaultBackgroundColor();
    const QColor text = Appearance::defaultBackgroundTextColor();
    auto row = QVSimpleTableViewRow::make("a", Type::default_);
    show(rows(row));
    EXPECT_EQ(screen->tableView()->backgroundColor(), background);
    Appearance::defaultBackgroundColor() = QColor(1, 2, 3);
    Appearance::defaultBackgroundTextColor() = QColor(200, 0, 0);
    // The announcement only queues the update: the table still has its old background on the next
    // line and takes the new one with the drain.
    Appearance::didChangePublisher().send(true);
    EXPECT_EQ(screen->tableView()->backgroundColor(), background);
    main.drain();
    EXPECT_EQ(screen->tableView()->backgroundColor(), QColor(1, 2, 3));
    QLabel* header = nullptr;  // the newest: replaced labels wait for their deletion
    // Children come in the order they were added, so the loop runs to the end and keeps the last
    // match. Searching direct children only leaves out the labels inside cells.
    for (auto* label : screen->tableView()->widget()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        if (label->text() == "S") header = label;
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->text(), "S");
    EXPECT_EQ(header->palette().color(QPalette::WindowText), QColor(200, 0, 0));
    // The row was given no colour of its own, so it reports the kit's cell colour.
    EXPECT_EQ(row->backgroundColor(), Appearance::cellBackgroundColor());
    // Without these two lines later tests would start from the test colours.
    Appearance::defaultBackgroundColor() = background;
    Appearance::defaultBackgroundTextColor() = text;
}

// A theme made for a dark background (white text, clear background) on
// the kit's grey: headers stay readable, the switch row reads title then
// switch, and a detail row shows its own title colour (the white on red of
// a destructive row).
TEST_F(TableScreen, RowsAndHeadersStayReadableUnderAThemeForAnotherBackground) {
    const QColor background = Appearance::defaultBackgroundColor();
    const QColor text = Appearance::defaultBackgroundTextColor();
    // Alpha 0 makes this background fully clear, so white text would have nothing dark behind it.
    Appearance::defaultBackgroundColor() = QColor(0, 0, 0, 0);
    Appearance::defaultBackgroundTextColor() = QColor(Qt::white);
    // Announced and drained before the rows are shown, so the cells are built with the new theme
    // already in force.
    Appearance::didChangePublisher().send(true);
    main.drain();
    auto red = QVSimpleTableViewRow::make("Leave", Type::detail)
                   ->withBackgroundColor(QColor(Qt::red))
                   ->withTitleColor(QColor(Qt::white));
    show(rows(QVSimpleTableViewRow::make("Pick-up", Type::switch_), red));
    EXPECT_EQ(screen->tableView()->backgroundColor().alpha(), 255) << "a clear theme colour falls back to grey";
    QLabel* header = nullptr;  // the newest: replaced labels wait for their deletion
    for (auto* label : screen->tableView()->widget()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        if (label->text() == "S") header = label;
    ASSERT_NE(header, nullptr);
    const QColor shown = header->palette().color(QPalette::WindowText);
    // Lightness runs from 0 to 1, so text and background have to be about a third of the scale
    // apart. Pure white text at 1.0, for example, passes only on a background of 0.67 or darker.
    EXPECT_GE(std::abs(shown.lightnessF() - screen->tableView()->backgroundColor().lightnessF()), 0.33);

    auto* switchCell = static_cast<SimpleTableViewSwitchCell*>(cell(0));
    // The position limits below assume this width: 200 is the middle of a 400 pixel row. Events
    // are processed so that the layout has settled before any geometry is read.
    switchCell->resize(400, 44);
    QApplication::processEvents();
    QLabel* title = nullptr;
    for (auto* label : switchCell->findChildren<QLabel*>())
        if (label->text() == "Pick-up") title = label;
    ASSERT_NE(title, nullptr);
    EXPECT_LT(title->geometry().left(), 40) << "the title starts the row";
    EXPECT_GT(switchCell->simpleSwitcth()->geometry().left(), 200) << "the switch ends it";
    EXPECT_EQ(static_cast<uikit::TableCell*>(cell(1))->textLabel()->palette().color(QPalette::WindowText),
              QColor(Qt::white));
    Appearance::defaultBackgroundColor() = background;
    Appearance::defaultBackgroundTextColor() = text;
    // The restored colours are announced too, so that listeners end up on them and not on the
    // clear theme.
    Appearance::didChangePublisher().send(true);
    main.drain();
}

TEST_F(TableScreen, OneCellKindPerRowType) {
    auto selector = GenericItemSelector<std::string>::make({"x", "y"}, std::string("x"), "Pick", std::nullopt, false,
                                                           false, [](const std::string&) {});
    // The order fixes the indexes used below: rows 0 to 8 cover the row types, and the selector
    // goes into the same list as row 9.
    show(rows(QVSimpleTableViewRow::make("d", Type::default_), QVSimpleTableViewRow::make("t", Type::detail),
              QVSimpleTableViewRow::make("s", Type::switch_), QVSimpleTableViewRow::make("c", Type::checkmark),
              QVSimpleTableViewRow::make("tv", Type::textView), QVSimpleTableViewRow::make("ts", Type::textViewSecure),
              QVSimpleTableViewRow::make("ct", Type::centeredTitle),
              QVSimpleTableViewRow::make("cb", Type::customBuilder), QVSimpleTableViewRow::make("r", Type::radio),
              selector));
    // The class name is compared because a cast would also accept a subclass; this row has to be
    // the plain cell itself.
    EXPECT_EQ(cell(0)->metaObject()->className(), std::string("uikit::TableCell"));
    EXPECT_EQ(static_cast<uikit::TableCell*>(cell(1))->detailTextLabel()->isVisibleTo(cell(1)), true);
    EXPECT_NE(qobject_cast<SimpleTableViewSwitchCell*>(cell(2)), nullptr);
    EXPECT_NE(static_cast<uikit::TableCell*>(cell(3))->accessoryView(), nullptr);
    auto* text = qobject_cast<QVTableViewTextFieldCell*>(cell(4));
    auto* secure = qobject_cast<QVTableViewTextFieldCell*>(cell(5));
    // The test stops here if either cast failed, since both pointers are used next.
    ASSERT_TRUE(text && secure);
    EXPECT_FALSE(text->textField()->isSecureTextEntry());
    EXPECT_TRUE(secure->textField()->isSecureTextEntry());
    EXPECT_EQ(static_cast<uikit::TableCell*>(cell(6))->textLabel()->alignment(), Qt::AlignCenter);
    EXPECT_EQ(cell(7)->metaObject()->className(), std::string("uikit::TableCell"));
    EXPECT_NE(qobject_cast<LeftHostingCell*>(cell(8)), nullptr);
    auto* hosting = qobject_cast<HostingCell*>(cell(9));
    ASSERT_NE(hosting, nullptr);
    EXPECT_EQ(hosting->textLabel()->text(), "Pick");

    // Changing the flag does not rebuild existing cells, so the table is reloaded by hand. This
    // reload takes effect without a drain, and the cells are fetched again because the same rows
    // now give other kinds of cell.
    KitPlatform::setDesktop(false);
    screen->tableView()->reloadData();
    EXPECT_NE(static_cast<uikit::TableCell*>(cell(8))->accessoryView(), nullptr);  // radio as checkmark
    auto* detail = static_cast<uikit::TableCell*>(cell(9));
    // The handheld selector row shows the current choice as detail text with an arrow, in place of
    // the hosted picker.
    EXPECT_EQ(detail->detailTextLabel()->text(), "x");
    EXPECT_EQ(detail->accessoryType(), uikit::TableCell::Accessory::disclosureIndicator);
}

TEST_F(TableScreen, SwitchRowsFlipOnTapUnlessDisabled) {
    std::vector<bool> changes;
    int selected = 0;
    auto on = QVSimpleTableViewRow::make("On", Type::switch_)->onChangeBoolValue([&](bool v) { changes.push_back(v); });
    auto off = QVSimpleTableViewRow::make("Off", Type::switch_)
                   ->withUserInteractionEnabled(false)
                   ->onChangeBoolValue([&](bool v) { changes.push_back(v); })
                   ->onSelect([&](QWidget*) { ++selected; });
    show(rows(on, off));
    // The row starts off, so one tap turns it on and reports true once.
    tap(0);
    EXPECT_TRUE(on->isOn());
    EXPECT_EQ(changes, std::vector<bool>{true});
    // The disabled row neither flips nor reports a change, so the list still has the one entry
    // from the first row. Its select block runs all the same, which makes the count 1.
    tap(1);
    EXPECT_FALSE(off->isOn());
    EXPECT_EQ(changes.size(), 1u);
    EXPECT_EQ(selected, 1);
    EXPECT_FALSE(static_cast<SimpleTableViewSwitchCell*>(cell(1))->simpleSwitcth()->isEnabled());
}

TEST_F(TableScreen, CheckmarkFallsBackToTheKitImagesUnlessBothIconsAreSet) {
    QImage red(25, 25, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QImage green(25, 25, QImage::Format_ARGB32);
    green.fill(Qt::green);
    // Both rows are on and have a red active icon, so they differ in whether an inactive icon is
    // set as well. One icon alone is ignored, which avoids mixing it with a kit image for the
    // other state.
    show(rows(QVSimpleTableViewRow::make("only active", Type::checkmark)->isOn(true)->withActiveIcon(red),
              QVSimpleTableViewRow::make("both", Type::checkmark)
                  ->isOn(true)
                  ->withActiveIcon(red)
                  ->withInactiveIcon(green)
                  ->withImageRenderMode(ImageRenderingMode::alwaysOriginal)));
    auto accessory = [&](int row) {
        return static_cast<QLabel*>(static_cast<uikit::TableCell*>(cell(row))->accessoryView())->pixmap().toImage();
    };
    // Pixel 12, 12 is the middle of a 25 by 25 icon. Red there would mean the lone icon had been
    // used.
    EXPECT_NE(accessory(0).pixelColor(12, 12), QColor(Qt::red));
    // The row is on, so the image it falls back to is the full checkmark.
    EXPECT_EQ(accessory(0).size(), Appearance::checkMarkFull()->size());
    EXPECT_EQ(accessory(1).pixelColor(12, 12), QColor(Qt::red));
}

TEST_F(TableScreen, RadioRows) {
    std::vector<bool> changes;
    auto radio = QVSimpleTableViewRow::make("R", Type::radio)->onChangeBoolValue([&](bool v) { changes.push_back(v); });
    show(rows(radio));
    auto* hosted = qobject_cast<CustomRadioButton*>(static_cast<LeftHostingCell*>(cell(0))->contentController());
    ASSERT_NE(hosted, nullptr);
    // The click goes to the hosted button itself. It only reports true: the row and the button
    // both stay off, so whoever receives the report has to set the new state.
    QTest::mouseClick(hosted->button(), Qt::LeftButton);
    EXPECT_EQ(changes, std::vector<bool>{true});
    EXPECT_FALSE(radio->isOn());
    EXPECT_FALSE(hosted->button()->isChecked());

    KitPlatform::setDesktop(false);
    screen->tableView()->reloadData();
    tap(0);
    // The handheld tap reports true a second time, where a row that toggled itself would have
    // reported false.
    EXPECT_EQ(changes, (std::vector<bool>{true, true}));
}

TEST_F(TableScreen, ReturnMovesFocusWithinTheSection) {
    std::vector<std::string> returned;
    // The plain row "x" sits between the text rows to show that Return skips rows without a text
    // field: focus goes from row 0 to row 2.
    show(rows(QVSimpleTableViewRow::make("1", Type::textView), QVSimpleTableViewRow::make("x", Type::default_),
              QVSimpleTableViewRow::make("2", Type::textView),
              QVSimpleTableViewRow::make("3", Type::textView)
                  ->withReturnKeyType(ReturnKeyType::done)
                  ->withReturnKeyBlock([&](const std::string& t) { returned.push_back(t); })));
    // Qt gives a widget the keyboard focus only inside the active window, so the focus checks
    // would fail without this.
    QApplication::setActiveWindow(stack.get());
    auto* first = static_cast<QVTableViewTextFieldCell*>(cell(0))->textField();
    auto* second = static_cast<QVTableViewTextFieldCell*>(cell(2))->textField();
    auto* third = static_cast<QVTableViewTextFieldCell*>(cell(3))->textField();
    first->setFocus();
    QTest::keyClick(first, Qt::Key_Return);
    EXPECT_TRUE(second->hasFocus());
    // The keys are sent straight to the third field, so it needs no focus first. Its Return block
    // receives the text typed so far.
    QTest::keyClicks(third, "abc");
    QTest::keyClick(third, Qt::Key_Return);
    EXPECT_EQ(returned, std::vector<std::string>{"abc"});
}

TEST_F(TableScreen, FirstResponderRowsTakeTheFocusAfterAQuarterSecondFirstOnly) {
    QApplication::setActiveWindow(stack.get());
    screen->setSimpleSections(sections(QVSimpleTableViewSection::make()->withRows([] {
        return rows(QVSimpleTableViewRow::make("1", Type::textView)->withIsFirstResponder(true),
                    QVSimpleTableViewRow::make("2", Type::textView)->withIsFirstResponder(true));
    })));
    main.drain();  // the reload configures both cells
    auto* first = static_cast<QVTableViewTextFieldCell*>(cell(0));
    auto* second = static_cast<QVTableViewTextFieldCell*>(cell(1));
    EXPECT_TRUE(first->shouldBecomeFirstResponder && second->shouldBecomeFirstResponder);
    // The window opens on the pool, then its timer starts on the main queue.
    // The fake clock stands still meanwhile, so the window still lasts 250 ms.
    for (int i = 0; i < 100; ++i) {
        // The rounds add up to 200 ms of real time for the pool to hand over its timer, and each
        // drain picks up what has arrived.
        std::this_thread::sleep_for(2ms);
        main.drain();
    }
    // Stopping one millisecond short and then adding it pins the delay to exactly 250 ms.
    main.advance(249ms);
    EXPECT_FALSE(first->textField()->hasFocus());
    main.advance(1ms);
    EXPECT_TRUE(first->textField()->hasFocus());
    // Both rows asked for the focus, and the later one must not take it from the first.
    EXPECT_FALSE(second->textField()->hasFocus());
}

TEST_F(TableScreen, HandheldSelectorsToggleOrOpenTheSelectionScreen) {
    KitPlatform::setDesktop(false);
    std::vector<std::string> picked;
    auto two = GenericItemSelector<std::string>::make({"A", "B"}, std::string("A"), "Two", std::nullopt, false, true,
                                                      [&](const std::string& s) { picked.push_back(s); });
    auto three = GenericItemSelector<std::string>::make({"A", "B", "C"}, std::string("A"), "Three", std::nullopt,
                                                        false, true, [&](const std::string& s) { picked.push_back(s); });
    show(rows(two, three));
    // With two choices a tap switches straight to the other one, from A to B, and no screen is
    // pushed.
    tap(0);
    EXPECT_EQ(picked, std::vector<std::string>{"B"});
    EXPECT_EQ(static_cast<uikit::TableCell*>(cell(0))->detailTextLabel()->text(), "B");
    EXPECT_EQ(stack->count(), 1);

    // With three choices a tap cannot tell which one is meant, so the selection screen is pushed
    // and the count becomes 2.
    tap(1);
    ASSERT_EQ(stack->count(), 2);
    auto* select = qobject_cast<SelectViewController*>(stack->top());
    ASSERT_NE(select, nullptr);
    // The pushed screen queues its own reload, and its cells cannot be clicked before that has
    // run.
    main.drain();
    ASSERT_EQ(select->numberOfRowsInSection(0), 3);
    EXPECT_EQ(select->titleForHeaderInSection(0), "Three");
    QTest::mouseClick(select->tableView()->cellAt({0, 2}), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(picked.back(), "C");
    EXPECT_TRUE(select->simpleRowForIndexPath({0, 2})->isOn());
    // The row on the first screen shows the new choice without a further drain.
    EXPECT_EQ(static_cast<uikit::TableCell*>(cell(1))->detailTextLabel()->text(), "C");
    select->popOrDismiss();
    EXPECT_EQ(stack->count(), 1);
}

TEST_F(TableScreen, MultiSelectReportsTickedValuesInListOrder) {
    std::vector<std::vector<std::string>> saved;
    auto* multi = new MultiSelectViewController<std::string>(
        {"A", "B", "C"}, [&](const std::vector<std::string>& v) { saved.push_back(v); });
    stack->push(multi);
    main.drain();
    // Saving with nothing ticked still calls the block, with an empty list.
    multi->onSave();
    // C is ticked before A on purpose: the saved list has A first, following the order of the
    // choices and not of the clicks.
    QTest::mouseClick(multi->tableView()->cellAt({0, 2}), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(multi->tableView()->cellAt({0, 0}), Qt::LeftButton, {}, QPoint(5, 5));
    multi->onSave();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_TRUE(saved[0].empty());
    EXPECT_EQ(saved[1], (std::vector<std::string>{"A", "C"}));
}

TEST_F(TableScreen, DesktopSelectorPickerStoresTheChoice) {
    std::vector<std::string> picked;
    auto selector = GenericItemSelector<std::string>::make({"A", "B"}, std::string("A"), "T", std::nullopt, false,
                                                           false, [&](const std::string& s) { picked.push_back(s); });
    show(rows(selector));
    auto* view = qobject_cast<NonGenericItemSelectorView*>(static_cast<HostingCell*>(cell(0))->contentController());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->picker()->currentText(), "A");
    // Setting the index from code does not raise the activated signal, which Qt keeps for a choice
    // by the user, so it is emitted by hand.
    view->picker()->setCurrentIndex(1);
    emit view->picker()->activated(1);
    EXPECT_EQ(picked, std::vector<std::string>{"B"});
    EXPECT_EQ(screen->simpleRowForIndexPath({0, 0})->itemSelector()->selectedItemIdentifier(), "B");
}

TEST_F(TableScreen, ReadOnlySelectorPickerIsDisabledAndUnmatchedShowsNoChoice) {
    // The fifth argument is what differs in effect here: true disables the picker, while the
    // second selector passes false and stays usable.
    auto readOnly = GenericItemSelector<std::string>::make({"A", "B"}, std::string("B"), "T", std::nullopt, true,
                                                           false, [](const std::string&) {});
    // The value "Q" is not among the choices, so the picker has index -1 and does not fall back to
    // the first entry.
    auto unmatched = GenericItemSelector<std::string>::make({"A", "B"}, std::string("Q"), "T", std::nullopt, false,
                                                            false, [](const std::string&) {});
    show(rows(readOnly, unmatched));
    auto picker = [&](int row) {
        return qobject_cast<NonGenericItemSelectorView*>(static_cast<HostingCell*>(cell(row))->contentController())
            ->picker();
    };
    EXPECT_FALSE(picker(0)->isEnabled());
    EXPECT_EQ(picker(0)->currentText(), "B");
    EXPECT_TRUE(picker(1)->isEnabled());
    EXPECT_EQ(picker(1)->currentIndex(), -1);
    EXPECT_GE(picker(1)->minimumHeight(), 20);
}

TEST(HostingCell, HostedWidthIsAShareOfTheRow) {
    uikit::OffscreenApp::instance();
    // The share is the same for both widths: 300 of 661 is about 0.454, and 320 times that is
    // 145.2, so 145 pixels.
    for (auto [row, hosted] : {std::pair{320, 145}, std::pair{661, 300}}) {
        HostingCell cell(new QWidget);
        cell.resize(row, 44);
        cell.show();
        QApplication::processEvents();
        EXPECT_EQ(cell.contentController()->width(), hosted) << row;
        EXPECT_EQ(cell.contentController()->height(), 44);
        // QRect's right edge is the last pixel inside, hence the added 1. The hosted widget ends 8
        // pixels before the row does: in a row of 320 it covers 167 up to 312.
        EXPECT_EQ(cell.contentController()->geometry().right() + 1, row - 8);
    }
}

// Text fields need no screen, only the application and a clock that the test moves itself.
class TextFieldClock : public ::testing::Test {
protected:
    void SetUp() override { uikit::OffscreenApp::instance(); }
    uikit::MainQueueDrainer main;
};

TEST_F(TextFieldClock, BeginAndEndReportsWithAPerFieldWindow) {
    QVSimpleTextField first;
    QVSimpleTextField second;
    int begun = 0;
    std::vector<QVSimpleTextField*> ended;
    for (auto* f : {&first, &second}) {
        f->didBeginEditingBlock = [&](QVSimpleTextField*) { ++begun; };
        f->didEndEditingBlock = [&](QVSimpleTextField* s) { ended.push_back(s); };
    }
    // The first field's begin is reported 250 ms later, so after 100 ms the count is still 0.
    first.didBeginEdeting();
    main.advance(100ms);
    EXPECT_EQ(begun, 0);
    first.didEndEditing();  // within the first quarter second: swallowed
    second.didBeginEdeting();
    // The first field is now at 250 ms and reports. The second began 100 ms later and is only at
    // 150 ms, so a count of 1 shows that each field has its own delay.
    main.advance(150ms);
    EXPECT_EQ(begun, 1);
    main.advance(1000ms);
    EXPECT_TRUE(ended.empty());
    // This end follows its begin at once and is still reported 250 ms later, so only the field's
    // first window swallows an end, not every begin.
    first.didBeginEdeting();
    first.didEndEditing();
    second.didEndEditing();
    main.advance(249ms);
    EXPECT_TRUE(ended.empty());
    main.advance(1ms);
    EXPECT_EQ(ended, (std::vector<QVSimpleTextField*>{&first, &second}));
}

TEST_F(TextFieldClock, SecureFieldRefusesATypedSpace) {
    QVTableViewTextFieldCell cell;
    auto* field = cell.textField();
    QTest::keyClicks(field, "a b");
    EXPECT_EQ(field->text(), "a b");
    field->clear();
    field->setSecureTextEntry(true);
    QTest::keyClicks(field, "a b");
    EXPECT_EQ(field->text(), "ab");
    // Only typed spaces are refused. Text inserted from code keeps its space and goes in at the
    // cursor, so "ab" becomes "abc d".
    field->insert("c d");
    EXPECT_EQ(field->text(), "abc d");
}

}  // namespace
}  // namespace qvrsimpleui
