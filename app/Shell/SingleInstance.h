#pragma once
// One program per user session. The first start holds an flock on
// "<runtime folder>/calvoria/instance.lock" (folder 0700) and listens on a
// local socket beside it; a later start finds the lock taken, hands its
// arguments over the socket and ends. A socket left by a killed first start
// is replaced: the lock, not the socket, says whether a first start lives.
// An accept the system refuses for want of descriptors leaves the caller
// waiting in the socket's queue; the first start looks again a second later
// (a timer that runs only then), so at rest nothing wakes the program.
// The socket is a plain Unix stream socket served by Qt's event loop
// through socket notifiers: the start loads no network library for it.
// Main thread only.

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace app {

class SingleInstance final : public QObject {
public:
    enum class Role { first, handedOver, failed };

    // `onArguments` gets what a later start handed over (after the first
    // start's own role is `first`).
    explicit SingleInstance(std::function<void(QStringList)> onArguments, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock or hands `arguments` to the first start (waiting at
    // most two seconds for it).
    Role claim(const QStringList& arguments);

    static QString folder();

private:
    struct Connection;
    void acceptWaiting();
    void readFrom(Connection& connection);
    void finish(Connection& connection);
    std::function<void(QStringList)> onArguments_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    QSocketNotifier* listening_ = nullptr;
    QTimer* retry_ = nullptr;  // runs only while an accept waits for descriptors
    std::vector<std::unique_ptr<Connection>> connections_;
    bool refusedLogged_ = false;
};

}  // namespace app
