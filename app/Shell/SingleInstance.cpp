#include "app/Shell/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include "QVLogging/LoggerProvider.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace app {

namespace {
constexpr qint64 kSingleInstanceMaxHandover = 64 * 1024;
constexpr int kSingleInstanceConnectWait = 2000;  // ms
// A later start waits two seconds for the socket: once closed, it is tried
// again every second until it listens.
constexpr int kSingleInstanceRetryInterval = 1000;  // ms
}

SingleInstance::SingleInstance(std::function<void(QStringList)> onArguments, QObject* parent)
    : QObject(parent), onArguments_(std::move(onArguments)) {}

SingleInstance::~SingleInstance() {
    if (server_) {
        server_->removeEventFilter(this);
        server_->close();
    }
    if (lockFd_ >= 0) ::close(lockFd_);
}

QString SingleInstance::folder() {
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty()) base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return base + QStringLiteral("/calvoria");
}

SingleInstance::Role SingleInstance::claim(const QStringList& arguments) {
    const QString dir = folder();
    const QByteArray dirBytes = QFile::encodeName(dir);
    ::mkdir(dirBytes.constData(), 0700);
    struct stat info {};
    if (::lstat(dirBytes.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
        return Role::failed;
    }
    ::chmod(dirBytes.constData(), 0700);
    const QByteArray lockPath = QFile::encodeName(dir + QStringLiteral("/instance.lock"));
    lockFd_ = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0) return Role::failed;
    const QString socketPath = dir + QStringLiteral("/instance.socket");

    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(lockFd_);
        lockFd_ = -1;
        // The first start takes the lock before it listens: a start in
        // between finds nobody listening yet and tries again.
        QLocalSocket socket;
        QDeadlineTimer deadline(kSingleInstanceConnectWait);
        for (;;) {
            socket.connectToServer(socketPath);
            if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) break;
            if (deadline.hasExpired()) return Role::failed;
            QThread::msleep(50);
        }
        socket.write(arguments.join(QChar(0)).toUtf8().left(kSingleInstanceMaxHandover));
        socket.waitForBytesWritten(2000);
        socket.disconnectFromServer();
        return Role::handedOver;
    }

    QLocalServer::removeServer(socketPath);  // a socket left by a killed start
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath)) return Role::failed;
    connect(server_, &QLocalServer::newConnection, this, [this] { serveConnection(); });
    // Qt closes a local server whose accept fails (the process out of
    // descriptors), and says so to nobody: every later start would then fail
    // to hand its arguments over until this one ends. The one sign of that
    // close is the server dropping its socket's notifier, a child of it; a
    // timer runs only while the socket is closed, so the program at rest
    // is not woken to look.
    socketPath_ = socketPath;
    retry_ = new QTimer(this);
    retry_->setInterval(kSingleInstanceRetryInterval);
    connect(retry_, &QTimer::timeout, this, [this] { listenAgainIfClosed(); });
    server_->installEventFilter(this);
    return Role::first;
}

bool SingleInstance::eventFilter(QObject* watched, QEvent* event) {
    if (watched == server_ && event->type() == QEvent::ChildRemoved && !server_->isListening() &&
        !retry_->isActive()) {
        // Not from inside the child's removal: listening makes a child again.
        QMetaObject::invokeMethod(this, [this] { listenAgainIfClosed(); }, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void SingleInstance::listenAgainIfClosed() {
    if (server_->isListening()) {
        retry_->stop();
        return;
    }
    // One line per time the socket is lost, however long it takes to get it back.
    if (!closedLogged_) {
        qvlogging::LoggerProvider::shared()->error("The socket later starts hand their arguments over was closed (" +
                                                   server_->errorString().toStdString() + "); listening again");
        closedLogged_ = true;
    }
    QLocalServer::removeServer(socketPath_);
    if (!server_->listen(socketPath_)) {
        if (!retry_->isActive()) retry_->start();
        return;
    }
    retry_->stop();
    closedLogged_ = false;
    qvlogging::LoggerProvider::shared()->info("The socket later starts hand their arguments over listens again");
}

void SingleInstance::serveConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] {
            buffer->append(socket->read(kSingleInstanceMaxHandover - buffer->size()));
            if (buffer->size() >= kSingleInstanceMaxHandover) socket->abort();
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer] {
            socket->deleteLater();
            if (onArguments_) onArguments_(QString::fromUtf8(*buffer).split(QChar(0)));
        });
    }
}

}  // namespace app
