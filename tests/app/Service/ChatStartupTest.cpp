// The service object's chat start-up over a scripted chat engine and a
// real message repository in a private folder: the startIM decisions, the
// start result's chat state and the repository state reactions.
#include <atomic>
#include <future>

#include "ScriptedChatEngine.h"
#include "StoredToken.h"
#include "app/Service/QVServiceManager/KurzwahlManager.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/QVServiceManager/ServiceChatStartup.h"
#include "framework/Keychain/RESTUserData.h"
#include "framework/Keychain/SetupDataLoadingResult.h"

namespace {

using app::AppErrorState;
using app::QVServiceManager;
using Case = framework::QVServiceManagerError::Case;
using Data = framework::SetupDataLoadingResult;
using X = app::AppErrorStateStore::XMPPError;
using Err = dazererkit::MessageHandlerError;

class ChatStartup : public apptest::ChatServiceFixture {
protected:
    void SetUp() override {
        ChatServiceFixture::SetUp();
        env.applicationState = [this] { return appState.load(); };
        env.hardwareIdentifier = [] { return std::optional<std::string>("HW1"); };
        env.deviceName = [] { return std::string("Desk"); };
        env.lockFolder = folder->path() / "lock";
        std::filesystem::create_directories(env.lockFolder);
        service = app::VelistoMessageHandler::make(env);
        auto serviceEnv = environment();
        serviceEnv.errorStateStore = errors.get();
        serviceEnv.applicationState = [this] { return appState.load(); };
        serviceEnv.chat = service;
        serviceEnv.chatService = nullptr;
        serviceEnv.chatStartData = [this] {
            ++dataReads;
            if (platform::MainQueue::isMainThread()) ++dataReadsOnMain;
            if (manager && manager->restControllerManager()) ++dataReadsWithRest;
            std::lock_guard lock(dataMutex);
            return data;
        };
        serviceEnv.presenceDatabaseAvailable = [this] { ++presenceOpened; };
        manager = QVServiceManager::create(serviceEnv);
        data = Data::success(setupData(folder->path() / "repo.db"));
    }
    void TearDown() override {
        if (service) service->appRepository()->closeStore();
        manager.reset();
        ChatServiceFixture::TearDown();
    }
    dazererkit::SetupData setupData(const std::filesystem::path& repository) {
        return {"u@localhost", "pw", (folder->path() / "conv.db").string(), repository.string(),
                std::vector<uint8_t>(32, 3), "localhost", folder->path().string(), 5222, dazererkit::ChatLibLogLevel{}};
    }
    // Runs startIM off the main thread (as its callers do) and waits for its result.
    std::optional<framework::QVServiceManagerError> startIM(bool retry, bool allowBackground = false) {
        std::promise<QVServiceManager::ServiceResult> promise;
        auto result = promise.get_future();
        std::atomic<int> calls{0};
        std::thread caller([&] {
            manager->chatStartup().startIM(retry, platform::AppState::active, allowBackground, [&](QVServiceManager::ServiceResult r) {
                if (++calls == 1) promise.set_value(r);
            });
        });
        caller.join();
        EXPECT_TRUE(waitFor([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        auto value = result.get();
        EXPECT_EQ(calls.load(), 1);
        if (value.ok()) return std::nullopt;
        return value.error();
    }
    int engineStarts() {
        int n = 0;
        for (const auto& call : engine->take()) n += call.rfind("start ", 0) == 0;
        return n;
    }

    std::shared_ptr<QVServiceManager> manager;
    std::atomic<platform::AppState> appState{platform::AppState::active};
    std::atomic<int> dataReads{0};
    std::atomic<int> dataReadsOnMain{0};
    std::atomic<int> dataReadsWithRest{0};
    std::atomic<int> presenceOpened{0};
    std::mutex dataMutex;
    Data data = Data::failure(Data::Case::missingUserData);
};

TEST_F(ChatStartup, StartsTheEngineWithTheRepositoryOpen) {
    (void)preferences->set("chatLibLstQueryTime", 12.5);
    EXPECT_EQ(startIM(true), std::nullopt);
    EXPECT_EQ(engineStarts(), 1);
    EXPECT_EQ(xmpp(), AppErrorState::ok);
    EXPECT_EQ(service->appRepository()->state(), dazererkit::AppRepositoryState::openend);
    // The ratchet database was not on disk: the last query time is forgotten.
    EXPECT_FALSE(preferences->real("chatLibLstQueryTime").has_value());
    EXPECT_EQ(capture->count("Startim Up IM. DB is not on Disk. Will Reset querry Timestamp"), 1);
    EXPECT_EQ(capture->count("Chat init success"), 1);
}

TEST_F(ChatStartup, CalledOnTheMainThreadTheDecisionRunsElsewhere) {
    std::atomic<bool> done{false};
    std::atomic<bool> onMain{true};
    manager->chatStartup().startIM(false, platform::AppState::active, false, [&](QVServiceManager::ServiceResult) {
        onMain = platform::MainQueue::isMainThread();
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
    EXPECT_FALSE(onMain.load());
    EXPECT_EQ(dataReads.load(), 1);
    EXPECT_EQ(dataReadsOnMain.load(), 0);  // nothing decided on the caller's thread
}

TEST_F(ChatStartup, ChatDisabledIsASuccessWithoutTouchingTheKeychain) {
    settings->disableChatSynced.setWrappedValue(true);
    EXPECT_EQ(startIM(true), std::nullopt);
    EXPECT_EQ(xmpp(), AppErrorState::notEnabled);
    EXPECT_EQ(dataReads.load(), 0);
    EXPECT_EQ(engineStarts(), 0);
    EXPECT_EQ(refreshes, std::vector<bool>{false});
}

TEST_F(ChatStartup, MissingDataRetriesOnceThenReportsNoUserData) {
    struct Row {
        Data::Case missing;
        bool retry;
        int reads;
        std::optional<X> detail;
    };
    const Row rows[] = {
        {Data::Case::missingUserData, true, 2, X::missingUserData},
        {Data::Case::missingUserData, false, 1, X::missingUserData},
        {Data::Case::missingDBKey, false, 1, X::missingDBKey},
        {Data::Case::missingDBKeyExistingRepositoryies, false, 1, X::missingDBKeyExistingRepositoryies},
        {Data::Case::chatDisabled, false, 1, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.missing));
        {
            std::lock_guard lock(dataMutex);
            data = Data::failure(row.missing);
        }
        dataReads = 0;
        refreshes.clear();
        const auto error = startIM(row.retry);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), Case::noUserData);
        EXPECT_EQ(dataReads.load(), row.reads);
        // No repository opens to refresh the PBX's lists: the start does, once.
        EXPECT_EQ(refreshes, std::vector<bool>{false});
        EXPECT_EQ(xmpp(), AppErrorState::notLogedIn);
        if (row.detail) {
            EXPECT_EQ(errors->lastXMPPError(), row.detail);
        }
        EXPECT_EQ(engineStarts(), 0);
    }
}

TEST_F(ChatStartup, BackgroundClosedRepositoryAndRunningStart) {
    // In the background the repository is opened, but the engine is not started.
    appState = platform::AppState::background;
    auto error = startIM(true, false);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Case::invalidApplicationState);
    EXPECT_EQ(service->appRepository()->state(), dazererkit::AppRepositoryState::openend);
    EXPECT_EQ(engineStarts(), 0);
    EXPECT_EQ(xmpp(), AppErrorState::inProgress);
    // Allowed in the background it starts.
    EXPECT_EQ(startIM(true, true), std::nullopt);
    EXPECT_EQ(engineStarts(), 1);
    appState = platform::AppState::active;

    // A repository that cannot be opened (its path is a folder): no engine start.
    service->appRepository()->closeStore();
    {
        std::lock_guard lock(dataMutex);
        data = Data::success(setupData(folder->path() / "lock"));
    }
    refreshes.clear();
    error = startIM(true);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Case::appRepostoryNotOpen);
    EXPECT_EQ(engineStarts(), 0);
    EXPECT_EQ(refreshes, std::vector<bool>{false}) << "the PBX's lists refreshed without the repository";
    EXPECT_EQ(capture->count("Error. Message DB not Open. Will not start XMPP"), 1);
}

TEST_F(ChatStartup, EngineFailureIsRepairedOnceButARunningStartIsNot) {
    engine->startResult = Err(Err::Case::timeout);
    auto error = startIM(true);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Case::velistoMessageHandler);
    EXPECT_EQ(dataReads.load(), 2);
    EXPECT_EQ(engineStarts(), 2);
    EXPECT_EQ(capture->count("Chat error. will load auth and retry."), 1);

    // A start that meets another one running: no repair.
    dataReads = 0;
    engine->startResult = 0;
    std::optional<framework::QVServiceManagerError> inner;
    engine->duringStart = [&] {
        engine->duringStart = nullptr;
        inner = startIM(true);
    };
    EXPECT_EQ(startIM(true), std::nullopt);
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->kind(), Case::velistoMessageHandler);
    ASSERT_TRUE(inner->messageHandlerValue());
    EXPECT_EQ(inner->messageHandlerValue()->kind(), framework::VelistoMessageHandlerError::Case::startupInProgress);
    EXPECT_EQ(dataReads.load(), 2);
}

TEST_F(ChatStartup, StartResultsSetTheChatState) {
    using F = framework::QVServiceManagerError;
    using V = framework::VelistoMessageHandlerError;
    auto engineError = [](const char* name) {
        return F::velistoMessageHandler(V::messageHandler(framework::ForeignError{std::string("MessageHandlerError.") + name, name}));
    };
    struct Row {
        const char* name;
        QVServiceManager::ServiceResult result;
        AppErrorState state;
        const char* line;
    };
    const Row rows[] = {
        {"success", velisto::Unit{}, AppErrorState::inProgress, nullptr},
        {"engine start running", engineError("startUpInProgress"), AppErrorState::inProgress,
         "Result for IM Regsiter with Error(startUpInProgress): "},
        {"already started", engineError("alreadyStarted"), AppErrorState::ok,
         "Result for IM Regsiter Already Started (GlobalStateInfo.shared.set)"},
        {"other engine error", engineError("timeout"), AppErrorState::error, "Result for IM Regsiter with MHError Error: "},
        {"own start running", F::velistoMessageHandler(V::startupInProgress()), AppErrorState::error,
         "Result for IM Regsiter with Error: "},
        {"background", F::invalidApplicationState(), AppErrorState::error, "Result for IM Regsiter with Error: "},
        {"no data", F::noUserData(), AppErrorState::error, "Result for IM Regsiter with Error: "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        errors->set(AppErrorState::inProgress, app::AppErrorStateStore::Key::xmpp, std::nullopt, std::nullopt);
        const int before = row.line ? capture->count(row.line) : 0;
        manager->chatStartup().handleStartIMResult(row.result);
        EXPECT_EQ(xmpp(), row.state);
        if (row.line) {
            EXPECT_EQ(capture->count(row.line), before + 1);
        }
    }
}

TEST_F(ChatStartup, NoLoggedInUserCompletesWithoutAStart) {
    std::atomic<bool> done{false};
    manager->chatStartup().initializeCacheAndStartupIM([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
    EXPECT_EQ(dataReads.load(), 0);
    EXPECT_FALSE(manager->kurzwahlManager().lastCachedKurzwahl().has_value());
}

// A keyring that opens late shows the login a main-queue hop before the
// service adopts it. A chat start in between used to go ahead without the
// REST manager, so its lists' refresh asked nothing of the server, and the
// adoption did not start the chat again: the lists stayed old until the
// window was left and came back to.
TEST_F(ChatStartup, ALoginShownBeforeItsAdoptionStartsTheChatOnceAdopted) {
    const auto login = std::make_shared<framework::RESTUserData>("pbx.invalid", apptest::freshStoredToken());
    ASSERT_TRUE(keychain->updateRestUserData(login).ok());
    std::atomic<bool> done{false};
    manager->chatStartup().initializeCacheAndStartupIM([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
    EXPECT_EQ(dataReads.load(), 0) << "the chat started before the login was in use";
    EXPECT_EQ(capture->count("The stored login is not in use yet: the chat starts once it is"), 1);

    manager->loginBecameAvailable(login);
    EXPECT_EQ(capture->count("The login became readable after the start: the chat starts"), 1);
    // The start runs on the pool: it is over before the fixture goes.
    EXPECT_TRUE(waitFor([&] { return capture->count("Chat init success") == 1; })) << "the adoption did not start the chat";
    EXPECT_EQ(dataReadsWithRest.load(), 1);
    EXPECT_EQ(dataReads.load(), 1);
}

TEST_F(ChatStartup, RepositoryOpeningAndClosing) {
    refreshes.clear();
    manager->chatStartup().appRepositoryDidChangeState(dazererkit::AppRepositoryState::openend);
    EXPECT_EQ(capture->count("App Repostiory State Changed to Open"), 1);
    EXPECT_EQ(refreshes, std::vector<bool>{false});
    EXPECT_EQ(presenceOpened.load(), 1);
    manager->chatStartup().appRepositoryDidChangeState(dazererkit::AppRepositoryState::closed);
    EXPECT_EQ(capture->count("App Repostiory State Changed to Closed"), 1);
    EXPECT_EQ(presenceOpened.load(), 1);
}

// A log-off that meets a start in progress asks again after each pause
// until the start is over, and gives up with the start's refusal; other
// refusals are not asked again. A first start still running is waited for
// before the log-off, which would otherwise find nothing to do.
TEST(ChatLogOffAfterStart, AsksAgainOnlyWhileAStartRuns) {
    struct Case {
        int refusedAsStarting;
        std::optional<Err> otherError;
        int attempts;
        int expectedLogOffs;
        std::optional<Err::Case> expectedError;
        int firstStartRunningFor = 0;  // looks at a first start still running
        int expectedPauses = expectedLogOffs - 1;
    };
    const std::vector<Case> cases{
        {0, std::nullopt, 5, 1, std::nullopt},
        {3, std::nullopt, 5, 4, std::nullopt},
        {9, std::nullopt, 5, 5, Err::Case::startUpInProgress},
        {0, Err(Err::Case::notStarted), 5, 1, Err::Case::notStarted},
        // A first start is not "started": its log-off would succeed at once,
        // so the end of the start is waited for first.
        {0, std::nullopt, 5, 1, std::nullopt, 2, 2},
        {1, std::nullopt, 5, 2, std::nullopt, 2, 3},
        // Waiting uses up the attempts; the one log-off after them still runs.
        {0, std::nullopt, 3, 1, std::nullopt, 9, 2},
    };
    for (const auto& c : cases) {
        apptest::ScriptedEngine engine;
        engine.logOffsRefusedAsStarting = c.refusedAsStarting;
        engine.logOffError = c.otherError;
        engine.startRunningFor = c.firstStartRunningFor;
        int pauses = 0;
        const auto result = app::logOffFromChatAfterStart(engine, "store", true, c.attempts, [&pauses] { ++pauses; });
        SCOPED_TRACE(testing::Message() << "refused " << c.refusedAsStarting << ", start running for "
                                        << c.firstStartRunningFor);
        EXPECT_EQ(engine.calls, std::vector<std::string>(static_cast<std::size_t>(c.expectedLogOffs), "logOff store true"));
        EXPECT_EQ(pauses, c.expectedPauses);
        EXPECT_EQ(result.ok(), !c.expectedError);
        if (c.expectedError && !result.ok()) {
            EXPECT_EQ(result.error().kind(), *c.expectedError);
        }
    }
}

}  // namespace
