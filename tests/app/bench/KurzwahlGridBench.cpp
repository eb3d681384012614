// The speed-dial grid with 2 000 (and 10 000) keys in two columns: open (the shown list
// published, the rows rebuilt, the grid laid out and drawn once) and filter
// by one search letter, and page down over every key (with the heap the
// shown grid holds beyond the keys), beside a plain QListView over a
// QStringListModel of the same keys' captions treated the same way. The frame budget is 16 ms; the grid's
// target is within three times the plain view.

#include <benchmark/benchmark.h>

#include "ListBenchDrawing.h"
#include "PeerRatioReporter.h"

#include <QApplication>
#include <QListView>
#include <QStringListModel>

#include "app/ViewController/Kurzwahl/View/KurzwahlCollectionViewController.h"
#include "app/ViewController/Kurzwahl/View/KurzwahlItemModel.h"
#include "app/ViewController/NavigationCoordinator.h"
#include "platform/MainQueue.h"
#include "platform/ManualRunLoop.h"

namespace kurzwahl_grid_bench {

namespace {

std::vector<framework::Kurzwahl::Ptr> benchKeys(int count) {
    static const char* given[] = {"Anna", "Jonas", "Lea", "Mia", "Noah", "Ben", "Emma", "Zoe", "Paul", "Hanna"};
    std::vector<framework::Kurzwahl::Ptr> keys;
    for (int i = 0; i < count; ++i) {
        auto key = framework::Kurzwahl::make();
        key->buttonID = i + 1;
        key->setName(std::string(given[i % 10]) + " " + std::to_string(i));
        key->setNumber(std::to_string(200 + i));
        keys.push_back(key);
    }
    return keys;
}

QStringList captions(const std::vector<framework::Kurzwahl::Ptr>& keys) {
    QStringList out;
    for (const auto& key : keys) out << QString::fromStdString(key->name());
    return out;
}

void drawOnce(QWidget& view) {
    QApplication::processEvents();
    benchmark::DoNotOptimize(view.grab());
}

// The grid over a published key list, shown; its run loop is the main queue.
struct ShownGrid {
    std::shared_ptr<platform::ManualRunLoop> loop = std::make_shared<platform::ManualRunLoop>();
    platform::CurrentValueSubject<std::optional<std::vector<framework::Kurzwahl::Ptr>>> published;
    std::shared_ptr<app::KurzwahlListViewModel> model;
    std::unique_ptr<app::KurzwahlCollectionViewController> grid;

    explicit ShownGrid(int count) : ShownGrid(benchKeys(count)) {}
    explicit ShownGrid(std::vector<framework::Kurzwahl::Ptr> keys) : published(std::move(keys)) {
        platform::MainQueue::install(loop);
        app::KurzwahlListViewModel::Services services;
        services.lastCachedKurzwahl = [this] { return published.value(); };
        services.lastCachedKurzwahlPublisher = [this] { return published.publisher(); };
        services.isChatDisabled = [] { return false; };
        services.items = std::make_shared<const app::KurzwahlItemSources>();
        app::KurzwahlCollectionViewController::Services screenServices;
        screenServices.isChatDisabled = [] { return false; };
        model = app::KurzwahlListViewModel::make(std::make_shared<app::NavigationCoordinator>(), services);
        grid = std::make_unique<app::KurzwahlCollectionViewController>(model, screenServices);
        grid->resize(480, 800);
        grid->show();
        loop->runPending();
    }
    ~ShownGrid() {
        grid.reset();
        model.reset();
        platform::MainQueue::uninstall();
    }
    void show(std::string search) {
        model->searchString = std::move(search);
        model->updateCurrentList();
        loop->runPending();
        drawOnce(*grid->collectionView());
    }
};

void BM_KurzwahlGridOpenAndFilter(benchmark::State& state) {
    ShownGrid shown(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        shown.show({});  // open: every key
        shown.show("a");
    }
    state.counters["shown"] = shown.grid->itemModel()->rowCount();
}
BENCHMARK(BM_KurzwahlGridOpenAndFilter)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

struct PlainGrid {
    QStringListModel model;
    QListView view;
    PlainGrid() {
        view.setViewMode(QListView::IconMode);
        view.setWrapping(true);
        view.setUniformItemSizes(true);
        view.setGridSize(QSize(240, 41));
        view.setModel(&model);
        view.resize(480, 800);
        view.show();
    }
};

void BM_PlainListViewOpenAndFilter(benchmark::State& state) {
    const QStringList all = captions(benchKeys(static_cast<int>(state.range(0))));
    PlainGrid plain;
    for (auto _ : state) {
        plain.model.setStringList(all);
        drawOnce(plain.view);
        QStringList hits;
        for (const auto& caption : all)
            if (caption.contains(QLatin1Char('a'), Qt::CaseInsensitive)) hits << caption;
        plain.model.setStringList(hits);
        drawOnce(plain.view);
    }
    state.counters["shown"] = plain.model.rowCount();
}
BENCHMARK(BM_PlainListViewOpenAndFilter)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Once every page was drawn: "dataMiB" the heap of the rows' data (the keys,
// which the program's key list holds whether the grid is shown or not),
// "screenMiB" what the shown grid holds beyond it, "totalMiB" both.
void BM_KurzwahlGridPageDown(benchmark::State& state) {
    const double before = apptest::heapInUseMiB();
    auto keys = benchKeys(static_cast<int>(state.range(0)));
    const double data = apptest::heapInUseMiB() - before;
    {
        ShownGrid shown(std::move(keys));
        shown.show({});
        apptest::pageDownWholeList(state, *shown.grid->collectionView(), *shown.grid->collectionView(), before + data);
        state.counters["dataMiB"] = data;
        state.counters["totalMiB"] = apptest::heapInUseMiB() - before;
    }
}
BENCHMARK(BM_KurzwahlGridPageDown)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same figures over the same keys; the screen is the caption list the
// plain view's model holds, made from the keys, and the view.
void BM_PlainListViewPageDown(benchmark::State& state) {
    const double before = apptest::heapInUseMiB();
    const auto keys = benchKeys(static_cast<int>(state.range(0)));
    const double data = apptest::heapInUseMiB() - before;
    {
        PlainGrid plain;
        plain.model.setStringList(captions(keys));
        drawOnce(plain.view);
        apptest::pageDownWholeList(state, plain.view, plain.view, before + data);
        state.counters["dataMiB"] = data;
        state.counters["totalMiB"] = apptest::heapInUseMiB() - before;
    }
}
BENCHMARK(BM_PlainListViewPageDown)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int run(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return apptest::runBesidePeers(
        argc, argv,
        {{"2 000 keys opened and filtered", "BM_KurzwahlGridOpenAndFilter/2000", "BM_PlainListViewOpenAndFilter/2000"},
         {"10 000 keys opened and filtered", "BM_KurzwahlGridOpenAndFilter/10000", "BM_PlainListViewOpenAndFilter/10000"},
         {"10 000 keys, page down drawn", "BM_KurzwahlGridPageDown/10000", "BM_PlainListViewPageDown/10000"}});
}

}  // namespace kurzwahl_grid_bench
