// The program as a test driver runs it: app::run in a child process with a
// private home, runtime and data folders, on Qt's offscreen platform.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include "PbxServer.h"
#include "ProgramRunFixture.h"
#include "app/Shell/AppRun.h"
#include "app/Shell/RestTrustSetting.h"
#include "framework/DazErer/AppRepostoryExtensions.h"
#include "framework/Keychain/IMUserData.h"
#include "framework/Keychain/QZKeychain.h"
#include "framework/Keychain/RESTUserData.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "testsupport/KamailioServer.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/SupportFiles.h"
#include "app/Shell/DeviceIdentifier.h"
#include "testsupport/TempDir.h"
#include "testsupport/XvfbServer.h"

namespace {

using namespace std::chrono_literals;

// Starts the whole program in child processes and judges it from outside: by exit codes, by the
// files and logs it leaves in the private home, and by what the test's own kamailio and prosody
// report. The usual path is to seed the home and environment, start, wait until started, observe,
// then send SIGTERM and expect exit code 0. Seeding has to come before the start that should see
// it. The child shares no memory with the test, so effects are awaited by polling up to a limit.
class ProgramRun : public apptest::ProgramRunFixture {};

using apptest::programLogsHold;

TEST_F(ProgramRun, WithoutADisplayItSaysSoAndFails) {
    const auto pid = start(false);
    // No value means the program was still running after 10 s, so the assertion below tells a hang
    // from an exit with an error.
    const auto code = waitExit(pid, 10s);
    ASSERT_TRUE(code);
    EXPECT_NE(*code, 0);
}

TEST_F(ProgramRun, StartsOffscreenAndEndsWithZeroOnSIGTERM) {
    const auto pid = start(true);
    ASSERT_TRUE(waitStarted(pid));
    ::kill(pid, SIGTERM);
    const auto code = waitExit(pid, 15s);
    // Kill a program that ignored SIGTERM before the assertion leaves the test, or it would run on
    // beside the next one.
    if (!code) stop(pid);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    // Written before quit, there for the next start.
    const auto hash = app::deviceIdentifierHash();
    // Without a device hash there is nothing to look for, so the file check is skipped instead of
    // failing.
    if (hash) {
        EXPECT_NE(read(home->path() / "data/group.org.calvoria.desktop/Preferences/group.org.calvoria.desktop.json")
                      .find("identifierForVendorAndApp"),
                  std::string::npos);
    }
}

TEST_F(ProgramRun, ASecondStartHandsOverAndAKilledFirstIsReplaced) {
    const auto first = start(true);
    ASSERT_TRUE(waitStarted(first));
    // The first start is still running, so this one passes its link on and ends by itself; the
    // exit with 0 is the sign of the hand-over.
    const auto second = start(true, {"tel:123"});
    const auto secondCode = waitExit(second, 10s);
    ASSERT_TRUE(secondCode);
    EXPECT_EQ(*secondCode, 0);
    // Here the missing exit code is the good case: the first start outlived the hand-over.
    EXPECT_FALSE(waitExit(first, 200ms)) << "the first start must keep running";

    stop(first);  // SIGKILL leaves its socket behind
    // With the first start's file gone, whatever stands there later was written by the third
    // start.
    std::filesystem::remove(standardFile());
    const auto third = start(true);
    EXPECT_TRUE(waitStarted(third));
    // Had it taken the dead program's socket for a running one, it would have handed over and
    // ended as the second start did.
    EXPECT_FALSE(waitExit(third, 300ms)) << "the new start must take over";
    ::kill(third, SIGTERM);
    const auto code = waitExit(third, 15s);
    if (!code) stop(third);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
}

TEST_F(ProgramRun, CallLinksOfASecondStartAndOfAColdStartBecomeCallAttempts) {
    const auto first = start(true, {"tel:202"});
    ASSERT_TRUE(waitStarted(first));
    const auto second = start(true, {"CALLTO://201;x=y"});
    const auto secondCode = waitExit(second, 10s);
    ASSERT_TRUE(secondCode);
    EXPECT_EQ(*secondCode, 0);
    bool both = false;
    // Up to 200 rounds of 50 ms, so 10 s at most. Both lines must be there in the same round, but
    // their order does not matter.
    for (int i = 0; i < 200 && !both; ++i) {
        std::this_thread::sleep_for(50ms);
        both = programLogsHold(home->path(), "Initiate Call to 201") && programLogsHold(home->path(), "Initiate Call to 202");
    }
    EXPECT_TRUE(both);
    const auto marker = home->path() / ".local/state/calvoria/crash/running.marker";
    EXPECT_TRUE(std::filesystem::exists(marker)) << "a running program keeps its run marker";
    ::kill(first, SIGTERM);
    const auto code = waitExit(first, 15s);
    if (!code) stop(first);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    // Looked at after the exit was seen, since the marker is still expected while the program
    // runs.
    EXPECT_FALSE(std::filesystem::exists(marker)) << "a clean quit removes it";
}

TEST_F(ProgramRun, StartsOnAnXDisplay) {
    auto xvfb = testsupport::XvfbServer::start();
    ASSERT_TRUE(xvfb) << xvfb.error();
    const auto pid = start(false, {}, (*xvfb)->display());
    ASSERT_TRUE(waitStarted(pid)) << (*xvfb)->logTail();
    ::kill(pid, SIGTERM);
    const auto code = waitExit(pid, 15s);
    if (!code) stop(pid);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
}

TEST_F(ProgramRun, ASeededHomeRegistersWhileRunningAndNotAfterSIGTERM) {
    auto ca = testsupport::TestCa::create();
    ASSERT_TRUE(ca) << ca.error();
    constexpr const char* kUser = "anna7a";
    constexpr const char* kPassword = "Run-Pw7";
    auto kamailio = testsupport::KamailioServer::start(**ca, {.user = kUser, .password = kPassword});
    ASSERT_TRUE(kamailio) << kamailio.error();
    ASSERT_TRUE(apptest::resetPbx()) << "test PBX not ready";
    const auto sipPort = (*kamailio)->tcpPort();

    // A logged-in user with IP telephony on, as a finished walkthrough leaves it.
    ASSERT_TRUE(seedHome([sipPort, kUser, kPassword] {
        auto& keychain = framework::QZKeychain::shared();
        framework::AuthInfo authInfo;
        authInfo.displayName = "Anna";
        authInfo.imUserName = "anna";
        authInfo.sipUserName = kUser;
        authInfo.sipServer = "localhost:" + std::to_string(sipPort);
        authInfo.wsUrl = "w";
        authInfo.sipPassword = kPassword;
        authInfo.imServer = "chat";
        authInfo.rpcVersion = 1;
        auto rest = std::make_shared<framework::RESTUserData>(apptest::serverHost(), apptest::validStoredToken());
        // The braced list makes all three calls, left to right, before the loop looks at the first
        // result. A failure therefore does not stop the later writes, but it does make the seeding
        // return false.
        for (auto step : {keychain.updateRestUserData(rest), keychain.setAuthInfo(authInfo),
                          keychain.setIpTelephonyActiveMac(true)}) {
            if (!step.ok()) {
                std::fprintf(stderr, "seeding failed: %s\n", step.error().message.c_str());
                return false;
            }
        }
        // Has to match the port stored above, which is kamailio's TCP port.
        framework::SharedDefaults::shared().sipConnectionTypeOnServer.setWrappedValue(std::string("tcp"));
        return true;
    }));

    // A child gets its environment when it starts, so this must be set before start().
    childEnvironment[app::kRestCaFileVariable] = apptest::pbx().server->caFile().string();
    const auto pid = start(true);
    ASSERT_TRUE(waitStarted(pid));
    // A failed query counts as no contact, so the polling loops below simply ask again.
    const auto contacts = [&kamailio, kUser] {
        auto found = (*kamailio)->registeredContacts(kUser);
        return found ? found->size() : std::size_t{0};
    };
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (contacts() == 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(200ms);
    EXPECT_EQ(contacts(), 1u) << (*kamailio)->logTail(10);
    showLogTailOnFailure();
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    // terminateWithZero() has returned by now, so this is what the registrar holds after the quit.
    EXPECT_EQ(contacts(), 0u) << "de-registered at termination";

    // The next start runs from what the first left behind and registers
    // again, on an X display with no window manager, where nothing makes
    // the program's window active: the start does not wait for that.
    const auto standard = read(standardFile());
    auto xvfb = testsupport::XvfbServer::start();
    ASSERT_TRUE(xvfb) << xvfb.error();
    const auto again = start(false, {}, (*xvfb)->display());
    ASSERT_TRUE(waitStarted(again));
    const auto end2 = std::chrono::steady_clock::now() + 30s;
    while (contacts() == 0 && std::chrono::steady_clock::now() < end2) std::this_thread::sleep_for(200ms);
    // One contact again, not two: the first run's registration did not linger beside the new one.
    EXPECT_EQ(contacts(), 1u);
    // The text was read between the two runs, so it shows what the first one left behind.
    EXPECT_NE(standard.find("startupDate"), std::string::npos);
    ::kill(again, SIGTERM);
    const auto code2 = waitExit(again, 15s);
    if (!code2) stop(again);
    // Comparing the optional itself fails both on a wrong code and on no exit at all.
    EXPECT_EQ(code2, std::optional<int>(0));
}

// A stored chat account: the launch starts the chat at the standard port,
// and a message a peer sends arrives through the message road in the
// program's repository.
TEST_F(ProgramRun, ASeededChatAccountConnectsAndStoresAReceivedMessage) {
    ASSERT_NO_FATAL_FAILURE(startChatServerAndPbx());

    ASSERT_TRUE(seedBobsChatAccount());

    const auto pid = startAndLetAliceSendBob(*prosody, "run-msg-1", "Hallo Bob");
    // The helper returns a pid even when a check inside it failed, so the recorded failures are
    // looked at here.
    ASSERT_FALSE(HasFailure());

    bool received = false;
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!received && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(200ms);
        received = programLogsHold(home->path(), "IMH: Handle new Message");
    }
    EXPECT_TRUE(received) << prosody->logTail(20);
    // Handling a message and storing it are separate steps; the line awaited above does not yet
    // prove the second.
    EXPECT_FALSE(programLogsHold(home->path(), "Error In Appending Message"));
    showLogTailOnFailure();
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    // Read after the program has ended, so the message must have reached the disk and not just the
    // running program's memory.
    EXPECT_TRUE(storedMessageWith("alice@localhost", [](const framework::VelistoMessageModel& message) {
        return message.content() == std::optional<std::string>("Hallo Bob") && !message.outgoing();
    })) << "the received message is in the program's repository";
}

}  // namespace
