// The running program (app::run in a child, offscreen, in a seeded
// logged-in home) against the HTTPS test PBX answering a busy user's lists:
// a year of calls with distinct partners, a company phone book, a full
// speed-dial grid, many colleagues and voicemails. A user clicks every tab
// and scrolls each of its lists to the end; the main thread never stalls
// more than 100 ms after the first window, the SIP worker takes handed-over
// work as promptly, and SIGTERM still ends the program within 5 s.
//
// The stalls are measured inside the program: the main thread's by the
// shared 20 ms beat (MainThreadBeat) from the first window on, the SIP
// worker's by this file's driver, which hands it a probe at the same pace;
// each reports its longest wait past its due time.

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QListView>
#include <QMainWindow>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QtTest/QTest>

#include <atomic>
#include <chrono>
#include <fstream>

#include <unistd.h>

#include "FlagFile.h"
#include "LargeLists.h"
#include "LongConversation.h"
#include "MainThreadBeat.h"
#include "ProgramBeatDriver.h"
#include "ProgramRunFixture.h"
#include "SeededHome.h"
#include "app/Models/MessageAction/ChatMessageBubble.h"
#include "app/ViewController/Kontakte/View/ContactListTableViewController.h"
#include "app/ViewController/Conversation/View/PersonalTimelineViewController.h"
#include "app/ViewController/PersonalTimelineList/View/PersonalTimelineListCollectionViewController.h"
#include "app/ViewController/iPad-Trial/View/MainViewController.h"
#include "pjsipkit/SIPDispatch.h"
#include "uikit/Bars.h"

// Named: the program test sources are built together.
namespace realsizesprogram {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kFlags = "CALVORIA_REAL_SIZES_FLAGS";
constexpr const char* kExpectedRows = "CALVORIA_REAL_SIZES_HISTORY";
// Set instead of the history's rows: the driver opens Alice's conversation
// once her unread count reaches this many messages and scrolls it to its end.
constexpr const char* kExpectedMessages = "CALVORIA_REAL_SIZES_MESSAGES";
// Set beside it when the messages were stored before the start: the
// conversation is opened as soon as Alice's row shows.
constexpr const char* kStoredMessages = "CALVORIA_REAL_SIZES_STORED";
constexpr const char* kAlice = "alice@localhost";
constexpr auto kBeat = 20ms;
// The main-thread beat's phase: from the first window to the end.
constexpr const char* kAfterTheWindow = "after the first window";

// --- the driver, inside the program ----------------------------------------------------------

std::filesystem::path flagPath(const std::string& name) { return std::filesystem::path(std::getenv(kFlags)) / name; }

long long msSince(Clock::time_point then) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - then).count();
}

// "VmRSS ... VmHWM ..." of this process, for the log of a run.
std::string residentMemory() {
    std::ifstream status("/proc/self/status");
    std::string memory;
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0 || line.rfind("VmHWM:", 0) == 0) memory += line + " ";
    return memory;
}

struct Driver {
    QPointer<app::MainViewController> main;
    Clock::time_point windowShown{};
    std::string step = "first window";
    // The SIP worker's probe: when the current one was handed over (0: none out).
    std::shared_ptr<std::atomic<long long>> probeSent = std::make_shared<std::atomic<long long>>(0);
    std::shared_ptr<std::atomic<long long>> sipStall = std::make_shared<std::atomic<long long>>(-1);
    long long sipReported = -2;
    // The worker's thread (0: not known yet), and its run delay when the
    // current probe was handed over (-1: unknown): the time the worker was
    // ready but the machine gave it no processor is not the program's.
    std::shared_ptr<std::atomic<long long>> sipWorker = std::make_shared<std::atomic<long long>>(0);
    std::shared_ptr<std::atomic<long long>> sipDelayAtSend = std::make_shared<std::atomic<long long>>(-1);
    // The walk: the tab being looked at, and how far its lists are scrolled.
    int tab = -1;
    Clock::time_point tabShown{};
    bool done = false;
    // "title: lists scrolled" of each tab walked.
    std::string scrolledLists;
    int listsOfTab = 0;
    int tabsClicked = 0;
    bool searched = false;
    int contactRows = 0;

    static long long nowMs() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
    }

    void beat() {
        if (!main) learnSipWorker();
        if (!apptest::mainViewKnown(main, windowShown, std::getenv(kFlags), kAfterTheWindow)) return;
        apptest::noteBeatStep(step);
        probeSipWorker();
        if (done) return;
        if (std::getenv(kExpectedMessages)) return readConversation();
        walk();
    }

    // Alice's conversation: opened from her history row once every message
    // counts as unread there, then scrolled up to its oldest message one
    // step a beat, the older pages loading on the way.
    // Alice's history row, found by its title once: reading the titles of
    // 10 000 rows on every beat is the driver's own stall, not the program's.
    // Until her row shows, the newest ends and a window of the rest are read
    // per beat; once found, the row is known by its item.
    std::weak_ptr<framework::BubbleItem> alice;
    std::size_t searchedUpTo = 0;
    std::shared_ptr<framework::BubbleItem> aliceRow(const app::BubbleCollectionViewController::ItemList& rows) {
        if (auto known = alice.lock())
            for (const auto& item : rows)
                if (item == known) return known;
        const auto isAlice = [&](std::size_t at) {
            if (at >= rows.size() || rows[at]->title().value_or("") != kAlice) return false;
            alice = rows[at];
            return true;
        };
        if (rows.empty()) return nullptr;
        if (isAlice(0)) return rows.front();
        if (isAlice(rows.size() - 1)) return rows.back();
        constexpr std::size_t kTitlesPerBeat = 400;
        if (searchedUpTo >= rows.size()) searchedUpTo = 0;
        for (const std::size_t end = std::min(rows.size(), searchedUpTo + kTitlesPerBeat); searchedUpTo < end; ++searchedUpTo)
            if (isAlice(searchedUpTo)) return rows[searchedUpTo];
        return nullptr;
    }
    // The unread count as the failure message shows it, written at most
    // once a second: a file written on every beat of the burst is the
    // driver's own wait.
    Clock::time_point unreadWritten{};
    void noteUnread(const std::string& unread) {
        if (msSince(unreadWritten) < 1000 || unread == apptest::readFlagFile(flagPath("unread"))) return;
        unreadWritten = Clock::now();
        apptest::writeFlagFile(flagPath("unread"), unread);
    }
    QPointer<app::PersonalTimelineViewController> conversation;
    std::size_t bubbles = 0;
    // The rows shown so far, for the failure message, at most once a second.
    Clock::time_point bubblesWritten{};
    void noteBubbles() {
        if (msSince(bubblesWritten) < 1000) return;
        bubblesWritten = Clock::now();
        apptest::writeFlagFile(flagPath("bubbles"), std::to_string(bubbles) + " so far");
    }
    Clock::time_point grown{};
    void readConversation() {
        const auto* history = main->historyController().contentViewController;
        if (!history) return;
        if (!conversation) {
            if (const auto item = aliceRow(history->bubbleItems())) {
                const auto unread = std::to_string(item->badgeCount().value());
                noteUnread(unread);
                const bool ready = std::getenv(kStoredMessages) || unread == std::getenv(kExpectedMessages);
                if (ready && step != "open the conversation") {
                    step = "open the conversation";
                    main->historyController().contentViewController->didSingleTap(nullptr, item);
                }
            }
            for (QWidget* widget : QApplication::allWidgets())
                if (auto* screen = qobject_cast<app::PersonalTimelineViewController*>(widget); screen && screen->isVisible())
                    conversation = screen;
            if (!conversation) return;
            grown = Clock::now();
        }
        step = "scroll the conversation";
        // At the top the screen asks the store again whenever its first row
        // comes into view; once every message shows, such a load brings
        // nothing, and only a change of the rows is waited for.
        const std::size_t expected = std::stoul(std::getenv(kExpectedMessages));
        if (conversation->bubbleItems().size() != bubbles || (conversation->isUpdatingList() && bubbles < expected)) {
            bubbles = conversation->bubbleItems().size();
            grown = Clock::now();
        }
        noteBubbles();
        QScrollBar* bar = conversation->collectionView()->verticalScrollBar();
        if (bar->value() > bar->minimum()) {
            bar->setValue(std::max(bar->minimum(), bar->value() - std::max(bar->pageStep(), bar->maximum() / 20)));
            return;
        }
        if (msSince(grown) < 3000) {  // an older page may still come
            // Older stored pages load as the top rows come into view again:
            // a user's wheel nudges the list down and up.
            if (std::getenv(kStoredMessages)) bar->setValue(bar->minimum() + bar->pageStep());
            return;
        }
        done = true;
        step = "conversation read";
        apptest::writeFlagFile(flagPath("bubbles"), std::to_string(bubbles));
        // The top row, read last: the oldest message once every page went in front.
        const auto& rows = conversation->bubbleItems();
        const auto* top = rows.empty() ? nullptr : dynamic_cast<const app::ChatMessageBubble*>(rows.front().get());
        apptest::writeFlagFile(flagPath("top"), top && top->message() ? top->message()->content().value_or("") : "");
        apptest::writeFlagFile(flagPath("memory"), residentMemory());
        apptest::writeFlagFile(flagPath("walked"), "conversation");
    }

    void probeSipWorker() {
        if (const long long stall = sipStall->load(); stall != sipReported) {
            sipReported = stall;
            apptest::writeFlagFile(flagPath("sip-stall"), std::to_string(stall) + " ms, " +
                                                              std::to_string(msSince(windowShown)) +
                                                              " ms after the window showed");
        }
        long long idle = 0;
        if (!probeSent->compare_exchange_strong(idle, nowMs())) return;  // the last one has not run yet
        const long long worker = sipWorker->load();
        sipDelayAtSend->store(worker > 0 ? apptest::threadRunDelayMs(worker) : -1);
        sip::SIPDispatch::async([sent = probeSent, stall = sipStall, worker = sipWorker, before = sipDelayAtSend] {
            long long waited = nowMs() - sent->load();
            const long long self = ::gettid();
            worker->store(self);
            if (const long long then = before->load(); then >= 0)
                if (const long long now = apptest::threadRunDelayMs(self); now >= then) waited -= now - then;
            if (waited > stall->load()) stall->store(waited);
            sent->store(0);
        });
    }

    // Before the window: the worker's thread, learnt by a probe of its own
    // so that the first timed probe can leave the machine's share out.
    void learnSipWorker() {
        if (sipWorker->load() != 0 || learning) return;
        learning = true;
        sip::SIPDispatch::async([worker = sipWorker] { worker->store(::gettid()); });
    }
    bool learning = false;

    // Each tab in turn: click it, let it show its rows, then scroll every
    // list it shows down to the end in twenty steps, one step a beat.
    // It starts once the history shows every call the PBX answered.
    void walk() {
        auto* tabs = main->embededTabbarController();
        const auto* history = main->historyController().contentViewController;
        if (!tabs || !history) return;
        if (tab < 0) {
            const auto rows = std::to_string(history->bubbleItems().size());
            if (rows != apptest::readFlagFile(flagPath("history-rows"))) apptest::writeFlagFile(flagPath("history-rows"), rows);
            if (rows != std::getenv(kExpectedRows)) return;
        }
        const auto controllers = tabs->viewControllers();
        if (tab >= 0 && tab < static_cast<int>(controllers.size())) {
            if (msSince(tabShown) < 1500) return;
            // The contacts tab lists the favourites; the company phone book
            // and the colleagues show to a search, typed key by key.
            auto* contacts = main->contactListController().contentViewController;
            if (contacts && contacts->isVisible() && contacts->searchField() && !searched) {
                searched = true;
                step = "search in the contacts";
                QTest::keyClicks(contacts->searchField(), "Co");
                tabShown = Clock::now();
                return;
            }
            if (contacts && contacts->isVisible() && contacts->listView())
                contactRows = contacts->listView()->model()->rowCount();
            int scrolled = 0;
            for (auto* area : main->window()->findChildren<QAbstractScrollArea*>()) {
                QScrollBar* bar = area->verticalScrollBar();
                if (!area->isVisible() || bar->maximum() <= bar->minimum() || bar->value() >= bar->maximum()) continue;
                if (bar->value() == bar->minimum()) ++listsOfTab;
                bar->setValue(std::min(bar->maximum(), bar->value() + std::max(bar->pageStep(), bar->maximum() / 20)));
                ++scrolled;
            }
            if (scrolled) return;
            scrolledLists += controllers[tab]->tabBarItem().title.toStdString() + ": " + std::to_string(listsOfTab) + "\n";
            listsOfTab = 0;
        }
        for (++tab; tab < static_cast<int>(controllers.size()); ++tab) {
            auto* button = tabs->itemButton(controllers[tab]);
            if (!button || !button->isVisible()) continue;
            step = "tab " + controllers[tab]->tabBarItem().title.toStdString();
            QTest::mouseClick(button, Qt::LeftButton);
            tabShown = Clock::now();
            ++tabsClicked;
            return;
        }
        // On a busy machine the history can fill before the tab bar has laid
        // out its buttons: a walk that found none starts again at the next beat.
        if (tabsClicked == 0) {
            tab = -1;
            return;
        }
        done = true;
        step = "all tabs walked";
        apptest::writeFlagFile(flagPath("history-rows"), std::to_string(history->bubbleItems().size()));
        apptest::writeFlagFile(flagPath("contact-rows"), std::to_string(contactRows));
        apptest::writeFlagFile(flagPath("memory"), residentMemory());
        apptest::writeFlagFile(flagPath("walked"), scrolledLists);
    }
};

void startDriver() { apptest::startBeatDriver<Driver>(kFlags, kBeat); }
Q_COREAPP_STARTUP_FUNCTION(startDriver)

// --- the test, outside -------------------------------------------------------------------

constexpr const char* kQueues =
    R"([{"activeCalls":1,"agentStatus":"ACTIVE","agentUseraccountId":1,"agentsOffline":0,"agentsOnline":2,)"
    R"("agentsPaused":1,"agentsReworking":0,"bezeichnung":"Sales","queueId":11,"statusTimeSeconds":1260,)"
    R"("totalCalls":14,"totalCallsSeconds":3100,"totalPauseSeconds":600,"totalReworkingSeconds":240,)"
    R"("waitingCallers":2}])";

class RealSizesFixture : public apptest::ProgramRunFixture {
protected:
    void SetUp() override {
        ProgramRunFixture::SetUp();
        childEnvironment[apptest::kMainThreadBeatVariable] = driverFlags().string();
    }
    std::string flag(const std::string& name) { return apptest::readFlagFile(driverFlags() / name); }
    // The main thread's longest stall since the first window, -1 without a measure.
    long long mainStall() { return apptest::longestStallOf(driverFlags(), kAfterTheWindow); }
    std::string mainStallText() {
        return std::to_string(mainStall()) + " ms " + apptest::longestStallWhere(driverFlags());
    }
    // With the main thread's stacks of the stall, for a failing bound.
    std::string mainStallTextAndStacks() {
        return mainStallText() + "\n" + apptest::stallStacksOf(driverFlags(), kAfterTheWindow);
    }
    static long long leadingNumber(const std::string& text) { return text.empty() ? -1 : std::stoll(text); }
};

class ProgramRealSizes : public RealSizesFixture, public testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        RealSizesFixture::SetUp();
        ASSERT_TRUE(apptest::resetPbx()) << "test PBX not ready";
        ASSERT_TRUE(apptest::route("GET", "/api/v1/voice-mail/configuration-available", 200,
                                   R"({"configurationAvailable":true})"));
        ASSERT_TRUE(apptest::route("GET", "/api/v1/agents/current/info", 200, R"({"agent":true})"));
        ASSERT_TRUE(apptest::route("GET", "/api/v1/agents/current/queues", 200, kQueues));
        localpbx::LargeSizes sizes;
        sizes.history = GetParam();
        for (auto& answer : localpbx::largeListAnswers(sizes))
            ASSERT_TRUE(apptest::route(answer.method, answer.path, 200, std::move(answer.json)));
        ASSERT_NO_FATAL_FAILURE(seedBobAtTestPbx(kFlags));
        childEnvironment[kExpectedRows] = std::to_string(GetParam());
    }
};

TEST_P(ProgramRealSizes, EveryTabScrolledToItsEndKeepsTheMainThreadAndTheSipWorkerResponsive) {
    const pid_t pid = start(true);
    ASSERT_TRUE(waitStarted(pid)) << programLogTail();
    ASSERT_TRUE(waitDriverFlag("window", 60s)) << programLogTail();
    ASSERT_TRUE(waitDriverFlag("walked", 150s)) << "history rows: " << flag("history-rows")
                                                 << programLogTail();
    EXPECT_EQ(flag("history-rows"), std::to_string(GetParam()));
    std::cerr << "lists scrolled per tab:\n" << flag("walked") << "contacts found by the search: " << flag("contact-rows") << "\n";
    EXPECT_GE(leadingNumber(flag("contact-rows")), 10000) << "the phone book and the colleagues";
    EXPECT_GE(mainStall(), 0) << "the main thread's beat measured nothing";
    EXPECT_LE(mainStall(), 100) << "main thread: " << mainStallTextAndStacks();
    // The worker opens and starts the engine after the window shows: one
    // step of about a tenth of a second on a busy machine, less the time the
    // machine gave the worker no processor.
    EXPECT_LE(leadingNumber(flag("sip-stall")), 250) << "SIP worker: " << flag("sip-stall");
    std::cerr << "longest main-thread stall " << mainStallText() << "; SIP worker " << flag("sip-stall")
              << "\nmemory after the walk: " << flag("memory") << "\n";

    const auto signalled = Clock::now();
    ::kill(pid, SIGTERM);
    const auto code = waitExit(pid, 5s);
    std::cerr << "SIGTERM to exit: " << msSince(signalled) << " ms\n";
    if (!code) stop(pid);
    ASSERT_TRUE(code) << "SIGTERM did not end the program within 5 s";
    EXPECT_EQ(*code, 0);
}

// Alice, whom the phone book does not know, writes 2 000 messages in one
// go; her conversation is opened once all of them count as unread and is
// scrolled to its oldest message. The main thread once stalled for seconds
// here, reading each message back from the chat store (to learn whether it
// was read before its notification) while the burst was written, then for
// a quarter of a second opening the conversation (every bubble measured)
// and writing the number cache, then in the tap that opens it: the speed-
// dial rows looking their users up and making their avatars as the whole
// window painted again, and the conversation redrawing its lock once for
// each message of the burst. Prosody takes the standard chat port.
class ProgramLargeConversation : public RealSizesFixture {
protected:
    // Bob's program, with prosody's chat and the test PBX's large lists,
    // once its first window shows; `stored` messages lie in its chat store
    // already, else `messages` are to arrive.
    pid_t startBobReading(int messages, bool stored) {
        startChatServerAndPbx();
        for (auto& answer : localpbx::largeListAnswers({}))
            EXPECT_TRUE(apptest::route(answer.method, answer.path, 200, std::move(answer.json)));
        EXPECT_TRUE(seedBobsChatAccount());
        if (stored) {
            EXPECT_TRUE(seedHome([messages] { return localpbx::seedLongConversation(kAlice, messages); }));
        }
        std::filesystem::create_directories(driverFlags());
        childEnvironment[kFlags] = driverFlags().string();
        childEnvironment[kExpectedMessages] = std::to_string(messages);
        if (stored) childEnvironment[kStoredMessages] = "1";
        const pid_t pid = startOnProsody(*prosody);
        EXPECT_TRUE(waitDriverFlag("window", 60s)) << programLogTail();
        return pid;
    }
    // Once the conversation was read: every message shown, no stall past
    // the bound, and SIGTERM ends the program.
    void expectReadWithoutAStallAndEndedBySigterm(pid_t pid, int messages) {
        std::cerr << "bubbles in the conversation: " << flag("bubbles") << "; longest main-thread stall "
                  << mainStallText() << "; SIP worker " << flag("sip-stall") << "\nmemory after the walk: " << flag("memory")
                  << "\n";
        EXPECT_GE(leadingNumber(flag("bubbles")), messages) << programLogTail();
        EXPECT_GE(mainStall(), 0) << "the main thread's beat measured nothing";
        EXPECT_LE(mainStall(), 100) << "main thread: " << mainStallTextAndStacks();
        ::kill(pid, SIGTERM);
        const auto code = waitExit(pid, 5s);
        if (!code) stop(pid);
        ASSERT_TRUE(code) << "SIGTERM did not end the program within 5 s";
        EXPECT_EQ(*code, 0);
    }
};

TEST_F(ProgramLargeConversation, ThousandsOfMessagesArriveAndScrollWithoutAStallAndSigtermStillEndsTheProgram) {
    constexpr int kMessages = 2000;
    const pid_t pid = startBobReading(kMessages, false);
    ASSERT_FALSE(HasFailure());
    testsupport::ChildProcess::Options peer;
    peer.program = testsupport::python3().string();
    peer.args = {testsupport::supportFile("xmpp_chat_peer.py").string(), "--port", std::to_string(prosody->port()),
                 "--ca", prosody->caFile().string(), "--jid", std::string(kAlice) + "/desk", "--password", "pw-alice",
                 "--timeout", "60", "--repeat", std::to_string(kMessages), "--stanza",
                 "<message to='bob@localhost' type='chat' id='many-{n}'><body>Message {n} of a long day</body></message>"};
    auto sender = testsupport::ChildProcess::spawn(peer);
    ASSERT_TRUE(sender) << sender.error();
    // Once the badge stopped short of every message: how far each side got.
    ASSERT_TRUE(waitDriverFlag("walked", 240s))
        << "unread: " << flag("unread") << "; lines in the program's log (its kept archives too; the log caps its "
        << "lines a second): " << programLogLines("Did Receive Message") << " of messages received, "
        << programLogLines("Message not taken") << " not taken, " << programLogLines("Received messages not stored")
        << " receive retries scheduled, " << programLogLines("Queued messages for retry", "dazerer")
        << " retries that found messages kept; the sender "
        << ((*sender)->isRunning() ? "still runs" : "ended") << ":\n" << (*sender)->logTail(5) << "\n"
        << programLogTail();
    expectReadWithoutAStallAndEndedBySigterm(pid, kMessages);
}

// Alice wrote 10 000 messages before the program started (they lie in its
// chat store). Her conversation opens at its newest message and is scrolled
// to its oldest, a page of older messages read from the store at a time,
// while the read states of the shown messages are saved off the main
// thread into the same conversation. One run in five once ended a page
// short: a save put back the list it had read before a page was merged.
// The messages were stored within a second or two, so a page shares its
// date with the oldest message shown; such pages once went behind the
// newest messages (never shown, never marked read) and took the screen's
// whole-list road. Then each shown message's read state was saved on its
// own, each save put the store's copy of the message in its place, and the
// timeline and the screen made their whole lists again from every message:
// two runs at once did not reach the oldest message within the bound.
TEST_F(ProgramLargeConversation, TenThousandStoredMessagesOpenAndScrollToTheOldestWithoutAStall) {
    constexpr int kMessages = 10000;
    const pid_t pid = startBobReading(kMessages, true);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(waitDriverFlag("walked", 200s)) << "bubbles: " << flag("bubbles") << programLogTail();
    EXPECT_EQ(flag("top"), localpbx::longConversationText(0)) << "the oldest message is the top row";
    expectReadWithoutAStallAndEndedBySigterm(pid, kMessages);
}

INSTANTIATE_TEST_SUITE_P(HistoryEntries, ProgramRealSizes, testing::Values(1000, 10000),
                         [](const auto& info) { return std::to_string(info.param); });

}  // namespace realsizesprogram
