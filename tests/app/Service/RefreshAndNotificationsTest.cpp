// The refresh of all user data, the server version check, the missed-call
// notification batch and the default user, against the HTTPS test server.

#include <thread>

#include <nlohmann/json.hpp>

#include "RestServiceFixture.h"
#include "app/Models/DefaultUser.h"
#include "app/Models/QVVoiceMail.h"
#include "app/Models/EntryContactStore.h"
#include "app/Service/LocalNotificationBound.h"
#include "app/Service/UserNotification/QVRUserNotificationManager.h"
#include "app/Service/QVServiceManager/ServiceTimelines.h"
#include "framework/Contacts/ContactRecordConversions.h"
#include "framework/UserDefaults/SharedDefaults.h"

namespace {

using apptest::pbx;
using apptest::pbxRequestsTo;
using apptest::route;
using Error = framework::QVServiceManagerError;

// Drives the service's refresh, version check and missed-call load against routes set on the test
// server, then checks the requests sent, the log lines, the calls notified and the stored
// notification bound. The service gets this recorder in place of a real notification manager, so
// tests read the notified ids back from it in order. The mutex is there because a load may finish
// on another thread. A missed-call test sets its route and both dates in the settings first,
// loads, and looks at the recorder after the completion has come. The tests at the end build
// placeholder contacts directly and need no server.
struct RecordingNotifications final : app::QVRUserNotificationManager {
    std::mutex mutex;
    std::vector<std::string> ids;
    void generateMissedCallNotification(const std::shared_ptr<app::CallItem>& call) override {
        std::lock_guard lock(mutex);
        ids.push_back(call->id);
    }
    std::vector<std::string> notified() {
        std::lock_guard lock(mutex);
        return ids;
    }
};

std::string historyEntry(int id, const std::string& date, const std::string& status, const std::string& name) {
    // The number contains the id, so two calls by "Ann" have different numbers (id 3 gives 030113,
    // id 5 gives 030115). What ties them together in the cases below is the name.
    nlohmann::json entry{{"callerHistoryID", id}, {"date", date},        {"duration", 0},     {"enumCall", false},
                         {"invisible", false},    {"jabberID", ""},      {"jabberName", ""},  {"name", name},
                         {"number", "03011" + std::to_string(id)},       {"privateCall", false}, {"read", false},
                         {"status", status},      {"transferFrom", ""},  {"transferTo", ""}};
    return entry.dump();
}

framework::Date utc(const std::string& dayAndTime) {
    // "2026-12-17T10:00:00" as a Date (UTC).
    std::tm tm{};
    // strptime fills just the fields named in the format, which is why tm starts zeroed. timegm
    // then reads them as UTC, so the result does not depend on the time zone of the machine.
    strptime(dayAndTime.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
    return framework::Date::fromTimeIntervalSince1970(static_cast<double>(timegm(&tm)));
}

class RefreshAndNotifications : public apptest::RestServiceFixture {
protected:
    void adjust(app::ServiceEnvironment& env) override {
        env.refreshAllUserData = nullptr;  // the service object's own refresh
        env.userNotificationManager = notifications;
    }
    // Starts a refresh and waits for its completion; the result tells whether it came. The flag is
    // atomic because the completion may run on another thread than the waiting one.
    bool refresh() {
        std::atomic<bool> done{false};
        service->refreshAllUserDataFromServer(false, [&] { done = true; });
        return waitAdvancing([&] { return done.load(); });
    }
    std::shared_ptr<RecordingNotifications> notifications = std::make_shared<RecordingNotifications>();
};

TEST_F(RefreshAndNotifications, RefreshAsksTheServerListByListInOrder) {
    // The device id and push token are in place before the start, so that the last step of the
    // refresh has a registration to deal with.
    settings->identifierForVendorAndApp.setWrappedValue(std::string("device-1"));
    settings->appPushToken.setWrappedValue(std::string("push-token"));
    ASSERT_TRUE(route("GET", "/api/v1/participants", 200, "[]"));
    ASSERT_TRUE(route("GET", "/api/v1/phonebook-private", 200, "[]"));
    ASSERT_TRUE(route("GET", "/api/v1/settings/provisioned/quick-diallings", 200, "[]"));
    ASSERT_TRUE(route("GET", "/api/v1/call-histories", 200, "[]"));
    ASSERT_TRUE(route("POST", "/api/v1/pushtokens/*", 200, R"({"pushToken":"t"})"));
    start();
    // Drops what the start itself asked for. Without this the indexes below would count from the
    // start's requests and not from the refresh.
    ASSERT_TRUE(pbx().server->clearRequests());
    ASSERT_TRUE(refresh());

    auto all = pbx().server->requests();
    ASSERT_TRUE(all);
    auto firstIndex = [&](const std::string& method, const std::string& pathStart) {
        for (std::size_t i = 0; i < all->size(); ++i) {
            const auto& r = (*all)[i];
            // rfind with position 0 matches at the beginning of the path alone, so a query string
            // or a further path part after pathStart does not matter.
            if ((method == "*" || r.method == method) && r.path.rfind(std::string(apptest::kRestPrefix) + pathStart, 0) == 0) return int(i);
        }
        return -1;
    };
    const int participants = firstIndex("GET", "/api/v1/participants");
    const int favourites = firstIndex("GET", "/api/v1/phonebook-private");
    const int speedDial = firstIndex("GET", "/api/v1/settings/provisioned/quick-diallings");
    const int calls = firstIndex("GET", "/api/v1/call-histories");
    // Registered, or removed when the synchronised settings say the chat is off.
    const int push = firstIndex("*", "/api/v1/pushtokens/");
    // The refresh must open with the participants, hence index 0. A list that was never requested
    // has index -1, which is greater than no other index, so its own check fails too.
    EXPECT_EQ(participants, 0);
    EXPECT_GT(favourites, participants);
    EXPECT_GT(speedDial, favourites);
    EXPECT_GT(calls, speedDial);
    EXPECT_GT(push, calls);
    const auto lines = capture->lines();
    int started = -1, finished = -1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The last occurrence of each line counts, so a pair written before this refresh cannot
        // stand in for its own.
        if (lines[i].second == "will Refresh All Data with Default Cache Interval") started = int(i);
        if (lines[i].second == "Did Refresh All Data with Default Cache Interval") finished = int(i);
    }
    EXPECT_GE(started, 0);
    EXPECT_GT(finished, started);
}

TEST_F(RefreshAndNotifications, WithoutANetworkBothLinesAreStillWritten) {
    // The stored server address points to port 1 of this machine, where no server is expected to
    // answer. The requests then fail, yet the refresh must still call its completion, or refresh()
    // would return false.
    ASSERT_TRUE(keychain->updateRestUserData(std::make_shared<framework::RESTUserData>("localhost:1", apptest::validStoredToken())).ok());
    start(false);
    ASSERT_TRUE(refresh());
    EXPECT_EQ(capture->count("will Refresh All Data with Default Cache Interval"), 1);
    EXPECT_EQ(capture->count("Did Refresh All Data with Default Cache Interval"), 1);
}

TEST_F(RefreshAndNotifications, RefreshJoinsARunningTimelineLoad) {
    ASSERT_TRUE(pbx().server->setRoute({"GET", std::string(apptest::kRestPrefix) + "/api/v1/call-histories", {}, 200,
                                        {{"Content-Type", "application/json"}}, "[]", 800}));
    start();
    ASSERT_TRUE(pbx().server->clearRequests());
    std::atomic<bool> first{false};
    // Started first and not waited for, so the refresh finds this load under way. It has to wait
    // for it and not send its own: when the refresh completes, first is already set and the server
    // has seen a single call-histories request.
    service->timelines().loadCallsAndVoicemailsAndGenerateTimelines(app::ServiceTimelines::TimelineLoadOptions::calls,
                                                        [&] { first = true; });
    ASSERT_TRUE(refresh());
    EXPECT_TRUE(first.load());
    EXPECT_EQ(pbxRequestsTo("GET", "/api/v1/call-histories").size(), 1u) << "the refresh started no second load";
}

TEST_F(RefreshAndNotifications, OnlyAServerBelowTheLowestVersionIsReported) {
    start(false);
    int reports = 0;
    auto token = center.addObserver("unsupportedServerVersion", [&](const auto&) { ++reports; });
    using Version = velisto::Result<std::string, Error>;
    // Versions compare number by number, not as text or by the minor part alone: 1.99.9 is
    // reported although 99 is more than 17, because its major number is lower. 2.17 itself is
    // still accepted, and a version that could not be read is no reason for a report.
    const std::pair<Version, int> cases[] = {
        {Version(std::string("2.16")), 1}, {Version(std::string("2.17")), 0},
        {Version(std::string("2.17.1")), 0}, {Version(Error::unknown()), 0}, {Version(std::string("1.99.9")), 1}};
    for (const auto& [version, expected] : cases) {
        reports = 0;
        service->checkServerVersion(version);
        EXPECT_EQ(reports, expected) << (version ? version.value() : "failure");
    }
}

TEST_F(RefreshAndNotifications, MissedCallBatchSelectsAndMovesTheBoundOnlyForward) {
    struct Call {
        int id;
        const char* date;
        const char* status;
        const char* name;
    };
    struct Case {
        const char* name;
        std::vector<Call> calls;  // as the server delivers them, newest first
        const char* historieShown;
        const char* lastNotice;
        std::vector<std::string> notified;
    };
    const char* missed = "Incoming_Missed";
    const char* answered = "Incoming_Received";
    // A call must reach the later of the two dates. In the first case the call at 10:00 on the
    // 17th is after lastNotice but before historieShown on the 18th, so nothing is notified. In
    // the grouped case Ann's calls 3 and 5 come together, ahead of Bob's 4, although 4 lies
    // between them in time. In the case that ends the walk, call 7 is late enough but stands
    // behind call 6, which is too early, and so is never reached.
    const Case cases[] = {
        {"both bounds after every call", {{1, "2026-12-17T10:00:00", missed, "Ann"}}, "2026-12-18T00:00:00",
         "2026-12-17T00:00:00", {}},
        {"answered later suppresses", {{2, "2026-12-17T10:05:00", answered, "Ann"}, {1, "2026-12-17T10:00:00", missed, "Ann"}},
         "2026-12-17T00:00:00", "2026-12-16T00:00:00", {}},
        {"answered earlier does not", {{2, "2026-12-17T10:05:00", missed, "Ann"}, {1, "2026-12-17T10:00:00", answered, "Ann"}},
         "2026-12-17T00:00:00", "2026-12-16T00:00:00", {"2"}},
        {"grouped by contact",
         {{3, "2026-12-17T10:10:00", missed, "Ann"}, {4, "2026-12-17T10:08:00", missed, "Bob"},
          {5, "2026-12-17T10:06:00", missed, "Ann"}},
         "2026-12-16T00:00:00", "2026-12-17T00:00:00", {"3", "5", "4"}},
        {"empty history", {}, "2026-12-17T00:00:00", "2026-12-16T00:00:00", {}},
        {"first call before the bound ends the walk",
         {{6, "2026-12-16T10:00:00", missed, "Ann"}, {7, "2026-12-17T10:00:00", missed, "Bob"}},
         "2026-12-17T00:00:00", "2026-12-16T00:00:00", {}},
        {"a call exactly at the bound is taken", {{8, "2026-12-17T00:00:00", missed, "Ann"}}, "2026-12-17T00:00:00",
         "2026-12-17T00:00:00", {"8"}},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        notifications->ids.clear();
        std::string list = "[";
        // The list already holds the opening bracket, so a size above 1 means an entry is there
        // and a comma is due. An empty history becomes a plain [].
        for (const auto& call : c.calls) list += (list.size() > 1 ? "," : "") + historyEntry(call.id, call.date, call.status, call.name);
        ASSERT_TRUE(route("GET", "/api/v1/call-histories", 200, list + "]"));
        // Both dates are set again for each case, because the load of the case before has moved
        // the second one.
        settings->lastHistorieShown.setWrappedValue(utc(c.historieShown));
        settings->lastLocalNoticiation.setWrappedValue(utc(c.lastNotice));
        auto done = await<bool>([&](auto finish) {
            service->loadCallItemsAndSendLocalNotification([finish] { finish(true); });
        });
        ASSERT_TRUE(done);
        EXPECT_EQ(notifications->notified(), c.notified);
        // The new bound is the fixture's clock time, not the date of the newest call. It moves
        // even when nothing was notified, as in the empty history.
        EXPECT_EQ(settings->lastLocalNoticiation.wrappedValue(),
                  framework::Date::fromTimeIntervalSince1970(std::chrono::duration<double>(now.load().time_since_epoch()).count()))
            << "the bound moves to the load's start";
    }
    // Of all the loads so far just the empty history delivers no calls.
    EXPECT_EQ(capture->count("Did Load CallItems with 0 elements"), 1);

    // A failed load stands in the cached record: the bound, now later than
    // that record, does not move back, so nothing is notified twice.
    const auto later = utc("2030-01-01T00:00:00");
    settings->lastLocalNoticiation.setWrappedValue(later);
    ASSERT_TRUE(route("GET", "/api/v1/call-histories", 500, "{}"));
    notifications->ids.clear();
    ASSERT_TRUE(await<bool>([&](auto finish) { service->loadCallItemsAndSendLocalNotification([finish] { finish(true); }); }));
    // The cached record still holds call 8 of 2026-12-17, which lies before the bound of 2030, so
    // it is not notified a second time.
    EXPECT_TRUE(notifications->notified().empty());
    EXPECT_EQ(settings->lastLocalNoticiation.wrappedValue(), later);
}

// The start's activation raises the bound from a background queue while a
// refresh's load may raise it from another thread: the later date wins, in
// whichever order they land.
TEST_F(RefreshAndNotifications, TheBoundMovesOnlyForwardWhoeverRaisesIt) {
    struct Case {
        const char* name;
        const char* stored;
        const char* raised;
        const char* expected;
    };
    const Case cases[] = {
        {"a later date moves it", "2026-12-17T00:00:00", "2026-12-18T00:00:00", "2026-12-18T00:00:00"},
        {"an earlier date leaves it", "2026-12-17T00:00:00", "2026-12-16T00:00:00", "2026-12-17T00:00:00"},
        {"the same date leaves it", "2026-12-17T00:00:00", "2026-12-17T00:00:00", "2026-12-17T00:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings->lastLocalNoticiation.setWrappedValue(utc(c.stored));
        // Stored and raised date are compared and the later one kept; an equal date changes
        // nothing.
        app::raiseLocalNotificationBound(*settings, utc(c.raised));
        EXPECT_EQ(settings->lastLocalNoticiation.wrappedValue(), utc(c.expected));
    }

    settings->lastLocalNoticiation.setWrappedValue(utc("2026-01-01T00:00:00"));
    const auto base = utc("2026-01-01T00:00:00").timeIntervalSinceReferenceDate;
    constexpr int kEach = 30;
    // Each thread takes every second i and raises to base plus 60 * (60 - i) seconds, so its dates
    // fall as it goes on. Thread 0 begins with the highest of all, base + 3600, and the odd thread
    // with base + 3540. If reading and writing the bound were not one step, a thread that had read
    // an older bound could write a lower date over the highest one.
    auto raise = [&](int first) {
        for (int i = first; i < 2 * kEach; i += 2)
            app::raiseLocalNotificationBound(*settings, framework::Date{base + 60.0 * (2 * kEach - i)});
    };
    std::thread odd(raise, 1);
    raise(0);
    odd.join();
    // Read after the join, when both threads are done. Whatever the order of the 60 raises, the
    // value for i = 0 must be left, 60 * 60 = 3600 seconds after the base.
    EXPECT_EQ(settings->lastLocalNoticiation.wrappedValue(), (framework::Date{base + 60.0 * 2 * kEach}));
}

TEST_F(RefreshAndNotifications, FailedLoadWithoutCacheNotifiesNothingAndCompletesOnce) {
    start(false);
    // The bound is compared with its value after the start, since the start may have moved it.
    // Unlike a load that succeeds, a failed one with nothing cached must leave it alone, so that
    // calls missed meanwhile can still be notified later.
    const auto before = settings->lastLocalNoticiation.wrappedValue();
    int completions = 0;
    ASSERT_TRUE(await<bool>([&](auto finish) {
        service->loadCallItemsAndSendLocalNotification([&completions, finish] { ++completions; finish(true); });
    }));
    // Runs what is still queued on the main loop, so that a second completion waiting there would
    // be counted as well.
    loop->runPending();
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(notifications->notified().empty());
    EXPECT_EQ(settings->lastLocalNoticiation.wrappedValue(), before);
    EXPECT_EQ(capture->count("error in Loading CallItems. "), 1);
}

// A voicemail's placeholder carries the full number first, then the caller
// number; without a full number only the caller number.
TEST(DefaultUserTest, VoicemailHandlesFullNumberFirst) {
    app::QVVoiceMail withFull;
    withFull.callerName = "Unknown Caller";
    withFull.callerNumber = "0991234567";
    withFull.fullNumber = "00991234567";
    auto contact = withFull.makeContact();
    ASSERT_EQ(contact->phoneNumbers().size(), 2u);
    EXPECT_EQ(contact->phoneNumbers()[0]->handle, "00991234567");
    EXPECT_EQ(contact->phoneNumbers()[1]->handle, "0991234567");
    EXPECT_EQ(withFull.makeContact(), contact);  // the same placeholder again

    app::QVVoiceMail withoutFull;
    withoutFull.callerName = "Unknown Caller";
    withoutFull.callerNumber = "0991234567";
    // The missing full number leaves no empty handle behind: the caller number moves up to the
    // first place.
    ASSERT_EQ(withoutFull.makeContact()->phoneNumbers().size(), 1u);
    EXPECT_EQ(withoutFull.makeContact()->phoneNumbers()[0]->handle, "0991234567");
}

TEST(DefaultUserTest, HandlesNumbersAndLookupPreference) {
    framework::PersonNameComponents name;
    name.nickname = "ann@chat.example";
    // The nickname equals the first handle but adds no number of its own: two handles give two
    // numbers, in the order given.
    auto two = app::DefaultUser::make(name, {"ann@chat.example", "ann2@chat.example"});
    ASSERT_EQ(two->phoneNumbers().size(), 2u);
    EXPECT_EQ(two->phoneNumbers()[0]->handle, "ann@chat.example");
    EXPECT_EQ(two->phoneNumbers()[1]->handle, "ann2@chat.example");

    framework::PersonNameComponents words;
    words.givenName = "Anna Lee";
    // A name alone never becomes a number; without handles the list stays empty.
    EXPECT_TRUE(app::DefaultUser::make(words, {})->phoneNumbers().empty());

    // An entry that holds a known contact answers with it; one that holds
    // only a placeholder keeps it while the index knows no better.
    velisto::ParticipantResponseDTO known;
    known.id = 3;
    known.lastName = "Known";
    auto participant = framework::makeParticipant(known);
    app::EntryContactStore withKnown;
    withKnown.setContact(participant);
    EXPECT_EQ(withKnown.makeContact({}), participant);
    // Same name as above, now with a number to look up. No service is started in this test, so
    // nothing better than the placeholder turns up and the very contact that was set comes back.
    auto placeholder = app::DefaultUser::make(words, {"+49 30 999 000 111"});
    app::EntryContactStore withPlaceholder;
    withPlaceholder.setContact(placeholder);
    EXPECT_EQ(withPlaceholder.makeContact({}), placeholder);
}

}  // namespace
