// The speed-dial keys in the running program: app::run in a child with a
// seeded, logged-in home registered at kamailio, against the HTTPS test PBX.
// A driver in the child (active only when its variable is set) clicks a
// dial-now key in the speed-dial pane, which reaches a SIPp callee as an
// INVITE, then moves the first key behind the second, which the PBX
// receives as the whole list in the new order.

#include <gtest/gtest.h>

#include <QApplication>
#include <QListView>
#include <QTest>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "FlagFile.h"
#include "PbxRequests.h"
#include "ProgramRunFixture.h"
#include "app/ViewController/Kurzwahl/View/KurzwahlCollectionViewController.h"
#include "app/ViewController/Kurzwahl/View/KurzwahlItemModel.h"
#include "app/ViewController/iPad-Trial/View/MainViewController.h"
#include "app/ViewController/iPad-Trial/View/SideMenuViewController.h"
#include "testsupport/Sipp.h"
#include "testsupport/TestPaths.h"

namespace {

using namespace std::chrono_literals;

// The start-up hook lies dormant unless the environment holds the variable below, and the test
// sets it for the child alone, so one binary plays both sides. They talk through files in one
// folder: the driver leaves "clicked", "dropped" and "step-N", the test leaves "go-reorder" to
// release the second step. Routes, callee and folder have to be ready before the child starts,
// because the first click waits for nothing but two visible keys. The results are then read
// outside the program, in the callee's log and in the requests the PBX recorded.
constexpr const char* kKurzwahlDriverVariable = "CALVORIA_KURZWAHL_DRIVER";
constexpr const char* kKurzwahlQuickDiallings = "/api/v1/settings/provisioned/quick-diallings";

// --- the driver (inside the program) --------------------------------------------------

std::filesystem::path kurzwahlDriverFlag(const std::string& name) {
    // A path built from a null pointer is undefined behaviour, so this may run only where the
    // variable is set; kurzwahlDriver() returns before any step otherwise.
    return std::filesystem::path(std::getenv(kKurzwahlDriverVariable)) / name;
}
void writeKurzwahlFlag(const std::string& name, const std::string& text = {}) {
    apptest::writeFlagFile(kurzwahlDriverFlag(name), text);
}

// The speed-dial grid the window shows: the left pane of a wide window.
app::KurzwahlCollectionViewController* shownGrid() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* main = top->findChild<app::MainViewController*>();
        if (!main || !main->isVisible()) continue;
        // A hidden grid would take clicks the user could never make, so only a visible one counts.
        // With none visible the result is null and the calling step tries again on the next tick.
        for (auto* grid : top->findChildren<app::KurzwahlCollectionViewController*>())
            if (grid->isVisible()) return grid;
    }
    return nullptr;
}

std::vector<std::function<bool()>> kurzwahlSteps() {
    return {
        [] {
            auto* grid = shownGrid();
            // Two keys are the minimum because the later move needs a second one to drop on.
            if (!grid || grid->itemModel()->rowCount() < 2) return false;
            auto* view = grid->collectionView();
            // visualRect() is in viewport coordinates, hence the click below goes to the viewport
            // and not to the view. A key 90 wide that starts at 10 is clicked at x = 10 + 30 = 40.
            const QRect key = view->visualRect(grid->itemModel()->index(0));
            // On the caption, away from the detail button.
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(key.left() + key.width() / 3, key.center().y()));
            // Tells the test which key was clicked, not that a call went out; the callee's log has
            // to show that.
            writeKurzwahlFlag("clicked", grid->itemModel()->index(0).data().toString().toStdString());
            return true;
        },
        [] {
            // Holds the move back until the test has finished waiting for the INVITE, so the two
            // checks do not overlap.
            if (!std::filesystem::exists(kurzwahlDriverFlag("go-reorder"))) return false;
            auto* grid = shownGrid();
            if (!grid || !grid->dragEnabled()) return false;
            // What a drop of the first key on the second does.
            grid->performDrop(0, 1);
            writeKurzwahlFlag("dropped");
            return true;
        },
    };
}

void kurzwahlDriver() {
    if (!std::getenv(kKurzwahlDriverVariable)) return;
    // Shared pointers, because the timer's lambda uses the steps and the position long after this
    // function has returned.
    auto steps = std::make_shared<std::vector<std::function<bool()>>>(kurzwahlSteps());
    auto next = std::make_shared<std::size_t>(0);
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, qApp, [steps, next, timer] {
        if (*next >= steps->size()) return timer->stop();
        // A step that returns false leaves the position alone and runs again 50 ms later. The
        // first success writes "step-0" and moves the position to 1.
        if ((*steps)[*next]()) writeKurzwahlFlag("step-" + std::to_string((*next)++));
    });
    timer->start(50);
}
Q_COREAPP_STARTUP_FUNCTION(kurzwahlDriver)

// --- the test ------------------------------------------------------------------------------

nlohmann::json kurzwahlQuickDial(int button, const std::string& caption, const std::string& number, bool now) {
    return {{"internal", true},         {"buttonId", button},         {"caption", caption},
            {"diallingNow", now},       {"estimatedEmail", ""},       {"estimatedFullNumber", ""},
            {"imAddress", ""},          {"origin", "TelephoneSip"},   {"phoneNumber", number},
            {"readOnly", false}};
}

class KurzwahlProgram : public apptest::ProgramRunFixture {
protected:
    // Reached with a live pid only when an assertion ended the test early; kamailio is null if the
    // failure came before it was created.
    void TearDown() override {
        if (pid > 0) stop(pid);
        if (HasFailure() && kamailio) std::cerr << kamailio->logTail(30) << "\n";
        showLogTailOnFailure();
    }
    std::filesystem::path flags() { return home->path() / "flags"; }
    bool waitUntil(const std::function<bool()>& predicate, std::chrono::seconds limit = 30s) {
        // The steady clock keeps the limit independent of changes to the system time.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (predicate()) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    pid_t pid = -1;
};

TEST_F(KurzwahlProgram, AClickedKeyCallsThroughKamailioAndAMovedKeyIsStoredInTheNewOrder) {
    constexpr const char* kUser = "anna7k";
    constexpr const char* kPassword = "Keys-Pw7";
    ASSERT_NO_FATAL_FAILURE(startKamailio(kUser, kPassword));
    ASSERT_TRUE(apptest::resetPbx()) << "test PBX not ready";

    const auto uasLog = home->path() / "uas.log";
    std::unique_ptr<testsupport::Sipp> callee;
    // Started before the program, since the driver clicks as soon as the keys show and the INVITE
    // needs someone to receive it.
    ASSERT_NO_FATAL_FAILURE(startBusyCallee(callee, uasLog, {"202"}, 1, 90s));
    ASSERT_TRUE(seedRegisteredAccount(kamailio->tcpPort(), kUser, kPassword));

    const auto keys = nlohmann::json::array({kurzwahlQuickDial(1, "Ben", "202", true), kurzwahlQuickDial(2, "Cem", "203", false)});
    // The button numbers stay with the places while the captions move: 1 Ben, 2 Cem becomes 1 Cem,
    // 2 Ben.
    const auto moved = nlohmann::json::array({kurzwahlQuickDial(1, "Cem", "203", false), kurzwahlQuickDial(2, "Ben", "202", true)});
    ASSERT_TRUE(apptest::route("GET", kKurzwahlQuickDiallings, 200, keys.dump()));
    ASSERT_TRUE(apptest::route("POST", kKurzwahlQuickDiallings, 200, moved.dump()));

    std::filesystem::create_directories(flags());
    childEnvironment[app::kRestCaFileVariable] = apptest::pbx().server->caFile().string();
    childEnvironment[kKurzwahlDriverVariable] = flags().string();
    pid = start(true);
    ASSERT_TRUE(waitStarted(pid));

    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(flags() / "clicked"); }, 60s))
        << "the speed-dial pane never showed the keys";
    EXPECT_EQ(read(flags() / "clicked"), "Ben");
    const bool invited = waitUntil([&] { return read(uasLog).find("INVITE for 202") != std::string::npos; });
    EXPECT_TRUE(invited) << kamailio->logTail(20) << callee->log();

    // An empty file is enough, as the driver tests only for its existence.
    std::ofstream(flags() / "go-reorder") << "";
    ASSERT_TRUE(waitUntil([&] { return !apptest::pbxRequestsTo("POST", kKurzwahlQuickDiallings).empty(); }))
        << "no list was stored";
    // The wait above guarantees that there is a first request to parse.
    const auto sent = nlohmann::json::parse(apptest::pbxRequestsTo("POST", kKurzwahlQuickDiallings).front().body);
    std::vector<std::pair<int, std::string>> order;
    for (const auto& entry : sent["provisionedQuickDiallings"])
        order.emplace_back(entry["buttonId"].get<int>(), entry["caption"].get<std::string>());
    // Comparing pairs in sequence catches both a wrong order and a number that travelled with its
    // key.
    EXPECT_EQ(order, (std::vector<std::pair<int, std::string>>{{1, "Cem"}, {2, "Ben"}}));
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    // Keeps TearDown() from signalling a pid that has already ended and may belong to another
    // process by then.
    pid = -1;
}

}  // namespace
