// The chat service's life cycle, target state, retry chain, health
// reactions and lock-folder clean-up over a scripted engine, on a
// hand-pumped main loop and a fake clock.
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <future>

#include "ServiceTestSupport.h"
#include "app/Models/AppErrorStateStore.h"
#include "app/Service/VelistoMessageHandler/VelistoMessageHandler.h"
#include "ScriptedChatEngine.h"

namespace {

using app::AppErrorState;
using app::VelistoMessageHandler;
using Err = dazererkit::MessageHandlerError;
using Target = VelistoMessageHandler::TargetConnectionState;
using Completion = app::ChatEngine::Completion;
using apptest::ScriptedEngine;

class ChatService : public apptest::ChatServiceFixture {
protected:
    void SetUp() override {
        ChatServiceFixture::SetUp();
        env.applicationState = [this] { return appState; };
        env.hardwareIdentifier = [this] { return hardwareId; };
        env.deviceName = [] { return std::string("Desk"); };
        env.startIM = [this](bool retry, platform::AppState, bool allow, VelistoMessageHandler::StartIMCompletion c) {
            startIMCalls.push_back(std::string(retry ? "retry" : "once") + (allow ? " background" : ""));
            startIMCompletion = std::move(c);
        };
        env.initializeCacheAndStartupIM = [this] { ++restarts; };
        env.chatPassword = [this] { return password; };
        env.standardDefaults = preferences;
        env.buildNumber = 1234;
        env.lockFolder = folder->path() / "lock";
        env.retryRandom = [] { return 0.0; };  // the lowest draw: the waits are those of the steps' halves
        std::filesystem::create_directories(env.lockFolder);
    }
    std::shared_ptr<VelistoMessageHandler> make() {
        service = VelistoMessageHandler::make(env);
        return service;
    }
    static dazererkit::SetupData setup() {
        return {"u@localhost", "pw", "db", "repo", {}, "localhost", "lock", 5222, dazererkit::ChatLibLogLevel{}};
    }
    std::optional<app::VelistoMessageHandlerError> startOnce() {
        std::optional<app::VelistoMessageHandlerError> outcome;
        int calls = 0;
        service->start(setup(), [&](auto e) {
            ++calls;
            outcome = e;
        });
        EXPECT_EQ(calls, 1);
        return outcome;
    }

    platform::AppState appState = platform::AppState::active;
    std::optional<std::string> hardwareId = std::string("HW1");
    std::optional<std::string> password = std::string("pw");
    std::vector<std::string> startIMCalls;
    VelistoMessageHandler::StartIMCompletion startIMCompletion;
    int restarts = 0;
};

TEST_F(ChatService, StartResultsAndFailures) {
    using K = app::VelistoMessageHandlerError::Kind;
    using X = app::AppErrorStateStore::XMPPError;
    struct Row {
        const char* name;
        dazererkit::HandlerResult<int> result;
        bool hasHardwareId;
        std::optional<K> error;
        AppErrorState state;
        std::optional<X> xmppError;
    };
    const Row rows[] = {
        {"new identity", 1, true, std::nullopt, AppErrorState::ok, std::nullopt},
        {"stored identity", 0, true, std::nullopt, AppErrorState::ok, std::nullopt},
        {"not started", -1, true, std::nullopt, AppErrorState::error, std::nullopt},
        {"database", -2, true, std::nullopt, AppErrorState::error, X::imStartUPDBError},
        {"unknown", 7, true, std::nullopt, AppErrorState::ok, std::nullopt},
        {"already started", Err(Err::Case::alreadyStarted), true, std::nullopt, AppErrorState::ok, std::nullopt},
        {"engine error", Err(Err::Case::timeout), true, K::messageHandler, AppErrorState::inProgress, std::nullopt},
        {"no hardware id", 0, false, K::underlying, AppErrorState::inProgress, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        engine->startResult = row.result;
        hardwareId = row.hasHardwareId ? std::optional<std::string>("HW1") : std::nullopt;
        make();
        const auto outcome = startOnce();
        ASSERT_EQ(outcome.has_value(), row.error.has_value());
        if (outcome) {
            EXPECT_EQ(outcome->kind, *row.error);
        }
        if (!row.hasHardwareId) {
            EXPECT_EQ(outcome->underlying, "Missing Hardware Identifier");
            EXPECT_TRUE(engine->take().empty());
        } else {
            EXPECT_EQ(engine->take(), std::vector<std::string>{"start HW1 Desk"});
        }
        EXPECT_EQ(xmpp(), row.state);
        if (row.xmppError) {
            EXPECT_EQ(errors->lastXMPPError(), row.xmppError);
        }
        EXPECT_FALSE(service->startupInProgress());
    }
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::error, "Unknown result 7"));
}

TEST_F(ChatService, NewIdentityRefreshesOwnPresenceAfterTenSeconds) {
    int refreshes = 0;
    env.refreshOwnPresence = [&] { ++refreshes; };
    engine->startResult = 1;
    make();
    startOnce();
    loop->advance(std::chrono::milliseconds(9900));
    EXPECT_EQ(refreshes, 0);
    loop->advance(std::chrono::milliseconds(200));
    EXPECT_EQ(refreshes, 1);
}

TEST_F(ChatService, SecondStartWhileOneRunsIsRefused) {
    make();
    std::optional<app::VelistoMessageHandlerError> second;
    engine->duringStart = [&] {
        // Another thread asks for a start while the engine is starting.
        std::thread([&] { service->start(setup(), [&](auto e) { second = e; }); }).join();
    };
    EXPECT_FALSE(startOnce().has_value());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->kind, app::VelistoMessageHandlerError::Kind::startupInProgress);
    EXPECT_EQ(engine->take().size(), 1u);
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::info, "Startup in progress."));
}

TEST_F(ChatService, TargetStateFollowsApplicationStateAndUpdates) {
    appState = platform::AppState::background;
    make();
    EXPECT_EQ(service->targetConnectionState(), Target::disconnected);
    int done = 0;
    service->reconnect(false, [&] { ++done; });
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(engine->take().empty());

    service->update(Target::connected, false, [&] { ++done; });
    EXPECT_EQ(engine->take(), std::vector<std::string>{"connect 5.8"});
    engine->answerOk();
    EXPECT_EQ(done, 2);

    service->update(Target::disconnected, false, [&] { ++done; });
    EXPECT_EQ(done, 3);  // does not wait for the engine
    EXPECT_EQ(engine->take(), std::vector<std::string>{"disconnect 15.0"});
    EXPECT_EQ(service->targetConnectionState(), Target::disconnected);
}

TEST_F(ChatService, CreatedOffTheMainThreadReadsTheStateOnTheMainQueue) {
    appState = platform::AppState::background;
    std::thread([&] { make(); }).join();
    EXPECT_EQ(service->targetConnectionState(), Target::connected);
    loop->runPending();
    EXPECT_EQ(service->targetConnectionState(), Target::disconnected);
}

TEST_F(ChatService, ReconnectOfAnEngineNotStartedRunsTheStartUp) {
    for (bool allow : {false, true}) {
        SCOPED_TRACE(allow);
        startIMCalls.clear();
        make();
        int done = 0;
        service->reconnect(allow, [&] { ++done; });
        engine->answer(Err(Err::Case::notStarted));
        EXPECT_TRUE(startIMCalls.empty());  // queued onto the main queue
        loop->runPending();
        ASSERT_EQ(startIMCalls, std::vector<std::string>{allow ? "retry background" : "retry"});
        EXPECT_EQ(done, 0);
        startIMCompletion(std::string("refused"));
        EXPECT_EQ(done, 1);
        EXPECT_TRUE(capture->has(qvlogging::LogLevel::error, "Error in Reconnecting With StartIM to XMPP error refused"));
        engine->take();
    }
}

TEST_F(ChatService, RetryChainTimeoutsAndOutcomes) {
    make();
    // Another failure than notStarted starts the chain.
    service->reconnect(false, {});
    engine->answer(Err(Err::Case::timeout));
    engine->take();
    loop->runPending();
    EXPECT_TRUE(service->rereconnectInProgress());
    service->reReconnect();  // refused while the first runs
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::warning, "reReconnect Already in Progress will not reReconnect"));
    for (int n = 0; n < 4; ++n) {
        engine->answer(n % 2 ? dazererkit::HandlerResult<std::monostate>(Err(Err::Case::timeout))
                             : dazererkit::HandlerResult<std::monostate>(std::monostate{}));  // disconnect
        engine->answer(Err(Err::Case::timeout));                                              // connect
    }
    EXPECT_EQ(engine->take(), (std::vector<std::string>{"disconnect 2.9", "connect 5.8", "disconnect 5.8", "connect 11.6",
                                                        "disconnect 11.6", "connect 23.2", "disconnect 26.1",
                                                        "connect 26.1"}));
    EXPECT_FALSE(service->rereconnectInProgress());
    EXPECT_EQ(xmpp(), AppErrorState::error);
    // The chat is not left down: another chain follows after the back-off's
    // first wait (the lowest draw: 1 s), the one after that twice as late.
    loop->runPending();
    EXPECT_TRUE(engine->pending.empty());
    loop->advance(std::chrono::milliseconds(999));
    EXPECT_TRUE(engine->take().empty());
    loop->advance(std::chrono::milliseconds(1));
    for (int n = 0; n < 4; ++n) {
        engine->answerOk();
        engine->answer(Err(Err::Case::timeout));
    }
    EXPECT_EQ(engine->take().size(), 8u);
    loop->runPending();
    loop->advance(std::chrono::milliseconds(1999));
    EXPECT_TRUE(engine->take().empty());
    loop->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(engine->take(), (std::vector<std::string>{"disconnect 2.9"}));
    EXPECT_EQ(capture->count("Chat server not reached. Next reconnect chain in "), 2);

    // That chain connects at its second attempt; no chain is waiting after it.
    engine->answerOk();
    engine->answer(Err(Err::Case::timeout));
    engine->answerOk();
    engine->answerOk();
    EXPECT_EQ(xmpp(), AppErrorState::ok);
    EXPECT_FALSE(service->rereconnectInProgress());

    // The target turning disconnected stops the chain before its next connect.
    engine->take();
    service->reReconnect();
    engine->answerOk();
    service->update(Target::disconnected, false, {});
    engine->answer(Err(Err::Case::timeout));
    engine->answerOk();  // the update's disconnect
    engine->answerOk();  // the chain's disconnect before attempt 1
    EXPECT_EQ(engine->take(), (std::vector<std::string>{"disconnect 2.9", "connect 5.8", "disconnect 15.0",
                                                        "disconnect 5.8"}));
    EXPECT_FALSE(service->rereconnectInProgress());

    // No chain in the background.
    appState = platform::AppState::background;
    service->scheduleReReconnect();
    loop->runPending();
    EXPECT_TRUE(engine->take().empty());
}

// A chain begun before the chat was shut down and started again belongs to
// the old session: its late answers leave the new session's state alone.
TEST_F(ChatService, RetryChainOfAnEndedSessionLeavesTheNewStateAlone) {
    make();
    service->reReconnect();
    engine->answerOk();  // the chain's first disconnect
    EXPECT_EQ(engine->take(), (std::vector<std::string>{"disconnect 2.9", "connect 5.8"}));
    service->shutdownIM();
    errors->set(AppErrorState::ok, app::AppErrorStateStore::Key::xmpp);
    loop->runPending();
    engine->answer(Err(Err::Case::timeout));  // the old session's connect
    loop->runPending();
    EXPECT_EQ(xmpp(), AppErrorState::ok);
    EXPECT_FALSE(service->rereconnectInProgress());
    EXPECT_TRUE(engine->pending.empty()) << "the chain ends";
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::info,
                             "Reconnect answer ignored. The chat was restarted since the reconnect began"));
}

dazererkit::HealthStatusModel health(dazererkit::HealthCode code) {
    dazererkit::HealthStatusModel model;
    model.code = dazererkit::rawValue(code);
    return model;
}

TEST_F(ChatService, HealthReportsAndTheReconnectTimer) {
    using dazererkit::HealthCode;
    int presenceResets = 0;
    env.resetPresenceCache = [&] { ++presenceResets; };
    make();
    service->onHealthNotification(health(HealthCode::xmppDisconnected));
    EXPECT_EQ(xmpp(), AppErrorState::error);
    EXPECT_EQ(presenceResets, 1);
    loop->runPending();
    EXPECT_TRUE(service->reconnectTimerArmed());
    loop->advance(std::chrono::milliseconds(2900));
    EXPECT_TRUE(engine->take().empty());
    loop->advance(std::chrono::milliseconds(200));
    EXPECT_EQ(engine->take(), std::vector<std::string>{"connect 5.8"});
    engine->answerOk();

    // A connection back within 3 s disarms the timer.
    service->onHealthNotification(health(HealthCode::xmppDisconnected));
    loop->runPending();
    loop->advance(std::chrono::seconds(1));
    service->onHealthNotification(health(HealthCode::xmppConnectDone));
    EXPECT_EQ(xmpp(), AppErrorState::ok);
    // The own user is not on the own roster yet: listed and subscribed;
    // once subscribed, later connects leave the entry alone.
    EXPECT_EQ(engine->take(), (std::vector<std::string>{
                                  "add me@localhost me@localhost",
                                  "subscribe me@localhost me@localhost (Calvoria would like to add you as a contact.)"}));
    engine->roster["me@localhost"] = 4;  // outgoingSubscribed
    loop->advance(std::chrono::seconds(5));
    EXPECT_TRUE(engine->take().empty());
    EXPECT_FALSE(service->reconnectTimerArmed());

    service->onHealthNotification(health(HealthCode::xmppDisconnectDone));
    EXPECT_EQ(xmpp(), AppErrorState::notLogedIn);

    // A heartbeat report means the library gave up the silent server: the
    // same reactions as to a lost connection.
    service->onHealthNotification(health(HealthCode::xmppConnectDone));
    (void)engine->take();
    service->onHealthNotification(health(HealthCode::xmppHeartBeat));
    EXPECT_EQ(xmpp(), AppErrorState::error);
    EXPECT_EQ(presenceResets, 4);
    loop->runPending();
    EXPECT_TRUE(service->reconnectTimerArmed());
    loop->advance(std::chrono::milliseconds(3000));
    EXPECT_EQ(engine->take(), std::vector<std::string>{"connect 5.8"});
    engine->answerOk();

    // A connection that comes up against the target is dropped.
    service->update(Target::disconnected, false, {});
    engine->take();
    service->onHealthNotification(health(HealthCode::xmppConnectDone));
    EXPECT_EQ(engine->take(), std::vector<std::string>{"disconnect 15.0"});
    EXPECT_EQ(capture->count("ChatLib Health Info "), 7);
}

TEST_F(ChatService, DeviceCheckOncePerBuildAndOncePerProcess) {
    using dazererkit::HealthCode;
    ASSERT_TRUE(preferences->set("rescanToken", 1233).ok());
    make();
    // A failed full check keeps the token: the next connect tries again.
    service->onHealthNotification(health(HealthCode::xmppConnectDone));
    engine->answerRepair(Err(Err::Case::timeout));
    EXPECT_EQ(preferences->integer("rescanToken"), 1233);
    EXPECT_FALSE(service->didCheckRepairAtRuntime());
    service->onHealthNotification(health(HealthCode::xmppConnectDone));
    engine->answerRepair(true);
    EXPECT_EQ(preferences->integer("rescanToken"), 1234);
    EXPECT_TRUE(service->didCheckRepairAtRuntime());
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::warning,
                             "Did checkAndRepairServerDeviceData. Did need to repair (checkData and recan)"));
    service->onHealthNotification(health(HealthCode::xmppConnectDone));  // nothing more in this process
    EXPECT_EQ(engine->repairs, (std::vector<int>{3, 3}));

    // The next process of the same build: the data check once.
    engine->repairs.clear();
    make();
    for (int i = 0; i < 2; ++i) service->onHealthNotification(health(HealthCode::xmppConnectDone));
    engine->answerRepair(false);
    service->onHealthNotification(health(HealthCode::xmppConnectDone));
    EXPECT_EQ(engine->repairs, (std::vector<int>{1, 1}));  // the second ran before the first answered
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::info,
                             "Did checkAndRepairServerDeviceData. No need to repair  (checkData)"));
    EXPECT_EQ(VelistoMessageHandler::buildNumberFrom("77"), 77);
    for (const char* bad : {"", "12a", "x"}) EXPECT_EQ(VelistoMessageHandler::buildNumberFrom(bad), 1);
}

TEST_F(ChatService, RefusedLoginRestartsOnceThenStaysDownUntilAConnectRequest) {
    int reloads = 0;
    env.reloadAuthInfo = [&](std::function<void()> done) {
        ++reloads;
        done();
    };
    make();
    auto refuse = [&] {
        service->onHealthNotification(health(dazererkit::HealthCode::xmppAuthFailed));
        loop->advance(std::chrono::milliseconds(1900));
        const int before = restarts;
        loop->advance(std::chrono::milliseconds(200));
        return restarts - before;
    };
    EXPECT_EQ(refuse(), 1);  // first refusal: reload and restart
    EXPECT_EQ(engine->take(), std::vector<std::string>{"logOff  false"});
    EXPECT_EQ(refuse(), 0);  // same password refused again: stays down
    EXPECT_EQ(xmpp(), AppErrorState::error);
    EXPECT_EQ(reloads, 2);
    password = "new";  // the reload brought a new password
    EXPECT_EQ(refuse(), 1);
    EXPECT_EQ(refuse(), 0);
    service->update(Target::connected, false, {});  // e.g. foreground
    EXPECT_EQ(refuse(), 1);
    // A successful login forgets the refusal as well.
    service->onHealthNotification(health(dazererkit::HealthCode::xmppConnectDone));
    EXPECT_EQ(refuse(), 1);
}

// A refused login is answered by one restart with the reloaded password:
// neither the connect nor a running retry chain logs in again with the
// password just refused, and the refusals of one burst (the engine's own
// reconnects meet the old password too) restart once.
TEST_F(ChatService, RefusedLoginStartsNoRetryChainAndOneRestartPerBurst) {
    int reloads = 0;
    env.reloadAuthInfo = [&](std::function<void()> done) {
        ++reloads;
        done();
    };
    make();
    service->reconnect(false, {});
    engine->answer(Err(Err::Case::authFailed));
    loop->runPending();
    EXPECT_FALSE(service->rereconnectInProgress());
    EXPECT_EQ(engine->take(), std::vector<std::string>{"connect 5.8"});
    EXPECT_TRUE(engine->pending.empty());
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::error,
                             "Error in Reconnecting to XMPP error authFailed Will not rereconnect: the chat restarts "
                             "with the reloaded password"));

    // A chain begun for another failure ends at the refusal.
    service->reReconnect();
    engine->answerOk();
    engine->answer(Err(Err::Case::authFailed));
    EXPECT_EQ(engine->take(), (std::vector<std::string>{"disconnect 2.9", "connect 5.8"}));
    EXPECT_TRUE(engine->pending.empty());
    EXPECT_FALSE(service->rereconnectInProgress());

    // The password changed at the server; the reload brings the new one.
    const auto refused = [&] { service->onHealthNotification(health(dazererkit::HealthCode::xmppAuthFailed)); };
    refused();
    password = "new";
    loop->advance(std::chrono::milliseconds(500));
    refused();
    loop->advance(std::chrono::milliseconds(1000));
    refused();
    loop->advance(std::chrono::milliseconds(600));
    EXPECT_EQ(restarts, 1);
    loop->advance(std::chrono::seconds(3));
    // One restart with the new password, and the chat it starts is not
    // logged off again as if the new password had been refused.
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(engine->take(), std::vector<std::string>{"logOff  false"});
    EXPECT_EQ(capture->count("Chat stays down"), 0);
    // Once the restart ran, a refusal is a new one.
    password = "newer";
    refused();
    loop->advance(std::chrono::milliseconds(2100));
    EXPECT_EQ(restarts, 2);
    EXPECT_EQ(reloads, 2);
}

TEST_F(ChatService, ShutdownAndRemoval) {
    const auto repo = folder->path() / "repo.sqlite";
    env.chatLibDBPath = [](const std::optional<std::string>& user) {
        return std::filesystem::path("/chat/" + user.value_or("default") + ".db");
    };
    env.appRepositoryDBPath = [repo](const std::optional<std::string>&) { return repo; };
    make();
    for (bool remove : {false, true}) {
        std::ofstream(repo) << "x";
        engine->logOffError = Err(Err::Case::startUpInProgress);
        service->shutdownImAndRemove(std::string("alice"), remove);
        EXPECT_EQ(engine->take(), std::vector<std::string>{"logOff /chat/alice.db true"});
        EXPECT_EQ(std::filesystem::exists(repo), !remove);
    }
    EXPECT_EQ(capture->count("error in Shutting down chatlib: "), 2);
    engine->logOffError.reset();
    service->shutdownIM();
    EXPECT_EQ(engine->take(), std::vector<std::string>{"logOff  false"});
    EXPECT_EQ(restarts, 1);
}

TEST_F(ChatService, LockFolderReleasesOnlyOldFilesNobodyHolds) {
    namespace fs = std::filesystem;
    const auto old = env.lockFolder / "old.lock";
    const auto fresh = env.lockFolder / "fresh.lock";
    const auto held = env.lockFolder / "held.lock";
    for (const auto& p : {old, fresh, held}) std::ofstream(p) << "";
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(old, now - std::chrono::seconds(10));
    fs::last_write_time(held, now - std::chrono::seconds(10));
    fs::last_write_time(fresh, now - std::chrono::seconds(1));

    // A second process holds the lock on one old file.
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open(held.c_str(), O_RDWR);
        char byte = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &byte, 1);
        (void)!::read(release[0], &byte, 1);
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    make();
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_TRUE(fs::exists(held));
    ASSERT_EQ(::write(release[1], "x", 1), 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

}  // namespace
