/*
 * Gives each test a temporary directory, a defaults suite on a JSON file inside it, a
 * SharedDefaultsAccess over both, and a capture registered with the shared logger. That logger
 * outlives the single test, so TearDown takes the capture out again before the next test adds its
 * own. LogCapture and Recorder guard their vectors with a mutex and hand out copies, so a test can
 * read them while other threads still append. waitFor is for results that arrive from such
 * threads.
 */
#pragma once
// Fixtures of the settings tests: a private application-group container per
// test, an access object over it, and a capture of the shared logger.

#include <QVLogging/Destination.h>
#include <QVLogging/LoggerProvider.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/UserDefaults/SharedDefaultsAccess.h"
#include "platform/DefaultsSuite.h"
#include "testsupport/TempDir.h"

namespace settingstest {

// Records the message of every line the shared logger writes.
class LogCapture final : public qvlogging::Destination {
public:
    struct Line {
        qvlogging::LogLevel level;
        std::string message;
    };

    static std::shared_ptr<LogCapture> attach() {
        auto capture = std::make_shared<LogCapture>();
        // Set before registration, so no line can reach the capture while it still has its initial
        // level.
        capture->setOutputLevel(qvlogging::LogLevel::verbose);
        qvlogging::LoggerProvider::shared()->add(capture);
        return capture;
    }
    ~LogCapture() override = default;

    void process(const qvlogging::LogDetails& details) override {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back({details.level, details.message});
    }
    std::vector<Line> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    std::size_t count(const std::string& message) const {
        std::size_t n = 0;
        // lines() locks the mutex and returns a copy. The mutex is not recursive, so the counting
        // methods must not hold it themselves.
        for (const auto& l : lines())
            if (l.message == message) ++n;
        return n;
    }
    // Without a level, lines of every level count.
    std::size_t countContaining(const std::string& part, std::optional<qvlogging::LogLevel> level = {}) const {
        std::size_t n = 0;
        for (const auto& l : lines())
            if (l.message.find(part) != std::string::npos && (!level || l.level == *level)) ++n;
        return n;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
    }

protected:
    void output(const qvlogging::LogDetails&, std::string_view) override {}

private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

// Waits (polling) until `done` holds or the time runs out.
inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last check after the deadline, so a condition that came true during the final sleep
    // still counts. With a zero timeout this is the check that decides.
    return done();
}

// A private container with its suite, and the log capture.
class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        auto dir = testsupport::TempDir::create("settings");
        ASSERT_TRUE(dir.ok());
        dir_ = std::make_unique<testsupport::TempDir>(std::move(dir.value()));
        container_ = dir_->path() / "group";
        std::filesystem::create_directories(container_);
        suite_ = platform::DefaultsSuite::atPath(container_ / "Preferences" / "group.json");
        access_ = std::make_shared<framework::SharedDefaultsAccess>(suite_, container_);
        log_ = LogCapture::attach();
    }
    void TearDown() override { qvlogging::LoggerProvider::shared()->remove(log_); }

    // Declared first and therefore destroyed last, after the fixture has let go of the suite and
    // the access object that work below this directory.
    std::unique_ptr<testsupport::TempDir> dir_;
    std::filesystem::path container_;
    std::shared_ptr<platform::DefaultsSuite> suite_;
    std::shared_ptr<framework::SharedDefaultsAccess> access_;
    std::shared_ptr<LogCapture> log_;

    // The stored data entry as text.
    std::optional<std::string> stored(const std::string& key) const { return access_->data(key); }
};

// Counts and keeps what a publisher delivers.
template <class T>
struct Recorder {
    std::mutex mutex;
    std::vector<T> values;
    // The mutex makes a Recorder non-copyable, so a subscriber has to refer to it, by a capturing
    // lambda or std::ref.
    void operator()(const T& v) {
        std::lock_guard<std::mutex> lock(mutex);
        values.push_back(v);
    }
    std::vector<T> snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return values;
    }
    std::size_t size() { return snapshot().size(); }
};

}  // namespace settingstest
