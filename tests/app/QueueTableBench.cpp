// The call-centre queue table with 10 000 queues: the list applied to the
// table's model and sorted by name through its proxy, and a re-sort by name
// alone, beside a plain QStandardItemModel with a QSortFilterProxyModel of
// the same rows in the same run.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QStandardItemModel>

#include <random>

#include "app/ViewController/Queue/View/QueueListModel.h"

namespace {

// Measures two pairs of benchmarks over one fixed row list that `queues()` builds at its first
// call and then hands out by reference. The apply pair refills the model inside the timed loop
// while a sort column is set, so an iteration covers both the refill and the sort. The re-sort
// pair fills its model before the loop and then only flips the direction. Each iteration ends by
// reading the top name through the proxy, and `main` sets up the Qt application object before the
// benchmarks run.
constexpr int kQueues = 10000;

const std::vector<app::QueueInfo>& queues() {
    // The seed is fixed and the draws use plain modulo, so one build makes the same rows at each
    // start and its results stay comparable.
    static const std::vector<app::QueueInfo> made = [] {
        std::mt19937 random(7);
        const char* words[] = {"Sales", "Support", "Billing", "Hotline", "Service", "Orders", "Returns", "VIP"};
        std::vector<app::QueueInfo> list;
        for (int i = 0; i < kQueues; ++i) {
            app::QueueInfo info;
            info.id = i + 1;
            // 8 words times 5000 numbers give 40 000 possible names for 10 000 rows, so equal
            // names are to be expected and the sort has to deal with ties.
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
    // Created at full size, so `setItem` fills existing cells and no row insertion is measured.
    // The model owns the items passed to it.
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
    // The proxy has no source yet. It remembers column and order and applies them when
    // `setSourceModel` brings the rows.
    proxy.sort(1, Qt::AscendingOrder);
    std::unique_ptr<QStandardItemModel> model;
    for (auto _ : state) {
        auto next = plainModel();
        proxy.setSourceModel(next.get());
        // The proxy already points at the new model here, so the assignment can delete the
        // previous one. Building and deleting 10 000 x 7 items is thus part of the timed
        // iteration.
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
    // QSortFilterProxyModel returns at once when asked for the column and order it already has, so
    // without the flip only the first iteration would sort.
    bool ascending = true;
    for (auto _ : state) {
        proxy.sort(1, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        ascending = !ascending;
        benchmark::DoNotOptimize(proxy.index(0, 1).data());
    }
}
BENCHMARK(BM_PlainSortByName)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    // `Initialize` has removed the flags it knows from `argv`; whatever is left is reported and
    // ends the run with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
