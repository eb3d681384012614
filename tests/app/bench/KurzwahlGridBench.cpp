// The speed-dial grid with 2 000 (and 10 000) keys in two columns: open (the shown list
// published, the rows rebuilt, the grid laid out and drawn once) and filter
// by one search letter, beside a plain QListView over a QStringListModel of
// the same captions filtered the same way. The frame budget is 16 ms; the
// grid's target is within three times the plain view.

#include <benchmark/benchmark.h>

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
        key->number = std::to_string(200 + i);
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

void BM_KurzwahlGridOpenAndFilter(benchmark::State& state) {
    auto loop = std::make_shared<platform::ManualRunLoop>();
    platform::MainQueue::install(loop);
    const auto keys = benchKeys(static_cast<int>(state.range(0)));
    platform::CurrentValueSubject<std::optional<std::vector<framework::Kurzwahl::Ptr>>> published(keys);
    app::KurzwahlListViewModel::Services services;
    services.lastCachedKurzwahl = [&] { return published.value(); };
    services.lastCachedKurzwahlPublisher = [&] { return published.publisher(); };
    services.isChatDisabled = [] { return false; };
    services.items = std::make_shared<const app::KurzwahlItemSources>();
    app::KurzwahlCollectionViewController::Services screenServices;
    screenServices.isChatDisabled = [] { return false; };
    auto model = app::KurzwahlListViewModel::make(std::make_shared<app::NavigationCoordinator>(), services);
    app::KurzwahlCollectionViewController grid(model, screenServices);
    grid.resize(480, 800);
    grid.show();
    loop->runPending();
    for (auto _ : state) {
        model->searchString.clear();
        model->updateCurrentList();  // open: every key
        loop->runPending();
        drawOnce(*grid.collectionView());
        model->searchString = "a";
        model->updateCurrentList();
        loop->runPending();
        drawOnce(*grid.collectionView());
    }
    state.counters["shown"] = grid.itemModel()->rowCount();
    platform::MainQueue::uninstall();
}
BENCHMARK(BM_KurzwahlGridOpenAndFilter)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_PlainListViewOpenAndFilter(benchmark::State& state) {
    const QStringList all = captions(benchKeys(static_cast<int>(state.range(0))));
    QStringListModel model;
    QListView view;
    view.setViewMode(QListView::IconMode);
    view.setWrapping(true);
    view.setUniformItemSizes(true);
    view.setGridSize(QSize(240, 41));
    view.setModel(&model);
    view.resize(480, 800);
    view.show();
    for (auto _ : state) {
        model.setStringList(all);
        drawOnce(view);
        QStringList hits;
        for (const auto& caption : all)
            if (caption.contains(QLatin1Char('a'), Qt::CaseInsensitive)) hits << caption;
        model.setStringList(hits);
        drawOnce(view);
    }
    state.counters["shown"] = model.rowCount();
}
BENCHMARK(BM_PlainListViewOpenAndFilter)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int run(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return apptest::runBesidePeers(
        argc, argv,
        {{"2 000 keys opened and filtered", "BM_KurzwahlGridOpenAndFilter/2000", "BM_PlainListViewOpenAndFilter/2000"},
         {"10 000 keys opened and filtered", "BM_KurzwahlGridOpenAndFilter/10000", "BM_PlainListViewOpenAndFilter/10000"}});
}

}  // namespace kurzwahl_grid_bench
