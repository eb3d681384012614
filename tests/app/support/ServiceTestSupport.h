#pragma once
// A service object's environment of fakes for tests: an in-memory keychain,
// preferences and settings in a private folder, a captured logger, a
// hand-pumped main loop on a fake clock, and recording stand-ins of the
// later services.

#include <gtest/gtest.h>

#include <QVLogging/Destination.h>
#include <QVLogging/Logger.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QVRSimpleUI/SimpleThrotteler.h"
#include "app/Service/BadgeManager.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "framework/Keychain/QZKeychain.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "framework/UserDefaults/SharedDefaultsAccess.h"
#include "platform/DefaultsSuite.h"
#include "platform/MainQueue.h"
#include "platform/ManualRunLoop.h"
#include "testsupport/TestMainQueue.h"
#include "platform/MemoryKeychain.h"
#include "platform/NotificationCenter.h"
#include "testsupport/TempDir.h"
#include "LogCapture.h"
#include "TestKeychain.h"

namespace apptest {

struct RecordingChatService final : app::ChatServiceLink {
    std::atomic<int> delegates{0};
    std::atomic<int> localizations{0};
    std::atomic<int> listResets{0};
    std::mutex mutex;
    std::vector<std::string> steps;  // "shutdownIM", "shutdownImAndRemove <user> <flag>", "closeStore"
    void resetCachedLists() override { ++listResets; }
    void shutdownIM() override { record("shutdownIM"); }
    void shutdownImAndRemove(const std::optional<std::string>& user, bool removeMessages) override {
        record("shutdownImAndRemove " + user.value_or("<none>") + (removeMessages ? " true" : " false"));
    }
    void closeStore() override { record("closeStore"); }
    void record(std::string step) {
        std::lock_guard lock(mutex);
        steps.push_back(std::move(step));
    }
    void registerRepositoryDelegate(std::weak_ptr<app::QVServiceManager> delegate) override {
        delegates += delegate.lock() != nullptr;
    }
    void updateChatLocalization(std::function<void()> completion) override {
        ++localizations;
        completion();
    }
};

struct RecordingLogSender final : app::LogSendHelperLink {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::int64_t>> reports;
    void createLog(const std::string& server, std::int64_t version) override {
        std::lock_guard lock(mutex);
        reports.emplace_back(server, version);
    }
};

class ServiceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        logger->add(capture);
        auto made = testsupport::TempDir::create("app");
        ASSERT_TRUE(made);
        folder = std::make_unique<testsupport::TempDir>(std::move(*made));
        preferences = platform::DefaultsSuite::atPath(folder->path() / "standard.json");
        settings = std::make_shared<framework::SharedDefaults>(std::make_shared<framework::SharedDefaultsAccess>(
            platform::DefaultsSuite::atPath(folder->path() / "shared.json"), std::nullopt));
        keychain = makeKeychain();
    }
    void TearDown() override {
        releaseBadgeThrottle();
    }

    // The badge throttle's key is process-wide and its window's timer reaches
    // the main loop through a worker thread: a window opened late in a test
    // would otherwise be armed on a loop nobody pumps any more and keep the
    // key, dropping every badge update of the tests after it. A probe window
    // of no length runs once the key is free.
    void releaseBadgeThrottle() {
        auto freed = std::make_shared<std::atomic<bool>>(false);
        for (int attempt = 0; attempt < 50 && !freed->load(); ++attempt) {
            qvrsimpleui::SimpleThrotteler::throttle(app::BadgeManager::kThrottleKey, 0,
                                                    {qvrsimpleui::SimpleThrotteler::ActionTime::atEnd},
                                                    [freed] { freed->store(true); });
            loop->runUntil([freed] { return freed->load(); }, 100000, std::chrono::milliseconds(100));
            loop->advance(std::chrono::seconds(1));
        }
    }

    // A keychain as a new process makes it, over `over` (none: the memory store).
    std::shared_ptr<framework::QZKeychain> makeKeychain(std::shared_ptr<platform::KeychainStore> over = nullptr) {
        framework::QZKeychain::Options options;
        options.store = over ? over : store;
        options.logger = logger;
        options.random = [] { return 1u; };
        options.background = [](std::function<void()> work) { work(); };
        // In the home, as the program keeps it: the next "process" finds it.
        options.refusedDeletesFile = folder->path() / "keychain-refused-deletes";
        return std::make_shared<framework::QZKeychain>(options);
    }

    // Pumps the main queue until `predicate` holds (work of other threads
    // included), at most 10 s of real time.
    bool waitFor(const std::function<bool()>& predicate) {
        for (int round = 0; round < 1000; ++round) {
            loop->runPending();
            if (predicate()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    app::ServiceEnvironment environment() {
        app::ServiceEnvironment env;
        env.keychain = keychain;
        env.standardDefaults = preferences;
        env.sharedDefaults = settings;
        env.logger = logger;
        env.background = [](std::function<void()> work) { work(); };
        env.notificationCenter = &center;
        env.fingerprintKeyStore = store;
        env.fingerprintKeyGroup = "test.group";
        env.chatService = chat;
        env.logSendHelper = logSender;
        env.startNetworkMonitoring = [this] { ++networkStarts; };
        env.whenSIPRuntimeReady = [](std::function<void()> work) { work(); };
        env.setSIPStackLogLevel = [this](std::int32_t level) { sipLevels.push_back(level); };
        env.resetLoggerLogLevel = [this](qvlogging::VerbosityLevel level) { loggerLevels.push_back(level); };
        env.refreshAllUserData = [this](bool force, std::function<void()> completion) {
            refreshes.push_back(force);
            completion();
        };
        return env;
    }

    testsupport::TestMainQueue mainQueue;
    std::shared_ptr<platform::ManualRunLoop> loop = mainQueue.loop();
    std::shared_ptr<platform::MemoryKeychain> store = std::make_shared<platform::MemoryKeychain>();
    std::shared_ptr<qvlogging::Logger> logger = qvlogging::Logger::create("app-test");
    std::shared_ptr<LogCapture> capture = std::make_shared<LogCapture>();
    std::unique_ptr<testsupport::TempDir> folder;
    std::shared_ptr<platform::DefaultsSuite> preferences;
    std::shared_ptr<framework::SharedDefaults> settings;
    std::shared_ptr<framework::QZKeychain> keychain;
    platform::NotificationCenter center;
    std::shared_ptr<RecordingChatService> chat = std::make_shared<RecordingChatService>();
    std::shared_ptr<RecordingLogSender> logSender = std::make_shared<RecordingLogSender>();
    int networkStarts = 0;
    std::vector<std::int32_t> sipLevels;
    std::vector<qvlogging::VerbosityLevel> loggerLevels;
    std::vector<bool> refreshes;
};

}  // namespace apptest
