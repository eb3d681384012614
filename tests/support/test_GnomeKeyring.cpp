/*
 * Checks the keyring daemon by storing and looking up items with secret-tool, each test on a
 * private D-Bus session of its own. One test follows an item through a lock and a daemon restart
 * on the same home folder, the other checks the state of a keyring started locked.
 */
#include <gtest/gtest.h>

#include "testsupport/ChildProcess.h"
#include "testsupport/DbusSession.h"
#include "testsupport/GnomeKeyring.h"
#include "testsupport/TempDir.h"

using namespace std::chrono_literals;

namespace {

// secret-tool against the keyring; its exit status and output.
std::pair<int, std::string> secretTool(const testsupport::GnomeKeyring& keyring, std::vector<std::string> args,
                                       std::string input = {}) {
    testsupport::ChildProcess::Options o;
    o.program = "sh";
    // The first argument is the secret for standard input, the rest are
    // secret-tool's own.
    o.args = {"-c", "value=\"$1\"; shift; printf %s \"$value\" | secret-tool \"$@\"", "sh", std::move(input)};
    // After the shell's shift, "$@" holds just these arguments, such as: lookup account a1. The
    // secret goes through printf %s, which adds no newline, so a lookup can be compared with the
    // exact text stored.
    o.args.insert(o.args.end(), args.begin(), args.end());
    o.env = keyring.environment();
    auto done = testsupport::ChildProcess::run(o, 20s);
    // -1 is no exit status a program can have, so it marks a shell that could not be run; the text
    // is then the error.
    if (!done) return {-1, done.error()};
    // The status of the pipeline is that of its last command, secret-tool.
    return {done->exitStatus, done->process->stdoutText()};
}

TEST(GnomeKeyring, ItemsSurviveALockAndARestartOnTheSameHome) {
    auto bus = testsupport::DbusSession::start();
    ASSERT_TRUE(bus) << bus.error();
    auto home = testsupport::TempDir::create("keyring-home");
    ASSERT_TRUE(home) << home.error();
    {
        // The inner scope ends this daemon before the second one starts. The bus and the home
        // folder outlive it, so the second daemon has to find the item in that folder.
        auto keyring = testsupport::GnomeKeyring::start(**bus, {.home = home->path()});
        ASSERT_TRUE(keyring) << keyring.error();
        EXPECT_EQ((*keyring)->isLocked().value(), false);
        EXPECT_EQ(secretTool(**keyring, {"store", "--label=t", "account", "a1"}, "s3cret").first, 0);
        EXPECT_EQ(secretTool(**keyring, {"lookup", "account", "a1"}), std::make_pair(0, std::string("s3cret")));

        ASSERT_TRUE((*keyring)->lock());
        // The same lookup succeeded just before the lock, so its failure here comes from the lock
        // and not from a missing item.
        EXPECT_NE(secretTool(**keyring, {"lookup", "account", "a1"}).first, 0);
    }
    // A daemon on the same home opens the keyring unlocked again.
    auto again = testsupport::GnomeKeyring::start(**bus, {.home = home->path()});
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(secretTool(**again, {"lookup", "account", "a1"}), std::make_pair(0, std::string("s3cret")));
}

TEST(GnomeKeyring, LockedVariantStartsLocked) {
    auto bus = testsupport::DbusSession::start();
    ASSERT_TRUE(bus) << bus.error();
    testsupport::GnomeKeyring::Options locked;
    locked.locked = true;
    auto keyring = testsupport::GnomeKeyring::start(**bus, locked);
    ASSERT_TRUE(keyring) << keyring.error();
    EXPECT_EQ((*keyring)->isLocked().value(), true);
}

}  // namespace
