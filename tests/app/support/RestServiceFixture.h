#pragma once
// A service object logged in at the HTTPS test server, with its own list
// cache and contact index in a private folder and a fake wall clock; the
// main queue is pumped by hand.

#include <atomic>
#include <chrono>
#include <iostream>
#include <functional>
#include <memory>
#include <thread>

#include <QCoreApplication>

#include "PbxRequests.h"
#include "PbxServer.h"
#include "ServiceTestSupport.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/Contacts/QVCacheManager.h"
#include "framework/Keychain/RESTUserData.h"

namespace apptest {

class RestServiceFixture : public ServiceFixture {
protected:
    using Clock = std::chrono::system_clock;

    void SetUp() override {
        ServiceFixture::SetUp();
        ASSERT_TRUE(resetPbx()) << "test server not ready";
        framework::QVCacheManager::Options options;
        options.container = [dir = folder->path()]() -> std::optional<std::filesystem::path> { return dir / "group"; };
        options.now = [this] { return now.load(); };
        cacheManager = std::make_shared<framework::QVCacheManager>(options);
        framework::ContactMappingService::Options indexOptions;
        indexOptions.container = [dir = folder->path()]() -> std::optional<std::filesystem::path> { return dir / "group"; };
        indexOptions.cachesFolder = folder->path() / "caches";
        indexOptions.cacheManager = cacheManager.get();
        index = std::make_unique<framework::ContactMappingService>(*keychain, indexOptions);
    }
    void TearDown() override {
        if (HasFailure()) {
            for (const auto& line : capture->lines()) std::cerr << "log: " << line.second << "\n";
        }
        service.reset();
        loop->advance(std::chrono::seconds(1));
        waitUntilServiceGone();
        if (index) index->waitUntilIdle();
        index.reset();
        ServiceFixture::TearDown();
    }

    void storeLogin() {
        ASSERT_TRUE(keychain
                        ->updateRestUserData(std::make_shared<framework::RESTUserData>(serverHost(), validStoredToken()))
                        .ok());
    }

    // Starts the service object; `loggedIn` stores a REST login first.
    void start(bool loggedIn = true) {
        if (loggedIn) storeLogin();
        auto env = environment();
        env.restOptions.transport.caFile = pbx().server->caFile();
        env.cacheManager = cacheManager;
        env.now = [this] { return now.load(); };
        env.contactIndex = index.get();
        adjust(env);
        // Its environment is the service object's last member to go: a
        // marker held there alone tells when the object is wholly gone. It
        // rides on the wall clock, which every environment has (none is the
        // system clock).
        auto marker = std::make_shared<int>(0);
        serviceMarker = marker;
        std::function<std::chrono::system_clock::time_point()> clock = std::move(env.now);
        if (!clock) clock = [] { return std::chrono::system_clock::now(); };
        env.now = [marker, clock = std::move(clock)] { return clock(); };
        service = app::QVServiceManager::create(env);
        serviceWeak = service;
        // The start-up's version request is answered before a test counts requests.
        if (loggedIn) waitFor([] { return !pbxRequestsTo("GET", "/api/version").empty(); });
        loop->runPending();
    }
    virtual void adjust(app::ServiceEnvironment&) {}

    // An answer's completion on the HTTP client's thread that took the
    // service object from its weak reference just before the test let it go
    // is then the object's last owner: it goes on using the index and the
    // notification centre, and the object is destroyed on that thread when
    // it ends. What the object uses must outlive it, or those last steps
    // touch freed objects (a freed mutex aborts the process).
    void waitUntilServiceGone() {
        const bool gone = waitFor([this] { return serviceWeak.expired() && serviceMarker.expired(); });
        EXPECT_TRUE(gone) << "the service object was still held 10 s after the test let it go";
    }

    template <class T>
    std::optional<T> await(const std::function<void(std::function<void(T)>)>& begin) {
        auto result = std::make_shared<std::optional<T>>();
        auto done = std::make_shared<std::atomic<bool>>(false);
        begin([result, done](T value) {
            *result = std::move(value);
            done->store(true);
            platform::MainQueue::async([] {});
        });
        if (!waitFor([done] { return done->load(); })) return std::nullopt;
        return *result;
    }

    // For screens over the service: the main queue's pending work and the
    // Qt events it posted, once or until the predicate holds.
    void pump() {
        loop->runPending();
        QCoreApplication::processEvents();
        loop->runPending();
    }
    bool pumpUntil(const std::function<bool()>& predicate) {
        return waitFor([&] {
            QCoreApplication::processEvents();
            return predicate();
        });
    }

    // As waitFor(), moving the main queue's clock 50 ms a round (for
    // delayed work such as the push registration's sanity interval).
    bool waitAdvancing(const std::function<bool()>& predicate) {
        for (int round = 0; round < 600; ++round) {
            loop->advance(std::chrono::milliseconds(50));
            if (predicate()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    std::atomic<Clock::time_point> now{Clock::time_point(std::chrono::seconds(1'800'000'000))};
    std::shared_ptr<framework::QVCacheManager> cacheManager;
    std::unique_ptr<framework::ContactMappingService> index;
    std::shared_ptr<app::QVServiceManager> service;
    std::weak_ptr<app::QVServiceManager> serviceWeak;
    std::weak_ptr<int> serviceMarker;
};

}  // namespace apptest
