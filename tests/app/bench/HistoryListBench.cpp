// The history list with 10 000 contacts of mixed entries (missed and
// answered calls, voicemails) on the offscreen platform: opening it (the
// list built from the timelines, sorted, first paint) and switching its
// filter to missed calls with the repaint; beside a plain QListView over a
// QStandardItemModel of the same rows (their names and detail lines), which
// shows them and hides the rows that are not missed, in the same run. Then
// page down over the whole list with its paint, and the heap each shown
// list holds once every page was drawn.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>
#include <QStandardItemModel>

#include <cstdlib>

#include "ListBenchDrawing.h"
#include "PeerRatioReporter.h"
#include "TimelineListFixtures.h"
#include "app/ViewController/PersonalTimelineList/View/PersonalTimelineListCollectionViewController.h"
#include "testsupport/TempDir.h"
#include "uikit/OffscreenApp.h"

namespace history_list_bench {

namespace {

constexpr int kContacts = 10000;
using Screen = app::PersonalTimelineListCollectionViewController;

struct BenchData {
    std::vector<app::PersonalTimeline::Ptr> timelines;
    std::vector<QString> rows;
    std::vector<bool> missed;
};

uikit::MainQueueDrainer& drainer() {
    static uikit::MainQueueDrainer queue;
    return queue;
}

void benchSetup() {
    static bool done = [] {
        static auto folder = testsupport::TempDir::create("historybench");
        if (!folder) std::abort();
        ::setenv("CALVORIA_APP_GROUP_DIR", folder->path().c_str(), 1);
        uikit::OffscreenApp::instance();
        drainer();
        return true;
    }();
    (void)done;
}

const BenchData& benchData() {
    static BenchData data = [] {
        BenchData made;
        for (int index = 0; index < kContacts; ++index) {
            const auto status = index % 3 == 0 ? app::CallItem::Status::missed : app::CallItem::Status::incoming;
            std::vector<app::CallItem::Ptr> calls{
                apptest::timelineCall(std::to_string(index), apptest::dayAt(index % 5000), status),
                apptest::timelineCall(std::to_string(index) + "b", apptest::dayAt(index % 4000))};
            std::vector<app::QVVoiceMail::Ptr> voicemails;
            if (index % 4 == 0) voicemails.push_back(apptest::timelineVoicemail(index, apptest::dayAt(index % 3000), false));
            made.timelines.push_back(apptest::timelineWith("contact" + std::to_string(index), calls, voicemails));
            made.rows.push_back(QStringLiteral("contact%1\n%2").arg(index).arg(status == app::CallItem::Status::missed
                                                                                  ? QStringLiteral("Missed call")
                                                                                  : QStringLiteral("Incoming call")));
            made.missed.push_back(status == app::CallItem::Status::missed);
        }
        return made;
    }();
    return data;
}

Screen::Services services(platform::CurrentValueSubject<app::PersonalTimelineListViewModel::TimelineList>& list) {
    Screen::Services made;
    made.timelines = list.publisher();
    made.loadTimelines = [](std::function<void()> done) { done(); };
    made.reloadPresence = [] {};
    made.markServices = std::make_shared<app::PersonalTimelineServices>();
    return made;
}

void BM_HistoryListOpen(benchmark::State& state) {
    benchSetup();
    platform::CurrentValueSubject<app::PersonalTimelineListViewModel::TimelineList> list(benchData().timelines);
    for (auto _ : state) {
        Screen screen(nullptr, services(list));
        screen.resize(480, 720);
        screen.show();
        drainer().drain();
        apptest::paintFrame(screen);
        if (screen.bubbleItems().size() != static_cast<std::size_t>(kContacts)) state.SkipWithError("not all shown");
    }
}

void BM_HistoryListFilterMissed(benchmark::State& state) {
    benchSetup();
    platform::CurrentValueSubject<app::PersonalTimelineListViewModel::TimelineList> list(benchData().timelines);
    Screen screen(nullptr, services(list));
    screen.resize(480, 720);
    screen.show();
    drainer().drain();
    apptest::paintFrame(screen);
    bool missed = false;
    for (auto _ : state) {
        missed = !missed;
        screen.performAction(missed ? "selectFilterByStateMissed" : "selectFilterByStateAll");
        drainer().drain();
        apptest::paintFrame(screen);
    }
    state.counters["rows"] = static_cast<double>(screen.bubbleItems().size());
}

struct PlainList {
    QStandardItemModel model;
    QListView view;
    // With `ownTexts` each row holds a copy of its text (for the heap).
    explicit PlainList(bool ownTexts = false) {
        for (const auto& text : benchData().rows)
            model.appendRow(new QStandardItem(ownTexts ? apptest::ownText(text) : text));
        view.setUniformItemSizes(true);
        view.resize(480, 720);
        view.show();
        view.setModel(&model);
        apptest::paintFrame(view);
    }
};

void BM_PlainListViewOpen(benchmark::State& state) {
    benchSetup();
    benchData();
    for (auto _ : state) PlainList plain;
}

void BM_PlainListViewFilterMissed(benchmark::State& state) {
    benchSetup();
    PlainList plain;
    const auto& missed = benchData().missed;
    bool only = false;
    for (auto _ : state) {
        only = !only;
        for (int row = 0; row < kContacts; ++row)
            plain.view.setRowHidden(row, only && !missed[static_cast<std::size_t>(row)]);
        apptest::paintFrame(plain.view);
    }
}

// Page down over the whole list; "screenMiB" is the heap the shown list
// holds beyond the timelines once every page was drawn.
void BM_HistoryListPageDown(benchmark::State& state) {
    benchSetup();
    platform::CurrentValueSubject<app::PersonalTimelineListViewModel::TimelineList> list(benchData().timelines);
    const double before = apptest::heapInUseMiB();
    Screen screen(nullptr, services(list));
    screen.resize(480, 720);
    screen.show();
    drainer().drain();
    apptest::paintFrame(screen);
    // The screen defers work to the main queue; it runs between two steps,
    // as the event loop would run it, and in the step's time.
    apptest::pageDownWholeList(state, *screen.collectionView(), screen, before, [] { drainer().drain(); });
}

void BM_PlainListViewPageDown(benchmark::State& state) {
    benchSetup();
    benchData();
    apptest::plainPageDownWholeList<PlainList>(state, [] { drainer().drain(); });
}

BENCHMARK(BM_HistoryListOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainListViewOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryListFilterMissed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainListViewFilterMissed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryListPageDown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainListViewPageDown)->Unit(benchmark::kMillisecond);

}  // namespace

int run(int argc, char** argv) {
    return apptest::runBesidePeers(argc, argv,
                                   {{"history list opened and drawn", "BM_HistoryListOpen", "BM_PlainListViewOpen"},
                                    {"filter to missed, drawn", "BM_HistoryListFilterMissed", "BM_PlainListViewFilterMissed"},
                                    {"page down drawn", "BM_HistoryListPageDown", "BM_PlainListViewPageDown"}});
}

}  // namespace history_list_bench
