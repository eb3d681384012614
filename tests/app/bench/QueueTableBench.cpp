// The call-centre queue table with 10 000 queues: the list applied to the
// table's model and sorted by name through its proxy, and a re-sort by name
// alone, beside a plain QStandardItemModel with a QSortFilterProxyModel of
// the same rows in the same run. Then the table itself on the offscreen
// platform, drawn into an image (its status circles and button cells): the
// list published and the table drawn, and one page down with its paint,
// beside a plain QTableView over the plain model and proxy. The ratios
// follow the table.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QStandardItemModel>
#include <QTableView>

#include <cstdlib>
#include <random>

#include "ListBenchDrawing.h"
#include "PeerRatioReporter.h"
#include "QVLogging/Logger.h"
#include "app/ViewController/Queue/View/QueueListModel.h"
#include "app/ViewController/Queue/View/QueueTable.h"
#include "testsupport/TempDir.h"
#include "uikit/OffscreenApp.h"

namespace queue_table_bench {

namespace {

constexpr int kQueues = 10000;

const std::vector<app::QueueInfo>& queues() {
    static const std::vector<app::QueueInfo> made = [] {
        std::mt19937 random(7);
        const char* words[] = {"Sales", "Support", "Billing", "Hotline", "Service", "Orders", "Returns", "VIP"};
        std::vector<app::QueueInfo> list;
        for (int i = 0; i < kQueues; ++i) {
            app::QueueInfo info;
            info.id = i + 1;
            info.name = std::string(words[random() % 8]) + " " + std::to_string(random() % 5000);
            info.numberWaiting = random() % 50;
            info.numberAgents = random() % 20;
            info.numberInRework = random() % 5;
            info.numberInPaused = random() % 5;
            info.status = static_cast<velisto::AgentStatus>(random() % 4);
            list.push_back(std::move(info));
        }
        return list;
    }();
    return made;
}

// The rows in a new plain model, which the proxy then takes (one sort, as
// the queue model's reset gives one).
std::unique_ptr<QStandardItemModel> plainModel() {
    auto model = std::make_unique<QStandardItemModel>(kQueues, app::QueueListModel::kColumnCount);
    for (int row = 0; row < kQueues; ++row) {
        const auto& info = queues()[static_cast<std::size_t>(row)];
        model->setItem(row, 0, new QStandardItem(QString::number(static_cast<int>(info.status))));
        model->setItem(row, 1, new QStandardItem(QString::fromStdString(info.name)));
        model->setItem(row, 2, new QStandardItem(QString::fromStdString(info.numberWaitingText())));
        model->setItem(row, 3, new QStandardItem(QString::fromStdString(info.numberAgentsText())));
        model->setItem(row, 4, new QStandardItem(QString::fromStdString(info.numberInReworkText())));
        model->setItem(row, 5, new QStandardItem(QString::fromStdString(info.numberInPausedText())));
        model->setItem(row, 6, new QStandardItem());
    }
    return model;
}

void BM_QueueTableApplyAndSortByName(benchmark::State& state) {
    app::QueueListModel model;
    app::QueueSortProxy proxy;
    proxy.setSourceModel(&model);
    proxy.sortByColumn(app::QueueListModel::nameColumn, Qt::AscendingOrder);
    for (auto _ : state) {
        model.setList(queues());
        benchmark::DoNotOptimize(proxy.index(0, 1).data());
    }
}
BENCHMARK(BM_QueueTableApplyAndSortByName)->Unit(benchmark::kMillisecond);

void BM_PlainApplyAndSortByName(benchmark::State& state) {
    QSortFilterProxyModel proxy;
    proxy.sort(1, Qt::AscendingOrder);
    std::unique_ptr<QStandardItemModel> model;
    for (auto _ : state) {
        auto next = plainModel();
        proxy.setSourceModel(next.get());
        model = std::move(next);
        benchmark::DoNotOptimize(proxy.index(0, 1).data());
    }
}
BENCHMARK(BM_PlainApplyAndSortByName)->Unit(benchmark::kMillisecond);

void BM_QueueTableSortByName(benchmark::State& state) {
    app::QueueListModel model;
    app::QueueSortProxy proxy;
    proxy.setSourceModel(&model);
    model.setList(queues());
    bool ascending = true;
    for (auto _ : state) {
        proxy.sortByColumn(app::QueueListModel::nameColumn, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        ascending = !ascending;
        benchmark::DoNotOptimize(proxy.index(0, 1).data());
    }
}
BENCHMARK(BM_QueueTableSortByName)->Unit(benchmark::kMillisecond);

void BM_PlainSortByName(benchmark::State& state) {
    auto model = plainModel();
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(model.get());
    bool ascending = true;
    for (auto _ : state) {
        proxy.sort(1, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        ascending = !ascending;
        benchmark::DoNotOptimize(proxy.index(0, 1).data());
    }
}
BENCHMARK(BM_PlainSortByName)->Unit(benchmark::kMillisecond);

uikit::MainQueueDrainer& drainer() {
    static uikit::MainQueueDrainer queue;
    return queue;
}

// The program's table over a view model that never reloads (the list is
// published by the benchmark), sorted by name.
struct ShownTable {
    std::shared_ptr<app::QueueManagerViewModel> model =
        app::QueueManagerViewModel::create({.restSource = [] { return std::shared_ptr<velisto::RestControllerManager>(); },
                                            .logger = qvlogging::Logger::create("bench")});
    app::QueueTable table{model, false};
    ShownTable() {
        table.resize(900, 720);
        table.show();
        table.proxy().sortByColumn(app::QueueListModel::nameColumn, Qt::AscendingOrder);
    }
    void publish(std::vector<app::QueueInfo> list) {
        model->list.send(std::move(list));
        drainer().drain();
        QApplication::processEvents();
        apptest::paintFrame(table);
    }
};

struct PlainTable {
    std::unique_ptr<QStandardItemModel> model = plainModel();
    QSortFilterProxyModel proxy;
    QTableView view;
    PlainTable() {
        proxy.sort(1, Qt::AscendingOrder);
        proxy.setSourceModel(model.get());
        view.setModel(&proxy);
        view.resize(900, 720);
        view.show();
        QApplication::processEvents();
        apptest::paintFrame(view);
    }
};

void BM_QueueTableShownAndDrawn(benchmark::State& state) {
    ShownTable shown;
    bool full = false;
    for (auto _ : state) {
        // Every other round the list empties, so each full one is a new list.
        full = !full;
        shown.publish(full ? queues() : std::vector<app::QueueInfo>{});
    }
    if (shown.table.model()->rowCount() + (full ? 0 : kQueues) != kQueues) state.SkipWithError("rows are missing");
}
BENCHMARK(BM_QueueTableShownAndDrawn)->Unit(benchmark::kMillisecond);

void BM_PlainTableShownAndDrawn(benchmark::State& state) {
    for (auto _ : state) PlainTable plain;
}
BENCHMARK(BM_PlainTableShownAndDrawn)->Unit(benchmark::kMillisecond);

// Page down over the whole table; "screenMiB" is the heap the shown table
// and its rows hold once every page was drawn.
void BM_QueueTablePageDown(benchmark::State& state) {
    queues();
    const double before = apptest::heapInUseMiB();
    ShownTable shown;
    shown.publish(queues());
    apptest::pageDownWholeList(state, shown.table, shown.table, before);
}
BENCHMARK(BM_QueueTablePageDown)->Unit(benchmark::kMillisecond);

void BM_PlainTablePageDown(benchmark::State& state) {
    queues();
    const double before = apptest::heapInUseMiB();
    PlainTable plain;
    apptest::pageDownWholeList(state, plain.view, plain.view, before);
}
BENCHMARK(BM_PlainTablePageDown)->Unit(benchmark::kMillisecond);

}  // namespace

int run(int argc, char** argv) {
    static auto folder = testsupport::TempDir::create("queuebench");
    if (!folder) return 1;
    ::setenv("CALVORIA_APP_GROUP_DIR", folder->path().c_str(), 1);
    uikit::OffscreenApp::instance();
    drainer();
    return apptest::runBesidePeers(
        argc, argv,
        {{"list applied and sorted by name", "BM_QueueTableApplyAndSortByName", "BM_PlainApplyAndSortByName"},
         {"re-sort by name", "BM_QueueTableSortByName", "BM_PlainSortByName"},
         {"table shown and drawn", "BM_QueueTableShownAndDrawn", "BM_PlainTableShownAndDrawn"},
         {"page down drawn", "BM_QueueTablePageDown", "BM_PlainTablePageDown"}});
}

}  // namespace queue_table_bench
