// The call-centre tab through the program: app::run in a child process (the
// test binary forked as its driver, steered through flag files) with a
// seeded logged-in home, the call centre available and API version 6 at the
// HTTPS test PBX. The driver clicks the tab, a queue's pause button and
// another tab with QTest; the test watches what reaches the PBX.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "FlagFile.h"
#include "ProgramRunFixture.h"
#include "QueueFixtures.h"
#include "app/ViewController/Queue/View/QueueManagerView.h"
#include "app/ViewController/Queue/View/QueueTable.h"
#include "app/ViewController/iPad-Trial/View/MainViewController.h"
#include "framework/Keychain/AuthInfo.h"
#include "framework/Keychain/QZKeychain.h"
#include "framework/Keychain/RESTUserData.h"
#include "framework/Theme/ThemeManager.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "framework/Views/ThemeEnvironment.h"
#include "uikit/ThemeConversion.h"

namespace {

using namespace std::chrono_literals;

// Names the directory through which parent and child signal each other. The fixture puts it into
// the child's environment only, and its presence is what makes queueDriverStart run the steps.
constexpr const char* kQueueFlags = "CALVORIA_QUEUE_E2E_FLAGS";
// Must match the id of the Sales entry served in SetUp; it also forms the start of the expected
// status request, "21/agentStatus/PAUSED".
constexpr std::int64_t kSalesQueue = 21;

// --- the driver (child) --------------------------------------------------------------

std::filesystem::path queueFlag(const std::string& name) { return std::filesystem::path(std::getenv(kQueueFlags)) / name; }
// Existence alone is the signal. Call the flag helpers only where the variable is set, since
// queueFlag builds a path straight from getenv's result.
bool queueFlagSet(const std::string& name) { return std::filesystem::exists(queueFlag(name)); }
void setQueueFlag(const std::string& name, const std::string& text = {}) { apptest::writeFlagFile(queueFlag(name), text); }

// Looked up afresh at each call. It returns null until a top-level widget has the controller among
// its descendants, so the first step can poll with it from program start.
app::MainViewController* mainController() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* found = top->findChild<app::MainViewController*>()) return found;
    return nullptr;
}

void selectTab(app::MainViewController& main, uikit::ViewController* tab) {
    if (auto* button = main.embededTabbarController()->itemButton(tab)) QTest::mouseClick(button, Qt::LeftButton);
}

// The Sales row of the shown table: its proxy row, or -1.
int salesRow(app::QueueTable& table) {
    // The loop counts proxy rows, while info() wants a row of the queue list; RowRole translates
    // one into the other. The proxy row is returned because clicks and drawing need the position
    // on screen.
    for (int row = 0; row < table.proxy().rowCount(); ++row) {
        const int source = table.proxy().index(row, 0).data(app::QueueListModel::RowRole).toInt();
        if (table.queues().info(source).id == kSalesQueue) return row;
    }
    return -1;
}

// One step per tick; each waits for what it needs, acts once, and moves on.
std::vector<std::function<bool()>> queueDriverSteps() {
    // A step returning false is tried again at the next tick, so its checks must come before its
    // click. Later steps use mainController() unchecked because the first one passes only once it
    // was found.
    return {
        [] {
            auto* main = mainController();
            if (!main || !main->embededTabbarController() || !queueFlagSet("select-queue")) return false;
            selectTab(*main, main->queueController().navigationViewController);
            setQueueFlag("queue-selected");
            return true;
        },
        [] {
            auto* view = mainController()->queueManagerView();
            auto* table = view ? view->table() : nullptr;
            // The flag may arrive before the queue list does: salesRow is then -1 and the step
            // waits for the rows rather than clicking into an empty table.
            if (!table || !queueFlagSet("click-pause") || salesRow(*table) < 0) return false;
            const QRect pause = table->buttonRect(salesRow(*table), app::Transition::pause);
            // The click goes to the viewport, not the table: that is the widget on which an item
            // view gets its mouse events.
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, pause.center());
            setQueueFlag("pause-clicked");
            return true;
        },
        [] {
            auto* table = mainController()->queueManagerView()->table();
            const int row = salesRow(*table);
            if (row < 0) return false;
            const auto index = table->proxy().index(row, app::QueueListModel::statusColumn);
            const auto info = table->queues().info(index.data(app::QueueListModel::RowRole).toInt());
            const auto orange = uikit::toQColor(framework::environmentTheme(table)->quorvinOrange());
            // Polls until the model reports the paused colour, so "row-paused" is written only
            // after the status change has come through to the row.
            if (index.data(app::QueueListModel::StatusColorRole).value<QColor>() != orange) return false;
            // What the user sees: the circle drawn orange, resume enabled.
            const QImage drawn = table->viewport()->grab().toImage();
            // Compares 8-bit RGB values, because a QColor read from a pixel and one from the theme
            // can differ in internal form and still be the same colour.
            const bool circle = QColor(drawn.pixel(table->visualRect(index).center())).rgb() == orange.rgb();
            const bool resume = app::QueueButtonCells::isEnabled(info, app::Transition::resume, table->runs());
            const bool pause = app::QueueButtonCells::isEnabled(info, app::Transition::pause, table->runs());
            // The test compares this text as a whole, so wording and order must stay in step with
            // its expected string.
            setQueueFlag("row-paused", std::string(circle ? "circle-orange" : "circle-other") +
                                           (resume ? " resume-enabled" : " resume-disabled") +
                                           (pause ? " pause-enabled" : " pause-disabled"));
            return true;
        },
        [] {
            if (!queueFlagSet("leave")) return false;
            auto* main = mainController();
            selectTab(*main, main->keyPadController().navigationViewController);
            setQueueFlag("left");
            return true;
        },
    };
}

// Called when the application object is constructed, in whichever process links this source;
// without the variable it returns and leaves that process alone.
void queueDriverStart() {
    if (!std::getenv(kQueueFlags)) return;
    // The steps and the position are shared pointers because the timer's lambda outlives this
    // function and its by-value captures are const.
    auto steps = std::make_shared<std::vector<std::function<bool()>>>(queueDriverSteps());
    auto next = std::make_shared<std::size_t>(0);
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, qApp, [steps, next, timer] {
        if (*next >= steps->size()) return timer->stop();
        // At most one step succeeds per tick, so the event loop runs between a click and the next
        // check. With four steps the position goes from 0 to 4, and the tick that finds 4 stops
        // the timer.
        if ((*steps)[*next]()) ++*next;
    });
    timer->start(100);
}
Q_COREAPP_STARTUP_FUNCTION(queueDriverStart)

// --- the test (parent) ---------------------------------------------------------------

class QueueTabEndToEnd : public apptest::ProgramRunFixture {
protected:
    void SetUp() override {
        ProgramRunFixture::SetUp();
        ASSERT_TRUE(apptest::resetPbx(false));
        ASSERT_TRUE(apptest::route("GET", "/api/version", 200,
                                   R"({"apiVersion":6,"buildInfos":"b","serverVersion":"2.21.3"})"));
        ASSERT_TRUE(apptest::route("GET", "/api/v1/agents/current/info", 200, R"({"agent":true})"));
        ASSERT_TRUE(apptest::serveQueues(apptest::queuesJson({
            {kSalesQueue, "Sales", "ACTIVE", 2, 5, 1, 0, 40, 3600, 120, 0},
            {22, "Support", "OFFLINE", 0, 3, 0, 1, 12, 600, 0, 60},
        })));
        ASSERT_TRUE(apptest::serveStatusChanges());
        flags = home->path() / "queue-flags";
        // Made before the child starts, as both sides create their flag files in it.
        std::filesystem::create_directories(flags);
        childEnvironment[kQueueFlags] = flags.string();
        childEnvironment[app::kRestCaFileVariable] = apptest::pbx().server->caFile().string();
    }
    void TearDown() override {
        // A positive pid means that the test ended early and its child may still be running.
        if (pid > 0) stop(pid);
        showLogTailOnFailure();
    }

    // The REST login, the auth info without telephony and the call-centre
    // setting, as a finished walkthrough and settings sync leave them.
    bool seedLoggedInAgent() {
        return seedHome([] {
            auto& keychain = framework::QZKeychain::shared();
            framework::AuthInfo authInfo;
            authInfo.displayName = "Anna";
            authInfo.imUserName = "anna";
            authInfo.imServer = "chat";
            authInfo.rpcVersion = 1;
            auto rest = std::make_shared<framework::RESTUserData>(apptest::serverHost(), apptest::validStoredToken());
            // Both updates run while the list is built, before the first result is checked, so a
            // failed first one doesn't prevent the second.
            for (auto step : {keychain.updateRestUserData(rest), keychain.setAuthInfo(authInfo)})
                if (!step.ok()) return false;
            auto& defaults = framework::SharedDefaults::shared();
            defaults.callCenterAvailable.setWrappedValue(true);
            defaults.restControllerManagerVersion.setWrappedValue(std::int64_t{6});
            return true;
        });
    }
    bool waitFlag(const std::string& name, std::chrono::seconds limit = 30s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (std::filesystem::exists(flags / name)) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    // The temporary stream closes at the end of the statement, so the empty file exists on return.
    void setFlag(const std::string& name) { std::ofstream(flags / name) << ""; }
    // Waits until the PBX has seen `count` queue list requests; the moment
    // the last one was noticed.
    std::optional<std::chrono::steady_clock::time_point> waitForLists(std::size_t count, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            // Polling makes the noted moment up to about 50 ms later than the request itself. A
            // count already exceeded returns at once.
            if (apptest::queueListRequests() >= count) return std::chrono::steady_clock::now();
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    std::filesystem::path flags;
    pid_t pid = -1;
};

TEST_F(QueueTabEndToEnd, TheTabReloadsWhileShownAndAPauseReachesThePbxAndTheRow) {
    ASSERT_TRUE(seedLoggedInAgent());
    pid = start(true);
    ASSERT_TRUE(waitStarted(pid));
    // Nothing is asked while another tab is shown.
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(apptest::queueListRequests(), 0u);

    setFlag("select-queue");
    ASSERT_TRUE(waitFlag("queue-selected"));
    const auto first = waitForLists(1, 15s);
    ASSERT_TRUE(first) << "the tab loads when it is shown";
    const auto second = waitForLists(2, 20s);
    ASSERT_TRUE(second);
    // The lower bound leaves room for that polling error: a first load noticed 40 ms late and a
    // second noticed at once measure 9.96 s.
    EXPECT_GE(*second - *first, 9s) << "the next load comes 10 s after the first";
    EXPECT_LE(*second - *first, 14s);

    setFlag("click-pause");
    ASSERT_TRUE(waitFlag("pause-clicked"));
    const auto end = std::chrono::steady_clock::now() + 15s;
    while (apptest::statusRequests().empty() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
    // Compares the whole list, so a second request or one for another queue fails too.
    EXPECT_EQ(apptest::statusRequests(), std::vector<std::string>{std::to_string(kSalesQueue) + "/agentStatus/PAUSED"});
    ASSERT_TRUE(waitFlag("row-paused", 20s));
    std::ifstream seen(flags / "row-paused");
    std::string state;
    std::getline(seen, state);
    EXPECT_EQ(state, "circle-orange resume-enabled pause-disabled");

    setFlag("leave");
    ASSERT_TRUE(waitFlag("left"));
    std::this_thread::sleep_for(1s);
    // The second's pause lets a load already under way arrive before the count is taken. The
    // following 12 s outlast the 10 s interval, so a reload still running would show.
    const auto afterLeaving = apptest::queueListRequests();
    std::this_thread::sleep_for(12s);
    EXPECT_EQ(apptest::queueListRequests(), afterLeaving) << "no load once another tab is shown";
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    // Cleared only after the child has ended, so TearDown doesn't stop a process that is gone; if
    // the assertion above fails, the pid stays and TearDown cleans up.
    pid = -1;
}

}  // namespace
