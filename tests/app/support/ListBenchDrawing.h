#pragma once
// What the list benchmarks do to a shown view: draw it into an image as a
// frame would, press page down, and read how much heap a screen holds.

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <chrono>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QScrollBar>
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
// not run the thread.
inline void pageDownDrawn(benchmark::State& state, QAbstractScrollArea& area, QWidget& drawn) {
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

}  // namespace apptest
