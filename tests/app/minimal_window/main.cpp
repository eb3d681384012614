// The yardstick of the program's start-up and idle benchmarks: a Qt Widgets
// program of its own, linked against Qt alone, that shows one window of the
// main window's size and runs until ended. With CALVORIA_BENCH_EXPOSE_FD set
// it writes the monotonic times of its entry to main and of its first exposed
// window to that file descriptor and ends, as the program does in the
// start-up benchmark.

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {

std::int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

class FirstExposeReporter : public QObject {
public:
    FirstExposeReporter(int fd, std::int64_t enteredMain) : fd_(fd), enteredMain_(enteredMain) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = qobject_cast<QWindow*>(watched);
        if (event->type() == QEvent::Expose && window && window->isExposed()) {
            const std::int64_t times[2] = {enteredMain_, monotonicNs()};
            [[maybe_unused]] auto written = ::write(fd_, times, sizeof times);
            ::_exit(0);
        }
        return false;
    }

private:
    int fd_;
    std::int64_t enteredMain_;
};

}  // namespace

int main(int argc, char** argv) {
    const std::int64_t enteredMain = monotonicNs();
    QApplication application(argc, argv);
    if (const char* fd = std::getenv("CALVORIA_BENCH_EXPOSE_FD"))
        application.installEventFilter(new FirstExposeReporter(std::atoi(fd), enteredMain));
    QWidget window;
    window.resize(1000, 760);
    window.show();
    return application.exec();
}
