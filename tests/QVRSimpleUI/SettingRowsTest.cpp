// Setting-bound rows on a real settings suite in a temporary app-group
// folder, driven through the table screen by clicks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "QVRSimpleUI/Appearance.h"
#include "QVRSimpleUI/KitPlatform.h"
#include "QVRSimpleUI/QVRowBuilder.h"
#include "QVRSimpleUI/SelectorViews.h"
#include "QVRSimpleUI/SettingRows.h"
#include "QVRSimpleUI/TableCells.h"
#include "framework/UserDefaults/CodableDefault.h"
#include "framework/UserDefaults/SharedDefaultsAccess.h"
#include "platform/DefaultsSuite.h"
#include "testsupport/TempDir.h"
#include "uikit/NavigationStack.h"
#include "uikit/OffscreenApp.h"

namespace qvrsimpleui {

enum class Ring { red, green, blue };

// Title and identifier are the same text, so one expected string serves for both. allCases() lets
// a select row be made from a setting alone, without an item list.
template <>
struct SelectItemTraits<Ring> : SelectItemTraitsBase {
    static std::string title(Ring r) { return identifier(r); }
    static std::string identifier(Ring r) {
        switch (r) {
            case Ring::red:
                return "red";
            case Ring::green:
                return "green";
            case Ring::blue:
                // Blue leaves the switch and uses the return below it, which gives the function a
                // result on every path.
                break;
        }
        return "blue";
    }
    static std::vector<Ring> allCases() { return {Ring::red, Ring::green, Ring::blue}; }
};

namespace {

// A setting held in memory, for the value types the suite has no coder for.
template <class T>
struct MemorySetting {
    // Shared, so copies of this struct read and write one value and a test can see through its own
    // copy what a row stored.
    std::shared_ptr<platform::CurrentValueSubject<T>> subject;
    std::string name;
    T wrappedValue() const { return subject->value(); }
    void setWrappedValue(const T& v) { subject->send(v); }
    platform::Publisher<T> publisher() const { return subject->publisher(); }
    std::string title() const { return name; }
};

class SettingRows : public ::testing::Test {
protected:
    // The application object has to exist before the first widget is made. Desktop mode is set
    // explicitly because KitPlatform holds it globally, and a test that wants the handheld
    // behaviour switches it off itself.
    void SetUp() override {
        uikit::OffscreenApp::instance();
        KitPlatform::setDesktop(true);
        auto dir = testsupport::TempDir::create("tablekit");
        ASSERT_TRUE(dir.ok());
        dir_ = std::make_unique<testsupport::TempDir>(std::move(dir.value()));
        container_ = dir_->path() / "group";
        std::filesystem::create_directories(container_);
        access_ = accessFor(container_);
        screen = new QVSimpleTableViewController;
        stack = std::make_unique<uikit::NavigationStack>(screen);
        stack->resize(400, 600);
        stack->show();
    }
    // The stack goes first, so that the deferred deletions and queued main-loop work are run with
    // the screens already gone. The coordinator and the platform mode are global and are put back
    // for the next test.
    void TearDown() override {
        stack.reset();
        QApplication::processEvents();
        main.drain();
        Appearance::coorinator() = nullptr;
        KitPlatform::setDesktop(true);
    }
    // Each call opens a separate access object on the same file, which lets a test read a value
    // back without going through the object that wrote it.
    static std::shared_ptr<framework::SharedDefaultsAccess> accessFor(const std::filesystem::path& container) {
        return std::make_shared<framework::SharedDefaultsAccess>(
            platform::DefaultsSuite::atPath(container / "Preferences" / "group.json"), container);
    }
    // The title is derived from the key, so key "flag" is titled "flag title". Without an explicit
    // access the setting uses the fixture's own.
    template <class T>
    framework::CodableDefault<T> setting(const std::string& key, T def,
                                         std::shared_ptr<framework::SharedDefaultsAccess> access = nullptr) {
        return framework::CodableDefault<T>(framework::SharedDefaultsKey(framework::TitledDefaultsKey{key, key + " title"}),
                                            std::move(def), access ? access : access_);
    }
    void show(RowList rows) {
        // The lambda refers to the local list, and the drain that follows runs the queued table
        // work before this function returns. Cells may be looked up only after that.
        screen->setSimpleSections({QVSimpleTableViewSection::make()->withRows([&] { return rows; })});
        main.drain();
    }
    QWidget* cell(int row) { return screen->tableView()->cellAt({0, row}); }
    // Clicks near the top left corner, as QTest would otherwise aim at the centre of the cell.
    void tap(int row) { QTest::mouseClick(cell(row), Qt::LeftButton, {}, QPoint(5, 5)); }

    uikit::MainQueueDrainer main;
    std::unique_ptr<testsupport::TempDir> dir_;
    std::filesystem::path container_;
    std::shared_ptr<framework::SharedDefaultsAccess> access_;
    // A plain pointer that is not deleted here; it is used only while the stack built around it
    // exists.
    QVSimpleTableViewController* screen = nullptr;
    std::unique_ptr<uikit::NavigationStack> stack;
};

TEST_F(SettingRows, SwitchRowWritesTheSettingThroughTheSuite) {
    auto flag = setting<bool>("flag", true);
    std::vector<bool> changed;
    show(rows(QVSimpleSwitchRow::make(flag)->didChange([&](bool v) { changed.push_back(v); })));
    auto* sw = qobject_cast<SimpleTableViewSwitchCell*>(cell(0));
    ASSERT_NE(sw, nullptr);
    EXPECT_EQ(sw->macLabel()->text(), "flag title");
    EXPECT_TRUE(sw->simpleSwitcth()->isChecked());
    // The setting starts at true, so one click has to turn it to false and report that new value
    // once.
    QTest::mouseClick(sw->simpleSwitcth(), Qt::LeftButton);
    EXPECT_FALSE(flag.wrappedValue());
    EXPECT_EQ(changed, std::vector<bool>{false});
    EXPECT_EQ(access_->data("flag"), "false");
    // The default given here is true, so reading false proves that the value came from the file
    // and not from a fallback.
    EXPECT_FALSE(setting<bool>("flag", true, accessFor(container_)).wrappedValue());
}

// A custom setter takes the place of the write to the setting, while didChange still runs, and
// runs after it. The setting supplies the state the switch starts from, which is why turning it
// over yields false.
TEST_F(SettingRows, CustomSetterLeavesTheSetting) {
    auto flag = setting<bool>("flag", true);
    std::vector<std::string> calls;
    show(rows(QVSimpleSwitchRow::make("Own", flag)
                  ->withCustomSetter([&](bool v) { calls.push_back(v ? "set true" : "set false"); })
                  ->didChange([&](bool v) { calls.push_back(v ? "changed true" : "changed false"); })));
    tap(0);
    EXPECT_EQ(calls, (std::vector<std::string>{"set false", "changed false"}));
    EXPECT_TRUE(flag.wrappedValue());
    // Nothing was stored under the key at all; the true read above is the default.
    EXPECT_FALSE(access_->data("flag").has_value());
}

TEST_F(SettingRows, SelectRowComboBoxStoresTheChoice) {
    auto name = setting<std::string>("name", "b");
    int reloads = 0;
    auto row = QVSimpleSelectRow<std::string>::make("Name", {"a", "b", "c"}, name)->simpleRow();
    // Subscribed before the row is shown, so the count includes the value delivered on
    // subscribing.
    auto token = row->groupReload()->sink([&](bool) { ++reloads; });
    show(rows(row));
    auto* view = qobject_cast<NonGenericItemSelectorView*>(qobject_cast<HostingCell*>(cell(0))->contentController());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->picker()->currentText(), "b");
    view->picker()->setFocus();
    // The key press moves the picker from index 1 to index 2, from "b" to "c", the way a user
    // would, so the choice passes through the picker's own signal path.
    QTest::keyClick(view->picker(), Qt::Key_Down);
    EXPECT_EQ(name.wrappedValue(), "c");
    // Strings are stored in encoded form, with their quotes.
    EXPECT_EQ(access_->data("name"), "\"c\"");
    EXPECT_EQ(reloads, 2);  // the current value, then the choice
}

TEST_F(SettingRows, SelectRowFromTheSettingTakesTitleAndAllCases) {
    MemorySetting<Ring> ring{std::make_shared<platform::CurrentValueSubject<Ring>>(Ring::green), "Ring colour"};
    // No title and no items are passed: the title comes from the setting and the items from
    // allCases(), in declaration order, so index 2 is blue.
    auto row = QVSimpleSelectRow<Ring>::make(ring)->simpleRow();
    EXPECT_EQ(row->title(), "Ring colour");
    const auto& selector = row->itemSelector();
    ASSERT_EQ(selector->items().size(), 3u);
    EXPECT_EQ(selector->items()[2].selectViewControllerTitle(), "blue");
    EXPECT_EQ(selector->selectedItemIdentifier(), "green");
    // Assigning an identifier is enough to write the typed value: "red" becomes Ring::red in the
    // setting.
    selector->setSelectedItemIdentifier("red");
    EXPECT_EQ(ring.wrappedValue(), Ring::red);
}

// In handheld mode a row with two items switches to the other one when tapped. The stack still
// holding one screen shows that no list was pushed for the choice.
TEST_F(SettingRows, HandheldTwoItemSelectRowTogglesAndStores) {
    KitPlatform::setDesktop(false);
    auto name = setting<std::string>("name", "a");
    show(rows(QVSimpleSelectRow<std::string>::make("Name", {"a", "b"}, name)));
    tap(0);
    EXPECT_EQ(name.wrappedValue(), "b");
    EXPECT_EQ(stack->count(), 1);
}

// Stands in for the normal presentation and notes which screen was offered for which cell. The
// screen is scheduled for deletion at once, so the first pointer of a pair must not be
// dereferenced after events have been processed; the second is the table's cell.
class RecordingCoordinator : public Coordinator {
public:
    void present(QWidget* screen, QVSimpleTableViewController&, QWidget* cell) override {
        shown.push_back({screen, cell});
        screen->deleteLater();
    }
    std::vector<std::pair<QWidget*, QWidget*>> shown;
};

// The builder runs once per tap, so its count follows the routes tried: two pushes on the stack,
// one hand-over to the coordinator and one popover make four.
TEST_F(SettingRows, PresentationRowMakesANewTitledScreenPerTap) {
    int built = 0;
    auto presentation = QVSimplePresentationRow<QVSimpleTableViewController>::make("More", [&] {
        ++built;
        return new QVSimpleTableViewController;
    });
    show(rows(presentation));

    tap(0);
    tap(0);
    // The root screen and one new screen for each of the two taps.
    ASSERT_EQ(stack->count(), 3);
    EXPECT_NE(stack->screenAt(1), stack->screenAt(2));
    EXPECT_EQ(stack->screenAt(2)->windowTitle(), "More");

    auto coordinator = std::make_shared<RecordingCoordinator>();
    Appearance::coorinator() = coordinator;
    tap(0);
    ASSERT_EQ(coordinator->shown.size(), 1u);
    EXPECT_EQ(coordinator->shown[0].second, cell(0));
    // Cleared before the next part, because an installed coordinator would receive that screen too
    // and no popover would open.
    Appearance::coorinator() = nullptr;

    // Without a stack, a screen opened from a cell is a popover at the cell.
    auto* alone = new QVSimpleTableViewController;
    alone->resize(300, 300);
    alone->show();
    alone->setSimpleSections({QVSimpleTableViewSection::make()->withRows([&] { return rows(presentation); })});
    main.drain();
    QTest::mouseClick(alone->tableView()->cellAt({0, 0}), Qt::LeftButton, {}, QPoint(5, 5));
    auto* popover = uikit::Presentation::of(alone->findChild<QVSimpleTableViewController*>());
    EXPECT_EQ(popover, nullptr);  // presented in its own window, not inside the screen
    bool found = false;
    // The popover is a window of its own, so it has to be looked for among the application's
    // top-level widgets.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* p = qobject_cast<uikit::Presentation*>(w); p && p->isVisible()) {
            found = true;
            EXPECT_EQ(p->style(), uikit::Presentation::Style::popover);
            EXPECT_EQ(p->anchor(), alone->tableView()->cellAt({0, 0}));
            EXPECT_EQ(p->screen()->windowTitle(), "More");
            // Closes the popover while its anchor cell still exists; the screen that owns the cell
            // is deleted at the end of the test.
            qobject_cast<QVSimpleTableViewController*>(p->screen())->popOrDismiss();
        }
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(built, 4);
    delete alone;
}

}  // namespace
}  // namespace qvrsimpleui
