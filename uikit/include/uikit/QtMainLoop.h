#pragma once
// The program's main queue on Qt's event loop: work posted from any thread
// runs on the thread of the QCoreApplication, in the order it was posted;
// delayed work waits on the runtime's clock and is then posted like any
// other work, so ordering against immediate work stays by deadline.

#include <memory>

#include "platform/MainLoop.h"

class QObject;

namespace uikit {

class QtMainLoop final : public platform::MainLoop {
public:
    // Must be created on the application's thread, after the
    // QCoreApplication (or QApplication) exists.
    explicit QtMainLoop(std::shared_ptr<platform::Clock> clock = nullptr);
    ~QtMainLoop() override;

    QtMainLoop(const QtMainLoop&) = delete;
    QtMainLoop& operator=(const QtMainLoop&) = delete;

    void post(Task task) override;
    void postAt(platform::Clock::time_point deadline, Task task) override;
    platform::Cancellable cancellablePostAt(platform::Clock::time_point deadline, Task task) override;
    bool isMainThread() const override;
    std::shared_ptr<platform::Clock> clock() const override;

private:
    struct Receiver;
    // What a timer of the loop does when due.
    static std::function<void()> deliverWhenDue(std::weak_ptr<Receiver> weak, std::shared_ptr<Task> task);

    std::shared_ptr<Receiver> receiver_;
    std::shared_ptr<platform::Clock> clock_;
};

}  // namespace uikit
