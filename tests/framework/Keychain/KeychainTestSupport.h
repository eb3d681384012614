/*
 * Supplies the shared fixture and its helpers, so that a test controls what the keychain would
 * otherwise take from its surroundings: the store, the random numbers, the background work and the
 * log. Work handed to the background waits in a list until the test calls runBackground(). Tests
 * can also read or plant raw documents in the store, past the keychain.
 */
#pragma once
// A keychain over the in-memory store, a log capture and a private
// application-group folder, for the keychain tests.

#include <framework/Edition/Davirazizu.h>
#include <framework/Keychain/KeyChainAccessGroupHelper.h>
#include <framework/Keychain/QZKeychain.h>

#include <QVLogging/Destination.h>
#include <QVLogging/Logger.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/MemoryKeychain.h"

namespace keychaintest {

// Collects log messages in memory. The mutex guards the list, since messages may arrive from
// another thread while a test reads.
class CaptureDestination final : public qvlogging::Destination {
public:
    CaptureDestination() : Destination("capture") { setOutputLevel(qvlogging::LogLevel::verbose); }
    // Returns a copy, so callers go through the lines without holding the lock.
    std::vector<std::pair<qvlogging::LogLevel, std::string>> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Counts matching lines, not occurrences: a line that contains the fragment twice adds one.
    int count(const std::string& fragment) const {
        int n = 0;
        for (const auto& line : lines()) n += line.second.find(fragment) != std::string::npos;
        return n;
    }
    bool anyContains(const std::string& fragment) const { return count(fragment) > 0; }

protected:
    void output(const qvlogging::LogDetails& details, std::string_view) override {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(details.level, details.message);
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<qvlogging::LogLevel, std::string>> lines_;
};

// Fails the probe: no access group.
class NoGroupServices final : public framework::KeyChainProbeServices {
public:
    Match copyMatching(std::string_view) override { return {-25308, std::nullopt}; }
    int add(std::string_view) override { return -25308; }
};

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "calvoria-keychain-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the writable buffer of the
        // string.
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        // The overload with an error code does not throw on a file system error, which matters in
        // a destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct KeychainFixture : ::testing::Test {
    std::shared_ptr<platform::MemoryKeychain> store = std::make_shared<platform::MemoryKeychain>();
    std::shared_ptr<CaptureDestination> capture = std::make_shared<CaptureDestination>();
    std::shared_ptr<qvlogging::Logger> logger = qvlogging::Logger::create("keychain-test");
    std::uint32_t nextRandom = 1;  // not divisible by 100: no sampled reload
    std::vector<std::function<void()>> background;
    // Declared last and therefore destroyed first, while the members its callbacks use still
    // exist.
    std::unique_ptr<framework::QZKeychain> keychain;

    void SetUp() override {
        logger->add(capture);
        keychain = std::make_unique<framework::QZKeychain>(options());
    }

    // The callbacks capture this, so a keychain made from these options must not outlive the
    // fixture. Several keychains made this way share one store, which is how tests imitate a
    // restart.
    framework::QZKeychain::Options options() {
        framework::QZKeychain::Options o;
        o.store = store;
        o.logger = logger;
        o.random = [this] { return nextRandom; };
        o.background = [this](std::function<void()> work) { background.push_back(std::move(work)); };
        return o;
    }

    // Derived from the app's configuration, so the raw access below looks in the group the
    // keychain uses.
    static std::string group() {
        return framework::KeyChainAccessGroupHelper::configuredGroup(framework::Davirazizu::config().appgroup());
    }
    std::optional<std::string> stored(std::string_view itemName) {
        return store->item("QZKeychain" + std::string(itemName), group());
    }
    // Writes straight to the store, so a keychain that already exists is not told of the change.
    void putStored(std::string_view itemName, std::string document) {
        ASSERT_TRUE(store->write("QZKeychain" + std::string(itemName), group(), document).ok());
    }
    void runBackground() {
        // The list is taken over before it runs, because a work item may queue more. Such new work
        // stays for the next call.
        auto work = std::move(background);
        background.clear();
        for (auto& w : work) w();
        keychain->drainCacheQueue();
    }
};

}  // namespace keychaintest
