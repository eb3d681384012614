// The running program (app::run in a child, offscreen, in a seeded
// logged-in home) against the HTTPS test PBX answering the largest lists
// it takes: the colleagues, the company phone book and the speed-dial keys
// each just under the answer's size limit. What the program holds once
// they have loaded, with the contacts tab open (it loads the colleagues),
// searched through all of them and with the speed dial shown, is measured inside the program and bounded by
// a few times the answers' text; the main thread's stalls while they load
// are reported beside it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QListView>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <QtTest/QTest>

#include <malloc.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "FlagFile.h"
#include "LargeLists.h"
#include "MainThreadBeat.h"
#include "ProgramBeatDriver.h"
#include "ProgramRunFixture.h"
#include "SeededHome.h"
#include "app/ViewController/Kontakte/View/ContactListTableViewController.h"
#include "app/ViewController/Kurzwahl/View/KurzwahlCollectionViewController.h"
#include "app/ViewController/Kurzwahl/View/KurzwahlItemModel.h"
#include "app/ViewController/iPad-Trial/View/MainViewController.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/Contacts/Participant.h"
#include "uikit/Bars.h"

// Named: the program test sources are built together.
namespace largestlistsprogram {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The driver's timing: how long after the first window the lists have
// loaded and settled; how long a list's row count stays the same before it
// counts as shown; how long the search's work after its rows is given.
constexpr auto kSettled = 20s;
constexpr auto kRowsSteady = 3s;
constexpr auto kAfterward = 10s;
// The longest wait for the colleagues' load to settle.
constexpr auto kHeapWaitLimit = 40s;
constexpr const char* kStartPhase = "start";

// The variables: the flag folder; the speed-dial keys the PBX answers (the
// speed dial is measured once it lists them all); the identifier of the
// last colleague it answers; set for a run under a
// heap profiler, no beat.
constexpr const char* kFlags = "CALVORIA_LARGEST_LISTS_FLAGS";
constexpr const char* kExpectedKeys = "CALVORIA_LARGEST_LISTS_KEYS";
constexpr const char* kLastColleague = "CALVORIA_LARGEST_LISTS_LAST_COLLEAGUE";
constexpr const char* kUntimedVariable = "CALVORIA_LARGEST_LISTS_UNTIMED";

std::filesystem::path flagPath(const std::string& name) { return std::filesystem::path(std::getenv(kFlags)) / name; }

long long statusKb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
    return -1;
}

// "resident heap peak" in bytes: the heap is what malloc hands out now
// (small blocks and mapped ones), the peak the resident high-water mark.
std::string memoryNow() {
    const auto heap = mallinfo2();
    return std::to_string(statusKb("VmRSS") * 1024) + " " + std::to_string(heap.uordblks + heap.hblkhd) + " " +
           std::to_string(statusKb("VmHWM") * 1024);
}

struct Driver {
    QPointer<app::MainViewController> main;
    Clock::time_point windowShown{};
    std::string step = "first window";
    int stage = 0;
    Clock::time_point stageBegun{};
    int rows = -1;
    Clock::time_point rowsChanged{};

    bool clickTab(int tag) {
        auto* tabs = main->embededTabbarController();
        if (!tabs) return false;
        for (auto* controller : tabs->viewControllers()) {
            if (controller->tabBarItem().tag != tag) continue;
            auto* button = tabs->itemButton(controller);
            if (!button || !button->isVisible()) return false;
            QTest::mouseClick(button, Qt::LeftButton);
            return true;
        }
        return false;
    }

    // Whether `count` rows have stayed for kRowsSteady.
    bool rowsSteady(int count) {
        if (count != rows) {
            rows = count;
            rowsChanged = Clock::now();
        }
        return Clock::now() - rowsChanged >= kRowsSteady;
    }

    // Whether the heap has moved less than kHeapStill for kRowsSteady, read
    // twice a second (reading it walks the allocator's arenas).
    static constexpr double kHeapStill = 2e6;
    bool colleaguesKnown = false;
    double heapMark = -1;
    Clock::time_point heapRead{}, heapMoved{};
    bool heapSteady() {
        const auto now = Clock::now();
        if (now - heapRead < 500ms) return false;
        heapRead = now;
        const auto info = mallinfo2();
        const double heap = static_cast<double>(info.uordblks + info.hblkhd);
        if (heapMark < 0 || std::abs(heap - heapMark) > kHeapStill) {
            heapMark = heap;
            heapMoved = now;
        }
        return now - heapMoved >= kRowsSteady || now - stageBegun >= kHeapWaitLimit;
    }

    void beat() {
        if (!apptest::mainViewKnown(main, windowShown, std::getenv(kFlags), kStartPhase)) return;
        apptest::noteBeatStep(step);
        const auto flags = std::filesystem::path(std::getenv(kFlags));
        switch (stage) {
        case 0:
            if (Clock::now() - windowShown < kSettled) return;
            apptest::writeFlagFile(flagPath("start-stall"), std::to_string(apptest::longestStallOf(flags, kStartPhase)) +
                                                                " ms " + apptest::longestStallWhere(flags));
            if (!std::filesystem::exists(flagPath("memory-settled")))
                apptest::writeFlagFile(flagPath("memory-settled"), memoryNow());
            // The test hands the PBX the colleagues' whole list first.
            if (!std::filesystem::exists(flagPath("go-tab")) || !clickTab(app::MainTabTag::kontakte)) return;
            step = "contacts tab";
            stage = 1;
            stageBegun = Clock::now();
            return;
        case 1: {
            auto* contacts = main->contactListController().contentViewController;
            if (!contacts || !contacts->isVisible() || !contacts->searchField()) return;
            step = "colleagues loading";
            stage = 6;
            stageBegun = Clock::now();
            return;
        }
        case 6: {
            // The tab loads the colleagues; what they hold is measured once
            // the index knows the last of them and the heap has stayed put
            // (a stalled machine holds it still before their answer came),
            // before the search adds its hits.
            if (!colleaguesKnown) {
                colleaguesKnown = framework::ContactMappingService::shared()
                                      .contactWithIdentifier(std::getenv(kLastColleague), {}) != nullptr;
                stageBegun = Clock::now();
                return;
            }
            if (!heapSteady()) return;
            apptest::writeFlagFile(flagPath("memory-tab"), memoryNow());
            // The tab lists the favourites; the phone book and the
            // colleagues show to a search, typed as a user types it.
            auto* contacts = main->contactListController().contentViewController;
            QTest::keyClicks(contacts->searchField(), "Co");
            step = "search in the contacts";
            stage = 2;
            return;
        }
        case 2: {
            auto* contacts = main->contactListController().contentViewController;
            // The search's hits from the PBX come after the local ones.
            if (!contacts->listView() || !rowsSteady(contacts->listView()->model()->rowCount()) || rows == 0) return;
            apptest::writeFlagFile(flagPath("contact-rows"), std::to_string(rows));
            apptest::writeFlagFile(flagPath("memory-contacts"), memoryNow());
            stage = 5;
            stageBegun = Clock::now();
            return;
        }
        case 5: {
            // What the search still does after its rows showed is not the
            // speed dial's.
            if (Clock::now() - stageBegun < kAfterward) return;
            apptest::writeFlagFile(flagPath("memory-contacts-later"), memoryNow());
            // A narrow window has the speed dial as a tab, a wide one beside the tabs.
            clickTab(app::MainTabTag::kurzwahl);
            step = "speed dial";
            stage = 3;
            rows = -1;
            return;
        }
        case 3: {
            app::KurzwahlCollectionViewController* keys = nullptr;
            for (auto* grid : main->window()->findChildren<app::KurzwahlCollectionViewController*>())
                if (grid->isVisible() && grid->itemModel()) keys = grid;
            if (!keys) return;
            const int count = keys->itemModel()->rowCount();
            if (std::to_string(count) != std::getenv(kExpectedKeys) || !rowsSteady(count)) return;
            apptest::writeFlagFile(flagPath("key-rows"), std::to_string(count));
            apptest::writeFlagFile(flagPath("memory-speed-dial"), memoryNow());
            step = "measured";
            stage = 4;
            apptest::writeFlagFile(flagPath("done"));
            return;
        }
        default:
            return;
        }
    }
};

void startDriver() { apptest::startBeatDriver<Driver>(kFlags, 20ms); }
Q_COREAPP_STARTUP_FUNCTION(startDriver)

// --- the test, outside -------------------------------------------------------------------

struct Memory {
    double resident = 0, heap = 0, peak = 0;  // MB
};

// The largest lists, and a few entries of each for the program's own share.
enum class Lists { few, largest };

// The few-lists run's peak through the same steps: what the program holds of
// its own (its libraries, the engines, its windows), whatever the lists.
// The few-lists case runs first in this program; set by it.
std::optional<double> programOwnPeak;

class ProgramLargestLists : public apptest::ProgramRunFixture, public testing::WithParamInterface<Lists> {
protected:
    void SetUp() override {
        ProgramRunFixture::SetUp();
        // A heap profiler attached from outside stops the program for a
        // while, which the beat would answer by sampling its stacks.
        if (!std::getenv(kUntimedVariable)) childEnvironment[apptest::kMainThreadBeatVariable] = driverFlags().string();
        ASSERT_TRUE(apptest::resetPbx()) << "test PBX not ready";
        // Each answer just under the 16 MiB a PBX answer may take.
        if (GetParam() == Lists::largest) {
            sizes.participants = 73000;
            sizes.phoneBook = 36000;
            sizes.speedDial = 72000;
        } else {
            sizes = {.history = 100, .phoneBook = 100, .participants = 100, .speedDial = 100, .voicemails = 10};
        }
        for (auto& answer : localpbx::largeListAnswers(sizes)) {
            answerBytes += static_cast<double>(answer.json.size());
            answerOf[answer.path] = static_cast<double>(answer.json.size());
            std::cerr << answer.path << ": " << answer.json.size() << " bytes\n";
            // The start loads the colleagues too: it is answered none, so
            // that the contacts tab's load of them is measured on its own.
            if (answer.path == kColleaguesPath) {
                ASSERT_TRUE(apptest::route(answer.method, answer.path, 200, "[]"));
                continue;
            }
            ASSERT_TRUE(apptest::route(answer.method, answer.path, 200, std::move(answer.json)));
        }
        ASSERT_NO_FATAL_FAILURE(seedBobAtTestPbx(kFlags));
        childEnvironment[kExpectedKeys] = std::to_string(sizes.speedDial);
        // The local PBX numbers its colleagues from 1000.
        childEnvironment[kLastColleague] =
            framework::Participant::kIdentifierPrefix + std::to_string(1000 + sizes.participants - 1);
    }
    std::string flag(const std::string& name) { return apptest::readFlagFile(driverFlags() / name); }
    Memory memory(const std::string& name) {
        std::istringstream in(flag("memory-" + name));
        long long resident = 0, heap = 0, peak = 0;
        in >> resident >> heap >> peak;
        return {resident / 1e6, heap / 1e6, peak / 1e6};
    }

    static long long leadingNumber(const std::string& text) { return text.empty() ? -1 : std::stoll(text); }

    static constexpr const char* kColleaguesPath = "/api/v1/participants";
    // The colleagues' whole answer, made again when it is routed: held here
    // while the program is forked, it would count in the program's heap.
    void routeTheColleagues() {
        for (auto& answer : localpbx::largeListAnswers(sizes)) {
            if (answer.path == kColleaguesPath) {
                ASSERT_TRUE(apptest::route(answer.method, answer.path, 200, std::move(answer.json)));
            }
        }
    }
    localpbx::LargeSizes sizes;
    double answerBytes = 0;
    std::map<std::string, double> answerOf;
};

TEST_P(ProgramLargestLists, HoldAFewTimesTheirAnswersWithTheContactsSearchedAndTheSpeedDialShown) {
    const pid_t pid = start(true);
    ASSERT_TRUE(waitStarted(pid)) << programLogTail();
    ASSERT_TRUE(waitDriverFlag("window", 60s)) << programLogTail();
    ASSERT_TRUE(waitDriverFlag("memory-settled", 90s)) << programLogTail();
    ASSERT_NO_FATAL_FAILURE(routeTheColleagues());
    apptest::writeFlagFile(driverFlags() / "go-tab");
    ASSERT_TRUE(waitDriverFlag("done", 200s)) << programLogTail();
    std::cerr << "answers " << answerBytes / 1e6 << " MB; main thread's longest stall at start " << flag("start-stall")
              << "\ncontact rows " << flag("contact-rows") << ", speed-dial keys " << flag("key-rows") << "\n";
    for (const char* at : {"settled", "tab", "contacts", "contacts-later", "speed-dial"}) {
        const auto m = memory(at);
        std::cerr << at << ": resident " << m.resident << " MB, heap " << m.heap << " MB, peak " << m.peak << " MB\n";
    }
    if (GetParam() == Lists::few) programOwnPeak = memory("speed-dial").peak;
    if (GetParam() == Lists::largest) {
        const double answers = answerBytes / 1e6;
        // Once loaded, each list is held once, as records and their index:
        // the answers' text or their decoded entries kept beside them would
        // add one to three times the answers. About 1.55 times now (1.85
        // while each subscribed number had a phone-state publisher and each
        // timeline its entries twice; 1.68 while each history view
        // subscribed to its timeline's entries and counts on its own and
        // a refiled caller's old timeline stayed whole behind a weak
        // reference).
        EXPECT_LT(memory("settled").heap, 1.62 * answers);
        // The contacts tab loads the colleagues (their first whole list: the
        // start's was empty); the search then adds its hits. Each, per entry, beside
        // its entry's answer text.
        const double colleagueAnswer = answerOf[kColleaguesPath] / sizes.participants;
        const double hitAnswer = answerOf["/api/v1/phonebook-global"] / sizes.phoneBook;
        const double perColleague = (memory("tab").heap - memory("settled").heap) * 1e6 / sizes.participants;
        const double perHit = (memory("contacts").heap - memory("tab").heap) * 1e6 / sizes.phoneBook;
        std::cerr << "heap a colleague " << perColleague << " bytes (answer " << colleagueAnswer << "), a hit " << perHit
                  << " bytes (answer " << hitAnswer << ")\n";
        // A hit is its record (two numbers in one block) and its row: about
        // its answer text (1.5 times with a number object each, 1.7 while
        // each row kept a header text and a slot for its shown text). The
        // answer's decoded entries kept beside the hits would add twice that
        // text, a copy of the records once more.
        EXPECT_LT(perHit, 1.3 * hitAnswer);
        // A colleague holds its record (two numbers and a chat handle) and,
        // in the index, its numbers' compare forms and its chat address:
        // 4.1 times its short answer entry (4.2
        // with its sort string and number block's length kept beside its
        // texts). Another copy of the records would add 3.6 times.
        EXPECT_LT(perColleague, 5.0 * colleagueAnswer);
        // The contacts tab reloads the colleagues and the search brings the
        // phone book again (its answer once more); the person list written
        // for the desktop's intents after each delivery (one person per
        // number, about 290 000), made whole before it was written, took the
        // peak to 12.4-13.7 times the answers (11.9 with only its text
        // written a person at a time); with each person written as it is
        // made, 10.1-11.0 times; with the list cache written and read a
        // record at a time, the answers' records let go as their values are
        // made and one speed-dial load at start, 8.9-9.6 times (the peaks
        // 20 s after start and with the contacts searched fell by about
        // 35 and 50 MB); with the contact index's file written and read an
        // entry at a time, the chat-name maps merged without a copy per
        // source and a large export handing back what it freed, 8.3-9.2
        // times; with the colleagues packed and the number normaliser
        // streamed, 6.5-6.8; with a list's records given their room once
        // and the chat-name maps in an arena of their own, 6.2-6.5 (6.9 once
        // on a loaded machine); with each colleague, number and speed-dial
        // key 32 bytes smaller, 6.2; with a key's three optional texts in one
        // block (4.6 MB less heap at each step), the phone states reading the
        // speed dial's numbers where it keeps them and each timeline no
        // longer subscribed to itself, about 6.0 (the heap 11-13 MB lower
        // from the start on); with each colleague 16 and each speed-dial key
        // 48 bytes smaller, 3.6-5 MB less heap at each step; with every list
        // decoded as its bytes arrive, so the phone book's answer text
        // (16 MiB) is no longer whole beside its decoded entries (22 MiB) at
        // the end of the search's decode, 5.45 (5.8 once on a loaded machine,
        // when more of the text waited for the decode); with the phone states
        // in one table and a timeline's entries held once and its date
        // published only when followed, a few MB less again; with each of the
        // search's hits made as its entry is decoded, so the decoded entries
        // are no longer whole beside the hits, 5.25 (5.5 once); with the
        // history's views following their timelines through one table and
        // the old timelines' storage let go with them, 4.7-5.0 (the heap
        // 6-10 MB lower at each step). The text that outran the decode was
        // then the larger share left beside the hits; with the transfer held
        // back while more than a few hundred KiB of it wait, the peak is the
        // contacts tab's and the search's own stays below it; with a refiled
        // caller's timeline and its view handed to the colleague instead
        // of made anew beside the old ones, 4.35 (4.1-4.5); with the phone
        // book's hits keeping their numbers in one block and the colleagues
        // made as their entries are decoded, so their answer's entries are
        // never whole, 4.16 (4.14-4.16), the peak the contacts tab's; with the
        // chat-name merge keeping its number forms as views into the lists'
        // indexes and its tables in the room first taken, 4.11 (4.06-4.16,
        // the higher when the export met the search). The bound
        // leaves room for a busy machine's timing of the export against the
        // search; the cache's, the loaders', the decoder's, the index's and
        // the intents' own tests hold each writer and loader to its share.
        EXPECT_LT(memory("speed-dial").peak, 5.0 * answers);
        // What the lists add: the peak over the program's own share, within
        // three times the answers (2.2-2.3 when first measured; the program's
        // own share, about 94 MB with a few entries of each list, is the
        // idle program's memory).
        if (programOwnPeak) {
            const double growth = memory("speed-dial").peak - *programOwnPeak;
            std::cerr << "the lists add " << growth << " MB at the peak, " << growth / answers
                      << " times their answers (the program's own share " << *programOwnPeak << " MB)\n";
            EXPECT_LT(growth, 3.0 * answers);
        } else {
            std::cerr << "the lists' growth is not measured: the few-lists case did not run before\n";
        }
        if (!std::getenv(kUntimedVariable)) {
            EXPECT_GE(leadingNumber(flag("start-stall")), 0) << "the main thread's beat measured nothing";
        }
    }
    // Under a heap profiler, what the program holds at its end is what
    // stays: the loads the tabs started first finish.
    if (std::getenv(kUntimedVariable)) std::this_thread::sleep_for(15s);
    ::kill(pid, SIGTERM);
    const auto code = waitExit(pid, 15s);
    if (!code) stop(pid);
    ASSERT_TRUE(code) << "SIGTERM did not end the program";
}

INSTANTIATE_TEST_SUITE_P(Sizes, ProgramLargestLists, testing::Values(Lists::few, Lists::largest),
                         [](const auto& info) { return info.param == Lists::few ? "Few" : "Largest"; });

}  // namespace largestlistsprogram
