// The bubble list with 10 000 mixed bubbles (call entries, voicemails with
// their players, message texts, some with link cards) on the offscreen
// platform: the first paint after the items are handed over, and one
// page-down step with its paint (with the heap each list holds once every
// page was drawn); beside a plain QListView with
// QStyledItemDelegate over the same texts (word-wrapped, rows of their own
// heights) in the same run. 10 000 chat message bubbles with links, their
// rows measured cold and again from the list's height cache, beside
// measuring the same texts with QFontMetricsF alone (the cold rows in a new
// list each time, so no kept height answers). Then the conversation
// screen over 10 000 chat messages: its first paint, and one page of 100
// older messages loaded (its wall time and its main-thread time); and one
// bubble of outside data (1 MiB, 10 000 lines, direction overrides,
// zero-width characters) shown in an open conversation.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QListView>
#include <QStandardItemModel>
#include <QStyledItemDelegate>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "BubbleTestSupport.h"
#include "ListBenchDrawing.h"
#include "PeerRatioReporter.h"
#include "TimelineConversations.h"
#include "DazErerKit/UserConversationModel.h"
#include "app/ViewController/Conversation/View/PersonalTimelineViewController.h"
#include "app/Models/CallItem.h"
#include "app/Models/MessageAction/ChatMessageBubble.h"
#include "app/Models/QVVoiceMail.h"
#include "app/ViewController/BubbleCollectionViewController.h"
#include "app/Views/BubbleCollectionViewCell/BubbleTextMeasure.h"
#include "testsupport/TempDir.h"
#include "uikit/OffscreenApp.h"

namespace bubble_list_bench {

namespace {

constexpr int kBubbles = 10000;

struct BenchData {
    app::BubbleCollectionViewController::ItemList items;
    std::vector<QString> texts;
};

std::string benchText(int index) {
    switch (index % 4) {
        case 0: return "See you at ten.";
        case 1: return "The minutes are on the share, page " + std::to_string(index) + ", with the figures we talked about.";
        case 2: return "Here: https://example.org/notes/" + std::to_string(index);
        default: return "Three lines\nof a longer message\nnumber " + std::to_string(index);
    }
}

const BenchData& benchData() {
    static BenchData data = [] {
        BenchData made;
        const auto start = std::chrono::system_clock::now() - std::chrono::hours(24 * 400);
        for (int index = 0; index < kBubbles; ++index) {
            const auto when = start + std::chrono::minutes(index * 7);
            const std::string number = "030" + std::to_string(1000 + index % 50);
            switch (index % 5) {
                case 0:
                case 1: {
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

uikit::MainQueueDrainer& benchQueue() {
    static auto folder = testsupport::TempDir::create("bubblebench");
    if (!folder) std::abort();
    ::setenv("CALVORIA_APP_GROUP_DIR", folder->path().c_str(), 1);
    uikit::OffscreenApp::instance();
    static uikit::MainQueueDrainer queue;
    return queue;
}

void benchSetup() { benchQueue(); }

// The plain view over the same texts: word-wrapped rows of their own heights.
struct PlainList {
    QStandardItemModel model;
    QListView view;
    // With `ownTexts` each row holds a copy of its text (for the heap);
    // without `shown` the model is filled and the view waits for show().
    explicit PlainList(bool ownTexts = false, bool shown = true) {
        for (const auto& text : benchData().texts)
            model.appendRow(new QStandardItem(ownTexts ? apptest::ownText(text) : text));
        if (shown) show();
    }
    void show() {
        view.setItemDelegate(new QStyledItemDelegate(&view));
        view.setWordWrap(true);
        view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view.resize(480, 720);
        view.show();
        view.setModel(&model);
        apptest::paintFrame(view);
    }
};

void BM_BubbleListFirstPaint(benchmark::State& state) {
    benchSetup();
    const auto& data = benchData();
    for (auto _ : state) {
        app::BubbleCollectionViewController list(app::BubbleCollectionViewController::SortOrder::ascending);
        list.resize(480, 720);
        list.show();
        list.setBubbleItems(data.items);
        apptest::paintFrame(list);
    }
}

// The bubble list is handed items made before; the plain view's rows are
// their counterpart, so they are made outside the timed part too.
void BM_PlainListViewFirstPaint(benchmark::State& state) {
    benchSetup();
    benchData();
    for (auto _ : state) {
        state.PauseTiming();
        auto plain = std::make_unique<PlainList>(false, false);
        state.ResumeTiming();
        plain->show();
        state.PauseTiming();
        plain.reset();
        state.ResumeTiming();
    }
}

// What the event loop runs between two frames: the main queue's tasks and
// Qt's posted events. Both lists get it, so each is measured as the
// program would hold it.
void runTheLoop() {
    benchQueue().drain();
    QApplication::processEvents();
    benchQueue().drain();
}

// Page down over the whole list; "screenMiB" is the heap the shown list
// holds beyond its items once every page was drawn, "freshScreenMiB" as
// first shown.
void BM_BubbleListPageDown(benchmark::State& state) {
    benchSetup();
    benchData();
    // The text measures the process keeps from earlier lists would
    // otherwise stand outside this list's figures.
    app::forgetKeptBubbleTextMeasures();
    runTheLoop();
    const double before = apptest::heapInUseMiB();
    {
        app::BubbleCollectionViewController list(app::BubbleCollectionViewController::SortOrder::ascending);
        list.resize(480, 720);
        list.show();
        list.setBubbleItems(benchData().items);
        apptest::paintFrame(list);
        apptest::pageDownWholeList(state, *list.collectionView(), list, before, runTheLoop);
        state.counters["cellsMade"] = list.collectionView()->cellsMade();
    }
    // What the items keep of having been shown stays with them for the next run.
    state.counters["itemsKeptMiB"] = apptest::heapInUseMiB() - before;
}

void BM_PlainListViewPageDown(benchmark::State& state) {
    benchSetup();
    benchData();
    runTheLoop();
    apptest::plainPageDownWholeList<PlainList, true>(state, runTheLoop);
}

// Chat messages, each holding a link among other text (so each also measures
// its link card).
struct MessageData {
    app::BubbleCollectionViewController::ItemList items;
    std::vector<QString> texts;
};

const MessageData& messageData() {
    static MessageData data = [] {
        MessageData made;
        for (int index = 0; index < kBubbles; ++index) {
            auto message = std::make_shared<framework::VelistoMessageModel>(dazererkit::UUID::timeBased());
            message->setOutgoing(index % 2 == 0);
            message->setState(dazererkit::MessageStateModel::delivered);
            const std::string text = "Message " + std::to_string(index) + ": the notes are at https://example.org/n/" +
                                     std::to_string(index) + (index % 3 ? " as we said." : "\nsee you there");
            message->setContent(text);
            made.texts.push_back(QString::fromStdString(text));
            made.items.push_back(std::make_shared<app::ChatMessageBubble>(message, [] { return false; }));
        }
        return made;
    }();
    return data;
}

// Every row's height, as the list asks for them when it lays out.
double measureRows(app::BubbleCollectionViewController& list) {
    double total = 0;
    for (int row = 0; row < kBubbles; ++row) total += list.sizeForItem(*list.collectionView(), row).height();
    return total;
}

// Cold: the items handed to a new list each time and every row's height
// asked for, so neither the row cache nor the heights kept per item answer;
// each bubble is measured once.
void BM_MessageBubbleHeightsCold(benchmark::State& state) {
    benchSetup();
    for (auto _ : state) {
        state.PauseTiming();
        auto list = std::make_unique<app::BubbleCollectionViewController>(
            app::BubbleCollectionViewController::SortOrder::ascending);
        list->resize(480, 720);
        state.ResumeTiming();
        list->setBubbleItems(messageData().items);
        benchmark::DoNotOptimize(measureRows(*list));
        state.PauseTiming();
        const int measured = list->bubblesMeasured();
        list.reset();
        state.ResumeTiming();
        if (measured != kBubbles) {
            state.counters["measured"] = measured;
            state.SkipWithError("heights came from a cache");
            break;
        }
    }
}

void BM_MessageBubbleHeightsCached(benchmark::State& state) {
    benchSetup();
    app::BubbleCollectionViewController list(app::BubbleCollectionViewController::SortOrder::ascending);
    list.resize(480, 720);
    list.setBubbleItems(messageData().items);
    // The heights once measured, kept as a list that caches them keeps them.
    for (int row = 0; row < kBubbles; ++row)
        list.cellHeightDict()[row] = list.sizeForItem(*list.collectionView(), row).height();
    for (auto _ : state) benchmark::DoNotOptimize(measureRows(list));
}

void BM_PlainFontMetricsHeights(benchmark::State& state) {
    benchSetup();
    const auto& texts = messageData().texts;
    const QFont font = QApplication::font();
    for (auto _ : state) {
        double total = 0;
        const QFontMetricsF metrics(font);
        for (const auto& text : texts)
            total += metrics.boundingRect(QRectF(0, 0, 300, 1e7), Qt::TextWordWrap, text).height();
        benchmark::DoNotOptimize(total);
    }
}

BENCHMARK(BM_MessageBubbleHeightsCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessageBubbleHeightsCached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFontMetricsHeights)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BubbleListFirstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainListViewFirstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BubbleListPageDown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainListViewPageDown)->Unit(benchmark::kMillisecond);

// --- the conversation screen --------------------------------------------------------------
//
// A conversation of 10 000 messages (the texts above): the screen opens on
// all of them and paints; and a page step: 100 older messages handed over
// by the store (read off the main thread, as the program reads them),
// merged, the list reloaded, the asking bubble kept on top, and painted.

using MessagePtr = std::shared_ptr<framework::VelistoMessageModel>;

const std::vector<MessagePtr>& storedMessages() {
    static const std::vector<MessagePtr> all = [] {
        std::vector<MessagePtr> made;
        const auto start = dazererkit::ChatDate::clock::now() - std::chrono::hours(24 * 400);
        for (int index = 0; index < kBubbles; ++index) {
            auto message = std::make_shared<framework::VelistoMessageModel>(dazererkit::UUID::timeBased());
            message->setOutgoing(index % 2 == 0);
            message->setState(dazererkit::MessageStateModel::read);
            message->setContent(benchText(index));
            message->setCreationDate(start + std::chrono::minutes(index * 7));
            made.push_back(message);
        }
        return made;
    }();
    return all;
}

// The store: pages below an index (1-based, as the repository counts).
void serveStoredPages() {
    app::ConversationServices::current().loadPreviousMessages =
        [](const std::string&, std::optional<std::int32_t> last, int count) -> platform::Result<app::ConversationServices::Page> {
        const auto& all = storedMessages();
        const int end = last.value_or(static_cast<int>(all.size()) + 1) - 1;
        const int begin = std::max(0, end - count);
        app::ConversationServices::Page page;
        for (int i = begin; i < end; ++i) {
            auto copy = std::make_shared<framework::VelistoMessageModel>(all[static_cast<std::size_t>(i)]->eventIdentifier());
            copy->setOutgoing(all[static_cast<std::size_t>(i)]->outgoing());
            copy->setState(dazererkit::MessageStateModel::read);
            copy->setContent(all[static_cast<std::size_t>(i)]->content());
            copy->setCreationDate(all[static_cast<std::size_t>(i)]->creationDate());
            page.messages.push_back(copy);
        }
        if (begin < end) page.lastMessageIndex = begin + 1;
        return page;
    };
}

struct OpenConversation {
    app::TimelineConversationRef conversation;
    std::unique_ptr<app::PersonalTimelineViewController> screen;
    // The newest `loaded` stored messages in the conversation, the screen
    // open on them.
    explicit OpenConversation(std::size_t loaded)
        : OpenConversation(std::vector<MessagePtr>(storedMessages().end() - static_cast<std::ptrdiff_t>(loaded),
                                                   storedMessages().end()),
                           static_cast<std::int32_t>(storedMessages().size() - loaded + 1)) {}
    // `messages` in the conversation, the store's page position at `lastLoaded`.
    OpenConversation(std::vector<MessagePtr> messages, std::int32_t lastLoaded) {
        auto personal = std::make_shared<app::PersonalTimeline>(std::make_shared<apptest::ChatPartner>("alice@localhost"));
        conversation = std::make_shared<framework::UserConversationModel>("alice@localhost");
        for (auto& message : messages) message->setConversation(conversation);
        dazererkit::setMessages(*conversation, std::move(messages));
        conversation->setLastLoadedMsgIndex(lastLoaded);
        personal->setStoredConversation(conversation);
        personal->endUpdates();
        auto filterable = std::make_shared<app::FilterablePersonalTimeline>(personal);
        benchQueue().drain();
        screen = std::make_unique<app::PersonalTimelineViewController>(filterable);
        screen->resize(480, 720);
        screen->show();
        benchQueue().drain();
        apptest::paintFrame(*screen);
    }
};

using BenchClock = std::chrono::steady_clock;

double millis(BenchClock::duration span) { return std::chrono::duration<double, std::milli>(span).count(); }

// Main-thread time: the work itself, each main-queue task timed on its own,
// and the longest of them (one turn of the event loop).
struct MainThreadTime {
    BenchClock::duration total{};
    BenchClock::duration longest{};
    template <typename Work>
    void run(Work&& work) {
        const auto start = BenchClock::now();
        work();
        const auto spent = BenchClock::now() - start;
        total += spent;
        longest = std::max(longest, spent);
    }
    // Runs one queued task, if there is one.
    bool runQueued() {
        std::size_t ran = 0;
        run([&] { ran = benchQueue().loop().runPending(1); });
        return ran > 0;
    }
};

void BM_ConversationFirstPaint(benchmark::State& state) {
    benchSetup();
    storedMessages();
    for (auto _ : state) {
        OpenConversation open(storedMessages().size());
        state.PauseTiming();
        open.screen.reset();
        benchQueue().drain();
        state.ResumeTiming();
    }
}

// The screen opens on the newest `range(0)` messages and pages up to all
// 10 000, then opens again: from 100 every size is stepped through, from
// 9 000 only the last ten pages (the longest lists). The wall time of a
// step includes waiting for the store's page on the pool thread; mainMs
// counts only the main thread's work in it: the load's start, each
// main-queue task until the step has settled (the merge, the list reload,
// keeping the row on top, the timeline's republished list), and the paint.
// slowestMainMs is the main-thread time of the slowest step, longestTaskMs
// the longest single piece over all steps.
void BM_ConversationPageUp(benchmark::State& state) {
    benchSetup();
    serveStoredPages();
    const auto startAt = static_cast<std::size_t>(state.range(0));
    auto open = std::make_unique<OpenConversation>(startAt);
    auto& queue = benchQueue().loop();
    BenchClock::duration onMain{};
    BenchClock::duration longest{};
    BenchClock::duration slowestStep{};
    for (auto _ : state) {
        if (open->conversation->messages()->size() >= storedMessages().size()) {
            state.PauseTiming();
            open = std::make_unique<OpenConversation>(startAt);
            state.ResumeTiming();
        }
        auto& screen = *open->screen;
        MainThreadTime step;
        step.run([&] { screen.loadMoreData(screen.bubbleItems()[1]); });
        while (screen.isUpdatingList() || queue.pendingCount() > 0)
            if (!step.runQueued()) std::this_thread::yield();
        step.run([&] { apptest::paintFrame(screen); });
        onMain += step.total;
        longest = std::max(longest, step.longest);
        slowestStep = std::max(slowestStep, step.total);
    }
    state.counters["mainMs"] = benchmark::Counter(millis(onMain), benchmark::Counter::kAvgIterations);
    state.counters["slowestMainMs"] = millis(slowestStep);
    state.counters["longestTaskMs"] = millis(longest);
    state.counters["messages"] = static_cast<double>(open->conversation->messages()->size());
}

// Outside data in one bubble among ordinary ones: the time to show it,
// scrolled to and painted, in a conversation just opened (measured at
// once, nothing cached), and shown again after scrolling away.
enum class Hostile { oneMiBWithoutBreak, tenThousandLines, directionOverrides, zeroWidth };

std::string hostileText(Hostile kind) {
    switch (kind) {
        case Hostile::oneMiBWithoutBreak: return std::string(1 << 20, 'x');
        case Hostile::tenThousandLines: {
            std::string lines;
            for (int i = 0; i < 10000; ++i) lines += "line " + std::to_string(i) + "\n";
            return lines;
        }
        case Hostile::directionOverrides: return "\u202Egnp.exe\u202C and \u2067isolated\u2069 \u200F";
        case Hostile::zeroWidth: break;
    }
    return std::string("zero\u200Bwidth\u200D\uFEFF") + std::string(5000, '\x20');
}

constexpr int kAroundHostile = 100;  // ordinary messages before and after it

std::vector<MessagePtr> hostileConversation(Hostile kind) {
    std::vector<MessagePtr> made;
    const auto start = dazererkit::ChatDate::clock::now() - std::chrono::hours(24);
    for (int index = 0; index <= 2 * kAroundHostile; ++index) {
        auto message = std::make_shared<framework::VelistoMessageModel>(dazererkit::UUID::timeBased());
        message->setOutgoing(index % 2 == 0);
        message->setState(dazererkit::MessageStateModel::read);
        message->setContent(index == kAroundHostile ? hostileText(kind) : benchText(index));
        message->setCreationDate(start + std::chrono::minutes(index));
        made.push_back(message);
    }
    return made;
}

void BM_ConversationHostileBubble(benchmark::State& state, Hostile kind) {
    benchSetup();
    BenchClock::duration again{};
    for (auto _ : state) {
        state.PauseTiming();
        OpenConversation open(hostileConversation(kind), 1);
        auto& list = *open.screen->collectionView();
        state.ResumeTiming();
        list.scrollToItem(kAroundHostile, uikit::CollectionView::ScrollPosition::top, false);
        apptest::paintFrame(*open.screen);
        state.PauseTiming();
        if (list.cellForItem(kAroundHostile) == nullptr) state.SkipWithError("the bubble is not shown");
        list.scrollToItem(2 * kAroundHostile, uikit::CollectionView::ScrollPosition::bottom, false);
        apptest::paintFrame(*open.screen);
        const auto start = BenchClock::now();
        list.scrollToItem(kAroundHostile, uikit::CollectionView::ScrollPosition::top, false);
        apptest::paintFrame(*open.screen);
        again += BenchClock::now() - start;
        open.screen.reset();
        benchQueue().drain();
        state.ResumeTiming();
    }
    state.counters["againMs"] = benchmark::Counter(millis(again), benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_ConversationFirstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConversationPageUp)->Arg(app::PersonalTimelineViewController::kPageSize)->Arg(9000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConversationHostileBubble, oneMiBWithoutBreak, Hostile::oneMiBWithoutBreak)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConversationHostileBubble, tenThousandLines, Hostile::tenThousandLines)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConversationHostileBubble, directionOverrides, Hostile::directionOverrides)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConversationHostileBubble, zeroWidth, Hostile::zeroWidth)->Unit(benchmark::kMillisecond);

}  // namespace

int run(int argc, char** argv) {
    return apptest::runBesidePeers(
        argc, argv,
        {{"message heights, cold", "BM_MessageBubbleHeightsCold", "BM_PlainFontMetricsHeights"},
         {"message heights, cached", "BM_MessageBubbleHeightsCached", "BM_PlainFontMetricsHeights"},
         {"bubble list first paint", "BM_BubbleListFirstPaint", "BM_PlainListViewFirstPaint"},
         {"bubble list page down drawn", "BM_BubbleListPageDown", "BM_PlainListViewPageDown"},
         {"conversation opened and drawn", "BM_ConversationFirstPaint", "BM_PlainListViewFirstPaint"}});
}

}  // namespace bubble_list_bench
