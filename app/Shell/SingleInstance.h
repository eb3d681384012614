#pragma once
// One program per user session. The first start holds an flock on
// "<runtime folder>/calvoria/instance.lock" (folder 0700) and listens on a
// local socket beside it; a later start finds the lock taken, hands its
// arguments over the socket and ends. A socket left by a killed first start
// is replaced: the lock, not the socket, says whether a first start lives.
// A socket the system closed (an accept refused for want of descriptors) is
// opened again at once, or every second until it can be; at rest nothing
// wakes the program to look.
// Main thread only (the socket is served by Qt's event loop).

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class QLocalServer;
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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void serveConnection();
    void listenAgainIfClosed();
    std::function<void(QStringList)> onArguments_;
    int lockFd_ = -1;
    QLocalServer* server_ = nullptr;
    QTimer* retry_ = nullptr;  // runs only while the socket is closed
    QString socketPath_;
    bool closedLogged_ = false;
};

}  // namespace app
