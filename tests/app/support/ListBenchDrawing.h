#pragma once
// What the list benchmarks do to a shown view: draw it into an image as a
// frame would, and press page down.

#include <benchmark/benchmark.h>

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
// at the top once the end is reached.
inline void pageDownDrawn(benchmark::State& state, QAbstractScrollArea& area, QWidget& drawn) {
    auto* bar = area.verticalScrollBar();
    if (bar->maximum() <= 0) state.SkipWithError("the list does not scroll");
    for (auto _ : state) {
        if (bar->value() >= bar->maximum()) bar->setValue(0);
        pressPageDown(area);
        paintFrame(drawn);
    }
}

}  // namespace apptest
