/*
 * Builds a new settings manager for each test on top of an HTTPS server, a certificate authority,
 * a log capture and an event recorder that are made once and shared through processWide(). A test
 * first fixes the server's answers with serve() or route(), then starts the manager with sync() or
 * write(), which block until its completion runs, and then reads sent(), log(), events() and the
 * stores. SetUp empties the shared recorders, so tests within one process have to run one after
 * another.
 */
#pragma once
// The PBX for the server-settings tests: the HTTPS test server (one per test
// program) answering from per-test routes and recording every request, a
// REST controller manager pointed at it, and a private settings store,
// keychain, contact index and theme manager for the settings manager.

#include <gtest/gtest.h>

#include <QVLogging/Destination.h>
#include <QVLogging/LoggerProvider.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "VelistoRestConnector/RestControllerManager.h"
#include "VelistoRestConnector/dto/ProvisionedSettingsDTOs.h"
#include "VelistoRestConnector/dto/RecordCoding.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/EventTracker/EventTracker.h"
#include "framework/Keychain/QZKeychain.h"
#include "framework/ServerSettings/ServerSettingsManager.h"
#include "framework/Theme/DavirazizuThemes.h"
#include "framework/Theme/ThemeManager.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/DefaultsSuite.h"
#include "platform/MemoryKeychain.h"
#include "platform/ThreadRunLoop.h"
#include "testsupport/PassThroughRestOwner.h"
#include "testsupport/RestTestServer.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestCa.h"

namespace fakepbx {

// Part of the base URL given to the REST manager. route() and sent() put it in front of the path
// they are given, so the path constants below leave it out.
inline constexpr const char* kBase = "/velistorestservice";
// Tests compare the Authorization header with this text and also search the log for it, so it has
// to be text that no ordinary log line contains.
inline constexpr const char* kAccessToken = "acc-secret-7f3";
inline constexpr const char* kSettingsPath = "/api/v1/settings/provisioned/settings/Setting";
inline constexpr const char* kVersionPath = "/api/version";
inline constexpr const char* kAgentPath = "/api/v1/agents/current/info";
inline constexpr const char* kVoicemailPath = "/api/v1/voice-mail/configuration-available";

// Keeps the level and the unformatted message of each line passed to process(). The mutex is
// needed because lines can arrive from other threads while a test reads them.
class LogCapture final : public qvlogging::Destination {
public:
    LogCapture() : Destination("capture") { setOutputLevel(qvlogging::LogLevel::verbose); }
    void process(const qvlogging::LogDetails& details) override {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(details.level, details.message);
    }
    // Returns a copy taken under the lock, so a caller can walk through it while logging goes on.
    std::vector<std::pair<qvlogging::LogLevel, std::string>> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Counts the lines that contain the fragment, not its occurrences: a line holding it twice
    // adds 1. Without a level, lines of each level count. The lock is taken inside lines(); taking
    // mutex_ here as well would deadlock, because std::mutex is not recursive.
    int count(const std::string& fragment, std::optional<qvlogging::LogLevel> level = {}) const {
        int n = 0;
        for (const auto& [l, text] : lines())
            n += text.find(fragment) != std::string::npos && (!level || l == *level);
        return n;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

protected:
    // Empty because process() has already stored the message.
    void output(const qvlogging::LogDetails&, std::string_view) override {}

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<qvlogging::LogLevel, std::string>> lines_;
};

// Stores a copy of each tracked event in order of arrival, under the same locking scheme as
// LogCapture.
class EventRecorder final : public framework::EventTrackerExecuter {
public:
    void trackEvent(const framework::CodableEvent& event) override {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
    }
    std::vector<framework::CodableEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<framework::CodableEvent> events_;
};

struct ProcessWide {
    // Declared before the server that is started from it, so it is destroyed after the server.
    std::unique_ptr<testsupport::TestCa> ca;
    std::unique_ptr<testsupport::RestTestServer> server;
    std::shared_ptr<LogCapture> log;
    std::shared_ptr<EventRecorder> events;
};

// The function is inline, so its static object is one and the same in all translation units of the
// test program, and it is built on the first call.
inline ProcessWide& processWide() {
    static ProcessWide instance;
    return instance;
}

// One provisioned setting as the server lists it.
inline velisto::ProvisionSettingResponseDTO entry(std::string keyName, std::string value) {
    velisto::ProvisionSettingResponseDTO dto;
    dto.keyName = std::move(keyName);
    dto.value = std::move(value);
    return dto;
}

using Entries = std::vector<std::pair<std::string, std::string>>;

// Encodes the entries one by one and joins them into a JSON array. Order and duplicate keys
// survive, which the tests for repeated keys need; no entries give "[]".
inline std::string settingsJson(const Entries& entries) {
    std::string body = "[";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto encoded = velisto::encode(entry(entries[i].first, entries[i].second));
        EXPECT_TRUE(encoded.ok());
        if (i > 0) body += ",";
        // A failed encoding has already been reported by the EXPECT above, and an empty string
        // takes its place because a failed result has no value to read.
        body += encoded.ok() ? encoded.value() : std::string();
    }
    return body + "]";
}

class FakePbxTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto& s = processWide();
        // Googletest calls this once for each suite built on the fixture; only the first call that
        // finds no server goes on.
        if (s.server) return;
        auto ca = testsupport::TestCa::create();
        ASSERT_TRUE(ca) << ca.error();
        s.ca = std::move(*ca);
        auto server = testsupport::RestTestServer::start(*s.ca);
        ASSERT_TRUE(server) << server.error();
        // Set only after the start succeeded. Nothing below can fail an assertion, so a server
        // that is present means that the log and the recorder are present too.
        s.server = std::move(*server);
        s.log = std::make_shared<LogCapture>();
        qvlogging::LoggerProvider::shared()->add(s.log);
        s.events = std::make_shared<EventRecorder>();
        framework::EventTracker::setExecutor(s.events);
    }

    void SetUp() override {
        // If the suite setup failed, this stops the test before server() dereferences a null
        // pointer.
        ASSERT_TRUE(processWide().server);
        ASSERT_TRUE(server().clearRoutes());
        ASSERT_TRUE(server().clearRequests());
        log().clear();
        events().clear();

        auto dir = testsupport::TempDir::create("serversettings");
        ASSERT_TRUE(dir.ok());
        dir_ = std::make_unique<testsupport::TempDir>(std::move(dir.value()));
        const auto container = dir_->path() / "group";
        std::filesystem::create_directories(container);
        auto suite = platform::DefaultsSuite::atPath(container / "Preferences" / "group.json");
        access_ = std::make_shared<framework::SharedDefaultsAccess>(suite, container);
        defaults_ = std::make_unique<framework::SharedDefaults>(access_);

        framework::QZKeychain::Options options;
        options.store = std::make_shared<platform::MemoryKeychain>();
        options.random = [] { return 1u; };
        // Background work is dropped without being run, so no test may wait for it.
        options.background = [](std::function<void()>) {};
        keychain_ = std::make_unique<framework::QZKeychain>(options);
        contacts_ = std::make_unique<framework::ContactMappingService>(*keychain_);
        themes_ = std::make_unique<framework::ThemeManager>(defaults_->themeIdentifier,
                                                            framework::DavirazizuThemes::all(),
                                                            framework::DavirazizuThemes::buildTimeDefault());
        mainLoop_ = std::make_shared<platform::ThreadRunLoop>(nullptr, "settings-main");

        auto clock = velisto::WallClock::system();
        velisto::RestControllerManager::Options restOptions{velisto::RestTransportOptions{ca().caCertFile()}, clock};
        // Expires one hour ahead by the same clock that the REST options use, so it stays valid
        // for the length of a test.
        velisto::AuthToken token{kAccessToken, "Bearer", "refresh-secret", clock->now() + std::chrono::hours(1),
                                 std::nullopt, std::nullopt, std::nullopt, "app"};
        rest_ = velisto::RestControllerManager::create(server().baseUrl() + kBase, token, owner_, restOptions);

        framework::ServerSettingsManager::Environment environment;
        // The environment holds plain pointers to the stores, so these must outlive the manager.
        environment.defaults = defaults_.get();
        environment.contacts = contacts_.get();
        environment.themes = themes_.get();
        // A fixed name instead of the test server's address, so that event metadata can be
        // compared with a constant.
        environment.restHost = [] { return std::optional<std::string>("pbx.example.test"); };
        // The callback owns a share of the loop through this copy and can still post after
        // mainLoop_ has been reset.
        auto loop = mainLoop_;
        environment.onMain = [loop](std::function<void()> work) { loop->post(std::move(work)); };
        // Reads loggedIn_ on each call, so a test can log out after SetUp by clearing the flag; a
        // null manager stands for no login.
        manager_ = framework::ServerSettingsManager::create([this] { return loggedIn_ ? rest_ : nullptr; },
                                                            environment);
    }

    // The manager is released first, because it posts to the loop and points into the stores,
    // which are destroyed later with the fixture.
    void TearDown() override {
        manager_.reset();
        mainLoop_.reset();
    }

    testsupport::RestTestServer& server() { return *processWide().server; }
    testsupport::TestCa& ca() { return *processWide().ca; }
    LogCapture& log() { return *processWide().log; }
    EventRecorder& events() { return *processWide().events; }
    framework::SharedDefaults& defaults() { return *defaults_; }

    // Called after serve() with the same method and path, it replaces that one answer and leaves
    // the others. A failed assertion in here returns from route() only, not from the test.
    void route(const std::string& method, const std::string& path, int status, const std::string& body) {
        testsupport::HttpRoute r;
        r.method = method;
        r.path = std::string(kBase) + path;
        r.status = status;
        r.body = body;
        if (!body.empty()) r.headers.emplace_back("Content-Type", "application/json");
        ASSERT_TRUE(server().setRoute(r));
    }

    // A server of that API version, provisioning these settings, with
    // voicemail configured and accepting every settings write.
    void serve(std::int64_t apiVersion, const Entries& settings, bool agent = true) {
        route("GET", kVersionPath, 200,
              R"({"apiVersion":)" + std::to_string(apiVersion) + R"(,"buildInfos":"b","serverVersion":"s"})");
        route("GET", kAgentPath, 200, agent ? R"({"agent":true})" : R"({"agent":false})");
        route("GET", kSettingsPath, 200, settingsJson(settings));
        route("GET", kVoicemailPath, 200, R"({"configurationAvailable":true})");
        // The reply is the same whatever was posted. Tests that find the posted messages in the
        // store therefore show that they were not taken from the reply's "x".
        route("POST", kSettingsPath, 200, settingsJson({{"imPepDefaultMessages", "x"}}));
    }

    // An empty method or path matches each request, and the result keeps the server's order. If
    // the requests cannot be read, the failure is recorded and the list is empty.
    std::vector<testsupport::RecordedRequest> sent(const std::string& method = {}, const std::string& path = {}) {
        auto all = server().requests();
        EXPECT_TRUE(all) << all.error();
        std::vector<testsupport::RecordedRequest> matching;
        if (!all) return matching;
        for (auto& request : *all) {
            if (!method.empty() && request.method != method) continue;
            if (!path.empty() && request.path != std::string(kBase) + path) continue;
            matching.push_back(std::move(request));
        }
        return matching;
    }

    // One run, waited for.
    void sync() {
        // Shared with the callback, so a completion that comes after the timeout still finds a
        // live promise.
        auto done = std::make_shared<std::promise<void>>();
        auto future = done->get_future();
        manager_->syncSettings([done] { done->set_value(); });
        ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the run never ended";
    }

    // The call receives the manager and a completion, which it must hand to exactly one write:
    // without one there is no result to return, and a second set_value would throw.
    template <class Call>
    framework::ServerSettingsManager::WriteResult write(Call call) {
        auto done = std::make_shared<std::promise<framework::ServerSettingsManager::WriteResult>>();
        auto future = done->get_future();
        call(*manager_, [done](framework::ServerSettingsManager::WriteResult r) { done->set_value(std::move(r)); });
        EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "no completion";
        return future.get();
    }

    // Members are destroyed in reverse order, so each store below is gone before the ones it was
    // built from.
    std::unique_ptr<testsupport::TempDir> dir_;
    std::shared_ptr<framework::SharedDefaultsAccess> access_;
    std::unique_ptr<framework::SharedDefaults> defaults_;
    std::unique_ptr<framework::QZKeychain> keychain_;
    std::unique_ptr<framework::ContactMappingService> contacts_;
    std::unique_ptr<framework::ThemeManager> themes_;
    std::shared_ptr<platform::ThreadRunLoop> mainLoop_;
    std::shared_ptr<testsupport::PassThroughRestOwner> owner_ = std::make_shared<testsupport::PassThroughRestOwner>();
    std::shared_ptr<velisto::RestControllerManager> rest_;
    bool loggedIn_ = true;
    std::shared_ptr<framework::ServerSettingsManager> manager_;
};

// The JSON of a request body, for comparison with a golden text.
inline nlohmann::json bodyJson(const testsupport::RecordedRequest& request) {
    // With exceptions switched off, a body that is not JSON gives a discarded value instead of
    // throwing.
    return nlohmann::json::parse(request.body, nullptr, false);
}

}  // namespace fakepbx
