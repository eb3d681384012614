// The presence manager's publishers: the re-read of one user when the
// connection is up, the reload of all users, the publishers of the stored
// conversations and the changes the presence cache reports.
#include <gtest/gtest.h>

#include <thread>

#include <QVLogging/Logger.h>

#include "app/Service/PEPStateManager.h"
#include "app/Service/PresenceStateCache/PresenceStateCache.h"

namespace {

using K = dazererkit::PEPState::Kind;

// Builds a whole state to compare with, so a check with == covers the text as well as the kind.
// Without a text argument the text stays unset, which is not the same as an empty string.
dazererkit::PEPState pepStateOf(K kind, std::optional<std::string> text = std::nullopt) {
    dazererkit::PEPState state;
    state.kind = kind;
    state.text = std::move(text);
    return state;
}

// A server in memory. The environment's callbacks capture this object, so it has to outlive the
// manager and stay where it is; each test declares it first. They read the fields when called, so
// a test can change connected or states after the manager was built.
struct PepServer {
    bool connected = true;
    std::map<std::string, dazererkit::PEPState> states;
    std::vector<std::string> reads;
    std::vector<std::string> conversations;

    app::PEPStateManager::Environment environment() {
        app::PEPStateManager::Environment env;
        env.connected = [this] { return connected; };
        // Notes the user, then completes before returning, so results can be checked right after
        // the call. A user missing from states is answered with nullopt.
        env.readState = [this](const std::string& user, app::PEPStateManager::StateCompletion done) {
            reads.push_back(user);
            auto it = states.find(user);
            done(it == states.end() ? std::nullopt : std::optional<dazererkit::PEPState>(it->second));
        };
        env.ownUser = [] { return std::string("me@x"); };
        env.conversationUsers = [this] { return conversations; };
        // Runs the work inline, which spares the tests any waiting for a reload.
        env.background = [](std::function<void()> work) { work(); };
        return env;
    }
};

TEST(PEPStateManagerTest, RereadsAUserOnlyWhileConnected) {
    PepServer server;
    server.states["a@x"] = pepStateOf(K::away, "lunch");
    server.states["me@x"] = pepStateOf(K::dnd);
    app::PEPStateManager manager(server.environment());

    std::vector<std::optional<dazererkit::PEPState>> results;
    auto record = [&](std::optional<dazererkit::PEPState> s) { results.push_back(s); };
    server.connected = false;
    manager.handlePEPStateCouldHaveChanged("a@x", record);
    // Without a connection the completion is still called once, with no state, and the server is
    // not asked. The publisher therefore stays at unknown although the server holds away.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0]);
    EXPECT_TRUE(server.reads.empty());
    EXPECT_EQ(manager.publisher("a@x").value().kind, K::unknown);

    server.connected = true;
    manager.handlePEPStateCouldHaveChanged("a@x", record);
    EXPECT_EQ(results.back(), pepStateOf(K::away, "lunch"));
    EXPECT_EQ(manager.publisher("a@x").value(), pepStateOf(K::away, "lunch"));
    // Another user's state must leave the own publisher alone.
    EXPECT_EQ(manager.ownPepState.value().kind, K::unknown);

    // The own user's state also reaches the own publisher.
    manager.handlePEPStateCouldHaveChanged("me@x", {});
    EXPECT_EQ(manager.ownPepState.value().kind, K::dnd);

    // The server holds none any more: the publisher falls back to unknown.
    server.states.erase("a@x");
    // The empty answer has to replace the away state read earlier, not leave it standing.
    manager.handlePEPStateCouldHaveChanged("a@x", record);
    EXPECT_FALSE(results.back());
    EXPECT_EQ(manager.publisher("a@x").value().kind, K::unknown);
}

TEST(PEPStateManagerTest, DatabaseAndReloadCoverConversationsAndCachedUsersOnce) {
    PepServer server;
    server.conversations = {"a@x", "b@x"};
    server.states["b@x"] = pepStateOf(K::online);
    app::PEPStateManager manager(server.environment());
    (void)manager.publisher("c@x");
    // Adds the conversation users to c@x, which is cached merely because its publisher was asked
    // for. No state is read yet.
    manager.onDatabaseBecameAvailable();
    EXPECT_EQ(manager.cachedUsers(), (std::vector<std::string>{"a@x", "b@x", "c@x"}));
    EXPECT_TRUE(server.reads.empty());

    // a@x and b@x are now both conversation users and cached, yet each may be read only once.
    manager.allAppStatesCouldHaveChanged();
    EXPECT_EQ(server.reads, (std::vector<std::string>{"a@x", "b@x", "c@x"}));
    EXPECT_EQ(manager.publisher("b@x").value().kind, K::online);
}

TEST(PEPStateManagerTest, FollowsTheChangesThePresenceCacheReports) {
    PepServer server;
    auto manager = std::make_shared<app::PEPStateManager>(server.environment());
    app::PresenceStateCache cache(qvlogging::Logger::create("pep"), [] { return nullptr; });
    cache.setDelegate(manager);
    dazererkit::PresenceDataModel presence;
    presence.address = "a@x";
    presence.addressFull = "a@x/desk";
    presence.stPrType = dazererkit::PresenceTypeModel::dnd;
    presence.status = "call";
    // The full address names one device, but the state is published under the plain address:
    // a@x/desk ends up at a@x.
    cache.updateWithPresenceData(presence);
    EXPECT_EQ(manager->publisher("a@x").value(), pepStateOf(K::dnd, "call"));
    presence.address = "me@x";
    presence.addressFull = "me@x/phone";
    presence.stPrType = dazererkit::PresenceTypeModel::available;
    presence.status = "";
    cache.updateWithPresenceData(presence);
    // Only the kind is compared here, because the status was reported as an empty string.
    EXPECT_EQ(manager->ownPepState.value().kind, K::online);

    // Two threads report at once: the manager ends with the cache's state.
    for (int round = 0; round < 50; ++round) {
        std::vector<std::thread> threads;
        // Both threads report for the same device, so either away or dnd may come last. The check
        // after the joins therefore compares the manager with the cache instead of a fixed state;
        // a manager that took two changes in the wrong order would differ from it.
        for (auto type : {dazererkit::PresenceTypeModel::away, dazererkit::PresenceTypeModel::dnd})
            threads.emplace_back([&cache, type] {
                dazererkit::PresenceDataModel update;
                update.address = "b@x";
                update.addressFull = "b@x/desk";
                update.stPrType = type;
                for (int step = 0; step < 20; ++step) cache.updateWithPresenceData(update);
            });
        for (auto& thread : threads) thread.join();
        ASSERT_EQ(manager->publisher("b@x").value(), cache.state("b@x").value()) << round;
    }
    // Waits while the cache and the manager still exist, before both go out of scope.
    cache.waitForBookkeeping();
}

}  // namespace
