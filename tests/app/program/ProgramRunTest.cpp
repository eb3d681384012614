// The program as a test driver runs it: app::run in a child process with a
// private home, runtime and data folders, on Qt's offscreen platform.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include "PbxServer.h"
#include "ProgramRunFixture.h"
#include "RingingCall.h"
#include "app/Shell/AppRun.h"
#include "app/Shell/RestTrustSetting.h"
#include "framework/DazErer/AppRepostoryExtensions.h"
#include "framework/Keychain/IMUserData.h"
#include "framework/Keychain/QZKeychain.h"
#include "framework/Keychain/RESTUserData.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/DefaultsSuite.h"
#include "testsupport/DbusSession.h"
#include "testsupport/GnomeKeyring.h"
#include "testsupport/KamailioServer.h"
#include "testsupport/LateUnixRelay.h"
#include "testsupport/NotificationServer.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/ShapedCall.h"
#include "testsupport/SilentUnixListener.h"
#include "testsupport/Sipp.h"
#include "testsupport/TestPaths.h"
#include "testsupport/SupportFiles.h"
#include "app/Shell/DeviceIdentifier.h"
#include "testsupport/TempDir.h"
#include "testsupport/XvfbServer.h"

namespace {

using namespace std::chrono_literals;

using apptest::programLogsHold;

// The program's fixture with kamailio and a seeded registered account.
class ProgramRun : public apptest::ProgramRunFixture {
protected:
    // Whether a log file of the home holds `text` within 10 s.
    bool eventuallyLogged(const std::string& text) {
        return waitFor([&] { return programLogsHold(home->path(), text); }, 10s);
    }

    // A SIPp call to `user` through kamailio with this caller name: it rings
    // (`refusal` 0) or is refused with that code; SIPp's exit code.
    int callWithName(const std::string& user, const std::string& name, int refusal) {
        auto scenario = testsupport::writeShapedCallScenario(*home, "call" + std::to_string(++calls) + ".xml", refusal);
        EXPECT_TRUE(scenario) << scenario.error();
        if (!scenario) return -1;
        testsupport::Sipp::Options uac;
        uac.scenario = scenario->string();
        uac.service = user;
        uac.target = "127.0.0.1:" + std::to_string(kamailio->udpPort());
        uac.keys["from_field"] = "\"" + name + "\" <sip:201@localhost>";
        uac.keys["to_field"] = "<sip:" + user + "@localhost>";
        uac.timeout = 30s;
        auto run = testsupport::Sipp::run(uac);
        EXPECT_TRUE(run) << run.error();
        if (run && run->exitCode != 0) std::cerr << run->log << "\n" << kamailio->logTail(20) << "\n";
        return run ? run->exitCode : -1;
    }

    // A session bus that takes the connection and never answers, for the
    // program's run only (the seeding before it has none).
    std::shared_ptr<testsupport::SilentUnixListener> silentSessionBus() {
        std::shared_ptr<testsupport::SilentUnixListener> bus =
            testsupport::SilentUnixListener::open(home->path() / "silent-bus");
        if (bus) beforeRun = [address = bus->busAddress()] { ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1); };
        return bus;
    }

    // gnome-keyring on a session bus of its own keeps what the seeding
    // stores (the home's container says the keyring has the items); the
    // program reaches that bus through a relay that answers each of its
    // connections `delay` late.
    void keepTheLoginInALateKeyring(std::chrono::milliseconds delay) {
        auto startedBus = testsupport::DbusSession::start();
        ASSERT_TRUE(startedBus) << startedBus.error();
        bus = std::move(*startedBus);
        auto startedKeyring = testsupport::GnomeKeyring::start(*bus);
        ASSERT_TRUE(startedKeyring) << startedKeyring.error();
        keyring = std::move(*startedKeyring);
        std::filesystem::create_directories(container());
        std::filesystem::permissions(container(), std::filesystem::perms::owner_all);
        std::ofstream(container() / "keychain-store") << "secret-service\n";
        childEnvironment["DBUS_SESSION_BUS_ADDRESS"] = bus->address();
        lateBus = std::make_unique<testsupport::LateUnixRelay>(home->path() / "late-bus", bus->address(), delay);
        ASSERT_TRUE(lateBus->listening());
        beforeRun = [address = lateBus->busAddress()] { ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1); };
    }
    std::filesystem::path container() const { return home->path() / "data/group.org.calvoria.desktop"; }
    // prosody, the test PBX and kamailio with `user`, and a login with bob's
    // chat account kept in a keyring that answers `delay` late.
    void seedAChatLoginInALateKeyring(const char* user, const char* password, std::chrono::milliseconds delay) {
        ASSERT_NO_FATAL_FAILURE(startChatServerAndPbx());
        auto sip = testsupport::KamailioServer::start(*ca, {.user = user, .password = password});
        ASSERT_TRUE(sip) << sip.error();
        kamailio = std::move(*sip);
        ASSERT_NO_FATAL_FAILURE(keepTheLoginInALateKeyring(delay));
        auto login = registeredLogin(kamailio->tcpPort(), user, password, "localhost");
        login.authInfo.imUserName = "bob";
        login.chat = framework::IMUserData("localhost", "bob", "pw-bob");
        login.userPassword = "pw";
        ASSERT_TRUE(seedHome([&login] { return apptest::seedLogin(login); }));
    }
    bool registeredAtKamailio(const std::string& user) const {
        auto found = kamailio->registeredContacts(user);
        return found && !found->empty();
    }
    bool bobSignedIn() const {
        auto sessions = prosody->clientSessions("bob");
        return sessions && !sessions->empty();
    }
    // How many REGISTER requests for `user` kamailio received.
    std::size_t registersAtKamailio(const std::string& user) const {
        std::istringstream log(kamailio->logTail(100000));
        std::size_t count = 0;
        for (std::string line; std::getline(log, line);)
            if (line.find("REGISTER received for " + user + " ") != std::string::npos) ++count;
        return count;
    }

    int calls = 0;
    std::unique_ptr<testsupport::DbusSession> bus;
    std::unique_ptr<testsupport::GnomeKeyring> keyring;
    std::unique_ptr<testsupport::LateUnixRelay> lateBus;
};

TEST_F(ProgramRun, WithoutADisplayItSaysSoAndFails) {
    const auto pid = start(false);
    const auto code = waitExit(pid, 10s);
    ASSERT_TRUE(code);
    EXPECT_NE(*code, 0);
}

TEST_F(ProgramRun, StartsOffscreenAndEndsWithZeroOnSIGTERM) {
    // Started from the desktop entry's do-not-disturb action.
    const auto pid = start(true, {"--shortcut=enableDND"});
    ASSERT_TRUE(waitStarted(pid));
    // No remote-notification service on a desktop: the failure callback's line.
    EXPECT_TRUE(eventuallyLogged("didRegsitererror no remote-notification service on this desktop"));
    // The launch's shortcut item reaches the main window, which switches
    // do-not-disturb on.
    const auto groupFile = home->path() / "data/group.org.calvoria.desktop/Preferences/group.org.calvoria.desktop.json";
    bool dnd = false;
    for (int i = 0; i < 200 && !dnd; ++i, std::this_thread::sleep_for(50ms))
        dnd = read(groupFile).find("dndModeOpt") != std::string::npos;
    EXPECT_TRUE(dnd);
    ::kill(pid, SIGTERM);
    const auto code = waitExit(pid, 15s);
    if (!code) stop(pid);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    // Written before quit, there for the next start.
    if (app::deviceIdentifierHash()) {
        EXPECT_NE(read(groupFile).find("identifierForVendorAndApp"), std::string::npos);
    }
}

// A notification server that refuses the program puts up the permission
// alert, a message box with no dismiss button, which refuses to close: it
// used to hold the quit SIGTERM asks for (Ctrl+Q's and the main window's as
// well) for as long as it stayed open.
TEST_F(ProgramRun, AnAlertLeftOpenDoesNotHoldTheEndOnSIGTERM) {
    auto startedBus = testsupport::DbusSession::start();
    ASSERT_TRUE(startedBus) << startedBus.error();
    bus = std::move(*startedBus);
    auto refusing = testsupport::NotificationServer::start(*bus, {.refuse = true});
    ASSERT_TRUE(refusing) << refusing.error();
    beforeRun = [address = bus->address()] { ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1); };
    const auto pid = start(true);
    ASSERT_TRUE(waitStarted(pid));
    // The alert manager logs the window it presents on, then shows the box
    // in the same step of the main queue: the quit SIGTERM asks for is
    // queued behind it.
    const std::string tag = "tag: showAlertAuthorizationDenied()";
    const auto shown = [&] {
        return apptest::programLogsHoldInOrder(home->path(), tag, "Present from lastUsedWindow") ||
               apptest::programLogsHoldInOrder(home->path(), tag, "present from main");
    };
    ASSERT_TRUE(waitFor(shown, 10s)) << "the alert was not put up on a window";
    ::kill(pid, SIGTERM);
    const auto code = waitExit(pid, 5s);
    if (!code) stop(pid);
    ASSERT_TRUE(code) << "SIGTERM did not end the program within 5 s";
    EXPECT_EQ(*code, 0);
}

TEST_F(ProgramRun, ASecondStartHandsOverAndAKilledFirstIsReplaced) {
    const auto first = start(true);
    ASSERT_TRUE(waitStarted(first));
    const auto second = start(true, {"tel:123"});
    const auto secondCode = waitExit(second, 10s);
    ASSERT_TRUE(secondCode);
    EXPECT_EQ(*secondCode, 0);
    EXPECT_FALSE(waitExit(first, 200ms)) << "the first start must keep running";

    stop(first);  // SIGKILL leaves its socket behind
    std::filesystem::remove(standardFile());
    const auto third = start(true);
    EXPECT_TRUE(waitStarted(third));
    EXPECT_FALSE(waitExit(third, 300ms)) << "the new start must take over";
    ::kill(third, SIGTERM);
    const auto code = waitExit(third, 15s);
    if (!code) stop(third);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
}

// Call links with a registered account: a cold start with "tel:202" calls
// 202, and a second start with "tel:201" hands its link to the running
// program and ends with 0; both INVITEs reach a SIPp UAS (registered as 201
// and 202, answering busy) through kamailio, in that order.
TEST_F(ProgramRun, CallLinksOfAColdAndASecondStartReachTheCalleeThroughKamailio) {
    constexpr const char* kUser = "anna7l";
    constexpr const char* kPassword = "Link-Pw7";
    ASSERT_NO_FATAL_FAILURE(startKamailio(kUser, kPassword));

    const auto uasLog = home->path() / "uas.log";
    std::unique_ptr<testsupport::Sipp> callee;
    ASSERT_NO_FATAL_FAILURE(startBusyCallee(callee, uasLog, {"201", "202"}, 2, 60s));
    ASSERT_TRUE(seedRegisteredAccount(kamailio->tcpPort(), kUser, kPassword));
    childEnvironment[app::kRestCaFileVariable] = apptest::pbx().server->caFile().string();

    const auto invitesFor = [&uasLog] {
        std::vector<std::string> numbers;
        std::ifstream in(uasLog);
        for (std::string line; std::getline(in, line);)
            if (const auto at = line.find("INVITE for "); at != std::string::npos) numbers.push_back(line.substr(at + 11));
        return numbers;
    };
    const auto waitInvites = [&invitesFor](std::size_t count) {
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (invitesFor().size() < count && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(100ms);
        return invitesFor().size() >= count;
    };

    const auto first = start(true, {"tel:202"});
    ASSERT_TRUE(waitStarted(first));
    EXPECT_TRUE(waitInvites(1)) << kamailio->logTail(20) << callee->log();
    // Outgoing calls are throttled to one in three seconds.
    std::this_thread::sleep_for(3100ms);
    const auto second = start(true, {"tel:201"});
    const auto secondCode = waitExit(second, 10s);
    ASSERT_TRUE(secondCode);
    EXPECT_EQ(*secondCode, 0);
    EXPECT_TRUE(waitInvites(2)) << kamailio->logTail(20) << callee->log();
    EXPECT_EQ(invitesFor(), (std::vector<std::string>{"202", "201"}));
    EXPECT_EQ(callee->wait(10s), 0) << callee->log();
    // Lines free of personal data reach the log file with their tag, so crash reports can keep them.
    EXPECT_TRUE(programLogsHold(home->path(), "[NP] [main] [CrashReportHandler:"));
    EXPECT_TRUE(programLogsHold(home->path(), "[NP] [main] [CallRequests:"));
    showLogTailOnFailure();

    const auto marker = home->path() / ".local/state/calvoria/crash/running.marker";
    EXPECT_TRUE(std::filesystem::exists(marker)) << "a running program keeps its run marker";
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(first));
    EXPECT_FALSE(std::filesystem::exists(marker)) << "a clean quit removes it";
}

// A fresh install takes calls: the seeded home never chose do-not-disturb,
// so a call from SIPp through kamailio rings (180) and keeps ringing until
// the caller gives up, instead of being hung up at once.
TEST_F(ProgramRun, AFreshHomeRingsForAnIncomingCall) {
    constexpr const char* kUser = "anna7r";
    constexpr const char* kPassword = "Ring-Pw7";
    ASSERT_NO_FATAL_FAILURE(startKamailio(kUser, kPassword));
    ASSERT_TRUE(seedRegisteredAccount(kamailio->tcpPort(), kUser, kPassword));
    childEnvironment[app::kRestCaFileVariable] = apptest::pbx().server->caFile().string();
    const auto pid = start(true);
    ASSERT_TRUE(waitStarted(pid));
    const auto end = std::chrono::steady_clock::now() + 30s;
    auto registered = [&] {
        auto found = kamailio->registeredContacts(kUser);
        return found && !found->empty();
    };
    while (!registered() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(registered()) << kamailio->logTail(10);

    const auto caller = apptest::ringingCall("127.0.0.1:" + std::to_string(kamailio->udpPort()), kUser, 3s);
    auto outcome = testsupport::Sipp::run(caller);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->exitCode, 0) << "rang without a final answer, then cancelled\n" << outcome->log;
    EXPECT_FALSE(programLogsHold(home->path(), "because DND Mode is Active"));
    showLogTailOnFailure();
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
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

// A seeded home registers soon after its start, also where nothing makes
// its window active, and its end de-registers at once.
TEST_F(ProgramRun, ASeededHomeRegistersSoonAndDeregistersAtOnceOnSIGTERM) {
    constexpr const char* kUser = "anna7a";
    constexpr const char* kPassword = "Run-Pw7";
    ASSERT_NO_FATAL_FAILURE(startKamailio(kUser, kPassword));
    const auto sipPort = kamailio->tcpPort();

    ASSERT_TRUE(seedRegisteredAccount(sipPort, kUser, kPassword));
    // A stored verbosity of debug (configuration version 4 keeps it).
    ASSERT_TRUE(seedHome([] {
        framework::SharedDefaults::shared().preferedVerbosityLevel.setWrappedValue(qvlogging::VerbosityLevel::debug);
        return platform::DefaultsSuite::standard()->set("X-Q-CN", std::int64_t{4}).ok();
    }));
    childEnvironment[app::kRestCaFileVariable] = apptest::pbx().server->caFile().string();

    using Clock = std::chrono::steady_clock;
    const auto contacts = [this, kUser] {
        auto found = kamailio->registeredContacts(kUser);
        return found ? found->size() : std::size_t{0};
    };
    // Starts the program and waits for its contact at kamailio: the time
    // from the end of its launch sequence (its start date stored) to there.
    // The program asks for the registration half a second after the start's
    // activation; a start held back for a window that never becomes active
    // takes seconds.
    const auto startDate = [this] {
        const auto text = read(standardFile());
        const auto at = text.find("startupDate");
        return at == std::string::npos ? std::string() : text.substr(at, text.find_first_of(",}", at) - at);
    };
    const auto startAndRegister = [&](pid_t& pid, std::optional<std::string> xDisplay) {
        const auto before = startDate();
        const auto forked = Clock::now();
        pid = start(!xDisplay, {}, xDisplay);
        const auto end = forked + 60s;
        std::optional<Clock::time_point> launched;
        while (Clock::now() < end && contacts() == 0) {
            if (!launched && startDate() != before && !startDate().empty()) launched = Clock::now();
            std::this_thread::sleep_for(20ms);
        }
        const auto registered = Clock::now();
        EXPECT_EQ(contacts(), 1u) << kamailio->logTail(10);
        if (!launched) launched = registered;
        std::cout << "start to registered " << (registered - forked) / 1ms << " ms, launched to registered "
                  << (registered - *launched) / 1ms << " ms" << std::endl;
        return registered - *launched;
    };
    // SIGTERM ends the program at once, de-registered at kamailio.
    const auto terminateDeregistered = [&](pid_t pid) {
        const auto sent = Clock::now();
        ::kill(pid, SIGTERM);
        const auto code = waitExit(pid, 15s);
        const auto ended = Clock::now();
        if (!code) stop(pid);
        EXPECT_EQ(code, std::optional<int>(0));
        std::cout << "SIGTERM to exit " << (ended - sent) / 1ms << " ms" << std::endl;
        EXPECT_LT(ended - sent, 1s) << "the end waited for more than the de-registration";
        EXPECT_EQ(contacts(), 0u) << "de-registered at termination";
    };

    pid_t pid = 0;
    EXPECT_LT(startAndRegister(pid, std::nullopt), 2s);
    // The launch handed the verbosity to the SIP layer before the engine
    // started: its level for debug, not the engine's default 4.
    EXPECT_TRUE(eventuallyLogged("Startup with LogLevel 5"));
    showLogTailOnFailure();
    terminateDeregistered(pid);

    // The next start runs from what the first left behind and registers
    // again, on an X display with no window manager, where nothing makes
    // the program's window active: the start does not wait for that.
    EXPECT_FALSE(startDate().empty());
    auto xvfb = testsupport::XvfbServer::start();
    ASSERT_TRUE(xvfb) << xvfb.error();
    // An X session has its session bus. Without one the toolkit's
    // accessibility bridge has libdbus start a bus through the X display,
    // on the main thread before the window: on a loaded machine that took
    // seconds, none of them the program's.
    auto sessionBus = testsupport::DbusSession::start();
    ASSERT_TRUE(sessionBus) << sessionBus.error();
    childEnvironment["DBUS_SESSION_BUS_ADDRESS"] = (*sessionBus)->address();
    EXPECT_LT(startAndRegister(pid, (*xvfb)->display()), 2s);
    showLogTailOnFailure();
    terminateDeregistered(pid);
}

// A session bus that takes the connection and never answers holds neither
// the start nor its registration (the notification centre opens it at
// start), and the program still ends at once.
TEST_F(ProgramRun, ASessionBusThatNeverAnswersHoldsNeitherTheStartNorTheRegistration) {
    constexpr const char* kUser = "anna7q";
    ASSERT_NO_FATAL_FAILURE(startKamailio(kUser, "Quiet-Pw7"));
    ASSERT_TRUE(seedRegisteredAccount(kamailio->tcpPort(), kUser, "Quiet-Pw7"));
    const auto bus = silentSessionBus();
    ASSERT_TRUE(bus);
    const auto started = std::chrono::steady_clock::now();
    const auto pid = startRegistered(kUser, "Quiet-Pw7");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500))
        << "the start waited for the session bus";
    EXPECT_GE(bus->connections(), 1) << "the program never tried the bus";
    showLogTailOnFailure();
    terminateWithZero(pid);
}

// A system bus that takes the connection and never answers (the one of the
// sleep signal, joined once the start's window is up): the start registers,
// and SIGTERM ends the program at once while the join still waits.
TEST_F(ProgramRun, ASystemBusThatNeverAnswersHoldsNeitherTheRegistrationNorTheEnd) {
    constexpr const char* kUser = "anna7y";
    ASSERT_NO_FATAL_FAILURE(startKamailio(kUser, "Sys-Pw7"));
    std::shared_ptr<testsupport::SilentUnixListener> bus =
        testsupport::SilentUnixListener::open(home->path() / "silent-system-bus");
    ASSERT_TRUE(bus);
    beforeRun = [address = bus->busAddress()] { ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1); };
    const auto pid = startRegistered(kUser, "Sys-Pw7");
    auto found = kamailio->registeredContacts(kUser);
    EXPECT_TRUE(found && !found->empty()) << "not registered";
    std::this_thread::sleep_for(300ms);
    const auto sent = std::chrono::steady_clock::now();
    ::kill(pid, SIGTERM);
    const auto code = waitExit(pid, 15s);
    if (!code) stop(pid);
    EXPECT_EQ(code, std::optional<int>(0));
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s) << "the end waited for the system bus";
    EXPECT_GE(bus->connections(), 1) << "the program never tried the system bus";
}

// A login the desktop's keyring holds, behind a session bus that takes the
// connection and never answers: the window is up at once with the
// walkthrough waiting for the login, the start goes on with the login
// unreadable (not missing), nothing stored is replaced or moved, and
// SIGTERM still ends the program.
TEST_F(ProgramRun, ASilentSessionBusLeavesAKeyringLoginUnreadableNotLost) {
    constexpr const char* kUser = "anna7k";
    ASSERT_NO_FATAL_FAILURE(startKamailio(kUser, "Quiet-Pw8"));
    ASSERT_TRUE(seedRegisteredAccount(kamailio->tcpPort(), kUser, "Quiet-Pw8"));
    const auto container = home->path() / "data/group.org.calvoria.desktop";
    ASSERT_EQ(read(container / "keychain-store"), "file\n");
    // The seeding kept the items in files; this home says the keyring has them.
    std::ofstream(container / "keychain-store", std::ios::trunc) << "secret-service\n";
    // Every keychain item file and its bytes.
    const auto itemFiles = [&] {
        std::map<std::string, std::string> items;
        for (const auto& item : std::filesystem::directory_iterator(container / "Keychain"))
            items[item.path().filename().string()] = read(item.path());
        return items;
    };
    const auto itemsBefore = itemFiles();
    ASSERT_FALSE(itemsBefore.empty());
    const auto bus = silentSessionBus();
    ASSERT_TRUE(bus);

    const auto forked = std::chrono::steady_clock::now();
    const auto pid = start(true);
    // The keychain gives up on the bus after 3 s; neither the launch nor
    // the window waits for that.
    EXPECT_TRUE(waitStarted(pid));
    const auto launched = std::chrono::steady_clock::now() - forked;
    EXPECT_TRUE(eventuallyLogged("The walkthrough waits for the stored login to be read"));
    const auto waiting = std::chrono::steady_clock::now() - forked;
    std::cout << "start to launched " << launched / 1ms << " ms, to the waiting card " << waiting / 1ms << " ms"
              << std::endl;
    EXPECT_LT(launched, 1500ms) << "the launch waited for the keyring";
    EXPECT_LT(waiting, 1500ms) << "the window waited for the keyring";
    EXPECT_FALSE(programLogsHold(home->path(), "the Secret Service does not answer"));
    EXPECT_TRUE(eventuallyLogged("the Secret Service does not answer")) << "the start waits for the keyring";
    EXPECT_TRUE(eventuallyLogged("The stored login was read: no login readable"));
    showLogTailOnFailure();
    terminateWithZero(pid);
    EXPECT_EQ(read(container / "keychain-store"), "secret-service\n");
    EXPECT_EQ(itemFiles(), itemsBefore);
}

// A login with a chat account in the desktop's keyring, behind a session
// bus that answers 1.5 s late (a keyring still starting with the desktop):
// the window is up with the walkthrough waiting for the login before the
// bus answers, and once it has, the login is read and the program registers
// at kamailio and signs in at prosody, each once: the start's own chat start
// and registration waited for the keychain and found the login.
TEST_F(ProgramRun, AKeyringLoginBehindALateSessionBusShowsTheWindowFirstThenRegisters) {
    constexpr const char* kUser = "anna7w";
    ASSERT_NO_FATAL_FAILURE(seedAChatLoginInALateKeyring(kUser, "Late-Pw7", 1500ms));
    ASSERT_FALSE(std::filesystem::exists(container() / "Keychain") &&
                 !std::filesystem::is_empty(container() / "Keychain"))
        << "the seeding kept the login in files";

    using Clock = std::chrono::steady_clock;
    const auto forked = Clock::now();
    const auto pid = startOnProsody(*prosody);
    EXPECT_TRUE(eventuallyLogged("The walkthrough waits for the stored login to be read"));
    const auto waiting = Clock::now() - forked;
    EXPECT_LT(waiting, 1500ms) << "the window waited for the session bus";
    EXPECT_FALSE(programLogsHold(home->path(), "The stored login was read")) << "the bus answered before the window";
    const auto registered = [&] { return registeredAtKamailio(kUser); };
    const auto signedIn = [&] { return bobSignedIn(); };
    EXPECT_TRUE(waitFor(registered, 30s)) << kamailio->logTail(10);
    std::cout << "start to the waiting card " << waiting / 1ms << " ms, to registered "
              << (Clock::now() - forked) / 1ms << " ms" << std::endl;
    EXPECT_TRUE(waitFor(signedIn, 30s)) << prosody->logTail(20);
    EXPECT_TRUE(programLogsHold(home->path(), "The stored login was read: logged in"));
    // A second chat start or registration would follow within moments.
    const auto registers = registersAtKamailio(kUser);
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(apptest::programLogCount(home->path(), "Will Now Init Chat."), 1u) << "the chat started more than once";
    EXPECT_EQ(apptest::programLogCount(home->path(), "Will now Register Account"), 1u) << "the account registered more than once";
    EXPECT_EQ(registersAtKamailio(kUser), registers) << kamailio->logTail(20);
    EXPECT_FALSE(programLogsHold(home->path(), "startUpInProgress"));
    EXPECT_GE(lateBus->connections(), 1);
    showLogTailOnFailure();
    terminateWithZero(pid);
}

// A login with a chat account in the desktop's keyring, behind a session
// bus that answers only after the keychain's bound: the start goes on with
// the login unreadable, and once the keyring answers the program registers
// at kamailio and signs in at prosody, with no return to the window and no
// restart.
TEST_F(ProgramRun, AKeyringThatAnswersAfterTheBoundStartsTheChatAndTheRegistration) {
    constexpr const char* kUser = "anna7l";
    // Every connection to the bus is answered 4.5 s after it was taken:
    // past the keychain's bound of 3 s.
    ASSERT_NO_FATAL_FAILURE(seedAChatLoginInALateKeyring(kUser, "Late-Pw8", 4500ms));

    using Clock = std::chrono::steady_clock;
    const auto forked = Clock::now();
    const auto pid = startOnProsody(*prosody);
    const auto registered = [&] { return registeredAtKamailio(kUser); };
    const auto signedIn = [&] { return bobSignedIn(); };
    EXPECT_TRUE(eventuallyLogged("The stored login was read: no login readable")) << "the start gave up on the keyring";
    EXPECT_FALSE(registered());
    EXPECT_TRUE(waitFor(registered, 30s)) << kamailio->logTail(10);
    const auto registeredAfter = Clock::now() - forked;
    EXPECT_TRUE(waitFor(signedIn, 30s)) << prosody->logTail(20);
    std::cout << "start to registered " << registeredAfter / 1ms << " ms, to signed in "
              << (Clock::now() - forked) / 1ms << " ms" << std::endl;
    // The walkthrough's welcome card, up since the start gave up, gave way.
    EXPECT_TRUE(eventuallyLogged("The stored login became readable; the welcome card moves on"));
    showLogTailOnFailure();
    terminateWithZero(pid);
}

// A login with a chat account in the desktop's keyring, locked when the
// program starts: the start goes on without the login, and once the user
// unlocks the keyring the program registers at kamailio and signs in at
// prosody by itself, with no activation of its window.
TEST_F(ProgramRun, AKeyringUnlockedAfterTheStartStartsTheChatAndTheRegistration) {
    constexpr const char* kUser = "anna7u";
    ASSERT_NO_FATAL_FAILURE(seedAChatLoginInALateKeyring(kUser, "Unlock-Pw9", 0ms));
    // The program talks to the keyring's own bus, and finds it locked.
    beforeRun = [address = bus->address()] { ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1); };
    {
        const auto locked = keyring->lock();
        ASSERT_TRUE(locked.ok()) << locked.error();
    }

    const auto pid = startOnProsody(*prosody);
    EXPECT_TRUE(eventuallyLogged("The keyring is locked: keychain items are read again once it is unlocked"));
    EXPECT_TRUE(eventuallyLogged("The stored login was read: no login readable"));
    EXPECT_FALSE(registeredAtKamailio(kUser));
    {
        const auto unlocked = keyring->unlock();
        ASSERT_TRUE(unlocked.ok()) << unlocked.error();
    }
    EXPECT_TRUE(waitFor([&] { return registeredAtKamailio(kUser); }, 30s)) << kamailio->logTail(10);
    EXPECT_TRUE(waitFor([&] { return bobSignedIn(); }, 30s)) << prosody->logTail(20);
    EXPECT_TRUE(eventuallyLogged("The keyring was unlocked: keychain items can be read now"));
    EXPECT_EQ(apptest::programLogCount(home->path(), "Will now Register Account"), 1u) << "the account registered more than once";
    showLogTailOnFailure();
    terminateWithZero(pid);
}

// The registration's state reaches the connection state the screens show
// (the own avatar, the connection-state screen): ok once kamailio lists the
// program, an error once kamailio is gone.
TEST_F(ProgramRun, TheRegistrationAndItsLossReachTheConnectionState) {
    constexpr const char* kUser = "anna7s";
    ASSERT_NO_FATAL_FAILURE(startKamailio(kUser, "State-Pw7"));
    const auto pid = startRegistered(kUser, "State-Pw7");
    EXPECT_TRUE(eventuallyLogged("SIP_STATUS -> QVRGlobalState.ok"));
    kamailio.reset();
    EXPECT_TRUE(waitFor(
        [&] {
            return apptest::programLogsHoldInOrder(home->path(), "SIP_STATUS -> QVRGlobalState.ok",
                                                   "SIP_STATUS -> QVRGlobalState.error");
        },
        30s))
        << "the lost registration did not reach the connection state";
    showLogTailOnFailure();
    terminateWithZero(pid);
}

// Caller names too long for the SIP engine (one INVITE of them used to
// crash the program) are refused through kamailio; the program lives on
// and the next call rings.
TEST_F(ProgramRun, LongCallerNamesAreRefusedAndTheNextCallRings) {
    constexpr const char* kUser = "anna7n";
    ASSERT_NO_FATAL_FAILURE(startKamailio(kUser, "Name-Pw7"));
    const auto pid = startRegistered(kUser, "Name-Pw7");
    for (const std::size_t length : {1030u, 4000u, 8000u}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(callWithName(kUser, std::string(length, 'N'), 400), 0);
        EXPECT_FALSE(waitExit(pid, 50ms)) << "the program ended";
    }
    EXPECT_EQ(callWithName(kUser, "Anna Berg", 0), 0);
    showLogTailOnFailure();
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
}

// A start with ten thousand call links takes the first few, refuses the
// rest in one line, and ends on SIGTERM at once.
TEST_F(ProgramRun, TenThousandCallLinksAreBoundedAndSIGTERMEndsTheProgram) {
    std::vector<std::string> links;
    for (int i = 0; i < 10000; ++i) links.push_back("tel:" + std::to_string(4000000 + i));
    const auto pid = start(true, links);
    ASSERT_TRUE(waitStarted(pid));
    EXPECT_TRUE(eventuallyLogged("10000 call links at once: the first 3 taken, 9997 refused"));
    ::kill(pid, SIGTERM);
    const auto code = waitExit(pid, 2s);
    if (!code) stop(pid);
    ASSERT_TRUE(code) << "SIGTERM not honoured within 2 s";
    EXPECT_EQ(*code, 0);
}

// The first start takes its lock before its socket listens: a second start
// in that moment waits for the socket and hands over, instead of failing.
TEST_F(ProgramRun, ASecondStartWhileTheFirstIsNotListeningYetHandsOver) {
    const auto folder = home->path() / "run" / "calvoria";
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    const int lock = ::open((folder / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    const auto second = start(true, {"tel:123"});
    std::this_thread::sleep_for(500ms);
    // Now the "first start" listens.
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (folder / "instance.socket").string();
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(server, 4), 0);
    const int peer = ::accept(server, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    std::string handedOver;
    char buffer[256];
    for (ssize_t got; (got = ::read(peer, buffer, sizeof buffer)) > 0;) handedOver.append(buffer, static_cast<std::size_t>(got));
    ::close(peer);
    ::close(server);
    ::close(lock);
    const auto code = waitExit(second, 10s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    EXPECT_NE(handedOver.find("tel:123"), std::string::npos);
}

// Under umask 022 every folder the program makes below its home is private
// (0700): data, settings, logs, the SIP engine's.
TEST_F(ProgramRun, EveryFolderTheProgramMakesIsPrivate) {
    constexpr const char* kUser = "anna7m";
    ASSERT_NO_FATAL_FAILURE(startKamailio(kUser, "Mode-Pw7"));
    childUmask = 022;
    const auto pid = startRegistered(kUser, "Mode-Pw7");
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    std::vector<std::string> open;
    std::size_t folders = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home->path())) {
        if (!entry.is_directory() || entry.is_symlink()) continue;
        ++folders;
        const auto mode = entry.status().permissions() & std::filesystem::perms::all;
        if (mode != std::filesystem::perms::owner_all) open.push_back(entry.path().string());
    }
    EXPECT_GT(folders, 5u);
    EXPECT_EQ(open, std::vector<std::string>{});
    for (const char* made : {".local/state/calvoria/logs", "data/Calvoria/Preferences", "data/calvoria/sip-engine"}) {
        EXPECT_TRUE(std::filesystem::is_directory(home->path() / made)) << made;
    }
}

// A stored chat account: the launch starts the chat at the standard port,
// and a message a peer sends arrives through the message road in the
// program's repository.
TEST_F(ProgramRun, ASeededChatAccountConnectsAndStoresAReceivedMessage) {
    ASSERT_NO_FATAL_FAILURE(startChatServerAndPbx());

    ASSERT_TRUE(seedBobsChatAccount());

    const auto pid = startAndLetAliceSendBob(*prosody, "run-msg-1", "Hallo Bob");
    ASSERT_FALSE(HasFailure());

    bool received = false;
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!received && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(200ms);
        received = programLogsHold(home->path(), "IMH: Handle new Message");
    }
    EXPECT_TRUE(received) << prosody->logTail(20);
    EXPECT_FALSE(programLogsHold(home->path(), "Error In Appending Message"));
    showLogTailOnFailure();
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    EXPECT_TRUE(storedMessageWith("alice@localhost", [](const framework::VelistoMessageModel& message) {
        return message.content() == std::optional<std::string>("Hallo Bob") && !message.outgoing();
    })) << "the received message is in the program's repository";
}

}  // namespace
