// The history tab at the sizes a busy user's PBX answers, in the running
// program (app::run in a child, offscreen, in a seeded logged-in home,
// against the HTTPS test PBX).
//
// - A thousand calls with a thousand partners, with the shared pool held to
//   three threads: every partner's timeline counts its badge, and no job may
//   wait on the pool for other work, or the pool starves and the program
//   hangs for good. The list shows every partner and SIGTERM still ends the
//   program.
// - An entry that cannot be read (a duration of 1e300) costs that entry
//   only; once the PBX answers no readable entry, the list says that the
//   history could not be loaded.
//
// A driver inside the program (this file's startup function, active only
// when the test names its flag folder) reports the list's rows, how many of
// them show a badge and whether the failure sentence shows, and refreshes
// the list when told.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <ctime>
#include <thread>

#include "FlagFile.h"
#include "ProgramRunFixture.h"
#include "PbxRequests.h"
#include "SeededHome.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/ViewController/PersonalTimelineList/View/PersonalTimelineListCollectionViewController.h"
#include "app/ViewController/iPad-Trial/View/MainViewController.h"
#include "platform/GlobalQueue.h"

// Named: the program test sources are built together.
namespace largehistoryprogram {

using namespace std::chrono_literals;

constexpr const char* kFlags = "CALVORIA_LARGE_HISTORY_FLAGS";

// --- the driver, inside the program ----------------------------------------------------------

std::filesystem::path flagPath(const std::string& name) { return std::filesystem::path(std::getenv(kFlags)) / name; }

void startDriver() {
    if (!std::getenv(kFlags)) return;
    auto* timer = new QTimer(qApp);
    auto refreshed = std::make_shared<bool>(false);
    auto colleagueLoads = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, qApp, [refreshed, colleagueLoads] {
        auto* main = apptest::shownWidget<app::MainViewController>();
        auto* list = main ? main->historyController().contentViewController : nullptr;
        if (!list) return;
        std::string titles;
        std::size_t badged = 0;
        for (const auto& item : list->bubbleItems()) {
            titles += item->title().value_or("?") + "\n";
            if (item->badgeCount().value() > 0) ++badged;
        }
        apptest::writeFlagFile(flagPath("badged"), std::to_string(badged));
        apptest::writeFlagFile(flagPath("titles"), titles);
        apptest::writeFlagFile(flagPath("failed"), list->loadFailedLabel()->isVisible() ? "shown" : "hidden");
        // Last: the test waits for the row count and then reads the others,
        // which must already be this beat's.
        apptest::writeFlagFile(flagPath("rows"), std::to_string(list->bubbleItems().size()));
        // The colleagues loaded, as the contacts tab loads them each time it
        // shows: the history is not asked for. Each load counted.
        std::error_code ignored;
        if (std::filesystem::remove(flagPath("go-colleagues"), ignored)) {
            const int load = ++*colleagueLoads;
            app::QVServiceManager::sharedInstance()->loadParticipants(true, [load](auto&&) {
                apptest::writeFlagFile(flagPath("colleagues-loaded"), std::to_string(load));
            });
        }
        if (*refreshed || !std::filesystem::exists(flagPath("go-refresh"))) return;
        *refreshed = true;
        list->performAction("refreshCommand:");
        apptest::writeFlagFile(flagPath("refreshed"));
    });
    timer->start(200);
}
Q_COREAPP_STARTUP_FUNCTION(startDriver)

// --- the test, outside -------------------------------------------------------------------

// A missed call from partner `index` (number 40000 + index), `index` minutes
// before a fixed morning, with `duration` as the PBX writes it.
std::string callEntry(int index, const std::string& duration = "0") {
    const std::time_t at = 1797494400 - static_cast<std::time_t>(index) * 60;  // 2026-12-17T08:00:00Z back
    std::tm parts{};
    gmtime_r(&at, &parts);
    char date[32] = {};
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &parts);
    const std::string number = std::to_string(40000 + index);
    return R"({"callerHistoryID":)" + std::to_string(index + 1) + R"(,"date":")" + date + R"(","duration":)" +
           duration + R"(,"enumCall":false,"invisible":false,"jabberID":"","jabberName":"","name":"Partner )" +
           std::to_string(index) + R"(","number":")" + number +
           R"(","privateCall":false,"read":false,"status":"Incoming_Missed","transferFrom":"","transferTo":""})";
}

std::string list(const std::vector<std::string>& entries) {
    std::string body = "[";
    for (std::size_t i = 0; i < entries.size(); ++i) body += (i ? "," : "") + entries[i];
    return body + "]";
}

class ProgramLargeHistory : public apptest::ProgramRunFixture {
protected:
    void SetUp() override {
        apptest::ProgramRunFixture::SetUp();
        ASSERT_TRUE(apptest::resetPbx()) << "test PBX not ready";
        ASSERT_TRUE(apptest::route("GET", "/api/v1/participants", 200, "[]"));
        ASSERT_TRUE(apptest::route("GET", "/api/v1/voice-mail/configuration-available", 200,
                                   R"({"configurationAvailable":true})"));
        ASSERT_TRUE(apptest::route("GET", "/api/v1/voice-mail/voice-messages", 200, "[]"));
        ASSERT_NO_FATAL_FAILURE(seedBobAtTestPbx(kFlags));
    }
    std::string flag(const std::string& name) { return apptest::readFlagFile(driverFlags() / name); }
    std::size_t rows() {
        const std::string text = flag("rows");
        return text.empty() ? 0 : std::stoul(text);
    }
};

TEST_F(ProgramLargeHistory, AThousandPartnersLoadOnAPoolOfThreeThreads) {
    std::vector<std::string> entries;
    for (int i = 0; i < 1000; ++i) entries.push_back(callEntry(i));
    ASSERT_TRUE(apptest::route("GET", "/api/v1/call-histories", 200, list(entries)));
    beforeRun = [] { platform::GlobalQueue::setThreadLimit(3); };

    const pid_t pid = start(true);
    ASSERT_TRUE(waitStarted(pid)) << programLogTail();
    EXPECT_TRUE(waitFor([&] { return rows() >= 1000; }, 90s))
        << "rows shown: " << flag("rows") << programLogTail();
    EXPECT_EQ(rows(), 1000u);
    EXPECT_EQ(flag("failed"), "hidden");
    // Every timeline counted its missed call, the last ones too (read from
    // the rows: the log keeps only the first lines of such a burst).
    EXPECT_TRUE(waitFor([&] { return flag("badged") == "1000"; }, 30s)) << "rows with a badge: " << flag("badged");
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    EXPECT_FALSE(apptest::programLogsHold(home->path(), "every thread is blocked"));
}

TEST_F(ProgramLargeHistory, AnUnreadableEntryCostsItselfAndNoReadableEntryIsShownAsAFailure) {
    ASSERT_TRUE(apptest::route("GET", "/api/v1/call-histories", 200,
                               list({callEntry(0), callEntry(1, "1e300"), callEntry(2)})));
    const pid_t pid = start(true);
    ASSERT_TRUE(waitStarted(pid));
    EXPECT_TRUE(waitFor([&] { return rows() == 2; }, 60s)) << "rows shown: " << flag("rows");
    EXPECT_EQ(flag("titles"), "Partner 0\nPartner 2\n");
    EXPECT_EQ(flag("failed"), "hidden");

    // Now no entry can be read: the list says the history could not be loaded.
    ASSERT_TRUE(apptest::route("GET", "/api/v1/call-histories", 200,
                               list({callEntry(0, "1e300"), callEntry(1, "2.5")})));
    apptest::writeFlagFile(driverFlags() / "go-refresh");
    EXPECT_TRUE(waitFor([&] { return flag("failed") == "shown"; }, 60s))
        << "failed: " << flag("failed") << " refreshed: " << std::filesystem::exists(driverFlags() / "refreshed")
        << programLogTail();
    EXPECT_TRUE(apptest::programLogsHold(home->path(), "entries could not be decoded and were left out"));
    EXPECT_FALSE(apptest::programLogsHold(home->path(), "1e+300"));
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
}

// Anna, a colleague owning the number `number`.
std::string colleagueAnna(const std::string& number) {
    return R"([{"email":"anna@example.test","firstName":"Anna","id":1000,"imAddress":"","lastName":"Arndt",)"
           R"("numbers":[{"number":")" + number + R"(","type":"INTERNAL"}]}])";
}

// A caller's row follows the colleagues' list at each of its deliveries,
// with no new answer of the history in between: named after the colleague
// who owns the number once the list names her, then, once she has another
// number that no one took, after the caller's own entry again.
TEST_F(ProgramLargeHistory, ACallersRowFollowsTheColleaguesListWithoutANewAnswerOfTheHistory) {
    ASSERT_TRUE(apptest::route("GET", "/api/v1/call-histories", 200, list({callEntry(0), callEntry(1)})));
    ASSERT_TRUE(apptest::route("GET", "/api/v1/participants", 200, colleagueAnna("40000")));
    const pid_t pid = start(true);
    ASSERT_TRUE(waitStarted(pid));
    ASSERT_TRUE(waitFor([&] { return rows() == 2; }, 60s)) << "rows shown: " << flag("rows") << programLogTail();
    // The start's own refresh may still ask for the history: counted once
    // the count has held for two seconds.
    auto historyAsked = [] { return apptest::pbxRequestsTo("GET", "/api/v1/call-histories").size(); };
    auto historyAnswers = historyAsked();
    for (int settled = 0; settled < 10; ++settled) {
        std::this_thread::sleep_for(2s);
        const auto now = historyAsked();
        if (now == historyAnswers) break;
        historyAnswers = now;
    }
    auto loadColleagues = [&](const std::string& load) {
        apptest::writeFlagFile(driverFlags() / "go-colleagues");
        return waitFor([&] { return flag("colleagues-loaded") == load; }, 30s);
    };

    ASSERT_TRUE(loadColleagues("1")) << programLogTail();
    EXPECT_TRUE(waitFor([&] { return flag("titles").find("Anna") != std::string::npos; }, 30s))
        << "titles: " << flag("titles");
    const std::string named = flag("titles");
    EXPECT_NE(named.find("Partner 1\n"), std::string::npos) << named;
    EXPECT_EQ(named.find("Partner 0"), std::string::npos) << named;

    ASSERT_TRUE(apptest::route("GET", "/api/v1/participants", 200, colleagueAnna("40005")));
    ASSERT_TRUE(loadColleagues("2")) << programLogTail();
    EXPECT_TRUE(waitFor([&] { return flag("titles") == "Partner 0\nPartner 1\n"; }, 30s))
        << "titles: " << flag("titles") << " (the caller stayed with the number's last owner)";
    EXPECT_EQ(apptest::pbxRequestsTo("GET", "/api/v1/call-histories").size(), historyAnswers)
        << "the history was answered again: the rows moved by that, not by the colleagues' list";
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
}

}  // namespace largehistoryprogram
