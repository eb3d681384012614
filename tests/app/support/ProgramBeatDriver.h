#pragma once
// What a driver inside the program that works on a beat needs: its start
// on the main thread's timer, and the main view of the shown window.

#include <QApplication>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "FlagFile.h"
#include "MainThreadBeat.h"
#include "app/ViewController/iPad-Trial/View/MainViewController.h"

namespace apptest {

// The main view of the program's shown main window; nullptr before it shows.
inline app::MainViewController* shownMainView() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<QMainWindow*>(top); window && window->isVisible())
            if (auto* found = window->findChild<app::MainViewController*>()) return found;
    return nullptr;
}

// Whether the main window has shown. On the beat it is first seen, `main`
// keeps its view, `shown` the time, the beat's `phase` begins in the flag
// folder and its "window" flag is written; that beat is then over (false).
inline bool mainViewKnown(QPointer<app::MainViewController>& main, std::chrono::steady_clock::time_point& shown,
                          const std::filesystem::path& flags, const std::string& phase) {
    if (main) return true;
    main = shownMainView();
    if (!main) return false;
    shown = std::chrono::steady_clock::now();
    beginBeatPhase(flags, phase);
    writeFlagFile(flags / "window");
    return false;
}

// A new Driver's beat() on the main thread every `every`, from the
// program's start, when `flagsVariable` names the driver's flag folder.
template <class Driver>
void startBeatDriver(const char* flagsVariable, std::chrono::milliseconds every) {
    if (!std::getenv(flagsVariable)) return;
    auto driver = std::make_shared<Driver>();
    auto* timer = new QTimer(qApp);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, qApp, [driver] { driver->beat(); });
    timer->start(every);
}

}  // namespace apptest
