// Which keychain back-end a container uses: chosen once and remembered, so a
// Secret Service that does not answer at one start never sends the items to
// the file store. Each start is a process of its own (this program run again
// as a helper): libsecret keeps its connection for the life of a process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "platform/BoundedBusOpening.h"
#include "platform/DesktopBusLibraries.h"
#include "platform/GlobalQueue.h"
#include "platform/KeychainStore.h"
#include "platform/SecretServiceKeychain.h"
#include "platform/UserNotificationCenter.h"
#include "SecretServiceSession.h"
#include "testsupport/LateUnixRelay.h"
#include "testsupport/SilentUnixListener.h"

namespace {

namespace fs = std::filesystem;
using platform::KeychainStatus;

constexpr const char* kContainerEnv = "CALVORIA_KEYCHAIN_CHOICE_CONTAINER";
constexpr const char* kSchema = "org.calvoria.test.choice.QZKeychain";

platform::KeychainStoreOptions optionsFor(const fs::path& container) {
    return {kSchema, container / "Keychain", container / "keychain-store", {}, {}};
}

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// One start of the program on the container in the helper's environment: it
// opens the store, prints its kind and what reading and writing answer.
TEST(ChoiceHelper, DISABLED_Start) {
    const char* container = std::getenv(kContainerEnv);
    if (container == nullptr) GTEST_SKIP() << "only run as a helper";
    auto store = platform::openKeychainStore(optionsFor(container));
    auto read = store->read("QZKeychainIMDataBaseKey", "g");
    auto written = store->write("QZKeychainIMDataBaseKey", "g", "new-key");
    std::printf("kind=%s read=%s write=%s\n", std::string(store->kind()).c_str(),
                std::string(platform::describe(read.status)).c_str(),
                std::string(platform::describe(written.status)).c_str());
}

// A start whose store may answer late: it opens the store, prints what
// reading answers, and once the store says it answered later (within 40 s),
// what reading answers then.
TEST(ChoiceHelper, DISABLED_StartAndWaitForALateAnswer) {
    const char* container = std::getenv(kContainerEnv);
    if (container == nullptr) GTEST_SKIP() << "only run as a helper";
    auto answered = std::make_shared<std::promise<void>>();
    auto options = optionsFor(container);
    options.answeredLate = [answered] { answered->set_value(); };
    auto store = platform::openKeychainStore(options);
    auto read = store->read("QZKeychainIMDataBaseKey", "g");
    const bool late = answered->get_future().wait_for(std::chrono::seconds(40)) == std::future_status::ready;
    auto readLate = store->read("QZKeychainIMDataBaseKey", "g");
    std::printf("kind=%s read=%s answered=%s read=%s\n", std::string(store->kind()).c_str(),
                std::string(platform::describe(read.status)).c_str(), late ? "late" : "never",
                std::string(platform::describe(readLate.status)).c_str());
}

// Runs a start in a new process; its output line.
std::string startInChild(const fs::path& container, const std::string& busAddress,
                         std::chrono::seconds limit = std::chrono::seconds(60),
                         const char* helper = "ChoiceHelper.DISABLED_Start") {
    testsupport::ChildProcess::Options child;
    child.program = fs::read_symlink("/proc/self/exe").string();
    child.args = {"--gtest_also_run_disabled_tests", std::string("--gtest_filter=") + helper};
    child.env[kContainerEnv] = container.string();
    child.env["DBUS_SESSION_BUS_ADDRESS"] = busAddress;
    auto finished = testsupport::ChildProcess::run(child, limit);
    if (!finished.ok()) return "<not started>";
    const std::string out = finished.value().process->stdoutText();
    const auto at = out.find("kind=");
    if (finished.value().exitStatus != 0 || at == std::string::npos) return "<failed> " + finished.value().process->logTail();
    return out.substr(at, out.find('\n', at) - at);
}

struct KeychainChoice : ::testing::Test {
    testsupport::TempDir dir = std::move(testsupport::TempDir::create("keychain-choice").value());
    fs::path container = dir.path() / "group";
    std::string deadBus = "unix:path=" + (dir.path() / "no-bus").string();
};

TEST_F(KeychainChoice, WithoutAnySecretServiceTheFileStoreIsChosenAndKept) {
    fs::create_directories(container);
    EXPECT_EQ(startInChild(container, deadBus), "kind=file read=not found write=success");
    EXPECT_EQ(readAll(container / "keychain-store"), "file\n");
    // A Secret Service that appears later does not move the items.
    EXPECT_EQ(startInChild(container, keychaintest::SecretServiceSession::bus->address()),
              "kind=file read=success write=success");
}

// A first start whose bus takes the connection and never answers may meet a
// keyring still starting: it goes without a store and remembers nothing, so a
// later start still finds the keyring rather than files for good.
TEST_F(KeychainChoice, AFirstStartOnABusThatDoesNotAnswerRemembersNoChoice) {
    fs::create_directories(container);
    auto silent = testsupport::SilentUnixListener::open(dir.path() / "silent-bus");
    ASSERT_TRUE(silent);
    EXPECT_EQ(startInChild(container, silent->busAddress(), std::chrono::seconds(20)),
              "kind=secret-service read=unavailable write=unavailable");
    EXPECT_FALSE(fs::exists(container / "keychain-store"));
    EXPECT_FALSE(fs::exists(container / "Keychain"));
    EXPECT_EQ(startInChild(container, keychaintest::SecretServiceSession::bus->address()),
              "kind=secret-service read=not found write=success");
    EXPECT_EQ(readAll(container / "keychain-store"), "secret-service\n");
    // The keyring is shared with the next test, which begins without the item.
    keychaintest::secretTool({"clear", "xdg:schema", kSchema, "account", "QZKeychainIMDataBaseKey", "group", "g"});
}

// A remembered Secret Service whose bus answers only after the bound (a
// keyring still starting with the desktop): the start goes on with every
// call unavailable, and once the bus answers the same store reads the
// keyring; nothing went to the file store.
TEST_F(KeychainChoice, ARememberedSecretServiceThatAnswersAfterTheBoundIsReadOnceItAnswers) {
    fs::create_directories(container);
    const std::string bus = keychaintest::SecretServiceSession::bus->address();
    EXPECT_EQ(startInChild(container, bus), "kind=secret-service read=not found write=success");
    testsupport::LateUnixRelay late(dir.path() / "late-bus", bus, std::chrono::milliseconds(4500));
    ASSERT_TRUE(late.listening());
    EXPECT_EQ(startInChild(container, late.busAddress(), std::chrono::seconds(60),
                           "ChoiceHelper.DISABLED_StartAndWaitForALateAnswer"),
              "kind=secret-service read=unavailable answered=late read=success");
    EXPECT_GE(late.connections(), 2) << "asked again after the bound";
    EXPECT_FALSE(fs::exists(container / "Keychain"));
    EXPECT_EQ(readAll(container / "keychain-store"), "secret-service\n");
    keychaintest::secretTool({"clear", "xdg:schema", kSchema, "account", "QZKeychainIMDataBaseKey", "group", "g"});
}

// Runs last: it stops the keyring and the bus, and starts them again.
TEST_F(KeychainChoice, ARememberedSecretServiceThatDoesNotAnswerMakesEverythingUnavailable) {
    fs::create_directories(container);
    const std::string bus = keychaintest::SecretServiceSession::bus->address();
    EXPECT_EQ(startInChild(container, bus), "kind=secret-service read=not found write=success");
    EXPECT_EQ(readAll(container / "keychain-store"), "secret-service\n");

    // The keyring daemon restarts, the session bus is not there yet.
    keychaintest::SecretServiceSession::stop();
    EXPECT_EQ(startInChild(container, bus), "kind=secret-service read=unavailable write=unavailable");
    EXPECT_EQ(startInChild(container, deadBus), "kind=secret-service read=unavailable write=unavailable");
    // A bus that takes the connection and never answers: the same, soon.
    auto silent = testsupport::SilentUnixListener::open(dir.path() / "silent-bus");
    ASSERT_TRUE(silent);
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(startInChild(container, silent->busAddress(), std::chrono::seconds(20)),
              "kind=secret-service read=unavailable write=unavailable");
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
    EXPECT_GE(silent->connections(), 1);
    EXPECT_FALSE(fs::exists(container / "Keychain"));  // the file store was never used
    EXPECT_EQ(readAll(container / "keychain-store"), "secret-service\n");

    // Back up: the item is there, unchanged.
    keychaintest::SecretServiceSession::start();
    EXPECT_EQ(keychaintest::secretTool({"lookup", "xdg:schema", kSchema, "account", "QZKeychainIMDataBaseKey",
                                        "group", "g"}),
              "new-key");
}

// The session bus is one connection for the whole process, shared by the
// keychain and the notification centre, each opening it with a bound of its
// own. Which opens first is set by the helper's order variable.
constexpr const char* kOrderEnv = "CALVORIA_SHARED_BUS_FIRST";
constexpr std::chrono::milliseconds kShortBound{300};
constexpr std::chrono::milliseconds kLongBound{2000};
constexpr std::chrono::milliseconds kSecondStartsAfter{100};

// Opens the keychain and the centre on the helper's bus, the first with the
// short bound, the second a little later with the long one, and prints how
// long each waited from its own start.
TEST(SharedBusHelper, DISABLED_OpenBoth) {
    const char* order = std::getenv(kOrderEnv);
    if (order == nullptr) GTEST_SKIP() << "only run as a helper";
    const bool keychainFirst = std::string(order) == "keychain";
    using Clock = std::chrono::steady_clock;
    const auto waited = [](Clock::time_point began) -> long long {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count();
    };
    auto keychain = std::async(std::launch::async, [&]() -> long long {
        if (!keychainFirst) std::this_thread::sleep_for(kSecondStartsAfter);
        const auto began = Clock::now();
        auto opened = platform::SecretServiceKeychain::connect(kSchema, keychainFirst ? kShortBound : kLongBound);
        return opened.ok() ? -1 : waited(began);
    });
    if (keychainFirst) std::this_thread::sleep_for(kSecondStartsAfter);
    platform::UserNotificationCenter::Options options;
    options.timeout = keychainFirst ? kLongBound : kShortBound;
    platform::UserNotificationCenter centre(options);
    std::promise<long long> answered;
    const auto began = Clock::now();
    centre.requestPermission([&](platform::NotificationPermission) { answered.set_value(waited(began)); });
    const long long centreWaited = answered.get_future().get();
    std::printf("keychain=%lld centre=%lld\n", keychain.get(), centreWaited);
}

// Either bound ends the shared handshake for both openers; the one with the
// longer bound still waits its own before it gives the bus up.
TEST(SharedSessionBus, EachOpenerWaitsItsOwnBoundThoughTheOtherGivesUpFirst) {
    testsupport::TempDir dir = std::move(testsupport::TempDir::create("shared-bus").value());
    auto silent = testsupport::SilentUnixListener::open(dir.path() / "silent-bus");
    ASSERT_TRUE(silent);
    for (const std::string first : {"keychain", "centre"}) {
        SCOPED_TRACE(first + " first");
        testsupport::ChildProcess::Options child;
        child.program = fs::read_symlink("/proc/self/exe").string();
        child.args = {"--gtest_also_run_disabled_tests", "--gtest_filter=SharedBusHelper.DISABLED_OpenBoth"};
        child.env[kContainerEnv] = dir.path().string();
        child.env[kOrderEnv] = first;
        child.env["DBUS_SESSION_BUS_ADDRESS"] = silent->busAddress();
        auto finished = testsupport::ChildProcess::run(child, std::chrono::seconds(20));
        ASSERT_TRUE(finished.ok());
        const std::string out = finished.value().process->stdoutText();
        long long keychain = 0, centre = 0;
        const auto at = out.find("keychain=");
        ASSERT_NE(at, std::string::npos) << finished.value().process->logTail();
        ASSERT_EQ(std::sscanf(out.c_str() + at, "keychain=%lld centre=%lld", &keychain, &centre), 2) << out;
        const long long second = first == "keychain" ? centre : keychain;
        const long long earlier = first == "keychain" ? keychain : centre;
        EXPECT_GE(earlier, kShortBound.count() - 20);
        EXPECT_LT(earlier, kLongBound.count()) << "the first opener was held past its own bound";
        EXPECT_GE(second, kLongBound.count() - 50) << "the other opener's bound ended this one's wait";
        EXPECT_LT(second, kLongBound.count() + 1500);
    }
}

// Those who wait for the keychain's opening may be pool threads; with every
// pool thread in such a wait, the opening still ends at its bound. The
// helper fills the pool with waits, opens the keychain on its silent bus and
// prints how long that took.
constexpr const char* kFilledPoolEnv = "CALVORIA_FILLED_POOL";

TEST(SharedBusHelper, DISABLED_OpenWhileEveryPoolThreadWaits) {
    if (std::getenv(kFilledPoolEnv) == nullptr) GTEST_SKIP() << "only run as a helper";
    platform::GlobalQueue::setThreadLimit(2);
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    for (int i = 0; i < 32; ++i) platform::GlobalQueue::async([released] { released.wait(); });
    using Clock = std::chrono::steady_clock;
    const auto began = Clock::now();
    auto opened = platform::SecretServiceKeychain::connect(kSchema, kShortBound);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count();
    release.set_value();
    std::printf("opened=%d waited=%lld\n", opened.ok() ? 1 : 0, static_cast<long long>(waited));
}

TEST(SharedSessionBus, TheBoundEndsAnOpeningWhileEveryPoolThreadWaits) {
    testsupport::TempDir dir = std::move(testsupport::TempDir::create("filled-pool").value());
    auto silent = testsupport::SilentUnixListener::open(dir.path() / "silent-bus");
    ASSERT_TRUE(silent);
    testsupport::ChildProcess::Options child;
    child.program = fs::read_symlink("/proc/self/exe").string();
    child.args = {"--gtest_also_run_disabled_tests", "--gtest_filter=SharedBusHelper.DISABLED_OpenWhileEveryPoolThreadWaits"};
    child.env[kContainerEnv] = dir.path().string();
    child.env[kFilledPoolEnv] = "1";
    child.env["DBUS_SESSION_BUS_ADDRESS"] = silent->busAddress();
    auto finished = testsupport::ChildProcess::run(child, std::chrono::seconds(20));
    ASSERT_TRUE(finished.ok()) << "the opening did not end while every pool thread waited";
    const std::string out = finished.value().process->stdoutText();
    int opened = -1;
    long long waited = 0;
    const auto at = out.find("opened=");
    ASSERT_NE(at, std::string::npos) << finished.value().process->logTail();
    ASSERT_EQ(std::sscanf(out.c_str() + at, "opened=%d waited=%lld", &opened, &waited), 2) << out;
    EXPECT_EQ(opened, 0) << "a silent bus gave a keychain";
    EXPECT_GE(waited, kShortBound.count() - 20);
    EXPECT_LT(waited, kLongBound.count()) << "the opening was held past its bound";
}

// Two bus openings at once can deadlock in gio's type set-up (the keychain's
// and the notification centre's at the start did): openings take turns, and
// the wait for a turn counts against the opener's own bound.
TEST(SharedSessionBus, OpeningsTakeTurnsEachWithinItsOwnBound) {
    using namespace std::chrono_literals;
    ASSERT_TRUE(platform::openGio());
    using Clock = std::chrono::steady_clock;
    std::atomic<int> inside{0};
    std::atomic<int> mostAtOnce{0};
    std::atomic<int> ran{0};
    // An opening that takes `takes` and finds no bus.
    const auto opening = [&](std::chrono::milliseconds takes) {
        return [&, takes](GCancellable*, GError** error) -> gpointer {
            ++ran;
            const int now = ++inside;
            for (int most = mostAtOnce.load(); now > most && !mostAtOnce.compare_exchange_weak(most, now);) {
            }
            std::this_thread::sleep_for(takes);
            --inside;
            g_set_error_literal(error, g_quark_from_static_string("calvoria-test"), 1, "no bus here");
            return nullptr;
        };
    };
    struct Ended {
        platform::BoundedBusOutcome outcome;
        long long afterMs = 0;
    };
    const auto open = [&](std::chrono::milliseconds startsAfter, std::chrono::milliseconds bound,
                          std::chrono::milliseconds takes) {
        return std::async(std::launch::async, [&, startsAfter, bound, takes] {
            std::this_thread::sleep_for(startsAfter);
            Ended ended;
            const auto began = Clock::now();
            EXPECT_EQ(platform::openWithinBound(bound, opening(takes), ended.outcome), nullptr);
            ended.afterMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count();
            return ended;
        });
    };
    auto first = open(0ms, 2000ms, 400ms);
    auto second = open(100ms, 2000ms, 100ms);
    auto impatient = open(100ms, 150ms, 100ms);
    const Ended one = first.get(), two = second.get(), gaveUp = impatient.get();
    EXPECT_EQ(mostAtOnce.load(), 1) << "two openings ran at once";
    EXPECT_EQ(one.outcome.failure, "no bus here");
    EXPECT_FALSE(one.outcome.unanswered);
    EXPECT_EQ(two.outcome.failure, "no bus here") << "the second opening did not get its turn";
    EXPECT_GE(two.afterMs, 380) << "the second opening did not wait for the first";
    EXPECT_TRUE(gaveUp.outcome.unanswered) << gaveUp.outcome.failure;
    EXPECT_LT(gaveUp.afterMs, 380) << "an opener waited for a turn past its own bound";
    EXPECT_EQ(ran.load(), 2);
}

class SecretServiceEnvironment : public ::testing::Environment {
public:
    // A helper start uses the bus it was given, and no keyring of its own.
    void SetUp() override {
        if (std::getenv(kContainerEnv) == nullptr) keychaintest::SecretServiceSession::start();
    }
    void TearDown() override { keychaintest::SecretServiceSession::stop(); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SecretServiceEnvironment);

}  // namespace
