// The bubble list with 10 000 mixed bubbles (call entries, voicemails with
// their players, message texts, some with link cards) on the offscreen
// platform: the first paint after the items are handed over, and one
// page-down step with its paint; beside a plain QListView with
// QStyledItemDelegate over the same texts (word-wrapped, rows of their own
// heights) in the same run.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyledItemDelegate>

#include <cstdlib>

#include "BubbleTestSupport.h"
#include "app/Models/CallItem.h"
#include "app/Models/QVVoiceMail.h"
#include "app/ViewController/BubbleCollectionViewController.h"
#include "testsupport/TempDir.h"
#include "uikit/OffscreenApp.h"

namespace {

constexpr int kBubbles = 10000;

// The two lists run in parallel: texts[i] is the text of items[i], which lets the plain view show
// the same words as the bubble list.
struct BenchData {
    app::BubbleCollectionViewController::ItemList items;
    std::vector<QString> texts;
};

// Depends on the index alone, so the message bubble and the plain row built from two separate
// calls get equal strings.
std::string benchText(int index) {
    switch (index % 4) {
        case 0: return "See you at ten.";
        case 1: return "The minutes are on the share, page " + std::to_string(index) + ", with the figures we talked about.";
        case 2: return "Here: https://example.org/notes/" + std::to_string(index);
        default: return "Three lines\nof a longer message\nnumber " + std::to_string(index);
    }
}

// The data is built once, on the first call, and shared by all benchmarks after that. That first
// call is expensive, so it belongs outside a timed loop.
const BenchData& benchData() {
    static BenchData data = [] {
        BenchData made;
        // Steps of 7 minutes take the last of the 10000 items about 48.6 days past the start, so
        // all dates rise with the index and stay in the past.
        const auto start = std::chrono::system_clock::now() - std::chrono::hours(24 * 400);
        for (int index = 0; index < kBubbles; ++index) {
            const auto when = start + std::chrono::minutes(index * 7);
            const std::string number = "030" + std::to_string(1000 + index % 50);
            // Of every five items two are calls, one is a voicemail and two are messages, which
            // makes 4000, 2000 and 4000.
            switch (index % 5) {
                case 0:
                case 1: {
                    // The remainder by 3 is independent of the one by 5, so calls get all three
                    // states: index 0 is missed, 1 outgoing and 5 incoming.
                    const auto status = index % 3 == 0 ? app::CallItem::Status::missed
                                                       : (index % 3 == 1 ? app::CallItem::Status::outgoing
                                                                         : app::CallItem::Status::incoming);
                    auto call = std::make_shared<app::CallItem>(std::to_string(index), status, "Caller", index % 200,
                                                                number, when, std::nullopt, std::nullopt, false, false,
                                                                true, number);
                    made.texts.push_back(QString::fromStdString(call->detailText()));
                    made.items.push_back(call);
                    break;
                }
                case 2: {
                    auto voicemail = std::make_shared<app::QVVoiceMail>();
                    voicemail->id = index;
                    voicemail->callerNumber = number;
                    voicemail->time = when;
                    voicemail->setDuration(30 + index % 90);
                    made.texts.push_back(QString::fromStdString(voicemail->summaryText()));
                    made.items.push_back(voicemail);
                    break;
                }
                default: {
                    auto message = apptest::bubble("m" + std::to_string(index));
                    message->when = when;
                    message->side = index % 2 ? framework::BubbleItemAlignment::right : framework::BubbleItemAlignment::left;
                    message->content = apptest::textContent(benchText(index), true);
                    made.texts.push_back(QString::fromStdString(benchText(index)));
                    made.items.push_back(message);
                    break;
                }
            }
        }
        return made;
    }();
    return data;
}

// Each benchmark calls this, so a filtered run with only one of them works too. The static flag
// makes the body run once, and the static folder and drainer live until the program ends. The
// folder variable is set before the application object is created.
void benchSetup() {
    static bool done = [] {
        static auto folder = testsupport::TempDir::create("bubblebench");
        if (!folder) std::abort();
        ::setenv("CALVORIA_APP_GROUP_DIR", folder->path().c_str(), 1);
        uikit::OffscreenApp::instance();
        static uikit::MainQueueDrainer queue;
        return true;
    }();
    (void)done;
}

// Renders at once into an image instead of waiting for a paint event, so the whole cost falls
// inside the measured step. DoNotOptimize keeps the result in use.
void paint(QWidget& widget) {
    QImage frame(widget.size(), QImage::Format_ARGB32_Premultiplied);
    widget.render(&frame);
    benchmark::DoNotOptimize(frame.bits());
}

// Sends the key directly to the area, so neither keyboard focus nor a running event loop is needed
// and the scroll is handled before the call returns.
void pageDown(QAbstractScrollArea& area) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
    QApplication::sendEvent(&area, &press);
}

// The plain view over the same texts: word-wrapped rows of their own heights.
struct PlainList {
    // Declared before the view so that it is destroyed after it.
    QStandardItemModel model;
    QListView view;
    PlainList() {
        for (const auto& text : benchData().texts) model.appendRow(new QStandardItem(text));
        // The view does not take ownership of a delegate through this call, so the parent argument
        // is what gets it deleted.
        view.setItemDelegate(new QStyledItemDelegate(&view));
        view.setWordWrap(true);
        view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view.resize(480, 720);
        view.show();
        // The model comes after resize and show, the same order in which the bubble list receives
        // its items. The constructor ends with the first paint.
        view.setModel(&model);
        paint(view);
    }
};

void BM_BubbleListFirstPaint(benchmark::State& state) {
    benchSetup();
    const auto& data = benchData();
    // A new list is made on each pass, so the time covers construction, hand-over, paint and also
    // destruction at the end of the body.
    for (auto _ : state) {
        app::BubbleCollectionViewController list(app::BubbleCollectionViewController::SortOrder::ascending);
        list.resize(480, 720);
        list.show();
        list.setBubbleItems(data.items);
        paint(list);
    }
}

void BM_PlainListViewFirstPaint(benchmark::State& state) {
    benchSetup();
    // Called for its effect only: without it the first timed pass would also pay for building the
    // data.
    benchData();
    for (auto _ : state) PlainList plain;
}

void BM_BubbleListPageDown(benchmark::State& state) {
    benchSetup();
    app::BubbleCollectionViewController list(app::BubbleCollectionViewController::SortOrder::ascending);
    list.resize(480, 720);
    list.show();
    list.setBubbleItems(benchData().items);
    paint(list);
    auto* bar = list.collectionView()->verticalScrollBar();
    for (auto _ : state) {
        // Jumps back to the top at the end, since a page-down there would move nothing and look
        // too cheap. The maximum is read afresh on each pass.
        if (bar->value() >= bar->maximum()) bar->setValue(0);
        pageDown(*list.collectionView());
        paint(list);
    }
    // Reported as a plain total, not divided by the number of iterations.
    state.counters["cellsMade"] = list.collectionView()->cellsMade();
}

void BM_PlainListViewPageDown(benchmark::State& state) {
    benchSetup();
    // Built before the loop, so its first paint is not part of the scroll timing.
    PlainList plain;
    auto* bar = plain.view.verticalScrollBar();
    for (auto _ : state) {
        if (bar->value() >= bar->maximum()) bar->setValue(0);
        pageDown(plain.view);
        paint(plain.view);
    }
}

BENCHMARK(BM_BubbleListFirstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainListViewFirstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BubbleListPageDown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainListViewPageDown)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
