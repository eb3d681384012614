// The yardstick of the program's start-up and idle benchmarks: a Qt Widgets
// program of its own, linked against Qt alone, that shows one window of the
// main window's size and runs until ended. With CALVORIA_BENCH_EXPOSE_FD set
// it writes the monotonic time of its first exposed window to that file
// descriptor and ends, as the program does in the start-up benchmark.

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {

class FirstExposeReporter : public QObject {
public:
    explicit FirstExposeReporter(int fd) : fd_(fd) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = qobject_cast<QWindow*>(watched);
        if (event->type() == QEvent::Expose && window && window->isExposed()) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const std::int64_t at = static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
            [[maybe_unused]] auto written = ::write(fd_, &at, sizeof at);
            ::_exit(0);
        }
        return false;
    }

private:
    int fd_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (const char* fd = std::getenv("CALVORIA_BENCH_EXPOSE_FD"))
        application.installEventFilter(new FirstExposeReporter(std::atoi(fd)));
    QWidget window;
    window.resize(1000, 760);
    window.show();
    return application.exec();
}
