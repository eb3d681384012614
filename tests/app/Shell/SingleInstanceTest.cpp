// One program per session: a later start hands its arguments to the first.

#include "app/Shell/SingleInstance.h"

#include <testsupport/TempDir.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>

#include <fcntl.h>
#include <sys/resource.h>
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

// The first start met a full descriptor table while a later start was
// connecting (its accept refused): once descriptors are free, the next later
// start still hands its arguments over instead of failing.
TEST(SingleInstance, TheFirstStartTakesArgumentsAgainAfterItsTableWasFull) {
    application();
    auto runtime = testsupport::TempDir::create("single-instance");
    ASSERT_TRUE(runtime) << runtime.error();
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(QString::fromStdString(runtime->path().string())));
    QStringList received;
    app::SingleInstance first([&](const QStringList& arguments) { received = arguments; });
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

    // The first start watches its socket at a slow pace; a later start waits
    // two seconds for it.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    processEventsUntil([] { return false; }, 1500);
    app::SingleInstance later(nullptr);
    EXPECT_EQ(later.claim({"tel:201"}), app::SingleInstance::Role::handedOver);
    EXPECT_TRUE(processEventsUntil([&] { return received == QStringList{"tel:201"}; }, 5000)) << received.join(",").toStdString();
}

}  // namespace
