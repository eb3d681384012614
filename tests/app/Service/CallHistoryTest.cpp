// The call history, voicemails and timeline loading of the service object
// against the HTTPS test server: the call-list request, the change check,
// cache fallbacks, hiding and read marks, the voicemail mapping, and the
// one-at-a-time timeline load with its time-out on the fake clock.

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <sstream>
#include <iostream>
#include <mutex>
#include <thread>

#include "PbxServer.h"
#include "app/CarplayTemplates/CarPlayHandlers.h"
#include "ServiceTestSupport.h"
#include "TimelineConversations.h"
#include "app/Models/DefaultUser.h"
#include "app/Service/QVServiceManager/CallHistoryItemManager.h"
#include "app/Service/QVServiceManager/ServiceTimelines.h"
#include "app/Service/QVServiceManager/TimelineLookup.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/Contacts/Kurzwahl.h"
#include "framework/Contacts/VelistoFavorit.h"
#include "app/Service/TimelineChatLink.h"
#include "app/Util/FormattedCallDuration.h"
#include "framework/L10n/L10n.h"
#include "framework/Contacts/QVCacheManager.h"
#include "framework/Edition/Davirazizu.h"
#include "framework/Edition/DavirazizuConfig.h"
#include "framework/Keychain/RESTUserData.h"
#include "platform/Paths.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TestPaths.h"

namespace {

using apptest::pbx;
using apptest::route;
using app::CallItem;
using app::QVVoiceMail;
using Service = app::QVServiceManager;
using Clock = std::chrono::system_clock;

// The text is put into the JSON unescaped, so names and dates must hold no quotes or backslashes.
// The date is taken as it is, which lets a test send an unreadable one. The number ends in the id:
// id 7 gives 03011117.
std::string callRecord(int id, const std::string& date, const std::string& status = "Incoming_Missed",
                       const std::string& name = "Anna") {
    return R"({"callerHistoryID":)" + std::to_string(id) + R"(,"date":")" + date +
           R"(","duration":0,"enumCall":false,"invisible":false,"jabberID":"","jabberName":"","name":")" + name +
           R"(","number":"0301111)" + std::to_string(id) + R"(","privateCall":false,"read":false,"status":")" + status +
           R"(","transferFrom":"","transferTo":""})";
}

// The path is compared by its start, so "/api/v1/call-histories" also finds
// "/api/v1/call-histories/31". The method keeps list requests (GET) apart from updates (PUT).
std::vector<testsupport::RecordedRequest> requestsTo(const std::string& method, const std::string& pathStart) {
    std::vector<testsupport::RecordedRequest> found;
    auto all = pbx().server->requests();
    // A request log that cannot be read gives an empty list, the same result as no request.
    if (!all) return found;
    for (const auto& request : *all) {
        if (request.method == method && request.path.rfind(std::string(apptest::kRestPrefix) + pathStart, 0) == 0) {
            found.push_back(request);
        }
    }
    return found;
}

// The service is built by start and not by SetUp, because its environment is filled from the
// members `cacheManager`, `chatLink` and `contactIndex`. A test that needs its own sets them
// before it calls start.
class CallHistory : public apptest::ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        ASSERT_TRUE(apptest::resetPbx()) << "test server not ready";
        // The published call list belongs to a process-wide object, so a list left by another test
        // would otherwise be this test's starting point. TearDown empties it again for the same
        // reason.
        app::CallHistoryItemManager::shared().setLastCachedCallHistoryItems(std::nullopt);
        framework::QVCacheManager::Options options;
        // The path is copied into the lambda, so the cache does not go back to `folder` when it
        // asks for its container.
        options.container = [dir = folder->path()]() -> std::optional<std::filesystem::path> { return dir / "group"; };
        options.now = [this] { return now.load(); };
        cacheManager = std::make_shared<framework::QVCacheManager>(options);
    }
    void TearDown() override {
        // The captured log is printed for a failed test before the fixture goes away.
        if (HasFailure()) {
            for (const auto& line : capture->lines()) std::cerr << "log: " << line.second << "\n";
        }
        // The service goes before the contact index, since its environment was given a plain
        // pointer to it.
        service.reset();
        contactIndex.reset();
        loop->advance(std::chrono::seconds(1));  // closes the badge throttle's window
        app::CallHistoryItemManager::shared().setLastCachedCallHistoryItems(std::nullopt);
        ServiceFixture::TearDown();
    }

    // The login data has to be in the keychain before the service is created. With `loggedIn`
    // false nothing is stored, and the tests then expect noUserData.
    void start(bool loggedIn = true, std::shared_ptr<app::BadgeSink> badgeSink = nullptr) {
        if (loggedIn) {
            ASSERT_TRUE(keychain
                            ->updateRestUserData(std::make_shared<framework::RESTUserData>(apptest::serverHost(),
                                                                                          apptest::validStoredToken()))
                            .ok());
        }
        auto env = environment();
        // The test server speaks HTTPS, so the transport is given the server's CA file to check
        // its certificate against.
        env.restOptions.transport.caFile = pbx().server->caFile();
        env.cacheManager = cacheManager;
        // Read at the time of the call, so storing a new value in `now` reaches a service that is
        // already running.
        env.now = [this] { return now.load(); };
        env.timelineChat = chatLink;
        env.badgeSink = std::move(badgeSink);
        // A plain pointer: the fixture keeps the ownership, and it is null unless the test made an
        // index.
        env.contactIndex = contactIndex.get();
        service = Service::create(env);
    }

    // Turns a call with a completion into one that returns its value, while the main loop goes on
    // running. An empty return means that no completion came in time, which is why callers check
    // the optional first and the result inside it second.
    template <class T>
    std::optional<T> await(const std::function<void(std::function<void(T)>)>& start) {
        // Both are shared with the completion, so one that arrives after the wait gave up still
        // writes to live memory.
        auto result = std::make_shared<std::optional<T>>();
        auto done = std::make_shared<std::atomic<bool>>(false);
        start([result, done](T value) {
            *result = std::move(value);
            // Stored after the value: a thread that sees the flag set also sees the complete
            // result, even when the completion ran elsewhere.
            done->store(true);
            platform::MainQueue::async([] {});  // wakes the loop when this ran on another thread
        });
        if (!loop->runUntil([done] { return done->load(); })) return std::nullopt;
        return *result;
    }

    // The outer optional tells whether an answer came at all, the inner result whether it was a
    // list or an error, hence the checks of the form `first && *first`.
    std::optional<app::ListLoadResult<CallItem>> loadCalls(bool force, bool loadTimelines = false) {
        return await<app::ListLoadResult<CallItem>>(
            [&](auto done) { service->loadCallItems(force, loadTimelines, std::move(done)); });
    }

    // Atomic so that a callback on another thread can read the time while the test moves it.
    std::atomic<Clock::time_point> now{Clock::time_point(std::chrono::seconds(1'800'000'000))};
    std::shared_ptr<framework::QVCacheManager> cacheManager;
    std::shared_ptr<app::TimelineChatLink> chatLink;
    std::unique_ptr<framework::ContactMappingService> contactIndex;
    std::shared_ptr<Service> service;
};

// The change notice follows the newest call. The count goes from 0 to 1 with the first list, stays
// at 1 while id 7 remains the newest, and reaches 2 when the list becomes empty.
TEST_F(CallHistory, ServerListIsRequestedPublishedAndCheckedForChange) {
    start();
    // The second record has a space where the first has a T between date and time. It cannot be
    // read, so two records arrive and one is kept, which also causes the mismatch line in the log.
    ASSERT_TRUE(route("GET", "/api/v1/call-histories", 200,
                      "[" + callRecord(7, "2026-12-17T08:00:00") + "," + callRecord(6, "2026-12-17 07:00:00") + "]"));
    int changes = 0;
    auto token = center.addObserver("didUpdateCallItems", [&](const auto&) { ++changes; });

    auto first = loadCalls(true);
    ASSERT_TRUE(first && *first);
    ASSERT_EQ(first->value().content.size(), 1u) << "a record with an unreadable date is left out";
    EXPECT_EQ(first->value().content[0]->id, "7");
    // The fake clock does not move during the load, so the creation date must equal it exactly.
    EXPECT_EQ(first->value().creatingDate, now.load());
    EXPECT_EQ(capture->count("Mismatch between number from server and local"), 1);
    EXPECT_EQ(capture->count("Error in Parsing Date Provided by Server: 2026-12-17 07:00:00"), 1);
    EXPECT_EQ(changes, 1) << "the first list is a change";
    // The service also hands its list to the process-wide holder, and the dropped record must be
    // missing there too.
    auto published = app::CallHistoryItemManager::shared().lastCachedCallHistoryItems();
    ASSERT_TRUE(published);
    EXPECT_EQ(published->size(), 1u);

    const auto sent = requestsTo("GET", "/api/v1/call-histories");
    ASSERT_EQ(sent.size(), 1u);
    for (const char* part : {"numberItems=100", "hours=5000", "Outgoing_Forbidden", "Outgoing", "Enum_Call",
                             "Incoming_Missed", "Incoming_Received", "Private_Call"}) {
        EXPECT_NE(sent[0].query.find(part), std::string::npos) << part << " in " << sent[0].query;
    }

    // Older entries change, the newest keeps its id: no change.
    ASSERT_TRUE(route("GET", "/api/v1/call-histories", 200,
                      "[" + callRecord(7, "2026-12-17T08:00:00") + "," + callRecord(5, "2026-12-16T08:00:00") + "]"));
    // Forced, because the entry just written is 0 s old and would otherwise answer in place of the
    // server.
    ASSERT_TRUE(loadCalls(true));
    EXPECT_EQ(changes, 1);
    // An emptied list is a change.
    ASSERT_TRUE(route("GET", "/api/v1/call-histories", 200, "[]"));
    ASSERT_TRUE(loadCalls(true));
    EXPECT_EQ(changes, 2);
}

TEST_F(CallHistory, CacheAnswersWhileFreshAndStandsInForAFailedServer) {
    start();
    ASSERT_TRUE(route("GET", "/api/v1/call-histories", 200, "[" + callRecord(3, "2026-12-17T08:00:00") + "]"));
    ASSERT_TRUE(loadCalls(false));
    // The entry is now 100 s old, so the unforced load below is answered without a second request.
    now = now.load() + std::chrono::seconds(100);
    auto cached = loadCalls(false);
    ASSERT_TRUE(cached && *cached);
    EXPECT_EQ(requestsTo("GET", "/api/v1/call-histories").size(), 1u) << "a 100 s old entry answers";

    // Two ways to fail: an error status, and a status of 200 with a body that is no JSON. Both
    // loads are forced, so the entry with id 3 can come back only as the substitute for the failed
    // answer.
    for (const auto& [status, body] : std::vector<std::pair<int, std::string>>{{500, "{}"}, {200, "{not json"}}) {
        ASSERT_TRUE(route("GET", "/api/v1/call-histories", status, body));
        auto fallback = loadCalls(true);
        ASSERT_TRUE(fallback && *fallback) << status;
        EXPECT_EQ(fallback->value().content.front()->id, "3");
    }
    // The failed loads must not empty the published list either.
    EXPECT_EQ(app::CallHistoryItemManager::shared().lastCachedCallHistoryItems()->front()->id, "3");
    EXPECT_GE(capture->count("Error in Loading Call List: "), 2);
}

// With an empty cache there is nothing to fall back to, so the missing login itself becomes the
// result, and no request is sent.
TEST_F(CallHistory, WithoutLoginOrCacheTheErrorArrives) {
    start(false);
    auto result = loadCalls(false);
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error().kind(), framework::QVServiceManagerError::Case::noUserData);
    EXPECT_EQ(capture->count("call completion"), 1);
    EXPECT_TRUE(requestsTo("GET", "/api/v1/call-histories").empty());
}

// Name and number are the same for all ids, so calls made here belong to one person and end up in
// one timeline. The date is the real time and not the fixture's fake one.
CallItem::Ptr call(const std::string& id, CallItem::Status status, bool read = false) {
    return std::make_shared<CallItem>(id, status, "Anna", 0, "0301", Clock::now(), std::nullopt, std::nullopt, false,
                                      false, read, "0301");
}

TEST_F(CallHistory, DeletionsAndReadMarksSendTheFlags) {
    start();
    ASSERT_TRUE(route("GET", "/api/v1/call-histories", 200, "[]"));
    ASSERT_TRUE(route("GET", "/api/v1/voice-mail/voice-messages", 200, "[]"));
    for (const char* id : {"1", "3", "4", "5"}) {
        ASSERT_TRUE(route("PUT", std::string("/api/v1/call-histories/") + id, 200, callRecord(1, "2026-12-17T08:00:00")));
    }
    // Call 2 is refused to show that a batch of deletions goes on past a failure.
    ASSERT_TRUE(route("PUT", "/api/v1/call-histories/2", 500, "{}"));

    // An id that is no number fails at once, without a request.
    for (const char* id : {"", "12a"}) {
        auto refused = await<Service::ServiceResult>(
            [&](auto done) { service->deleteCallItem(call(id, CallItem::Status::missed), std::move(done)); });
        // The completion did run, so the outer optional is set, but the result in it is an error.
        ASSERT_TRUE(refused && !*refused);
        EXPECT_NE(refused->error().localizedDescription().find("Error in Crating CallID"), std::string::npos);
    }
    EXPECT_TRUE(requestsTo("PUT", "/api/v1/call-histories").empty());

    // Calls 1, 2 and 3 are deleted in one go. The answer for 2 is a 500, yet three updates are
    // sent and the completion still runs.
    auto done = await<bool>([&](auto finished) {
        service->deleteCalls({call("1", CallItem::Status::missed), call("2", CallItem::Status::missed),
                              call("3", CallItem::Status::missed, true)},
                             true, [finished] { finished(true); });
    });
    ASSERT_TRUE(done);
    auto puts = requestsTo("PUT", "/api/v1/call-histories");
    ASSERT_EQ(puts.size(), 3u);
    EXPECT_EQ(nlohmann::json::parse(puts[0].body), nlohmann::json::parse(R"({"invisible":true,"read":false})"));
    // Deleting a call hides it and leaves its read flag alone: the third call was built as read
    // and sends true, while the first sends false.
    EXPECT_EQ(nlohmann::json::parse(puts[2].body), nlohmann::json::parse(R"({"invisible":true,"read":true})"));
    EXPECT_EQ(requestsTo("GET", "/api/v1/call-histories").size(), 1u) << "one reload at the end";

    // Read marks: only missed calls with a server id, all sent before any answer is awaited.
    ASSERT_TRUE(pbx().server->clearRequests());
    // Of these three only the first qualifies for a read mark: the second was answered and the
    // third has an id that is no number.
    const auto missed = call("4", CallItem::Status::missed);
    const auto answered = call("5", CallItem::Status::incoming);
    const auto lettered = call("x", CallItem::Status::missed);
    // The published list holds the same calls as other objects (a reload
    // that found nothing new): they are marked, and unmarked, with them.
    const auto missedCopy = call("4", CallItem::Status::missed);
    // Call 6 is for the refused update further down, and call 7 is marked nowhere, to show that a
    // mark does not spill over to other calls.
    const auto refusedCopy = call("6", CallItem::Status::missed);
    const auto other = call("7", CallItem::Status::missed);
    app::CallHistoryItemManager::shared().setLastCachedCallHistoryItems(
        std::vector<CallItem::Ptr>{missedCopy, refusedCopy, other});
    // Every outcome reaches the caller on the main thread, where the screens
    // read the flags: accepted, refused, and no request at all.
    const auto mainThread = std::this_thread::get_id();
    // Atomic because the test has to count correctly even if a completion wrongly runs on another
    // thread, which is what `offMain` looks for.
    std::atomic<int> marked{0};
    std::atomic<int> offMain{0};
    // All three completions are awaited, so `marked` reaches 3, although a single update goes out,
    // the one for call 4.
    for (const auto& item : {missed, answered, lettered}) {
        service->markCallItemRead(item, [&] {
            ++marked;
            if (std::this_thread::get_id() != mainThread) ++offMain;
        });
    }
    // Checked before the loop runs again, so no answer can have been handled on the main thread
    // yet.
    EXPECT_TRUE(missed->read()) << "marked in memory at once";
    EXPECT_TRUE(missedCopy->read()) << "the published copy too";
    EXPECT_FALSE(other->read());
    EXPECT_FALSE(answered->read());
    ASSERT_TRUE(waitFor([&] { return marked.load() == 3; }));
    puts = requestsTo("PUT", "/api/v1/call-histories");
    // The three updates of the deletions were cleared from the log above, so this counts the read
    // marks alone.
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(puts[0].body), nlohmann::json::parse(R"({"invisible":false,"read":true})"));

    // A refused update leaves the call unread once its answer is in.
    ASSERT_TRUE(route("PUT", "/api/v1/call-histories/6", 500, "{}"));
    const auto refused = call("6", CallItem::Status::missed);
    std::atomic<bool> over{false};
    // The flag may be set while the request is under way. What counts is its state after the
    // completion: unread again, on this object and on its published copy.
    service->markCallItemRead(refused, [&] {
        over = true;
        if (std::this_thread::get_id() != mainThread) ++offMain;
    });
    ASSERT_TRUE(loop->runUntil([&] { return over.load(); }));
    EXPECT_FALSE(refused->read()) << "not read while the server keeps it unread";
    EXPECT_FALSE(refusedCopy->read());
    EXPECT_EQ(offMain.load(), 0) << "completions called off the main thread";
}

// The server answers the mark late; a list requested meanwhile still lists
// the call unread, as a real server does until it took the mark in. Its new
// call objects, and a timeline rebuilt from them (as a message arriving
// does), must not count the call again; once the mark is in, the server's
// list holds.
TEST_F(CallHistory, AListLoadedWhileAReadMarkIsUnderWayKeepsTheCallRead) {
    start();
    // Every list the server sends here says unread, so a call that comes back as read got that
    // from the service.
    const std::string unread = "[" + callRecord(11, "2026-12-17T08:00:00") + "]";
    ASSERT_TRUE(route("GET", "/api/v1/call-histories", 200, unread));
    ASSERT_TRUE(route("GET", "/api/v1/voice-mail/voice-messages", 200, "[]"));
    // The last value holds back the answer to the mark, so that the list requested in the meantime
    // arrives first.
    ASSERT_TRUE(pbx().server->setRoute({"PUT", std::string(apptest::kRestPrefix) + "/api/v1/call-histories/11", {},
                                        200, {{"Content-Type", "application/json"}},
                                        callRecord(11, "2026-12-17T08:00:00"), 1500}));
    auto first = loadCalls(true);
    ASSERT_TRUE(first && *first);
    // Kept to compare addresses later: the second load has to bring a different object for the
    // same call.
    const auto listed = first->value().content.at(0);

    std::atomic<bool> marked{false};
    service->markCallItemRead(listed, [&marked] {
        marked = true;
        platform::MainQueue::async([] {});
    });
    auto during = loadCalls(true);
    ASSERT_TRUE(during && *during);
    // Secures the premise of the test: had the mark been answered by now, the checks below would
    // not show what happens while it is under way.
    ASSERT_FALSE(marked.load()) << "the list came before the mark's answer";
    // With the same object the flag would simply still be set. A new one shows that the pending
    // mark is applied to the list as it comes in.
    ASSERT_NE(during->value().content.at(0), listed) << "the answer made new objects";
    EXPECT_TRUE(during->value().content.at(0)->read());
    EXPECT_TRUE(app::CallHistoryItemManager::shared().lastCachedCallHistoryItems()->at(0)->read());
    // Rebuilds from the published calls without asking the server. The single timeline must count
    // 0 missed calls, although the server's record said unread.
    service->timelines().regenerateTimelinesFromCache(false);
    const auto timelines = service->timelines().timelineCache().timelineList();
    ASSERT_TRUE(timelines && timelines->size() == 1u);
    EXPECT_EQ(timelines->front()->calculateBadgecount().calls, 0);
    // Not forced and with the clock unmoved, so the cache answers. The flag must therefore be part
    // of what was stored.
    auto cached = loadCalls(false);
    ASSERT_TRUE(cached && *cached);
    EXPECT_TRUE(cached->value().content.at(0)->read()) << "the cache written from that answer";

    // Accepted: a list requested from then on is the server's word, here
    // unread again (another device).
    ASSERT_TRUE(loop->runUntil([&] { return marked.load(); }));
    auto after = loadCalls(true);
    ASSERT_TRUE(after && *after);
    // Nothing is pending any more, so the server's flag is taken as it is and the earlier mark
    // does not stick to the id.
    EXPECT_FALSE(after->value().content.at(0)->read());
}

// The car display's recent-calls entry of a missed call from a known
// contact marks it read at the server and opens the card after the answer.
TEST_F(CallHistory, CarDisplaySelectionMarksTheMissedCallReadAtTheServer) {
    start();
    ASSERT_TRUE(pbx().server->clearRequests());
    // Stands in for the car display: it keeps the pushed cards and reports success at once. A
    // pushed template of another type would be stored as null.
    struct Controller final : app::CPInterfaceController {
        void setRootTemplate(std::shared_ptr<app::CPTemplate>, bool, Completion) override {}
        void pushTemplate(std::shared_ptr<app::CPTemplate> pushed, bool, Completion completion) override {
            cards.push_back(std::dynamic_pointer_cast<app::CPContactTemplate>(pushed));
            completion(true);
        }
        std::vector<std::shared_ptr<app::CPContactTemplate>> cards;
    };
    const auto missed = call("4", CallItem::Status::missed);
    app::CarPlayServices services;
    services.callTitle = [](CallItem&) { return std::string("missed"); };
    services.dateLabelText = [](const CallItem&) { return std::optional<std::string>(); };
    // Returns the contact whatever number is asked for, which makes the caller a known one.
    services.contactForNumber = [missed](const std::string&) { return missed->makeContact(); };
    services.hasRestManager = [this] { return service->restControllerManager() != nullptr; };
    std::atomic<int> answered{0};
    // The completion is passed through the main queue once more, so `answered` is counted and
    // `done` is called there.
    services.markRead = [this, &answered](const CallItem::Ptr& item, std::function<void()> done) {
        service->markCallItemRead(item, [&answered, done] {
            platform::MainQueue::async([&answered, done] {
                ++answered;
                done();
            });
        });
    };
    services.timelineBadgeRecounts = [] { return std::vector<std::pair<std::string, std::function<void()>>>{}; };
    services.applicationBadgeRecount = [] {};
    services.logger = logger;
    auto handler = std::make_shared<app::CarPlayCallHistoryHandler>(services);
    auto controller = std::make_shared<Controller>();
    // The local `controller` keeps the object alive while the handler uses it.
    handler->interfaceController = controller;
    bool completed = false;
    handler->callListItem(missed)->select([&] { completed = true; });
    // Checked before the loop runs: the selection is completed, the card is pushed and the call is
    // read in memory. The server's answer is awaited after that.
    EXPECT_TRUE(completed);
    EXPECT_EQ(controller->cards.size(), 1u);
    EXPECT_TRUE(missed->read());
    ASSERT_TRUE(loop->runUntil([&] { return answered.load() == 1; }));
    const auto puts = requestsTo("PUT", "/api/v1/call-histories");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(puts[0].body), nlohmann::json::parse(R"({"invisible":false,"read":true})"));
}

// The three voicemails differ in one respect each: 11 has an impossible month, 12 lasts 0 s and is
// no longer new, and 13 has no time at all. A time that cannot be read leaves the field empty and
// keeps the voicemail, while a call with an unreadable date is dropped.
TEST_F(CallHistory, VoicemailsAreMappedAndReadBackFromTheCache) {
    start();
    ASSERT_TRUE(route("GET", "/api/v1/voice-mail/voice-messages", 200,
                      R"([{"callerId":"c","callerName":"Bob","callerNumber":"0302","duration":75,"estimatedEmail":"",)"
                      R"("estimatedFullNumber":"+49302","id":11,"messageNumber":3,"newMessage":true,)"
                      R"("originTime":"2026-13-01T10:00:00","queueName":""},)"
                      R"({"callerId":"c","callerName":"Bob","callerNumber":"0302","duration":0,"estimatedEmail":"",)"
                      R"("estimatedFullNumber":"+49302","id":12,"messageNumber":4,"newMessage":false,)"
                      R"("originTime":"2026-12-01T10:00:00","queueName":""},)"
                      R"({"callerId":"c","callerName":"Eve","callerNumber":"0303","duration":5,"estimatedEmail":"",)"
                      R"("estimatedFullNumber":"","id":13,"messageNumber":5,"newMessage":true,"queueName":""}])"));
    auto loaded = await<app::ListLoadResult<QVVoiceMail>>(
        [&](auto done) { service->loadVoicemailList(true, std::move(done)); });
    ASSERT_TRUE(loaded && *loaded);
    const auto& list = loaded->value().content;
    ASSERT_EQ(list.size(), 3u);
    EXPECT_FALSE(list[0]->time) << "month 13 keeps the initial time";
    EXPECT_EQ(list[0]->duration(), 75.0);
    EXPECT_EQ(list[0]->summaryText(), framework::L10n::voicemail() + ", " + app::formattedCallDuration(75));
    // A duration of 0 shows the text for a cancelled message in place of a formatted length.
    EXPECT_EQ(list[1]->summaryText(), framework::L10n::voicemail() + ", " + framework::L10n::cancelled());
    // This is the record's messageNumber as text, 3, and not its id, 11.
    EXPECT_EQ(list[0]->msgNum, "3");
    // Unread comes straight from newMessage: true for 11 and false for 12.
    EXPECT_TRUE(list[0]->unread());
    EXPECT_TRUE(list[1]->time);
    EXPECT_FALSE(list[1]->unread());
    EXPECT_FALSE(list[2]->time);
    // Read from the cache without a request, so it shows that the load stored all three, those
    // without a time included.
    auto cached = service->cachedVoiceMails();
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->size(), 3u);
}

TEST_F(CallHistory, ASecondProcessReadsTheWrittenCachesAndACutFileAsNoEntry) {
    // The caches go where every process of the application group looks.
    const auto groupRoot = folder->path() / "appgroups";
    const auto groupId = framework::Davirazizu::config().getAppGroup();
    framework::QVCacheManager::Options options;
    options.container = [container = groupRoot / groupId]() -> std::optional<std::filesystem::path> {
        return container;
    };
    options.now = [this] { return now.load(); };
    // Replaces the fixture's cache before start, because the service takes over the manager that
    // is set at that moment.
    cacheManager = std::make_shared<framework::QVCacheManager>(options);
    start();
    ASSERT_TRUE(route("GET", "/api/v1/call-histories", 200,
                      "[" + callRecord(9, "2026-12-17T08:00:00") + "," +
                          callRecord(8, "2026-12-17T07:00:00", "Incoming_Received", "Bea") + "]"));
    ASSERT_TRUE(route("GET", "/api/v1/voice-mail/voice-messages", 200,
                      R"([{"callerId":"c","callerName":"Bob","callerNumber":"0302","duration":75,"estimatedEmail":"",)"
                      R"("estimatedFullNumber":"+49302","id":11,"messageNumber":3,"newMessage":true,)"
                      R"("originTime":"2026-12-01T10:00:00","queueName":""}])"));
    auto calls = loadCalls(true);
    ASSERT_TRUE(calls && *calls);
    auto voicemails = await<app::ListLoadResult<QVVoiceMail>>(
        [&](auto done) { service->loadVoicemailList(true, std::move(done)); });
    ASSERT_TRUE(voicemails && *voicemails);

    // Runs the reader program to its end and returns what it printed. A program that could not be
    // run gives an empty text, which then fails the comparison as well.
    auto read = [&] {
        testsupport::ChildProcess::Options reader;
        reader.program = testsupport::buildPath(APP_TIMELINE_CACHE_READER).string();
        // The reader gets the root without the group's folder name, while the cache above writes
        // below root and group id. Both have to arrive at the same place.
        reader.env[platform::kAppGroupDirEnv] = groupRoot.string();
        auto finished = testsupport::ChildProcess::run(reader, std::chrono::seconds(30));
        EXPECT_TRUE(finished) << finished.error();
        if (!finished) return std::string();
        EXPECT_EQ(finished.value().exitStatus, 0) << finished.value().process->logTail();
        return finished.value().process->stdoutText();
    };
    // The entries' date is the time of the request (the fake clock).
    const std::string requested = std::to_string(
        std::chrono::duration_cast<std::chrono::seconds>(now.load().time_since_epoch()).count());
    // The call lines show the mapped values: Incoming_Missed is printed as missed and
    // Incoming_Received as incoming, in the order the server sent them.
    EXPECT_EQ(read(), "calls " + requested + "\n" +
                          "call 9 missed 0 Anna\n"
                          "call 8 incoming 0 Bea\n"
                          "voicemails " + requested + "\n" +
                          "voicemail 11 1 3 0302\n");

    // A file cut short (a writer that died half-way) is no entry to the
    // reader; the other list still reads.
    const auto voicemailFile = groupRoot / groupId / "cache" / "voicemailArray.cache";
    ASSERT_TRUE(std::filesystem::exists(voicemailFile));
    // Half of the bytes remain, so the file exists and begins properly but ends in the middle of
    // its content.
    std::filesystem::resize_file(voicemailFile, std::filesystem::file_size(voicemailFile) / 2);
    EXPECT_EQ(read(), "calls " + requested + "\n" +
                          "call 9 missed 0 Anna\n"
                          "call 8 incoming 0 Bea\n"
                          "voicemails none\n");
}

// The server holds back its call list in real time while the fake clock jumps ahead, so the
// time-out comes before the answer. The counters show who is completed: the first two share the
// first run and end at its time-out, and the third waits for a run of its own.
TEST_F(CallHistory, TimelineLoadsShareOneRunAndTimeOutAfterNinetySeconds) {
    start();
    // The first call of the process builds from the cached calls first.
    app::CallHistoryItemManager::shared().setLastCachedCallHistoryItems(
        std::vector<CallItem::Ptr>{call("1", CallItem::Status::missed), call("2", CallItem::Status::missed),
                                   call("3", CallItem::Status::missed)});
    ASSERT_TRUE(route("GET", "/api/v1/voice-mail/voice-messages", 200, "[]"));
    ASSERT_TRUE(pbx().server->setRoute({"GET", std::string(apptest::kRestPrefix) + "/api/v1/call-histories", {}, 200,
                                        {{"Content-Type", "application/json"}},
                                        "[" + callRecord(9, "2026-12-17T08:00:00", "Incoming_Missed", "Zed") + "]",
                                        1500}));
    std::atomic<int> first{0}, second{0}, third{0};
    service->timelines().loadCallsAndVoicemailsAndGenerateTimelines(app::ServiceTimelines::TimelineLoadOptions::calls, [&] { ++first; });
    // Read right after the call with no turn of the loop, so this list was built before any answer
    // arrived.
    auto early = service->timelines().timelineCache().timelineList();
    ASSERT_TRUE(early) << "cached timelines exist before the load";
    ASSERT_EQ(early->size(), 1u);
    // The three calls have the same name and number, so they make one timeline with three entries.
    EXPECT_EQ(early->front()->timelineEvents().calls.size(), 3u);
    // Joins the active run: the log says that another one is in progress, and the completion is
    // kept to be called with the first.
    service->timelines().loadCallsAndVoicemailsAndGenerateTimelines(0, [&] { ++second; });
    EXPECT_EQ(capture->count("Loading all Timelines stop. another progress active"), 1);

    // Blocks that were posted already run first, so a timer armed by one of them starts before the
    // jump of 90 s.
    loop->runPending();
    loop->advance(std::chrono::seconds(90));
    EXPECT_EQ(first.load(), 1);
    EXPECT_EQ(second.load(), 1);
    EXPECT_EQ(capture->count("Timeout for Loading Timelines. Will call completions and free for next run."), 1);

    // A call at 95 s starts a new run, which the late finish does not complete.
    loop->advance(std::chrono::seconds(5));
    // The count of the log line stays at 1 below, which shows that this call was not turned away:
    // the time-out freed the way for it.
    service->timelines().loadCallsAndVoicemailsAndGenerateTimelines(0, [&] { ++third; });
    EXPECT_EQ(capture->count("Loading all Timelines stop. another progress active"), 1);
    ASSERT_TRUE(waitFor([&] { return capture->count("Did Genrerate Timelines.") >= 1; }));
    // The late generation still lands.
    ASSERT_TRUE(waitFor([&] {
        // The cached calls are Anna's and the server's call is Zed's, so this name proves that the
        // list was built from the server's answer.
        auto list = service->timelines().timelineCache().timelineList();
        return list && list->size() == 1 && list->front()->identifier() == "Zed";
    }));
    ASSERT_TRUE(waitFor([&] { return third.load() == 1; }));
    // Still 1 after both runs: a completion called by the time-out is not called again when its
    // run finishes late.
    EXPECT_EQ(first.load(), 1);
    EXPECT_EQ(second.load(), 1);
}

}  // namespace

namespace {

// Name and number are fixed and the id is the one thing that varies. Time, message number and
// duration keep their initial values.
QVVoiceMail::Ptr voiceMail(std::int64_t id) {
    auto made = std::make_shared<QVVoiceMail>();
    made->id = id;
    made->callerName = "Bob";
    made->callerNumber = "0302";
    return made;
}

// Without a login there is no REST manager. Setting, deleting and loading audio must still call
// their completions, with an error, and without sending anything.
TEST_F(CallHistory, VoicemailWritesNeedARestManager) {
    start(false);
    auto read = await<Service::ServiceResult>([&](auto done) { service->setVoiceMail(voiceMail(1), true, done); });
    ASSERT_TRUE(read && !*read);
    EXPECT_EQ(read->error().kind(), framework::QVServiceManagerError::Case::noUserData);
    // Counted after the first write and before the deletion, so the one line belongs to
    // setVoiceMail.
    EXPECT_EQ(capture->count("No Valid Credentials"), 1);
    auto removed = await<Service::ServiceResult>([&](auto done) { service->deleteVoicemail(voiceMail(1), done); });
    ASSERT_TRUE(removed && !*removed);
    auto audio = await<Service::AudioResult>([&](auto done) { service->voiceMailAudio(voiceMail(1), done); });
    ASSERT_TRUE(audio && !*audio);
    EXPECT_EQ(audio->error().kind(), framework::QVServiceManagerError::Case::noUserData);
    // Looks at the whole log and not at one path, so a request of another kind would show up too.
    EXPECT_TRUE(pbx().server->requests()->empty());
}

TEST_F(CallHistory, VoicemailReadDeleteAndAudioReachTheServer) {
    start();
    ASSERT_TRUE(route("PUT", "/api/v1/voice-mail/voice-messages/11", 200,
                      R"({"callerId":"c","callerName":"Bob","callerNumber":"0302","duration":5,"estimatedEmail":"",)"
                      R"("estimatedFullNumber":"","id":11,"messageNumber":1,"newMessage":false,"queueName":""})"));
    // A deletion succeeds with status 204 and an empty body, so the missing content must not be
    // taken for an error. Voicemail 12 is the refused counterpart.
    ASSERT_TRUE(route("DELETE", "/api/v1/voice-mail/voice-messages/11", 204, ""));
    ASSERT_TRUE(route("DELETE", "/api/v1/voice-mail/voice-messages/12", 500, "{}"));
    ASSERT_TRUE(route("GET", "/api/v1/voice-mail/voice-messages/11/data", 200, "RIFFdata", "audio/wav"));
    // The lists are served as well, because a changed voicemail makes the service load from the
    // server again.
    ASSERT_TRUE(route("GET", "/api/v1/voice-mail/voice-messages", 200, "[]"));
    ASSERT_TRUE(route("GET", "/api/v1/call-histories", 200, "[]"));

    auto read = await<Service::ServiceResult>([&](auto done) { service->setVoiceMail(voiceMail(11), true, done); });
    ASSERT_TRUE(read && *read);
    auto puts = requestsTo("PUT", "/api/v1/voice-mail/voice-messages/11");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(puts[0].body), nlohmann::json::parse(R"({"id":11,"read":true})"));

    auto removed = await<Service::ServiceResult>([&](auto done) { service->deleteVoicemail(voiceMail(11), done); });
    EXPECT_TRUE(removed && *removed);
    auto refused = await<Service::ServiceResult>([&](auto done) { service->deleteVoicemail(voiceMail(12), done); });
    EXPECT_TRUE(refused && !*refused);
    auto audio = await<Service::AudioResult>([&](auto done) { service->voiceMailAudio(voiceMail(11), done); });
    ASSERT_TRUE(audio && *audio);
    // The recording is handed over byte for byte as the server sent it.
    EXPECT_EQ(audio->value(), "RIFFdata");

    // The read mark reloads the voicemails from the server.
    ASSERT_TRUE(pbx().server->clearRequests());
    // This completion carries no value, so it is wrapped to give `await` one. The true means that
    // it was called, not that the mark was accepted.
    auto marked = await<bool>([&](auto done) { service->markVoiceMailRead(voiceMail(11), [done] { done(true); }); });
    ASSERT_TRUE(marked);
    EXPECT_EQ(requestsTo("PUT", "/api/v1/voice-mail/voice-messages/11").size(), 1u);
    // The path start also matches the audio request ".../11/data" made earlier, so this count of 1
    // depends on the log having been cleared.
    EXPECT_EQ(requestsTo("GET", "/api/v1/voice-mail/voice-messages").size(), 1u);
}

// A recording asked for again while its load is under way (a bubble shown
// while the service fetches it) is fetched from the server once.
TEST_F(CallHistory, VoicemailAudioAskedDuringItsLoadIsFetchedOnce) {
    start();
    // The delay at the end keeps the first load open while the two other requests for the same
    // recording come in.
    ASSERT_TRUE(pbx().server->setRoute({"GET",
                                        std::string(apptest::kRestPrefix) + "/api/v1/voice-mail/voice-messages/11/data",
                                        {},
                                        200,
                                        {{"Content-Type", "audio/wav"}},
                                        "RIFFdata",
                                        300}));
    // All three requests go to this one object, two through the service and one directly.
    const auto voicemail = voiceMail(11);
    auto answers = await<std::vector<std::string>>([&](auto done) {
        auto got = std::make_shared<std::vector<std::string>>();
        auto mutex = std::make_shared<std::mutex>();
        // Collects the three answers and finishes with the third. The mutex is needed because they
        // may arrive on different threads, and a failure is entered as the word "failed" so that
        // it shows in the comparison.
        auto one = [got, mutex, done](std::string bytes) {
            std::lock_guard lock(*mutex);
            got->push_back(std::move(bytes));
            if (got->size() == 3) done(*got);
        };
        service->voiceMailAudio(voicemail, [one](Service::AudioResult audio) { one(audio ? audio.value() : "failed"); });
        voicemail->loadAudioDataWith(service->restControllerManager(), [one](auto data, auto) {
            one(data ? std::string(data->begin(), data->end()) : "failed");
        });
        service->voiceMailAudio(voicemail, [one](Service::AudioResult audio) { one(audio ? audio.value() : "failed"); });
    });
    ASSERT_TRUE(answers);
    EXPECT_EQ(*answers, std::vector<std::string>(3, "RIFFdata"));
    EXPECT_EQ(requestsTo("GET", "/api/v1/voice-mail/voice-messages/11/data").size(), 1u);
}

// The voicemail as the bubble's audio item: its recording and its read mark
// go through the process's one service manager.
TEST_F(CallHistory, VoicemailAudioContentLoadsAndMarksThroughTheSharedService) {
    start();
    ASSERT_TRUE(route("GET", "/api/v1/voice-mail/voice-messages/11/data", 200, "RIFFdata", "audio/wav"));
    ASSERT_TRUE(route("GET", "/api/v1/voice-mail/voice-messages/12/data", 500, "{}"));
    ASSERT_TRUE(route("PUT", "/api/v1/voice-mail/voice-messages/11", 200,
                      R"({"callerId":"c","callerName":"Bob","callerNumber":"0302","duration":5,"estimatedEmail":"",)"
                      R"("estimatedFullNumber":"","id":11,"messageNumber":1,"newMessage":false,"queueName":""})"));
    // The shared instance is a second service beside the fixture's, so it needs its own
    // environment with the same CA file and cache. The login was stored by start, which therefore
    // has to come first.
    auto env = environment();
    env.restOptions.transport.caFile = pbx().server->caFile();
    env.cacheManager = cacheManager;
    Service::installEnvironment(env);
    // Creates the shared instance and makes sure that it found the login; without it the loads
    // below would fail for another reason than the one tested.
    ASSERT_TRUE(Service::sharedInstance()->restControllerManager());

    // Held through the audio interface, as a bubble would use it, with no knowledge that a
    // voicemail is behind it.
    std::shared_ptr<framework::AudioContent> content = voiceMail(11);
    EXPECT_EQ(content->duration(), 0.0);
    using Loaded = std::pair<std::optional<framework::AudioContent::AudioData>, std::optional<framework::QVServiceManagerError>>;
    auto loaded = await<Loaded>([&](auto done) {
        content->loadAudioData([done](auto data, auto error) { done(Loaded(std::move(data), std::move(error))); });
    });
    ASSERT_TRUE(loaded && loaded->first);
    EXPECT_EQ(std::string(loaded->first->begin(), loaded->first->end()), "RIFFdata");
    // The voicemail is a temporary that the caller gives up as soon as the call returns, and its
    // answer still has to arrive.
    auto failed = await<Loaded>([&](auto done) {
        voiceMail(12)->loadAudioData([done](auto data, auto error) { done(Loaded(std::move(data), std::move(error))); });
    });
    ASSERT_TRUE(failed && !failed->first && failed->second);
    // Any kind but noUserData shows that the request got past the login check and failed on the
    // server's 500.
    EXPECT_NE(failed->second->kind(), framework::QVServiceManagerError::Case::noUserData);

    // There is no completion to wait for, so the request log is polled until the update appears.
    content->markAsRead();
    EXPECT_TRUE(loop->runUntil([] { return !requestsTo("PUT", "/api/v1/voice-mail/voice-messages/11").empty(); }));
    EXPECT_EQ(nlohmann::json::parse(requestsTo("PUT", "/api/v1/voice-mail/voice-messages/11").front().body),
              nlohmann::json::parse(R"({"id":11,"read":true})"));
}

}  // namespace

namespace {

// A chat store in memory that notes what it is asked to do. The user "broken@pbx" fails on lookup
// and on reload, and other users succeed.
struct RecordingChat final : app::TimelineChatLink {
    std::vector<app::TimelineConversationRef> conversations;
    // One flag per reload in the order of the calls, so {false, true} means a plain reload
    // followed by a forced one.
    std::map<std::string, std::vector<bool>> reloads;  // by user
    bool failList = false;
    std::vector<std::string> cleared;
    std::function<void()> onClear;
    platform::Result<std::vector<app::TimelineConversationRef>> listConversations() override {
        if (failList) return platform::Error{1, "repository closed"};
        return conversations;
    }
    platform::Result<void> reloadMessages(const app::TimelineConversationRef& conversation, bool force) override {
        // Noted before the failure is returned, so a reload that fails is in the record too.
        reloads[conversation->userId()].push_back(force);
        if (conversation->userId() == "broken@pbx") return platform::Error{5, "gone"};
        return {};
    }
    platform::Result<app::TimelineConversationRef> conversation(const std::string& user) override {
        if (user == "broken@pbx") return platform::Error{5, "gone"};
        // Makes a conversation with one message for the user who is asked for, so a timeline built
        // around it has one message.
        return apptest::conversationWith(user, 1);
    }
    platform::Result<void> deleteAllEntries(const app::TimelineConversationRef& conversation) override {
        cleared.push_back(conversation->userId());
        if (onClear) onClear();
        return {};
    }
};

// A conversation is reloaded by force when its user is in the changed set or when the caller
// forces all of them. The set is emptied by a successful listing and kept when the listing fails.
TEST_F(CallHistory, ConversationsReloadForcedWhereTheExtensionChangedThem) {
    auto chat = std::make_shared<RecordingChat>();
    for (const char* user : {"a@pbx", "b@pbx", "broken@pbx"}) {
        chat->conversations.push_back(apptest::conversationWith(user, 2));
    }
    chatLink = chat;
    start();
    // Two of the three users are marked as changed, so "New Message" is logged twice, while b@pbx
    // gets a plain reload.
    settings->conversationsChangedInExtension.setWrappedValue({"a@pbx", "broken@pbx"});
    auto listed = service->timelines().loadConversations(false);
    ASSERT_TRUE(listed);
    // The failed reload of broken@pbx is logged, but its conversation stays in the list.
    EXPECT_EQ(listed->size(), 3u);
    EXPECT_EQ(chat->reloads["a@pbx"], std::vector<bool>{true});
    EXPECT_EQ(chat->reloads["b@pbx"], std::vector<bool>{false});
    EXPECT_EQ(capture->count("New Message seems to be available for "), 2);
    EXPECT_EQ(capture->count("Error in reloading Messages for converstation broken@pbx"), 1);
    // Emptied as a whole, so broken@pbx is removed as well although its reload failed.
    EXPECT_TRUE(settings->conversationsChangedInExtension.wrappedValue().empty());

    ASSERT_TRUE(service->timelines().loadConversations(true));
    EXPECT_EQ(chat->reloads["b@pbx"], (std::vector<bool>{false, true}));
    // The count stays at 2: a load forced by the caller is not reported as a new message, since
    // the set was empty.
    EXPECT_EQ(capture->count("New Message seems to be available for "), 2);

    // The set is filled before the listing fails, to show that b@pbx is still marked for the next
    // load.
    settings->conversationsChangedInExtension.setWrappedValue({"b@pbx"});
    chat->failList = true;
    EXPECT_FALSE(service->timelines().loadConversations(false));
    EXPECT_EQ(capture->count("error listing user conversations: repository closed"), 1);
    EXPECT_EQ(settings->conversationsChangedInExtension.wrappedValue().size(), 1u) << "the change set is kept";
}

TEST_F(CallHistory, AContactsTimelineCarriesItsChatUsersConversation) {
    auto chat = std::make_shared<RecordingChat>();
    chatLink = chat;
    start();
    // No timeline exists yet for this contact, so its conversation is looked up through the chat
    // link by the user name.
    auto timeline = service->timelines().personalTimeline(std::make_shared<apptest::ChatPartner>("zoe@pbx"));
    ASSERT_TRUE(timeline);
    ASSERT_TRUE(timeline->conversation());
    EXPECT_EQ(timeline->conversation()->userId(), "zoe@pbx");
    EXPECT_EQ(timeline->timelineEvents().messages.size(), 1u);
    // A failed lookup gives the contact an empty timeline of its own.
    auto lost = service->timelines().personalTimeline(std::make_shared<apptest::ChatPartner>("broken@pbx"));
    ASSERT_TRUE(lost);
    // The result is a timeline without a conversation and not null, so a caller still has
    // something to show.
    EXPECT_FALSE(lost->conversation());
}

TEST_F(CallHistory, DeletingATimelineRemovesVoicemailsCallsAndChatThenReloadsOnce) {
    auto chat = std::make_shared<RecordingChat>();
    chatLink = chat;
    start();
    for (const char* path : {"/api/v1/voice-mail/voice-messages/21", "/api/v1/voice-mail/voice-messages/22"}) {
        ASSERT_TRUE(route("DELETE", path, 204, ""));
    }
    ASSERT_TRUE(route("PUT", "/api/v1/call-histories/31", 200, callRecord(31, "2026-12-17T08:00:00")));
    ASSERT_TRUE(route("GET", "/api/v1/call-histories", 200, "[]"));
    ASSERT_TRUE(route("GET", "/api/v1/voice-mail/voice-messages", 200, "[]"));

    // Built by hand rather than by the service: two voicemails, one call and a conversation, with
    // endUpdates after the last of them. The three kinds are removed by different means, and the
    // order of the requests is part of the test.
    auto timeline = std::make_shared<app::PersonalTimeline>(call("31", CallItem::Status::missed)->makeContact());
    timeline->add(voiceMail(21));
    timeline->add(voiceMail(22));
    timeline->add(call("31", CallItem::Status::missed));
    timeline->setStoredConversation(apptest::conversationWith("anna@pbx", 2));
    timeline->endUpdates();
    // Returns the requests as "METHOD path" without the REST prefix. Requests for the version are
    // left out, as they are no part of the deletion and would shift the positions checked below.
    auto dataRequests = [] {
        std::vector<std::string> order;
        const auto all = pbx().server->requests();
        if (!all) return order;
        for (const auto& request : *all) {
            const std::string prefix = apptest::kRestPrefix;
            const auto path = request.path.rfind(prefix, 0) == 0 ? request.path.substr(prefix.size()) : request.path;
            if (path != "/api/version") order.push_back(request.method + " " + path);
        }
        return order;
    };

    auto done = await<bool>([&](auto finished) { service->timelines().deleteAllEntriesFor(timeline, [finished] { finished(true); }); });
    ASSERT_TRUE(done);
    const auto order = dataRequests();
    // Two deletions, one hidden call and two reloaded lists make five. The first three have fixed
    // places; the reloads are counted separately by path.
    ASSERT_GE(order.size(), 5u);
    EXPECT_EQ(order[0], "DELETE /api/v1/voice-mail/voice-messages/21");
    EXPECT_EQ(order[1], "DELETE /api/v1/voice-mail/voice-messages/22");
    EXPECT_EQ(order[2], "PUT /api/v1/call-histories/31");
    EXPECT_EQ(chat->cleared, std::vector<std::string>{"anna@pbx"});
    EXPECT_EQ(requestsTo("GET", "/api/v1/call-histories").size(), 1u);
    EXPECT_EQ(requestsTo("GET", "/api/v1/voice-mail/voice-messages").size(), 1u);

    // A refused voicemail deletion stops everything else.
    ASSERT_TRUE(pbx().server->clearRequests());
    ASSERT_TRUE(route("DELETE", "/api/v1/voice-mail/voice-messages/21", 500, "{}"));
    auto stopped = await<bool>([&](auto finished) { service->timelines().deleteAllEntriesFor(timeline, [finished] { finished(true); }); });
    ASSERT_TRUE(stopped);
    // The same timeline still lists voicemail 21. Its refusal is the one request, so voicemail 22,
    // the call and the reloads did not follow.
    EXPECT_EQ(dataRequests().size(), 1u);
    // The 1 is from the first deletion; the stopped one did not touch the chat. The completion ran
    // all the same.
    EXPECT_EQ(chat->cleared.size(), 1u);
}

}  // namespace

namespace {

TEST_F(CallHistory, PersonalTimelineComesFromTheListTheCachesOrIsNew) {
    start(false);
    const auto anna = call("1", CallItem::Status::missed);
    // No timeline was generated before this, so the one returned next has to be built from the
    // published calls.
    app::CallHistoryItemManager::shared().setLastCachedCallHistoryItems(std::vector<CallItem::Ptr>{anna});
    auto fromCaches = service->timelines().personalTimeline(anna->makeContact());
    ASSERT_TRUE(fromCaches);
    EXPECT_EQ(fromCaches->timelineEvents().calls.size(), 1u);

    // Neither the name nor the number matches Anna's call, so no existing timeline fits.
    auto otherContact = std::make_shared<CallItem>("3", CallItem::Status::missed, "Nobody", 0, "0999", Clock::now(),
                                                   std::nullopt, std::nullopt, false, false, false, "0999")
                            ->makeContact();
    auto fresh = service->timelines().personalTimeline(otherContact);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->timelineEvents().empty());
    // A new timeline is handed out with its batch closed, so that entries added later are not held
    // back.
    EXPECT_FALSE(fresh->inBatch());
}

// The lookup screens use before the cache holds a timeline: a key by its
// handles, a favourite by its identifier only.
TEST_F(CallHistory, TimelineLookupForKeysConversationsAndFavourites) {
    auto chat = std::make_shared<RecordingChat>();
    chatLink = chat;
    start(true);
    const auto anna = call("1", CallItem::Status::missed);
    // Files Anna's call directly, which gives the cache one timeline that the lookups below may or
    // may not find.
    service->timelines().generateTimelines({anna}, {}, false);
    const auto listed = service->timelines().timelineCache().timelineList();
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    const auto cached = listed->front();

    // Builds a speed-dial key with a number and an optional chat user but no contact, so the
    // lookup has nothing but these two to go by.
    auto key = [](std::string number, std::optional<std::string> chatUser) {
        auto k = framework::Kurzwahl::make();
        k->setName("Key " + number);
        k->setNumber(number);
        k->setIMAddress(chatUser);
        k->setContact(nullptr);
        return k;
    };
    // The key has the number 0301 of Anna's call. Comparing the pointers shows that no copy is
    // made, so later changes to the cached timeline reach the caller.
    EXPECT_EQ(app::makeTimeline(key("0301", std::nullopt), *service), cached) << "the cached object itself";

    const auto withChat = app::makeTimeline(key("0777", "zoe@pbx"), *service);
    ASSERT_TRUE(withChat);
    ASSERT_TRUE(withChat->conversation()) << "the timeline built around the key's conversation";
    EXPECT_EQ(withChat->conversation()->userId(), "zoe@pbx");

    const auto plain = key("0999", std::nullopt);
    const auto fresh = app::makeTimeline(plain, *service);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->contact(), plain) << "a new timeline of the key itself";
    EXPECT_TRUE(fresh->timelineEvents().empty());

    // A key whose chat user cannot be looked up gets null, unlike the favourite at the end of this
    // test, which gets a timeline of its own.
    EXPECT_FALSE(app::makeTimeline(key("0888", "broken@pbx"), *service)) << "a failed chat lookup opens nothing";

    const auto ofConversation = app::makeTimeline(apptest::conversationWith("zoe@pbx", 1), *service);
    ASSERT_TRUE(ofConversation);
    ASSERT_TRUE(ofConversation->conversation());
    EXPECT_EQ(ofConversation->conversation()->userId(), "zoe@pbx");

    // A favourite with Anna's number but another identifier keeps its own.
    auto favourite = [&](std::string id, std::optional<std::string> chatUser) {
        auto f = framework::VelistoFavorit::make(std::move(id));
        f->setText(framework::VelistoFavorit::Field::firstName, "Fav");
        // The number is Anna's on purpose: a lookup by number would return the cached timeline, so
        // a different result shows that the identifier decides.
        f->telefonnummern = {anna->phoneNumber};
        if (chatUser) f->setText(framework::VelistoFavorit::Field::imContact, *chatUser);
        // Called after the text fields are set, since the name parts are filled from them.
        f->fillNameComponents();
        return f;
    };
    const auto other = favourite("fav-9", std::nullopt);
    const auto own = app::makeTimeline(other, *service);
    ASSERT_TRUE(own);
    EXPECT_NE(own, cached);
    EXPECT_EQ(own->contact(), other);
    EXPECT_TRUE(own->timelineEvents().empty());
    // The same number once more but with the cached identifier, and now the cached object is
    // returned.
    EXPECT_EQ(app::makeTimeline(favourite(cached->identifier(), std::nullopt), *service), cached);
    const auto broken = favourite("fav-10", "broken@pbx");
    const auto fallback = app::makeTimeline(broken, *service);
    ASSERT_TRUE(fallback) << "a favourite always gets a timeline";
    EXPECT_EQ(fallback->contact(), broken);
}

// A contact known better than when the list was built (another identifier,
// the same number) gets the listed timeline, which later updates reach.
TEST_F(CallHistory, PersonalTimelineOfAContactSharingANumberIsTheListedOne) {
    start(true);
    const auto anna = call("1", CallItem::Status::missed);
    service->timelines().generateTimelines({anna}, {}, false);
    const auto listed = service->timelines().timelineCache().timelineList();
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    framework::PersonNameComponents name;
    name.givenName = "Anna";
    name.familyName = "Better";
    auto better = app::DefaultUser::make(name, {anna->phoneNumber->handle});
    // Secures the premise: with equal identifiers the match below would say nothing about the
    // number.
    ASSERT_NE(better->uniqueIdentifier(), listed->front()->identifier());
    // The listed object itself is expected. A separate timeline for the same person would miss
    // what is filed into the listed one later.
    EXPECT_EQ(service->timelines().personalTimeline(better), listed->front());
}

}  // namespace

namespace {

// Counts how often a badge is set and ignores the value; atomic because the update may come from
// another thread.
struct CountingBadgeSink final : app::BadgeSink {
    std::atomic<int> counts{0};
    void setBadgeCount(std::int64_t) override { ++counts; }
    void setQuickActions(const std::vector<app::QuickAction>&) override {}
};

TEST_F(CallHistory, FiveGenerationsGiveOneBadgeUpdate) {
    auto sink = std::make_shared<CountingBadgeSink>();
    start(true, sink);
    int loggedInChanges = 0;
    auto token = service->loggedInPublisher().subscribe([&](bool) { ++loggedInChanges; });
    // Set back to 0 because subscribing may deliver the current state at once, which is not a
    // change.
    loggedInChanges = 0;
    for (int generation = 0; generation < 5; ++generation) {
        // Each round has a call with a new id, so the list differs from the one before and is
        // rebuilt. Five rounds with 40 ms after each cover 200 ms of fake time.
        service->timelines().generateTimelines({call(std::to_string(generation), CallItem::Status::missed)}, {}, false);
        loop->advance(std::chrono::milliseconds(40));
    }
    // The throttle passes through a worker thread before it arms its timer on
    // the main loop, so the window may open only after the fake clock moved:
    // keep moving it, in small steps and waiting for the worker, until the
    // update came, then long enough that a second one would show.
    for (int step = 0; step < 100 && sink->counts.load() == 0; ++step) {
        // Waits in real time for the worker before the fake clock moves on by 100 ms. The loop
        // ends with the first update or after 100 steps.
        loop->runUntil([&] { return sink->counts.load() > 0; }, 100000, std::chrono::milliseconds(50));
        loop->advance(std::chrono::milliseconds(100));
    }
    loop->advance(std::chrono::seconds(2));
    EXPECT_EQ(sink->counts.load(), 1);
    EXPECT_LE(loggedInChanges, 1);
    EXPECT_EQ(capture->count("vral: start"), 5) << "each changed list rebuilds";
}

// The timelines are filed again once the contact index has taken in a new
// list. Waiting for it on a thread (the pool's, at start) held that thread
// while the index's own work needed the pool: with a thousand partners the
// pool ran out. A burst of requests (a limit change, each list load) must
// also cost one refile, not one each.
TEST_F(CallHistory, RefilesWaitForABusyContactIndexWithoutHoldingAThreadAndABurstRefilesOnce) {
    // A gate for the index: while `held` is true, the thread that reads the index's clock sleeps,
    // and `open` lets it go on.
    std::mutex gateMutex;
    std::condition_variable gateOpened;
    bool held = true;
    framework::ContactMappingService::Options options;
    options.cacheManager = cacheManager.get();
    // The index's list update reads this clock: closed, the index stays busy.
    options.wallClock = [&] {
        // The wait checks `held` itself, so a clock read after the gate was opened passes straight
        // through and an early wake-up does no harm.
        std::unique_lock lock(gateMutex);
        gateOpened.wait(lock, [&] { return !held; });
        return Clock::now();
    };
    auto open = [&] {
        std::lock_guard lock(gateMutex);
        held = false;
        gateOpened.notify_all();
    };
    // Made before start, which passes the pointer to the service.
    contactIndex = std::make_unique<framework::ContactMappingService>(*keychain, options);
    start(true);
    // The start itself may have built timelines, so the later counts are taken relative to this
    // one.
    const int before = capture->count("vral: start");

    auto key = framework::Kurzwahl::make();
    key->setNumber("202");
    // Gives the index a list to take in. Its update stops at the closed gate, which keeps it busy.
    contactIndex->append(std::vector<framework::Kurzwahl::Ptr>{key});
    // The service's background runs its work on the calling thread here, so
    // a wait for the index inside it would hold this thread.
    auto requests = std::async(std::launch::async, [&] {
        // Three requests in a row on a thread of their own: if one of them blocked, the main
        // thread could still notice it.
        for (int i = 0; i < 3; ++i) service->timelines().refileEntries();
    });
    const bool returned = requests.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // An expectation and not an assertion, because the test must go on to open the gate. Leaving
    // here would destroy the future, which waits for its thread, and that thread could be stuck
    // behind the closed gate.
    EXPECT_TRUE(returned) << "a refile request waited for the busy contact index";
    EXPECT_EQ(capture->count("vral: start"), before) << "refiled before the index took the list in";
    open();
    requests.wait();

    ASSERT_TRUE(waitFor([&] { return capture->count("vral: start") > before; }));
    // The first refile has been seen. Waiting for the index and running what is pending gives a
    // second one the chance to show before the count is checked.
    contactIndex->waitUntilIdle();
    loop->runPending();
    EXPECT_EQ(capture->count("vral: start"), before + 1) << "one refile for the burst";

    // A request after the refile is a new burst of its own.
    service->timelines().refileEntries();
    // The burst must be closed by its refile; if the request were still taken as pending, this one
    // would be swallowed and the count would stay at before + 1.
    ASSERT_TRUE(waitFor([&] { return capture->count("vral: start") == before + 2; }));
}

TEST_F(CallHistory, ACutOrMistypedCacheFileReadsAsNoEntryAndIsReplaced) {
    start();
    ASSERT_TRUE(route("GET", "/api/v1/call-histories", 200, "[" + callRecord(8, "2026-12-17T08:00:00") + "]"));
    auto file = cacheManager->cacheFileURL("anrufArray");
    ASSERT_TRUE(file);
    // The first text breaks off inside the list and is no JSON at all. The second is well-formed
    // but does not fit the stored type, so it passes the parser and has to be refused when the
    // entry is decoded.
    for (const std::string& broken :
         {std::string(R"({"content":[{"id":"1","datum":7)"),
          std::string(R"({"content":[{"id":"1","datum":7,"name":"A","telefonNummer":"1","anrufArt":3,)"
                      R"("enumCall":false,"privateCall":false,"read":false}],"date":1})")}) {
        // Nothing has been cached when the first round starts, so the folder may not exist yet.
        std::filesystem::create_directories(file->parent_path());
        // The stream is a temporary, closed at the end of the statement, so the text is on disk
        // before a manager reads it.
        std::ofstream(*file, std::ios::trunc) << broken;
        // A new manager has no entry in memory from the round before and has to read the broken
        // file.
        cacheManager = std::make_shared<framework::QVCacheManager>([this] {
            framework::QVCacheManager::Options options;
            options.container = [dir = folder->path()]() -> std::optional<std::filesystem::path> { return dir / "group"; };
            options.now = [this] { return now.load(); };
            return options;
        }());
        // The old service still holds the previous manager, so it is dropped and a new one is
        // started with the new cache.
        service.reset();
        start();
        ASSERT_TRUE(pbx().server->clearRequests());
        // Not forced, so the load looks at the cache first. Id 8 and the one request show that the
        // broken entry did not answer.
        auto loaded = loadCalls(false);
        ASSERT_TRUE(loaded && *loaded);
        EXPECT_EQ(loaded->value().content.front()->id, "8");
        EXPECT_EQ(requestsTo("GET", "/api/v1/call-histories").size(), 1u);
        // Read directly from disk and not through the cache, to see what was really written.
        std::ifstream written(*file);
        std::stringstream text;
        text << written.rdbuf();
        EXPECT_TRUE(nlohmann::json::accept(text.str())) << "the server's answer replaced the file";
    }
}

}  // namespace
