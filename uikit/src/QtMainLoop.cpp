#include "uikit/QtMainLoop.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <exception>
#include <mutex>

#include "platform/RuntimeLog.h"
#include "platform/SystemClock.h"

namespace uikit {

// The QObject that queued calls are delivered to. Shared with pending clock
// timers, so a timer that fires after the loop is gone finds no receiver and
// drops its work instead of touching freed memory.
struct QtMainLoop::Receiver {
    std::mutex mutex;
    QPointer<QObject> object;
};

namespace {

void runGuarded(const platform::MainLoop::Task& task) {
    try {
        task();
    } catch (const std::exception& e) {
        platform::RuntimeLog::error(std::string("main-queue work threw: ") + e.what());
    } catch (...) {
        platform::RuntimeLog::error("main-queue work threw a non-standard exception");
    }
}

void deliver(const std::shared_ptr<QtMainLoop::Task>& task, QObject* target) {
    // Queued connections to one receiver keep their posting order.
    QMetaObject::invokeMethod(target, [task] { runGuarded(*task); }, Qt::QueuedConnection);
}

}  // namespace

QtMainLoop::QtMainLoop(std::shared_ptr<platform::Clock> clock)
    : receiver_(std::make_shared<Receiver>()),
      clock_(clock ? std::move(clock) : platform::SystemClock::shared()) {
    receiver_->object = new QObject(QCoreApplication::instance());
}

QtMainLoop::~QtMainLoop() {
    std::lock_guard<std::mutex> lock(receiver_->mutex);
    delete receiver_->object.data();
    receiver_->object = nullptr;
}

void QtMainLoop::post(Task task) {
    auto shared = std::make_shared<Task>(std::move(task));
    std::lock_guard<std::mutex> lock(receiver_->mutex);
    if (receiver_->object.isNull()) {
        platform::RuntimeLog::warning("main-queue work posted after the Qt loop ended; dropped");
        return;
    }
    deliver(shared, receiver_->object.data());
}

// Hands the task to the loop's thread, unless the loop has ended.
std::function<void()> QtMainLoop::deliverWhenDue(std::weak_ptr<Receiver> weak, std::shared_ptr<Task> task) {
    return [weak = std::move(weak), task = std::move(task)] {
        auto receiver = weak.lock();
        if (!receiver) return;
        std::lock_guard<std::mutex> lock(receiver->mutex);
        if (receiver->object.isNull()) return;
        deliver(task, receiver->object.data());
    };
}

void QtMainLoop::postAt(platform::Clock::time_point deadline, Task task) {
    clock_->callAt(deadline, deliverWhenDue(receiver_, std::make_shared<Task>(std::move(task))));
}

platform::Cancellable QtMainLoop::cancellablePostAt(platform::Clock::time_point deadline, Task task) {
    return clock_->cancellableCallAt(deadline, deliverWhenDue(receiver_, std::make_shared<Task>(std::move(task))));
}

bool QtMainLoop::isMainThread() const {
    auto* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

std::shared_ptr<platform::Clock> QtMainLoop::clock() const { return clock_; }

}  // namespace uikit
