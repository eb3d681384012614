#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "testsupport/ChildProcess.h"
#include "testsupport/DbusSession.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempDir.h"

using namespace std::chrono_literals;

namespace {

TEST(DbusSession, PrivateBusAnswersAndGoesAwayWithItsOwner) {
    std::string socket;
    {
        auto bus = testsupport::DbusSession::start();
        ASSERT_TRUE(bus) << bus.error();
        socket = (*bus)->address().substr(std::string("unix:path=").size());
        testsupport::ChildProcess::Options o;
        o.program = "dbus-send";
        o.args = {"--bus=" + (*bus)->address(), "--print-reply", "--dest=org.freedesktop.DBus",
                  "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"};
        auto done = testsupport::ChildProcess::run(o, 10s);
        ASSERT_TRUE(done) << done.error();
        EXPECT_EQ(done->exitStatus, 0) << done->process->logTail();
        EXPECT_NE(done->process->stdoutText().find("\"org.freedesktop.DBus\""), std::string::npos);

        // The same call through the environment a client process gets.
        o.args.erase(o.args.begin());
        o.args.insert(o.args.begin(), "--session");
        o.env = (*bus)->environment();
        auto viaEnv = testsupport::ChildProcess::run(o, 10s);
        ASSERT_TRUE(viaEnv) << viaEnv.error();
        EXPECT_EQ(viaEnv->exitStatus, 0) << viaEnv->process->logTail();
    }
    EXPECT_FALSE(std::filesystem::exists(socket));
}

// An activation file that only leaves a mark (the bus ran it) and fails,
// so the bus answers at once instead of waiting for the name.
void writeMarkingService(const std::filesystem::path& dir, const std::string& name,
                         const std::filesystem::path& mark) {
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(testsupport::writeTextFile(dir / (name + ".service"),
                                           "[D-BUS Service]\nName=" + name + "\nExec=/bin/sh -c 'touch " +
                                               mark.string() + "; exit 1'\n",
                                           0644));
}

// The status and error text of StartServiceByName(name) on the bus.
std::pair<int, std::string> startService(const testsupport::DbusSession& bus, const std::string& name) {
    testsupport::ChildProcess::Options o;
    o.program = "dbus-send";
    o.args = {"--bus=" + bus.address(), "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
              "org.freedesktop.DBus.StartServiceByName", "string:" + name, "uint32:0"};
    auto done = testsupport::ChildProcess::run(o, 20s);
    if (!done) return {-1, done.error()};
    return {done->exitStatus, done->process->stderrText()};
}

// A desktop's session configuration would let the bus start whatever the
// machine has an activation file for, such as its notification daemon:
// here the files in the session's own folder start, those of the folders a
// desktop session reads do not.
TEST(DbusSession, StartsOnlyServicesOfItsOwnFolder) {
    auto host = testsupport::TempDir::create("host-data");
    ASSERT_TRUE(host) << host.error();
    const auto hostMark = host->file("host-service-ran");
    writeMarkingService(host->path() / "dbus-1" / "services", "org.freedesktop.Notifications", hostMark);
    std::unique_ptr<testsupport::DbusSession> bus;
    {
        // Where a desktop session looks for activation files.
        auto started = [&host] {
            const testsupport::ScopedEnvironment desktop({{"XDG_DATA_HOME", host->path().string()},
                                                          {"XDG_DATA_DIRS", host->path().string()}});
            return testsupport::DbusSession::start();
        }();
        ASSERT_TRUE(started) << started.error();
        bus = std::move(started).value();
    }

    const auto [hostStatus, hostError] = startService(*bus, "org.freedesktop.Notifications");
    EXPECT_NE(hostStatus, 0);
    EXPECT_NE(hostError.find("ServiceUnknown"), std::string::npos) << hostError;
    EXPECT_FALSE(std::filesystem::exists(hostMark)) << "the bus started a service of the machine";

    const auto ownMark = host->file("own-service-ran");
    writeMarkingService(bus->serviceDir(), "org.calvoria.TestOwnService", ownMark);
    startService(*bus, "org.calvoria.TestOwnService");
    EXPECT_TRUE(std::filesystem::exists(ownMark)) << bus->logTail();
}

}  // namespace
