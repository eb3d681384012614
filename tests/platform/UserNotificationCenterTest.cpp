// Desktop notifications reach a real notification server on a private
// session bus.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/FakeClock.h"
#include "platform/GlobalQueue.h"
#include "platform/RuntimeLog.h"
#include "platform/UserNotificationCenter.h"
#include "testsupport/DbusSession.h"
#include "testsupport/LateUnixRelay.h"
#include "testsupport/NotificationServer.h"
#include "testsupport/SilentUnixListener.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempDir.h"

namespace {

using platform::UserNotificationCenter;
using platform::UserNotificationContent;

struct Peers {
    std::unique_ptr<testsupport::DbusSession> session;
    std::unique_ptr<testsupport::NotificationServer> server;
};

Peers startPeers(bool offerMarkup, bool offerInlineReply = false) {
    Peers peers;
    auto session = testsupport::DbusSession::start();
    if (!session) ADD_FAILURE() << session.error();
    else peers.session = std::move(session).value();
    if (!peers.session) return peers;
    auto server = testsupport::NotificationServer::start(*peers.session, {offerMarkup, offerInlineReply});
    if (!server) ADD_FAILURE() << server.error();
    else peers.server = std::move(server).value();
    return peers;
}

TEST(UserNotificationCenterTest, EachRequestIsOneNotify) {
    auto peers = startPeers(false);
    ASSERT_TRUE(peers.server);
    UserNotificationCenter center(UserNotificationCenter::Options{.busAddress = peers.session->address()});
    const UserNotificationContent content{"Error", "Call <failed> & ended", "kCategory"};
    center.add("A-1", content);
    center.add("A-2", content);
    const auto seen = peers.server->waitForNotifications(2);
    ASSERT_EQ(seen.size(), 2u) << peers.server->logTail();
    EXPECT_NE(seen[0].id, seen[1].id);
    for (const auto& n : seen) {
        EXPECT_EQ(n.summary, "Error");
        // Without markup the body is shown as it stands.
        EXPECT_EQ(n.body, "Call <failed> & ended");
        EXPECT_EQ(n.hints.at(UserNotificationCenter::kCategoryHint), "kCategory");
        EXPECT_EQ(n.appName, "Calvoria");
    }
    EXPECT_EQ(center.serverIdentifier("A-1"), seen[0].id);
    EXPECT_EQ(center.serverIdentifier("A-2"), seen[1].id);
    EXPECT_EQ(center.serverIdentifier("A-3"), std::nullopt);
}

TEST(UserNotificationCenterTest, BodyIsEscapedWhenTheServerRendersMarkup) {
    auto peers = startPeers(true);
    ASSERT_TRUE(peers.server);
    UserNotificationCenter center(UserNotificationCenter::Options{.busAddress = peers.session->address()});
    center.add("B-1", {"<b>Title</b>", "Tom & <i>Jerry</i>", "c"});
    const auto seen = peers.server->waitForNotifications(1);
    ASSERT_EQ(seen.size(), 1u) << peers.server->logTail();
    EXPECT_EQ(seen[0].body, "Tom &amp; &lt;i&gt;Jerry&lt;/i&gt;");
    EXPECT_EQ(seen[0].summary, "<b>Title</b>");
}

// The runtime log's lines from its making until `lines()`.
class CapturedLog {
public:
    CapturedLog() {
        platform::RuntimeLog::setHandler([](platform::LogLevel, std::string_view) {});  // takes what was kept
        platform::RuntimeLog::setHandler([this](platform::LogLevel, std::string_view text) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(text);
        });
    }
    ~CapturedLog() { platform::RuntimeLog::setHandler({}); }
    std::vector<std::string> lines() {
        platform::RuntimeLog::setHandler({});
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

TEST(UserNotificationCenterTest, NoServerCostsOneLogLine) {
    auto session = testsupport::DbusSession::start();
    ASSERT_TRUE(session) << session.error();
    CapturedLog log;
    UserNotificationCenter center(UserNotificationCenter::Options{.busAddress = (*session)->address()});
    center.add("C-1", {"t", "secret body", "c"});
    UserNotificationCenter noBus(UserNotificationCenter::Options{.busAddress = "unix:path=/nonexistent/bus"});
    noBus.add("C-2", {"t", "secret body", "c"});
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("C-1"), std::string::npos);
    EXPECT_NE(lines[1].find("C-2"), std::string::npos);
    for (const auto& line : lines) EXPECT_EQ(line.find("secret"), std::string::npos);
    EXPECT_EQ(center.serverIdentifier("C-1"), std::nullopt);
}

}  // namespace

namespace {

struct RecordingDelegate final : platform::UserNotificationCenterDelegate {
    std::mutex mutex;
    std::vector<platform::UserNotificationResponse> responses;
    platform::UserNotificationPresentation decision = platform::UserNotificationPresentation::full;
    int asked = 0;
    void willPresent(const platform::DeliveredNotification&,
                     std::function<void(platform::UserNotificationPresentation)> completion) override {
        {
            std::lock_guard lock(mutex);
            ++asked;
        }
        completion(decision);
    }
    void didReceive(const platform::UserNotificationResponse& response, std::function<void()> completion) override {
        {
            std::lock_guard lock(mutex);
            responses.push_back(response);
        }
        completion();
    }
    std::vector<platform::UserNotificationResponse> waitFor(std::size_t count) {
        for (int i = 0; i < 250; ++i) {
            {
                std::lock_guard lock(mutex);
                if (responses.size() >= count) return responses;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::lock_guard lock(mutex);
        return responses;
    }
};

std::vector<platform::UserNotificationCategory> chatCategories() {
    return {{"chat", {{"reply", "Answer", true, false}}}, {"call", {{"accept", "Accept", false, false},
                                                                    {"decline", "Decline", false, true}}}};
}

bool waitUntil(const std::function<bool()>& predicate) {
    for (int i = 0; i < 250 && !predicate(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return predicate();
}

TEST(UserNotificationCenterTest, DeliveredListReplacementAndRemoval) {
    auto peers = startPeers(false, false);
    ASSERT_TRUE(peers.server);
    UserNotificationCenter center(UserNotificationCenter::Options{.busAddress = peers.session->address()});
    center.add("M-1", {"Bob", "one", "chat", "bob@x", {{"mid", "M-1"}}, std::nullopt});
    center.add("M-1", {"Bob", "one again", "chat", "bob@x", {{"mid", "M-1"}}, std::nullopt});
    center.add("M-2", {"Bob", "two", "chat", "bob@x", {}, std::string("message-new-instant")});
    const auto seen = peers.server->waitForNotifications(3);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].replacesId, seen[0].id);
    EXPECT_EQ(seen[2].hints.at("sound-name"), "message-new-instant");
    // Without "inline-reply" the reply action is left out; a click stays.
    EXPECT_EQ(seen[0].actions, (std::vector<std::string>{"default", ""}));
    auto delivered = center.deliveredNotifications();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].requestIdentifier, "M-1");
    EXPECT_EQ(delivered[0].content.body, "one again");
    EXPECT_EQ(delivered[0].content.userInfo.at("mid"), "M-1");
    center.removeDeliveredNotifications({"M-1", "unknown"});
    EXPECT_EQ(peers.server->closed(), (std::vector<std::uint32_t>{seen[0].id}));
    EXPECT_EQ(center.deliveredNotifications().size(), 1u);
    // The server closing one (the user dismissed it) drops it from the list.
    peers.server->emit("NotificationClosed", seen[2].id, "2");
    EXPECT_TRUE(waitUntil([&] { return center.deliveredNotifications().empty(); }));
}

// A removal whose bus has gone still takes the notification off the list,
// and says that it could not be closed.
TEST(UserNotificationCenterTest, AClosingDroppedForWantOfABusIsLogged) {
    auto peers = startPeers(false);
    ASSERT_TRUE(peers.server);
    UserNotificationCenter center(UserNotificationCenter::Options{.busAddress = peers.session->address()});
    center.add("G-1", {"t", "secret body", "c"});
    ASSERT_EQ(peers.server->waitForNotifications(1).size(), 1u);
    CapturedLog log;
    peers.server.reset();
    peers.session.reset();
    // Long enough for the connection to see its bus end, on a busy machine
    // too (the centre offers no way to ask).
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    center.removeDeliveredNotifications({"G-1"});
    EXPECT_TRUE(center.deliveredNotifications().empty());
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Closing of 1 notifications dropped"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("secret"), std::string::npos);
}

TEST(UserNotificationCenterTest, ActionsClicksAndRepliesReachTheDelegate) {
    auto peers = startPeers(false, true);
    ASSERT_TRUE(peers.server);
    UserNotificationCenter center(UserNotificationCenter::Options{.busAddress = peers.session->address()});
    auto delegate = std::make_shared<RecordingDelegate>();
    center.setNotificationCategories(chatCategories());
    center.setDelegate(delegate);
    center.add("M-1", {"Bob", "hi", "chat", "bob@x", {{"id", "bob@x"}}, std::nullopt});
    center.add("CALL", {"", "", "call", "", {}, std::nullopt});
    const auto seen = peers.server->waitForNotifications(2);
    ASSERT_EQ(seen.size(), 2u);
    // Asked once the bus is open: while it opens, the question is not waited for.
    EXPECT_TRUE(center.offersInlineReply());
    EXPECT_EQ(seen[0].actions, (std::vector<std::string>{"default", "", "inline-reply", "Answer"}));
    EXPECT_EQ(seen[1].actions, (std::vector<std::string>{"default", "", "accept", "Accept", "decline", "Decline"}));
    peers.server->emit("ActionInvoked", seen[0].id, "default");
    peers.server->emit("NotificationReplied", seen[0].id, "on my way");
    peers.server->emit("ActionInvoked", seen[1].id, "decline");
    const auto responses = delegate->waitFor(3);
    ASSERT_EQ(responses.size(), 3u);
    EXPECT_EQ(responses[0].actionIdentifier, UserNotificationCenter::kDefaultActionIdentifier);
    EXPECT_EQ(responses[0].notification.content.userInfo.at("id"), "bob@x");
    EXPECT_EQ(responses[1].actionIdentifier, "reply");
    EXPECT_EQ(responses[1].userText, "on my way");
    EXPECT_EQ(responses[2].actionIdentifier, "decline");
}

TEST(UserNotificationCenterTest, WhileActiveTheDelegateDecidesBeforePosting) {
    auto peers = startPeers(false, false);
    ASSERT_TRUE(peers.server);
    UserNotificationCenter center(UserNotificationCenter::Options{.busAddress = peers.session->address()});
    auto delegate = std::make_shared<RecordingDelegate>();
    center.setDelegate(delegate);
    bool active = true;
    center.setPresentsInForeground([&] { return active; });
    const platform::UserNotificationContent content{"t", "b", "chat", "", {}, std::string("bell")};
    delegate->decision = platform::UserNotificationPresentation::none;
    center.add("N-none", content);
    delegate->decision = platform::UserNotificationPresentation::quiet;
    center.add("N-quiet", content);
    delegate->decision = platform::UserNotificationPresentation::full;
    center.add("N-full", content);
    active = false;
    delegate->decision = platform::UserNotificationPresentation::none;
    center.add("N-background", content);
    const auto seen = peers.server->waitForNotifications(3);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(delegate->asked, 3);
    EXPECT_EQ(seen[0].hints.count("sound-name"), 0u);
    EXPECT_EQ(seen[0].hints.at("suppress-sound"), "1");
    EXPECT_EQ(seen[1].hints.at("sound-name"), "bell");
    EXPECT_EQ(seen[2].hints.at("sound-name"), "bell");
    EXPECT_FALSE(center.serverIdentifier("N-none"));
}

}  // namespace

namespace {

TEST(UserNotificationCenterTest, AServerThatRefusesIsToldApartFromNone) {
    auto session = testsupport::DbusSession::start();
    ASSERT_TRUE(session) << session.error();
    const auto address = (*session)->address();
    {
        UserNotificationCenter center(UserNotificationCenter::Options{.busAddress = address});
        EXPECT_EQ(center.permission(), platform::NotificationPermission::unavailable) << "no server on the bus";
    }
    UserNotificationCenter noBus(UserNotificationCenter::Options{.busAddress = "unix:path=/nonexistent/bus"});
    EXPECT_EQ(noBus.permission(), platform::NotificationPermission::unavailable);
    {
        // A daemon the bus starts on demand and that ends at once (as one
        // without its display does) refuses nothing.
        std::filesystem::create_directories((*session)->serviceDir());
        std::ofstream((*session)->serviceDir() / "org.freedesktop.Notifications.service")
            << "[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=/bin/false\n";
        const auto reloaded = (*session)->reloadServiceFiles();
        ASSERT_TRUE(reloaded) << reloaded.error();
        UserNotificationCenter center(UserNotificationCenter::Options{.busAddress = address});
        EXPECT_EQ(center.permission(), platform::NotificationPermission::unavailable) << "a daemon that failed to start";
        std::filesystem::remove((*session)->serviceDir() / "org.freedesktop.Notifications.service");
        const auto again = (*session)->reloadServiceFiles();
        ASSERT_TRUE(again) << again.error();
    }
    for (bool refuse : {false, true}) {
        auto server = testsupport::NotificationServer::start(**session, {.refuse = refuse});
        ASSERT_TRUE(server) << server.error();
        UserNotificationCenter center(UserNotificationCenter::Options{.busAddress = address});
        EXPECT_EQ(center.permission(),
                  refuse ? platform::NotificationPermission::refused : platform::NotificationPermission::granted);
    }
}

TEST(UserNotificationCenterTest, ReplyFieldTextsTravelAsTheInlineReplyHints) {
    auto peers = startPeers(false, true);
    ASSERT_TRUE(peers.server);
    UserNotificationCenter center(UserNotificationCenter::Options{.busAddress = peers.session->address()});
    center.setNotificationCategories({{"chat", {{"reply", "Reply", true, false, "Send", "Enter a message"}}, "%@ of %@"}});
    center.add("M-1", {"Bob", "hi", "chat", "bob@x", {}, std::nullopt});
    center.add("X-1", {"Ann", "hi", "other", "", {}, std::nullopt});
    const auto seen = peers.server->waitForNotifications(2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].hints.at("x-kde-reply-placeholder-text"), "Enter a message");
    EXPECT_EQ(seen[0].hints.at("x-kde-reply-submit-button-text"), "Send");
    EXPECT_EQ(seen[0].hints.at("desktop-entry"), "calvoria");
    EXPECT_EQ(seen[1].hints.count("x-kde-reply-placeholder-text"), 0u) << "no reply action, no reply texts";
}

// The list a run leaves outlives it: the next run answers a click on a
// notification still on screen (a click before its delegate waits for it),
// keeps no title or body on disk, and drops the list when the server it
// came from is gone.
TEST(UserNotificationCenterTest, TheDeliveredListOutlivesTheProcessWhileItsServerRuns) {
    auto peers = startPeers(false, false);
    ASSERT_TRUE(peers.server);
    auto folder = testsupport::TempDir::create("kept");
    ASSERT_TRUE(folder);
    const auto file = folder->path() / "calvoria" / "delivered.json";
    const UserNotificationCenter::Options options{.busAddress = peers.session->address(), .deliveredFile = file};
    std::uint32_t shown = 0;
    {
        UserNotificationCenter first(options);
        first.add("M-1", {"Bob", "secret words", "chat", "bob@x", {{"mid", "M-1"}}, std::nullopt});
        const auto seen = peers.server->waitForNotifications(1);
        ASSERT_EQ(seen.size(), 1u);
        shown = seen[0].id;
    }
    std::ifstream in(file);
    std::stringstream kept;
    kept << in.rdbuf();
    EXPECT_NE(kept.str().find("bob@x"), std::string::npos);
    EXPECT_EQ(kept.str().find("secret"), std::string::npos) << kept.str();
    EXPECT_EQ(kept.str().find("Bob\""), std::string::npos) << "no title";

    UserNotificationCenter next(options);
    ASSERT_EQ(next.permission(), platform::NotificationPermission::granted);
    ASSERT_EQ(next.deliveredNotifications().size(), 1u);
    peers.server->emit("ActionInvoked", shown, "default");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto delegate = std::make_shared<RecordingDelegate>();
    next.setDelegate(delegate);
    const auto responses = delegate->waitFor(1);
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].notification.requestIdentifier, "M-1");
    EXPECT_EQ(responses[0].notification.content.threadIdentifier, "bob@x");
    EXPECT_EQ(responses[0].notification.content.userInfo.at("mid"), "M-1");

    // Another server since: its identifiers are not ours.
    peers.server.reset();
    auto other = testsupport::NotificationServer::start(*peers.session, {});
    ASSERT_TRUE(other);
    UserNotificationCenter afterRestart(options);
    EXPECT_EQ(afterRestart.permission(), platform::NotificationPermission::granted);
    EXPECT_TRUE(afterRestart.deliveredNotifications().empty());
}

// Only the notification server's own signals count: another program on the
// bus cannot click the program's notifications.
TEST(UserNotificationCenterTest, SignalsFromAnyoneButTheServerAreIgnored) {
    auto peers = startPeers(false, false);
    ASSERT_TRUE(peers.server);
    UserNotificationCenter center(UserNotificationCenter::Options{.busAddress = peers.session->address()});
    auto delegate = std::make_shared<RecordingDelegate>();
    center.setDelegate(delegate);
    center.add("M-1", {"Bob", "hi", "chat", "bob@x", {}, std::nullopt});
    const auto seen = peers.server->waitForNotifications(1);
    ASSERT_EQ(seen.size(), 1u);
    const std::string forge = "DBUS_SESSION_BUS_ADDRESS='" + peers.session->address() +
                              "' gdbus emit --session --object-path /org/freedesktop/Notifications --signal "
                              "org.freedesktop.Notifications.ActionInvoked \"uint32 " +
                              std::to_string(seen[0].id) + "\" \"'default'\" >/dev/null 2>&1";
    ASSERT_EQ(std::system(forge.c_str()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    peers.server->emit("ActionInvoked", seen[0].id, "default");
    const auto responses = delegate->waitFor(2);
    EXPECT_EQ(responses.size(), 1u) << "the forged click was taken";
}

}  // namespace

namespace {

// A server the bus has to start first answers late: asking it holds no
// caller (at start-up that is the main thread, before the first window),
// the answer still arrives, and a click on a notification an earlier run
// left, which the server sends right after that answer, reaches the
// delegate set meanwhile.
TEST(UserNotificationCenterTest, ASlowServerHoldsNoCallerAndItsAnswerAndClickStillArrive) {
    using namespace std::chrono_literals;
    auto session = testsupport::DbusSession::start();
    ASSERT_TRUE(session) << session.error();
    constexpr std::uint32_t kShown = 7;
    auto server = testsupport::NotificationServer::start(
        **session, {.invokeOnContact = std::pair{kShown, std::string("default")}, .firstAnswerDelay = 2000ms});
    ASSERT_TRUE(server) << server.error();
    auto folder = testsupport::TempDir::create("slow");
    ASSERT_TRUE(folder);
    const auto file = folder->path() / "calvoria" / "delivered.json";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << R"({"server":")" << (*server)->uniqueName()
                        << R"(","notifications":[{"request":"missed-1","server":7,"category":"call","thread":"",)"
                        << R"("userInfo":{}}]})";
    UserNotificationCenter center(
        UserNotificationCenter::Options{.busAddress = (*session)->address(), .deliveredFile = file});

    std::promise<platform::NotificationPermission> answer;
    auto answered = answer.get_future();
    center.requestPermission([&answer](platform::NotificationPermission permission) { answer.set_value(permission); });
    auto delegate = std::make_shared<RecordingDelegate>();
    center.setDelegate(delegate);
    EXPECT_EQ(answered.wait_for(0ms), std::future_status::timeout) << "the caller waited for the server";

    ASSERT_EQ(answered.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(answered.get(), platform::NotificationPermission::granted);
    const auto responses = delegate->waitFor(1);
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].notification.requestIdentifier, "missed-1");
    EXPECT_EQ(center.permission(), platform::NotificationPermission::granted) << "the answer is kept";
}

}  // namespace

namespace {

// A bus that takes the connection but never answers its handshake: the
// program's start sets the delegate and asks for permission on the main
// thread before its first window, and neither may wait for the bus there.
// The handshake ends at the timeout: the question is answered as
// unavailable, the silence is logged once, and a notification posted next
// is dropped with its own line instead of waiting for the bus again.
TEST(UserNotificationCenterTest, ABusThatDoesNotAnswerHoldsNoCallerAndIsWaitedForOnce) {
    using namespace std::chrono_literals;
    auto folder = testsupport::TempDir::create("silent-bus");
    ASSERT_TRUE(folder);
    auto bus = testsupport::SilentUnixListener::open(folder->path() / "bus");
    ASSERT_TRUE(bus);
    CapturedLog log;
    UserNotificationCenter center(
        UserNotificationCenter::Options{.busAddress = bus->busAddress(), .timeout = 300ms});
    auto delegate = std::make_shared<RecordingDelegate>();
    std::promise<platform::NotificationPermission> answer;
    auto answered = answer.get_future();
    auto calls = std::async(std::launch::async, [&] {
        center.setDelegate(delegate);
        center.requestPermission([&answer](platform::NotificationPermission permission) { answer.set_value(permission); });
    });
    const bool returned = calls.wait_for(5s) == std::future_status::ready;
    const bool settled = answered.wait_for(10s) == std::future_status::ready;
    // Whatever still waits ends with the listener.
    if (!settled) bus->hangUp();
    EXPECT_TRUE(returned) << "the caller waited for the bus's handshake";
    ASSERT_TRUE(settled) << "the question waited for the bus for good";
    calls.wait();
    EXPECT_EQ(answered.get(), platform::NotificationPermission::unavailable);

    const auto posted = std::async(std::launch::async, [&] { center.add("S-1", {"t", "secret body", "c"}); });
    EXPECT_EQ(posted.wait_for(5s), std::future_status::ready);
    const auto lines = log.lines();
    EXPECT_EQ(bus->connections(), 1) << "the silent bus was waited for again";
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("did not answer"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("S-1"), std::string::npos) << lines[1];
    for (const auto& line : lines) EXPECT_EQ(line.find("secret"), std::string::npos);
}

}  // namespace

namespace {

using namespace std::chrono_literals;

using testsupport::LateUnixRelay;

// A centre whose bus answers its handshake late, set up as at start: the
// delegate is set, so the bus opens on a pool thread, and that opening's
// handshake is waiting.
class LateBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        peers = startPeers(false);
        ASSERT_TRUE(peers.server);
        auto made = testsupport::TempDir::create("late-bus");
        ASSERT_TRUE(made);
        folder.emplace(std::move(made).value());
        bus = std::make_unique<LateUnixRelay>(folder->path() / "bus", peers.session->address(), 800ms);
        ASSERT_TRUE(bus->listening());
        center = std::make_unique<UserNotificationCenter>(
            UserNotificationCenter::Options{.busAddress = bus->busAddress(), .timeout = 3000ms});
        center->setDelegate(std::make_shared<RecordingDelegate>());
        ASSERT_TRUE(waitUntil([&] { return bus->accepted(); })) << "the bus was not opened";
    }
    Peers peers;
    std::optional<testsupport::TempDir> folder;
    std::unique_ptr<LateUnixRelay> bus;
    std::unique_ptr<UserNotificationCenter> center;
};

// At start the delegate is set (the bus opens on a pool thread) and the first
// notifications may be posted before the bus has answered: they wait for that
// opening, not their caller, and are shown once the bus answers.
TEST_F(LateBusTest, APostWhileTheBusOpensHoldsNoCallerAndIsShownOnceItAnswers) {
    auto posted = std::async(std::launch::async, [&] { center->add("L-1", {"late", "b", "c"}); });
    EXPECT_EQ(posted.wait_for(400ms), std::future_status::ready) << "the caller waited for the bus's handshake";
    const auto seen = peers.server->waitForNotifications(1);
    ASSERT_EQ(seen.size(), 1u) << "the post made while the bus opened was lost";
    EXPECT_EQ(seen[0].summary, "late");
    EXPECT_EQ(center->serverIdentifier("L-1"), seen[0].id);
}

// A notification posted and then removed while the bus opens is closed once
// it has been shown, not left on the screen.
TEST_F(LateBusTest, ARemovalWhileTheBusOpensClosesThePostMadeBeforeIt) {
    center->add("R-1", {"late", "b", "c"});
    center->removeDeliveredNotifications({"R-1"});
    const auto seen = peers.server->waitForNotifications(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(waitUntil([&] { return !peers.server->closed().empty(); })) << "the shown notification stayed";
    EXPECT_EQ(peers.server->closed(), (std::vector<std::uint32_t>{seen[0].id}));
    EXPECT_TRUE(center->deliveredNotifications().empty());
}

// Posts parked while the bus opens go out before any made after it answers:
// a newer post of an identifier is not replaced by the older parked one.
TEST_F(LateBusTest, APostMadeOnceTheBusAnswersIsNotOvertakenByAParkedOne) {
    // Enough parked posts that running them takes a while.
    constexpr int kParked = 50;
    for (int i = 0; i < kParked; ++i) center->add("Y-" + std::to_string(i), {"y", "b", "c"});
    center->add("X", {"old", "b", "c"});
    auto later = std::async(std::launch::async, [&] {
        for (int i = 0; i < 5000 && !center->serverIdentifier("Y-0"); ++i) std::this_thread::sleep_for(1ms);
        center->add("X", {"new", "b", "c"});
    });
    later.get();
    const auto seen = peers.server->waitForNotifications(kParked + 2);
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kParked + 2));
    EXPECT_EQ(seen.back().summary, "new");
    const auto delivered = center->deliveredNotifications();
    const auto x = std::find_if(delivered.begin(), delivered.end(),
                                [](const auto& d) { return d.requestIdentifier == "X"; });
    ASSERT_NE(x, delivered.end());
    EXPECT_EQ(x->content.title, "new");
}

// The same on a bus that never answers: the caller is not held, no second
// handshake starts, and the post is dropped with a line of its own when the
// opening gives up.
TEST(UserNotificationCenterTest, APostWhileASilentBusOpensHoldsNoCallerAndIsLoggedWhenItGivesUp) {
    auto folder = testsupport::TempDir::create("silent-open");
    ASSERT_TRUE(folder);
    auto bus = testsupport::SilentUnixListener::open(folder->path() / "bus");
    ASSERT_TRUE(bus);
    CapturedLog log;
    UserNotificationCenter center(UserNotificationCenter::Options{.busAddress = bus->busAddress(), .timeout = 1500ms});
    center.setDelegate(std::make_shared<RecordingDelegate>());
    ASSERT_TRUE(waitUntil([&] { return bus->waiting(); })) << "the bus was not opened";
    auto posted = std::async(std::launch::async, [&] {
        center.add("S-2", {"t", "secret body", "c"});
        return center.permission();
    });
    const bool returned = posted.wait_for(500ms) == std::future_status::ready;
    if (!returned) bus->hangUp();
    ASSERT_TRUE(returned) << "the caller waited for the bus's handshake";
    EXPECT_EQ(posted.get(), platform::NotificationPermission::unavailable);
    std::this_thread::sleep_for(2000ms);  // past the opening's timeout
    EXPECT_EQ(bus->connections(), 1) << "a second handshake was started";
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("did not answer"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("S-2"), std::string::npos) << lines[1];
    for (const auto& line : lines) EXPECT_EQ(line.find("secret"), std::string::npos);
}

// A bus that turns the centre away at once (here one that hangs up on
// every connection) is not opened again by each post and removal of a
// burst: the posts after the failed opening are dropped with its reason,
// each logged, until a while has passed; then the bus is opened again.
TEST(UserNotificationCenterTest, ABusThatTurnsUsAwayIsOpenedOnceForABurstAndAgainAfterAWhile) {
    auto folder = testsupport::TempDir::create("refusing-bus");
    ASSERT_TRUE(folder);
    auto bus = testsupport::SilentUnixListener::open(folder->path() / "bus");
    ASSERT_TRUE(bus);
    auto clock = std::make_shared<platform::FakeClock>();
    platform::GlobalQueue::setClock(clock);
    std::atomic<bool> done{false};
    std::thread hangingUp([&] {
        while (!done.load()) {
            (void)bus->connections();
            std::this_thread::sleep_for(1ms);
        }
    });
    CapturedLog log;
    {
        UserNotificationCenter center(UserNotificationCenter::Options{.busAddress = bus->busAddress()});
        constexpr int kBurst = 50;
        for (int i = 0; i < kBurst; ++i) {
            center.add("B-" + std::to_string(i), {"t", "secret body", "c"});
            if (i % 5 == 0) center.removeDeliveredNotifications({"B-" + std::to_string(i)});
        }
        EXPECT_EQ(center.permission(), platform::NotificationPermission::unavailable);
        clock->advance(11s);
        center.add("B-after", {"t", "secret body", "c"});
    }
    done.store(true);
    hangingUp.join();
    platform::GlobalQueue::setClock(nullptr);
    EXPECT_EQ(bus->connections(), 2) << "one opening for the burst, one after the wait";
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 51u) << "one line for each dropped post";
    for (const auto& line : lines) {
        EXPECT_NE(line.find("not shown: no session bus"), std::string::npos) << line;
        EXPECT_EQ(line.find("secret"), std::string::npos);
    }
}

}  // namespace

// The centre opens the bus on the caller's thread only with no bus running
// (and then leaves it for after the start's first window); a running one
// (an address, a socket in the runtime folder, or the centre's own address)
// is opened on a pool thread.
TEST(UserNotificationCenterTest, TheBusOpensOnTheCallerOnlyWhereNoneRuns) {
    auto folder = testsupport::TempDir::create("runtime");
    ASSERT_TRUE(folder);
    auto withSocket = testsupport::TempDir::create("runtimebus");
    ASSERT_TRUE(withSocket);
    auto bus = testsupport::SilentUnixListener::open(withSocket->path() / "bus");
    ASSERT_TRUE(bus);
    struct Case {
        const char* name;
        std::optional<std::string> address, runtime, own;
        bool onTheCaller;
    };
    const Case cases[] = {
        {"no address, an empty runtime folder", std::nullopt, folder->path().string(), std::nullopt, true},
        {"no address, no runtime folder", std::nullopt, std::nullopt, std::nullopt, true},
        {"an address", "unix:path=/nonexistent/bus", folder->path().string(), std::nullopt, false},
        {"a bus socket in the runtime folder", std::nullopt, withSocket->path().string(), std::nullopt, false},
        {"the centre's own address", std::nullopt, folder->path().string(), "unix:path=/nonexistent/bus", false},
    };
    for (const auto& c : cases) {
        const testsupport::ScopedEnvironment environment({{"DBUS_SESSION_BUS_ADDRESS", c.address},
                                                          {"XDG_RUNTIME_DIR", c.runtime}});
        UserNotificationCenter center(UserNotificationCenter::Options{.busAddress = c.own});
        EXPECT_EQ(center.opensTheBusOnTheCaller(), c.onTheCaller) << c.name;
    }
}

// An opening the centre would make on the caller's thread waits for the
// caller's deferral and runs where that runs it; one on a pool thread does
// not wait for it.
TEST(UserNotificationCenterTest, OnlyAnOpeningOnTheCallerWaitsForItsDeferral) {
    auto folder = testsupport::TempDir::create("runtime");
    ASSERT_TRUE(folder);
    // No bus runs, and none can be launched: the opening fails at once.
    const testsupport::ScopedEnvironment environment({{"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                                                      {"DISPLAY", std::nullopt},
                                                      {"XDG_RUNTIME_DIR", folder->path().string()}});
    for (const bool ownAddress : {false, true}) {
        SCOPED_TRACE(ownAddress ? "a bus of its own" : "no bus running");
        UserNotificationCenter center(UserNotificationCenter::Options{
            .busAddress = ownAddress ? std::optional<std::string>("unix:path=/nonexistent/bus") : std::nullopt});
        std::vector<std::function<void()>> held;
        center.deferOpeningsOnTheCaller([&held](std::function<void()> work) { held.push_back(std::move(work)); });
        std::promise<platform::NotificationPermission> answered;
        center.requestPermission([&](platform::NotificationPermission permission) { answered.set_value(permission); });
        auto answer = answered.get_future();
        if (!ownAddress) {
            ASSERT_EQ(held.size(), 1u);
            EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
                << "the opening did not wait for the deferral";
            // Taken out first: the held opening may hand the deferral more.
            auto opening = std::move(held.front());
            held.clear();
            opening();
        }
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(answer.get(), platform::NotificationPermission::unavailable);
        EXPECT_TRUE(held.empty()) << (ownAddress ? "an opening on a pool thread waited for the deferral"
                                                 : "the failed opening was held back a second time");
    }
}
