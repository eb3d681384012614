// The program as app_startup_bench starts it: the program's own entry
// (app::run), linked as the program is (the program's libraries and none of
// the test support's, which would load the HTTP library and others before
// main), with one addition: with CALVORIA_BENCH_EXPOSE_FD set it writes the
// monotonic times of its entry to main and of its first exposed window to
// that descriptor and ends.

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "app/Shell/AppRun.h"

namespace {

std::int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::int64_t enteredMain = 0;

class FirstExposeReporter : public QObject {
public:
    explicit FirstExposeReporter(int fd) : fd_(fd) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose) {
            auto* window = qobject_cast<QWindow*>(watched);
            if (window && window->isExposed()) {
                const std::int64_t times[2] = {enteredMain, monotonicNs()};
                [[maybe_unused]] auto written = ::write(fd_, times, sizeof times);
                ::_exit(0);
            }
        }
        return false;
    }

private:
    int fd_;
};

void installFirstExposeReporter() {
    const char* fd = std::getenv("CALVORIA_BENCH_EXPOSE_FD");
    if (!fd) return;
    qApp->installEventFilter(new FirstExposeReporter(std::atoi(fd)));
}
Q_COREAPP_STARTUP_FUNCTION(installFirstExposeReporter)

}  // namespace

int main(int argc, char** argv) {
    enteredMain = monotonicNs();
    return app::run(argc, argv);
}
