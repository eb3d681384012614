// The history list offscreen over hand-made timelines: bubbles per contact
// newest first and under the filter; the filter bar, the filter menu and
// the menu-bar commands following one filter; the jump to unread
// contacts; the refresh and its 60-s end on the fake clock; the marking of
// shown missed calls; the chat address of a notification.

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include <malloc.h>

#include <thread>

#include "IndexedColleagues.h"
#include "SceneTestSupport.h"
#include "TimelineListFixtures.h"
#include "app/Models/PersonalTimeline/TimelineBubbleActions.h"
#include "app/Service/QVServiceManager/PersonalTimelineCache.h"
#include "app/ViewController/PersonalTimelineList/View/PersonalTimelineListCollectionViewController.h"
#include "app/Views/BubbleCollectionViewCell/BubbleCellWrapperView.h"
#include "app/Views/BubbleCollectionViewCell/BubbleDetailContentView.h"
#include "app/Views/TimelineBubbleActionMakers.h"
#include "platform/AppLifecycle.h"
#include "framework/L10n/L10n.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "testsupport/TempDir.h"
#include "uikit/OffscreenApp.h"
#include "../framework/Push/PayloadFixtures.h"

namespace {

using namespace std::chrono_literals;
using app::CallItem;
using apptest::dayAt;
using apptest::timelineCall;
using Screen = app::PersonalTimelineListCollectionViewController;
using State = app::PersonalTimelineFilterByState;
using FilterType = app::PersonalTimelineFilterByType;

struct MarkServices final : app::PersonalTimelineServices {
    bool rest = true;
    std::vector<std::string> marked;
    int badgeRequests = 0;
    bool hasRestManager() override { return rest; }
    void markCallRead(const CallItem::Ptr& call, std::function<void()> done) override {
        marked.push_back(call->id);
        call->setRead(true);
        done();
    }
    void requestApplicationBadge() override { ++badgeRequests; }
};

// A missed call that rang out (30-s calls count as connected).
CallItem::Ptr rangOut(const std::string& id, apptest::TimelineClock::time_point date) {
    return std::make_shared<CallItem>(id, CallItem::Status::missed, "Caller " + id, 0.0, "0301" + id, date, std::nullopt,
                                      std::nullopt, false, false, false, "0301" + id);
}

std::string missedText() { return app::localized(State::verpasst); }

class HistoryList : public apptest::SceneFixture {
protected:
    static void SetUpTestSuite() {
        static auto folder = testsupport::TempDir::create("historylist");
        ::setenv("CALVORIA_APP_GROUP_DIR", folder->path().c_str(), 1);
        uikit::OffscreenApp::instance();
    }
    void SetUp() override {
        SceneFixture::SetUp();
        framework::SharedDefaults::shared().exp_DisableChat.setWrappedValue(false);
    }
    void TearDown() override {
        screen.reset();
        drainer->advance(11s);  // the timelines' first batches close
        SceneFixture::TearDown();
    }
    void open(std::vector<app::PersonalTimeline::Ptr> list) {
        Screen::Services services;
        services.timelines = timelines.publisher();
        services.loadTimelines = [this](std::function<void()> done) { loads.push_back(std::move(done)); };
        services.reloadPresence = [] {};
        services.markServices = marks;
        timelines.send(std::move(list));
        screen = std::make_unique<Screen>(nullptr, services);
        screen->resize(400, 600);
        screen->show();
        drain();
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> shown;
        for (const auto& item : screen->bubbleItems()) shown.push_back(item->title().value_or("?"));
        return shown;
    }
    std::vector<std::string> menuChecked() {
        std::vector<std::string> checked;
        for (auto* action : screen->rightBarButton()->menu()->actions())
            if (action->isChecked()) checked.push_back(action->text().toStdString());
        return checked;
    }
    std::vector<std::string> segments(int row) const {
        std::vector<std::string> texts;
        auto* control = screen->filterView()->segmentedControls().at(static_cast<std::size_t>(row));
        for (int index = 0; index < control->numberOfSegments(); ++index)
            texts.push_back(control->segment(index)->text().toStdString());
        return texts;
    }
    // The application badge goes through a throttle whose window steps run
    // on the pool: the fake clock moves on until the requests arrive.
    bool badgesReach(int count) {
        for (int round = 0; round < 100 && marks->badgeRequests < count; ++round) {
            drain();
            drainer->advance(100ms);
            std::this_thread::sleep_for(5ms);
        }
        return marks->badgeRequests == count;
    }
    int selected(int row) const {
        return screen->filterView()->segmentedControls().at(static_cast<std::size_t>(row))->selectedSegmentIndex();
    }

    platform::CurrentValueSubject<app::PersonalTimelineListViewModel::TimelineList> timelines{std::nullopt};
    std::vector<std::function<void()>> loads;
    std::shared_ptr<MarkServices> marks = std::make_shared<MarkServices>();
    std::unique_ptr<Screen> screen;
};

TEST_F(HistoryList, ShowsOneBubblePerContactNewestFirstAndUnderTheFilter) {
    auto ann = apptest::timelineWith("ann", {timelineCall("1", dayAt(10), CallItem::Status::missed)});
    auto ben = apptest::timelineWith("ben", {timelineCall("2", dayAt(20))});
    auto cem = apptest::timelineWith("cem", {}, {apptest::timelineVoicemail(3, dayAt(5))});
    auto empty = apptest::timelineWith("dan", {});
    open({ann, ben, cem, empty});
    EXPECT_EQ(titles(), (std::vector<std::string>{"ben", "ann", "cem"})) << "a contact without entries is left out";
    EXPECT_EQ(screen->viewModel()->uiElements().front()->uniqueIdentifier(), "tl_ben");
    const auto detail = screen->bubbleItems()[1]->detailContent();
    const auto* line = std::get_if<framework::BubbleTextDetailContent>(&detail);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text, framework::L10n::missedCall());

    screen->performAction("selectFilterByStateMissed");
    drain();
    EXPECT_EQ(titles(), (std::vector<std::string>{"ann", "cem"}));
    screen->performAction("selectFilterByTypeVoicemail");
    drain();
    EXPECT_EQ(titles(), (std::vector<std::string>{"cem"}));

    // A contact with a newer entry moves to the top.
    ann->add(timelineCall("4", dayAt(30), CallItem::Status::missed));
    screen->performAction("selectFilterByTypeAll");
    drain();
    EXPECT_EQ(titles(), (std::vector<std::string>{"ann", "cem"}));
}

TEST_F(HistoryList, FilterBarMenuAndMenuBarCommandsFollowOneFilter) {
    const struct {
        bool chatDisabled;
        std::vector<std::string> types;
    } cases[] = {{true, {"All", "Calls", "Voicemails"}}, {false, {"All", "Calls", "Messages", "Voicemails"}}};
    for (const auto& c : cases) {
        framework::SharedDefaults::shared().exp_DisableChat.setWrappedValue(c.chatDisabled);
        open({apptest::timelineWith("ann", {timelineCall("1", dayAt(10))})});
        EXPECT_EQ(segments(0), (std::vector<std::string>{"All", missedText()}));
        EXPECT_EQ(segments(1), c.types);
        std::vector<std::string> menu;
        for (auto* action : screen->rightBarButton()->menu()->actions())
            if (!action->isSeparator()) menu.push_back(action->text().toStdString());
        auto expected = std::vector<std::string>{"All", missedText()};
        expected.insert(expected.end(), c.types.begin(), c.types.end());
        EXPECT_EQ(menu, expected);
        screen.reset();
    }

    open({apptest::timelineWith("ann", {timelineCall("1", dayAt(10))})});
    EXPECT_EQ(selected(0), 0);
    EXPECT_EQ(selected(1), 0);
    EXPECT_EQ(menuChecked(), (std::vector<std::string>{"All", "All"}));

    // Missed in the bar: the filter, a fresh menu and the menu-bar check.
    QTest::mouseClick(screen->rightBarButton(), Qt::LeftButton);  // the bar slides in
    ASSERT_TRUE(screen->toggleFilter());
    QTest::qWait(450);  // its animation (real time)
    // The first row starts below the bar, not under it (it was drawn over).
    const int barBottom = screen->filterView()->geometry().bottom();
    EXPECT_GT(barBottom, 0);
    EXPECT_GE(screen->collectionView()->geometry().top(), barBottom);
    QTest::mouseClick(screen->filterView()->segmentedControls()[0]->segment(1), Qt::LeftButton);
    drain();
    EXPECT_EQ(screen->viewModel()->currentFilter().byState, State::verpasst);
    QTest::mouseClick(screen->rightBarButton(), Qt::LeftButton);  // Done: the bar slides out
    ASSERT_FALSE(screen->toggleFilter());
    QTest::qWait(450);
    EXPECT_EQ(screen->collectionView()->geometry(), screen->rect()) << "the list takes the whole screen again";
    EXPECT_EQ(menuChecked(), (std::vector<std::string>{missedText(), "All"}));
    EXPECT_EQ(screen->validateCommand("selectFilterByStateMissed"), std::optional<bool>(true));
    EXPECT_EQ(screen->validateCommand("selectFilterByStateAll"), std::optional<bool>(false));
    EXPECT_EQ(screen->validateCommand("selectHistory"), std::nullopt);

    // Calls in the menu moves the bar's segment.
    for (auto* action : screen->rightBarButton()->menu()->actions())
        if (action->text() == "Calls") action->trigger();
    drain();
    EXPECT_EQ(screen->viewModel()->currentFilter().byType, FilterType::calls);
    EXPECT_EQ(selected(1), 1);
    EXPECT_EQ(screen->validateCommand("selectFilterByTypeCalls"), std::optional<bool>(true));

    // A menu-bar command moves both.
    ASSERT_TRUE(screen->canPerformAction("selectFilterByTypeVoicemail"));
    screen->performAction("selectFilterByTypeVoicemail");
    drain();
    EXPECT_EQ(selected(1), 3);
    EXPECT_EQ(menuChecked(), (std::vector<std::string>{missedText(), "Voicemails"}));
    screen->performAction("selectFilterByStateAll");
    drain();
    EXPECT_EQ(selected(0), 0);
}

TEST_F(HistoryList, TheJumpWalksThroughUnreadContactsAndWraps) {
    std::vector<app::PersonalTimeline::Ptr> list;
    for (int row = 0; row < 7; ++row) {
        const bool unread = row == 2 || row == 5;
        list.push_back(apptest::timelineWith(
            "p" + std::to_string(row),
            {unread ? rangOut(std::to_string(row), dayAt(100 - row)) : timelineCall(std::to_string(row), dayAt(100 - row))}));
    }
    for (const auto& timeline : list) timeline->calculateBadgecount();
    open(list);
    ASSERT_EQ(titles().size(), 7u);
    std::vector<int> rows;
    for (int jump = 0; jump < 3; ++jump) {
        screen->restoreAutoScrollPosition();
        rows.push_back(screen->lastAutoScrollPosition());
    }
    EXPECT_EQ(rows, (std::vector<int>{2, 5, 2}));

    // Nobody unread: the jump stays where it was.
    open({apptest::timelineWith("q", {timelineCall("9", dayAt(1))})});
    screen->restoreAutoScrollPosition();
    EXPECT_EQ(screen->lastAutoScrollPosition(), 0);
}

TEST_F(HistoryList, RefreshEndsWithTheNextListOrAfterSixtySecondsAndMovesTheShownDateOnlyForward) {
    auto& shown = framework::SharedDefaults::shared().lastHistorieShown;
    const auto newest = framework::Date::fromTimeIntervalSince1970(
        std::chrono::duration<double>(dayAt(10).time_since_epoch()).count());
    shown.setWrappedValue(framework::Date::distantPast());
    open({apptest::timelineWith("ann", {timelineCall("1", dayAt(10))})});
    ASSERT_EQ(loads.size(), 1u) << "showing the screen loads";
    loads[0]();
    drain();
    EXPECT_EQ(shown.wrappedValue(), framework::Date::distantPast()) << "showing never moves the date";

    screen->performAction("refreshCommand:");
    drain();
    EXPECT_TRUE(screen->isRefreshing());
    ASSERT_EQ(loads.size(), 2u);
    drainer->advance(59s);
    EXPECT_TRUE(screen->isRefreshing());
    drainer->advance(1s);
    EXPECT_FALSE(screen->isRefreshing()) << "no list came: the timer ends it";
    loads[1]();
    drain();
    EXPECT_EQ(shown.wrappedValue(), newest);

    // An older list date leaves the setting; a new list ends the refresh.
    const auto later = framework::Date::fromTimeIntervalSince1970(newest.timeIntervalSince1970() + 3600);
    shown.setWrappedValue(later);
    screen->reload();
    EXPECT_TRUE(screen->isRefreshing());
    timelines.send(timelines.value());
    drain();
    EXPECT_FALSE(screen->isRefreshing());
    loads.back()();
    drain();
    EXPECT_EQ(shown.wrappedValue(), later);
}

TEST_F(HistoryList, ShownMissedCallsAreMarkedWhenTheMarkRuns) {
    auto missed = timelineCall("11", dayAt(10), CallItem::Status::missed);
    auto older = timelineCall("12", dayAt(5), CallItem::Status::missed);
    auto ann = apptest::timelineWith("ann", {older, missed});
    auto ben = apptest::timelineWith("ben", {timelineCall("21", dayAt(3), CallItem::Status::missed),
                                             timelineCall("22", dayAt(20))});
    open({ann, ben});
    auto manager = screen->personalTimelineMarkManager();
    EXPECT_EQ(manager->registered(), std::vector<std::string>{"ann"}) << "ben's newest is answered";
    EXPECT_TRUE(marks->marked.empty()) << "nothing while the list is shown";

    manager->scheduleAutoMark();
    drain();
    EXPECT_EQ(marks->marked, (std::vector<std::string>{"12", "11"}));
    EXPECT_TRUE(badgesReach(1));

    // Without REST only the badge is asked for.
    marks->marked.clear();
    marks->rest = false;
    missed->setRead(false);
    manager->scheduleAutoMark();
    EXPECT_TRUE(badgesReach(2));
    EXPECT_TRUE(marks->marked.empty());

    // Going to the background runs it too.
    platform::AppLifecycle::shared().set(platform::AppState::background);
    EXPECT_TRUE(badgesReach(3));
    platform::AppLifecycle::shared().set(platform::AppState::active);
}

// The calls a shown bubble held may be filed under another contact before
// the mark runs (a placeholder's calls under the participant the phone book
// found later): the calls the user saw are marked all the same, once each.
TEST_F(HistoryList, ShownMissedCallsRefiledBeforeTheMarkRunsAreMarked) {
    auto missed = timelineCall("11", dayAt(10), CallItem::Status::missed);
    auto placeholder = apptest::timelineWith("201", {missed});
    open({placeholder});
    auto manager = screen->personalTimelineMarkManager();
    ASSERT_EQ(manager->registered(), std::vector<std::string>{"201"});

    placeholder->clearCallsAndVoicemails();
    manager->scheduleAutoMark();
    drain();
    EXPECT_EQ(marks->marked, std::vector<std::string>{"11"});
}

// The colleagues' list gives Anna's number to Bernd: the refile that
// follows shows her earlier call in Bernd's row, with no answer of the PBX
// in between, and her row leaves.
TEST_F(HistoryList, ARefileShowsTheCallsOfANumberGivenToAnotherColleagueInTheirRow) {
    using apptest::colleague;
    using apptest::indexHolds;
    const auto callFrom = [](const std::string& id, const std::string& number, int minutes) {
        return std::make_shared<CallItem>(id, CallItem::Status::incoming, "Caller " + id, 40.0, number, dayAt(minutes),
                                          std::nullopt, std::nullopt, false, false, false, number);
    };
    indexHolds({colleague(7, "Arndt", {"0301111"}), colleague(8, "Brandt", {"0302222"})});
    app::PersonalTimelineCache cache({});
    const std::vector<CallItem::Ptr> calls{callFrom("1", "0301111", 20), callFrom("2", "0302222", 10)};
    cache.update(calls, {}, {}, true);
    Screen::Services services;
    services.timelines = cache.timelineListPublisher();
    services.loadTimelines = [](std::function<void()> done) { done(); };
    services.reloadPresence = [] {};
    services.markServices = marks;
    screen = std::make_unique<Screen>(nullptr, services);
    screen->resize(400, 600);
    screen->show();
    drain();
    ASSERT_EQ(titles(), (std::vector<std::string>{"Arndt", "Brandt"}));

    indexHolds({colleague(8, "Brandt", {"0302222", "0301111"}), colleague(9, "Cay", {"0303333"})});
    cache.refileEntries();
    cache.update(calls, {}, {}, true);
    drain();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Brandt"}));
    const auto rows = screen->viewModel()->uiElements();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front()->uniqueIdentifier(), "tl_Partipant-8");
    screen.reset();  // it follows the cache's list
    indexHolds({});
}

TEST_F(HistoryList, ContactBubbleActionsNumberAndCopy) {
    std::string copied;
    std::vector<std::string> dialled;
    app::TimelineActionServices services;
    services.setClipboardText = [&copied](const std::string& text) { copied = text; };
    services.dial = [&dialled](const std::string& number, QWidget*) { dialled.push_back(number); };
    auto ann = apptest::timelineWith("ann", {timelineCall("1", dayAt(10))});
    auto view = app::FilterablePersonalTimeline::cached(ann);
    auto titlesOf = [&](const std::vector<std::shared_ptr<framework::MessageAction>>& actions) {
        std::vector<std::string> names;
        for (const auto& action : actions) names.push_back(action->title());
        return names;
    };
    auto actions = app::timelineBubbleActions(view, services);
    ASSERT_EQ(actions.size(), 7u);
    EXPECT_EQ(titlesOf(actions)[4], framework::L10n::copyNumber());
    actions[4]->action()(nullptr, nullptr, [](auto) {});
    EXPECT_EQ(copied, "03011") << "the newest call's display number";
    actions[5]->action()(nullptr, nullptr, [](auto) {});
    EXPECT_EQ(dialled, std::vector<std::string>{"03011"});
    bool reported = false;
    actions[0]->action()(nullptr, nullptr, [&reported](auto) { reported = true; });
    EXPECT_FALSE(reported) << "not from a history list: nothing";

    // No number: no copy or call; one window: no new-window entry.
    services.supportsMultipleWindows = false;
    auto lone = app::FilterablePersonalTimeline::cached(apptest::timelineWith("lone", {}));
    EXPECT_EQ(app::timelineBubbleActions(lone, services).size(), 4u);
    services.supportsMultipleWindows = true;
    EXPECT_EQ(app::timelineBubbleActions(lone, services).size(), 5u);

    // A remade timeline of the same contact gets a view of its own.
    auto again = apptest::timelineWith("ann", {});
    EXPECT_EQ(app::FilterablePersonalTimeline::cached(ann), view);
    EXPECT_EQ(app::FilterablePersonalTimeline::cached(again)->personalTimeline(), again);
}

// A bubble's height at a width, as its row would be measured.
double bubbleHeightAt(const framework::BubbleItem& item, double width) {
    return std::max(Screen::minimumRowHeight(),
                    app::BubbleCellWrapperView::size(item, app::bubbleContentType(item.detailContent()), width).height());
}

TEST_F(HistoryList, ARowIsMeasuredAtTheWidthItsCellIsLaidOutAt) {
    // Enough contacts for the scroll bar, which narrows the cells; the
    // newest one named so that its title wraps once more in the narrower
    // cell than at the list's whole width.
    std::vector<app::PersonalTimeline::Ptr> list;
    for (int index = 0; index < 30; ++index)
        list.push_back(apptest::timelineWith("filler" + std::to_string(index), {timelineCall(std::to_string(index), dayAt(index))}));
    open(list);
    auto* rows = screen->collectionView();
    ASSERT_TRUE(rows->verticalScrollBar()->isVisible());
    const int whole = screen->width();
    const int narrower = rows->viewport()->width();
    ASSERT_LT(narrower, whole);
    // A last word growing a letter at a time comes to end a line within
    // the scroll bar's width for some length.
    std::string name;
    app::PersonalTimeline::Ptr probe;
    for (int length = 1; length < 40 && !probe; ++length) {
        name = "Name Ox Wide " + std::string(static_cast<std::size_t>(length), 'i');
        auto candidate = apptest::timelineWith(name, {timelineCall("p" + std::to_string(length), dayAt(500))});
        const app::FilterablePersonalTimeline view(candidate);
        if (bubbleHeightAt(view, narrower) > bubbleHeightAt(view, whole)) probe = candidate;
    }
    ASSERT_TRUE(probe) << "no title wraps only in the narrower cell";
    list.push_back(probe);
    timelines.send(list);
    drain();
    rows->layoutIfNeeded();
    const auto cells = rows->visibleCells();
    ASSERT_TRUE(cells.count(0));
    ASSERT_EQ(screen->bubbleItems().front()->title(), name);
    const int cellWidth = cells.at(0)->width();
    EXPECT_EQ(cellWidth, narrower);
    EXPECT_EQ(rows->rectForItem(0).height(), bubbleHeightAt(*screen->bubbleItems().front(), cellWidth))
        << "the row stands at a height its cell's width does not give: its last line is cut off";
}

TEST_F(HistoryList, AFilterRoundTripMeasuresNoRowAgain) {
    // Every third contact's newest call missed: the missed filter leaves
    // out the rows between, which come back when it is lifted.
    std::vector<app::PersonalTimeline::Ptr> list;
    for (int index = 0; index < 60; ++index)
        list.push_back(apptest::timelineWith(
            "contact" + std::to_string(index),
            {timelineCall(std::to_string(index), dayAt(index), index % 3 == 0 ? CallItem::Status::missed : CallItem::Status::incoming)}));
    open(list);
    auto* rows = screen->collectionView();
    const auto shown = [&] {
        drain();
        rows->layoutIfNeeded();
        return screen->bubblesMeasured();
    };
    const int atOpen = shown();
    ASSERT_GT(atOpen, 0);
    screen->performAction("selectFilterByStateMissed");
    const int missed = shown();
    ASSERT_EQ(screen->bubbleItems().size(), 20u);
    screen->performAction("selectFilterByStateAll");
    EXPECT_EQ(shown(), missed) << "the rows the filter left out were measured again";
    ASSERT_EQ(screen->bubbleItems().size(), 60u);
    screen->performAction("selectFilterByStateMissed");
    shown();
    screen->performAction("selectFilterByStateAll");
    EXPECT_EQ(shown(), missed);
    EXPECT_EQ(screen->bubbleItems().size(), 60u);
}

TEST_F(HistoryList, MeasuredRowsKeepNoCopyOfTheirIdentifiers) {
    // Identifiers as long as the contact index's; every row measured, as a
    // scroll through the whole list does. The heap a row adds is the
    // difference between a list of 3 000 and one of 1 000: what a screen
    // holds whatever its length (its cells, its picture) cancels out.
    constexpr int kRows = 3000;
    constexpr int kFewer = 1000;
    std::vector<app::PersonalTimeline::Ptr> list;
    for (int index = 0; index < kRows; ++index)
        list.push_back(apptest::timelineWith("4f1c2a9e-0b7d-4c55-9e3a-" + std::to_string(100000000 + index),
                                             {timelineCall(std::to_string(index), dayAt(index))}));
    const auto heap = [] { return static_cast<double>(mallinfo2().uordblks); };
    const auto heldBy = [&](int rows) {
        const double closed = heap();
        open(std::vector<app::PersonalTimeline::Ptr>(list.begin(), list.begin() + rows));
        for (int row = 0; row < rows; ++row) screen->sizeForItem(*screen->collectionView(), row);
        const double held = heap() - closed;
        screen.reset();
        return held;
    };
    heldBy(kRows);  // the views and the texts' measures are shared by every list: made here once
    // The process's other threads may allocate or free while a list is
    // measured (on a loaded machine a round once came out a fifth high):
    // the median of three rounds leaves such a round out.
    std::vector<double> perRow;
    for (int round = 0; round < 3; ++round) {
        const double fewer = heldBy(kFewer);
        const double all = heldBy(kRows);
        perRow.push_back((all - fewer) / (kRows - kFewer));
    }
    std::sort(perRow.begin(), perRow.end());
    EXPECT_LT(perRow[1], 110) << "bytes a listed and measured row holds (rounds " << perRow[0] << ", " << perRow[1]
                              << ", " << perRow[2] << ")";
}

TEST(HistoryListNotification, ConversationUserIdIsTheBareSender) {
    const std::string huge(1 << 20, 'x');
    const struct {
        std::map<std::string, std::string> userInfo;
        std::optional<std::string> user;
    } cases[] = {
        {{{"xmpp", pushfixtures::payload("<message from=\"ann@pbx/phone\" to=\"me@pbx\"><body>hi</body></message>")}},
         "ann@pbx"},
        {{{"xmpp", pushfixtures::payload("<message from=\"ann@pbx\"/>")}}, "ann@pbx"},
        {{{"xmpp", pushfixtures::payload("<message to=\"me@pbx\"/>")}}, std::nullopt},
        {{{"xmpp", pushfixtures::payload("<message from=\"/res\"/>")}}, std::nullopt},
        {{{"aps", "{}"}}, std::nullopt},
        {{{"xmpp", "not base64 !"}}, std::nullopt},
        {{{"xmpp", huge}}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Screen::conversationUserId(c.userInfo), c.user);
    // A 1-MB sender: the sender or none, never a crash.
    const auto big = Screen::conversationUserId({{"xmpp", pushfixtures::payload("<message from=\"" + huge + "\"/>")}});
    EXPECT_TRUE(!big || *big == huge);
}

}  // namespace
