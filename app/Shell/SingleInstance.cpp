/*
 * Decides by a file lock whether this start is the first, and moves a later start's arguments to
 * the first over a Unix socket. claim() either sets up the listening side or runs the whole
 * hand-over before it returns. On the listening side the event loop drives acceptWaiting(), which
 * makes a Connection for each caller; readFrom() collects its bytes until the caller closes or the
 * limit is reached, and finish() passes them to the callback. The end of the stream marks the end
 * of the message, so there is no length field.
 */
#include "app/Shell/SingleInstance.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include "QVLogging/LoggerProvider.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace app {

namespace {
// Both sides apply this limit: the sender cuts its bytes to it and the receiver stops reading at
// it.
constexpr qint64 kSingleInstanceMaxHandover = 64 * 1024;
constexpr int kSingleInstanceConnectWait = 2000;  // ms
constexpr int kSingleInstanceWriteWait = 2000;    // ms
// An accept refused for want of descriptors is tried again every second
// until it succeeds.
constexpr int kSingleInstanceRetryInterval = 1000;  // ms

std::optional<sockaddr_un> socketAddress(const QByteArray& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for a terminating zero: with Linux's 108-byte sun_path, 107 bytes
    // fit and 108 are refused. The struct is zeroed above, so the copy needs no terminator of its
    // own.
    if (path.isEmpty() || static_cast<std::size_t>(path.size()) >= sizeof address.sun_path) return std::nullopt;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    return address;
}

// Writes all of `bytes` to the non-blocking `fd` within `deadline`.
bool writeAll(int fd, const QByteArray& bytes, const QDeadlineTimer& deadline) {
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + written, static_cast<std::size_t>(bytes.size() - written),
                                 MSG_NOSIGNAL);
        if (n > 0) {
            written += n;
            continue;
        }
        // An interrupted send is simply repeated. A full socket buffer goes on to the poll below,
        // and any other error ends the write.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        // Checked before each wait, so a reader that stops reading cannot hold the later start
        // beyond the deadline.
        if (deadline.hasExpired()) return false;
        pollfd waiting{fd, POLLOUT, 0};
        ::poll(&waiting, 1, static_cast<int>(deadline.remainingTime()));
    }
    return true;
}

// A later start: hands `arguments` to the first start listening at `path`,
// which may be just about to listen (it takes the lock first).
SingleInstance::Role handOver(const QByteArray& path, const QStringList& arguments) {
    const auto address = socketAddress(path);
    if (!address) return SingleInstance::Role::failed;
    QDeadlineTimer deadline(kSingleInstanceConnectWait);
    int fd = -1;
    for (;;) {
        // Each attempt gets a fresh socket, since one whose connect failed is closed. With a 50 ms
        // pause and a 2000 ms deadline there are about 40 attempts.
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return SingleInstance::Role::failed;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) break;
        ::close(fd);
        fd = -1;
        if (deadline.hasExpired()) return SingleInstance::Role::failed;
        QThread::msleep(50);
    }
    // A zero character separates the arguments because no command-line argument can contain one;
    // finish() splits at the same character.
    const QByteArray bytes = arguments.join(QChar(0)).toUtf8().left(kSingleInstanceMaxHandover);
    const bool sent = writeAll(fd, bytes, QDeadlineTimer(kSingleInstanceWriteWait));
    ::close(fd);
    // The role stays handedOver even when the write failed: the connection showed that a first
    // start is listening, so this start must still not become a second program.
    if (!sent) qvlogging::LoggerProvider::shared()->error("The arguments could not be handed to the running program");
    return SingleInstance::Role::handedOver;
}

}  // namespace

// One later start's connection. Its address is captured by the notifier's lambda, so it lives in a
// unique_ptr and stays put when the vector grows.
struct SingleInstance::Connection {
    int fd = -1;
    QSocketNotifier* readable = nullptr;
    QByteArray received;
};

SingleInstance::SingleInstance(std::function<void(QStringList)> onArguments, QObject* parent)
    : QObject(parent), onArguments_(std::move(onArguments)) {}

// The lock goes last: closing its descriptor releases the flock, and by then this start no longer
// listens. The socket file stays on disk until the next first start unlinks it.
SingleInstance::~SingleInstance() {
    for (auto& connection : connections_) ::close(connection->fd);
    if (listenFd_ >= 0) ::close(listenFd_);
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
    // The result of mkdir is ignored because the folder usually exists already; this check decides
    // instead. lstat does not follow links, so a symbolic link in the folder's place is refused,
    // as is a folder of another user.
    if (::lstat(dirBytes.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
        return Role::failed;
    }
    ::chmod(dirBytes.constData(), 0700);
    const QByteArray lockPath = QFile::encodeName(dir + QStringLiteral("/instance.lock"));
    // An flock belongs to the open file, so a child process that inherited the descriptor would
    // keep the lock after this program ends; O_CLOEXEC prevents that.
    lockFd_ = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0) return Role::failed;
    const QByteArray socketPath = QFile::encodeName(dir + QStringLiteral("/instance.socket"));

    // LOCK_NB makes a later start learn at once that the lock is held, where a plain flock would
    // block until the first start ends.
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(lockFd_);
        lockFd_ = -1;
        return handOver(socketPath, arguments);
    }

    // From here on this start holds the lock, which is what permits the unlink below: without it
    // the socket of a running program could be removed.
    const auto address = socketAddress(socketPath);
    if (!address) return Role::failed;
    ::unlink(socketPath.constData());  // a socket left by a killed start
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0) return Role::failed;
    if (::bind(listenFd_, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        ::chmod(socketPath.constData(), 0600) != 0 || ::listen(listenFd_, SOMAXCONN) != 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        return Role::failed;
    }
    listening_ = new QSocketNotifier(listenFd_, QSocketNotifier::Read, this);
    connect(listening_, &QSocketNotifier::activated, this, [this] { acceptWaiting(); });
    retry_ = new QTimer(this);
    // Only the interval is set here; acceptWaiting() starts the timer when an accept is refused.
    retry_->setInterval(kSingleInstanceRetryInterval);
    connect(retry_, &QTimer::timeout, this, [this] { acceptWaiting(); });
    return Role::first;
}

// Called by the notifier and by the retry timer. It accepts until the queue is empty, so several
// later starts are served in one call.
void SingleInstance::acceptWaiting() {
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            auto connection = std::make_unique<Connection>();
            connection->fd = fd;
            connection->readable = new QSocketNotifier(fd, QSocketNotifier::Read, this);
            Connection* raw = connection.get();
            connect(connection->readable, &QSocketNotifier::activated, this, [this, raw] { readFrom(*raw); });
            connections_.push_back(std::move(connection));
            continue;
        }
        // These errors concern a single call or a caller that has already gone, so the next one in
        // the queue is tried.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            // The caller stays queued; the read notifier would fire again at
            // once for it, so it waits while the timer looks each second.
            listening_->setEnabled(false);
            if (!retry_->isActive()) retry_->start();
            if (!refusedLogged_) {
                qvlogging::LoggerProvider::shared()->error(
                    std::string("A later start's connection could not be accepted (") + std::strerror(errno) +
                    "); trying again each second");
                refusedLogged_ = true;
            }
            return;
        }
        break;  // nothing more waiting
    }
    // Reached once the queue was read through without a shortage. An active timer means that the
    // notifier was switched off, so normal listening resumes and the next shortage is logged anew.
    if (retry_->isActive()) {
        retry_->stop();
        listening_->setEnabled(true);
        refusedLogged_ = false;
        qvlogging::LoggerProvider::shared()->info("Later starts' connections are accepted again");
    }
}

void SingleInstance::readFrom(Connection& connection) {
    char buffer[4096];
    for (;;) {
        // Never zero here, since a full buffer ends in finish(). With 65000 bytes received, 536
        // remain and the next read asks for only those, so the limit is met exactly and not
        // passed.
        const qint64 room = kSingleInstanceMaxHandover - connection.received.size();
        const ssize_t n = ::read(connection.fd, buffer, static_cast<std::size_t>(std::min<qint64>(room, sizeof buffer)));
        if (n > 0) {
            connection.received.append(buffer, n);
            // finish() destroys `connection`, so nothing may touch it afterwards; hence the
            // return.
            if (connection.received.size() >= kSingleInstanceMaxHandover) return finish(connection);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        return finish(connection);  // the later start closed (or the connection broke)
    }
}

void SingleInstance::finish(Connection& connection) {
    connection.readable->setEnabled(false);
    // This runs inside the notifier's own activated signal, so the notifier may only be deleted
    // later, from the event loop.
    connection.readable->deleteLater();
    ::close(connection.fd);
    // The bytes are taken out before the erase below frees the connection that holds them.
    const QByteArray received = std::move(connection.received);
    std::erase_if(connections_, [&connection](const auto& each) { return each.get() == &connection; });
    // Called last, with the connection already gone from the list. A caller that closed without
    // sending anything yields a list with one empty string.
    if (onArguments_) onArguments_(QString::fromUtf8(received).split(QChar(0)));
}

}  // namespace app
