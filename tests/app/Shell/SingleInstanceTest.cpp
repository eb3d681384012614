// One program per session: a later start hands its arguments to the first.

#include "app/Shell/SingleInstance.h"

#include <testsupport/TempDir.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QFile>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "single_instance_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance =
        QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return *instance;
}

bool processEventsUntil(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A runtime folder of its own and the first start there (not yet claimed).
struct SingleInstanceFixture {
    SingleInstanceFixture() {
        application();
        if (runtime)
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(QString::fromStdString(runtime->path().string())));
    }
    decltype(testsupport::TempDir::create("")) runtime = testsupport::TempDir::create("single-instance");
    QStringList received;
    app::SingleInstance first{[this](const QStringList& arguments) { received = arguments; }};
};

// The first start met a full descriptor table while a later start was
// connecting (its accept refused): once descriptors are free, the next later
// start still hands its arguments over instead of failing.
TEST(SingleInstance, TheFirstStartTakesArgumentsAgainAfterItsTableWasFull) {
    SingleInstanceFixture fixture;
    ASSERT_TRUE(fixture.runtime) << fixture.runtime.error();
    auto& first = fixture.first;
    auto& received = fixture.received;
    ASSERT_EQ(first.claim({"first"}), app::SingleInstance::Role::first);

    const QByteArray path = QFile::encodeName(app::SingleInstance::folder() + "/instance.socket");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(static_cast<std::size_t>(path.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const int early = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(early, 0);
    ASSERT_EQ(::connect(early, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    const rlimit saved = files;
    files.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
    std::vector<int> filler;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) filler.push_back(fd);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    for (int fd : filler) ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    ::close(early);
    ASSERT_FALSE(filler.empty());

    // The first start tries its socket again at a slow pace while it cannot
    // listen; a later start waits two seconds for it.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    processEventsUntil([] { return false; }, 1500);
    app::SingleInstance later(nullptr);
    EXPECT_EQ(later.claim({"tel:201"}), app::SingleInstance::Role::handedOver);
    EXPECT_TRUE(processEventsUntil([&] { return received == QStringList{"tel:201"}; }, 5000)) << received.join(",").toStdString();
}

// Connects to the first start's socket as a later start would.
int connectToFirst() {
    const QByteArray path = QFile::encodeName(app::SingleInstance::folder() + "/instance.socket");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (static_cast<std::size_t>(path.size()) >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What later starts hand over arrives whole (the socket the user's alone); a
// caller that sends more than 64 KiB and keeps its end open is cut off at
// the bound, its first 64 KiB delivered, and the next start is still heard.
TEST(SingleInstance, HandedOverArgumentsArriveWholeAndAnOversizedOneIsCutAtTheBound) {
    SingleInstanceFixture fixture;
    ASSERT_TRUE(fixture.runtime) << fixture.runtime.error();
    std::vector<QStringList> received;
    app::SingleInstance first{[&received](const QStringList& arguments) { received.push_back(arguments); }};
    ASSERT_EQ(first.claim({"first"}), app::SingleInstance::Role::first);
    struct stat socketInfo {};
    ASSERT_EQ(::stat(QFile::encodeName(app::SingleInstance::folder() + "/instance.socket").constData(), &socketInfo), 0);
    EXPECT_EQ(socketInfo.st_mode & 077, 0u) << "the socket is the user's alone";

    struct Case {
        QStringList arguments;
    };
    const std::vector<Case> cases = {{{"calvoria", "tel:+49 30 1234"}}, {{"calvoria", QString::fromUtf8("callto:Jörg")}},
                                     {{"calvoria"}}};
    for (const auto& each : cases) {
        app::SingleInstance later(nullptr);
        ASSERT_EQ(later.claim(each.arguments), app::SingleInstance::Role::handedOver);
        ASSERT_TRUE(processEventsUntil([&] { return !received.empty(); }, 5000));
        EXPECT_EQ(received.back(), each.arguments);
        received.clear();
    }

    const int flood = connectToFirst();
    ASSERT_GE(flood, 0);
    const QByteArray big(100 * 1024, 'x');
    qsizetype sent = 0;
    while (sent < big.size()) {
        processEventsUntil([] { return false; }, 10);
        const ssize_t n = ::send(flood, big.constData() + sent, static_cast<std::size_t>(big.size() - sent),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) sent += n;
        else if (errno != EAGAIN) break;
    }
    ASSERT_TRUE(processEventsUntil([&] { return !received.empty(); }, 5000)) << "an open caller is never cut off";
    ASSERT_EQ(received.back().size(), 1);
    EXPECT_EQ(received.back().front().size(), 64 * 1024);
    ::close(flood);
    received.clear();

    app::SingleInstance later(nullptr);
    ASSERT_EQ(later.claim({"tel:203"}), app::SingleInstance::Role::handedOver);
    ASSERT_TRUE(processEventsUntil([&] { return !received.empty(); }, 5000));
    EXPECT_EQ(received.back(), QStringList{"tel:203"});
}

// Timer events delivered to `owner` or an object below it.
class TimerCount final : public QObject {
public:
    explicit TimerCount(QObject* owner) : owner_(owner) { QCoreApplication::instance()->installEventFilter(this); }
    ~TimerCount() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Timer)
            for (QObject* object = watched; object; object = object->parent())
                if (object == owner_) ++count;
        return false;
    }

private:
    QObject* owner_;
};

// The first start at rest is not woken to look at its socket; once the
// socket was closed and opened again, it rests again.
TEST(SingleInstance, TheFirstStartAtRestSetsNoTimerOff) {
    SingleInstanceFixture fixture;
    ASSERT_TRUE(fixture.runtime) << fixture.runtime.error();
    auto& first = fixture.first;
    auto& received = fixture.received;
    ASSERT_EQ(first.claim({"first"}), app::SingleInstance::Role::first);
    {
        TimerCount timers(&first);
        processEventsUntil([] { return false; }, 2500);
        EXPECT_EQ(timers.count, 0);
    }
    app::SingleInstance later(nullptr);
    EXPECT_EQ(later.claim({"tel:202"}), app::SingleInstance::Role::handedOver);
    EXPECT_TRUE(processEventsUntil([&] { return received == QStringList{"tel:202"}; }, 5000));
    TimerCount timers(&first);
    processEventsUntil([] { return false; }, 2500);
    EXPECT_EQ(timers.count, 0);
}

}  // namespace
