#pragma once
// What the list benchmarks do to a shown view: draw it into an image as a
// frame would, press page down, scroll the whole list, and read how much
// heap a screen holds and how much memory the process has resident.

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QScrollBar>
#include <QString>
#include <QWidget>

namespace apptest {

inline void paintFrame(QWidget& widget) {
    QImage frame(widget.size(), QImage::Format_ARGB32_Premultiplied);
    widget.render(&frame);
    benchmark::DoNotOptimize(frame.bits());
}

inline void pressPageDown(QAbstractScrollArea& area) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
    QApplication::sendEvent(&area, &press);
}

// One page down of `area` per iteration with `drawn` painted after it, back
// at the top once the end is reached. The mean hides a slow page, so the
// slowest step is reported too ("worstMs"), and the slowest in the thread's
// own CPU time ("worstCpuMs"), which leaves out the time a busy machine did
// not run the thread. Qt's posted events run after each step, and
// `betweenSteps`, when given, after them, as the event loop runs what a step
// queued before the next; both are part of the step's time, since one list
// may lay out inside its paint what another defers to the loop.
inline void pageDownDrawn(benchmark::State& state, QAbstractScrollArea& area, QWidget& drawn,
                          const std::function<void()>& betweenSteps = {}) {
    auto* bar = area.verticalScrollBar();
    if (bar->maximum() <= 0) state.SkipWithError("the list does not scroll");
    const auto threadCpu = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    std::chrono::steady_clock::duration worst{};
    std::chrono::nanoseconds worstCpu{};
    for (auto _ : state) {
        if (bar->value() >= bar->maximum()) bar->setValue(0);
        const auto start = std::chrono::steady_clock::now();
        const auto startCpu = threadCpu();
        pressPageDown(area);
        paintFrame(drawn);
        // The events the step posted run before the next one, as between
        // two frames: left queued, a list whose cells post a repaint each
        // as they show was charged for thousands of queued events in its
        // memory figure.
        QApplication::processEvents();
        if (betweenSteps) betweenSteps();
        worst = std::max(worst, std::chrono::steady_clock::now() - start);
        worstCpu = std::max(worstCpu, threadCpu() - startCpu);
    }
    state.counters["worstMs"] = std::chrono::duration<double, std::milli>(worst).count();
    state.counters["worstCpuMs"] = std::chrono::duration<double, std::milli>(worstCpu).count();
}

// Heap bytes in use now. Resident memory never shrinks within one process,
// so a benchmark that runs after another would be charged for what that one
// freed; the heap in use is not.
inline double heapInUseMiB() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// A text of its own, not shared with the one it is made from: the plain
// views' models hold their texts as a screen built from the records would,
// so their heap is compared like with like.
inline QString ownText(const QString& text) { return QString(text.constData(), text.size()); }

// The process's resident size now, from /proc/self/statm; 0 where it
// cannot be read.
inline double residentMiB() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    unsigned long long size = 0;
    unsigned long long resident = 0;
    const int read = std::fscanf(statm, "%llu %llu", &size, &resident);
    std::fclose(statm);
    if (read != 2) return 0;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Runs the events until an item view that lays out its rows in batches has
// laid out its last one, as the event loop does after a list is shown; until
// then its scroll range covers only the first batch and a page step can land
// on a row without a place. Bounded: a view whose last row stays hidden
// ends it after a while.
inline void finishLayout(QAbstractScrollArea& area) {
    auto* view = qobject_cast<QAbstractItemView*>(&area);
    if (view == nullptr || view->model() == nullptr) return;
    const int rows = view->model()->rowCount(view->rootIndex());
    if (rows == 0) return;
    const QModelIndex last = view->model()->index(rows - 1, 0, view->rootIndex());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!view->visualRect(last).isValid() && std::chrono::steady_clock::now() < until)
        QApplication::processEvents();
}

// Pages down from the top to the end once, each page drawn, and back to the
// top: whatever a view keeps of a row it has drawn is then in the memory
// figures. Returns the pages stepped (0 for a list that does not scroll).
// `betweenSteps` as for pageDownDrawn.
inline int scrollWholeList(QAbstractScrollArea& area, QWidget& drawn, const std::function<void()>& betweenSteps = {}) {
    finishLayout(area);
    auto* bar = area.verticalScrollBar();
    bar->setValue(0);
    paintFrame(drawn);
    int pages = 0;
    // The first page down of a list view only moves its current row to the
    // page's foot; a few that no longer scroll end the walk, so a view whose
    // end grows as it is drawn cannot keep it going for ever. The events
    // between two pages run, as between two frames, so a view that lays
    // out its rows in batches reaches its end.
    for (int still = 0; bar->value() < bar->maximum() && still < 3; ++pages) {
        const int last = bar->value();
        pressPageDown(area);
        QApplication::processEvents();
        paintFrame(drawn);
        if (betweenSteps) betweenSteps();
        still = bar->value() == last ? still + 1 : 0;
    }
    bar->setValue(0);
    paintFrame(drawn);
    return pages;
}

// The memory counters of a list benchmark once its whole list was scrolled:
// "screenMiB" the heap held since `heapBefore` (taken after the rows' own
// data was made, before the screen), "residentMiB" the process's resident
// size (which includes everything the run made before).
inline void reportScreenMemory(benchmark::State& state, double heapBefore) {
    state.counters["screenMiB"] = heapInUseMiB() - heapBefore;
    state.counters["residentMiB"] = residentMiB();
}

// A list benchmark's page-down figures: the whole list scrolled once, then
// the timed page steps, then the memory counters ("pages" the pages of the
// first walk; "freshScreenMiB" the heap held by the list as first shown,
// before the walk).
inline void pageDownWholeList(benchmark::State& state, QAbstractScrollArea& area, QWidget& drawn, double heapBefore,
                              const std::function<void()>& betweenSteps = {}) {
    if (betweenSteps) betweenSteps();
    state.counters["freshScreenMiB"] = heapInUseMiB() - heapBefore;
    state.counters["pages"] = scrollWholeList(area, drawn, betweenSteps);
    pageDownDrawn(state, area, drawn, betweenSteps);
    reportScreenMemory(state, heapBefore);
}

// The same for a plain view: a `Plain` (its view in `view`) made with its
// own texts once the heap was read. Where the list shown against it is
// handed rows that already exist, the plain model's rows are their
// counterpart: `rowsAreData` has the model filled before the heap is read
// (`Plain(true, false)`, then `show()`), so neither side is charged for
// its rows as screen.
template <typename Plain, bool rowsAreData = false>
void plainPageDownWholeList(benchmark::State& state, const std::function<void()>& betweenSteps = {}) {
    if constexpr (rowsAreData) {
        Plain plain(true, false);
        const double before = heapInUseMiB();
        plain.show();
        pageDownWholeList(state, plain.view, plain.view, before, betweenSteps);
    } else {
        const double before = heapInUseMiB();
        Plain plain(true);
        pageDownWholeList(state, plain.view, plain.view, before, betweenSteps);
    }
}

}  // namespace apptest
