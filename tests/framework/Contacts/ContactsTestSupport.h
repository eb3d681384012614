#pragma once
// Fixtures of the contact tests: a log capture on the shared logger, a
// normaliser over a cache file in a private folder, and a contact
// environment that reaches it instead of the process's services.

#include <QVLogging/Destination.h>
#include <QVLogging/LoggerProvider.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "SettleThrottles.h"
#include "framework/Contacts/ContactEnvironment.h"
#include "framework/Contacts/NumberFormatter.h"
#include "platform/MainQueue.h"
#include "platform/ManualRunLoop.h"
#include "platform/NotificationCenter.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestMainQueue.h"

namespace contactstest {

class LogCapture final : public qvlogging::Destination {
public:
    LogCapture() : Destination("contacts-capture") { setOutputLevel(qvlogging::LogLevel::verbose); }
    static std::shared_ptr<LogCapture> attach() {
        auto capture = std::make_shared<LogCapture>();
        qvlogging::LoggerProvider::shared()->add(capture);
        return capture;
    }
    std::vector<std::pair<qvlogging::LogLevel, std::string>> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    int count(const std::string& fragment, std::optional<qvlogging::LogLevel> level = std::nullopt) const {
        int n = 0;
        for (const auto& [l, text] : lines())
            n += text.find(fragment) != std::string::npos && (!level || *level == l);
        return n;
    }
    int countAt(qvlogging::LogLevel level) const {
        int n = 0;
        for (const auto& line : lines()) n += line.first == level;
        return n;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
    }

protected:
    void output(const qvlogging::LogDetails& details, std::string_view) override {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.emplace_back(details.level, details.message);
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<qvlogging::LogLevel, std::string>> lines_;
};

inline int uniqueNumber() {
    static std::atomic<int> n{0};
    return ++n;
}

// A normaliser over a private cache file, on a hand-pumped main loop, with
// the internal-number limit and the display setting in the test's hands;
// the contact environment reaches it while the fixture lives.
class ContactsFixture : public testing::Test {
protected:
    void SetUp() override {
        log = LogCapture::attach();
        folder.emplace(std::move(testsupport::TempDir::create("contacts").value()));
        // Built once a program: only pool jobs wait for it, and the tests
        // ask from the main thread.
        framework::NumberFormatter::processLibrary();
        makeFormatter();
        installEnvironment();
    }
    void TearDown() override {
        scope.reset();
        formatter.reset();
        qvlogging::LoggerProvider::shared()->remove(log);
        loop->runPending();
        // The throttles' windows are one store for the process: a window
        // whose step is still out would come back to a loop nobody pumps any
        // more and stay unsettled for every later test of this program.
        EXPECT_TRUE(qvrsimpleuitest::settleThrottles([this] { loop->runPending(); }))
            << "a throttle window of this test did not settle";
    }

    std::filesystem::path cacheFile() const { return folder->file("helperCache.vl"); }
    // Where the formatter's delayed cache writes run; waitForCacheWrites()
    // returns once every one handed to it is done.
    platform::DispatchQueue cacheWrites{"test-number-cache-writes"};
    void waitForCacheWrites() const { cacheWrites.sync([] {}); }

    void makeFormatter() {
        formatter.reset();
        framework::NumberFormatter::Options options;
        options.cacheFile = cacheFile();
        options.isInternal = [this](std::string_view n) { return static_cast<long long>(n.size()) <= limit; };
        options.usePrettyPrintedNumbers = [this] { return pretty.load(); };
        options.notificationCenter = &center;
        options.writeThrottleKey = "NumberFormatterWrite-test-" + std::to_string(uniqueNumber());
        options.writeQueue = cacheWrites;
        options.openLibrary = openLibrary;
        options.onBuildFoundRunning = onBuildFoundRunning;
        formatter = std::make_unique<framework::NumberFormatter>(std::move(options));
    }

    virtual framework::ContactEnvironment environment() {
        framework::ContactEnvironment e;
        e.authInfo = [this] { return authInfo; };
        e.chatUserName = [this] { return chatUserName; };
        e.usePrettyPrintedNumbers = [this] { return pretty.load(); };
        e.isInternal = [this](std::string_view n) { return static_cast<long long>(n.size()) <= limit; };
        e.maximumLenghtOfInternalNumbers = [this] { return static_cast<std::int64_t>(limit.load()); };
        e.formatter = formatter.get();
        e.participantsWithNumber = [this](std::string_view number) {
            return participants ? participants(number) : std::vector<std::shared_ptr<framework::Contact>>{};
        };
        e.numberAliasPrefixes = aliasPrefixes;
        e.testAccountPrefix = testAccountPrefix;
        return e;
    }
    void installEnvironment() {
        scope.reset();
        scope = std::make_unique<framework::ContactEnvironment::Scope>(environment());
    }

    testsupport::TestMainQueue mainQueue;
    std::shared_ptr<platform::ManualRunLoop> loop = mainQueue.loop();
    std::shared_ptr<LogCapture> log;
    std::optional<testsupport::TempDir> folder;
    platform::NotificationCenter center;
    std::atomic<long long> limit{3};
    std::atomic<bool> pretty{false};
    std::optional<framework::AuthInfo> authInfo;
    std::optional<std::string> chatUserName;
    std::function<std::vector<std::shared_ptr<framework::Contact>>(std::string_view)> participants;
    std::vector<std::string> aliasPrefixes;
    std::string testAccountPrefix;
    std::unique_ptr<framework::NumberFormatter> formatter;
    // How makeFormatter's normaliser opens the phone-number library; none:
    // the process's.
    std::function<const i18n::phonenumbers::PhoneNumberUtil*()> openLibrary;
    std::function<void()> onBuildFoundRunning;
    std::unique_ptr<framework::ContactEnvironment::Scope> scope;
};

inline framework::AuthInfo pbxAuthInfo(std::string context = "ctx", std::string server = "chat.example.test") {
    framework::AuthInfo info;
    info.context = std::move(context);
    info.imServer = std::move(server);
    return info;
}

}  // namespace contactstest
