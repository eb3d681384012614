// The chat engine on a bridge double that fires the library's callbacks from
// threads of its own, on a hand-pumped main loop with a fake clock.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include <chrono>
#include <future>
#include <thread>

#include <platform/DefaultsSuite.h>
#include <platform/GlobalQueue.h>
#include <platform/MainQueue.h>
#include <platform/ManualRunLoop.h>

#include <testsupport/TempDir.h>

#include "DazErerKit/AppRepositoryConversations.h"
#include "DazErerKit/DazErerError.h"
#include "DazErerKit/EncryptionSettingModel.h"
#include "DazErerKit/MessageHandler.h"
#include "FakeChatEngineBridge.h"
#include "testsupport/TestMainQueue.h"

using namespace dazererkit;
using namespace std::chrono_literals;
using enginetest::FakeChatEngineBridge;

namespace {

// Gives each test a fresh engine on a fake bridge, a defaults file in a temporary folder and two
// separate clocks. loop->advance() drives the timers (watchdog, retry pauses, time-outs), while
// wallNow is the time the engine reads through options.now. Moving one does not move the other, so
// a test that needs both must set both.
class MessageHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto dir = testsupport::TempDir::createInMemory("engine");
        ASSERT_TRUE(dir);
        tmp.emplace(std::move(dir.value()));
        // The defaults lie in the test's own folder, so a query mark stored by one test cannot be
        // found by the next.
        defaults = platform::DefaultsSuite::atPath(tmp->path() / "defaults.json");
        MessageHandler::Options options;
        options.bridge = bridge;
        options.defaults = defaults;
        options.now = [this] { return wallNow.load(); };
        engine = MessageHandler::make(options);
    }
    void TearDown() override
    {
        // Runs what is still queued while the fixture's members exist; the queued work may refer
        // to them.
        loop->runPending();
    }

    // The paths all lie in the test's folder, so the database and the lock file belong to this
    // test alone. The user is the one thing that varies, which lets a test start a second account
    // on the same engine.
    SetupData setup(const std::string& user = "me@x") const
    {
        return SetupData(user, "pw", (tmp->path() / "db").string(), "", std::vector<uint8_t>(32, 1), "localhost",
                         tmp->path().string(), 5222, ChatLibLogLevel::info);
    }
    ExtendedSetupData extended() const { return ExtendedSetupData("device", "hw", false); }

    // Runs main-queue work until `predicate` holds (work from the global queue included).
    bool pumpUntil(const std::function<bool()>& predicate)
    {
        // At most 5000 rounds with a sleep of 1 ms, so a condition that does not come true ends in
        // a failure after some five seconds and not in a hang. The predicate is asked after the
        // pumping, so work already queued counts in the first round. Nothing here calls advance():
        // a timer that is due later has to be moved by the test.
        for (int i = 0; i < 5000; ++i) {
            loop->runPending();
            if (predicate()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    testsupport::TestMainQueue mainQueue;
    // Taken from mainQueue and therefore declared after it, as members are initialised in the
    // order of declaration.
    std::shared_ptr<platform::ManualRunLoop> loop = mainQueue.loop();
    std::shared_ptr<FakeChatEngineBridge> bridge = std::make_shared<FakeChatEngineBridge>();
    std::optional<testsupport::TempDir> tmp;
    std::shared_ptr<platform::DefaultsSuite> defaults;
    // Atomic because load callbacks read it on other threads while the test thread may set it.
    std::atomic<ChatDate> wallNow{ChatDate(std::chrono::seconds(1'700'000'000))};
    // Declared last, so this reference is dropped first, while the clock, bridge and defaults that
    // the engine was given are still there.
    std::shared_ptr<MessageHandler> engine;
};

// The connection state follows the library's health reports even when the
// application set no notify handler (the state used to stay false then).
TEST_F(MessageHandlerTest, HealthReportsSetTheConnectionWithoutANotifyHandler)
{
    bridge->connectionState = 0;  // keep the query after connecting quiet
    ASSERT_TRUE(engine->start(setup(), extended()));
    // -815 connects and -814 disconnects. The state is checked without pumping, so a report must
    // be handled by the time fireHealth returns.
    bridge->fireHealth(-815);
    EXPECT_TRUE(engine->connected());
    bridge->fireHealth(-814);
    EXPECT_FALSE(engine->connected());
    ASSERT_TRUE(engine->logOffFromChat("db", false));
}

TEST_F(MessageHandlerTest, StartLogOffTransitions)
{
    auto first = engine->start(setup(), extended());
    ASSERT_TRUE(first);
    EXPECT_TRUE(engine->started());
    EXPECT_EQ(engine->ownUserId(), "me@x");
    EXPECT_EQ(engine->ownUser(), "me@x");

    // The same parameters again are refused, not taken as a success. The running chat is not
    // harmed by it: the log-off below still reaches the library.
    auto again = engine->start(setup(), extended());
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind(), MessageHandlerError::Case::alreadyStarted);

    EXPECT_TRUE(engine->logOffFromChat("db", true));
    // Log-off clears started, connected and ownUser together. Code that needs the account
    // afterwards has to ask ownUserId.
    EXPECT_FALSE(engine->started());
    EXPECT_FALSE(engine->connected());
    EXPECT_EQ(engine->ownUser(), "");
    EXPECT_EQ(engine->ownUserId(), "me@x");  // log-off keeps it
    EXPECT_TRUE(engine->logOffFromChat("db", false));  // stopped: only logs
    const auto calls = bridge->recorded();
    // std::count compares whole texts, so "logoff db remove" is not counted as "logoff db". The
    // zero for the latter shows that the log-off of a stopped engine returned success without a
    // call to the library.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "logoff db remove"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "logoff db"), 0);
}

// Once starts are refused (the chat's databases are being deleted), a start
// never reaches the library again, also after a log-off; the one running
// then is left to end and be logged off.
TEST_F(MessageHandlerTest, RefusedStartsNeverReachTheLibrary)
{
    ASSERT_TRUE(engine->start(setup(), extended()));
    engine->refuseStarts();
    EXPECT_TRUE(engine->started()) << "the running chat stays until it is logged off";
    EXPECT_TRUE(engine->logOffFromChat("db", false));
    // Tried twice, so that the refusal is seen to last and not to be used up by the first attempt.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto refused = engine->start(setup(), extended());
        ASSERT_FALSE(refused);
        // The kind is the one also given while another start is running, so a caller cannot tell
        // the two cases apart by it.
        EXPECT_EQ(refused.error().kind(), MessageHandlerError::Case::startUpInProgress);
    }
    EXPECT_FALSE(engine->started());
    const auto calls = bridge->recorded();
    // rfind with position 0 is a test for a prefix, so this counts the calls that begin with
    // "start". The one found is from the first start of the test.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("start", 0) == 0; }), 1)
        << testing::PrintToString(calls);
}

TEST_F(MessageHandlerTest, SecondStartRefusedAfterTheWatchdogUntilTheFirstEnds)
{
    // Two promises fix the order of the threads: entered says that the library's start is running,
    // release keeps it there until the test has tried what must be refused meanwhile. A second
    // start that got through to the library would set entered again, which throws.
    std::promise<void> release;
    auto released = release.get_future().share();
    std::promise<void> entered;
    bridge->onStart = [&, released](std::optional<KitError>*) {
        entered.set_value();
        released.wait();
        return 1;
    };
    // On a thread of its own, because start() does not return before the library's start does and
    // this thread has to move the clock.
    auto first = std::async(std::launch::async, [&] { return engine->start(setup(), extended()); });
    entered.get_future().wait();
    loop->advance(11s);  // the watchdog fires and only logs
    // The watchdog does not clear the mark. If it did, the second start below would enter the
    // library while the first is still inside.
    EXPECT_TRUE(engine->startupInProgress());
    auto second = engine->start(setup(), extended());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind(), MessageHandlerError::Case::startUpInProgress);
    auto logoff = engine->logOffFromChat("db", false);
    EXPECT_TRUE(logoff);  // not started yet: nothing to do
    release.set_value();
    auto result = first.get();
    ASSERT_TRUE(result);
    // The library's 1 is passed on as the result of a success. In these tests 0 and 1 count as
    // started, -1 and -2 do not.
    EXPECT_EQ(result.value(), 1);
    EXPECT_TRUE(engine->started());
    const auto calls = bridge->recorded();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "start"), 1);
}

TEST_F(MessageHandlerTest, FailedStartsLeaveTheEngineStopped)
{
    struct Row { int result; std::optional<KitError> error; };
    // Result and error are independent of each other. With an error the caller gets the kind
    // underlying with the bridge's code and text; without one the number itself comes back, so -2
    // is read from statusCode().
    const Row rows[] = {
        {-1, KitError{kAppInterfaceBridgeErrorDomain, -502, "Server connection failed"}},
        {-2, std::nullopt},
        {-1, std::nullopt},
    };
    // The rows share one engine, so each failure must also leave it ready for the next attempt. A
    // mark left behind by the first row would turn the second into startUpInProgress.
    for (const auto& row : rows) {
        bridge->onStart = [row](std::optional<KitError>* error) {
            if (row.error) *error = row.error;
            return row.result;
        };
        auto result = engine->start(setup(), extended());
        ASSERT_FALSE(result);
        if (row.error) {
            ASSERT_EQ(result.error().kind(), MessageHandlerError::Case::underlying);
            EXPECT_EQ(result.error().underlyingError()->code, -502);
            EXPECT_EQ(result.error().underlyingError()->description, "Server connection failed");
        } else {
            EXPECT_EQ(result.error().statusCode(), row.result);
        }
        EXPECT_FALSE(engine->started());
        EXPECT_FALSE(engine->startupInProgress());
        EXPECT_FALSE(engine->connected());
        // A failed start leaves no account behind: nullopt, whereas a log-off after a good start
        // keeps the id.
        EXPECT_EQ(engine->ownUserId(), std::nullopt);
    }
}

TEST_F(MessageHandlerTest, DeferredReportsRunInOrderAfterStartAndAreDroppedByLogOff)
{
    // The bridge fires reports from its own threads, so the list is guarded wherever it is
    // touched.
    std::mutex mutex;
    std::vector<int64_t> seen;
    engine->setReceiveHandler([](auto&, auto&, auto&) { return 0; });
    engine->setStateHandler([&](std::optional<int64_t> id, auto, auto, auto) {
        std::lock_guard lock(mutex);
        seen.push_back(*id);
    });
    // Reports that come while the library starts wait for its end.
    bridge->onStart = [&](std::optional<KitError>*) {
        bridge->fireState(1, 0, "{}");
        bridge->fireState(2, 0, "{}");
        {
            std::lock_guard lock(mutex);
            // Looked at inside the library's start, after both reports were fired: neither may
            // have reached the handler yet.
            EXPECT_TRUE(seen.empty());
        }
        return 0;
    };
    ASSERT_TRUE(engine->start(setup(), extended()));
    {
        std::lock_guard lock(mutex);
        // No pumping comes before this check, so the held reports must have been delivered, in the
        // order they came, when start() returns.
        EXPECT_EQ(seen, (std::vector<int64_t>{1, 2}));
    }
    bridge->fireState(3, 0, "{}");  // started: at once
    ASSERT_TRUE(engine->logOffFromChat("db", false));
    bridge->fireState(4, 0, "{}");  // a late report of the old session
    // Replaced because the first callback would fire reports 1 and 2 again during the second start
    // and would expect an empty list.
    bridge->onStart = [](std::optional<KitError>*) { return 0; };
    ASSERT_TRUE(engine->start(setup("other@x"), extended()));
    std::lock_guard lock(mutex);
    // Report 4 came between two sessions. Had it been held for the next start, the other account
    // would have received it and the list would end in 4.
    EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 3}));
}

TEST_F(MessageHandlerTest, StateReportsAndTheirRecords)
{
    struct Seen { int64_t id; std::optional<MessageHandlerError> error; bool receiveError; bool sendStatus; };
    std::vector<Seen> seen;
    std::mutex mutex;
    engine->setStateHandler([&](std::optional<int64_t> id, std::optional<MessageHandlerError> error,
                                std::optional<ReceiveMsgErrorModel> r, std::optional<SendMessageStatusModel> s) {
        std::lock_guard lock(mutex);
        seen.push_back({*id, error, r.has_value(), s.has_value()});
        // The decoded record keeps the dictionary it was read from, so "extra" can still be looked
        // up in it.
        if (s) { EXPECT_EQ(s->jsonDictionary.value("extra", ""), "kept"); }
    });
    ASSERT_TRUE(engine->start(setup(), extended()));
    const std::string status = R"({"address":"a@x","msg_id":"M","status_code":0,"extra":"kept"})";
    const std::string receiveError = R"({"address":"a","dev_id":"d","msg_id":"m","msg_type":0,"sqlErrorCode":0,)"
                                     R"("status_code":-21,"status_msg":"bad"})";
    // Codes 0, 1 and 101 arrive without an error, code 2 with one. The record is decoded in all
    // four cases, so a failed send still tells the handler which message it was about.
    bridge->fireState(7, 0, status);
    bridge->fireState(8, 1, status);
    bridge->fireState(9, 101, status);
    bridge->fireState(10, 2, status);
    // A failed receive has a record of its own, with msg_type and sqlErrorCode, and it arrives in
    // the handler's third argument together with the error for -21.
    bridge->fireState(0, -21, receiveError);
    // The code says success, but the text cannot be read. The handler is called all the same, with
    // the decoding failure as underlying error and no record, so the report is not lost.
    bridge->fireState(11, 0, "not json");
    std::lock_guard lock(mutex);
    ASSERT_EQ(seen.size(), 6u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(seen[i].error);
        EXPECT_TRUE(seen[i].sendStatus);
    }
    EXPECT_EQ(seen[3].error->statusCode(), 2);
    EXPECT_TRUE(seen[3].sendStatus);
    EXPECT_TRUE(seen[4].receiveError);
    EXPECT_EQ(seen[4].error->statusCode(), -21);
    EXPECT_EQ(seen[5].error->kind(), MessageHandlerError::Case::underlying);
    EXPECT_FALSE(seen[5].sendStatus);
}

TEST_F(MessageHandlerTest, ReceiveDecodesOrRefuses)
{
    std::optional<ReceiveMessageModel> message;
    std::optional<AttachmentDescriptorModel> attachment;
    std::optional<CommandOrSyncModel> commandOrSync;
    int calls = 0;
    engine->setReceiveHandler([&](const ReceiveMessageModel& m, const std::optional<AttachmentDescriptorModel>& a,
                                  const std::optional<CommandOrSyncModel>& c) {
        ++calls;
        message = m;
        attachment = a;
        commandOrSync = c;
        return 0;
    });
    const std::string descriptor = R"({"address":"bob@x","msg_id":"1","content":"hi","sec":true})";
    // Not yet started: the receive handler is called anyway.
    EXPECT_EQ(bridge->fireReceive(descriptor, std::string(R"({"fileName":"f"})"), std::string("x")), 0);
    ASSERT_EQ(calls, 1);
    EXPECT_EQ(message->content, "hi");
    EXPECT_EQ(attachment->fileName, "f");
    // With an attachment present the third text is not decoded: "x" is no JSON and would otherwise
    // be refused with -1, as "{broken" is further down.
    EXPECT_FALSE(commandOrSync);
    // An empty attachment text counts as none, so this time the third text is read. The key "or"
    // ends up in orField, as or is an operator word in C++ and cannot name a member.
    EXPECT_EQ(bridge->fireReceive(descriptor, std::string(""), std::string(R"({"sync":{"command":"rr","or":"a@x"}})")), 0);
    ASSERT_TRUE(commandOrSync && commandOrSync->sync);
    EXPECT_EQ(commandOrSync->sync->orField, "a@x");
    EXPECT_FALSE(attachment);
    // What cannot be decoded is answered with -1 and does not reach the handler: a broken command
    // text, an array in place of the descriptor, and no descriptor at all. That is why calls stays
    // at 2 after five reports.
    EXPECT_EQ(bridge->fireReceive(descriptor, std::nullopt, std::string("{broken")), -1);
    EXPECT_EQ(bridge->fireReceive(std::string("[]"), std::nullopt, std::nullopt), -1);
    EXPECT_EQ(bridge->fireReceive(std::nullopt, std::nullopt, std::nullopt), -1);
    EXPECT_EQ(calls, 2);
}

TEST_F(MessageHandlerTest, HttpHelperAnswers)
{
    // The handler set below refers to this variable, so each step changes the answer by assigning
    // it, without setting a new handler.
    std::function<void(MessageHandler::HttpCompletion)> behaviour;
    engine->setHttpHandler([&](const std::string&, const std::string&, const MessageHandler::Bytes&,
                               MessageHandler::HttpCompletion completion) { behaviour(std::move(completion)); });
    // This is the function the engine handed to the bridge. Calling it plays the library's part:
    // it blocks until the handler's completion comes, returns the status and puts the body into
    // response.
    auto helper = bridge->http();
    ASSERT_TRUE(helper);
    auto call = [&](const AppInterfaceBridge::Text& body, AppInterfaceBridge::Text& response) {
        return helper("/keys", "GET", body, response);
    };

    behaviour = [](auto completion) { completion(MessageHandler::Bytes{'{', '}'}, 0); };
    AppInterfaceBridge::Text response;
    EXPECT_EQ(call(std::string(""), response), 0);
    EXPECT_EQ(response, "{}");

    // A missing body gives an empty text and not nullopt, and the 200 is passed on unchanged.
    behaviour = [](auto completion) { completion(std::nullopt, 200); };
    EXPECT_EQ(call(std::string(""), response), 200);
    EXPECT_EQ(response, "");

    // These two bytes are not valid UTF-8. The body is dropped to an empty text while the status 0
    // stands.
    behaviour = [](auto completion) { completion(MessageHandler::Bytes{0xff, 0xfe}, 0); };
    EXPECT_EQ(call(std::string(""), response), 0);
    EXPECT_EQ(response, "");

    // The behaviour of the step before is still set and would give 0, so the -11 does not come
    // from the handler.
    EXPECT_EQ(call(std::nullopt, response), -11);  // a body that was no UTF-8

    // Silence: -1 after the 10 s wait on the loop's clock; a late answer changes nothing.
    std::mutex lateMutex;
    MessageHandler::HttpCompletion late;
    std::atomic<bool> asked{false};
    behaviour = [&](auto completion) {
        std::lock_guard lock(lateMutex);
        late = std::move(completion);
        asked = true;
    };
    // The helper blocks until an answer or the time-out, and this thread has to move the clock
    // meanwhile.
    auto silent = std::async(std::launch::async, [&] {
        // Filled beforehand to show that the time-out also overwrites response: it comes back
        // empty, not as "old".
        AppInterfaceBridge::Text r = std::string("old");
        const int32_t status = call(std::string(""), r);
        return std::make_pair(status, r);
    });
    while (!asked) std::this_thread::sleep_for(1ms);
    // After 9 s the call must still be waiting, which the 20 ms of real time check; one second
    // more makes the 10 s and ends it with -1.
    loop->advance(9s);
    EXPECT_EQ(silent.wait_for(20ms), std::future_status::timeout);
    loop->advance(1s);
    const auto [status, text] = silent.get();
    EXPECT_EQ(status, -1);
    EXPECT_EQ(text, "");
    std::lock_guard lock(lateMutex);
    // The caller's text ended with its thread, so a completion that comes this late must find its
    // request closed and write nothing.
    late(MessageHandler::Bytes{'x'}, 0);
}

TEST_F(MessageHandlerTest, HealthReportsDriveTheConnectionAndTheWaitingCallers)
{
    engine->setNotifiyHandler([](auto, auto, auto&) {});
    ASSERT_TRUE(engine->start(setup(), extended()));
    std::vector<std::string> outcomes;
    // Each entry is the name and either "ok" or the error's text, so one list shows who was
    // answered, with what and in which order.
    auto record = [&](std::string name) {
        return [&outcomes, name](HandlerResult<std::monostate> r) {
            outcomes.push_back(name + (r ? " ok" : " " + r.error().description()));
        };
    };
    bridge->connectionState = 0;  // keep the query after connecting quiet
    // Two callers wait at the same time. The single -814 has to complete both, in the order in
    // which they asked.
    engine->disconnectClient(5, record("d1"));
    engine->disconnectClient(5, record("d2"));
    bridge->fireHealth(-814);
    EXPECT_FALSE(engine->connected());
    EXPECT_EQ(outcomes, (std::vector<std::string>{"d1 ok", "d2 ok"}));

    outcomes.clear();
    // The limit is given in seconds with a fraction. 5800 ms on the loop's clock reach it exactly;
    // a limit rounded up to 6 s would not have fired yet.
    engine->reConnectClient(5.8, record("r1"));
    loop->advance(5800ms);
    EXPECT_EQ(outcomes, (std::vector<std::string>{"r1 timeout"}));
    // The time-out has used up r1. The late report still sets the state, but the size below stays
    // 1.
    bridge->fireHealth(-815);  // late: no second completion
    EXPECT_TRUE(engine->connected());
    EXPECT_EQ(outcomes.size(), 1u);

    outcomes.clear();
    engine->reConnectClient(5, record("r2"));
    // A refused login ends the wait at once; the caller does not sit out the five seconds to learn
    // of it.
    bridge->fireHealth(-817);
    EXPECT_EQ(outcomes, (std::vector<std::string>{"r2 authFailed"}));
    EXPECT_TRUE(engine->connected());  // unchanged by an auth failure

    // -801 and -802 move the state in the same way as -814 and -815, here with nobody waiting.
    bridge->fireHealth(-801);
    EXPECT_FALSE(engine->connected());
    bridge->fireHealth(-802);
    EXPECT_TRUE(engine->connected());
    bridge->fireHealth(-818);  // no case: nothing
    EXPECT_TRUE(engine->connected());

    ASSERT_TRUE(engine->logOffFromChat("db", false));
    outcomes.clear();
    // A stopped engine answers before the call returns. Nothing is left waiting for a report that
    // would not come.
    engine->reConnectClient(5, record("r3"));
    EXPECT_EQ(outcomes, (std::vector<std::string>{"r3 notStarted"}));

    // A completion may call the engine again, as a retry chain does.
    outcomes.clear();
    // The second call is made from inside the first one's completion. A non-recursive lock held by
    // the engine during that callback would block the nested call on the same thread.
    engine->disconnectClient(5, [&, first = record("d3")](HandlerResult<std::monostate> r) {
        first(r);
        engine->reConnectClient(5, record("r4"));
    });
    EXPECT_EQ(outcomes, (std::vector<std::string>{"d3 notStarted", "r4 notStarted"}));
}

TEST_F(MessageHandlerTest, ConnectionReportWhileStoppedStartsTheEngine)
{
    int ran = 0;
    engine->setNotifiyHandler([&](auto, auto, auto&) { ++ran; });
    bridge->connectionState = 0;
    // No start() came before: the connection report by itself marks the engine as started. The
    // notification, held back while the engine was stopped, then runs exactly once.
    bridge->fireHealth(-802);
    EXPECT_TRUE(engine->started());
    EXPECT_EQ(ran, 1);  // the queued notification ran when started was set
}

TEST_F(MessageHandlerTest, QueryChainsRetryAndKeepTheMarkOnFailure)
{
    engine->setNotifiyHandler([](auto, auto, auto&) {});
    ASSERT_TRUE(engine->start(setup(), extended()));
    bridge->connectionState = 0;
    bridge->fireHealth(-802);  // connected, no query
    ASSERT_TRUE(engine->connected());

    std::atomic<int> results{0};
    std::atomic<MessageHandler::QurryResult> last{MessageHandler::QurryResult::done};
    auto completion = [&](MessageHandler::QurryResult r) {
        // Stored before the count goes up, because the test waits for results and then reads last.
        // The other order could show it the value of the query before.
        last = r;
        ++results;
    };
    // 0 retries: the only attempt's result.
    engine->querryStoredMessagesWithRetrys(completion, 0, UUID::timeBased());
    // Checked without pumping: with the library not connected and no retry left, the error is
    // given before the call returns.
    EXPECT_EQ(results.load(), 1);
    EXPECT_EQ(last.load(), MessageHandler::QurryResult::error);

    // 4 retries, library never connected: pauses 1, 4, 9, 16 s, then error.
    results = 0;
    // Each attempt reads the connection state, so a count that has moved past this number shows
    // that another attempt has begun.
    int attempts = bridge->stateReads;
    engine->querryStoredMessagesWithRetrys(completion, 4, UUID::timeBased());
    // The pause before retry n is n squared seconds. Four retries make five attempts and 1 + 4 + 9
    // + 16 = 30 s in all.
    for (const auto pause : {1s, 4s, 9s, 16s}) {
        // The failed attempt (on the global queue after the first) arms its
        // retry timer through the main queue.
        for (int i = 0; i < 5000 && bridge->stateReads == attempts; ++i) std::this_thread::sleep_for(1ms);
        // Remembered before the clock moves, so the next round waits for the next attempt's read
        // and not for this one's.
        attempts = bridge->stateReads;
        // Gives the attempt time to queue its timer on the main queue; runPending() then arms it.
        // If the clock moved first, the pause would be counted from too late a time.
        std::this_thread::sleep_for(20ms);
        loop->runPending();
        EXPECT_EQ(results.load(), 0);
        // One millisecond short of the pause nothing may have ended. For the pause of 4 s the
        // clock moves 3999 ms, then 1 ms, and that last step lets the retry run.
        loop->advance(pause - 1ms);
        EXPECT_EQ(results.load(), 0);
        loop->advance(1ms);
    }
    ASSERT_TRUE(pumpUntil([&] { return results.load() == 1; }));
    EXPECT_EQ(last.load(), MessageHandler::QurryResult::error);

    // A success moves the mark to the query's start; a refusal keeps it.
    bridge->connectionState = 4;
    results = 0;
    engine->querryStoredMessagesWithRetrys(completion, 0, UUID::timeBased());
    ASSERT_TRUE(pumpUntil([&] { return results.load() == 1; }));
    EXPECT_EQ(last.load(), MessageHandler::QurryResult::done);
    const ChatDate firstMark = wallNow.load();
    // Moved on by a minute so that a mark wrongly advanced by the refused query would show: the
    // third query would then ask from firstMark + 60 s.
    wallNow = firstMark + 60s;
    bridge->onQuery = [](ChatDate) { return false; };
    results = 0;
    engine->querryStoredMessagesWithRetrys(completion, 0, UUID::timeBased());
    ASSERT_TRUE(pumpUntil([&] { return results.load() == 1; }));
    EXPECT_EQ(last.load(), MessageHandler::QurryResult::error);
    bridge->onQuery = [](ChatDate) { return true; };
    results = 0;
    engine->querryStoredMessagesWithRetrys(completion, 0, UUID::timeBased());
    ASSERT_TRUE(pumpUntil([&] { return results.load() == 1; }));
    std::lock_guard lock(bridge->mutex);
    // One successful, one refused and one more successful query. The attempts made while the
    // library was not connected ended before a query was issued and left no entry.
    ASSERT_EQ(bridge->querySince.size(), 3u);
    EXPECT_EQ(bridge->querySince[0], firstMark);  // first query: since the start (at the same time here)
    EXPECT_EQ(bridge->querySince[1], firstMark);
    EXPECT_EQ(bridge->querySince[2], firstMark);  // the refusal kept the mark
}

// The first query of an account's first start asks from that start's
// beginning: the library connects again as the device it registered in the
// start, and what arrives meanwhile only the server's archive keeps (a
// query from its own time lost it). Later starts keep the stored mark.
TEST_F(MessageHandlerTest, TheFirstQueryOfAFirstStartAsksFromTheStartsBeginning)
{
    engine->setNotifiyHandler([](auto, auto, auto&) {});
    std::atomic<int> results{0};
    auto query = [&] {
        // Reset for every query, so the wait below cannot be satisfied by the one before.
        results = 0;
        engine->querryStoredMessagesWithRetrys([&](MessageHandler::QurryResult) { ++results; }, 0, UUID::timeBased());
        ASSERT_TRUE(pumpUntil([&] { return results.load() == 1; }));
    };
    const ChatDate started = wallNow.load();
    ASSERT_TRUE(engine->start(setup(), extended()));
    bridge->fireHealth(-802);
    ASSERT_TRUE(engine->connected());
    wallNow = started + 5s;  // the registered device is connected again
    query();
    ASSERT_TRUE(engine->logOffFromChat("db", false));
    wallNow = started + 60s;
    ASSERT_TRUE(engine->start(setup(), extended()));
    bridge->fireHealth(-802);
    wallNow = started + 65s;
    query();
    std::lock_guard lock(bridge->mutex);
    // The first query runs 5 s after the start, asks from the start and moves the mark to started
    // + 5 s. The second session begins at 60 s and queries at 65 s, but asks from the stored mark.
    // The time between log-off and new start is thus covered as well.
    EXPECT_EQ(bridge->querySince, (std::vector<ChatDate>{started, started + 5s}));
}

TEST_F(MessageHandlerTest, RunningQueryAndReplacedRetryEndWithOtherJobInProgress)
{
    engine->setNotifiyHandler([](auto, auto, auto&) {});
    ASSERT_TRUE(engine->start(setup(), extended()));
    bridge->connectionState = 0;
    bridge->fireHealth(-802);

    std::mutex mutex;
    std::vector<std::string> results;
    auto named = [&](std::string name) {
        return [&, name](MessageHandler::QurryResult r) {
            std::lock_guard lock(mutex);
            results.push_back(name + " " + MessageHandler::name(r));
        };
    };
    // a fails at once, as the library is not connected, and waits for its retry. b then takes its
    // place, so a ends although it has retries left.
    engine->querryStoredMessagesWithRetrys(named("a"), 2, UUID::timeBased());
    engine->querryStoredMessagesWithRetrys(named("b"), 2, UUID::timeBased());
    ASSERT_TRUE(pumpUntil([&] {
        std::lock_guard lock(mutex);
        return !results.empty();
    }));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(results, (std::vector<std::string>{"a otherJobInProgress"}));
    }

    // A query that runs: a second chain gets otherJobInProgress and does not retry.
    std::promise<void> release;
    auto released = release.get_future().share();
    std::promise<void> entered;
    // Holds b's query inside the library, so that c is certain to meet a running one.
    bridge->onQuery = [&, released](ChatDate) {
        entered.set_value();
        released.wait();
        return true;
    };
    bridge->connectionState = 4;
    // Well past b's first pause of 1 s. The new connection state is set before this, as the retry
    // reads it when it runs.
    loop->advance(16s);  // b's retry runs and blocks in the library
    entered.get_future().wait();
    engine->querryStoredMessagesWithRetrys(named("c"), 4, UUID::timeBased());
    release.set_value();
    ASSERT_TRUE(pumpUntil([&] {
        std::lock_guard lock(mutex);
        return results.size() == 3;
    }));
    std::lock_guard lock(mutex);
    // c asked after b but is listed first: it is turned away while b's query is still running, and
    // b gets its result when that query returns.
    EXPECT_EQ(results[1], "c otherJobInProgress");
    EXPECT_EQ(results[2], "b done");
}

TEST_F(MessageHandlerTest, SendingHandsOverSecureRecordsAndFailsWhenNoneIsTaken)
{
    auto three = [](const std::string&, std::optional<KitError>*) {
        return std::optional<std::vector<PreparedMessageDataBridge>>(
            std::vector<PreparedMessageDataBridge>{{1, "a"}, {2, "b"}, {3, "c"}});
    };
    bridge->onPrepare = three;
    const auto id = *UUID::parse("0f1e2d3c-4b5a-1978-8796-a5b4c3d2e1f0");
    // A clear message is delivered by the prepare step alone.
    ASSERT_TRUE(engine->sendMessageNormal(std::string("hi"), id, "bob@x", std::nullopt, std::nullopt,
                                          MessageHandler::MessageType::normal, false));
    // The prepare step returned three records here too, yet none of them is handed over for a
    // message that is not secure.
    EXPECT_TRUE(bridge->sent.empty());
    // The id was parsed from lower case but stands in capitals in the descriptor; whoever compares
    // ids as text has to expect that form.
    EXPECT_NE(bridge->descriptors.back().find("0F1E2D3C-4B5A-1978-8796-A5B4C3D2E1F0"), std::string::npos);
    // Secure: the three records in one call; two taken only logs.
    bridge->onSend = [](const auto&) { return 2; };
    // onSend returns how many records were taken. Two of three is still a success for the caller;
    // the failure below needs a count of 0.
    ASSERT_TRUE(engine->sendMessageNormal(std::string("hi"), id, "bob@x", std::nullopt, std::nullopt,
                                          MessageHandler::MessageType::normal, true));
    ASSERT_EQ(bridge->sent.size(), 1u);
    EXPECT_EQ(bridge->sent[0].size(), 3u);
    // None taken: the message did not leave.
    bridge->onSend = [](const auto&) { return 0; };
    auto none = engine->sendMessageNormal(std::string("hi"), id, "bob@x", std::nullopt, std::nullopt,
                                          MessageHandler::MessageType::normal, true);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().domain, kMessageHandlerErrorDomain);
    // The -10 is put in by the handler and not by the bridge, which is why the error is in the
    // handler's own domain.
    EXPECT_EQ(none.error().description, "withStatusCode(-10)");
    // A refused prepare step passes the bridge's error on.
    bridge->onPrepare = [](const std::string&, std::optional<KitError>* error) {
        *error = KitError{kAppInterfaceBridgeErrorDomain, -16, "a Error in Prepairing Message"};
        return std::optional<std::vector<PreparedMessageDataBridge>>();
    };
    auto refused = engine->sendMessageNormal(std::nullopt, id, "bob@x", std::nullopt, std::nullopt,
                                             MessageHandler::MessageType::command, true);
    ASSERT_FALSE(refused);
    // The bridge's own -16 and not the -10 of a send that took nothing, so the caller can tell
    // which of the two steps failed.
    EXPECT_EQ(refused.error().code, -16);
}

TEST_F(MessageHandlerTest, NewCredentialsAndMessageTypes)
{
    // The library reports success with more than one number: 100 and 101 are accepted just like 0.
    for (const int32_t code : {0, 100, 101}) {
        bridge->authCode = code;
        EXPECT_TRUE(engine->setNewClientAuth("me@x", "pw"));
    }
    bridge->authCode = -36;
    auto refused = engine->setNewClientAuth("", "pw");
    ASSERT_FALSE(refused);
    // The general error that was returned can be turned back into a DazErerError, which gives
    // access to the library's number and its text.
    const auto error = DazErerError::from(refused.error());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), -36);
    EXPECT_EQ(error->codeDescription(), "text -36");
    // A raw number is checked before it becomes a type: 2 is sync, and 3 gives none instead of an
    // enum value without a name.
    EXPECT_EQ(MessageHandler::messageTypeFromRaw(2), MessageHandler::MessageType::sync);
    EXPECT_FALSE(MessageHandler::messageTypeFromRaw(3));
}

}  // namespace

namespace {

// Conversations by partner: hasOmemo, or none where a conversation cannot be made.
class FakeConversations : public MessageHandlerConversations {
public:
    std::mutex mutex;
    // A name can be in three states: not listed, listed with true or false, or listed with nullopt
    // for a conversation that cannot be made.
    std::map<std::string, std::optional<bool>> omemo;
    std::optional<bool> hasOmemo(const std::string& user) override
    {
        std::lock_guard lock(mutex);
        const auto it = omemo.find(user);
        // Asking about an unknown name enters it as false, as if the conversation had just been
        // made; later questions find that entry.
        if (it == omemo.end()) return omemo[user] = false;
        return it->second;
    }
    void setHasOmemo(const std::string& user, bool value) override
    {
        std::lock_guard lock(mutex);
        omemo[user] = value;
    }
};

ServerDeviceInfo serverDevice(const std::string& id)
{
    ServerDeviceInfo device;
    device.deviceId = id;
    return device;
}

// Fixture with the engine already started and conversations set. Each prepare step succeeds with a
// single record, so the tests can read from bridge->descriptors what the engine wanted to send.
class ControlMessageTest : public MessageHandlerTest {
protected:
    void SetUp() override
    {
        // The base has to come first, as it makes the engine that the next line uses.
        MessageHandlerTest::SetUp();
        engine->setConversations(conversations);
        ASSERT_TRUE(engine->start(setup(), extended()));
        bridge->onPrepare = [](const std::string&, std::optional<KitError>*) {
            return std::optional<std::vector<PreparedMessageDataBridge>>(
                std::vector<PreparedMessageDataBridge>{{1, "d"}});
        };
    }
    // Descriptor and attributes of every prepared message, in order.
    std::vector<nlohmann::json> preparedDescriptors()
    {
        std::lock_guard lock(bridge->mutex);
        std::vector<nlohmann::json> out;
        for (const auto& d : bridge->descriptors) out.push_back(nlohmann::json::parse(d));
        return out;
    }
    bool waitForPrepared(std::size_t n)
    {
        // Unlike pumpUntil this does not run the main loop, so it suits work that finishes on
        // other threads. It gives up after 3000 rounds of about 1 ms.
        for (int i = 0; i < 3000; ++i) {
            {
                // The inner block ends the lock before the sleep; otherwise other threads could
                // not take the mutex for most of the wait.
                std::lock_guard lock(bridge->mutex);
                if (bridge->descriptors.size() >= n) return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    std::shared_ptr<FakeConversations> conversations = std::make_shared<FakeConversations>();
};

TEST_F(ControlMessageTest, ReceiptTable)
{
    // The partner is known to have devices, so no check with the server comes between and the
    // receipts can be counted as soon as the call returns.
    conversations->setHasOmemo("bob@x", true);
    const auto id = UUID::timeBased();
    struct Row { const char* name; bool read; bool outgoing; bool toPartner; std::vector<std::string> expected; };
    // A read receipt for an incoming message goes to the own account as a sync and, with
    // toPartner, to the partner as well. A delivery receipt goes to the partner or nowhere. The
    // user's own outgoing messages give neither. So "read to partner" makes two messages and
    // "delivery to partner" one.
    const Row rows[] = {
        {"read to partner", true, false, true, {"bob@x cmd rr", "me@x sync rr bob@x"}},
        {"read own devices only", true, false, false, {"me@x sync rr bob@x"}},
        {"read outgoing", true, true, true, {}},
        {"delivery to partner", false, false, true, {"bob@x cmd dr"}},
        {"delivery without partner", false, false, false, {}},
        {"delivery outgoing", false, true, true, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        {
            std::lock_guard lock(bridge->mutex);
            bridge->descriptors.clear();
        }
        MessageHandler::ReceiptMessage message{row.outgoing, std::string("bob@x"), id};
        auto result = row.read ? engine->sendReadReceipt(message, row.toPartner)
                               : engine->sendDeliveryReceipt(message, row.toPartner);
        // Rows in which nothing is sent are successes too: having no receipt to send is not an
        // error.
        EXPECT_TRUE(result);
        std::vector<std::string> seen;
        std::lock_guard lock(bridge->mutex);
        for (const auto& text : bridge->descriptors) {
            const auto d = nlohmann::json::parse(text);
            // The receipt goes out under the id of the message it confirms, secured and with empty
            // content.
            EXPECT_EQ(d["msg_id"], id.uuidString());
            EXPECT_EQ(d["content"], "");
            EXPECT_EQ(d["sec"], true);
            seen.push_back(d["address"].get<std::string>());
        }
        ASSERT_EQ(seen.size(), row.expected.size());
        // The result is 0 when the expected text begins with the address seen, as "me@x sync rr
        // bob@x" does with "me@x". The words after the address describe the row to the reader and
        // are not compared.
        for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(row.expected[i].rfind(seen[i], 0), 0u);
    }
    // Command texts are matched with their case: "nctx" is known, "NCTX" is not.
    EXPECT_EQ(MessageHandler::commandFromRaw("nctx"), MessageHandler::Command::newContext);
    EXPECT_FALSE(MessageHandler::commandFromRaw("NCTX"));
    EXPECT_FALSE(MessageHandler::commandFromRaw(""));
}

TEST_F(ControlMessageTest, CommandOnlyToPartnersWithDevices)
{
    // No devices known and none on the server: nothing leaves.
    engine->sendCommand(std::string("carol@x"), MessageHandler::Command::ping);
    // The check with the server does not run in this call, so the test allows it some real time
    // before concluding that nothing was sent.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(preparedDescriptors().empty());
    EXPECT_EQ(conversations->hasOmemo("carol@x"), false);

    // Devices on the server: the check stores it and the command goes out.
    bridge->serverLists["dave@x"] = std::vector<ServerDeviceInfo>{serverDevice("7")};
    engine->sendCommand(std::string("dave@x"), MessageHandler::Command::ping);
    ASSERT_TRUE(waitForPrepared(1));
    EXPECT_EQ(conversations->hasOmemo("dave@x"), true);
    const auto sent = preparedDescriptors();
    EXPECT_EQ(sent[0]["address"], "dave@x");
    // sendCommand takes no id, so the engine makes one itself, and it must be time-based (version
    // 1).
    EXPECT_EQ(UUID::parse(sent[0]["msg_id"].get<std::string>())->version(), 1);

    // No recipient, or a conversation that cannot be made: nothing.
    conversations->omemo["erin@x"] = std::nullopt;
    engine->sendCommand(std::string("erin@x"), MessageHandler::Command::ping);
    engine->sendCommand(std::nullopt, MessageHandler::Command::ping);
    std::this_thread::sleep_for(20ms);
    // Still the one message to dave: neither erin nor the missing recipient added another.
    EXPECT_EQ(preparedDescriptors().size(), 1u);
}

TEST_F(ControlMessageTest, DeviceListsAndTheOwnAddressRule)
{
    // One promise for each request, as a promise can be set just once. The answers come from
    // another thread and get() waits for them.
    std::promise<std::optional<std::vector<ServerDeviceInfo>>> own1, own2, contact, absent;
    // For the own address the list is passed on only if this device is missing from it: with "own"
    // listed the answer is none, without it the remaining device comes back. A contact's list is
    // handed over as it is, two devices for bob.
    bridge->serverLists["me@x"] = std::vector<ServerDeviceInfo>{serverDevice("own"), serverDevice("2")};
    engine->readDeviceListFromServer(std::string("me@x"), [&](auto list) { own1.set_value(list); });
    EXPECT_FALSE(own1.get_future().get());  // the own device is listed: none
    bridge->serverLists["me@x"] = std::vector<ServerDeviceInfo>{serverDevice("2")};
    engine->readDeviceListFromServer(std::string("me@x"), [&](auto list) { own2.set_value(list); });
    EXPECT_EQ(own2.get_future().get()->size(), 1u);
    bridge->serverLists["bob@x"] = std::vector<ServerDeviceInfo>{serverDevice("5"), serverDevice("6")};
    engine->readDeviceListFromServer(std::string("bob@x"), [&](auto list) { contact.set_value(list); });
    EXPECT_EQ(contact.get_future().get()->size(), 2u);
    bool immediate = false;
    // An empty address is answered before the call returns, so a plain variable is enough here.
    engine->readDeviceListFromServer(std::string(""), [&](auto list) { immediate = !list; });
    EXPECT_TRUE(immediate);
    EXPECT_TRUE(engine->deviceInfo(std::string("")).empty());
    EXPECT_EQ(engine->deviceInfo(std::string("bob@x")).size(), 1u);

    // The end-to-end check: known devices answer at once; an empty list says no.
    conversations->setHasOmemo("bob@x", true);
    bool answer = false;
    engine->checkForShouldUseOmemoIfEncryptionIsNotYetEnabled("bob@x", [&](bool v) { answer = v; });
    EXPECT_TRUE(answer);
    bridge->serverLists["zed@x"] = std::vector<ServerDeviceInfo>{};
    // Nothing is known about zed yet, so the server has to be asked and the answer comes later;
    // hence a promise instead of the plain variable used for bob.
    std::promise<bool> zed;
    engine->checkForShouldUseOmemoIfEncryptionIsNotYetEnabled("zed@x", [&](bool v) { zed.set_value(v); });
    EXPECT_FALSE(zed.get_future().get());

    ASSERT_TRUE(engine->logOffFromChat("db", false));
    EXPECT_TRUE(engine->deviceInfo(std::string("bob@x")).empty());
    EXPECT_FALSE(engine->ownDeviceInfo());
    // The stopped engine must still call the completion, with none; otherwise get() would wait for
    // ever.
    engine->readDeviceListFromServer(std::string("bob@x"), [&](auto list) { absent.set_value(list); });
    EXPECT_FALSE(absent.get_future().get());

    DeviceInfo device;
    EXPECT_FALSE(fingerprint(device));
    device.identityKey = "AQID";
    // The key is held as base64 text and the fingerprint is its bytes: the four characters become
    // the three bytes 1, 2, 3.
    EXPECT_EQ(fingerprint(device), (std::vector<uint8_t>{1, 2, 3}));
    // A line break inside the text refuses the whole value; it is not skipped, as some base64
    // decoders do.
    device.identityKey = "AQ\nID";
    EXPECT_FALSE(fingerprint(device));
    for (auto s : {EncryptionSettingModel::useDefault, EncryptionSettingModel::notPossibleButUse,
                   EncryptionSettingModel::possibleUse, EncryptionSettingModel::possibleDontUse}) {
        EXPECT_FALSE(shouldAskForEnableEncryption(true, s));
    }
    // Of the five settings tried with true, this one asks and the four in the loop do not. With
    // false as the first argument even this one does not.
    EXPECT_TRUE(shouldAskForEnableEncryption(true, EncryptionSettingModel::notPossibleDontUse));
    EXPECT_FALSE(shouldAskForEnableEncryption(false, EncryptionSettingModel::notPossibleDontUse));
}

// ---- presence, roster and device maintenance -------------------------------

class RecordingDelegate : public MessageHandlerDelegate {
public:
    void ownDeviceLimitReached() override { ++limitReached; }
    void pepStateCouldHaveChanged(const std::string& user) override
    {
        std::lock_guard lock(mutex);
        changedFor.push_back(user);
    }
    // Returns a copy, so a test can walk through it without holding the lock while further calls
    // come in.
    std::vector<std::string> changed()
    {
        std::lock_guard lock(mutex);
        return changedFor;
    }
    std::atomic<int> limitReached{0};
    std::mutex mutex;
    std::vector<std::string> changedFor;
};

// Unlike ControlMessageTest this fixture leaves the engine stopped. Several tests first check what
// a stopped engine does with a call and then use startEngine(), so the start must stay out of
// SetUp.
class MaintenanceTest : public MessageHandlerTest {
protected:
    void SetUp() override
    {
        MessageHandlerTest::SetUp();
        engine->update(delegate);
    }
    void startEngine() { ASSERT_TRUE(engine->start(setup(), extended())); }
    // The recorded calls that start with one of `prefixes`, in order.
    std::vector<std::string> callsStarting(std::initializer_list<const char*> prefixes)
    {
        std::vector<std::string> out;
        for (const auto& call : bridge->recorded()) {
            // The break keeps a call that matches two prefixes from being listed twice. The result
            // follows the order of the calls, not that of the prefixes.
            for (const char* prefix : prefixes) {
                if (call.rfind(prefix, 0) == 0) {
                    out.push_back(call);
                    break;
                }
            }
        }
        return out;
    }
    // n is the number of matches for all prefixes together, and more than n will do as well; the
    // tests compare the exact list afterwards.
    bool waitForCalls(std::initializer_list<const char*> prefixes, std::size_t n)
    {
        return pumpUntil([&] { return callsStarting(prefixes).size() >= n; });
    }
    using LoadResult = KitResult<PEPStateInfo, PepStateLoadingError>;
    // Makes a plain call of the asynchronous load by blocking this thread. The main loop is not
    // pumped meanwhile, so this does not suit an answer that comes through the main queue, as that
    // of a time-out does.
    LoadResult loadNow(const std::string& user)
    {
        std::promise<LoadResult> promise;
        engine->pepStateInfo(user, [&](LoadResult result) { promise.set_value(std::move(result)); });
        return promise.get_future().get();
    }
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(MaintenanceTest, PresenceLoadErrorTable)
{
    // The name is looked at before the engine state.
    auto empty = loadNow("");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), PepStateLoadingError::invalidUser);
    auto stopped = loadNow("bob@x");
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), PepStateLoadingError::invalidAppState);
    EXPECT_TRUE(callsStarting({"load"}).empty());

    startEngine();
    struct Row { std::optional<int32_t> status; std::optional<PepStateLoadingError> error; };
    // -40, -1 and a missing record all end as unexpectedError. The row without an error is the one
    // that must succeed.
    const Row rows[] = {
        {-57, PepStateLoadingError::notInRoster},    {-58, PepStateLoadingError::invalidUser},
        {-59, PepStateLoadingError::invalidAppState}, {-60, PepStateLoadingError::itemNotFound},
        {-61, PepStateLoadingError::genericPEPError}, {-62, PepStateLoadingError::userMismatch},
        {-34, PepStateLoadingError::wrongThread},     {-40, PepStateLoadingError::unexpectedError},
        {-1, PepStateLoadingError::unexpectedError},  {std::nullopt, PepStateLoadingError::unexpectedError},
        {0, std::nullopt},
    };
    for (const auto& row : rows) {
        bridge->onLoad = [row](const std::string&) -> std::optional<GlobalPEPStateWrapper> {
            if (!row.status) return std::nullopt;  // no record at all
            GlobalPEPStateWrapper record;
            // State and message are filled in for failing rows too, so a non-zero status has to
            // win over an otherwise usable record.
            record.errorStatus = *row.status;
            record.state = 2;
            record.message = "lunch";
            return record;
        };
        auto result = loadNow("bob@x");
        const std::string label = row.status ? std::to_string(*row.status) : "no record";
        if (row.error) {
            ASSERT_FALSE(result) << label;
            EXPECT_EQ(result.error(), *row.error) << label << " gave " << name(result.error());
        } else {
            ASSERT_TRUE(result) << label;
            // The raw state 2 is read as away and the message comes with it.
            EXPECT_EQ(result.value().manual, (PEPState{PEPState::Kind::away, "lunch"}));
        }
    }
    std::promise<std::optional<PEPState>> manual;
    engine->pepStatus("bob@x", [&](std::optional<PEPState> state) { manual.set_value(state); });
    EXPECT_EQ(manual.get_future().get(), (PEPState{PEPState::Kind::away, "lunch"}));
    // Filled beforehand, so the check below can tell that the completion ran and set it to none.
    std::optional<PEPState> none = PEPState{};
    engine->pepStatus("", [&](std::optional<PEPState> state) { none = state; });
    EXPECT_FALSE(none);  // at once, on this thread
}

TEST_F(MaintenanceTest, LoadsRunOneAfterAnotherAndAutoStateExpires)
{
    startEngine();
    std::mutex mutex;
    std::vector<std::string> events;
    std::atomic<int> running{0};
    std::atomic<int> overlapping{0};
    bridge->onLoad = [&](const std::string& user) -> std::optional<GlobalPEPStateWrapper> {
        // Goes up when a read begins and down in that load's completion. A read that begins before
        // the previous completion finds a value other than 0 and is counted as overlapping.
        if (running.fetch_add(1) != 0) ++overlapping;
        {
            std::lock_guard lock(mutex);
            events.push_back("read " + user);
        }
        std::this_thread::sleep_for(1ms);
        GlobalPEPStateWrapper record;
        record.autoState = 2;
        record.autoStatusValidUntil = wallNow.load() - 1s;  // expired a second ago
        return record;
    };
    std::atomic<int> done{0};
    for (int i = 0; i < 10; ++i) {
        const std::string user = "u" + std::to_string(i) + "@x";
        engine->pepStateInfo(user, [&, user](LoadResult result) {
            --running;
            ASSERT_TRUE(result);
            // An auto state whose time has run out is reported as unknown and not as the raw 2,
            // while its end time is still passed on.
            EXPECT_EQ(result.value().autoStatus.stats.kind, PEPState::Kind::unknown);
            EXPECT_EQ(result.value().autoStatus.validUntil, wallNow.load() - 1s);
            {
                std::lock_guard lock(mutex);
                events.push_back("done " + user);
            }
            // Counted last, so when the test sees ten, both events of every load are in the list.
            ++done;
        });
    }
    ASSERT_TRUE(pumpUntil([&] { return done == 10; }));
    EXPECT_EQ(overlapping, 0);
    std::lock_guard lock(mutex);
    ASSERT_EQ(events.size(), 20u);
    for (std::size_t i = 0; i < events.size(); i += 2) {
        // Events come in pairs such as "read u3@x" and "done u3@x". Both words take five
        // characters with the blank, so substr(5) leaves the user, which must be the same in both.
        EXPECT_EQ(events[i].substr(5), events[i + 1].substr(5));  // each completion before the next read
    }
}

TEST_F(MaintenanceTest, AStuckLoadReleasesItsQueueAfterTheBound)
{
    startEngine();
    std::promise<void> release;
    auto released = release.get_future().share();
    bridge->onLoad = [released](const std::string& user) -> std::optional<GlobalPEPStateWrapper> {
        if (user == "stuck@x") released.wait();
        return GlobalPEPStateWrapper{};
    };
    std::atomic<int> stuckAnswers{0};
    std::optional<LoadResult> stuck;  // the time-out answers on the main queue: this thread
    std::promise<LoadResult> next;
    auto nextResult = next.get_future();
    engine->pepStateInfo("stuck@x", [&](LoadResult r) {
        stuck = std::move(r);
        ++stuckAnswers;
    });
    engine->pepStateInfo("bob@x", [&](LoadResult r) { next.set_value(std::move(r)); });
    // The clock may move only once the stuck load is inside the library; bob's load must wait
    // behind it.
    ASSERT_TRUE(waitForCalls({"load"}, 1));
    // 59 s leave both callers without an answer; the next second reaches the bound of 60 s.
    loop->advance(59s);
    EXPECT_FALSE(stuck);
    EXPECT_EQ(nextResult.wait_for(20ms), std::future_status::timeout);  // held behind the stuck load
    loop->advance(1s);
    // Two questions in one: whether an answer came at all, and whether it is a failure.
    ASSERT_TRUE(stuck && !*stuck);
    EXPECT_EQ(stuck->error(), PepStateLoadingError::unexpectedError);
    // Real time, not the loop's: bob's load runs on another thread as soon as the stuck one has
    // given up its place.
    ASSERT_EQ(nextResult.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(nextResult.get());
    release.set_value();  // the late answer is dropped
    ASSERT_TRUE(pumpUntil([&] { return engine->pepStateQueue().isIdle(); }));
    std::this_thread::sleep_for(20ms);
    // The library's late return must not complete the call a second time. The idle queue and the
    // short sleep before this give such an answer the time to show up.
    EXPECT_EQ(stuckAnswers, 1);
}

TEST_F(MaintenanceTest, PublicationsReachTheBridgeInCallOrder)
{
    engine->updateOwnPEPStatus(2, std::string("away"));
    engine->updatePhoneStatus(PEPPhoneState::call, std::nullopt);
    // Calls on a stopped engine are not kept for later either: the expected list below begins with
    // the first call after the start.
    EXPECT_TRUE(callsStarting({"global", "auto", "phone"}).empty());  // stopped: dropped

    startEngine();
    // The first publication is slow at the server; the later ones must still
    // arrive after it.
    std::atomic<bool> first{true};
    bridge->onPublish = [&](const std::string&) {
        // exchange() gives true once, so just the first publication is slow. If publications ran
        // side by side, the later ones would overtake it.
        if (first.exchange(false)) std::this_thread::sleep_for(30ms);
    };
    engine->updateOwnPEPStatus(PEPState{PEPState::Kind::away, std::nullopt});
    engine->updateOwnPEPStatus(PEPState{PEPState::Kind::unknown, std::nullopt});  // never published
    engine->updateOwnAutoPEPStatus(3, std::string("meeting"), ChatDate(std::chrono::milliseconds(1'700'000'123'456)));
    engine->updatePhoneStatus(PEPPhoneState::call, std::nullopt);
    engine->updatePhoneStatus(PEPPhoneState::free, ChatDate(std::chrono::seconds(1'700'000'100)));
    engine->updateOwnPEPStatus(PEPState{PEPState::Kind::dnd, std::string("busy")});
    ASSERT_TRUE(waitForCalls({"global", "auto", "phone"}, 7));
    // Five of the six calls publish, as the unknown state is dropped. Each of the two manual
    // states is followed by "auto 1 - 0", which makes 3 + 2 * 2 = 7 entries. Times are handed over
    // in milliseconds, so 1'700'000'100 s become 1700000100000, and a missing end time becomes 0.
    const std::vector<std::string> expected = {
        "global 2 -",         "auto 1 - 0",
        "auto 3 'meeting' 1700000123456",
        "phone 2 0",          "phone 1 1700000100000",
        "global 3 'busy'",    "auto 1 - 0",
    };
    EXPECT_EQ(callsStarting({"global", "auto", "phone"}), expected);
    // The delegate hears of each publishing call once. A manual state with its auto entry counts
    // as one, hence five notices for seven calls to the library.
    ASSERT_TRUE(pumpUntil([&] { return delegate->changed().size() == 5; }));
    for (const auto& user : delegate->changed()) EXPECT_EQ(user, "me@x");
}

TEST_F(MaintenanceTest, WorkQueuedBeforeALogOffNeverReachesTheLibrary)
{
    startEngine();
    std::promise<void> release;
    auto released = release.get_future().share();
    std::promise<void> entered;
    bridge->onPublish = [&, released](const std::string& call) {
        // Only the phone publication blocks. It holds the queue, so the two calls made after it
        // are still waiting when the log-off comes.
        if (call.rfind("phone", 0) == 0) {
            entered.set_value();
            released.wait();
        }
    };
    engine->updatePhoneStatus(PEPPhoneState::call, std::nullopt);
    entered.get_future().wait();
    engine->updateOwnPEPStatus(1, std::nullopt);
    engine->addToRoster("bob@x", "Bob", {});
    // Must return although a publication still sits in the library, since release is set
    // afterwards.
    ASSERT_TRUE(engine->logOffFromChat("db", false));
    release.set_value();
    // A marker behind the dropped work shows the queue has passed it.
    startEngine();
    engine->ackSubscriptionRequest("carol@x", true);
    ASSERT_TRUE(waitForCalls({"ack"}, 1));
    // The queue may get to the old work when the engine is already running again, so a check for
    // "started" alone would let it through. Work has to belong to the session in which it was
    // queued; what remains is the publication already under way and the marker.
    EXPECT_EQ(callsStarting({"global", "auto", "phone", "add", "sync", "ack"}),
              (std::vector<std::string>{"phone 2 0", "ack yes carol@x"}));
}

TEST_F(MaintenanceTest, RosterOperations)
{
    bridge->rosterText = R"({"address":"bob@x","name":"Bob","subs_type":8})";
    EXPECT_FALSE(engine->getRosterItem("bob@x"));
    engine->addToRoster("bob@x", "Bob", {"friends"});
    engine->subscribeToRoster("bob@x", "Bob", {}, "hi");
    engine->ackSubscriptionRequest("bob@x", true);
    // While the engine is stopped the item is none although the bridge has a text ready, and
    // nothing is asked of the library.
    EXPECT_TRUE(callsStarting({"roster", "add", "subscribe", "ack", "sync"}).empty());

    startEngine();
    auto item = engine->getRosterItem("bob@x");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->address, "bob@x");
    EXPECT_EQ(item->subsType, 8);
    // No text, an array in place of an object and broken JSON all give none, without an error of
    // their own.
    for (const char* text : {"", R"([{"address":"bob@x"}])", "{"}) {
        bridge->rosterText = text;
        EXPECT_FALSE(engine->getRosterItem("bob@x")) << text;
    }

    engine->addToRoster("bob@x", "Bob", {});
    engine->subscribeToRoster("carol@x", "Carol", {"work", "team"}, "may I?");
    engine->ackSubscriptionRequest("dave@x", false);
    engine->ackSubscriptionRequest("erin@x", true);
    // The acknowledgements were asked for last and the queue keeps the order, so once two are
    // recorded everything before them is too.
    ASSERT_TRUE(waitForCalls({"ack"}, 2));
    // Adding and subscribing are each followed by a roster sync, acknowledging is not.
    EXPECT_EQ(callsStarting({"add", "subscribe", "ack", "sync"}),
              (std::vector<std::string>{"add bob@x Bob []", "sync roster", "subscribe carol@x Carol [work,team] may I?",
                                        "sync roster", "ack no dave@x", "ack yes erin@x"}));
}

TEST_F(MaintenanceTest, CheckAndRepairFlagsAndResults)
{
    using T = CheckAndRepairTask;
    EXPECT_EQ(MessageHandler::checkAndRepairFlags({T::checkData}), 1);
    EXPECT_EQ(MessageHandler::checkAndRepairFlags({T::checkData, T::checkData}), 1);
    EXPECT_EQ(MessageHandler::checkAndRepairFlags({T::rescan, T::rescan}), 2);
    // The tasks are bits, 1 for checkData and 2 for rescan, joined by "or". A repeated task
    // therefore changes nothing: this list gives 1 | 2 = 3, where a sum would give 4.
    EXPECT_EQ(MessageHandler::checkAndRepairFlags({T::checkData, T::rescan, T::checkData}), 3);

    std::optional<HandlerResult<bool>> immediate;
    engine->checkAndRepairServerDeviceData({}, [&](HandlerResult<bool> r) { immediate = std::move(r); });
    ASSERT_TRUE(immediate);
    ASSERT_FALSE(*immediate);
    // A list without tasks is refused before the call returns and before the bridge is asked.
    EXPECT_EQ(immediate->error().kind(), MessageHandlerError::Case::missingTask);
    EXPECT_TRUE(callsStarting({"repair"}).empty());

    // Not guarded by the engine state: the bridge answers for itself.
    struct Row { int32_t code; std::optional<bool> value; };
    // 2 means true and 0 means false. Other numbers are errors that carry the code, including the
    // positive 1, so a test for "not negative" would be wrong here.
    for (const Row row : {Row{2, true}, Row{0, false}, Row{1, std::nullopt}, Row{-5, std::nullopt}}) {
        bridge->repairCode = row.code;
        std::promise<HandlerResult<bool>> promise;
        engine->checkAndRepairServerDeviceData({T::rescan, T::checkData},
                                               [&](HandlerResult<bool> r) { promise.set_value(std::move(r)); });
        auto result = promise.get_future().get();
        if (row.value) {
            ASSERT_TRUE(result) << row.code;
            EXPECT_EQ(result.value(), *row.value);
        } else {
            ASSERT_FALSE(result) << row.code;
            EXPECT_EQ(result.error(), MessageHandlerError::withStatusCode(row.code));
        }
    }
    EXPECT_EQ(callsStarting({"repair"}).front(), "repair 3");
}

TEST_F(MaintenanceTest, PreKeyOperations)
{
    using Operation = void (MessageHandler::*)(std::function<void(KitResult<std::monostate>)>);
    // The three operations follow the same rules, so one table of member pointers serves for all.
    // The text is the prefix under which the bridge records the call.
    const std::pair<Operation, const char*> operations[] = {
        {&MessageHandler::validePreKeys, "validate"},
        {&MessageHandler::updatePrekeys, "update prekeys"},
        {&MessageHandler::checkCleanDeviceBundleData, "check clean"},
    };
    for (const auto& [operation, call] : operations) {
        bool succeeded = false;
        ((*engine).*operation)([&](KitResult<std::monostate> r) { succeeded = r.ok(); });
        EXPECT_TRUE(succeeded) << call;  // stopped: success before returning
    }
    EXPECT_TRUE(callsStarting({"validate", "update prekeys", "check clean"}).empty());

    startEngine();
    for (const auto& [operation, call] : operations) {
        for (const int32_t code : {0, 100, 101, 2, -1}) {
            bridge->preKeyCode = code;
            std::promise<KitResult<std::monostate>> promise;
            ((*engine).*operation)([&](KitResult<std::monostate> r) { promise.set_value(std::move(r)); });
            auto result = promise.get_future().get();
            // Of the codes tried, 0, 100 and 101 are successes; 2 is an error although it is
            // positive.
            if (code == 0 || code >= 100) {
                EXPECT_TRUE(result) << call << " " << code;
            } else {
                ASSERT_FALSE(result) << call << " " << code;
                auto error = DazErerError::from(result.error());
                ASSERT_TRUE(error);
                EXPECT_EQ(error->code(), code);
                EXPECT_EQ(error->codeDescription(), "text " + std::to_string(code));
            }
        }
        // One call for each of the five codes. The call on the stopped engine, made before, added
        // none.
        EXPECT_EQ(callsStarting({call}).size(), 5u) << call;
    }
}

TEST_F(MaintenanceTest, RescanRekeyAndRemove)
{
    engine->rescanUserDevices(std::string("me@x"));
    engine->rekeyDevice("bob@x", "7");
    engine->removeDeviceAndPrekeyBundle(std::string("7"));
    startEngine();
    engine->rescanUserDevices(std::string(""));
    engine->rescanUserDevices(std::nullopt);
    engine->removeDeviceAndPrekeyBundle(std::nullopt);
    engine->removeDeviceAndPrekeyBundle(std::string(""));
    // Covers seven calls: three on the stopped engine and four with an empty or missing name on
    // the running one. None of them reaches the library.
    EXPECT_TRUE(callsStarting({"rescan", "rekey", "remove", "devices"}).empty());

    engine->removeDeviceAndPrekeyBundle(std::string("9"));
    EXPECT_EQ(callsStarting({"remove"}), std::vector<std::string>{"remove 9"});  // synchronous
    engine->rekeyDevice("bob@x", "7");
    ASSERT_TRUE(waitForCalls({"rekey"}, 1));
    EXPECT_EQ(callsStarting({"rekey"}).front(), "rekey bob@x 7");

    bridge->knownDevices = 5;
    engine->rescanUserDevices(std::string("me@x"));
    // Waits until the 5 has been read before the number changes; otherwise the first rescan could
    // see the 9 and report the limit.
    ASSERT_TRUE(waitForCalls({"devices"}, 1));
    bridge->knownDevices = 9;
    engine->rescanUserDevices(std::string("bob@x"));  // other users are not counted
    ASSERT_TRUE(waitForCalls({"rescan"}, 2));
    bridge->knownDevices = 6;
    engine->rescanUserDevices(std::string("me@x"));
    // 5 devices reported nothing and 6 do, so the limit lies between them. The 9 during bob's
    // rescan did not count.
    ASSERT_TRUE(pumpUntil([&] { return delegate->limitReached == 1; }));
    ASSERT_TRUE(waitForCalls({"rescan"}, 3));
    // The devices are counted after a rescan of the own account only; bob's rescan has no
    // "devices" entry behind it.
    EXPECT_EQ(callsStarting({"rescan", "devices"}),
              (std::vector<std::string>{"rescan me@x", "devices me@x", "rescan bob@x", "rescan me@x", "devices me@x"}));
    EXPECT_EQ(delegate->limitReached, 1);
}


// Start parameters: a new SetupData always names "DB-Lock.lock"; another
// name given afterwards is the file handed to the library and the one whose
// release wakes the engine.
TEST_F(MessageHandlerTest, LockFileNameOfTheStartParameters)
{
    SetupData renamed = setup();
    EXPECT_EQ(renamed.dbLockFileName, "DB-Lock.lock");
    // A folder that ends in a slash gives one separator in the path, not two.
    EXPECT_EQ(SetupData("u", "p", "", "", {}, "", "/tmp/", 1, ChatLibLogLevel::info).dbLockFilePath(),
              "/tmp/DB-Lock.lock");
    EXPECT_EQ(renamed.dbLockFilePath(), (tmp->path() / "DB-Lock.lock").string());
    renamed.dbLockFileName = "Other.lock";
    ASSERT_TRUE(engine->start(renamed, extended()));
    {
        std::lock_guard lock(bridge->mutex);
        EXPECT_EQ(bridge->startedLockFile, (tmp->path() / "Other.lock").string());
    }
    auto wakeups = [&] {
        const auto calls = bridge->recorded();
        return std::count(calls.begin(), calls.end(), std::string("wakeup"));
    };
    // Held: changes in the folder wake nobody, also not a free default file.
    // Creating the lock file and taking it are two steps, and an observer
    // that looks in between sees it free (one harmless wake-up): count from
    // when it is held.
    const int holder = ::open((tmp->path() / "Other.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    // Lets the observer deal with the creation of the file, so that a wake-up from that moment is
    // part of the starting count.
    std::this_thread::sleep_for(100ms);
    const auto whileHeld = wakeups();
    std::ofstream(tmp->path() / "DB-Lock.lock") << "x";
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(wakeups(), whileHeld);
    // Released with the time stamp the library sets: the engine is woken.
    ::futimens(holder, nullptr);
    ::flock(holder, LOCK_UN);
    ::futimens(holder, nullptr);
    // Compared with the count taken while the lock was held. The exact number is left open, as
    // each of the two changes of the time stamp may be noticed.
    EXPECT_TRUE(pumpUntil([&] { return wakeups() > whileHeld; }));
    ::close(holder);
    ASSERT_TRUE(engine->logOffFromChat("db", false));
}

}  // namespace
