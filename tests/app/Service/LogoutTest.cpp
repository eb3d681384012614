// The logout against the HTTPS test server: the server steps before the
// local reset, the local reset without a session or a server, the chat
// steps by the database flag, `didLogout` one second after the completion
// on the main queue's fake clock, and nothing of the old login in memory.

#include "ErrorStoreForTests.h"
#include "RecordingSIPLink.h"
#include "RestServiceFixture.h"
#include "app/Models/AppErrorStateStore.h"
#include "app/Service/LogoutService.h"
#include "app/Service/QVServiceManager/KurzwahlManager.h"
#include "framework/Keychain/IMUserData.h"

namespace {

using apptest::pbx;
using apptest::pbxRequestsTo;
using apptest::route;

// The chat service, recording each step with the number of server
// requests seen when it ran.
struct LogoutChat final : app::ChatServiceLink {
    // Guards steps, which the chat calls append to while the test body may be reading from another
    // thread.
    std::mutex mutex;
    std::vector<std::pair<std::string, std::size_t>> steps;
    void step(std::string name) {
        // The server is asked before the lock is taken, so the lock covers the append alone. If
        // the request log cannot be read the count is 0, which the session test then reports as a
        // mismatch with the requests sent.
        auto all = pbx().server->requests();
        std::lock_guard lock(mutex);
        steps.emplace_back(std::move(name), all ? all->size() : 0);
    }
    void registerRepositoryDelegate(std::weak_ptr<app::QVServiceManager>) override {}
    void updateChatLocalization(std::function<void()> completion) override { completion(); }
    // Runs inside the chat's reset step, in the middle of the local reset.
    std::function<void()> duringReset;
    void resetCachedLists() override {
        // The step is recorded, and the lock released, before the hook runs, so a hook may block
        // for long or call names() without a deadlock.
        step("resetCachedLists");
        if (duringReset) duringReset();
    }
    void shutdownIM() override { step("shutdownIM"); }
    void shutdownImAndRemove(const std::optional<std::string>& user, bool remove) override {
        step("shutdownImAndRemove " + user.value_or("<none>") + (remove ? " true" : " false"));
    }
    void closeStore() override { step("closeStore"); }
    // Returns a copy without the request counts, for tests that care about the order of the steps
    // alone.
    std::vector<std::string> names() {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (const auto& s : steps) out.push_back(s.first);
        return out;
    }
};

class Logout : public apptest::RestServiceFixture {
protected:
    // The base set-up comes first because the error store is built from its settings, logger and
    // center. The device identifier set here is the one expected later in the path of the
    // push-token requests.
    void SetUp() override {
        RestServiceFixture::SetUp();
        errors = apptest::makeErrorStore(settings, logger, center);
        settings->identifierForVendorAndApp.setWrappedValue(std::string("device-1"));
    }
    // The options of the logout service hold a shared pointer to the service, so it is released
    // before the base tears the service down. The error store goes last because the service
    // environment refers to it by raw pointer.
    void TearDown() override {
        logoutService.reset();
        RestServiceFixture::TearDown();
        errors.reset();
    }
    // Needs the error store from SetUp, since it passes on its raw pointer. The application counts
    // as active in all these tests.
    void adjust(app::ServiceEnvironment& env) override {
        env.chatService = logoutChat;
        env.sipLink = link;
        env.errorStateStore = errors.get();
        env.applicationState = [] { return platform::AppState::active; };
    }
    // Fills each place that expectNothingOfTheLoginLeft() inspects for credentials: chat login,
    // database key, password and auth info. Without these values the checks after a logout would
    // pass on an empty store.
    void startLoggedIn() {
        start();
        ASSERT_TRUE(keychain->setImUserData(std::make_shared<framework::IMUserData>("chat.example", "ann", "chatpw")).ok());
        ASSERT_TRUE(keychain->setImDataBaseKey(framework::QZKeychain::Bytes{1, 2, 3}).ok());
        ASSERT_TRUE(keychain->setUserPassword(std::string("secret")).ok());
        service->updateAuthInfo(framework::AuthInfo{"Ann", "ann", "7", "7b", "sip.b", "wss://b", "pw", "chat.b", 1});
        app::LogoutService::Options options;
        options.service = [s = service] { return s; };
        // Records the deletion instead of touching files. User "ann" with both flags becomes "ann
        // chatLib messages", so one entry shows who was meant and which databases.
        options.removeDazErerDBs = [this](const std::optional<std::string>& user, bool chatLib, bool messages) {
            removals.push_back(user.value_or("<none>") + (chatLib ? " chatLib" : "") + (messages ? " messages" : ""));
        };
        logoutService = std::make_unique<app::LogoutService>(options);
    }
    // Runs the settings' logout until its completion.
    bool logout(bool deleteMessageDB, bool hasSession) {
        return await<bool>([&](auto done) {
            logoutService->logout(deleteMessageDB, hasSession, [done] { done(true); });
        }).has_value();
    }
    // Looks at the stored values and at the objects that could still hold them. The push manager
    // is asked separately from the service because it has its own access to a REST manager. The
    // migration flag and the database key are the two things that must survive.
    void expectNothingOfTheLoginLeft() {
        EXPECT_FALSE(keychain->restUserData(true));
        EXPECT_FALSE(keychain->imUserData());
        EXPECT_FALSE(keychain->userPassword());
        EXPECT_FALSE(keychain->authInfo());
        EXPECT_TRUE(keychain->keychainMigrationCompleted());
        EXPECT_EQ(keychain->imDataBaseKey(), (framework::QZKeychain::Bytes{1, 2, 3})) << "the chat database key stays";
        EXPECT_FALSE(service->restControllerManager());
        EXPECT_FALSE(service->dndPushPanager().restControllerManager());
        EXPECT_FALSE(service->currentAuthInfo());
        EXPECT_FALSE(service->kurzwahlManager().lastCachedKurzwahl());
        EXPECT_EQ(settings->restControllerManagerVersion.wrappedValue(), 0);
    }

    std::shared_ptr<LogoutChat> logoutChat = std::make_shared<LogoutChat>();
    std::shared_ptr<apptest::RecordingSIPLink> link = std::make_shared<apptest::RecordingSIPLink>();
    std::unique_ptr<app::AppErrorStateStore> errors;
    std::unique_ptr<app::LogoutService> logoutService;
    std::vector<std::string> removals;
};

TEST_F(Logout, WithSessionTheServerStepsComeFirstThenEverythingLocalGoes) {
    // The wildcard accepts the push-token requests whatever follows the prefix, so their number is
    // left open.
    ASSERT_TRUE(route("DELETE", "/api/v1/pushtokens/*", 200, "{}"));
    ASSERT_TRUE(route("DELETE", "/api/v1/oauth-token", 200, "{}"));
    startLoggedIn();
    // Puts an entry into the speed-dial cache, so that its absence after the logout means it was
    // dropped.
    service->kurzwahlManager().setLastCachedKurzwahl(app::KurzwahlManager::Keys{});
    // Forgets the login's own requests. From here on the log holds what the logout sends and
    // nothing else.
    ASSERT_TRUE(pbx().server->clearRequests());

    ASSERT_TRUE(logout(false, true));
    auto all = pbx().server->requests();
    ASSERT_TRUE(all);
    std::vector<std::string> sent;
    for (const auto& r : *all) sent.push_back(r.method + " " + r.path);
    ASSERT_GE(sent.size(), 2u);
    // Revoking the token must be the last request, as the push-token requests before it still need
    // a valid login.
    EXPECT_EQ(sent.back(), "DELETE " + std::string(apptest::kRestPrefix) + "/api/v1/oauth-token");
    // Checks every request but the last; rfind at position 0 is a prefix test. With three
    // requests, indexes 0 and 1 must be push-token deletes and index 2 the token itself.
    for (std::size_t i = 0; i + 1 < sent.size(); ++i) EXPECT_EQ(sent[i].rfind("DELETE " + std::string(apptest::kRestPrefix) + "/api/v1/pushtokens/device-1/", 0), 0u) << sent[i];
    {
        std::lock_guard lock(logoutChat->mutex);
        ASSERT_FALSE(logoutChat->steps.empty());
        EXPECT_EQ(logoutChat->steps.front().first, "resetCachedLists");
        // The step stored how many requests the server had seen when it ran. If two were sent in
        // all, it must read 2; a 1 would mean the reset overtook the server steps.
        EXPECT_EQ(logoutChat->steps.front().second, sent.size()) << "the local reset starts after the server steps";
    }
    // Without the database flag the chat is only shut down; the variant that also removes data
    // must not appear.
    EXPECT_EQ(logoutChat->names(), (std::vector<std::string>{"resetCachedLists", "shutdownIM", "closeStore"}));
    EXPECT_TRUE(removals.empty()) << "the chat databases stay";
    expectNothingOfTheLoginLeft();
    EXPECT_EQ(capture->count("Will Execute Logout. DeleteMessageDB: false"), 1);

    // Nothing sends the revoked token afterwards: the operations that check
    // only the REST manager refuse.
    ASSERT_TRUE(pbx().server->clearRequests());
    auto speedDial = await<app::ListLoadResult<framework::Kurzwahl>>(
        [&](auto done) { service->kurzwahlManager().loadKurzwahlListe(true, std::move(done)); });
    // Two levels are checked: the outer optional says that the callback came, the inner result
    // that it carries an error. A call that never answers would fail here as well.
    ASSERT_TRUE(speedDial && !*speedDial);
    EXPECT_EQ(speedDial->error().kind(), framework::QVServiceManagerError::Case::noUserData);
    auto voicemail = await<app::QVServiceManager::ServiceResult>([&](auto done) {
        service->setVoiceMail(std::make_shared<app::QVVoiceMail>(), true, std::move(done));
    });
    ASSERT_TRUE(voicemail && !*voicemail);
    EXPECT_EQ(voicemail->error().kind(), framework::QVServiceManagerError::Case::noUserData);
    auto all2 = pbx().server->requests();
    ASSERT_TRUE(all2);
    EXPECT_TRUE(all2->empty());

    // The completion came first; the flag follows one second later.
    EXPECT_FALSE(logoutService->didLogout());
    // Stops one millisecond short of the second, so the next step proves the exact delay: false at
    // 999 ms, true at 1000 ms.
    loop->advance(std::chrono::milliseconds(999));
    EXPECT_FALSE(logoutService->didLogout());
    loop->advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(logoutService->didLogout());
}

TEST_F(Logout, LocalResetSendsNothingAndDeletesTheDatabasesOnRequest) {
    startLoggedIn();
    ASSERT_TRUE(pbx().server->clearRequests());
    bool done = false;
    // Calls the local reset directly, without the server steps that logout() puts before it when
    // there is a session.
    logoutService->logoutAndResetValues(true, std::string("ann"), false, [&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    auto all = pbx().server->requests();
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->empty()) << "a local reset sends nothing";
    EXPECT_EQ(logoutChat->names(),
              (std::vector<std::string>{"resetCachedLists", "shutdownImAndRemove ann true", "closeStore"}));
    EXPECT_EQ(removals, std::vector<std::string>{"ann chatLib messages"}) << "deleted after the store was closed";
    expectNothingOfTheLoginLeft();
    int seen = 0;
    // Subscribes after the completion but before the clock moves. Adding the bool counts true
    // values only, so a false delivered on subscribing does not matter, while a second true would
    // give 2. The token must stay in scope to keep the subscription.
    auto token = logoutService->didLogoutPublisher().sink([&](bool value) { seen += value; });
    loop->advance(std::chrono::seconds(1));
    EXPECT_TRUE(logoutService->didLogout());
    EXPECT_EQ(seen, 1);
}

// The start-up's version answer, held by the server, lands while the local
// reset runs: it is of the server just left, and the version stays reset.
TEST_F(Logout, AVersionAnswerDuringTheLocalResetLeavesTheVersionReset) {
    ASSERT_TRUE(apptest::resetPbx(false));
    // Set before the login, because the request to be held is one that the start-up sends.
    ASSERT_TRUE(pbx().server->setRoute({"GET", std::string(apptest::kRestPrefix) + "/api/version", {}, 200,
                                        {{"Content-Type", "application/json"}},
                                        R"({"apiVersion":9,"buildInfos":"b","serverVersion":"5.1"})", 400}));
    startLoggedIn();
    // Keeps the reset waiting in its chat step until the late answer has written version 9, or for
    // at most 300 times 10 ms, about three seconds. Giving up is no failure: an answer that was
    // ignored never writes the 9.
    logoutChat->duringReset = [this] {
        for (int i = 0; i < 300 && settings->restControllerManagerVersion.wrappedValue() != 9; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    bool done = false;
    logoutService->logoutAndResetValues(true, std::string("ann"), false, [&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    // A 9 here would mean that the old server's answer outlived the reset, either because it came
    // afterwards or because the version was cleared too early.
    EXPECT_EQ(settings->restControllerManagerVersion.wrappedValue(), 0);
}

TEST_F(Logout, WithTheServerDownTheLocalResetStillRunsInFull) {
    startLoggedIn();
    // Installed after the login, so only the logout meets it. The wildcard covers both the
    // push-token requests and the token revocation.
    ASSERT_TRUE(pbx().server->setRoute({"DELETE", std::string(apptest::kRestPrefix) + "/*", {}, 500, {}, "", 0, true}));
    // The completion has to arrive although each server step fails; a logout that stopped at the
    // first error would never get to the local steps.
    ASSERT_TRUE(logout(true, true));
    EXPECT_EQ(logoutChat->names(),
              (std::vector<std::string>{"resetCachedLists", "shutdownImAndRemove ann true", "closeStore"}));
    EXPECT_EQ(removals, std::vector<std::string>{"ann chatLib messages"});
    expectNothingOfTheLoginLeft();
}

// A logout while the keyring is locked: its deletes are refused, yet neither
// the cache nor the later unlock brings the old login back.
TEST_F(Logout, ALogoutWhileTheKeyringIsLockedStaysDoneWhenItIsUnlocked) {
    startLoggedIn();
    // Makes sure a REST manager exists at first, otherwise its absence after the logout would
    // prove nothing.
    ASSERT_TRUE(service->restControllerManager());
    // From here on the store refuses access, so the login entries cannot be deleted and are still
    // stored when it opens again.
    store->setFailure(platform::KeychainStatus::unavailable);
    bool done = false;
    logoutService->logoutAndResetValues(false, std::string("ann"), false, [&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_FALSE(service->restControllerManager());
    EXPECT_FALSE(keychain->restUserData(false)) << "the cache outlived the logout";

    // Lifts the failure and then reports the unlock, in that order, so that whatever reacts to the
    // report can read the store. The clock step lets delayed reactions run before the checks.
    store->setFailure(std::nullopt);
    keychain->storeUnlocked();
    loop->advance(std::chrono::milliseconds(100));
    EXPECT_FALSE(service->restControllerManager()) << "the unlock logged the old account in again";
    EXPECT_FALSE(service->loggedIn());
    // Checks the log too, since a renewed login could have started without being visible in the
    // service state yet.
    EXPECT_EQ(capture->count("The keyring was unlocked after the start"), 0);
}

}  // namespace
