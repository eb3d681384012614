#include <gtest/gtest.h>

#include "testsupport/ChildProcess.h"
#include "testsupport/DbusSession.h"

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

}  // namespace
