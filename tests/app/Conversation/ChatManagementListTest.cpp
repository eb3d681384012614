// The list of the user's own chat devices over a scripted device store:
// this device first, then the others with renew and remove rows; no remove
// row without an identifier or while this device is unknown; removal after
// confirmation and a reload with a rescan one second later on the fake
// clock; Ctrl+R; only the newest load shows; a closed screen drops its load.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QShortcut>
#include <QTest>

#include <deque>
#include <mutex>

#include "app/ViewController/ChatManagmentViewController.h"
#include "framework/L10n/L10n.h"
#include "framework/Theme/ThemeManager.h"
#include "uikit/ThemeConversion.h"
#include "uikit/OffscreenApp.h"

namespace {

using dazererkit::DeviceInfo;

// An empty identifier stands for a device that cannot be told apart from others; the name stays
// absent unless a test gives one, as the removal test does with "Laptop".
DeviceInfo device(std::optional<std::string> id, std::optional<std::string> name = std::nullopt) {
    DeviceInfo info;
    info.deviceId = std::move(id);
    info.deviceName = std::move(name);
    return info;
}

// Answers from its public fields, which a test may change between two loads, and notes the calls
// that change something. It has no lock: the background work is queued by the fixture and run on
// the test's own thread.
class ScriptedDevices final : public app::ChatDeviceStore {
public:
    std::optional<std::string> ownUser() override { return user; }
    void rescanUserDevices(const std::optional<std::string>&) override { ++rescans; }
    std::optional<DeviceInfo> ownDeviceInfo() override { return own; }
    std::vector<DeviceInfo> deviceInfo(const std::optional<std::string>&) override { return others; }
    void removeDeviceAndPrekeyBundle(const std::optional<std::string>& id) override {
        removed.push_back(id);
        // The removal takes effect in the list as well, so the next load really finds the device
        // gone. Two absent identifiers compare equal here, so removing std::nullopt would erase
        // the devices without an identifier.
        std::erase_if(others, [&id](const DeviceInfo& d) { return d.deviceId == id; });
    }
    void rekeyDevice(const std::string& userId, const std::string& deviceId) override {
        rekeyed.emplace_back(userId, deviceId);
    }

    std::optional<std::string> user = "bob@pbx";
    std::optional<DeviceInfo> own;
    std::vector<DeviceInfo> others;
    int rescans = 0;
    std::vector<std::optional<std::string>> removed;
    std::vector<std::pair<std::string, std::string>> rekeyed;
};

// Puts both queues under the test's control: background work waits in `pending`, and main-queue
// tasks wait for the drainer, which also holds the fake clock. Nothing a screen starts gets
// further until settle() or a test runs it by hand.
class ChatManagementList : public testing::Test {
protected:
    static void SetUpTestSuite() { uikit::OffscreenApp::instance(); }
    void SetUp() override {
        drainer = std::make_unique<uikit::MainQueueDrainer>();
        store = std::make_shared<ScriptedDevices>();
    }
    void TearDown() override {
        // The screen goes first while the drainer still exists, so tasks the screen left on the
        // main queue run against a destroyed screen here and not in the next test.
        screen.reset();
        drainer->drain();
        drainer.reset();
    }
    // Loading the view starts the first load, which ends up in `pending` and not on the screen. A
    // second call replaces the screen but keeps the store, so one test can open several in turn.
    app::ChatManagmentViewController& open() {
        app::ChatManagmentViewController::Environment environment;
        environment.devices = store;
        // Storing the work instead of running it lets a test choose when, and in which order, two
        // loads finish.
        environment.background = [this](std::function<void()> work) { pending.push_back(std::move(work)); };
        screen = std::make_unique<app::ChatManagmentViewController>(environment);
        screen->loadViewIfNeeded();
        return *screen;
    }
    // Runs the background work in order, then the main queue.
    void settle() {
        // The work leaves the queue before it runs, so it may add more work, which this loop then
        // picks up too. Background work added by the main-queue tasks drained afterwards stays in
        // `pending` until the next call.
        while (!pending.empty()) {
            auto work = std::move(pending.front());
            pending.pop_front();
            work();
        }
        drainer->drain();
    }
    std::vector<std::string> sectionTitles() const {
        std::vector<std::string> titles;
        for (const auto& section : screen->simpleSections()) titles.push_back(section->title);
        return titles;
    }
    static std::vector<std::string> rowTitles(const qvrsimpleui::QVSimpleTableViewSection& section) {
        std::vector<std::string> titles;
        for (const auto& row : section.rows) titles.push_back(row->title());
        return titles;
    }
    static bool hasRow(const qvrsimpleui::QVSimpleTableViewSection& section, const std::string& title) {
        const auto titles = rowTitles(section);
        return std::find(titles.begin(), titles.end(), title) != titles.end();
    }
    static qvrsimpleui::QVSimpleTableViewRow::Ptr row(const qvrsimpleui::QVSimpleTableViewSection& section,
                                                      const std::string& title) {
        // The first row with the title wins; a null pointer means there is none, which callers
        // check before using the row.
        for (const auto& r : section.rows)
            if (r->title() == title) return r;
        return nullptr;
    }

    std::unique_ptr<uikit::MainQueueDrainer> drainer;
    std::shared_ptr<ScriptedDevices> store;
    std::deque<std::function<void()>> pending;
    std::unique_ptr<app::ChatManagmentViewController> screen;
    const std::string del = framework::L10n::delete_(), renew = framework::L10n::rekeyRowTitle();
};

// Each table row opens a new screen over the same store. With this device "1" and the others "1"
// and "2", the repeated "1" must be dropped, leaving two sections, of which the second can be
// removed.
TEST_F(ChatManagementList, ThisDeviceFirstThenTheOthersWithTheirRowsByTheRules) {
    struct Row {
        const char* what;
        std::optional<DeviceInfo> own;
        std::vector<DeviceInfo> others;
        std::vector<std::string> titles;
        // Runs parallel to `titles`: entry i tells whether section i has a remove row.
        std::vector<bool> removable;  // per section
    };
    const std::string thisDevice = framework::L10n::thisDevice();
    const Row rows[] = {
        {"own and two others", device("1"), {device("2"), device("3")}, {thisDevice, "", ""}, {false, true, true}},
        {"own listed again by the engine", device("1"), {device("1"), device("2")}, {thisDevice, ""}, {false, true}},
        {"another without identifier", device("1"), {device(std::nullopt), device("2")}, {thisDevice, "", ""},
         {false, false, true}},
        {"this device unknown", std::nullopt, {device("2"), device("3")}, {"", ""}, {false, false}},
        {"unknown, one without identifier", std::nullopt, {device(std::nullopt), device("2")}, {""}, {false}},
        {"nothing at all", std::nullopt, {}, {}, {}},
    };
    for (const auto& row : rows) {
        store->own = row.own;
        store->others = row.others;
        open();
        EXPECT_TRUE(screen->simpleSections().empty()) << "nothing before the first load";
        settle();
        EXPECT_EQ(sectionTitles(), row.titles) << row.what;
        // The second bound matters when the title check above has failed: that check does not end
        // the test, and the list may then be shorter than the table row.
        for (std::size_t i = 0; i < row.removable.size() && i < screen->simpleSections().size(); ++i) {
            const auto& section = *screen->simpleSections()[i];
            EXPECT_EQ(hasRow(section, del), row.removable[i]) << row.what << " section " << i;
            // Every other device with an identifier can have its keys renewed.
            const bool identified = !section.rows.empty() && !section.rows.front()->detailText().empty();
            // Renewing does not depend on knowing this device, unlike removing. With this device
            // unknown and "2" and "3" listed, neither section has a remove row but both have a
            // renew row; section 0 is exempt only when it is this device.
            EXPECT_EQ(hasRow(section, renew), identified && !(row.own && i == 0)) << row.what << " section " << i;
        }
        EXPECT_EQ(screen->ownUser(), "bob@pbx");
        // The store is shared by the table rows, so zero here also covers the screens opened
        // before.
        EXPECT_EQ(store->rescans, 0) << "the first load does not rescan";
    }
}

TEST_F(ChatManagementList, RemovingAsksFirstAndReloadsWithARescanOneSecondLater) {
    store->own = device("1");
    store->others = {device("2", "Laptop"), device("3", "Tablet")};
    open();
    settle();
    // Section 0 is this device, so the first of the others, "Laptop", is section 1.
    auto laptop = screen->simpleSections()[1];
    auto remove = row(*laptop, del);
    ASSERT_TRUE(remove);
    // Drawn as destructive: white on the theme's red.
    const auto theme = framework::ThemeManager::shared().current();
    EXPECT_EQ(remove->backgroundColor(), theme ? uikit::toQColor(theme->red()) : QColor(Qt::red));
    EXPECT_EQ(remove->titleColor(), theme ? uikit::toQColor(theme->white()) : QColor(Qt::white));
    QWidget cell;
    remove->didSelectBlock()(&cell);
    ASSERT_NE(screen->confirmation(), nullptr);
    EXPECT_EQ(screen->confirmation()->text().toStdString(), framework::L10n::chatDevRemoveTitle("Laptop"));
    // Cancel changes nothing.
    screen->confirmation()->button(QMessageBox::Cancel) ? screen->confirmation()->button(QMessageBox::Cancel)->click()
                                                        : screen->confirmation()->reject();
    // Settling before the check matters: a removal wrongly queued by Cancel would have run by now
    // and be noted in the store.
    settle();
    EXPECT_TRUE(store->removed.empty());

    remove->didSelectBlock()(&cell);
    ASSERT_NE(screen->confirmation(), nullptr);
    // The confirming button is found by its caption, the same text as the remove row's title.
    QAbstractButton* confirm = nullptr;
    for (auto* button : screen->confirmation()->buttons())
        if (button->text().toStdString() == del) confirm = button;
    ASSERT_NE(confirm, nullptr);
    confirm->click();
    settle();
    // The store has already lost "2", yet three sections are still shown, because the screen has
    // not read the store again.
    EXPECT_EQ(store->removed, (std::vector<std::optional<std::string>>{"2"}));
    EXPECT_EQ(sectionTitles().size(), 3u) << "the list stays until the reload";
    // Checks the delay from both sides: after 999 ms no load may be queued, and the one further
    // millisecond makes the full second and queues it.
    drainer->advance(std::chrono::milliseconds(999));
    EXPECT_TRUE(pending.empty());
    drainer->advance(std::chrono::milliseconds(1));
    settle();
    EXPECT_EQ(store->rescans, 1);
    ASSERT_EQ(sectionTitles().size(), 2u);
    // With "2" gone, "3" has moved up to section 1; the first row's detail text carries the
    // identifier.
    EXPECT_EQ(screen->simpleSections()[1]->rows.front()->detailText(), "3");
}

TEST_F(ChatManagementList, OnlyTheNewestLoadShowsAndAClosedScreenDropsItsLoad) {
    store->own = device("1");
    store->others = {device("2"), device("3")};
    open();  // load A, still pending
    // Load A is taken out of the queue so it can run after B; the queue is then emptied, so the
    // count below sees B alone.
    auto loadA = std::move(pending.front());
    pending.clear();
    // Ctrl+R: load B, with a rescan.
    QShortcut* reload = nullptr;
    for (auto* shortcut : screen->findChildren<QShortcut*>())
        if (shortcut->key() == QKeySequence(Qt::CTRL | Qt::Key_R)) reload = shortcut;
    ASSERT_NE(reload, nullptr);
    // Raising the signal directly reaches the reload without the window having the keyboard focus
    // a real key press needs.
    Q_EMIT reload->activated();
    ASSERT_EQ(pending.size(), 1u);
    auto loadB = std::move(pending.front());
    pending.clear();
    // A read the device list before "3" went away; B after. B finishes first.
    store->others = {device("2")};
    loadB();
    drainer->drain();
    EXPECT_EQ(sectionTitles().size(), 2u);
    EXPECT_EQ(store->rescans, 1);
    // A load reads the store when it runs, so "3" is put back first to give A the older answer.
    // Shown, it would make three sections; B's two must remain.
    store->others = {device("2"), device("3")};
    loadA();
    drainer->drain();
    EXPECT_EQ(sectionTitles().size(), 2u) << "the older load must not bring the device back";

    // Closing the screen while a load runs: the result is dropped.
    screen->refreshCommand();
    // The load just started is still queued and outlives the screen. No expectation follows: the
    // check is that running it and delivering its result does not touch the destroyed screen.
    screen.reset();
    settle();
}

}  // namespace
