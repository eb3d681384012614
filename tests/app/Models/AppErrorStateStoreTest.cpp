// The error-state store: how area states fold into the global state, the
// 12-second limit on "in progress", publication on the main queue, the
// stored chat error and its usage event, and concurrent writers.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "app/Models/AppErrorStateStore.h"
#include "framework/L10n/L10n.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "framework/UserDefaults/SharedDefaultsAccess.h"
#include "platform/AppLifecycle.h"
#include "platform/DefaultsSuite.h"
#include "platform/MainQueue.h"
#include "platform/ManualRunLoop.h"
#include "testsupport/TestMainQueue.h"
#include "platform/NotificationCenter.h"
#include "testsupport/TempDir.h"

namespace {

using app::AppErrorState;
using Store = app::AppErrorStateStore;
using Key = Store::Key;
using S = AppErrorState;

// The store's neighbours only: a hand-pumped main queue, settings in a
// private folder, a captured logger and a notification centre.
class ErrorStateStore : public ::testing::Test {
protected:
    // The capture is attached before the store exists, so lines logged while the store is built
    // are caught too.
    void SetUp() override {
        logger->add(capture);
        auto made = testsupport::TempDir::create("app");
        ASSERT_TRUE(made);
        folder = std::make_unique<testsupport::TempDir>(std::move(*made));
        settings = std::make_shared<framework::SharedDefaults>(std::make_shared<framework::SharedDefaultsAccess>(
            platform::DefaultsSuite::atPath(folder->path() / "shared.json"), std::nullopt));
        Store::Options options;
        options.settings = settings;
        options.logger = logger;
        options.notificationCenter = &center;
        // The concurrent test calls set() with a chat error from worker threads, so this callback
        // may run off the main thread and locks the list.
        options.trackEvent = [this](const std::string& name) {
            std::lock_guard lock(eventsMutex);
            events.push_back(name);
        };
        store = std::make_unique<Store>(options);
    }
    // Work still queued runs while the store is alive. The store is then destroyed by hand because
    // it was given a plain pointer to center, which is declared after it and would otherwise be
    // destroyed first.
    void TearDown() override {
        loop->runPending();
        store.reset();
    }
    // Three separate writes, each folded on its own, so a state in between can be published before
    // the final one.
    void setAll(S rpc, S sip, S xmpp) {
        store->set(rpc, Key::rpc);
        store->set(sip, Key::sip);
        store->set(xmpp, Key::xmpp);
    }
    std::mutex eventsMutex;
    std::vector<std::string> events;
    std::unique_ptr<Store> store;
    testsupport::TestMainQueue mainQueue;
    // Calls into mainQueue, so it has to stay declared below it.
    std::shared_ptr<platform::ManualRunLoop> loop = mainQueue.loop();
    std::shared_ptr<qvlogging::Logger> logger = qvlogging::Logger::create("app-test");
    std::shared_ptr<apptest::LogCapture> capture = std::make_shared<apptest::LogCapture>();
    std::unique_ptr<testsupport::TempDir> folder;
    std::shared_ptr<framework::SharedDefaults> settings;
    platform::NotificationCenter center;
};

TEST(AppErrorStateValues, RawValuesAndTexts) {
    // The raw values have a gap: 5 is a state, 4 is not.
    EXPECT_EQ(app::appErrorStateFromRawValue(5), S::error);
    EXPECT_EQ(app::appErrorStateFromRawValue(4), std::nullopt);
    EXPECT_EQ(app::appErrorStateFromRawValue(7), std::nullopt);
    EXPECT_EQ(app::debugDescription(S::notLogedIn), "QVRGlobalState.notLogedIn");
    EXPECT_EQ(app::displayText(S::inProgress), framework::L10n::globalStateInProgress());
    EXPECT_EQ(app::displayText(S::notEnabled), framework::L10n::notDefined());
    EXPECT_EQ(app::displayText(S::notLogedIn), framework::L10n::imStatusOffline());
}

TEST(AppErrorStateValues, PresenceDisplayText) {
    const std::optional<std::string> custom = "at lunch";
    EXPECT_EQ(app::globalPresenceText(0, std::nullopt), framework::L10n::imStatusOnline());
    EXPECT_EQ(app::globalPresenceText(1, std::nullopt), framework::L10n::imStatusAway());
    EXPECT_EQ(app::globalPresenceText(2, std::nullopt), framework::L10n::imStatusDnd());
    for (int value : {0, 1, 2}) EXPECT_EQ(app::globalPresenceText(value, custom), custom);
    // A custom text replaces the standard one only for the values 0 to 2; 3 gives nothing even
    // with a custom text.
    EXPECT_EQ(app::globalPresenceText(3, custom), std::nullopt);
    EXPECT_EQ(app::globalPresenceText(3, std::nullopt), std::nullopt);
}

// sip alone puts a new store in progress, and the start of that time is already recorded.
TEST_F(ErrorStateStore, FreshStoreIsInProgress) {
    EXPECT_EQ(store->value(Key::sip), S::inProgress);
    EXPECT_EQ(store->value(Key::rpc), S::unknown);
    EXPECT_EQ(store->currentGlobalState(), S::inProgress);
    EXPECT_TRUE(store->firstInProgress().has_value());
}

TEST_F(ErrorStateStore, FoldingTable) {
    struct Case {
        S rpc, sip, xmpp, expected;
    };
    // The rows read as a ranking: in progress wins over unknown, unknown over error, error over
    // notLogedIn, and that over ok. notEnabled gives way to ok and shows only when all three areas
    // have it.
    const Case cases[] = {
        {S::ok, S::ok, S::ok, S::ok},
        {S::ok, S::ok, S::notEnabled, S::ok},
        {S::notEnabled, S::notEnabled, S::notEnabled, S::notEnabled},
        {S::ok, S::ok, S::notLogedIn, S::notLogedIn},
        {S::error, S::ok, S::notLogedIn, S::error},
        {S::error, S::unknown, S::notLogedIn, S::unknown},
        {S::unknown, S::unknown, S::unknown, S::unknown},
        {S::error, S::error, S::error, S::error},
        {S::error, S::inProgress, S::unknown, S::inProgress},
        {S::ok, S::notEnabled, S::error, S::error},
    };
    // All rows use one store, so each starts from the states the row before left. The loop's time
    // stands still, which keeps the 12-second limit out of the results.
    for (const auto& c : cases) {
        setAll(c.rpc, c.sip, c.xmpp);
        EXPECT_EQ(store->currentGlobalState(), c.expected)
            << app::debugDescription(c.rpc) << " " << app::debugDescription(c.sip) << " " << app::debugDescription(c.xmpp);
        if (c.expected == S::ok) {
            EXPECT_FALSE(store->firstInProgress().has_value());
        }
    }
}

TEST_F(ErrorStateStore, InProgressTurnsToErrorAfterTwelveSecondsUntilForeground) {
    setAll(S::ok, S::ok, S::ok);
    EXPECT_EQ(store->set(S::inProgress, Key::sip), S::inProgress);
    // The limit itself still counts as in progress: at exactly 12 s the state holds, at 13 s it is
    // an error although no area was written.
    loop->advance(std::chrono::seconds(12));
    EXPECT_EQ(store->currentGlobalState(), S::inProgress);
    loop->advance(std::chrono::seconds(1));
    EXPECT_EQ(store->currentGlobalState(), S::error);
    loop->runPending();
    EXPECT_EQ(store->myGlobalState(), S::error);

    // Coming to the foreground restarts the clock. sip is still in progress, so the result is that
    // and not ok.
    center.post(platform::AppLifecycle::kWillEnterForeground);
    loop->runPending();
    EXPECT_EQ(store->myGlobalState(), S::inProgress);
    EXPECT_EQ(store->currentGlobalState(), S::inProgress);

    // Only a computed ok resets the clock otherwise.
    store->set(S::ok, Key::sip);
    EXPECT_FALSE(store->firstInProgress().has_value());
}

TEST_F(ErrorStateStore, PublishesOnTheMainQueueInOrder) {
    std::vector<S> seen;
    auto subscription = store->myGlobalStatePublisher().subscribe([&](S s) { seen.push_back(s); });
    setAll(S::ok, S::ok, S::ok);
    EXPECT_EQ(store->myGlobalState(), S::inProgress);  // nothing before the main queue runs
    store->set(S::error, Key::rpc);
    loop->runPending();
    // The first write, rpc ok, changes nothing because sip is still in progress. With sip ok the
    // unset xmpp gives unknown, then its ok gives ok, then the rpc error follows: three changes
    // after the starting value, hence three log lines.
    EXPECT_EQ(seen, (std::vector<S>{S::inProgress, S::unknown, S::ok, S::error}));
    EXPECT_EQ(capture->count("CSP: Did Change GLOBAL_STATUS: "), 3);
}

TEST_F(ErrorStateStore, UnchangedStateLogsNoChange) {
    // This write moves rpc from unknown to ok and is logged as a warning with the extra text;
    // repeating ok is logged as info and marked as no change.
    store->set(S::ok, Key::rpc, std::string("boom"));
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::warning, "CSP: Did Change RPC_STATUS: " + framework::L10n::ok() + ") boom"));
    store->set(S::ok, Key::rpc);
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::info,
                             "CSP: Did Change RPC_STATUS: " + framework::L10n::ok() + ")  (No-Change)"));
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::info, "RPC_STATUS -> QVRGlobalState.ok"));
}

TEST_F(ErrorStateStore, XMPPErrorIsStoredAndTrackedUntilOk) {
    store->set(S::notLogedIn, Key::xmpp, std::nullopt, Store::XMPPError::missingDBKey);
    EXPECT_EQ(store->lastXMPPError(), Store::XMPPError::missingDBKey);
    EXPECT_EQ(events, std::vector<std::string>{"XMPPERROR_missingDBKey"});
    // A chat error given for another area is not the chat's.
    store->set(S::error, Key::sip, std::nullopt, Store::XMPPError::imStartUPDBError);
    EXPECT_EQ(store->lastXMPPError(), Store::XMPPError::missingDBKey);
    // An ok for xmpp clears the stored error and sends no second event.
    store->set(S::ok, Key::xmpp);
    EXPECT_EQ(store->lastXMPPError(), std::nullopt);
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(ErrorStateStore, SRTPErrorModeForcesError) {
    setAll(S::ok, S::ok, S::ok);
    // The setting overrides the fold while the areas themselves stay ok, so switching it off gives
    // ok again with no further write.
    settings->srtpErrorMode.setWrappedValue(true);
    EXPECT_EQ(store->currentGlobalState(), S::error);
    EXPECT_EQ(store->set(S::ok, Key::sip), S::error);
    loop->runPending();
    EXPECT_EQ(store->myGlobalState(), S::error);
    settings->srtpErrorMode.setWrappedValue(false);
    EXPECT_EQ(store->currentGlobalState(), S::ok);
}

TEST_F(ErrorStateStore, ConcurrentWritersKeepEveryKey) {
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([this, t] {
            // Threads 0 and 3 share one key, so writes to the same key compete as well as writes
            // to different ones.
            const Key key = static_cast<Key>(t % 3);
            for (int i = 0; i < 200; ++i) {
                // The last i is 199, which is odd, so each thread's last write is ok. Whichever
                // thread finishes last, all three keys end as ok.
                store->set(i % 2 ? S::ok : S::inProgress, key, std::nullopt,
                           key == Key::xmpp ? std::optional(Store::XMPPError::missingUserData) : std::nullopt);
                store->currentGlobalState();
            }
        });
    }
    for (auto& w : writers) w.join();
    loop->runPending();
    EXPECT_EQ(store->values().size(), 3u);
    EXPECT_EQ(store->currentGlobalState(), S::ok);
}

}  // namespace
