#pragma once
// Start-up work that waits until the program's first window is on screen.
// On a machine with two cores the SIP engine's load and the first TLS
// handshake, begun at launch on background threads, took the CPU that the
// main window's first frame needed. Held work runs on the main queue after
// the first window's expose (so after its first frame), in the order it was
// given. A window that is never exposed (a desktop that starts the program
// hidden, or no application object at all) holds it no longer than
// `longest`. Main thread only.

#include <chrono>
#include <functional>
#include <memory>

#include <QPointer>

class QObject;

namespace app {

class FirstWindowGate {
public:
    static constexpr std::chrono::milliseconds kLongestWait{1000};

    explicit FirstWindowGate(std::chrono::milliseconds longest = kLongestWait);
    ~FirstWindowGate();
    FirstWindowGate(const FirstWindowGate&) = delete;
    FirstWindowGate& operator=(const FirstWindowGate&) = delete;

    // Runs `work` once a first window was exposed (or the wait ran out);
    // from then on, at once.
    void whenShown(std::function<void()> work);
    bool isOpen() const;

    struct State;

private:
    std::shared_ptr<State> state_;
    QPointer<QObject> exposeWatch_;  // a child of the application, gone with it
};

}  // namespace app
