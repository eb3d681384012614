#pragma once
// The system bus's receiver of logind's PrepareForSleep, for the life-cycle
// bridge. Joining the system bus waits for its handshake, up to the bus
// library's 25 s on a bus that takes the connection and never answers, so
// the join runs on a pool thread; the relay itself lives on the main thread,
// where the bus delivers the signal to it and it passes it on as
// sleepChanged. Made by make() on the main thread, and deleted there once
// neither the bridge nor a join in flight holds it.

#include <QObject>

#include <memory>

namespace app {

class SleepSignalRelay final : public QObject {
    Q_OBJECT
public:
    static std::shared_ptr<SleepSignalRelay> make();

    // Joins the system bus and its sleep signal, when there is a system
    // bus; waits for the bus, so never on the main thread.
    void join();

signals:
    void sleepChanged(bool sleeping);

public slots:
    void prepareForSleep(bool sleeping);

private:
    SleepSignalRelay() = default;
};

}  // namespace app
