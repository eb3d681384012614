// The engine's building blocks: library codes by name, health codes, the
// engine error, the synchronized list, the time-out-guarded completion and
// the serial task queue.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <platform/DispatchQueue.h>
#include <platform/GlobalQueue.h>
#include <platform/MainQueue.h>
#include <platform/ManualRunLoop.h>

#include "DazErerKit/AsyncTaskQueue.h"
#include "DazErerKit/DazErerLogger.h"
#include "DazErerKit/JsonModel.h"
#include "DazErerKit/DuziConstants.h"
#include "DazErerKit/EncryptionSettingModel.h"
#include "DazErerKit/HealthCode.h"
#include "DazErerKit/MessageHandlerError.h"
#include "DazErerKit/SynchronizedArray.h"
#include "DazErerKit/TimeoutableCompletion.h"
#include "testsupport/TestMainQueue.h"

using namespace dazererkit;
using namespace std::chrono_literals;

namespace {

// These checks fail at compile time. In two pairs both names share one number, so a bare -906 or
// -907 cannot tell whether the one-time or the signature entry was meant, and a switch cannot have
// a case for both names.
static_assert(DuziConstants::REST_JSON_OT_KEY_MISSING == DuziConstants::REST_JSON_SIGNATURE_KEY_MISSING);
static_assert(DuziConstants::REST_JSON_OT_KEY_MISSING == -906);
static_assert(DuziConstants::REST_JSON_OT_ID_MISSING == DuziConstants::REST_JSON_SIGNATURE_ID_MISSING);
static_assert(DuziConstants::REST_JSON_OT_ID_MISSING == -907);
static_assert(DuziConstants::MESSAGE_HANDLING_TIMEOUT == -56 && DuziConstants::XMPP_AUTH_FAILED == -507);
static_assert(DuziConstants::HEALTH_CODE_SIGNED_KEY_INFO == -819 && DuziConstants::TRANSPORT_ID_NON_SECURE == 256);

TEST(HealthCodeTest, RawValuesAndTexts)
{
    // An empty code marks a number without a case. Its null text is not read, because the text is
    // compared only when a code is present.
    struct Row { int32_t raw; std::optional<HealthCode> code; const char* text; };
    // The last four rows lie outside the range: -799 is just above it and -818 just below. -819 is
    // a library constant for a health code, yet it has no case here.
    const Row rows[] = {
        {-800, HealthCode::unknown, "Unknown HealthCode"},
        {-801, HealthCode::xmppDisconnected, "XMPP connection/server unexpected disconnect"},
        {-804, HealthCode::queryMsg, "Failed to query messages."},
        {-814, HealthCode::xmppDisconnectDone, "Disconnect done as requested from app"},
        {-815, HealthCode::xmppConnectDone, "Connect to XMPP server done"},
        {-817, HealthCode::xmppAuthFailed, "XMPP authentication failed"},
        {-799, std::nullopt, nullptr},
        {-818, std::nullopt, nullptr},
        {-819, std::nullopt, nullptr},
        {0, std::nullopt, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(healthCodeFromRaw(row.raw), row.code);
        if (row.code) {
            EXPECT_EQ(rawValue(*row.code), row.raw);
            EXPECT_EQ(description(*row.code), row.text);
        }
    }
    // Every case has a text of its own.
    std::vector<std::string_view> texts;
    // Each number from -817 to -800 has to have a case, as the optional is dereferenced without a
    // check.
    for (int32_t raw = -817; raw <= -800; ++raw) texts.push_back(description(*healthCodeFromRaw(raw)));
    std::sort(texts.begin(), texts.end());
    // std::unique compares neighbours only, hence the sort before it. It returns the end exactly
    // when no text occurs twice.
    EXPECT_EQ(std::unique(texts.begin(), texts.end()), texts.end());
}

TEST(MessageHandlerErrorTest, NumbersTextsAndPayloads)
{
    using C = MessageHandlerError::Case;
    const auto a = MessageHandlerError::withStatusCode(-59);
    const auto b = MessageHandlerError::withStatusCode(-34);
    // The code of the converted error numbers the case, not the status it carries: -59 and -34
    // both give 0. The two errors still differ, because comparing them includes the status.
    EXPECT_EQ(a.toKitError().code, 0);
    EXPECT_EQ(b.toKitError().code, 0);
    EXPECT_EQ(a.statusCode(), -59);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.description(), "withStatusCode(-59)");
    EXPECT_EQ(a.toKitError().domain, "DazErerKit.MessageHandlerError");

    const auto wrapped = MessageHandlerError::underlying(KitError{"Other", 42, "text"});
    ASSERT_NE(wrapped.underlyingError(), nullptr);
    EXPECT_EQ(wrapped.underlyingError()->domain, "Other");
    EXPECT_EQ(wrapped.underlyingError()->code, 42);
    // The wrapped error keeps its own 42, while the outer one gets the number of its case, 1.
    EXPECT_EQ(wrapped.toKitError().code, 1);

    const std::pair<C, const char*> plain[] = {
        {C::startUpInProgress, "startUpInProgress"}, {C::alreadyStarted, "alreadyStarted"},
        {C::errorGeneratingHardwareIdentifier, "errorGeneratingHardwareIdentifier"}, {C::notStarted, "notStarted"},
        {C::timeout, "timeout"}, {C::authFailed, "authFailed"}, {C::missingTask, "missingTask"},
        {C::dbLockPathNotDefined, "dbLockPathNotDefined"},
    };
    // The two cases with a payload have 0 and 1, so the plain ones start at 2 and end at 9 with
    // dbLockPathNotDefined. The order of the table is part of the check: a case put in between
    // would shift all numbers after it.
    int64_t position = 2;
    for (const auto& [kind, text] : plain) {
        const MessageHandlerError error(kind);
        EXPECT_EQ(error.toKitError().code, position++);
        EXPECT_EQ(error.description(), text);
        EXPECT_TRUE(isMessageHandlerError(error, kind));
    }
}

TEST(EncryptionSettingTest, RawValuesAndAskRule)
{
    EXPECT_EQ(encryptionSettingFromRaw(4), EncryptionSettingModel::possibleDontUse);
    // 4 is the highest valid value; 5 and -1 give an empty result.
    EXPECT_FALSE(encryptionSettingFromRaw(5));
    EXPECT_FALSE(encryptionSettingFromRaw(-1));
}

TEST(JsonAssignmentTest, PlainAndEnumerationRules)
{
    const nlohmann::json five = 5;
    const nlohmann::json text = "away";
    const nlohmann::json two = 2;
    const nlohmann::json nine = 9;
    std::optional<std::string> name = "kept";
    // The pointer stands for the result of a key lookup, and null means that the key is missing.
    assign(name, nullptr);
    EXPECT_EQ(name, "kept");  // key missing
    assign(name, &five);
    EXPECT_EQ(name, std::nullopt);  // wrong type clears

    std::optional<PresenceTypeModel> presence = PresenceTypeModel::chat;
    // Enumerations follow another rule than plain values: a wrong type keeps the old value, where
    // assign() clears it. A number is always taken over, and one without a case, such as 9, clears
    // the field.
    assignEnum(presence, &two);
    EXPECT_EQ(presence, PresenceTypeModel::away);
    assignEnum(presence, &text);
    EXPECT_EQ(presence, PresenceTypeModel::away);  // wrong type keeps
    assignEnum(presence, nullptr);
    EXPECT_EQ(presence, PresenceTypeModel::away);
    assignEnum(presence, &nine);
    EXPECT_EQ(presence, std::nullopt);  // no such case
}

TEST(DazErerLoggerTest, TagThresholds)
{
    std::vector<std::pair<std::string, std::string>> lines;
    DazErerLogger::setLoggingFunc(nullptr);
    struct Row { ChatLibLogLevel level; std::vector<std::string> written; };
    const Row rows[] = {
        {ChatLibLogLevel::off, {}},
        {ChatLibLogLevel::error, {"DazErerError"}},
        {ChatLibLogLevel::warning, {"DazErerError", "DazErerWarn"}},
        {ChatLibLogLevel::info, {"DazErerError", "DazErerWarn", "DazErerInfo"}},
        {ChatLibLogLevel::verbose, {"DazErerError", "DazErerWarn", "DazErerInfo", "DazErerVerbose"}},
    };
    for (const auto& row : rows) {
        // From the second row on, the sink of the row before is still attached while the level
        // changes. The list is therefore emptied after this call.
        DazErerLogger::setLogVerbosityLevel(row.level);
        lines.clear();
        DazErerLogger::setLoggingFunc([&](const std::string& tag, const std::string& text) { lines.emplace_back(tag, text); });
        // Our own lines only: the library answers a new sink with a line of its own.
        const auto updated = std::count(lines.begin(), lines.end(),
                                        std::pair<std::string, std::string>{"DazErerError", "Logging Func was Updated"});
        EXPECT_EQ(updated, row.level != ChatLibLogLevel::off ? 1 : 0);
        // From here on the list holds only what the four calls below write.
        lines.clear();
        DazErerLogger::error("e");
        DazErerLogger::warn("w");
        DazErerLogger::info("i");
        DazErerLogger::verbose("v");
        std::vector<std::string> tags;
        for (const auto& l : lines) tags.push_back(l.first);
        EXPECT_EQ(tags, row.written);
    }
    // The sink refers to the local list and has to go before the list does. The level applies
    // beyond this test, so it is set back to info.
    DazErerLogger::setLoggingFunc(nullptr);
    DazErerLogger::setLogVerbosityLevel(ChatLibLogLevel::info);
}

TEST(SynchronizedArrayTest, OrderEmptyRemovalAndConcurrentAppends)
{
    SynchronizedArray<int> array;
    // Taking from an empty array gives an empty optional, which also ends the loop further down.
    EXPECT_EQ(array.removeFirst(), std::nullopt);
    EXPECT_EQ(array.count(), 0u);

    constexpr int kThreads = 8;
    constexpr int kEach = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&array, t] {
            for (int i = 0; i < kEach; ++i) {
                // Each thread has its own block of 500 numbers, so a value tells where it came
                // from: thread 3 appends 1520 at i = 20, and 1520 / 500 is 3 again.
                array.append(t * kEach + i);
                (void)array.count();
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(array.count(), static_cast<std::size_t>(kThreads * kEach));
    // Each thread's elements keep their order.
    std::vector<int> last(kThreads, -1);
    // The loop tests the optional and not the number in it, so the value 0 does not end it.
    while (auto v = array.removeFirst()) {
        // Strictly greater also catches an element that is handed out twice.
        EXPECT_GT(*v, last[*v / kEach]);
        last[*v / kEach] = *v;
    }
    EXPECT_EQ(array.count(), 0u);
}

// The loop is taken from mainQueue, so mainQueue has to be declared first. Time moves only when a
// test calls advance(), hence time limits of seconds cost no real waiting.
class MainLoopFixture : public ::testing::Test {
protected:
    testsupport::TestMainQueue mainQueue;
    std::shared_ptr<platform::ManualRunLoop> loop = mainQueue.loop();
};

using TimeoutableCompletionTest = MainLoopFixture;

TEST_F(TimeoutableCompletionTest, DeliversOnceResultFirstOrTimeoutFirst)
{
    std::vector<HandlerResult<int>> outcomes;
    TimeoutableCompletion<int> first([&](HandlerResult<int> r) { outcomes.push_back(r); }, 5s);
    EXPECT_TRUE(first.deliver(7));
    EXPECT_FALSE(first.deliver(8));
    // This goes past the limit of 5 s, so a timer still active after the delivery would add a
    // second outcome.
    loop->advance(6s);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].value(), 7);

    outcomes.clear();
    TimeoutableCompletion<int> second([&](HandlerResult<int> r) { outcomes.push_back(r); }, 5s);
    loop->advance(4s);
    EXPECT_TRUE(outcomes.empty());
    EXPECT_TRUE(second.isPending());
    // 4 s and 1 s make exactly the limit, and the time-out is already due at that point.
    loop->advance(1s);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].error().kind(), MessageHandlerError::Case::timeout);
    // A result after the time-out is refused with false and does not reach the handler.
    EXPECT_FALSE(second.deliver(9));
    EXPECT_EQ(outcomes.size(), 1u);
}

TEST(AsyncTaskQueueTest, OneTaskAtATimeHighBeforeNormal)
{
    AsyncTaskQueue queue(platform::GlobalQueue::queue());
    std::mutex mutex;
    std::vector<std::string> order;
    std::vector<std::function<void()>> handlers;
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
    auto task = [&](std::string name) {
        // A task is over when its taskHandler is called, not when this function returns. The
        // handler is stored, so the test decides when the queue may go on.
        return AsyncTask{[&, name](AsyncTask::TaskController controller) {
            const int now = ++running;
            int seen = maxRunning.load();
            // This raises the maximum without a lock. When another thread was faster, the failed
            // exchange loads its value into seen, and the loop ends once seen is no longer below
            // now.
            while (now > seen && !maxRunning.compare_exchange_weak(seen, now)) {}
            // Name and handler are stored under one lock, so whoever sees n names also finds the
            // handler of the nth task.
            std::lock_guard lock(mutex);
            order.push_back(name);
            handlers.push_back([&running, h = controller.taskHandler] {
                --running;
                h();
            });
        }};
    };
    auto waitFor = [&](std::size_t n) {
        for (int i = 0; i < 2000; ++i) {
            {
                std::lock_guard lock(mutex);
                if (order.size() >= n) return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    };
    auto finishLast = [&] {
        std::function<void()> h;
        {
            std::lock_guard lock(mutex);
            // The handler is copied under the lock but called outside it. It may start the next
            // task, which takes the same lock.
            h = handlers.back();
        }
        h();
    };

    queue.addTask(task("n1"), AsyncTaskQueue::Priority::normal);
    // n1 has to be running before the others are added, or h1 could overtake it.
    ASSERT_TRUE(waitFor(1));
    queue.addTask(task("n2"), AsyncTaskQueue::Priority::normal);
    queue.addTask(task("n3"), AsyncTaskQueue::Priority::normal);
    queue.addTask(task("h1"), AsyncTaskQueue::Priority::high);
    // This gives a second task, if one were wrongly started, time to appear in the list.
    std::this_thread::sleep_for(20ms);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(order.size(), 1u);  // n1 still holds the queue
    }
    finishLast();
    finishLast();  // a second call of the same handler changes nothing
    ASSERT_TRUE(waitFor(2));
    finishLast();
    ASSERT_TRUE(waitFor(3));
    finishLast();
    ASSERT_TRUE(waitFor(4));
    finishLast();
    // The queue may become idle a little after the last handler has returned, so the state is
    // polled.
    for (int i = 0; i < 2000 && !queue.isIdle(); ++i) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(queue.isIdle());
    std::lock_guard lock(mutex);
    // h1 was added last but runs first of those waiting. It does not interrupt n1, and n2 and n3
    // keep their order.
    EXPECT_EQ(order, (std::vector<std::string>{"n1", "h1", "n2", "n3"}));
    EXPECT_EQ(maxRunning.load(), 1);
    EXPECT_EQ(std::string(AsyncTaskQueue::rawValue(AsyncTaskQueue::Priority::high)), "high");
}

TEST(AsyncTaskQueueTest, ManyProducersEveryTaskRunsOnce)
{
    // The queue underneath is concurrent and could run several tasks at once, so only
    // AsyncTaskQueue itself keeps them apart.
    AsyncTaskQueue queue(platform::DispatchQueue("engine-test", platform::DispatchQueue::Kind::concurrent));
    std::atomic<int> done{0};
    std::atomic<int> running{0};
    std::atomic<bool> overlap{false};
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t) {
        producers.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                queue.addTask(AsyncTask{[&](AsyncTask::TaskController c) {
                                  if (++running > 1) overlap = true;
                                  // Finish from another thread, as library completions do.
                                  std::thread([&, h = c.taskHandler] {
                                      // The counter goes down before the handler is called,
                                      // because the handler may start the next task at once. In
                                      // the other order that task could still see a count of 1 and
                                      // report an overlap.
                                      --running;
                                      h();
                                      ++done;  // last: the test may end once all are counted
                                  }).detach();
                              }},
                              t % 2 ? AsyncTaskQueue::Priority::high : AsyncTaskQueue::Priority::normal);
            }
        });
    }
    for (auto& p : producers) p.join();
    // The joined producers have only added their tasks. The tasks end in detached threads, so
    // their number is polled.
    for (int i = 0; i < 5000 && done.load() < 200; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(done.load(), 200);
    EXPECT_FALSE(overlap.load());
    EXPECT_EQ(queue.waitingCount(), 0u);
}

}  // namespace
