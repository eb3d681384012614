#pragma once
// The yardstick of the program's benchmarks: a minimal Qt Widgets program
// that shows one window of the main window's size and runs until ended.

#include <QApplication>
#include <QWidget>

namespace apptest {

inline int runMinimalQtWindow(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.resize(1000, 760);
    window.show();
    return application.exec();
}

}  // namespace apptest
