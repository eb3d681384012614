// The cache-or-server list loader on a fake wall clock, over a real list
// cache in a private folder: when the cache answers, when the server is
// asked, what a failure returns, what is written.

#include <gtest/gtest.h>

#include <fstream>

#include "ServiceTestSupport.h"
#include "app/Models/QVVoiceMail.h"
#include "app/Service/QVServiceManager/CacheOrServerLoader.h"

namespace {

using app::QVVoiceMail;
using Clock = std::chrono::system_clock;
using Error = framework::QVServiceManagerError;

// The cache and the loader read one shared fake time: both get a lambda that returns the member
// `now`, so a test that moves it changes the age of the stored entry for both at once.
class CacheOrServerLoaderTest : public apptest::ServiceFixture {
protected:
    void SetUp() override {
        // The base set-up has to run first, since `folder` is dereferenced below for the cache
        // paths.
        ServiceFixture::SetUp();
        framework::QVCacheManager::Options options;
        options.container = [this]() -> std::optional<std::filesystem::path> { return folder->path() / "group"; };
        options.cachesFolder = folder->path() / "caches";
        options.now = [this] { return now; };
        cacheManager = std::make_unique<framework::QVCacheManager>(options);
    }

    // The context holds a raw pointer to the cache manager, so it is built anew for each load. One
    // kept across writeEntry would point to the manager that writeEntry replaced.
    app::ListLoadContext context() { return {cacheManager.get(), [this] { return now; }, logger}; }

    // The entry gets `date` as its creation date, whatever `now` says. A failed write ends just
    // this helper with a recorded failure; the calling test goes on.
    void writeEntry(Clock::time_point date, std::int64_t id = 1) {
        auto voiceMail = std::make_shared<QVVoiceMail>();
        voiceMail->id = id;
        ASSERT_TRUE(cacheManager->cache<QVVoiceMail>({voiceMail}, std::nullopt, date));
        // A fresh cache object, so the entry is read from its file.
        framework::QVCacheManager::Options options;
        options.container = [this]() -> std::optional<std::filesystem::path> { return folder->path() / "group"; };
        options.cachesFolder = folder->path() / "caches";
        options.now = [this] { return now; };
        cacheManager = std::make_unique<framework::QVCacheManager>(options);
    }

    // `result` has two layers: the optional stays empty until the completion ran, and the value
    // inside is either a list or an error. The tests therefore check `*outcome.result`.
    struct Outcome {
        int requests = 0;
        std::optional<app::ListLoadResult<QVVoiceMail>> result;
    };
    // Runs one load whose server answers with `answer` (a list, or an error
    // when `error` is set, or nothing at all).
    Outcome load(bool force, std::optional<std::vector<std::int64_t>> answer, std::optional<Error> error = std::nullopt,
                 std::chrono::seconds serverDelay = std::chrono::seconds(0),
                 std::optional<Clock::time_point> answeredSince = std::nullopt) {
        Outcome outcome;
        // The callbacks write through this pointer, so `outcome` has to live until the completion
        // ran, which the loop below waits for.
        auto* out = &outcome;
        app::loadCacheAndServer<QVVoiceMail>(
            context(), 180.0, force, std::nullopt,
            [&, out](app::NetServiceCallback<QVVoiceMail> callback) {
                // Counted before the answer is chosen, so a request that fails counts as well.
                ++out->requests;
                // Moving the clock inside the request makes the time of the answer differ from the
                // time of the request, which lets a test tell which of them became the creation
                // date.
                now += serverDelay;
                // With neither list nor error the callback gets two empty values, the server that
                // says nothing. An empty vector is different: it goes on below and answers with an
                // empty list.
                if (!answer) return callback(std::nullopt, error);
                app::ElementList<QVVoiceMail> list;
                for (auto id : *answer) {
                    auto voiceMail = std::make_shared<QVVoiceMail>();
                    voiceMail->id = id;
                    list.push_back(voiceMail);
                }
                callback(list, std::nullopt);
            },
            [out](app::ListLoadResult<QVVoiceMail> result) { out->result = std::move(result); }, answeredSince);
        EXPECT_TRUE(loop->runUntil([out] { return out->result.has_value(); }));
        return outcome;
    }

    Clock::time_point now = Clock::time_point(std::chrono::seconds(1'800'000'000));
    std::unique_ptr<framework::QVCacheManager> cacheManager;
};

// The stored entry has id 1 and the server answers with id 7, so the id in the result tells who
// answered. At 178.9 s the cache gives 1 without a request; at 179.0 s one request gives 7,
// although the limit passed in load is 180.
TEST_F(CacheOrServerLoaderTest, AgeDecidesBetweenCacheAndServer) {
    struct Case {
        const char* what;
        double ageSeconds;
        bool force;
        int requests;
    };
    for (const auto& c : std::vector<Case>{{"178.9 s old", 178.9, false, 0},
                                           {"179.0 s old", 179.0, false, 1},
                                           {"100 s in the future", -100.0, false, 0},
                                           {"179.5 s in the future", -179.5, false, 1},
                                           {"fresh but forced", 1.0, true, 1}}) {
        // The age is subtracted from now, so a negative one dates the entry ahead: -100 gives an
        // entry 100 s in the future.
        writeEntry(now - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(c.ageSeconds)));
        auto outcome = load(c.force, std::vector<std::int64_t>{7});
        EXPECT_EQ(outcome.requests, c.requests) << c.what;
        ASSERT_TRUE(*outcome.result) << c.what;
        EXPECT_EQ(outcome.result->value().content.front()->id, c.requests ? 7 : 1) << c.what;
    }
}

// A forced load within a refresh takes the list another load of that
// refresh had the server answer: the server answered it to a request made
// at or after the given time. Anything older is asked again.
TEST_F(CacheOrServerLoaderTest, AForcedLoadTakesAListTheServerAnsweredSinceTheGivenTime) {
    using std::chrono::seconds;
    struct Case {
        const char* what;
        seconds answeredAgo;  // the cached list's request, before now
        std::optional<seconds> sinceAgo;
        bool force;
        int requests;
    };
    for (const auto& c : std::vector<Case>{{"answered after the time", seconds(2), seconds(3), true, 0},
                                           {"answered at the time", seconds(3), seconds(3), true, 0},
                                           {"answered before the time", seconds(4), seconds(3), true, 1},
                                           {"no time: forced asks", seconds(2), std::nullopt, true, 1},
                                           {"not forced: its age decides", seconds(179), seconds(200), false, 1}}) {
        // For the first row the entry is dated now - 2 s and `since` is now - 3 s. The entry is
        // not older than `since`, so even the forced load takes it and the id stays 1.
        writeEntry(now - c.answeredAgo);
        std::optional<Clock::time_point> since;
        // Left empty when the row names no time; a forced load then asks the server although the
        // entry is 2 s old.
        if (c.sinceAgo) since = now - *c.sinceAgo;
        auto outcome = load(c.force, std::vector<std::int64_t>{7}, std::nullopt, seconds(0), since);
        EXPECT_EQ(outcome.requests, c.requests) << c.what;
        ASSERT_TRUE(*outcome.result) << c.what;
        EXPECT_EQ(outcome.result->value().content.front()->id, c.requests ? 7 : 1) << c.what;
    }
}

TEST_F(CacheOrServerLoaderTest, FailuresFallBackToTheCachedEntry) {
    // No entry: the server's error, else unknown.
    auto refused = load(true, std::nullopt, Error::noUserData());
    ASSERT_FALSE(*refused.result);
    EXPECT_EQ(refused.result->error().kind(), Error::Case::noUserData);
    // The cache is still empty here, as the refused load before it brought no list to store.
    auto silent = load(false, std::nullopt);
    ASSERT_FALSE(*silent.result);
    EXPECT_EQ(silent.result->error().kind(), Error::Case::unknown);

    // An old entry stands in for a failed server, forced or not.
    const auto written = now - std::chrono::hours(5);
    writeEntry(written, 3);
    auto fallback = load(true, std::nullopt, Error::noUserData());
    ASSERT_TRUE(*fallback.result);
    // The entry's own date comes back rather than the current time, so the caller can see that the
    // list is five hours old.
    EXPECT_EQ(fallback.result->value().creatingDate, written);
    EXPECT_EQ(fallback.result->value().content.front()->id, 3);
}

TEST_F(CacheOrServerLoaderTest, AnswersAreStampedWithTheRequestTimeAndWritten) {
    const auto started = now;
    // The fake clock moves 30 s while the server answers. The expected date is `started`, so the
    // list counts as old as its request and not as its arrival.
    auto outcome = load(false, std::vector<std::int64_t>{}, std::nullopt, std::chrono::seconds(30));
    ASSERT_TRUE(*outcome.result);
    EXPECT_TRUE(outcome.result->value().content.empty()) << "an empty list is a success";
    EXPECT_EQ(outcome.result->value().creatingDate, started);
    framework::QVCacheManager::Options options;
    options.container = [this]() -> std::optional<std::filesystem::path> { return folder->path() / "group"; };
    options.now = [this] { return now; };
    // A second manager over the same container has nothing in memory, so what it returns was read
    // from the file.
    framework::QVCacheManager reader(options);
    auto stored = reader.getCache<QVVoiceMail>();
    ASSERT_TRUE(stored);
    // The cast drops parts below a millisecond, which leaves room for the precision a date may
    // lose on its way through the file.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(stored.value().creatingDate - started).count(), 0);
    EXPECT_TRUE(stored.value().content.empty());
}

TEST_F(CacheOrServerLoaderTest, AFailedWriteIsLoggedAndTheAnswerStillReturned) {
    framework::QVCacheManager::Options options;
    // The container is a file: nothing can be written below it.
    std::ofstream(folder->path() / "blocked") << "x";
    options.container = [this]() -> std::optional<std::filesystem::path> { return folder->path() / "blocked"; };
    options.now = [this] { return now; };
    // load builds its context from the member, so replacing the manager here is enough to make the
    // loader write to the blocked container.
    cacheManager = std::make_unique<framework::QVCacheManager>(options);
    auto outcome = load(false, std::vector<std::int64_t>{4});
    ASSERT_TRUE(*outcome.result);
    EXPECT_EQ(outcome.result->value().content.front()->id, 4);
    EXPECT_EQ(capture->count("Error in writing cache "), 1);
}

}  // namespace
